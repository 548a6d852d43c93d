// The task file, its change log and the undo of a pass whose save failed.
//
// At rest the task file is a plain sequence of 1292-byte SavedTaskRecords (the running tasks of
// the zone entries, the demons' offered tasks, then the queue), replaced as a whole through a
// private temporary beside it (synced, renamed, its folder synced). It is written so at the
// server's end, when nothing is left to save (the file is then removed), after a start that
// found changes logged beside it (or reloaded tasks that do not encode as their records), after a
// save that failed, and whenever the change log has
// grown past the size of the plain file (at least kFoldMinimum): the log is then folded into the
// file, so the writes of the file cost no more than those of the log.
//
// Between two folds a pass that changed the saved tasks appends one entry to the change log
// "<task file>.changes" and syncs it (and the folder when the log was made): a pass costs what
// it changed, not the queue. The log, integers little-endian:
//   header, 32 bytes: "ZLMTQCL1", u64 base, u64 count, u64 hash: the log continues the plain
//     file of `count` records whose bytes hash (FileHash) to `hash`, record i of that file being
//     task base + i. A log whose header does not match the plain file (a fold cut short between
//     its rename and the log's reset) is ignored.
//   entries: "CHG1", u32 body length, u64 hash of what follows, u64 entry number (1, 2, ...
//     within the log), then the body, a sequence of operations:
//       1 put:  u64 task, u64 task before it, its 1292-byte record (a new or changed task)
//       2 link: u64 task, u64 task before it (a task that only moved)
//       3 drop: u64 task (a task no longer saved)
//     where "the task before it" is the one that precedes it in the file's order (0: none).
//   An entry is taken whole or not at all: a log cut inside an entry (a crash while it was
//   appended) loads up to its last whole entry, and whatever follows a bad entry is ignored.
//
// In memory the server keeps the image of the saved state (saved_state.h) as the last pass left
// it: per task (by its serial number) a copy of the task, its record as the disk holds it and the
// task before it; the zone entries, the demons, the zone checks, the waiting zones, the
// unhandled count. At the end of a pass that may have changed something, one walk over the saved
// tasks compares each with the signature of its saved fields and the task before it, kept in the
// task at its last save (no encoding, no copy, no look-up for an unchanged task): only the
// records that changed are encoded and logged, and the image takes them; the tasks that left are
// those freed meanwhile (FreeTask notes them). A pass that must be undone rebuilds the live state
// from the image. Tasks are never copied while saved (a copy would share its serial number).
#include "batch/saved_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "batch/server.h"
#include "batch/server_loop.h"
#include "batch/server_zones.h"
#include "batch/sockets.h"
#include "batch/timings.h"
#include "batch/waitlist.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"

ZLM_IDENT("saved_state.cpp ZLM")

