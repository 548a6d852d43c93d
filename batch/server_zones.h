// The batch server's zone attribution: how a work zone is given to one demon and released,
// how the next task for a demon is picked, how submitted tasks are queued, how held (Paused,
// Stopped, Delayed) tasks keep their zone from being attributed, how a demon's registration is
// reconciled with the server's view, and the listings. It works on the tables of server.h and
// the queue of waitlist.h.
//
// A zone is "used" while the offered task of its demon belongs to it and is neither Stopped
// nor Paused, or while a Ready task of the zone comes in the queue before any Stopped or
// Paused task of the zone.
//
// Zone status (ZLM_REPLY_LISTZONES): 0 queued but not attributed, 1 attributed with no task
// running, 2 a task runs, 3 / 4 / 5 every queued task Delayed / Stopped / Paused, 6 neither
// attributed nor queued.
#pragma once

#include <string>
#include <string_view>

#include "batch/protocol.h"
#include "batch/server.h"
#include "batch/waitlist.h"

namespace batch {

// Demon table.
int FindDemon(std::string_view host);
int IsDemon(std::string_view host);
int CountDemons();
// 1 when fewer demons are registered than GetBatchClientMax allows and, when that is 1, the
// connection comes from a local address.
int AcceptDemon(std::string_view host);
int SetDemonSocket(std::string_view host, int socket);
int RemoveHost(std::string_view host);
void ForgetHost(std::string_view host);
int FindKillRequest(int demon);
int FindCheckedDemon(std::string_view zone, std::string_view id);

// Zone table.
int FindZone(std::string_view zone, std::string_view id);
int GetZoneUsage(std::string_view zone, std::string_view id);
int SetZoneUsage(std::string_view zone, std::string_view id, const std::string* cmd, int sent);
int SetZoneCommand(std::string_view zone, std::string_view id, std::string_view cmd);
int ZoneStatus(std::string_view zone, std::string_view id);
int IsZoneUsed(int entry);
int AttributeZone(std::string_view zone, std::string_view id, const std::string* cmd);
int AttributeZoneToHost(std::string_view host, std::string_view zone, std::string_view id);
int ModifyAttribution(wtask* task, std::string_view zone, std::string_view id,
                      std::string_view previous_host);
int ReleaseZone(std::string_view zone, std::string_view id);
void DetachHeldZone(std::string_view zone, std::string_view id);
int UnhandledZones();
void SetZoneHost(std::string_view host, std::string_view zone, std::string_view id);
// Frees a zone entry with its texts, its running task and its ZoneCheck column.
void FreeZoneEntry(int entry);

// Tasks.
wtask* GetTaskForHost(std::string_view host);
int CheckNewTask(const ExecuteRecord& record);
// The status of a submission refused whole because the queue cannot take it: the error the
// client library reports as the refusal of the exchange (its reply is ZLM_REPLY_ERROR).
inline constexpr int kQueueFullStatus = -13;
// Queues the tasks of the received ZLM_CMD_EXECUTE and builds the reply; kQueueFullStatus,
// nothing queued, when the tasks held (queued, offered, running) and the submission together
// would pass kMaxListRecords. The queue is not saved here: Server_Make_Message saves it
// before the answer goes.
int QueueTasks(BatchMessage& reply);
// Queues a task read from the task file (at the tail) and returns it; nullptr on memory failure.
wtask* QueueLoadedTask(std::string_view client_host, const ExecuteRecord& record);
int SuspendTask(std::string_view cmd, std::string_view zone, std::string_view id);
int ResumeTask(std::string_view cmd, std::string_view zone, std::string_view id);
// An empty zone stands for every zone; an empty cmd for none.
void PauseZoneTasks(std::string_view zone, std::string_view id, std::string_view cmd);
void UnpauseZoneTasks(std::string_view zone, std::string_view id, std::string_view cmd);
void StopZoneTasks(std::string_view zone, std::string_view id);
int RestartDemonTasks(std::string_view host);
int Make_Execute(BatchMessage& reply, const wtask& task);
int Make_CheckZone(BatchMessage& reply, std::string_view zone, std::string_view id);
// ZLM_REPLY_KILLTASK for the zone entry's command (empty when none), zone and id.
int Make_KillTask(BatchMessage& reply, const ZoneUsage& zone);
// ZLM_CMD_KILLDEMON for the host with the status and count (0 and 0: the end asked of it).
int Make_KillDemon(BatchMessage& reply, std::string_view host, int status, int count);
int CountHostTasks(std::string_view host);
int CountZoneTasks(std::string_view zone, std::string_view id);

// Listings.
int Make_DemonList(BatchMessage& reply);
int Make_ZoneList(BatchMessage& reply);
int ListTaskByHost(std::string_view host, BatchMessage& reply);
int ListTaskByZone(std::string_view zone, std::string_view id, int kill_active, BatchMessage& reply);
int DeleteZone(std::string_view zone, std::string_view id, int kill_active, BatchMessage& reply);

// ZLM_DMN_REGISTER from the host, with the received message's slot list.
int Dmn_Register(BatchMessage& reply, std::string_view host);

}  // namespace batch
