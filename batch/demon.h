// The task demon: registers with the batch server and in the host's demon registry, asks the
// server for work while it has a free task slot, keeps, acknowledges and starts the tasks it
// receives (each a command in a work zone) as child processes, watches them, reports every
// ended task and keeps the server informed while all its slots are busy. It ends when the
// server tells it to. One thread; all waiting is sleeping or waiting on a socket, the
// sleeping through platform::sleep_ms and the time through platform::monotonic_ms.
//
// Every request is bounded: its connection, its send (one deadline for the whole message)
// and the wait for its reply (the reply time of the timing table). Only the replies to an ask
// and to a zone check may be kept back by the server; for every other request no reply in
// time is a lost link (ZF_READ) and the request is made again on a later pass, while the
// running tasks go on being watched.
//
// A reply that the server does not send in time keeps its connection open: the demon then
// waits on it ("stand-by"), watching its children every second, at most the stand-by limit
// of the timing table (batch/timings.h, 300 s); a longer stand-by closes the socket and counts as a lost link (ZF_READ), so that
// a server that vanished without closing its connections cannot freeze the demon.
//
// The server's replies can chain (a zone check answered by a task, a register list answered
// by a command); each link is handled by a nested Traiter_Message, at most kMaxReplyDepth
// deep: a deeper reply is closed unread. A reply whose action needs its record (EXECUTE,
// KILLDEMON, KILLTASK, CHECKZONE) and that comes without one is ignored. Both are traced in
// verbose mode.
//
// The demon's traces go to standard output in verbose mode only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch/protocol.h"

namespace batch {

inline constexpr int kMaxDemonSlots = 20;
inline constexpr int kIdlePassLimit = 600;
inline constexpr int kMaxReplyDepth = 16;

// Task slot states.
enum ActiveState : int { ACTIVE_EMPTY = 0, ACTIVE_RUNNING = 1, ACTIVE_READY = 2, ACTIVE_FINISHED = 3 };

struct ActiveTask {
  std::optional<std::string> cmd;  // none: the slot is free
  std::string zone;
  std::string id;
  std::string logname;
  std::int64_t submission_time = -1;
  std::int64_t start_time = -1;
  int state = ACTIVE_EMPTY;
  int flags = 0;
};

// The task slots of the demon (ActiveList): the first `slots` of them are used.
using ActiveList = std::array<ActiveTask, kMaxDemonSlots>;

// End codes.
enum DemonEnd : int { DEMON_RUNNING = 0, DEMON_END_REQUESTED = 1, DEMON_REJECTED = 2 };

struct DemonState {
  int slots = 1;
  int verbose = 0;
  int used = 0;
  int end_code = DEMON_RUNNING;
  int demons_connected = 0;
  int link_lost = 0;
  int activity = 0;
  int idle_passes = 0;
  int ping_toggle = 0;
  std::string local_host;
  std::string previous_directory;
  int child_index[kMaxDemonSlots];
  ActiveList active;
  int depth = 0;  // nesting of Traiter_Message
};

// The process-wide demon state.
DemonState& Demon();

// The copies of the used slots' texts that a register list sends (empty for a free slot).
struct RegisterList {
  std::array<std::string, kMaxDemonSlots> cmds;
  std::array<std::string, kMaxDemonSlots> zones;
  std::array<std::string, kMaxDemonSlots> ids;
};

// ---- the active list --------------------------------------------------------------------------

void InitActiveList();
// The first free slot among the used ones, or -1.
int GetFreeActiveSlot();
// The first slot holding a command whose zone is exactly the text, or -1.
int FindActiveTask(std::string_view zone);
// 0 when a slot holds the record's zone, else 1.
int IsZoneFree(const ExecuteRecord& record);
// Keeps the task in a free slot, ready to start: the slot, ZF_SYNTAX (-31) without a free
// slot, ZF_NOMEM (-41).
int CreateActiveTask(const ExecuteRecord& record);
void RemoveActiveTask(int slot);
void FreeActiveList();
// 0, or ZF_NOMEM (-41) when a copy cannot be made (that slot's entries stay empty).
int MakeRegisterList(RegisterList& list);
void FreeRegisterList(RegisterList& list);

// ---- the demon ----------------------------------------------------------------------------------

// Start: enters "$ZLMCLIENT/zlmconf" (a name that cannot be made, an undefined variable in
// it included, or a directory that cannot be entered: "batchdemon : cannot enter the
// directory <dir> (<reason>)" on standard error, ZF_OPEN (-14), and nothing else is done;
// else 0), resets the state, has SIGTERM and SIGINT only noted
// (the loop then ends the demon as a KILLDEMON with status 0 does: its tasks closed,
// ZLM_DMN_ENDING sent, its registry record cleared), registers in the registry and sends
// ZLM_DMN_STARTING within the reply time (no answer: the link is lost and the next pass starts
// again). slots is 1 to 20.
int InitDemon(int slots, int verbose);
// End: closes the running tasks, ends the process slots, sends ZLM_DMN_ENDING when the
// server asked for the end, clears the registry record and restores the directory.
void EndDemon();
// One request for work (ZLM_DMN_STARTING instead while the link is lost).
int AskServer();
// Reads the reply on an open socket (socket > 0; then closes it) or takes the one already
// received (socket 0) and acts on it. Returns the read's result or that of the last request
// made (a kept socket reads as 0).
int Traiter_Message(int socket);
// Waits for a kept request socket to become readable, watching the children every second:
// 0 when it is, ZF_READ when the stand-by lasted its limit (the socket is then
// closed and the link counts as lost).
int StandBy(int socket);
// Starts the slot's task.
int ExecuteTask(int slot);
void CheckRunningTasks();
// Reports the end of every ended task. A slot is freed once the server took the report; it
// keeps its ended task, to be reported again, while the link is lost, when the report got
// no answer in time, and when the server answered -13 (it did not take the end).
void CheckEndedTasks();
// The end-of-pass pause.
void IdleWait();
// Sleeps n seconds; n = 0 prompts for <RETURN> and reads one character when standard input
// is a terminal.
void WaitSeconds(int n);

// One pass of the main loop.
void DemonPass();
// InitDemon, passes until the end code is set, EndDemon. Returns 0, or 1 when InitDemon
// failed (the demon did not start).
int RunDemon(int slots, int verbose);
// The texts printed when the demon has ended.
std::string DemonEndText();

// The command line: slots (1 to 20, default 1) and verbose (on when a second argument is
// given and is an integer of at least 1; further arguments are ignored).
struct DemonArguments {
  int slots = 1;
  int verbose = 0;
};
DemonArguments ParseDemonArguments(int argc, const char* const* argv);

// The longest stand-by, in seconds (the timing table's at start).
void SetStandByLimit(int seconds);

// ---- piped mode (not used by the loop) -----------------------------------------------------------

// Reads the pending output of the slot's piped task in blocks of up to 1024 bytes until none
// is left; the number of blocks.
int CountTaskOutput(int slot);
// The same for every slot with a child, at most n blocks each (all for n = 0); the total.
int DrainTaskOutputs(int n);
// Writes the text and a newline to the slot's task; ZF_UNDEFINED (-43) for a slot outside 0
// to slots - 1 or without a child.
int SendTaskInput(int slot, std::string_view text);

}  // namespace batch
