// The batch server's queue of tasks, its list of zones waiting for a demon, and the task file
// that keeps the queue across a server restart.
//
// The queue (WaitList) holds every task that is neither offered to a demon nor running. Its
// order decides which task a demon gets next: the Ready tasks first, by descending priority,
// first come first served among equal priorities; then every other task (Delayed, Paused,
// Stopped), also by descending priority and first come first served. Tasks pushed back to the
// head break that order until they are handled.
//
// Texts that may be absent (logname, client host, demon host, id) are empty when absent; an
// absent id matches every identifier (SameZoneId).
//
// Task file: a plain sequence of 1292-byte SavedTaskRecords, little-endian integers and
// zero-padded texts:
//   0:128 cmd, 128:1024 zone, 1152:9 id, 1161:36 logname, 1197:32 client host,
//   1229:35 demon host, 1264:4 priority, 1268:4 saved state, 1272:4 flags, 1276:4 value A,
//   1280:4 value B, 1284:4 time, 1288:4 delayed start.
// Saved state: 1 a task that was running or offered to a demon, 5 Paused, 6 a task with a
// delayed start, else 2. The file is "$ZLMCONF\<server host name>.<server port>"; it is
// replaced as a whole (written in a private folder beside it, never through a link, synced
// and renamed, readable by its owner only), so a crash leaves the old queue or the new one.
// Between two such writes the server logs its changes beside it (saved_state.cpp).
//
// The queue keeps an index of its tasks by zone and by (cmd, zone): a search for a task
// (FindTask) reads the few tasks of that cmd and zone, the latest delayed start of a zone its
// own tasks, not the queue; and each task is linked to the one before it too, so that it
// leaves the queue without a walk. The index follows the tasks that are queued, never their
// fields other than cmd, zone and id, which a task keeps from its making; so it is right as
// long as the queue's own routines (the insertions, PushTask, AppendTask, UnlinkTask and the
// routines below that move tasks) are the only ones that link and unlink tasks. A run of
// insertions (QueueInsertRun) may also keep each zone's latest delayed start, which depends
// on the tasks' states and times: only while nothing but the queue's routines changes those.
// Across messages the queue also keeps the end of its Ready block and the list of its tasks
// that no demon handles (UnhandledTasks), so that a submission costs no walk of the queue:
// each is taken as true only while no task's state or demon host changed (every assignment
// of those fields is counted, CountedState and CountedHost) or the queue's routines kept it
// true themselves; anything else walks the queue once and keeps the answer anew.
//
// Times are read from platform::wall_seconds (tests replace it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/protocol.h"

namespace batch {

// The count of the changes made to the tasks' states and to their demon hosts (every task's,
// queued or not). The queue keeps two answers of its own across messages, the end of its Ready
// block and the list of its tasks that no demon handles, and takes them as still true only
// while these counts have not moved (or the queue's routines kept them true themselves).
std::uint64_t& TaskStateChanges();
std::uint64_t& TaskHostChanges();
// The count of the links and unlinks of the queue.
std::uint64_t QueueChanges();

// A task's state: an int whose every assignment is counted (TaskStateChanges). A copy made
// with a new task is not a change.
class CountedState {
 public:
  CountedState(int v = kTaskReady) : v_(v) {}  // NOLINT(google-explicit-constructor)
  CountedState(const CountedState&) = default;
  CountedState& operator=(const CountedState& o) { return *this = o.v_; }
  CountedState& operator=(int v) {
    ++TaskStateChanges();
    v_ = v;
    return *this;
  }
  operator int() const { return v_; }  // NOLINT(google-explicit-constructor)
  int value() const { return v_; }
  // The state of a task being made, before it is queued: not a change.
  void set_new(int v) { v_ = v; }

