#include "batch/waitlist.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>
#include <vector>

#include "batch/functions.h"
#include "batch/requests.h"
#include "batch/saved_state.h"
#include "batch/server.h"
#include "batch/server_trace.h"
#include "batch/server_zones.h"
#include "batch/timings.h"
#include "core/expand.h"
#include "core/hooks.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "core/ident.h"

ZLM_IDENT("waitlist.cpp ZLM")

namespace batch {

namespace {

struct Queue {
  wtask* head = nullptr;
  wtask* tail = nullptr;
  int count = 0;
};
Queue g_queue;
int g_mode = 2;
std::int64_t g_last_delayed_update = -1;

// The zones that have queued tasks but no demon (WaitingZones): a slot each, zone and id
// copied; an absent id is empty.
struct WaitingZone {
  bool used = false;
  std::string zone;
  std::string id;
};
using WaitingZones = std::array<WaitingZone, kMaxWaitingZones>;
WaitingZones g_waiting;

platform::File g_file;

std::int64_t now() { return platform::wall_seconds(); }

bool is_held(const wtask* t) { return t->state != kTaskReady; }

bool same_zone(const wtask* t, std::string_view zone, std::string_view id) {
  return t->zone == zone && SameZoneId(t->id, id);
}

// The index of the queued tasks: by zone (each task knows its slot there, so that it leaves
// in constant time) and by cmd and zone (a handful of tasks each: the ids of one zone).
// Neither allocates anything per task (the zones' arrays grow by doubling, the table by cmd
// and zone is one array): allocations between the tasks' own would spread the queue in
// memory and slow every walk of it.
// Looked up by a text's view, without a copy of it.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using TaskIndex = std::unordered_map<std::string, std::vector<wtask*>, TextHash, std::equal_to<>>;
TaskIndex g_by_zone;

// The queued tasks by cmd and zone: open addressing over one array (linear probing, a
// marker in the slot of a task gone), the keys read from the tasks themselves.
class CmdTable {
 public:
  void clear() {
    std::vector<wtask*>().swap(slots_);
    live_ = filled_ = 0;
  }
  void add(wtask* t) {
    if ((filled_ + 1) * 2 > slots_.size()) rehash(live_ * 4 > 64 ? live_ * 4 : 64);
    place(t);
  }
  void remove(const wtask* t) {
    if (slots_.empty()) return;
    for (std::size_t i = start(t->cmd, t->zone); slots_[i]; i = (i + 1) & mask())
      if (slots_[i] == t) {
        slots_[i] = gone();
        --live_;
        return;
      }
  }
  // Calls f for every queued task of that cmd and zone.
  template <class F>
  void each(std::string_view cmd, std::string_view zone, F f) const {
    if (slots_.empty()) return;
    for (std::size_t i = start(cmd, zone); slots_[i]; i = (i + 1) & mask())
      if (slots_[i] != gone() && slots_[i]->cmd == cmd && slots_[i]->zone == zone) f(slots_[i]);
  }

