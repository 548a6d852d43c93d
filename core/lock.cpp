#include "core/lock.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/hooks.h"
#include "core/ident.h"
#include "core/profile.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/socket.h"

ZLM_IDENT("lock.cpp ZLM")

namespace core {

namespace {

// Process-wide settings of the lock module.
LockCallback g_callback = nullptr;
void* g_callback_user = nullptr;
LockCallback g_wait_callback = nullptr;
void* g_wait_callback_user = nullptr;
bool g_verbose = false;

constexpr std::int64_t kPollMs = 200;          // Lock_Waitgone's wait between two looks
constexpr std::int64_t kStaleSeconds = 10;     // the earlier build's window of watch
constexpr std::int64_t kWaitgoneSeconds = 10;  // Lock_Waitgone's time-out when none is given
constexpr std::int64_t kEarlyRetryMs = 20;     // the earlier build's pause between tries
constexpr std::int64_t kEarlyVanishMs = 2000;  // the earlier build's limit for a lock that vanished

// Whole ticks of the monotonic clock (rounded down).
std::int64_t clock_ticks(std::int64_t tick_ms) {
  const std::int64_t ms = platform::monotonic_ms();
  if (tick_ms <= 1) return ms;
  return ms >= 0 ? ms / tick_ms : -((-ms + tick_ms - 1) / tick_ms);
}

// Whole seconds of the monotonic clock.
std::int64_t clock_seconds() { return clock_ticks(1000); }

const LockProtocol& default_protocol() {
  static const auto* p = new LockProtocol;
  return *p;
}

// The earlier build knows only the default protocol (its locks hold no id at all).
bool early(const LockProtocol& p) { return p.id.empty() && profile().early_lock; }
bool early() { return early(default_protocol()); }

// A symbolic link in the lock's place, dangling, to itself or to anything, is never a lock:
// it is not followed (its target is no lock file of this system, and a link that leads
// nowhere would read as busy for ever) and never removed (it is not ours). Every routine
// refuses it as a lock that cannot be created.
bool is_link(std::string_view name) { return platform::is_link(name); }

void verbose(const LockProtocol& p, const std::string& text) {
  if (!p.verbose.value_or(g_verbose)) return;
  platform::write_stdout(text);
  platform::flush_stdout();
}

std::string pid_text(long pid) { return format("%lu", static_cast<unsigned long>(pid)); }

// The id a protocol writes in its locks.
std::string id_of(const LockProtocol& p) { return p.id.empty() ? pid_text(platform::process_id()) : p.id; }

// This host's name as the locks of the default protocol carry it (empty when unknown).
const std::string& local_host() {
  static const std::string* host = [] {
    std::string h = platform::host_name().value_or(std::string());
    if (h.size() > kLockHostMax) h.resize(kLockHostMax);
    if (h.find('\0') != std::string::npos) h.clear();
    return new std::string(h);
  }();
  return *host;
}

// The bytes a protocol's lock file holds: the id and a zero byte; the default protocol's
// process id is followed by the host's name and a second zero byte (a process id alone does
// not tell two hosts that share a zone apart).
std::string content_of(const LockProtocol& p) {
  std::string c = id_of(p);
  c.push_back('\0');
  if (p.id.empty() && !local_host().empty()) {
    c += local_host();
    c.push_back('\0');
  }
  return c;
}

// How the traces name the lock.
std::string label_of(const LockProtocol& p, const std::string& name) {
  return p.trace_label.empty() ? "Lock " + name : p.trace_label;
}

// What a lock file says of its holder: the id (its text up to the first zero byte) and the
// host named after it (empty when none is).
struct Holder {
  std::string id;
  std::string host;
};

Holder holder_of(const std::string& bytes) {
  Holder h;
  const std::size_t end = bytes.find('\0');
  h.id = bytes.substr(0, end);
  if (end != std::string::npos) {
    const std::string rest = bytes.substr(end + 1);
    h.host = rest.substr(0, rest.find('\0'));
  }
  return h;
}

// True when the holder is this one: the same id, and no host or this host (a lock with this
// process's id made on another host is another process's).
bool holds_id(const Holder& h, const std::string& id) {
  return !h.id.empty() && h.id == id && (h.host.empty() || h.host == local_host());
}

// How much of a lock file is read: enough for any id with a host's name after it.
constexpr std::size_t kReadLimit = 256;
std::size_t check_limit(const std::string& id) {
  return std::max(kReadLimit, id.size() + 2 + local_host().size());
}

// Reads up to `limit` bytes of a lock file. Returns the count read (-1 when the read
// failed), or nullopt when the file cannot be opened.
std::optional<long long> read_lock(std::string_view name, std::size_t limit, std::string& bytes) {
  platform::File f = platform::File::open(name, platform::open_read);
  if (!f.is_open()) return std::nullopt;
  std::string buf(limit, '\0');
  long long n = f.read(buf.data(), limit);
  bytes.clear();
  if (n > 0) bytes = buf.substr(0, std::size_t(n));
  return n;
}

// True when the lock file can be read and names this holder (the check of Lock_Try).
bool file_holds(std::string_view name, const std::string& id) {
  std::string bytes;
  auto n = read_lock(name, check_limit(id), bytes);
  return n && *n > 0 && holds_id(holder_of(bytes), id);
}

std::int64_t verify(std::string_view name, const std::string& id, const LockProtocol& p) {
  const std::string n(name);
  auto info = is_link(name) ? std::nullopt : platform::stat_path(name);
  if (!info) {
    verbose(p, format("\nstat error : nomfic = %s\n\n", n.c_str()));
    return 0;
  }
  std::string bytes;
  auto count = read_lock(name, check_limit(id), bytes);
  if (!count) {
    verbose(p, format("\nopen error : handle = %d , nomfic = %s\n\n", -1, n.c_str()));
    return 0;
  }
  if (*count <= 0) {
    verbose(p, format("\nread error : nblu = %d\n\n", int(*count)));
    return 0;
  }
  const Holder h = holder_of(bytes);
  if (!holds_id(h, id)) {
    const std::string seen = h.id == id ? h.id + " (host " + h.host + ")" : h.id;
    verbose(p, format("\nverif error : start%s = %s , lock%s = %s\n\n", p.id_word, id.c_str(), p.id_word,
                      seen.c_str()));
    return 0;
  }
  return info->mtime;
}

std::int64_t mtime_or_zero(std::string_view name) {
  if (is_link(name)) return 0;
  auto info = platform::stat_path(name);
  return info ? info->mtime : 0;
}

// The bare file part that Lock_Release and Lock_Isvalid fall back on: the name cut at its last
// slash, or when there is none at its last backslash; only when the directory part is empty or
// does not exist.
std::optional<std::string> bare_fallback(std::string_view name) {
  std::size_t cut = name.rfind('/');
  if (cut == std::string_view::npos) cut = name.rfind('\\');
  if (cut == std::string_view::npos) return std::nullopt;
  std::string_view dir = name.substr(0, cut);
  if (!dir.empty() && platform::path_exists(dir)) return std::nullopt;
  return std::string(name.substr(cut + 1));
}

// The earlier build's test for a name whose directory part is missing.
bool directory_part_missing(std::string_view name, std::string& bare) {
  std::size_t cut = name.find_last_of("/\\");
  if (cut == std::string_view::npos || cut == 0) return false;
  if (platform::path_exists(name.substr(0, cut))) return false;
  bare = std::string(name.substr(cut + 1));
  return true;
}

// The callback cadence: at most once per second of the clock, never at the first pass.
struct Cadence {
  std::int64_t last = clock_seconds();
  bool first = true;
  bool due() {
    if (first) {
      first = false;
      return false;
    }
    std::int64_t now = clock_seconds();
    if (now == last) return false;
    last = now;
    return true;
  }
};

// The name a waiter moves an abandoned lock to: its own (host and process), beside the lock.
std::string aside_name(const std::string& name) {
  const std::string& host = local_host();
  return name + ".away." + (host.empty() ? std::string("-") : host) + "." + pid_text(platform::process_id());
}

enum class TakeOver { removed, gone, put_back, failed };

// Takes an abandoned lock away: renamed to the waiter's own name (one step: of two waiters
// only one moves a given file), then compared with the lock that was watched. The watched
// lock is removed; a lock that another waiter made since (the rename took it instead) is put
// back under its name at once, unchanged, unless a lock was made there meanwhile.
TakeOver take_over(const std::string& name, const platform::FileIdentity& watched, std::string& failure) {
  if (!watched.regular) {
    if (platform::is_directory(name)) {
      failure = "a directory stands in its place";
      return TakeOver::failed;
    }
  }
  const std::string aside = aside_name(name);
  if (!platform::rename_path(name, aside)) {
    // Gone: another waiter took it away first (it may have made its own lock since).
    if (platform::last_error() == platform::Error::not_found) return TakeOver::gone;
    const std::string why = platform::last_error_text();
    failure = platform::is_directory(name) ? "a directory stands in its place"
                                           : "it is abandoned and cannot be removed (" + why + ")";
    return TakeOver::failed;
  }
  const auto moved = platform::identity_of(aside);
  if (moved && *moved == watched) {
    // A file that stays under our own name is out of the way: the lock's name is free.
    platform::remove_file(aside);
    return TakeOver::removed;
  }
  if (!platform::rename_no_replace(aside, name)) platform::remove_file(aside);
  return TakeOver::put_back;
}

std::int64_t acquire_current(const std::string& name, int& result, const LockProtocol& p, LockOutcome* outcome) {
  const std::string id = id_of(p);
  const std::string label = label_of(p, name);
  const bool callback = p.callbacks && g_callback;
  std::int64_t t0 = clock_ticks(p.tick_ms);
  std::int64_t m = mtime_or_zero(name);
  std::int64_t t1 = t0;
  std::optional<platform::FileIdentity> watched;  // the lock watched since t0
  std::optional<std::int64_t> taken;
  std::string failure;
  Cadence cadence;
  for (;;) {
    int r = Lock_Try(name, p);
    if (r >= 0) {
      // The lock is ours only when the file holds our id: one made by another waiter in the
      // meantime is tried again after the pause.
      if (std::int64_t v = verify(name, id, p)) {
        taken = v;
        break;
      }
    } else if (r != -1) {
      failure = is_link(name) ? "a symbolic link stands in its place"
                              : "it cannot be created (" + platform::last_error_text() + ")";
      result = 2;
      break;
    } else if (auto seen = platform::identity_of(name)) {
      std::int64_t m2 = seen->mtime;
      if (m == 0) m = m2;
      if (m2 != m || (watched && *seen != *watched)) {
        // The owner is alive, or the lock is another one now: watch again from now.
        if (m2 != m) verbose(p, format("[%s] %lld -> %lld\n", label.c_str(), (long long)m, (long long)m2));
        m = m2;
        watched = seen;
        t0 = clock_ticks(p.tick_ms);
        t1 = t0;
      } else {
        if (!watched) watched = seen;
        t1 = clock_ticks(p.tick_ms);
        if (t1 - t0 >= p.stale_ticks) {
          verbose(p, format("TIME OUT [%s] (%lld , %lld)\n", label.c_str(), (long long)m, (long long)m2));
          switch (take_over(name, *watched, failure)) {
            case TakeOver::removed: result = 1; break;
            case TakeOver::gone: break;
            case TakeOver::put_back:
              // Another waiter's lock: watched from now on as any live one.
              watched.reset();
              m = mtime_or_zero(name);
              t0 = clock_ticks(p.tick_ms);
              t1 = t0;
              break;
            case TakeOver::failed: result = 2; break;
          }
          if (result == 2) break;
        }
      }
    }
    if (callback && cadence.due() && g_callback(g_callback_user, name.c_str(), int(t1 - t0))) {
      result = 3;
      break;
    }
    platform::sleep_ms(p.poll_ms);
  }
  if (callback) g_callback(g_callback_user, name.c_str(), -result);
  if (outcome) {
    outcome->seen = m;
    outcome->failure = failure;
  }
  return taken ? *taken : m;
}

// The earlier build: an empty lock file, no verification, no callback, no trace; the file's
// time is watched over windows of 10 seconds, and a lock unchanged for a whole window is
// taken away as in the current build.
std::int64_t acquire_early(std::string name, int& result) {
  std::int64_t m = mtime_or_zero(name);
  std::optional<platform::FileIdentity> watched = is_link(name) ? std::nullopt : platform::identity_of(name);
  std::int64_t window = clock_seconds();
  bool changed = false;
  bool renamed = false;
  std::int64_t vanished_since = 0;  // when the lock was first seen gone (ms)
  bool vanished = false;
  for (;;) {
    int r = Lock_Try(name);
    if (r >= 0) return mtime_or_zero(name);
    if (is_link(name)) {
      result = 2;
      return m;
    }
    std::string bare;
    if (!renamed && directory_part_missing(name, bare)) {
      name = bare;  // the lock goes to the current directory
      renamed = true;
      watched.reset();
      continue;
    }
    std::int64_t now = platform::monotonic_ms();
    if (auto info = platform::identity_of(name)) {
      vanished = false;
      // A new time, or another file under the name with the same time.
      if (info->mtime != m || (watched && *info != *watched)) changed = true;
      m = info->mtime;
      watched = info;
      std::int64_t s = clock_seconds();
      if (s - window >= kStaleSeconds) {
        bool put_back = false;
        if (!changed) {
          // Taken away as in the current build: of two waiters only one takes a given file.
          std::string failure;
          const TakeOver t = take_over(name, *watched, failure);
          if (t == TakeOver::failed) {
            result = 2;
            return m;
          }
          if (t == TakeOver::removed) result = 1;
          put_back = t == TakeOver::put_back;
        }
        window = s;
        changed = put_back;  // another waiter's lock, put back: watched from now
      }
    } else if (!vanished) {
      vanished = true;
      vanished_since = now;
    } else if (now - vanished_since > kEarlyVanishMs) {
      // The lock file is gone but cannot be created.
      result = 2;
      return m;
    }
    platform::sleep_ms(kEarlyRetryMs);
  }
}

}  // namespace

int Lock_Try(std::string_view name) { return Lock_Try(name, default_protocol()); }

int Lock_Try(std::string_view name, const LockProtocol& protocol) {
  if (is_link(name)) return -2;
  platform::File f = platform::File::open(
      name, platform::open_read | platform::open_write | platform::open_create | platform::open_exclusive);
  if (f.is_open()) {
    if (!early(protocol)) {
      const std::string content = content_of(protocol);
      // A lock whose id could not be written would read as another's: every waiter, this
      // process first, would wait for its time-out. It is removed again, a failure to create.
      const bool written = f.write(content.data(), content.size()) == static_cast<long long>(content.size());
      if (!f.close() || !written) {
        platform::remove_file(name);
        return -2;
      }
      return 0;
    }
    f.close();
    return 0;
  }
  if (platform::last_error() != platform::Error::exists) return -2;
  if (is_link(name)) return -2;  // put there since the first look
  if (early(protocol)) return -1;  // an empty lock file cannot be ours
  return file_holds(name, id_of(protocol)) ? 0 : -1;
}

std::int64_t Lock_Verify(std::string_view name, long pid) { return verify(name, pid_text(pid), default_protocol()); }

std::int64_t Lock_Verify(std::string_view name, const LockProtocol& protocol) {
  return verify(name, id_of(protocol), protocol);
}

std::int64_t Lock_Acquire(std::string_view name, int& result) {
  return Lock_Acquire(name, result, default_protocol());
}

std::int64_t Lock_Acquire(std::string_view name, int& result, const LockProtocol& protocol, LockOutcome* outcome) {
  result = 0;
  if (outcome) *outcome = LockOutcome{};
  if (name.size() > std::size_t(kLockNameMax)) {
    // Refused rather than cut: a cut name would be another lock.
    result = 2;
    if (outcome) outcome->failure = "its name is too long";
    if (!early(protocol) && protocol.callbacks && g_callback)
      g_callback(g_callback_user, std::string(name).c_str(), -result);
    return 0;
  }
  if (early(protocol)) return acquire_early(std::string(name), result);
  return acquire_current(std::string(name), result, protocol, outcome);
}

void Lock_Release(std::string_view name, int& result) { Lock_Release(name, result, default_protocol()); }

void Lock_Release(std::string_view name, int& result, const LockProtocol& protocol) {
  result = 2;
  if (is_link(name)) return;
  const bool check = !early(protocol);  // the earlier build's empty locks cannot be checked
  const std::string id = id_of(protocol);
  if (check) {
    std::string bytes;
    if (auto n = read_lock(name, check_limit(id), bytes)) {
      // A lock taken over by another process since is not ours to remove.
      if (*n <= 0 || !holds_id(holder_of(bytes), id)) return;
      if (platform::remove_file(name)) {
        result = 1;
        return;
      }
    } else if (platform::path_exists(name)) {
      return;  // there, but we cannot tell whose it is
    }
  } else if (platform::remove_file(name)) {
    result = 1;
    return;
  }
  auto bare = bare_fallback(name);
  if (!bare) return;
  if (is_link(*bare)) return;
  if (check && !file_holds(*bare, id)) return;
  if (platform::remove_file(*bare)) result = 1;
}

namespace {

// The lock file that Lock_Isvalid looks at: the name, or the bare file part in the case of
// Lock_Release; nullopt when there is none (or a link stands there).
std::optional<std::string> valid_candidate(std::string_view name) {
  if (is_link(name)) return std::nullopt;
  if (platform::path_exists(name)) return std::string(name);
  auto bare = bare_fallback(name);
  if (!bare || is_link(*bare) || !platform::path_exists(*bare)) return std::nullopt;
  return bare;
}

int isvalid(std::string_view name, std::int64_t time, const LockProtocol* p) {
  if (time == 0) return 0;
  auto file = valid_candidate(name);
  if (!file) return 0;
  auto info = platform::stat_path(*file);
  if (!info || info->mtime - time >= 6) return 0;
  // Two locks made in one second have the same time: the holder's id tells them apart. The
  // earlier build's empty locks have none.
  if (p && !early(*p) && !file_holds(*file, id_of(*p))) return 0;
  return 1;
}

}  // namespace

int Lock_Isvalid(std::string_view name, std::int64_t time) { return isvalid(name, time, &default_protocol()); }

int Lock_Isvalid(std::string_view name, std::int64_t time, const LockProtocol& protocol) {
  return isvalid(name, time, &protocol);
}

int Lock_Isrecent(std::string_view name, std::int64_t time) { return isvalid(name, time, nullptr); }

void Lock_Waitgone(std::string_view name, int& result, int seconds) {
  result = 0;
  const std::int64_t limit = seconds < 0 ? kWaitgoneSeconds : seconds;
  const std::int64_t t0 = clock_seconds();
  const bool callback = !early() && g_wait_callback;
  const std::string n(name);
  if (is_link(name)) {
    // Neither waited on (a dangling link never goes) nor removed.
    result = 2;
    if (callback) g_wait_callback(g_wait_callback_user, n.c_str(), -result);
    return;
  }
  // After the time-out the file is removed once, and the wait ends with what that gave: a
  // file that cannot be removed (a directory in its place, no permission) is reported with
  // result 2, and one made anew after the removal is another's, not waited on.
  Cadence cadence;
  while (platform::path_exists(name)) {
    const std::int64_t waited = clock_seconds() - t0;
    if (waited >= limit) {
      if (platform::remove_file(name)) {
        result = 1;
      } else if (platform::path_exists(name)) {
        result = 2;
        if (!early())
          verbose(default_protocol(), format("\nremove error : nomfic = %s (%s)\n\n", n.c_str(),
                                             platform::last_error_text().c_str()));
      }
      break;
    }
    // The earlier build has no wait callback.
    if (callback && cadence.due() && g_wait_callback(g_wait_callback_user, n.c_str(), int(waited))) {
      result = 3;
      break;
    }
    platform::sleep_ms(kPollMs);
  }
  if (callback) g_wait_callback(g_wait_callback_user, n.c_str(), -result);
}

void Lock_Setcallback(LockCallback callback, void* user) {
  g_callback = callback;
  g_callback_user = user;
}

void Lock_Setwaitcallback(LockCallback callback, void* user) {
  g_wait_callback = callback;
  g_wait_callback_user = user;
}

void Lock_Verbose(int flag) { g_verbose = flag != 0; }

LockFile::LockFile(std::string_view name) : name_(name) {
  time_ = Lock_Acquire(name_, result_);
  held_ = result_ == 0 || result_ == 1;
}

LockFile::~LockFile() { release(); }

int LockFile::release() {
  if (!held_) return 2;
  held_ = false;
  int result = 2;
  Lock_Release(name_, result);
  return result;
}

}  // namespace core