namespace batch {

namespace {

constexpr std::size_t kRec = std::size_t(kSavedTaskRecordSize);
constexpr char kLogMagic[8] = {'Z', 'L', 'M', 'T', 'Q', 'C', 'L', '1'};
constexpr char kEntryMagic[4] = {'C', 'H', 'G', '1'};
constexpr std::size_t kLogHeader = 32;
constexpr std::size_t kEntryHeader = 24;
// The log is folded once it is larger than the plain file and than this.
constexpr std::int64_t kFoldMinimum = std::int64_t(1) << 20;
enum : unsigned char { kOpPut = 1, kOpLink = 2, kOpDrop = 3 };

// --- bytes ------------------------------------------------------------------------------------

void add64(std::string& out, std::uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = char((v >> (8 * i)) & 0xff);
  out.append(b, 8);
}
void add32(std::string& out, std::uint32_t v) {
  char b[4];
  for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xff);
  out.append(b, 4);
}
std::uint64_t get64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
std::uint32_t get32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// A 64-bit hash of bytes, eight at a time (FNV-1a over words, then mixed).
std::uint64_t FileHash(const char* p, std::size_t n, std::uint64_t h = 0xcbf29ce484222325ull) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001b3ull;
  h ^= std::uint64_t(n);
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

// --- the image ----------------------------------------------------------------------------------

struct Entry {
  wtask shadow;            // the task as the last pass left it (its link unused)
  std::string record;      // its SavedTaskRecord as the disk holds it
  int saved_state = 0;
  std::uint64_t prev = 0;  // the task before it in the file's order; 0 none
  std::uint64_t seen = 0;  // the walk that last met it
};

struct Image {
  std::unordered_map<std::uint64_t, Entry> tasks;
  std::uint64_t running[kMaxZones] = {};
  std::uint64_t offered[kMaxDemons] = {};
  std::vector<ZoneUsage> zones;    // their running tasks apart
  std::vector<DemonEntry> demons;  // their offered tasks and sockets apart
  std::vector<unsigned char> zone_check;
  std::vector<std::pair<std::string, std::string>> waiting;
  int unhandled = 0;
  int mode = 2;
};
Image g_image;
// The entries by serial number, from g_index_base on (nullptr: none), so that the walk finds a
// task's entry without hashing.
std::vector<Entry*> g_index;
std::uint64_t g_index_base = 1;

Entry* entry_of(std::uint64_t serial) {
  if (serial < g_index_base || serial - g_index_base >= g_index.size()) return nullptr;
  return g_index[std::size_t(serial - g_index_base)];
}
void index_entry(std::uint64_t serial, Entry* e) {
  if (serial < g_index_base) return;  // never: serials only grow between two rebuilds
  const std::size_t at = std::size_t(serial - g_index_base);
  if (at >= g_index.size()) g_index.resize(at + 1, nullptr);
  g_index[at] = e;
}
void rebuild_index(std::uint64_t base) {
  g_index.assign(0, nullptr);
  g_index_base = base;
  for (auto& [serial, e] : g_image.tasks) index_entry(serial, &e);
}

std::uint64_t g_serial = 0;  // the last serial number given
std::uint64_t g_epoch = 0;   // the last walk
// The disk does not hold the image (a save failed, or none was made since the start).
bool g_disk_behind = false;
// The plain file that the log continues.
std::uint64_t g_plain_base = 1, g_plain_count = 0, g_plain_hash = FileHash("", 0);
// The change log: open once appended to; its size (0: nothing valid in it yet) and the number of
// its last entry.
platform::File g_log;
std::int64_t g_log_size = 0;
std::uint64_t g_log_entries = 0;

// The pass.
bool g_in_pass = false;
bool g_pass_dirty = false;     // it handled a message that may change the saved state
bool g_pass_answered = false;  // it answered a change
bool g_save_requested = false;

std::string folder_of(const std::string& name) {
  const std::size_t cut = name.find_last_of("\\/");
  if (cut == std::string::npos) return ".";
  return cut == 0 ? name.substr(0, 1) : name.substr(0, cut);
}

void report(const std::string& name, const std::string& why) {
  platform::write_stderr("batch server: the task queue could not be saved in " + name + ": " + why +
                         " (the next pass tries again)\n");
}

// The tasks in the file's order: the running tasks of the zone entries, the offered tasks of
// the demons, then the queue; each with its saved state.
template <typename F>
void for_each_saved_task(F&& f) {
  ServerState& s = Server();
  for (ZoneUsage& z : s.zones)
    if (z.used() && z.run_wtask) f(z.run_wtask, kSavedRunning);
  for (DemonEntry& d : s.demons)
    if (d.registered() && d.offered) f(d.offered, kSavedRunning);
  for (wtask* p = WaitListHead(); p; p = p->next) f(p, SavedStateOf(p));
}

// Whether the record of a task changed. The texts a task is made with (cmd, zone, id, logname,
// client host) never change afterwards: of its texts only the demon host is compared.
bool record_differs(const wtask& a, int sa, const wtask& b, int sb) {
  return sa != sb || a.priority != b.priority || a.flags != b.flags || a.value_a != b.value_a ||
         a.value_b != b.value_b || a.time != b.time || a.delayed_start != b.delayed_start ||
         a.demon_host != b.demon_host;
}
// A signature of what the image keeps of a task (its record's fields and its state): kept in
// the task at each save, so that the walk finds an unchanged task without reading the image.
std::uint64_t signature(const wtask& t, int saved_state) {
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  const auto mix = [&h](std::uint64_t v) {
    h = (h ^ v) * 0xff51afd7ed558ccdull;
    h ^= h >> 31;
  };
  mix(std::uint64_t(saved_state));
  mix(std::uint64_t(std::int64_t(t.priority)));
  mix(std::uint64_t(std::int64_t(t.flags)));
  mix(std::uint64_t(std::int64_t(t.value_a)));
  mix(std::uint64_t(std::int64_t(t.value_b)));
  mix(std::uint64_t(t.time));
  mix(std::uint64_t(t.delayed_start));
  mix(std::uint64_t(std::int64_t(t.state)));
  mix(std::uint64_t(t.restart_time));
  mix(t.held_running ? 1 : 0);
  mix(FileHash(t.demon_host.data(), t.demon_host.size()));
  return h;
}

// The serials of the saved tasks freed since the last save.
std::vector<std::uint64_t> g_freed;

// What a pass changed of the saved tasks.
struct Change {
  wtask* task = nullptr;
  int saved_state = 0;
  std::uint64_t prev = 0;
  bool is_new = false;
  bool record = false;  // its record changed: `bytes` holds the new one
  bool moved = false;
  std::string bytes;
};
struct Walk {
  std::vector<Change> changes;
  std::vector<std::uint64_t> drops;
  // Every saved task, with its change (-1 none): kept only for a whole save.
  std::vector<std::pair<wtask*, int>> order;
  std::size_t count = 0;  // the saved tasks
  bool logged() const {
    if (!drops.empty()) return true;
    for (const Change& c : changes)
      if (c.record || c.moved) return true;
    return false;
  }
};

// The number of saved tasks (without walking the queue).
std::size_t saved_count() {
  std::size_t n = std::size_t(CountWaitList());
  ServerState& s = Server();
  for (const ZoneUsage& z : s.zones) n += z.used() && z.run_wtask ? 1 : 0;
  for (const DemonEntry& d : s.demons) n += d.registered() && d.offered ? 1 : 0;
  return n;
}

Walk walk(bool keep_order) {
  Walk w;
  const std::uint64_t epoch = ++g_epoch;
  std::uint64_t prev = 0;
  std::size_t met = 0;
  if (keep_order) w.order.reserve(saved_count());
  for_each_saved_task([&](wtask* t, int saved_state) {
    int index = -1;
    const std::uint64_t sig = signature(*t, saved_state);
    if (t->serial && t->saved_signature == sig && t->saved_prev == prev) {
      ++met;  // as the image holds it
    } else {
      Entry* found = t->serial ? entry_of(t->serial) : nullptr;
      if (found && found->seen == epoch) found = nullptr;  // a copy of a task met before
      Change c;
      c.task = t;
      c.saved_state = saved_state;
      c.prev = prev;
      if (!found) {
        t->serial = ++g_serial;
        c.is_new = c.record = c.moved = true;
      } else {
        found->seen = epoch;
        ++met;
        c.record = record_differs(found->shadow, found->saved_state, *t, saved_state);
        c.moved = found->prev != prev;
      }
      if (c.record) c.bytes = EncodeSavedTask(*t, saved_state);
      index = int(w.changes.size());
      w.changes.push_back(std::move(c));
    }
    if (keep_order) w.order.emplace_back(t, index);
    ++w.count;
    prev = t->serial;
  });
  // The tasks that left: those freed that the image holds, or (when that does not account for
  // them all) every one the walk did not meet.
  std::size_t dropped = 0;
  for (std::uint64_t serial : g_freed) {
    Entry* e = entry_of(serial);
    if (e && e->seen != epoch) {
      e->seen = epoch;  // counted once
      w.drops.push_back(serial);
      ++dropped;
    }
  }
  if (met + dropped != g_image.tasks.size()) {
    w.drops.clear();
    const std::uint64_t mark = ++g_epoch;
    for_each_saved_task([mark](wtask* t, int) {
      if (Entry* e = entry_of(t->serial)) e->seen = mark;
    });
    for (const auto& [serial, e] : g_image.tasks)
      if (e.seen != mark) w.drops.push_back(serial);
  }
  std::sort(w.drops.begin(), w.drops.end());
  w.drops.erase(std::unique(w.drops.begin(), w.drops.end()), w.drops.end());
  return w;
}

// The tables the image keeps beside the tasks, as they are now.
void take_tables() {
  ServerState& s = Server();
  g_image.zones.resize(kMaxZones);
  for (int z = 0; z < kMaxZones; ++z) {
    g_image.zones[std::size_t(z)] = s.zones[z];
    g_image.zones[std::size_t(z)].run_wtask = nullptr;
    g_image.running[z] = s.zones[z].used() && s.zones[z].run_wtask ? s.zones[z].run_wtask->serial : 0;
  }
  g_image.demons.resize(kMaxDemons);
  for (int d = 0; d < kMaxDemons; ++d) {
    DemonEntry& e = g_image.demons[std::size_t(d)];
    e = s.demons[d];
    e.offered = nullptr;
    e.standby = -1;
    g_image.offered[d] = s.demons[d].registered() && s.demons[d].offered ? s.demons[d].offered->serial : 0;
  }
  const auto* check = &s.zone_check[0][0];
  g_image.zone_check.assign(check, check + sizeof s.zone_check);
  CopyWaitingZones(g_image.waiting);
  g_image.unhandled = s.unhandled;
  g_image.mode = GetWaitListMode();
}

// The image takes what the walk found.
void apply(Walk& w) {
  g_freed.clear();
  for (Change& c : w.changes) {
    Entry& e = g_image.tasks[c.task->serial];
    if (c.is_new) index_entry(c.task->serial, &e);
    c.task->saved_signature = signature(*c.task, c.saved_state);
    c.task->saved_prev = c.prev;
    // Made anew as a copy, not assigned: the image's copy is no change of a task's state or
    // host (the queue's kept answers follow those counts).
    e.shadow.~wtask();
    new (&e.shadow) wtask(*c.task);
    e.shadow.next = nullptr;
    if (c.record) e.record.swap(c.bytes);
    e.saved_state = c.saved_state;
    e.prev = c.prev;
    e.seen = g_epoch;
  }
  for (std::uint64_t serial : w.drops) {
    index_entry(serial, nullptr);
    g_image.tasks.erase(serial);
  }
  take_tables();
}

// The serials of the image in the file's order (from the links between them).
std::vector<std::uint64_t> image_order() {
  std::unordered_map<std::uint64_t, std::uint64_t> next;
  next.reserve(g_image.tasks.size());
  for (const auto& [serial, e] : g_image.tasks) next.emplace(e.prev, serial);
  std::vector<std::uint64_t> out;
  out.reserve(g_image.tasks.size());
  std::unordered_set<std::uint64_t> taken;
  for (auto it = next.find(0); it != next.end() && taken.insert(it->second).second; it = next.find(it->second))
    out.push_back(it->second);
  if (out.size() < g_image.tasks.size()) {  // links that do not make one chain: the rest by number
    std::vector<std::uint64_t> rest;
    for (const auto& [serial, e] : g_image.tasks)
      if (!taken.count(serial)) rest.push_back(serial);
    std::sort(rest.begin(), rest.end());
    out.insert(out.end(), rest.begin(), rest.end());
  }
  return out;
}

wtask* copy_of(const Entry& e) {
  auto* t = new wtask(e.shadow);
  t->next = nullptr;
  t->prev = nullptr;  // the queue's routines link it (and index it) anew
  return t;
}

// The live state becomes the image again (a pass undone).
void restore() {
  ServerState& s = Server();
  for (ZoneUsage& z : s.zones) {
    FreeTask(z.run_wtask);
    z.run_wtask = nullptr;
  }
  for (DemonEntry& d : s.demons) {
    FreeTask(d.offered);
    d.offered = nullptr;
  }
  FreeWaitList();
  std::unordered_set<std::uint64_t> placed;
  for (int z = 0; z < kMaxZones; ++z) {
    s.zones[z] = g_image.zones[std::size_t(z)];
    s.zones[z].run_wtask = nullptr;
    const auto it = g_image.tasks.find(g_image.running[z]);
    if (g_image.running[z] && it != g_image.tasks.end()) {
      s.zones[z].run_wtask = copy_of(it->second);
      placed.insert(g_image.running[z]);
    }
  }
  for (int d = 0; d < kMaxDemons; ++d) {
    DemonEntry& live = s.demons[d];
    const DemonEntry& was = g_image.demons[std::size_t(d)];
    const int standby = live.standby;
    const bool same = live.host == was.host;
    if (same) {
      // The same demon: its contacts and an end asked of it stand (they were answered, and the
      // image may be older than its last ping); its zones and offered task go back.
      live.nb_used = was.nb_used;
      live.zones_allowed = was.zones_allowed;
    } else {
      live = was;
    }
    live.offered = nullptr;
    live.standby = -1;
    if (standby >= 0) {
      if (same && live.registered()) live.standby = standby;
      else SockClose(standby);
    }
    const auto it = g_image.tasks.find(g_image.offered[d]);
    if (g_image.offered[d] && it != g_image.tasks.end()) {
      live.offered = copy_of(it->second);
      placed.insert(g_image.offered[d]);
    }
  }
  for (std::uint64_t serial : image_order())
    if (!placed.count(serial)) AppendTask(copy_of(g_image.tasks.at(serial)));
  std::memcpy(&s.zone_check[0][0], g_image.zone_check.data(),
              std::min(g_image.zone_check.size(), sizeof s.zone_check));
  RestoreWaitingZones(g_image.waiting);
  s.unhandled = g_image.unhandled;
  SetWaitListMode(g_image.mode);
  g_freed.clear();  // the tasks freed here are back, as copies
}

// --- the disk -----------------------------------------------------------------------------------

std::string log_header(std::uint64_t base, std::uint64_t count, std::uint64_t hash) {
  std::string h(kLogMagic, sizeof kLogMagic);
  add64(h, base);
  add64(h, count);
  add64(h, hash);
  return h;
}

void close_log() {
  g_log.close();
  g_log_size = 0;
  g_log_entries = 0;
}

// Opens the log for appending (never through a link); false with the reason.
bool open_log(const std::string& path, bool& made, std::string& why) {
  made = false;
  if (g_log.is_open()) return true;
  if (platform::is_link(path) || (platform::path_exists(path) && platform::is_directory(path))) {
    if (!platform::remove_file(path)) {
      why = "the change log " + path + " is not a plain file: " + platform::last_error_text();
      return false;
    }
  }
  made = !platform::path_exists(path);
  g_log = platform::File::open(path, platform::open_read | platform::open_write | platform::open_create |
                                         (made ? platform::open_exclusive : 0u) | platform::open_private);
  if (!g_log.is_open()) {
    why = "the change log " + path + " cannot be opened: " + platform::last_error_text();
    return false;
  }
  g_log_size = 0;
  g_log_entries = 0;
  return true;
}

// Appends the walk's changes to the log as one entry, synced. On failure `intact` tells
// whether the disk still holds what it held before.
bool append_entry(const Walk& w, const std::string& name, std::string& why, bool& intact) {
  const std::string path = ChangeLogName(name);
  bool made = false;
  if (!open_log(path, made, why)) return false;
  std::string body;
  for (const Change& c : w.changes) {
    if (c.record) {
      body.push_back(char(kOpPut));
      add64(body, c.task->serial);
      add64(body, c.prev);
      body += c.bytes;
    } else if (c.moved) {
      body.push_back(char(kOpLink));
      add64(body, c.task->serial);
      add64(body, c.prev);
    }
  }
  for (std::uint64_t serial : w.drops) {
    body.push_back(char(kOpDrop));
    add64(body, serial);
  }
  std::string bytes;
  const bool fresh = g_log_size == 0;
  if (fresh) bytes = log_header(g_plain_base, g_plain_count, g_plain_hash);
  const std::uint64_t number = (fresh ? 0 : g_log_entries) + 1;
  std::string numbered;
  numbered.reserve(8 + body.size());
  add64(numbered, number);
  numbered += body;
  bytes.append(kEntryMagic, sizeof kEntryMagic);
  add32(bytes, std::uint32_t(body.size()));
  add64(bytes, FileHash(numbered.data(), numbered.size()));
  bytes += numbered;
  // A log begun again loses what it held before (a plain file written since supersedes it).
  if (fresh && !g_log.truncate_at(0)) {
    why = "the change log " + path + " cannot be emptied: " + platform::last_error_text();
    close_log();
    intact = false;
    return false;
  }
  if (g_log.pwrite(bytes.data(), bytes.size(), g_log_size) != (long long)bytes.size() || !g_log.sync()) {
    why = "the change log " + path + ": " + platform::last_error_text();
    // Cut back to its last whole entry; when even that fails its end is no longer known, and
    // the next save writes the plain file.
    intact = g_log.truncate_at(g_log_size);
    if (!intact) close_log();
    return false;
  }
  if (made && !platform::sync_folder(folder_of(name)))
    platform::write_stderr("batch server: warning: task file " + name + ": its folder could not be synced: " +
                           platform::last_error_text() + "\n");
  g_log_size += std::int64_t(bytes.size());
  g_log_entries = number;
  return true;
}

// Writes the plain file of the tasks in `order` (their records from the walk or the image) and
// removes the log; removes both when there is nothing to save. On failure `intact` tells
// whether the disk still holds what it held before.
bool write_plain(const Walk& w, const std::string& name, std::uint64_t base, std::string& why, bool& intact) {
  const std::string log = ChangeLogName(name);
  if (w.count == 0) {
    const bool had = platform::path_exists(name) || platform::path_exists(log) || platform::is_link(log);
    if (platform::path_exists(name) && !platform::remove_file(name)) {
      why = "the empty queue's file cannot be removed: " + platform::last_error_text();
      return false;
    }
    close_log();
    if ((platform::path_exists(log) || platform::is_link(log)) && !platform::remove_file(log)) {
      why = "the change log " + log + " cannot be removed: " + platform::last_error_text();
      intact = false;
      return false;
    }
    // The removal lasts only once the folder is synced: without it a power loss could bring
    // back a file of tasks that have ended, and they would run again.
    if (had && !platform::sync_folder(folder_of(name)))
      platform::write_stderr("batch server: warning: task file " + name + ": its folder could not be synced: " +
                             platform::last_error_text() + "\n");
    g_plain_count = 0;
    g_plain_hash = FileHash("", 0);
    g_plain_base = base;
    return true;
  }
  std::string bytes;
  try {
    bytes.reserve(w.order.size() * kRec);
    for (const auto& [t, index] : w.order) {
      if (index >= 0 && w.changes[std::size_t(index)].record) bytes += w.changes[std::size_t(index)].bytes;
      else bytes += g_image.tasks.at(t->serial).record;
    }
  } catch (const std::bad_alloc&) {
    why = "no memory for its image";
    return false;
  }
  {
    // Written beside the target in a private folder of its own, never through a link, owner
    // only, synced, then renamed over it.
    platform::FileReplacement r(name, 0600);
    if (!r.ok()) {
      why = "no temporary file beside it: " + platform::last_error_text();
      return false;
    }
    if (r.file().write(bytes.data(), bytes.size()) != (long long)bytes.size()) {
      why = "write: " + platform::last_error_text();
      return false;
    }
    if (!r.commit()) {
      why = platform::last_error_text();
      return false;
    }
    if (!r.warning().empty())
      platform::write_stderr("batch server: warning: task file " + name + ": " + r.warning() + "\n");
  }
  g_plain_base = base;
  g_plain_count = w.order.size();
  g_plain_hash = FileHash(bytes.data(), bytes.size());
  // The log no longer matches the file (its header names the one before; a log left by a
  // crash before this removal is ignored): begun again at the next change.
  close_log();
  if (platform::path_exists(log) || platform::is_link(log)) platform::remove_file(log);
  return true;
}

// After a plain file was written: the tasks take the serials base, base + 1, ... in the file's
// order (as the log that follows names them).
void renumber(const Walk& w, std::uint64_t base) {
  std::unordered_map<std::uint64_t, Entry> tasks;
  tasks.reserve(w.order.size());
  std::uint64_t prev = 0, serial = base;
  for (const auto& [t, index] : w.order) {
    (void)index;
    auto it = g_image.tasks.find(t->serial);
    if (it == g_image.tasks.end()) continue;
    Entry e = std::move(it->second);
    e.prev = prev;
    t->serial = serial;
    t->saved_prev = prev;
    e.shadow.serial = serial;
    e.shadow.saved_prev = prev;
    tasks.emplace(serial, std::move(e));
    prev = serial++;
  }
  g_image.tasks.swap(tasks);
  if (serial > g_serial) g_serial = serial - 1;
  rebuild_index(base);
  take_tables();
}

// Saves what changed since the image: a log entry, or the plain file when `fold` or when the
// disk is behind. On failure the change is undone when `may_undo`, else kept (the disk behind).
// Returns true when the change stands.
bool commit(bool may_undo, bool fold, int* records = nullptr) {
  const std::string name = TaskFileName();
  // A whole save when asked, when the disk is behind, or when the log has outgrown the file.
  fold = fold || g_disk_behind ||
         g_log_size > std::max<std::int64_t>(kFoldMinimum, std::int64_t(saved_count() * kRec));
  Walk w = walk(fold);
  if (records) *records = int(w.count);
  if (name.empty()) {
    apply(w);
    return true;
  }
  const bool logged = w.logged();
  // Asked for a whole save: needed too when the plain file is not the one this server holds.
  const bool plain_differs = fold && (g_log_size > 0 || platform::path_exists(name) != (w.count > 0));
  if (!g_disk_behind && !logged && !plain_differs) {
    apply(w);
    return true;
  }
  fold = fold || w.count == 0;
  std::string why;
  const std::uint64_t base = g_serial + 1;
  bool ok, intact = true;
  try {
    ok = fold ? write_plain(w, name, base, why, intact) : append_entry(w, name, why, intact);
  } catch (const std::bad_alloc&) {
    ok = false;
    why = "no memory for its image";
  }
  if (ok) {
    apply(w);
    if (fold) renumber(w, base);
    g_disk_behind = false;
    return true;
  }
  report(name, why);
  if (may_undo) {
    // Memory is the image again, which the disk holds unless the failure touched it.
    restore();
    if (!intact) g_disk_behind = true;
    return false;
  }
  g_disk_behind = true;
  apply(w);
  return true;
}

// The types that may change the saved state (the others only read it, or change it as an ask
// does: what they change is saved with the next change).
bool changes_state(int type) {
  switch (type) {
    case ZLM_CMD_DEBUG:
    case ZLM_CMD_LISTBYHOST:
    case ZLM_CMD_LISTBYZONE:
    case ZLM_CMD_LISTHOSTS:
    case ZLM_CMD_LISTZONES:
    case ZLM_CMD_BADPROTOCOL:
    case ZLM_DMN_ASKSOMETHING:
    case ZLM_DMN_PING:
      return false;
    default:
      return true;
  }
}

// --- reading back -------------------------------------------------------------------------------

struct Node {
  std::string_view record;
  std::uint64_t prev = 0;
};

// The records of the plain file and its log, in the file's order. `used_log`: the log matched
// the file and held at least one whole entry.
std::vector<std::string_view> replay(const std::string& plain, const std::string& log, bool& used_log) {
  used_log = false;
  const std::size_t count = plain.size() / kRec;
  std::vector<std::string_view> out;
  bool matches = log.size() >= kLogHeader && std::memcmp(log.data(), kLogMagic, sizeof kLogMagic) == 0 &&
                 get64(log.data() + 16) == count && get64(log.data() + 24) == FileHash(plain.data(), plain.size());
  std::size_t at = kLogHeader;
  const bool any_entry = matches && log.size() >= kLogHeader + kEntryHeader;
  if (!any_entry) {
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(plain.data() + i * kRec, kRec);
    return out;
  }
  const std::uint64_t base = get64(log.data() + 8);
  std::unordered_map<std::uint64_t, Node> nodes;
  nodes.reserve(count * 2 + 16);
  for (std::size_t i = 0; i < count; ++i)
    nodes[base + i] = Node{std::string_view(plain.data() + i * kRec, kRec), i ? base + i - 1 : 0};
  std::uint64_t number = 0;
  while (at + kEntryHeader <= log.size()) {
    const char* h = log.data() + at;
    if (std::memcmp(h, kEntryMagic, sizeof kEntryMagic) != 0) break;
    const std::size_t length = get32(h + 4);
    if (length > log.size() - at - kEntryHeader || get64(h + 16) != number + 1) break;
    if (FileHash(h + 16, 8 + length) != get64(h + 8)) break;
    // Checked whole: the operations.
    const char* p = h + kEntryHeader;
    const char* end = p + length;
    std::vector<std::pair<unsigned char, const char*>> ops;
    bool sound = true;
    while (p < end && sound) {
      const unsigned char op = static_cast<unsigned char>(*p);
      const std::size_t size = op == kOpPut ? 17 + kRec : op == kOpLink ? 17 : op == kOpDrop ? 9 : 0;
      if (!size || std::size_t(end - p) < size) sound = false;
      else ops.emplace_back(op, p + 1);
      p += size;
    }
    if (!sound) break;
    for (const auto& [op, q] : ops) {
      const std::uint64_t serial = get64(q);
      if (op == kOpPut) nodes[serial] = Node{std::string_view(q + 16, kRec), get64(q + 8)};
      else if (op == kOpLink) {
        auto it = nodes.find(serial);
        if (it != nodes.end()) it->second.prev = get64(q + 8);
      } else nodes.erase(serial);
    }
    used_log = true;
    ++number;
    at += kEntryHeader + length;
  }
  std::unordered_map<std::uint64_t, std::uint64_t> next;
  next.reserve(nodes.size());
  for (const auto& [serial, n] : nodes) next.emplace(n.prev, serial);
  std::unordered_set<std::uint64_t> taken;
  for (auto it = next.find(0); it != next.end() && taken.insert(it->second).second; it = next.find(it->second))
    out.push_back(nodes[it->second].record);
  if (out.size() < nodes.size()) {
    std::vector<std::uint64_t> rest;
    for (const auto& [serial, n] : nodes)
      if (!taken.count(serial)) rest.push_back(serial);
    std::sort(rest.begin(), rest.end());
    for (std::uint64_t serial : rest) out.push_back(nodes[serial].record);
  }
  return out;
}

std::string read_all(const std::string& path) {
  auto bytes = platform::read_file(path);
  return bytes ? *bytes : std::string();
}

}  // namespace