 private:
  int v_;
};

// A task's demon host: a text whose every change is counted (TaskHostChanges). It is read as
// a std::string; it is changed only by assignment and clear().
class CountedHost : public std::string {
 public:
  CountedHost() = default;
  CountedHost(const CountedHost&) = default;
  explicit CountedHost(std::string_view text) : std::string(text) {}
  CountedHost& operator=(const CountedHost& o) { return set(o); }
  CountedHost& operator=(const std::string& text) { return set(text); }
  CountedHost& operator=(std::string&& text) {
    ++TaskHostChanges();
    std::string::operator=(std::move(text));
    return *this;
  }
  CountedHost& operator=(std::string_view text) { return set(text); }
  CountedHost& operator=(const char* text) { return set(std::string_view(text)); }
  void clear() {
    ++TaskHostChanges();
    std::string::clear();
  }
  const std::string& str() const { return *this; }
  // The host of a task being made, before it is queued: not a change.
  void set_new(std::string_view text) { std::string::assign(text.data(), text.size()); }

 private:
  CountedHost& set(std::string_view text) {
    ++TaskHostChanges();
    std::string::assign(text.data(), text.size());
    return *this;
  }
};

// One task.
struct wtask {
  std::string cmd;
  std::string zone;
  std::string id;
  std::string logname;
  std::string client_host;
  CountedHost demon_host;  // empty: unhandled
  int priority = 0;
  CountedState state = kTaskReady;
  int flags = 0;
  int value_a = 0;
  int value_b = 0;
  std::int64_t time = 0;           // submission time; the start time once running
  std::int64_t delayed_start = 0;  // 0, a time of day (up to 86400) or an absolute time
  std::int64_t restart_time = 0;   // a Stopped task is not restarted before it
  // Reloaded from the task file as running or offered: held until the demon that runs it
  // registers, or until its restart time.
  bool held_running = false;
  // The task's number in the image of the saved state (saved_state.cpp), 0 before its first
  // save; the signature of its saved fields and the task before it, as that image holds them.
  std::uint64_t serial = 0;
  std::uint64_t saved_signature = 0;
  std::uint64_t saved_prev = 0;
  wtask* next = nullptr;
  wtask* prev = nullptr;  // the task before it in the queue (kept by the queue's routines)
  // The task's place in the queue's index of its zone (kept by the queue while it is queued).
  std::size_t zone_slot = 0;
  // Listed among the queued tasks no demon handles (while the queue's list of them stands).
  bool unhandled_listed = false;
};

// The number of (zone, id) pairs the waiting zones hold.
inline constexpr int kMaxWaitingZones = 640;
// The size of a SavedTaskRecord.
inline constexpr int kSavedTaskRecordSize = 1292;
// Saved states.
inline constexpr int kSavedRunning = 1;
inline constexpr int kSavedReady = 2;
inline constexpr int kSavedPaused = 5;
inline constexpr int kSavedDelayed = 6;
// The hold of a reloaded task (300 s) and of a stopped one (60 s) are those of the timing
// table, batch/timings.h.

// ---------------------------------------------------------------------------------------
// Tasks and the queue

// A task from a submitted record: Delayed when it has a delayed start, else Ready; restart 0.
wtask* NewTask(const ExecuteRecord& record, std::string_view client_host,
               std::string_view demon_host);
// A Running task from a TaskRecord: cmd, zone, id, priority 0, flags 0, values 0, time now.
wtask* NewTaskFromRecord(const TaskRecord& record, std::string_view client_host,
                         std::string_view demon_host);
// NewTask, then InsertReadyTask for a Ready task or InsertHeldTask otherwise; the task
// queued, nullptr on memory failure.
wtask* InsertTaskNode(const ExecuteRecord& record, std::string_view client_host,
                      std::string_view demon_host);
// NewTask, then InsertReadyTask for a Ready task or InsertHeldTask otherwise; 0, or -41.
int InsertTask(const ExecuteRecord& record, std::string_view client_host,
               std::string_view demon_host);
// A delayed start already reached is cleared; the delayed start is raised to the latest one
// among the zone's queued tasks; then InsertTask.
int AddTask(const ExecuteRecord& record, std::string_view client_host,
            std::string_view demon_host);
// As AddTask; the task queued, nullptr on memory failure.
wtask* AddTaskNode(const ExecuteRecord& record, std::string_view client_host,
                   std::string_view demon_host);
// A run of insertions (the records of one submission): while one lives, the queue keeps the
// latest delayed start of each zone it was asked for and follows it through its insertions,
// so that each insertion reads neither the queue nor the zone's tasks (the end of the Ready
// block it keeps across messages). The caller changes no task's state, priority or delayed start but
// through the queue's routines while it lives (any other routine of the queue that changes
// the order or a state, UnlinkTask included, drops what was kept). Runs do not nest.
class QueueInsertRun {
 public:
  QueueInsertRun();
  ~QueueInsertRun();
  QueueInsertRun(const QueueInsertRun&) = delete;
  QueueInsertRun& operator=(const QueueInsertRun&) = delete;
};
// As AddTask, but appended at the tail with the given state (Delayed becomes Ready when its
// start was cleared; Stopped gets a restart at now + 60 and loses 0x08; Paused loses 0x04).
// Returns the task, nullptr on memory failure.
wtask* AddTaskWithState(const ExecuteRecord& record, std::string_view client_host,
                        std::string_view demon_host, int state);
// The task becomes Delayed when it has a delayed start, else Ready.
void ReadyOrDelayed(wtask* task);
void InsertReadyTask(wtask* task);
void InsertHeldTask(wtask* task);
// Puts the task at the head of the queue.
void PushTask(wtask* task);
// Puts the task at the tail of the queue.
void AppendTask(wtask* task);
// Takes the task out of the queue: 1 when it was queued.
int UnlinkTask(wtask* task);
void FreeTask(wtask* task);
// Frees every queued task; the wait-list mode returns to 2.
void FreeWaitList();
// Deletes every queued task of the zone; returns how many.
int DeleteZoneTasks(std::string_view zone, std::string_view id);
// Every task of the zone moves, in its order, to the head of the queue and becomes Ready,
// without delayed start, with flag 0x10 and without demon host.
void ZoneOnTop(std::string_view zone, std::string_view id);
// Moves the zone's first block of tasks behind the tasks that follow it (up to the next
// Delayed task or the end); 0, or ZF_EOF (-23) when there is nothing to move.
int PushZoneBack(std::string_view zone, std::string_view id);
// After UpdateDelayedTasks, the first task of the host that is Ready or Stopped (unlinked when
// asked); a Delayed task of the host met first ends the search with none.
wtask* TakeTaskForHost(std::string_view host, bool unlink);
// Every task of the host that is not Stopped loses its demon host; returns how many.
int ForgetHostInTasks(std::string_view host);
// Restarts the Stopped tasks whose hold has passed, or whose demon is registered.
void UpdateStoppedTasks(std::int64_t now);
// At most once per clock second: UpdateStoppedTasks, then every Delayed task whose start
// has come becomes Ready and moves into the Ready block. Returns how many were made Ready;
// ZF_OVERFLOW (-34) for a count without a head.
int UpdateDelayedTasks();
int CountWaitList();
int CountDelayedTasks();
int GetWaitListMode();
void SetWaitListMode(int mode);
// 0 for 0; for a start above 86400 now - start; otherwise the time of day now - start. A
// value of 0 or more means the start has been reached.
std::int64_t TimeSinceStart(std::int64_t start);

// The first task of the queue (nullptr when empty) and the queue's tail.
wtask* WaitListHead();
wtask* WaitListTail();

// Iteration: the next matching task after the given one, from the head for nullptr.
wtask* NextTask(const wtask* after);
wtask* NextUnhandledTask(const wtask* after);
// The queued tasks that no demon handles, in queue order: what the walk with
// NextUnhandledTask finds, from a list the queue keeps while it stands.
std::vector<wtask*> UnhandledTasks();
// Told after a walk of UnhandledTasks() that changed `own` demon hosts of the listed tasks
// (and the count was `before` when the walk began): when nothing else changed a demon host
// meanwhile, the list is kept, less the tasks now handled.
void KeepUnhandledTasks(std::uint64_t before, std::uint64_t own);
wtask* NextTopTask(const wtask* after);
wtask* NextHostTask(std::string_view host, const wtask* after);
wtask* NextZoneTask(std::string_view zone, std::string_view id, const wtask* after);
wtask* FindTask(std::string_view cmd, std::string_view zone, std::string_view id);
int ZoneInWaitList(std::string_view zone, std::string_view id);
int ZoneHasWaitingTask(std::string_view zone, std::string_view id);


// ---------------------------------------------------------------------------------------
// Waiting zones

void InitWaitingZones();
void FreeWaitingZones();
int IsWaitingZone(std::string_view zone, std::string_view id);
// 0 already listed, 1 added, ZF_TOOLONG (-42) when 640 are listed.
int AddWaitingZone(std::string_view zone, std::string_view id);
// 1 removed, 0 absent.
int RemoveWaitingZone(std::string_view zone, std::string_view id);
// The next listed zone after the given one (from the first slot without one), its id
// ("@@@@@@@@" when absent) copied into `id`. The given zone is the slot of that zone whose
// id is the one `id` holds (as the previous call left it), else its first slot.
std::optional<std::string> NextWaitingZone(const std::string* zone, std::string& id);
int CountWaitingZones();
// The waiting zones slot by slot (an empty zone: a free slot), and the slots put back.
void CopyWaitingZones(std::vector<std::pair<std::string, std::string>>& slots);
void RestoreWaitingZones(const std::vector<std::pair<std::string, std::string>>& slots);

// ---------------------------------------------------------------------------------------
// The task file

// The saved state of a queued task: 5 Paused, 1 held as reloaded running, 6 with a delayed
// start, else 2.
inline int SavedStateOf(const wtask* t) {
  if (t->state == kTaskPaused) return kSavedPaused;
  if (t->held_running) return kSavedRunning;
  if (t->delayed_start) return kSavedDelayed;
  return kSavedReady;
}
// The SavedTaskRecord of a task with its saved state.
std::string EncodeSavedTask(const wtask& task, int saved_state);
// A task read back from a SavedTaskRecord.
struct LoadedTask {
  ExecuteRecord record;
  std::string client_host;
  int saved_state = 0;
};
LoadedTask DecodeSavedTask(const unsigned char* bytes);

// The task file's name; empty when $ZLMCONF cannot be expanded.
std::string TaskFileName();
// Opens the file for reading and writing, creating it (owner only) when missing; 1 when open.
int OpenTaskFile(std::string_view path);
void CloseTaskFile();
// The task file and the change log beside it (saved_state.h) count as one.
int DeleteTaskFile();
int TaskFileExists();
// ZF_SYNTAX (-31) without a task, ZF_NOTOPEN (-12) without an open file, ZF_WRITE (-26).
int WriteTaskRecord(const wtask* task, int saved_state);
// The next record of the open file; none at its end or on any error.
std::optional<LoadedTask> ReadTaskRecord();
// The task file's whole content: the records of the running tasks of the zone entries, the
// demons' offered tasks and the queue, in that order.
std::string EncodeTaskFile();
// Outside a pass of the server (saved_state.h): replaces the task file by the plain sequence
// of the records of EncodeTaskFile's tasks, written at once through a
// platform::FileReplacement (mode 0600, synced, renamed), and removes the change log beside
// it; deletes the file when there is nothing to save, and syncs its folder so that the removal
// outlives a power loss (a folder that cannot be synced is a warning on standard error: the
// removal stands). Nothing is written when the disk already holds that content as the plain
// file. Returns the number of records the file holds, or ZF_WRITE after a failure, reported on
// standard error with its reason; the next save tries again. Within a pass: the save is the
// pass's (Server_EndPass); returns the number of queued tasks.
int SaveTaskFile();
// True while the last save failed (the queue in memory is not the one on disk).
bool TaskFileSaveFailed();
// Removes the temporary folders (".<name>.XXXXXX" beside the task file, each with the
// temporary it holds) that a save cut short by the end of an earlier server left; each one
// that cannot go is reported on standard error. Returns how many went.
int RemoveStaleSaveFolders();
// Forgets what the disk holds (the next save writes the whole file).
void ForgetSavedTaskFile();
// Queues the tasks of the task file and of the changes logged beside it (QueueLoadedTask);
// saved state 5 stays Paused, every other task becomes Stopped until now + 300 (a task saved
// as running is held, not started as an unhandled task). Writes the plain file again when
// changes were logged. Returns the number loaded.
int LoadTaskFile();

}  // namespace batch
