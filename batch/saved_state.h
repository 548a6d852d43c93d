// What the batch server keeps across a crash, and the rule by which a change reaches the disk.
//
// The saved state. A message may change, and only these are put back when its change cannot
// be saved:
//   - the queue (waitlist.h): its tasks, their fields and their order;
//   - the waiting zones and the wait-list mode (waitlist.h);
//   - the zone entries (ServerState::zones): zone, cmd, id, demon, sent, kill and the running
//     task of each;
//   - the demon entries (ServerState::demons): host, zone counts and offered task (a demon
//     registered before and after keeps its contact times, its end request and its stand-by
//     socket as they are: they were answered);
//   - the zone checks (ServerState::zone_check) and the unhandled count.
// Of these the task file holds the tasks (running, offered and queued, in that order, as
// SavedTaskRecords); the rest lives in memory only and is put back with them so that an undone
// change leaves the tables as they were.
//
// The group commit. The server handles every message that is ready in one pass of its loop
// (Server_BeginPass ... Server_EndPass), then saves once for the pass, and only then sends the
// pass's answers and the messages it posts to third parties (a kill sent on a demon's stand-by
// socket). When the save fails:
//   - a pass that answered a change (AnswersAChange) is undone as a whole: the saved state is
//     put back as the last pass left it, every answer of a change becomes ZLM_REPLY_ERROR with
//     kUnsavedStatus, and nothing it posted is sent (a stand-by socket goes back to its demon);
//   - a pass that answered none (a demon found down by the stand-by pass) keeps its change in
//     memory.
// Either way the disk is then behind, and every later pass (the stand-by pass included) tries
// again until a save goes through; no change is answered as done meanwhile. A message handed
// to Server_Make_Message outside a pass is a pass of its own.
//
// The task file on disk: see the head of saved_state.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace batch {

// The messages whose answer tells the peer that the queue changed as it asked (a submission,
// a command on queued tasks, a task given, acknowledged or ended).
bool AnswersAChange(int type);

// Opens a pass (a pass already open is left as it is).
void Server_BeginPass();
bool Server_InPass();
// The pass handled a message of this type.
void Server_NoteMessage(int type);
// Ends the pass: saves what it changed (when it changed anything, or when the disk is behind)
// and sends what it posted. False when its save failed and its answered changes were undone.
bool Server_EndPass();

// Forgets the image of the saved state (a server's start): the tables as they are now, no
// task saved, no change log open.
void ResetSavedState();

// A saved task is freed (FreeTask): it leaves the image at the end of the pass.
void NoteFreedTask(std::uint64_t serial);

// Saves the changes made outside a pass as a pass of their own (logged, kept in memory when
// the save fails); within a pass, the pass's save.
void Server_SaveChanges();

// The task file's content as a new server would load it: the plain file with the changes
// logged beside it, as one plain sequence of SavedTaskRecords ("" when there is none). The
// argument is the task file's name (system form).
std::string StoredTaskFile(const std::string& name);
// The name of the change log kept beside a task file.
std::string ChangeLogName(const std::string& task_file);

}  // namespace batch