std::string ChangeLogName(const std::string& task_file) { return task_file + ".changes"; }

std::string StoredTaskFile(const std::string& name) {
  const std::string plain = read_all(name), log = read_all(ChangeLogName(name));
  bool used = false;
  std::string out;
  for (std::string_view r : replay(plain, log, used)) out.append(r.data(), r.size());
  return out;
}

bool AnswersAChange(int type) {
  switch (type) {
    case ZLM_CMD_EXECUTE:
    case ZLM_CMD_SUSPEND:
    case ZLM_CMD_RESUME:
    case ZLM_CMD_KILLZONE:
    case ZLM_CMD_ZONEONTOP:
    case ZLM_DMN_CHECKZONE:
    case ZLM_DMN_ACKNOWLEDGE:
    case ZLM_DMN_ENDTASK:
      return true;
    default:
      return false;
  }
}

void Server_BeginPass() {
  if (g_in_pass) return;
  g_in_pass = true;
  g_pass_dirty = g_pass_answered = g_save_requested = false;
}

bool Server_InPass() { return g_in_pass; }

void NoteFreedTask(std::uint64_t serial) { g_freed.push_back(serial); }

void Server_NoteMessage(int type) {
  if (changes_state(type)) g_pass_dirty = true;
  if (AnswersAChange(type)) g_pass_answered = true;
}