 private:
  static wtask* gone() {
    static wtask marker;
    return &marker;
  }
  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t start(std::string_view cmd, std::string_view zone) const {
    const std::size_t h = std::hash<std::string_view>{}(cmd) * 1000003u ^ std::hash<std::string_view>{}(zone);
    return h & mask();
  }
  void place(wtask* t) {
    std::size_t i = start(t->cmd, t->zone);
    while (slots_[i] && slots_[i] != gone()) i = (i + 1) & mask();
    if (!slots_[i]) ++filled_;
    slots_[i] = t;
    ++live_;
  }
  void rehash(std::size_t want) {
    std::size_t size = 64;
    while (size < want) size *= 2;
    std::vector<wtask*> old(size, nullptr);
    old.swap(slots_);
    live_ = filled_ = 0;
    for (wtask* t : old)
      if (t && t != gone()) place(t);
  }
  std::vector<wtask*> slots_;  // a power of two long; nullptr: never used
  std::size_t live_ = 0;       // tasks held
  std::size_t filled_ = 0;     // slots not nullptr (tasks and markers)
};
CmdTable g_by_cmd;

const std::vector<wtask*>* zone_tasks(std::string_view zone) {
  auto it = g_by_zone.find(zone);
  return it == g_by_zone.end() ? nullptr : &it->second;
}

void index_add(wtask* t) {
  std::vector<wtask*>& z = g_by_zone[t->zone];
  t->zone_slot = z.size();
  z.push_back(t);
  g_by_cmd.add(t);
}

// Whether t is queued, as the index knows it.
bool indexed(const wtask* t) {
  const std::vector<wtask*>* z = zone_tasks(t->zone);
  return z && t->zone_slot < z->size() && (*z)[t->zone_slot] == t;
}

void index_remove(wtask* t) {
  auto zi = g_by_zone.find(t->zone);
  if (zi != g_by_zone.end()) {
    std::vector<wtask*>& z = zi->second;
    if (t->zone_slot < z.size() && z[t->zone_slot] == t) {
      z[t->zone_slot] = z.back();
      z[t->zone_slot]->zone_slot = t->zone_slot;
      z.pop_back();
    }
    if (z.empty()) g_by_zone.erase(zi);
  }
  g_by_cmd.remove(t);
}

// What a run of insertions keeps (QueueInsertRun): per zone the latest delayed start among
// its queued tasks that match an id, for each id asked. (The end of the Ready block is kept
// across messages, below.)
struct ZoneLatest {
  std::string id;
  std::int64_t latest = 0;
};
struct InsertRun {
  bool open = false;
  std::unordered_map<std::string, std::vector<ZoneLatest>> latest;
};
InsertRun g_run;

// Drops what the run keeps: the queue changed in a way its insertions do not follow.
void forget_run() {
  g_run.latest.clear();
}

// What the queue keeps across messages: the end of its Ready block, while no task's state
// changed (TaskStateChanges) and the queue's routines kept it; the queued tasks no demon
// handles in queue order (each marked unhandled_listed), while no demon host changed
// (TaskHostChanges) and the queue's routines kept it.
struct Kept {
  bool ready_known = false;
  wtask* ready_end = nullptr;
  std::uint64_t ready_states = 0;
  bool unhandled_known = false;
  std::vector<wtask*> unhandled;
  std::uint64_t unhandled_hosts = 0;
};
Kept g_kept;

std::uint64_t g_links = 0;

bool ready_kept() { return g_kept.ready_known && g_kept.ready_states == TaskStateChanges(); }
void keep_ready_end(wtask* end) {
  g_kept.ready_known = true;
  g_kept.ready_end = end;
  g_kept.ready_states = TaskStateChanges();
}
bool unhandled_kept() { return g_kept.unhandled_known && g_kept.unhandled_hosts == TaskHostChanges(); }
void forget_kept() {
  g_kept.ready_known = false;
  g_kept.ready_end = nullptr;
  g_kept.unhandled_known = false;
  g_kept.unhandled.clear();
}

// The list of the unhandled tasks when t joins the queue: in its place in queue order, found
// from t outwards in both directions (the nearest listed task before or after it).
void list_joining(wtask* t) {
  if (!unhandled_kept()) return;
  t->unhandled_listed = t->demon_host.empty();
  if (!t->unhandled_listed) return;
  std::vector<wtask*>& u = g_kept.unhandled;
  if (u.empty() || t == g_queue.tail) {
    u.push_back(t);
    return;
  }
  wtask* before = t->prev;
  wtask* after = t->next;
  std::size_t place = u.size();
  for (;;) {
    if (before && before->unhandled_listed) {
      place = std::size_t(std::find(u.begin(), u.end(), before) - u.begin()) + 1;
      break;
    }
    if (after && after->unhandled_listed) {
      place = std::size_t(std::find(u.begin(), u.end(), after) - u.begin());
      break;
    }
    if (!before && !after) break;
    if (before) before = before->prev;
    if (after) after = after->next;
  }
  u.insert(u.begin() + std::ptrdiff_t(place), t);
}

void list_leaving(wtask* t) {
  if (unhandled_kept() && t->unhandled_listed) {
    std::vector<wtask*>& u = g_kept.unhandled;
    u.erase(std::find(u.begin(), u.end(), t));
  }
  t->unhandled_listed = false;
}

wtask* ready_block_end() {
  if (ready_kept()) return g_kept.ready_end;
  wtask* end = nullptr;
  for (wtask* p = g_queue.head; p && p->state == kTaskReady; p = p->next) end = p;
  keep_ready_end(end);
  return end;
}

void append(wtask* t) {
  // The Ready block grows when it reached the tail and t is Ready.
  if (ready_kept() && g_kept.ready_end == g_queue.tail && t->state == kTaskReady) keep_ready_end(t);
  t->next = nullptr;
  t->prev = g_queue.tail;
  if (g_queue.tail) g_queue.tail->next = t;
  else g_queue.head = t;
  g_queue.tail = t;
  ++g_queue.count;
  index_add(t);
  list_joining(t);
  ++g_links;
}

// Links t after `after` (at the head for nullptr).
void link_after(wtask* after, wtask* t) {
  t->prev = after;
  if (!after) {
    t->next = g_queue.head;
    g_queue.head = t;
    if (!g_queue.tail) g_queue.tail = t;
  } else {
    t->next = after->next;
    after->next = t;
    if (g_queue.tail == after) g_queue.tail = t;
  }
  if (t->next) t->next->prev = t;
  ++g_queue.count;
  index_add(t);
  list_joining(t);
  ++g_links;
  // The Ready block's end: kept where it is plain from the place (the callers that know more
  // keep it themselves).
  if (ready_kept()) {
    const bool ready = t->state == kTaskReady;
    if (after == g_kept.ready_end) {
      if (ready) keep_ready_end(t);
      else if (!after) keep_ready_end(nullptr);
    } else if (!after && !ready) {
      keep_ready_end(nullptr);  // a held task at the head: no Ready block
    } else if (!(after == nullptr && ready)) {  // (a Ready task at the head of a block: the end stays)
      g_kept.ready_known = false;
    }
  }
}


void put32(unsigned char* out, int offset, std::int64_t v) {
  const auto u = std::uint32_t(std::int32_t(v));
  out[offset] = static_cast<unsigned char>(u & 0xFF);
  out[offset + 1] = static_cast<unsigned char>((u >> 8) & 0xFF);
  out[offset + 2] = static_cast<unsigned char>((u >> 16) & 0xFF);
  out[offset + 3] = static_cast<unsigned char>((u >> 24) & 0xFF);
}
std::int32_t get32(const unsigned char* in, int offset) {
  return std::int32_t(std::uint32_t(in[offset]) | (std::uint32_t(in[offset + 1]) << 8) |
                      (std::uint32_t(in[offset + 2]) << 16) | (std::uint32_t(in[offset + 3]) << 24));
}
void put_text(unsigned char* out, int offset, int size, std::string_view text) {
  std::size_t n = text.size() < std::size_t(size - 1) ? text.size() : std::size_t(size - 1);
  if (n) std::memcpy(out + offset, text.data(), n);
}
std::string get_text(const unsigned char* in, int offset, int size) {
  const void* z = std::memchr(in + offset, 0, std::size_t(size));
  std::size_t n = z ? std::size_t(static_cast<const unsigned char*>(z) - (in + offset)) : std::size_t(size);
  return std::string(reinterpret_cast<const char*>(in + offset), n);
}

}  // namespace

// --- tasks -----------------------------------------------------------------------------------

wtask* NewTask(const ExecuteRecord& r, std::string_view client_host, std::string_view demon_host) {
  auto* t = new (std::nothrow) wtask;
  if (!t) return nullptr;
  t->cmd = r.cmd.str();
  t->zone = r.zone.str();
  t->id = r.id.str();
  t->logname = r.logname.str();
  t->client_host = std::string(client_host);
  t->demon_host.set_new(demon_host);
  t->priority = r.priority;
  t->flags = r.flags;
  t->value_a = r.value_a;
  t->value_b = r.value_b;
  t->time = r.submission_time;
  t->delayed_start = r.delayed_start;
  t->state.set_new(r.delayed_start ? kTaskDelayed : kTaskReady);
  t->restart_time = 0;
  return t;
}

wtask* NewTaskFromRecord(const TaskRecord& r, std::string_view client_host,
                         std::string_view demon_host) {
  auto* t = new (std::nothrow) wtask;
  if (!t) return nullptr;
  t->cmd = r.cmd.str();
  t->zone = r.zone.str();
  t->id = r.id.str();
  t->client_host = std::string(client_host);
  t->demon_host.set_new(demon_host);
  t->state.set_new(kTaskRunning);
  t->time = now();
  return t;
}

void ReadyOrDelayed(wtask* t) { t->state = t->delayed_start ? kTaskDelayed : kTaskReady; }

// After the last Ready task (of the Ready block at the head) whose priority is at least the
// task's: the block's last task itself when its priority is, which the block's end tells
// without a walk.
void InsertReadyTask(wtask* t) {
  wtask* const end = ready_block_end();
  wtask* after = nullptr;
  if (end && end->priority >= t->priority) {
    after = end;
  } else {
    for (wtask* p = g_queue.head; p && p->state == kTaskReady; p = p->next)
      if (p->priority >= t->priority) after = p;
  }
  link_after(after, t);
  if (g_run.open && t->state != kTaskReady) forget_run();
  // A Ready task within the block or at its end: the end is known.
  if (t->state == kTaskReady) keep_ready_end(after == end ? t : end);
}

// Whether the queue holds only Ready tasks is whether its Ready block reaches the tail.
void InsertHeldTask(wtask* t) {
  wtask* const end = ready_block_end();
  const bool only_ready = !g_queue.head || end == g_queue.tail;
  if (g_run.open && t->state == kTaskReady) forget_run();
  if (only_ready || !g_queue.tail || t->priority <= g_queue.tail->priority) {
    append(t);
  } else {
    wtask* after = end;
    for (wtask* p = end ? end->next : g_queue.head; p; p = p->next)
      if (is_held(p) && p->priority >= t->priority) after = p;
    link_after(after, t);
  }
  // A held task behind the Ready block leaves its end where it was.
  if (t->state != kTaskReady) keep_ready_end(end);
}

wtask* InsertTaskNode(const ExecuteRecord& r, std::string_view client_host, std::string_view demon_host) {
  wtask* t = NewTask(r, client_host, demon_host);
  if (!t) return nullptr;
  if (t->state == kTaskReady) InsertReadyTask(t);
  else InsertHeldTask(t);
  return t;
}

int InsertTask(const ExecuteRecord& r, std::string_view client_host, std::string_view demon_host) {
  return InsertTaskNode(r, client_host, demon_host) ? 0 : core::ZF_NOMEM;
}

namespace {
// The latest delayed start among the zone's queued tasks that match the id (0 for none):
// kept by a run of insertions once asked, read from the zone's tasks otherwise.
std::int64_t zone_latest_start(const std::string& zone, const std::string& id) {
  std::vector<ZoneLatest>* kept = nullptr;
  if (g_run.open) {
    kept = &g_run.latest[zone];
    for (const ZoneLatest& k : *kept)
      if (k.id == id) return k.latest;
  }
  std::int64_t latest = 0;
  if (const std::vector<wtask*>* tasks = zone_tasks(zone))
    for (const wtask* p : *tasks)
      if (SameZoneId(p->id, id) && p->delayed_start > latest) latest = p->delayed_start;
  if (kept) kept->push_back({id, latest});
  return latest;
}

// A task queued during a run: the latest starts kept for its zone follow it.
void run_queued(const wtask* t) {
  if (!g_run.open || !t) return;
  auto it = g_run.latest.find(t->zone);
  if (it == g_run.latest.end()) return;
  for (ZoneLatest& k : it->second)
    if (SameZoneId(t->id, k.id) && t->delayed_start > k.latest) k.latest = t->delayed_start;
}

ExecuteRecord prepared(const ExecuteRecord& in) {
  ExecuteRecord r = in;
  if (r.delayed_start && TimeSinceStart(r.delayed_start) >= 0) r.delayed_start = 0;
  const std::int64_t latest = zone_latest_start(r.zone.str(), r.id.str());
  if (latest > r.delayed_start) r.delayed_start = std::int32_t(latest);
  return r;
}
}  // namespace

wtask* AddTaskNode(const ExecuteRecord& in, std::string_view client_host, std::string_view demon_host) {
  wtask* t = InsertTaskNode(prepared(in), client_host, demon_host);
  run_queued(t);
  return t;
}

int AddTask(const ExecuteRecord& in, std::string_view client_host, std::string_view demon_host) {
  return AddTaskNode(in, client_host, demon_host) ? 0 : core::ZF_NOMEM;
}

QueueInsertRun::QueueInsertRun() {
  forget_run();
  g_run.open = true;
}
QueueInsertRun::~QueueInsertRun() {
  forget_run();
  g_run.open = false;
}

wtask* AddTaskWithState(const ExecuteRecord& in, std::string_view client_host,
                        std::string_view demon_host, int state) {
  ExecuteRecord r = prepared(in);
  wtask* t = NewTask(r, client_host, demon_host);
  if (!t) return nullptr;
  t->state = state;
  if (state == kTaskDelayed && !t->delayed_start) t->state = kTaskReady;
  if (state == kTaskStopped) {
    t->restart_time = now() + timings().stop_hold_seconds;
    t->flags &= ~kTaskQueueStopped;
  } else if (state == kTaskPaused) {
    t->flags &= ~kTaskQueuePaused;
  }
  forget_run();
  append(t);
  return t;
}

void PushTask(wtask* t) {
  forget_run();
  link_after(nullptr, t);
}
void AppendTask(wtask* t) {
  forget_run();
  append(t);
}

int UnlinkTask(wtask* t) {
  if (!t || !indexed(t)) return 0;
  forget_run();
  // The Ready block's end: its own end leaving gives the task before it; a held task right
  // behind the block leaving may join the block to the Ready tasks behind it.
  if (ready_kept()) {
    if (t == g_kept.ready_end) keep_ready_end(t->prev);
    else if (t->state != kTaskReady && t->prev == g_kept.ready_end) g_kept.ready_known = false;
  }
  list_leaving(t);
  ++g_links;
  if (t->prev) t->prev->next = t->next;
  else g_queue.head = t->next;
  if (t->next) t->next->prev = t->prev;
  else g_queue.tail = t->prev;
  t->next = nullptr;
  t->prev = nullptr;
  --g_queue.count;
  index_remove(t);
  return 1;
}

void FreeTask(wtask* t) {
  if (t && t->serial) NoteFreedTask(t->serial);
  delete t;
}

void FreeWaitList() {
  wtask* p = g_queue.head;
  while (p) {
    wtask* n = p->next;
    FreeTask(p);
    p = n;
  }
  g_queue = Queue{};
  g_by_zone.clear();
  g_by_cmd.clear();
  forget_run();
  forget_kept();
  ++g_links;
  g_mode = 2;
  g_last_delayed_update = -1;
}

int DeleteZoneTasks(std::string_view zone, std::string_view id) {
  int n = 0;
  for (wtask* p = NextZoneTask(zone, id, nullptr); p;) {
    wtask* next = NextZoneTask(zone, id, p);
    UnlinkTask(p);
    FreeTask(p);
    ++n;
    p = next;
  }
  return n;
}

void ZoneOnTop(std::string_view zone, std::string_view id) {
  forget_run();
  std::vector<wtask*> moved;
  for (wtask* p = NextZoneTask(zone, id, nullptr); p; p = NextZoneTask(zone, id, p)) moved.push_back(p);
  wtask* after = nullptr;
  for (wtask* t : moved) {
    UnlinkTask(t);
    t->state = kTaskReady;
    t->delayed_start = 0;
    t->flags |= kTaskZoneOnTop;
    t->demon_host.clear();
    link_after(after, t);
    after = t;
  }
}

int PushZoneBack(std::string_view zone, std::string_view id) {
  forget_run();
  forget_kept();  // a block of tasks moves without the queue's routines
  ++g_links;
  if (g_queue.count <= 1) return core::ZF_EOF;
  if (g_queue.tail->state == kTaskReady && same_zone(g_queue.tail, zone, id)) return core::ZF_EOF;
  wtask* first = NextZoneTask(zone, id, nullptr);
  if (!first || first->state == kTaskDelayed) return core::ZF_EOF;
  wtask* last = first;
  while (last->next && same_zone(last->next, zone, id) && last->next->state != kTaskDelayed)
    last = last->next;
  if (!last->next) return core::ZF_EOF;
  // The tasks that follow the block, up to the next Delayed task or the end.
  wtask* end = last->next;
  if (end->state == kTaskDelayed) return core::ZF_EOF;
  while (end->next && end->next->state != kTaskDelayed) end = end->next;
  wtask* prev = first->prev;
  wtask* follow = last->next;
  // Unlink the block and put it after `end`.
  if (prev) prev->next = follow;
  else g_queue.head = follow;
  follow->prev = prev;
  last->next = end->next;
  if (last->next) last->next->prev = last;
  end->next = first;
  first->prev = end;
  if (g_queue.tail == end) g_queue.tail = last;
  return 0;
}

wtask* TakeTaskForHost(std::string_view host, bool unlink) {
  UpdateDelayedTasks();
  for (wtask* p = NextHostTask(host, nullptr); p; p = NextHostTask(host, p)) {
    if (p->state == kTaskDelayed) return nullptr;
    if (p->state == kTaskReady || p->state == kTaskStopped) {
      if (unlink) UnlinkTask(p);
      return p;
    }
  }
  return nullptr;
}

int ForgetHostInTasks(std::string_view host) {
  int n = 0;
  for (wtask* p = NextHostTask(host, nullptr); p;) {
    wtask* next = NextHostTask(host, p);
    if (p->state != kTaskStopped) {
      p->demon_host.clear();
      ++n;
    }
    p = next;
  }
  return n;
}

void UpdateStoppedTasks(std::int64_t t_now) {
  forget_run();
  for (wtask* p = g_queue.head; p; p = p->next) {
    if (p->state != kTaskStopped) {
      p->restart_time = 0;
      continue;
    }
    const bool registered = !p->demon_host.empty() && IsDemon(p->demon_host);
    if (registered && !p->held_running) {
      ReadyOrDelayed(p);
      p->restart_time = 0;
    } else if (p->restart_time <= t_now) {
      ReadyOrDelayed(p);
      p->restart_time = 0;
      p->held_running = false;
      if (!registered) p->demon_host.clear();
    }
  }
}

int UpdateDelayedTasks() {
  const std::int64_t t = now();
  if (t == g_last_delayed_update) return 0;
  g_last_delayed_update = t;
  if (g_queue.count == 0) return 0;
  if (!g_queue.head) return core::ZF_OVERFLOW;
  forget_run();
  UpdateStoppedTasks(t);
  std::vector<wtask*> ready;
  for (wtask* p = g_queue.head; p; p = p->next)
    if (p->state == kTaskDelayed && TimeSinceStart(p->delayed_start) >= 0) ready.push_back(p);
  for (wtask* p : ready) {
    p->state = kTaskReady;
    p->delayed_start = 0;
    // In place when every task before it is Ready with a priority of at least its own.
    bool in_place = true;
    for (wtask* q = g_queue.head; q && q != p; q = q->next)
      if (q->state != kTaskReady || q->priority < p->priority) in_place = false;
    if (!in_place) {
      UnlinkTask(p);
      InsertReadyTask(p);
    }
  }
  return int(ready.size());
}

int CountWaitList() { return g_queue.count; }
int CountDelayedTasks() {
  int n = 0;
  for (wtask* p = g_queue.head; p; p = p->next)
    if (p->state == kTaskDelayed) ++n;
  return n;
}
int GetWaitListMode() { return g_mode; }
void SetWaitListMode(int mode) { g_mode = mode; }

std::int64_t TimeSinceStart(std::int64_t start) {
  if (start == 0) return 0;
  if (start > kSecondsPerDay) return now() - start;
  platform::LocalTime lt = platform::local_time_at(now());
  return std::int64_t(lt.hour) * 3600 + std::int64_t(lt.minute) * 60 + lt.second - start;
}

wtask* WaitListHead() { return g_queue.head; }
wtask* WaitListTail() { return g_queue.tail; }

wtask* NextTask(const wtask* after) { return after ? after->next : g_queue.head; }
std::uint64_t& TaskStateChanges() {
  static std::uint64_t n = 0;
  return n;
}
std::uint64_t& TaskHostChanges() {
  static std::uint64_t n = 0;
  return n;
}
std::uint64_t QueueChanges() { return g_links; }

std::vector<wtask*> UnhandledTasks() {
  if (!unhandled_kept()) {
    g_kept.unhandled.clear();
    for (wtask* p = g_queue.head; p; p = p->next) {
      p->unhandled_listed = p->demon_host.empty();
      if (p->unhandled_listed) g_kept.unhandled.push_back(p);
    }
    g_kept.unhandled_known = true;
    g_kept.unhandled_hosts = TaskHostChanges();
  }
  return g_kept.unhandled;
}

void KeepUnhandledTasks(std::uint64_t before, std::uint64_t own) {
  if (!g_kept.unhandled_known || TaskHostChanges() != before + own) {
    g_kept.unhandled_known = false;
    return;
  }
  std::vector<wtask*>& u = g_kept.unhandled;
  for (wtask* p : u)
    if (!p->demon_host.empty()) p->unhandled_listed = false;
  u.erase(std::remove_if(u.begin(), u.end(), [](const wtask* p) { return !p->unhandled_listed; }), u.end());
  g_kept.unhandled_hosts = TaskHostChanges();
}

wtask* NextUnhandledTask(const wtask* after) {
  for (wtask* p = NextTask(after); p; p = p->next)
    if (p->demon_host.empty()) return p;
  return nullptr;
}
wtask* NextTopTask(const wtask* after) {
  for (wtask* p = NextTask(after); p; p = p->next)
    if (p->flags & kTaskZoneOnTop) return p;
  return nullptr;
}
wtask* NextHostTask(std::string_view host, const wtask* after) {
  for (wtask* p = NextTask(after); p; p = p->next)
    if (p->demon_host == host) return p;
  return nullptr;
}
wtask* NextZoneTask(std::string_view zone, std::string_view id, const wtask* after) {
  // A walk, which stops at the first match (a look-up of the zone's index before it cost the
  // demons' asks more than it saved: their zones have tasks, found near the head).
  for (wtask* p = NextTask(after); p; p = p->next)
    if (same_zone(p, zone, id)) return p;
  return nullptr;
}
wtask* FindTask(std::string_view cmd, std::string_view zone, std::string_view id) {
  // The index's tasks of that cmd and zone whose id matches: none, the one, or several, whose
  // first in the queue the walk finds.
  int count = 0;
  wtask* one = nullptr;
  g_by_cmd.each(cmd, zone, [&](wtask* p) {
    if (!SameZoneId(p->id, id)) return;
    one = p;
    ++count;
  });
  if (count <= 1) return one;
  for (wtask* p = g_queue.head; p; p = p->next)
    if (p->cmd == cmd && same_zone(p, zone, id)) return p;
  return nullptr;
}
int ZoneInWaitList(std::string_view zone, std::string_view id) {
  return NextZoneTask(zone, id, nullptr) ? 1 : 0;
}
int ZoneHasWaitingTask(std::string_view zone, std::string_view id) { return ZoneInWaitList(zone, id); }

// --- waiting zones ------------------------------------------------------------------------------

void InitWaitingZones() { g_waiting.fill(WaitingZone{}); }
void FreeWaitingZones() { g_waiting.fill(WaitingZone{}); }

namespace {
int waiting_slot(std::string_view zone, std::string_view id) {
  for (int i = 0; i < kMaxWaitingZones; ++i)
    if (g_waiting[std::size_t(i)].used && g_waiting[std::size_t(i)].zone == zone &&
        SameZoneId(g_waiting[std::size_t(i)].id, id))
      return i;
  return -1;
}
}  // namespace

int IsWaitingZone(std::string_view zone, std::string_view id) {
  return waiting_slot(zone, id) >= 0 ? 1 : 0;
}

int AddWaitingZone(std::string_view zone, std::string_view id) {
  if (waiting_slot(zone, id) >= 0) return 0;
  for (auto& w : g_waiting) {
    if (w.used) continue;
    w.used = true;
    w.zone = std::string(zone);
    w.id = std::string(id);
    BTRACE(kDebugAttribution, "\nADDING zone %s [ID %s] : %d waiting zones\n\n", w.zone.c_str(),
           w.id.empty() ? kAnyZoneId : w.id.c_str(), CountWaitingZones());
    return 1;
  }
  return core::ZF_TOOLONG;
}

int RemoveWaitingZone(std::string_view zone, std::string_view id) {
  int i = waiting_slot(zone, id);
  if (i < 0) return 0;
  WaitingZone& w = g_waiting[std::size_t(i)];
  const std::string z = w.zone, d = w.id;
  w = WaitingZone{};
  BTRACE(kDebugAttribution, "\nREMOVING zone %s [ID %s] : %d waiting zones\n\n", z.c_str(),
         d.empty() ? kAnyZoneId : d.c_str(), CountWaitingZones());
  return 1;
}

std::optional<std::string> NextWaitingZone(const std::string* zone, std::string& id) {
  int start = 0;
  if (zone) {
    // The given zone's slot: the one whose id is the buffer's (the zone a walk was given
    // last), else the first of that zone. Two zones of one folder with other ids are two
    // slots, and a walk passes each once.
    start = -1;
    for (int i = 0; i < kMaxWaitingZones; ++i) {
      const WaitingZone& w = g_waiting[std::size_t(i)];
      if (!w.used || w.zone != *zone) continue;
      if (start < 0) start = i + 1;
      if ((w.id.empty() ? std::string(kAnyZoneId) : w.id) == id) {
        start = i + 1;
        break;
      }
    }
    if (start < 0) return std::nullopt;
  }
  for (int i = start; i < kMaxWaitingZones; ++i) {
    const WaitingZone& w = g_waiting[std::size_t(i)];
    if (!w.used) continue;
    id = w.id.empty() ? kAnyZoneId : w.id;
    return w.zone;
  }
  return std::nullopt;
}

int CountWaitingZones() {
  int n = 0;
  for (const auto& w : g_waiting)
    if (w.used) ++n;
  return n;
}

void CopyWaitingZones(std::vector<std::pair<std::string, std::string>>& slots) {
  slots.resize(g_waiting.size());
  for (std::size_t i = 0; i < g_waiting.size(); ++i) {
    const WaitingZone& w = g_waiting[i];
    if (w.used) {
      slots[i].first = w.zone;
      slots[i].second = w.id;
    } else {
      slots[i].first.clear();
      slots[i].second.clear();
    }
  }
}

void RestoreWaitingZones(const std::vector<std::pair<std::string, std::string>>& slots) {
  for (std::size_t i = 0; i < g_waiting.size(); ++i) {
    WaitingZone& w = g_waiting[i];
    w = WaitingZone{};
    if (i < slots.size() && !slots[i].first.empty()) {
      w.used = true;
      w.zone = slots[i].first;
      w.id = slots[i].second;
    }
  }
}

// --- the task file ------------------------------------------------------------------------------

namespace {
// The record of a task at `b` (kSavedTaskRecordSize zero bytes).
void encode_saved_task(const wtask& t, int saved_state, unsigned char* b) {
  put_text(b, 0, 128, t.cmd);
  put_text(b, 128, 1024, t.zone);
  put_text(b, 1152, 9, t.id);
  put_text(b, 1161, 36, t.logname);
  put_text(b, 1197, 32, t.client_host);
  put_text(b, 1229, 35, t.demon_host);
  put32(b, 1264, t.priority);
  put32(b, 1268, saved_state);
  put32(b, 1272, t.flags);
  put32(b, 1276, t.value_a);
  put32(b, 1280, t.value_b);
  put32(b, 1284, t.time);
  put32(b, 1288, t.delayed_start);
}
}  // namespace

std::string EncodeSavedTask(const wtask& t, int saved_state) {
  std::string out(std::size_t(kSavedTaskRecordSize), '\0');
  encode_saved_task(t, saved_state, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

LoadedTask DecodeSavedTask(const unsigned char* b) {
  LoadedTask l;
  ExecuteRecord& r = l.record;
  r.cmd.set(get_text(b, 0, 128));
  r.zone.set(get_text(b, 128, 1024));
  r.id.set(get_text(b, 1152, 9));
  r.logname.set(get_text(b, 1161, 36));
  l.client_host = get_text(b, 1197, 32);
  r.host.set(get_text(b, 1229, 35));
  r.priority = get32(b, 1264);
  l.saved_state = get32(b, 1268);
  r.flags = get32(b, 1272);
  r.value_a = get32(b, 1276);
  r.value_b = get32(b, 1280);
  r.submission_time = get32(b, 1284);
  r.delayed_start = get32(b, 1288);
  return l;
}

std::string TaskFileName() {
  std::string name = core::format("%s%c%s.%d", "$ZLMCONF", '\\', Get_Server_Name().c_str(),
                                  Get_Server_Port());
  std::vector<char> buf(1024, '\0');
  std::memcpy(buf.data(), name.data(), name.size() < 1023 ? name.size() : 1023);
  core::FileStatus st = core::expand_path_c(buf.data(), 1024);
  // An undefined $ZLMCONF gives no name: the queue is not written to a substitute directory.
  if (st < 0) return std::string();
  return std::string(buf.data());
}

int OpenTaskFile(std::string_view path) {
  g_file.close();
  g_file = platform::File::open(path, platform::open_read | platform::open_write |
                                          platform::open_create | platform::open_private);
  return g_file.is_open() ? 1 : 0;
}

void CloseTaskFile() { g_file.close(); }

int DeleteTaskFile() {
  const std::string name = TaskFileName();
  if (name.empty()) return core::ZF_NOTFOUND;
  const bool log = platform::remove_file(ChangeLogName(name));
  return platform::remove_file(name) || log ? 0 : core::ZF_NOTFOUND;
}

int TaskFileExists() {
  const std::string name = TaskFileName();
  return !name.empty() && (platform::path_exists(name) || platform::path_exists(ChangeLogName(name))) ? 1 : 0;
}

int WriteTaskRecord(const wtask* t, int saved_state) {
  if (!t) return core::ZF_SYNTAX;
  if (!g_file.is_open()) return core::ZF_NOTOPEN;
  const std::string bytes = EncodeSavedTask(*t, saved_state);
  return g_file.write(bytes.data(), bytes.size()) == kSavedTaskRecordSize ? 0 : core::ZF_WRITE;
}

std::optional<LoadedTask> ReadTaskRecord() {
  if (!g_file.is_open()) return std::nullopt;
  unsigned char b[kSavedTaskRecordSize];
  if (g_file.read(b, sizeof b) != kSavedTaskRecordSize) return std::nullopt;
  return DecodeSavedTask(b);
}

namespace {
// The folder of a file name (system form), "." for a bare name.
std::string folder_of(const std::string& name) {
  const std::size_t cut = name.find_last_of("\\/");
  if (cut == std::string::npos) return ".";
  return cut == 0 ? name.substr(0, 1) : name.substr(0, cut);
}
}  // namespace

std::string EncodeTaskFile() {
  ServerState& s = Server();
  std::vector<std::pair<const wtask*, int>> out;
  for (const ZoneUsage& z : s.zones)
    if (z.used() && z.run_wtask) out.emplace_back(z.run_wtask, kSavedRunning);
  for (const DemonEntry& d : s.demons)
    if (d.registered() && d.offered) out.emplace_back(d.offered, kSavedRunning);
  for (const wtask* p = g_queue.head; p; p = p->next) out.emplace_back(p, SavedStateOf(p));
  std::string bytes(out.size() * std::size_t(kSavedTaskRecordSize), '\0');
  auto* b = reinterpret_cast<unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < out.size(); ++i)
    encode_saved_task(*out[i].first, out[i].second, b + i * std::size_t(kSavedTaskRecordSize));
  return bytes;
}

int RemoveStaleSaveFolders() {
  const std::string name = TaskFileName();
  if (name.empty()) return 0;
  const std::string folder = folder_of(name);
  const std::size_t cut = name.find_last_of("\\/");
  const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  if (base.empty()) return 0;
  const auto entries = platform::list_directory(folder);
  if (!entries) return 0;
  // A save's folder: "." + the task file's name + "." + six letters or digits.
  const std::string prefix = "." + base + ".";
  int removed = 0;
  for (const std::string& e : *entries) {
    if (e.size() != prefix.size() + 6 || e.compare(0, prefix.size(), prefix) != 0) continue;
    bool six = true;
    for (std::size_t k = prefix.size(); k < e.size(); ++k) {
      const char c = e[k];
      six = six && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    if (!six) continue;
    const std::string path = folder + "\\" + e;
    // Never through a link: only a folder of its own.
    if (platform::is_link(path) || !platform::is_directory(path)) continue;
    platform::remove_file(path + "\\" + base);
    if (platform::remove_directory(path)) {
      ++removed;
    } else {
      platform::write_stderr("batch server: warning: the folder " + path + " of an earlier save cannot be removed: " +
                             platform::last_error_text() + "\n");
    }
  }
  return removed;
}

}  // namespace batch
