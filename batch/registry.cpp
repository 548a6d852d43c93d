// The demon registry and its exclusion.
#include "batch/registry.h"

#include <cstring>
#include <vector>

#include "batch/processes.h"
#include "batch/sockets.h"
#include "batch/timings.h"
#include "core/expand.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/lock.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/process.h"

ZLM_IDENT("registry.cpp ZLM")

namespace batch {

namespace {

using core::format;

// Each offset is the previous one plus its field's size plus 4 for the separator between them: the
// pid at 46 takes 128 bytes, so its separator stands at 174 and the start time at 178.
// MakeDemonRecord and UpdateDemonRecord write the separators at literal offsets, so a changed
// field size must be carried through to those numbers, the sizes in the accessors and
// kDemonRecordSize.
constexpr std::size_t kHostAt = 0, kPortAt = 37, kPidAt = 46, kStartAt = 178, kLastAt = 202,
                      kStateAt = 226, kSystemAt = 238;

// State shared by the whole process. The two names and lock_id are filled on first use and then
// kept; held_name and held_id are overwritten by each start_newexclusion, so they describe one
// exclusion at a time.
struct RegistryState {
  std::optional<std::string> list_name;
  std::optional<std::string> lock_name;
  std::string lock_id;
  bool debug = false;
  bool exclusion_debug = false;
  std::string held_name;  // the lock of the exclusion in progress
  std::string held_id;
};

// The object is created on the first call and never deleted, so code that runs during static
// destruction can still use it.
RegistryState& state() {
  static auto* s = new RegistryState;
  return *s;
}

void out(const std::string& text) {
  platform::write_stdout(text);
  platform::flush_stdout();
}

// A decimal read that stops at the first non-digit (within the field).
long long number_at(const DemonListRecord& r, std::size_t at, std::size_t size) {
  long long v = 0;
  std::size_t i = at;
  bool negative = false;
  if (i < at + size && r.bytes[i] == '-') {
    negative = true;
    ++i;
  }
  // The limit keeps v from overflowing: once v has 18 digits, further digits are passed over
  // without being added, so a 19-digit number yields its first 18. In a port field holding "80"
  // the loop stops at the zero byte, and a field with no digit gives 0.
  for (; i < at + size && r.bytes[i] >= '0' && r.bytes[i] <= '9'; ++i)
    if (v < 100000000000000000LL) v = v * 10 + (r.bytes[i] - '0');
  return negative ? -v : v;
}

std::string text_at(const DemonListRecord& r, std::size_t at, std::size_t size) {
  const char* p = r.bytes.data() + at;
  // Without a zero byte in the field the text is the whole field, so the read never runs into the
  // next one.
  const void* z = std::memchr(p, 0, size);
  return std::string(p, z ? std::size_t(static_cast<const char*>(z) - p) : size);
}

// Writes the text and its terminator at an offset (within the record).
void put(DemonListRecord& r, std::size_t at, const std::string& text) {
  // Only the text and one zero byte are written; bytes after them keep their old content. Text
  // that fills its field puts the zero on the first byte of what follows, so fields must be
  // written in ascending order: port "55000" at 37 puts its zero at 42, and the " - " written next
  // covers it.
  std::size_t n = text.size();
  if (at + n + 1 > r.bytes.size()) n = r.bytes.size() - at - 1;
  std::memcpy(r.bytes.data() + at, text.data(), n);
  r.bytes[at + n] = '\0';
}

// Only a successful expansion is cached, so a failed one is tried again on the next call. Once
// cached, the name no longer follows changes of the environment. The buffer is zero-filled, which
// terminates the copied text; "$ZLMCONF/demons.lst" takes 19 of its 128 bytes before expansion.
std::optional<std::string> expanded_name(std::optional<std::string>& cache, const char* file) {
  if (cache) return cache;
  char buffer[kDemonNameCapacity] = {};
  const std::string text = format("$ZLMCONF/%s", file);
  std::memcpy(buffer, text.data(), text.size());
  if (core::expand_path_c(buffer, kDemonNameCapacity) != core::ZF_OK) return std::nullopt;
  cache = std::string(buffer);
  return cache;
}

// The returned name is complete even when the buffer receives a shortened copy: size 8 gives 7
// characters and the zero. Without a name the buffer is left untouched.
std::optional<std::string> copy_name(std::optional<std::string> name, char* buffer, int size) {
  if (name && buffer && size > 0) {
    std::size_t n = name->size() < std::size_t(size - 1) ? name->size() : std::size_t(size - 1);
    std::memcpy(buffer, name->data(), n);
    buffer[n] = '\0';
  }
  return name;
}

// Cut to 31 characters like the name MakeDemonRecord stores; with a longer cut, a long host name
// would never equal its own record.
std::string local_host() {
  std::string h = LocalHostName();
  return h.substr(0, 31);
}

// A short read counts as the end, so the scanning loops stop both at the end of the file and at an
// incomplete last record.
bool read_record(platform::File& f, DemonListRecord& r) {
  return f.read(r.bytes.data(), r.bytes.size()) == kDemonRecordSize;
}

// The exclusion's lock protocol: the lock of core/lock.h with the registry's id ("<host>
// <pid>", at most 32 characters), its poll and take-over times (the timing table's, counted
// in milliseconds), its traces ("[ID <id>]", "starthost"/"lockhost") under the exclusion
// trace switch, and no callback.
core::LockProtocol exclusion_protocol(std::string_view id) {
  // Built afresh for each call, so a change in the timing table or the trace switch takes effect
  // with the next lock operation.
  core::LockProtocol p;
  p.id = std::string(id.substr(0, 32));
  p.poll_ms = timings().lock_poll_ms;
  p.tick_ms = 1;
  p.stale_ticks = timings().lock_stale_ms;
  p.trace_label = "ID " + p.id;
  p.id_word = "host";
  p.verbose = state().exclusion_debug;
  p.callbacks = false;
  return p;
}

// Finds the used record of host and port from the start; positions the file on it.
std::optional<std::int64_t> find_record(DemonList& list, std::string_view host, int port,
                                        DemonListRecord* found) {
  // The scan starts at the beginning whatever the file position was, and the first match wins.
  // Each read moves the file past the record, hence the seek back to its offset on a hit; without
  // a hit the file is left where the last read ended.
  list.file.seek(0);
  DemonListRecord r;
  for (std::int64_t at = 0; read_record(list.file, r); at += kDemonRecordSize) {
    if (r.used() && r.host() == host && r.port() == port) {
      list.file.seek(at);
      if (found) *found = r;
      return at;
    }
  }
  return std::nullopt;
}

// The common road of UnregisterDemon and UpdateDemonRecord: the record's new bytes come from
// `change`.
template <class Change>
int rewrite_record(std::string_view host, int port, Change change) {
  // From the successful open onwards, every way out must pass through CloseDemonList, because the
  // handle stands for the held exclusion.
  std::string who = host.empty() ? local_host() : std::string(host.substr(0, 32));
  int count = 0;
  DemonListHandle list = OpenDemonList(&count);
  if (!list) return core::ZF_NOTOPEN;
  // Opening creates a missing file, so this case also covers a registry that did not exist;
  // CloseDemonList finds no used record and deletes the file again.
  if (count == 0) {
    CloseDemonList(std::move(list));
    return core::ZF_BADMODE;
  }
  DemonListRecord r;
  std::optional<std::int64_t> at = find_record(*list, who, port, &r);
  if (!at) {
    CloseDemonList(std::move(list));
    return core::ZF_NOTFOUND;
  }
  // The change works on the record as read under the exclusion, so no other process that keeps to
  // the lock can alter it between this read and the write back to the same offset.
  const DemonListRecord updated = change(r);
  int result = 0;
  if (list->file.pwrite(updated.bytes.data(), updated.bytes.size(), *at) != kDemonRecordSize)
    result = core::ZF_WRITE;
  list->last_read.reset();
  CloseDemonList(std::move(list));
  return result;
}

}  // namespace

// ---- the record -------------------------------------------------------------------------------

std::string DemonListRecord::host() const { return text_at(*this, kHostAt, 33); }
// The size of 5 matters here: a five-digit port has no terminator of its own, and the read ends at
// the field's edge.
int DemonListRecord::port() const { return int(number_at(*this, kPortAt, 5)); }
long long DemonListRecord::pid() const { return number_at(*this, kPidAt, 128); }
long long DemonListRecord::start_time() const { return number_at(*this, kStartAt, 20); }
long long DemonListRecord::last_time() const { return number_at(*this, kLastAt, 20); }
std::string DemonListRecord::state() const { return text_at(*this, kStateAt, 8); }
std::string DemonListRecord::system() const { return text_at(*this, kSystemAt, 8); }

DemonListRecord MakeDemonRecord(std::string_view host, int port, long long pid, long long start_time,
                                long long last_time, bool running) {
  // The record starts as all zeros, so unused bytes in each field stay zero. The puts run in
  // offset order so that each separator replaces a terminator that spilled out of the field before
  // it.
  DemonListRecord r;
  put(r, kHostAt, std::string(host.substr(0, 31)));
  put(r, 33, " - ");
  put(r, kPortAt, std::to_string(port).substr(0, 5));
  put(r, 42, " - ");
  put(r, kPidAt, std::to_string(pid));
  put(r, 174, " - ");
  put(r, kStartAt, std::to_string(start_time));
  put(r, 198, " - ");
  put(r, kLastAt, std::to_string(last_time));
  put(r, 222, " - ");
  put(r, kStateAt, running ? "Running" : "Hanging");
  put(r, 234, " - ");
  put(r, kSystemAt, "Windows");  // on every host: the registry's other readers know no other word
  put(r, 246, "\n");
  return r;
}

// ---- registry -----------------------------------------------------------------------------------

int RegisterDemon(long long pid, int port) {
  const long long now = platform::wall_seconds();
  const std::string host = local_host();
  const DemonListRecord r = MakeDemonRecord(host, port, pid, now, now, true);
  int count = 0;
  DemonListHandle list = OpenDemonList(&count);
  if (!list) return core::ZF_NOTOPEN;
  std::int64_t at = 0;
  // With no used record the offset stays 0, which fits an empty file as well as one that holds
  // only free records. Otherwise an earlier record of this host and port is overwritten, so a
  // demon restarted on its port does not appear twice.
  if (count > 0) at = SeekDemonRecord(*list, host, port);
  int result = 0;
  if (list->file.pwrite(r.bytes.data(), r.bytes.size(), at) != kDemonRecordSize) result = core::ZF_WRITE;
  CloseDemonList(std::move(list));
  return result;
}

int UnregisterDemon(std::string_view host, int port) {
  // A record of zeros has a zero first byte and so counts as free; its place in the file stays and
  // can be reused by SeekDemonRecord.
  return rewrite_record(host, port, [](const DemonListRecord&) { return DemonListRecord{}; });
}

int UpdateDemonRecord(std::string_view host, int port, int running) {
  return rewrite_record(host, port, [running](const DemonListRecord& r) {
    const long long now = platform::wall_seconds();
    // The last time grows with every update, even for two within the same second or after the
    // clock was set back: stored 1000 with now 1000 gives 1001, stored 1000 with now 1005 gives
    // 1005.
    const long long last = r.last_time() >= now ? r.last_time() + 1 : now;
    DemonListRecord updated = r;
    // The field is cleared first because put leaves whatever lies behind its terminator, and a
    // shorter text would keep remains of the old one.
    std::memset(updated.bytes.data() + kLastAt, 0, 20);
    put(updated, kLastAt, std::to_string(last));
    put(updated, 222, " - ");
    std::memset(updated.bytes.data() + kStateAt, 0, 8);
    put(updated, kStateAt, running ? "Running" : "Hanging");
    return updated;
  });
}

// A returned handle means that the exclusion is held. The caller must hand it to CloseDemonList;
// merely dropping it leaves the lock file in place.
DemonListHandle OpenDemonList(int* count) {
  if (count) *count = 0;
  const std::optional<std::string> list_name = DemonListName();
  const std::optional<std::string> lock_name = DemonLockName();
  if (!list_name || !lock_name) return nullptr;
  int removed = 0;
  // Only a negative value is a failure; 0 is the normal answer when the lock was free.
  if (start_newexclusion(*lock_name, GetLockId(), &removed) < 0) return nullptr;
  if (state().debug) out(format("\nstart(OpenDemonList) of %s\n", lock_name->c_str()));
  auto list = std::make_unique<DemonList>();
  list->name = *list_name;
  list->file = platform::File::open(*list_name, platform::open_read | platform::open_write | platform::open_create);
  if (!list->file.is_open()) {
    if (state().debug) out(format("end(OpenDemonList) of %s\n\n", lock_name->c_str()));
    int result = 0;
    // The caller gets no handle to close, so the exclusion has to be released here.
    end_newexclusion(*lock_name, &result);
    return nullptr;
  }
  if (count) {
    DemonListRecord r;
    while (read_record(list->file, r))
      if (r.used()) ++*count;
  }
  // Counting has read to the end of the file, so the position is set back.
  list->file.seek(0);
  return list;
}

int CloseDemonList(DemonListHandle list) {
  if (!list) return core::ZF_NOTOPEN;
  int used = 0;
  // The used records are counted again from the file, because they may have changed since
  // OpenDemonList counted them.
  list->file.seek(0);
  DemonListRecord r;
  while (read_record(list->file, r))
    if (r.used()) ++used;
  const bool closed = list->file.close();
  // The file is deleted after its close but before the exclusion ends. Released earlier, the lock
  // would let another process register itself in a file that is about to vanish.
  if (used == 0) platform::remove_file(list->name);
  const std::optional<std::string> lock_name = DemonLockName();
  if (lock_name) {
    if (state().debug) out(format("end(CloseDemonList) of %s\n\n", lock_name->c_str()));
    int result = 0;
    end_newexclusion(*lock_name, &result);
  }
  return closed ? 0 : core::ZF_NOTOPEN;
}

std::optional<DemonListRecord> ReadDemonRecord(DemonList& list, int n) {
  if (n < 0) return std::nullopt;
  // Every call scans from the start and counts only used records: with a used, a free and a used
  // record, n = 1 returns the third. The hit is kept in last_read, so DemonPid or DemonLastTime
  // for the same demon needs no second scan.
  list.file.seek(0);
  DemonListRecord r;
  int k = 0;
  while (read_record(list.file, r)) {
    if (!r.used()) continue;
    if (k++ == n) {
      list.last_read = r;
      return r;
    }
  }
  return std::nullopt;
}

std::int64_t SeekDemonRecord(DemonList& list, std::string_view host, int port) {
  if (std::optional<std::int64_t> at = find_record(list, host, port, nullptr)) return *at;
  // The search for a free record is a second pass, made only after the whole file was searched for
  // a match; taking a free record met on the way could leave a second record for the same demon.
  list.file.seek(0);
  DemonListRecord r;
  std::int64_t at = 0;
  for (; read_record(list.file, r); at += kDemonRecordSize) {
    if (!r.used()) {
      list.file.seek(at);
      return at;
    }
  }
  // Seeking from the end yields the file's length. A length of 600 becomes 600 - 600 % 249 = 498,
  // the start of the third record.
  at = list.file.seek(0, 2);
  // A torn tail (never written by this registry) is overwritten from its record's start.
  at -= at % kDemonRecordSize;
  list.file.seek(at);
  return at;
}

namespace {

std::optional<DemonListRecord> record_of(DemonList& list, std::string_view host, int port) {
  // The remembered record answers without touching the file when host and port both match. On a
  // miss the file is searched, and last_read changes only if a record is found.
  if (list.last_read && list.last_read->used() && list.last_read->host() == host &&
      list.last_read->port() == port)
    return list.last_read;
  DemonListRecord r;
  if (!find_record(list, host, port, &r)) return std::nullopt;
  list.last_read = r;
  return r;
}

}  // namespace

long long DemonPid(DemonList& list, std::string_view host, int port) {
  std::optional<DemonListRecord> r = record_of(list, host, port);
  return r ? r->pid() : -1;
}

long long DemonLastTime(DemonList& list, std::string_view host, int port) {
  std::optional<DemonListRecord> r = record_of(list, host, port);
  return r ? r->last_time() : -1;
}

std::optional<std::string> DemonListName(char* buffer, int size) {
  return copy_name(expanded_name(state().list_name, "demons.lst"), buffer, size);
}

std::optional<std::string> DemonLockName(char* buffer, int size) {
  return copy_name(expanded_name(state().lock_name, "demons.lck"), buffer, size);
}

long long DemonListTime() {
  const std::optional<std::string> name = DemonListName();
  if (!name) return 0;
  auto info = platform::stat_path(*name);
  if (!info) return 0;
  return info->atime > info->mtime ? info->atime : info->mtime;
}

std::string GetLockId() {
  RegistryState& s = state();
  // The text is kept so that taking and releasing the lock use the same identity.
  if (s.lock_id.empty()) s.lock_id = format("%s %ld", LocalHostName().c_str(), platform::process_id());
  return s.lock_id;
}

int PidAlive(long long pid) { return ProcessAlive(long(pid)) == 1 ? 1 : 0; }

std::string UniversalTimeText(long long seconds) {
  static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // Division truncates towards zero, so a moment before 1970 leaves a negative rest. For -1 the
  // days become -1 and the rest 86399, which is 23:59:59 of the day before.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const int weekday = int(((days % 7) + 7) % 7);  // 1970-01-01 was a Thursday
  // The civil date of a day number (days since 1970-01-01).
  long long z = days + 719468;
  // Years are counted from 1 March, so a leap day falls at the end of its year; 719468 days lie
  // between 0000-03-01 and 1970-01-01. An era is 400 years or 146097 days, and the adjustment for
  // negative z rounds the quotient down. Day 0 gives era 4 and doe 135080.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // The terms take out the leap days before dividing by 365, giving the year within the era, 0 to
  // 399. For day 0 this is 369, and doy becomes 306.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0; five months from March on have 153 days together. With doy 306,
  // mp is 10, so the day is 1 and the month January.
  const long long mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, hence the added 1: 369 + 1600 + 1
  // = 1970.
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return format("%s %s %2d %02d:%02d:%02d %lld\n", kDays[weekday], kMonths[month - 1], day,
                int(rest / 3600), int(rest / 60 % 60), int(rest % 60), year);
}

std::string CurrentTimeText() { return UniversalTimeText(platform::wall_seconds()); }

void SetDemonListDebug(int on) { state().debug = on != 0; }
int GetDemonListDebug() { return state().debug ? 1 : 0; }

// ---- exclusion ------------------------------------------------------------------------------------

int CreateLockFile(std::string_view name, std::string_view id) {
  const int r = core::Lock_Try(name, exclusion_protocol(id));
  return r >= 0 ? 0 : r;
}

long long verif_newexclusion(std::string_view name, std::string_view id) {
  return core::Lock_Verify(name, exclusion_protocol(id));
}

long long start_newexclusion(std::string_view name, std::string_view id, int* removed) {
  RegistryState& s = state();
  s.held_name = std::string(name.substr(0, 256));
  s.held_id = std::string(id.substr(0, 32));
  if (removed) *removed = 0;
  // The start value 2 stands for "not taken", so only a 0 or 1 set by Lock_Acquire counts as
  // success; 1 also reports a removed stale lock.
  int result = 2;
  core::LockOutcome outcome;
  core::Lock_Acquire(s.held_name, result, exclusion_protocol(s.held_id), &outcome);
  if (result == 1 && removed) *removed = 1;
  if (result == 0 || result == 1) return outcome.seen;
  platform::write_stderr(format("Demon registry : lock %s not taken (%s)\n", s.held_name.c_str(),
                                outcome.failure.c_str()));
  return -1;
}

void end_newexclusion(std::string_view name, int* result) {
  RegistryState& s = state();
  // This check serves the trace alone; the release below is attempted whatever it finds.
  if (s.exclusion_debug && verif_newexclusion(name, s.held_id) == 0)
    out(format("end_newexclusion found a lock <> %s : not removed !\n", s.held_id.c_str()));
  int released = 2;
  // The identity comes from the last start_newexclusion, not from the caller. If none was ever
  // started it is empty, nothing is released and the result stays 2.
  if (!s.held_id.empty()) core::Lock_Release(name, released, exclusion_protocol(s.held_id));
  if (result) *result = released;
}

int check_lockfile(std::string_view name, long long time) { return core::Lock_Isrecent(name, time); }

void set_exclusion_debug(int on) { state().exclusion_debug = on != 0; }

}  // namespace batch