bool Server_EndPass() {
  if (!g_in_pass) return true;
  g_in_pass = false;
  bool kept = true;
  if (g_pass_dirty || g_save_requested || g_disk_behind) kept = commit(g_pass_answered, false);
  g_pass_dirty = g_pass_answered = g_save_requested = false;
  Server_ReleasePosts(kept);
  return kept;
}

void Server_SaveChanges() {
  if (g_in_pass) {
    g_save_requested = true;
    return;
  }
  Server_BeginPass();
  g_save_requested = true;
  Server_EndPass();
}

// --- the operations of waitlist.h on the task file ------------------------------------------------

int SaveTaskFile() {
  if (g_in_pass) {
    g_save_requested = true;
    return CountWaitList();
  }
  if (TaskFileName().empty()) return 0;
  int records = 0;
  commit(false, true, &records);
  return g_disk_behind ? core::ZF_WRITE : records;
}

bool TaskFileSaveFailed() { return g_disk_behind; }

void ForgetSavedTaskFile() { g_disk_behind = true; }

void ResetSavedState() {
  g_image = Image{};
  g_freed.clear();
  g_index.clear();
  g_index_base = g_serial + 1;
  g_disk_behind = false;
  g_plain_base = 1;
  g_plain_count = 0;
  g_plain_hash = FileHash("", 0);
  close_log();
  g_in_pass = false;
  g_pass_dirty = g_pass_answered = g_save_requested = false;
  take_tables();
}

