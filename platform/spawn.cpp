#include "platform/spawn.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/testing.h"

extern char** environ;

namespace platform {

namespace {

int g_errno = 0;

void fail(int err) {
  g_errno = err;
  set_last_error_from_errno(err);
}

// A child started by spawn_process.
struct ChildRecord {
  bool ended = false;    // reaped: its pid may be another process's by now
  bool session = false;  // started as the leader of a session and group of its own
  ExitStatus status;
};

// Process-wide and never destroyed.
std::map<long, ChildRecord>& children() {
  static auto* table = new std::map<long, ChildRecord>;
  return *table;
}
std::vector<long>& forgotten() {
  static auto* list = new std::vector<long>;
  return *list;
}

ExitStatus decode(int raw) {
  ExitStatus s;
  s.known = true;
  if (WIFEXITED(raw)) {
    s.exited = true;
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

// Collects the end of a child of ours; with `block`, waits for it. True once it has ended.
bool collect(long pid, ChildRecord& record, bool block) {
  if (record.ended) return true;
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_t(pid), &raw, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  record.ended = true;
  // Collected elsewhere (ECHILD): ended, with its status unknown.
  record.status = r == pid_t(pid) ? decode(raw) : ExitStatus{};
  return true;
}

// Reaps the forgotten children that have ended.
void sweep_forgotten() {
  auto& list = forgotten();
  for (std::size_t i = 0; i < list.size();) {
    int raw = 0;
    pid_t r = ::waitpid(pid_t(list[i]), &raw, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) {
      ++i;
      continue;
    }
    list.erase(list.begin() + long(i));
  }
}

// The state letter and process group of /proc/<pid>/stat; false when it cannot be read.
bool proc_stat(long pid, char& state, long& group) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%ld/stat", pid);
  FILE* f = std::fopen(name, "re");
  if (!f) return false;
  char buf[1024];
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // "pid (command) S ppid pgrp ...": the command may hold blanks and parentheses.
  const char* close = std::strrchr(buf, ')');
  if (!close) return false;
  long ppid = 0;
  if (std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &group) != 3) return false;
  return true;
}

bool is_zombie(long pid) {
  char state = 0;
  long group = 0;
  return proc_stat(pid, state, group) && (state == 'Z' || state == 'X');
}

// True while some process of the group other than a zombie is left.
bool group_alive(long group) {
  if (::kill(pid_t(-group), 0) != 0) return false;
  DIR* d = ::opendir("/proc");
  if (!d) return true;
  bool alive = false;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || !end || *end) continue;
    char state = 0;
    long g = 0;
    if (proc_stat(pid, state, g) && g == group && state != 'Z' && state != 'X') {
      alive = true;
      break;
    }
  }
  ::closedir(d);
  return alive;
}

// Collects the end of a child of ours that has just been sent SIGKILL.
void reap_killed(long pid) {
  auto& table = children();
  if (auto it = table.find(pid); it != table.end()) {
    collect(pid, it->second, true);
    return;
  }
  auto& list = forgotten();
  auto at = std::find(list.begin(), list.end(), pid);
  if (at == list.end()) return;
  while (::waitpid(pid_t(pid), nullptr, 0) < 0 && errno == EINTR) {
  }
  list.erase(at);
}

bool leads_group(long pid) { return ::getpgid(pid_t(pid)) == pid_t(pid); }

// Every signal this module sends to end a process goes through here.
int send_signal(pid_t target, int signal) {
  detail::observe_signal(long(target), signal);
  return ::kill(target, signal);
}

// Where a signal that ends the process goes: its group when it leads one (the target is
// then the negated group id), else the process. A child of ours that has been reaped has no
// pid any more (the number may already be another process's): only its group is reached,
// and only while a process of the group is left (a group's number is not given to a new
// process while the group has a member). None: nothing to signal.
std::optional<pid_t> end_target(long pid) {
  auto& table = children();
  if (auto it = table.find(pid); it != table.end()) {
    collect(pid, it->second, false);
    if (it->second.ended) {
      if (it->second.session && group_alive(pid)) return pid_t(-pid);
      return std::nullopt;
    }
    // Not reaped: the pid is still this child's, a zombie's at worst.
    return it->second.session || leads_group(pid) ? pid_t(-pid) : pid_t(pid);
  }
  return leads_group(pid) ? pid_t(-pid) : pid_t(pid);
}

bool is_open(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

}  // namespace

const char* system_interpreter() { return "/bin/sh"; }

