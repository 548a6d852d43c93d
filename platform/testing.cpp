/*
 * Keeps process-wide switches that tests use to steer or watch the program: a hook for the exit,
 * an observer of signals, files held in memory and injected file errors. The fault state is filled
 * from the environment before main starts and can be replaced later by set_fault. File calls ask
 * fault_due whether to fail; those on an open descriptor go through fault_due_fd, which finds the
 * path first and then joins the same route. Only the counts and the observer are atomic, so the
 * other settings must not change while other threads make file calls.
 */
#include "platform/testing.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/path.h"

namespace platform {

// ---- The end of the process --------------------------------------------------------------

namespace detail {
void (*g_exit_hook)(int) = nullptr;
void register_exit_check();  // platform/process.cpp
}  // namespace detail

void set_exit_hook(void (*hook)(int code)) { detail::g_exit_hook = hook; }

// ---- Signals sent to end processes --------------------------------------------------------

namespace {
std::atomic<void (*)(long, int)> g_signal_observer{nullptr};
}  // namespace

void set_signal_observer(void (*observer)(long target, int signal)) { g_signal_observer = observer; }

namespace detail {
void observe_signal(long target, int signal) {
  // Loaded once into a local, so that a reset to nullptr by another thread cannot fall between the
  // test and the call.
  if (auto* observer = g_signal_observer.load()) observer(target, signal);
}
}  // namespace detail

// ---- Files in memory ---------------------------------------------------------------------

MemoryFile::MemoryFile() {
  // On failure fd_ stays -1 and path_ empty; set then returns false and get returns an empty
  // string.
  fd_ = ::memfd_create("zlm-memory-file", MFD_CLOEXEC);
  // The path goes through /proc/self, so it names this file only inside this process and while fd_
  // is open.
  if (fd_ >= 0) path_ = to_system("/proc/self/fd/" + std::to_string(fd_));
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool MemoryFile::set(std::string_view bytes) {
  // The old content is dropped first, so a write that fails later leaves the file with only part
  // of the new bytes.
  if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t r = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += std::size_t(r);
  }
  return true;
}

std::string MemoryFile::get() const {
  std::string out;
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return out;
  out.resize(std::size_t(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t r = ::pread(fd_, out.data() + done, out.size() - done, off_t(done));
    // The file may have shrunk since fstat: the loop stops at its end and the last resize cuts the
    // string to the bytes really read.
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      break;
    }
    done += std::size_t(r);
  }
  out.resize(done);
  return out;
}

// ---- Fault injection ---------------------------------------------------------------------

namespace {

// Indexed by int(FaultKind), so the order must be that of the enumerators.
const char* const kKindNames[kFaultKinds] = {"open", "read", "write", "sync", "rename", "unlink"};

struct FaultState {
  bool configured = false;  // the environment was looked at
  int kind = -1;            // the kind that fails, -1 none
  long nth = 0;
  bool onward = false;
  int error = 0;
  std::atomic<long> counts[kFaultKinds] = {};  // a test may make file calls from several threads
  std::string count_file;
  std::string match;
  std::FILE* trace = nullptr;  // every counted call, one line each
  CreateSwitches create;
};

// Never destroyed, because write_counts and file calls made by exit routines still use it while
// the process ends.
FaultState& state() {
  static FaultState* s = new FaultState();
  return *s;
}

void write_counts() {
  FaultState& s = state();
  if (s.count_file.empty()) return;
  std::FILE* f = std::fopen(s.count_file.c_str(), "w");
  if (!f) return;
  for (int k = 0; k < kFaultKinds; ++k) std::fprintf(f, "%s %ld\n", kKindNames[k], s.counts[k].load());
  std::fclose(f);
}

// 0 marks an unknown name, which makes configure ignore the whole fault.
int error_number(std::string_view name) {
  if (name == "ENOSPC") return ENOSPC;
  if (name == "EIO") return EIO;
  if (name == "EACCES") return EACCES;
  if (name == "short") return kShortRead;
  return 0;
}

void configure() {
  FaultState& s = state();
  if (s.configured) return;
  s.configured = true;
  // The exit check of the process ends last, after the counts are written.
  detail::register_exit_check();
  if (const char* spec = std::getenv("ZLM_FAULT"); spec && *spec) {
    std::string_view v(spec);
    const std::size_t a = v.find(':');
    // For "write:3+:ENOSPC", a is 5 and b is 8, so the count is "3+": onward is set and nth
    // becomes 3. Without a first colon b is npos too, and the fault is skipped.
    const std::size_t b = a == std::string_view::npos ? a : v.find(':', a + 1);
    if (b != std::string_view::npos) {
      const std::string_view kind = v.substr(0, a);
      std::string count(v.substr(a + 1, b - a - 1));
      const bool onward = !count.empty() && count.back() == '+';
      if (onward) count.pop_back();
      const long nth = std::atol(count.c_str());
      const int error = error_number(v.substr(b + 1));
      for (int k = 0; k < kFaultKinds; ++k)
        if (kind == kKindNames[k] && nth > 0 && error != 0) {
          s.kind = k;
          s.nth = nth;
          s.onward = onward;
          s.error = error;
        }
    }
  }
  if (const char* create = std::getenv("ZLM_TEST_CREATE"); create && *create) {
    const std::string_view v(create);
    s.create.no_anonymous = v == "folder" || v == "folder-kill";
    s.create.kill_before_link = v == "kill" || v == "folder-kill";
  }
  if (const char* match = std::getenv("ZLM_FAULT_MATCH"); match && *match) s.match = match;
  if (const char* file = std::getenv("ZLM_FAULT_TRACE"); file && *file) s.trace = std::fopen(file, "a");
  if (const char* file = std::getenv("ZLM_FAULT_COUNT"); file && *file) {
    s.count_file = file;
    std::atexit(write_counts);
  }
}

// Looked at before main, so that the counts are written after every other exit routine
// (those run in reverse order of registration) and take in their file calls too.
const bool g_configured_at_start = (configure(), true);

}  // namespace

const char* fault_kind_name(FaultKind kind) { return kKindNames[int(kind)]; }

void set_fault(FaultKind kind, long nth, int error, bool onward, std::string_view match) {
  FaultState& s = state();
  // A later configure then returns at once and cannot overwrite this fault from the environment.
  s.configured = true;
  s.match = std::string(match);
  // -1 equals no kind, so calls are still counted but none fails.
  s.kind = nth > 0 ? int(kind) : -1;
  s.nth = nth;
  s.onward = onward;
  s.error = error;
  for (std::atomic<long>& c : s.counts) c = 0;
}

void clear_fault() { set_fault(FaultKind::open, 0, 0, false, {}); }

long fault_count(FaultKind kind) { return state().counts[int(kind)]; }

void set_create_switches(const CreateSwitches& switches) {
  configure();
  state().create = switches;
}

CreateSwitches create_switches() {
  configure();
  return state().create;
}

namespace detail {

bool fault_due(FaultKind kind, int& error, const std::string& path) {
  configure();
  FaultState& s = state();
  // Tested before the count, so that n numbers only the calls on matching paths.
  if (!s.match.empty() && path.find(s.match) == std::string::npos) return false;
  const long n = ++s.counts[int(kind)];
  if (s.trace) {
    std::fprintf(s.trace, "%s %ld %s\n", kKindNames[int(kind)], n, path.c_str());
    // Flushed for each line, so that the trace survives an end by SIGKILL.
    std::fflush(s.trace);
  }
  // With nth 3, calls 1 and 2 pass, call 3 fails, and call 4 fails only when onward is set.
  if (s.kind != int(kind) || n < s.nth || (n > s.nth && !s.onward)) return false;
  error = s.error;
  return true;
}

bool fault_due_fd(FaultKind kind, int& error, int fd) {
  FaultState& s = state();
  std::string path;
  // The link is read only when a match or a trace needs the path; plain counting does without that
  // system call.
  if (!s.match.empty() || s.trace) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n > 0) path.assign(buf, std::size_t(n));
  }
  return fault_due(kind, error, path);
}

}  // namespace detail

}  // namespace platform