namespace {
// A task read back: queued (QueueLoadedTask); saved state 5 stays Paused, every other task
// becomes Stopped until now + 300 (a task saved as running is held, not started as an
// unhandled task). False when it cannot be queued.
bool load_record(const LoadedTask& l) {
  if (l.record.zone.empty()) return true;  // a record without a zone cannot be run
  wtask* t = QueueLoadedTask(l.client_host, l.record);
  if (!t) return false;
  const std::int64_t hold = platform::wall_seconds() + timings().reload_hold_seconds;
  if (l.saved_state == kSavedPaused) {
    t->state = kTaskPaused;
    t->restart_time = 0;
  } else {
    t->state = kTaskStopped;
    t->restart_time = hold;
    t->held_running = l.saved_state == kSavedRunning;
  }
  return true;
}
}  // namespace

int LoadTaskFile() {
  ResetSavedState();
  const std::string name = TaskFileName();
  if (name.empty()) return 0;
  const std::string log_name = ChangeLogName(name);
  if (!platform::path_exists(name) && !platform::path_exists(log_name)) return 0;
  const std::string plain = read_all(name), log = read_all(log_name);
  bool used_log = false;
  const std::vector<std::string_view> records = replay(plain, log, used_log);
  int n = 0;
  for (std::string_view r : records) {
    const LoadedTask l = DecodeSavedTask(reinterpret_cast<const unsigned char*>(r.data()));
    if (!load_record(l)) break;
    if (!l.record.zone.empty()) ++n;
  }
  // The image: the tasks as loaded. The disk holds them as they are when the plain file is
  // their records and nothing was logged; otherwise the plain file is written now.
  const std::uint64_t first = g_serial + 1;  // the serials of the loaded tasks, in order
  Walk w = walk(true);
  std::string encoded;
  encoded.reserve(w.order.size() * kRec);
  for (const Change& c : w.changes) encoded += c.bytes;
  const bool same = !used_log && encoded == plain;
  // A log that adds nothing (left by a fold cut short, or cut inside its first entry) goes.
  if (!used_log && (platform::path_exists(log_name) || platform::is_link(log_name))) platform::remove_file(log_name);
  apply(w);
  g_plain_base = first;
  g_plain_count = w.order.size();
  g_plain_hash = FileHash(plain.data(), plain.size());
  if (!same) {
    std::string why;
    Walk all;
    all.order = w.order;
    all.count = w.count;
    for (auto& o : all.order) o.second = -1;
    const std::uint64_t base = g_serial + 1;
    bool intact = true;
    if (write_plain(all, name, base, why, intact)) {
      renumber(all, base);
    } else {
      report(name, why);
      g_disk_behind = true;
    }
  }
  return n;
}

}  // namespace batch