int open_log_file(std::string_view name) {
  const std::string native = resolve(name);
  if (native.empty()) {
    fail(ENOENT);
    return -1;
  }
  // Not blocking: a pipe in the log's place would hold the open until it had a reader.
  int fd;
  do {
    fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail(errno);
    return -1;
  }
  struct stat st;
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    const int err = !stated ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    fail(err);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

long spawn_process(const SpawnRequest& request) {
  sweep_forgotten();
  if (request.argv.empty()) {
    fail(EINVAL);
    return -1;
  }
  std::vector<std::string> args = request.argv;
  const bool bare = args[0].find_first_of("/\\") == std::string::npos;
  if (!bare) args[0] = resolve(args[0]);
  std::vector<char*> cargv;
  for (std::string& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  std::vector<int> temporaries;
  // A stream's descriptor onto its place; a descriptor that is itself one of the three
  // places is copied out of the way first, so that the order of the moves does not matter.
  auto place = [&](int fd, int target) {
    if (!is_open(fd)) {
      posix_spawn_file_actions_addopen(&fa, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
      return;
    }
    if (fd != target && fd <= 2) {
      int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      if (copy >= 0) {
        temporaries.push_back(copy);
        fd = copy;
      }
    }
    posix_spawn_file_actions_adddup2(&fa, fd, target);
  };
  place(request.input, 0);
  int log = -1;
  if (!request.log_file.empty()) {
    log = open_log_file(request.log_file);
    if (log < 0) {
      posix_spawn_file_actions_destroy(&fa);
      for (int fd : temporaries) ::close(fd);
      return -1;
    }
    place(log, 1);
    place(log, 2);
  } else {
    place(request.output, 1);
    place(request.error, 2);
  }
  // Nothing else of ours reaches the child, whatever its close-on-exec setting.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (request.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  int rc = bare ? ::posix_spawnp(&pid, args[0].c_str(), &fa, &attr, cargv.data(), environ)
                : ::posix_spawn(&pid, args[0].c_str(), &fa, &attr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  for (int fd : temporaries) ::close(fd);
  if (log >= 0) ::close(log);
  if (rc != 0) {
    fail(rc);
    return -1;
  }
  ChildRecord record;
  record.session = request.new_session;
  children()[long(pid)] = record;
  return long(pid);
}

int last_spawn_error() { return g_errno; }

std::string spawn_error_text(int err) { return err ? std::strerror(err) : "No error"; }

bool spawn_error_is_transient(int err) {
  return err == EAGAIN || err == ENOMEM || err == EINTR || err == EMFILE || err == ENFILE;
}

int process_alive(long pid) {
  sweep_forgotten();
  if (pid <= 0) {
    fail(ESRCH);
    return -1;
  }
  auto& table = children();
  if (auto it = table.find(pid); it != table.end()) return collect(pid, it->second, false) ? 0 : 1;
  if (::kill(pid_t(pid), 0) != 0) {
    fail(errno);
    return -1;
  }
  return is_zombie(pid) ? 0 : 1;
}

ExitStatus wait_process(long pid) {
  auto& table = children();
  auto it = table.find(pid);
  if (pid <= 0 || it == table.end()) {
    fail(ECHILD);
    return {};
  }
  collect(pid, it->second, true);
  return it->second.status;
}

bool kill_process(long pid) {
  if (pid <= 0) {
    fail(ESRCH);
    return false;
  }
  const std::optional<pid_t> target = end_target(pid);
  if (!target) {
    fail(ESRCH);
    return false;
  }
  if (send_signal(*target, SIGKILL) != 0) {
    fail(errno);
    return false;
  }
  reap_killed(pid);
  return true;
}

bool terminate_process_group(long pid, std::int64_t grace_ms) {
  if (pid <= 0) {
    fail(ESRCH);
    return false;
  }
  auto& table = children();
  auto it = table.find(pid);
  const std::optional<pid_t> end = end_target(pid);
  if (!end) {
    fail(ESRCH);
    return false;
  }
  const pid_t target = *end;
  const bool group = target < 0;
  if (send_signal(target, SIGTERM) != 0) {
    fail(errno);
    if (it != table.end()) collect(pid, it->second, false);
    return false;
  }
  const std::int64_t deadline = monotonic_ms() + grace_ms;
  while (true) {
    if (it != table.end()) collect(pid, it->second, false);
    // What is left is asked about again before the SIGKILL: a process that has been reaped
    // meanwhile is not signalled by its pid, an emptied group not at all.
    const bool left = group ? group_alive(pid) : process_alive(pid) == 1;
    if (!left) break;
    if (monotonic_ms() >= deadline) {
      send_signal(target, SIGKILL);
      reap_killed(pid);
      break;
    }
    sleep_ms(50);
  }
  return true;
}

void forget_child(long pid) {
  auto& table = children();
  auto it = table.find(pid);
  if (it == table.end()) return;
  if (!it->second.ended) forgotten().push_back(pid);
  table.erase(it);
  sweep_forgotten();
}

bool make_pipe(Pipe& pipe, int capacity) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    fail(errno);
    return false;
  }
  if (capacity > 0) ::fcntl(fds[1], F_SETPIPE_SZ, capacity);  // a hint; the host may keep more
  pipe.read = fds[0];
  pipe.write = fds[1];
  return true;
}

bool set_nonblocking(int fd) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0) {
    fail(errno);
    return false;
  }
  return true;
}

long long pending_bytes(int fd) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0) {
    fail(errno);
    return -1;
  }
  return n;
}

long long read_descriptor(int fd, void* buffer, std::size_t n) {
  ssize_t r;
  do {
    r = ::read(fd, buffer, n);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    fail(errno);
    return -1;
  }
  return r;
}

long long write_descriptor(int fd, const void* buffer, std::size_t n) {
  // SIGPIPE is held back for the write and a SIGPIPE that the write raised is taken away,
  // so that a pipe whose reader has gone is an error of this call only.
  sigset_t pipe_set, old, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t w;
  do {
    w = ::write(fd, buffer, n);
  } while (w < 0 && errno == EINTR);
  const int err = errno;
  if (w < 0 && err == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (w < 0) {
    if (err == EAGAIN || err == EWOULDBLOCK) return 0;
    fail(err);
    return -1;
  }
  return w;
}

bool close_descriptor(int fd) {
  if (fd < 0 || ::close(fd) != 0) {
    fail(fd < 0 ? EBADF : errno);
    return false;
  }
  return true;
}

}  // namespace platform
