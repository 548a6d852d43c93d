/*
 * Handles the end of the running process, its console streams and signals, and runs child programs
 * over pipes. A child passes through three steps: spawn creates the pipes and starts it, pump
 * moves the data until the pipes close, and wait_exit collects its status. run_capture takes all
 * three in one call, while start_child stops after the first and wait_child does the rest. For the
 * exit, mark_exit_failed and exit_process leave a flag and a code that end_with_failure reads.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"

extern char** environ;

namespace platform {

long process_id() { return long(::getpid()); }

void at_exit(void (*fn)()) { std::atexit(fn); }

void flush_stdout() { std::fflush(stdout); }

bool stdin_is_terminal() { return ::isatty(0) == 1; }

int read_stdin_char() { return std::getchar(); }

namespace detail {
extern void (*g_exit_hook)(int);

namespace {
bool g_exit_failed = false;
int g_exit_code = 0;  // the code given to exit_process (0 for a return from main)

// The last routine of the exit: it runs after every other one (it is registered before
// main, ahead of them all), so the other routines have written what they could.
void end_with_failure() {
  if (!g_exit_failed || g_exit_code != 0) return;
  // _exit skips the flushing of stdio, so every open output stream is written out here first.
  std::fflush(nullptr);
  ::_exit(1);
}
}  // namespace

void register_exit_check() {
  // The static initialiser runs once, so further calls register nothing. atexit routines run in
  // reverse order, which puts the first one registered last.
  static const bool registered = (std::atexit(end_with_failure), true);
  (void)registered;
}

// Before main, so that the check is the first routine registered.
const bool g_exit_check_at_start = (register_exit_check(), true);
}  // namespace detail

void mark_exit_failed() {
  detail::register_exit_check();
  detail::g_exit_failed = true;
}

[[noreturn]] void exit_process(int code) {
  detail::g_exit_code = code;
  if (detail::g_exit_hook) detail::g_exit_hook(code);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void write_stdout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void write_stderr(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

namespace {
volatile std::sig_atomic_t g_termination = 0;
extern "C" void note_termination(int) { g_termination = 1; }
}  // namespace

void catch_termination_signals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = note_termination;
  sigemptyset(&sa.sa_mask);
  // With SA_RESTART an interrupted read resumes by itself, but poll still returns EINTR, so loops
  // around poll must handle it.
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

bool termination_requested() { return g_termination != 0; }

std::uint64_t available_memory() {
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return std::uint64_t(pages) * std::uint64_t(size);
}

namespace {

// The child's environment: ours, with the given entries replacing or removing variables.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  // vars holds the values and order the sequence of names. A removed name is skipped when the list
  // is built: A=1 and B=2 with the extras B= and C=3 give A=1 and C=3.
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (const std::string& e : environment()) {
    auto eq = e.find('=');
    if (eq == std::string::npos) continue;
    std::string k = e.substr(0, eq);
    if (!vars.count(k)) order.push_back(k);
    vars[k] = e.substr(eq + 1);
  }
  for (const std::string& e : extra) {
    auto eq = e.find('=');
    if (eq == std::string::npos) continue;
    std::string k = e.substr(0, eq);
    std::string v = e.substr(eq + 1);
    if (v.empty()) {
      vars.erase(k);
    } else {
      if (!vars.count(k)) order.push_back(k);
      vars[k] = v;
    }
  }
  std::vector<std::string> out;
  for (const std::string& k : order)
    if (auto it = vars.find(k); it != vars.end()) out.push_back(k + "=" + it->second);
  return out;
}

// The parent's side of a started child: pid stays -1 when the start failed, and a descriptor is -1
// when there is no such pipe or pump has closed it.
struct Spawned {
  pid_t pid = -1;
  int in_fd = -1, out_fd = -1, err_fd = -1;
};

Spawned spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              std::string_view cwd, bool want_input, bool want_err) {
  Spawned s;
  if (argv.empty()) return s;
  int in_p[2] = {-1, -1}, out_p[2] = {-1, -1}, err_p[2] = {-1, -1};
  // Close-on-exec keeps the raw pipe ends out of the child; the copies dup2 makes lose the flag
  // and stay open. A child holding the write end of its own input would never see that input end.
  if (::pipe2(out_p, O_CLOEXEC) != 0) return s;
  if (want_err && ::pipe2(err_p, O_CLOEXEC) != 0) return s;
  if (want_input && ::pipe2(in_p, O_CLOEXEC) != 0) return s;

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Without a pipe the child reads /dev/null and meets the end of input at once. Without want_err
  // it shares our standard error.
  if (want_input) posix_spawn_file_actions_adddup2(&fa, in_p[0], 0);
  else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_p[1], 1);
  if (want_err) posix_spawn_file_actions_adddup2(&fa, err_p[1], 2);
  std::string dir = cwd.empty() ? std::string() : resolve(cwd);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  // An ignored signal stays ignored across exec, so SIGPIPE has to be reset explicitly.
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = argv;
  args[0] = resolve(args[0]);
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envs = child_environment(env);
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  pid_t pid;
  // The error comes back as the return value, not in errno.
  int rc = ::posix_spawnp(&pid, args[0].c_str(), &fa, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(out_p[1]);
  // Our copies of the child's ends must go: while we hold a write end, reading the other end never
  // reports end of file.
  if (want_err) ::close(err_p[1]);
  if (want_input) ::close(in_p[0]);
  if (rc != 0) {
    ::close(out_p[0]);
    if (want_err) ::close(err_p[0]);
    if (want_input) ::close(in_p[1]);
    set_last_error_from_errno(rc);
    return s;
  }
  s.pid = pid;
  s.out_fd = out_p[0];
  s.err_fd = want_err ? err_p[0] : -1;
  s.in_fd = want_input ? in_p[1] : -1;
  return s;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Feeds `input` and drains both outputs until the child closes them.
void pump(Spawned& s, std::string_view input, std::string& out, std::string& err) {
  std::size_t written = 0;
  if (s.in_fd >= 0 && input.empty()) {
    ::close(s.in_fd);
    s.in_fd = -1;
  }
  char buf[65536];
  while (s.out_fd >= 0 || s.err_fd >= 0 || s.in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    int io = -1, ie = -1, ii = -1;
    if (s.out_fd >= 0) { fds[n] = {s.out_fd, POLLIN, 0}; io = n++; }
    if (s.err_fd >= 0) { fds[n] = {s.err_fd, POLLIN, 0}; ie = n++; }
    if (s.in_fd >= 0) { fds[n] = {s.in_fd, POLLOUT, 0}; ii = n++; }
    if (::poll(fds, nfds_t(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int idx, int& fd, std::string& sink) {
      // A hang-up also leads to a read, which first takes data still in the pipe and then returns
      // 0, the sign to close.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) sink.append(buf, std::size_t(r));
      else if (r == 0 || errno != EINTR) { ::close(fd); fd = -1; }
    };
    drain(io, s.out_fd, out);
    drain(ie, s.err_fd, err);
    if (ii >= 0 && (fds[ii].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = ::write(s.in_fd, input.data() + written, input.size() - written);
      if (w > 0) written += std::size_t(w);
      // When the child stops reading, the rest of the input is dropped and its output is still
      // drained. This needs SIGPIPE ignored, as run_capture sees to.
      if (w < 0 && errno != EINTR && errno != EAGAIN) written = input.size();
      if (written >= input.size()) { ::close(s.in_fd); s.in_fd = -1; }
    }
  }
}

}  // namespace

RunResult run_capture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      std::string_view cwd, std::string_view input) {
  RunResult r;
  ::signal(SIGPIPE, SIG_IGN);
  Spawned s = spawn(argv, env, cwd, true, true);
  if (s.pid < 0) return r;
  r.started = true;
  // The output is drained before the wait, since a child blocked on a full pipe would never exit.
  pump(s, input, r.out, r.err);
  r.exit_code = wait_exit(s.pid);
  return r;
}

Child start_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  std::string_view cwd) {
  Child c;
  Spawned s = spawn(argv, env, cwd, false, false);
  if (s.pid < 0) return c;
  c.pid = s.pid;
  // The descriptor now belongs to c and is closed by the pump in wait_child. Until then the child
  // blocks once its output fills the pipe.
  c.out_fd = s.out_fd;
  return c;
}

RunResult wait_child(Child& child) {
  RunResult r;
  if (child.pid < 0) return r;
  r.started = true;
  Spawned s;
  s.pid = pid_t(child.pid);
  s.out_fd = child.out_fd;
  pump(s, {}, r.out, r.err);
  r.exit_code = wait_exit(s.pid);
  // A second call with the same Child then returns at once with started false.
  child.pid = -1;
  child.out_fd = -1;
  return r;
}

bool raise_open_file_limit(long want) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const rlim_t need = rlim_t(want < 0 ? 0 : want);
  // With a soft limit of 1024 and a hard one of 4096, want 2048 raises the soft limit, and want
  // 8192 returns false and changes nothing.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need) {
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < need) return false;
    limit.rlim_cur = need;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  return true;
}

}  // namespace platform
