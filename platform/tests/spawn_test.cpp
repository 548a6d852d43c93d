// Task processes of the host layer: how a child is started (its standard streams, its
// descriptors, its signals, its session), how its end is seen and how it is ended.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/spawn.h"
#include "platform/testing.h"
#include "tools/testkit/testkit.h"

extern char** environ;

using testkit::TempDir;

namespace {

// Everything a child writes into the pipe, until it closes it.
std::string drain(platform::Pipe& p) {
  platform::close_descriptor(p.write);
  p.write = -1;
  std::string out;
  char buf[512];
  long long n;
  while ((n = platform::read_descriptor(p.read, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
  platform::close_descriptor(p.read);
  p.read = -1;
  return out;
}

// Reads one line from the pipe (the child goes on running).
std::string read_line(int fd) {
  std::string line;
  char c;
  while (platform::read_descriptor(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

long spawn_sh(const std::string& script, int output = 1, bool session = false) {
  platform::SpawnRequest r;
  r.argv = {"/bin/sh", "-c", script};
  r.output = output;
  r.new_session = session;
  return platform::spawn_process(r);
}

// A script that starts a grandchild in the background and prints its pid, run as the leader
// of a session of its own: the leader's pid, and the grandchild's.
long spawn_with_grandchild(const std::string& script, long& grandchild) {
  platform::Pipe p;
  if (!platform::make_pipe(p)) return -1;
  const long pid = spawn_sh(script, p.write, true);
  platform::close_descriptor(p.write);
  if (pid > 0) {
    const std::string line = read_line(p.read);
    grandchild = line.empty() ? -1 : std::stol(line);
  }
  platform::close_descriptor(p.read);
  return pid;
}

// Waits (in real time, at most five seconds) until the process is no longer running.
bool ends_soon(long pid) {
  for (int i = 0; i < 500; ++i) {
    if (platform::process_alive(pid) != 1) return true;
    ::usleep(10000);
  }
  return false;
}

}  // namespace

TEST(Spawn, ExecFailuresAreReportedByTheStart) {
  TempDir t;
  platform::SpawnRequest r;
  r.argv = {t.file("missing")};
  EXPECT_EQ(platform::spawn_process(r), -1);
  EXPECT_EQ(platform::last_spawn_error(), ENOENT);
  EXPECT_FALSE(platform::spawn_error_is_transient(platform::last_spawn_error()));

  ASSERT_TRUE(testkit::write_bytes(t.file("plain.txt"), "not a program\n"));
  r.argv = {t.file("plain.txt")};
  EXPECT_EQ(platform::spawn_process(r), -1);
  EXPECT_EQ(platform::last_spawn_error(), EACCES);
  EXPECT_FALSE(platform::spawn_error_is_transient(EACCES));
  EXPECT_TRUE(platform::spawn_error_is_transient(EAGAIN));

  // A bare name is searched along PATH; one that is nowhere fails the same way.
  r.argv = {"no-such-program-anywhere"};
  EXPECT_EQ(platform::spawn_process(r), -1);
  EXPECT_EQ(platform::last_spawn_error(), ENOENT);
}

TEST(Spawn, ExitStatusAndEndOfAReapedChild) {
  long pid = spawn_sh("exit 7");
  ASSERT_GT(pid, 0);
  platform::ExitStatus s = platform::wait_process(pid);
  EXPECT_TRUE(s.known);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 7);
  // Reaped, it reads as ended, and its status stays readable.
  EXPECT_EQ(platform::process_alive(pid), 0);
  EXPECT_EQ(platform::process_alive(pid), 0);
  EXPECT_EQ(platform::wait_process(pid).code, 7);

  long killed = spawn_sh("kill -TERM $$");
  ASSERT_GT(killed, 0);
  s = platform::wait_process(killed);
  EXPECT_FALSE(s.exited);
  EXPECT_EQ(s.signal, SIGTERM);

  // A child that ended without anyone waiting reads as ended once it is gone, never as a
  // running zombie.
  long quick = spawn_sh("exit 0");
  EXPECT_TRUE(ends_soon(quick));
  EXPECT_EQ(platform::process_alive(quick), 0);

  // Not a child of ours: asked with a signal.
  EXPECT_EQ(platform::process_alive(long(::getpid())), 1);
  EXPECT_EQ(platform::process_alive(-1), -1);
  EXPECT_FALSE(platform::wait_process(long(::getpid())).known);
}

TEST(Spawn, ChildGetsNullInputDefaultSigpipeNoOtherDescriptorsAndItsSession) {
  platform::ignore_broken_pipe();
  // A descriptor of ours without close-on-exec must not reach the child.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  platform::Pipe p;
  ASSERT_TRUE(platform::make_pipe(p));
  const std::string script =
      "readlink /proc/$$/fd/0; "
      "grep '^SigIgn' /proc/$$/status; "
      "ls /proc/$$/fd | sort -n | tr '\\n' ' '; echo; "
      "read -r l < /proc/$$/stat; set -- $l; echo \"pid=$1 group=$5 session=$6\"";
  long pid = spawn_sh(script, p.write, true);
  ASSERT_GT(pid, 0);
  const std::string out = drain(p);
  EXPECT_EQ(platform::wait_process(pid).code, 0);
  ::close(leaked);
  ::signal(SIGPIPE, SIG_DFL);

  EXPECT_NE(out.find("/dev/null\n"), std::string::npos) << out;
  // SIGPIPE is signal 13: bit 12 of the ignored mask must be clear.
  auto at = out.find("SigIgn:");
  ASSERT_NE(at, std::string::npos) << out;
  unsigned long long mask = std::stoull(out.substr(at + 7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << 12), 0u) << out;
  // Only the three standard streams.
  EXPECT_NE(out.find("\n0 1 2 \n"), std::string::npos) << out;
  const std::string id = std::to_string(pid);
  EXPECT_NE(out.find("pid=" + id + " group=" + id + " session=" + id), std::string::npos) << out;
}

TEST(Spawn, WithoutNewSessionTheChildStaysInOurs) {
  platform::Pipe p;
  ASSERT_TRUE(platform::make_pipe(p));
  long pid = spawn_sh("read -r l < /proc/$$/stat; set -- $l; echo $6", p.write, false);
  ASSERT_GT(pid, 0);
  const std::string out = drain(p);
  platform::wait_process(pid);
  EXPECT_EQ(out, std::to_string(::getsid(0)) + "\n");
}

TEST(Spawn, OutputAppendedToALogFileOrSentToNull) {
  TempDir t;
  ASSERT_TRUE(testkit::write_bytes(t.file("task.log"), "before\n"));
  platform::SpawnRequest r;
  r.argv = {"/bin/sh", "-c", "echo out; echo err >&2"};
  r.log_file = t.sys() + "\\task.log";
  long pid = platform::spawn_process(r);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(platform::wait_process(pid).code, 0);
  EXPECT_EQ(testkit::read_bytes(t.file("task.log")), "before\nout\nerr\n");

  // Created when missing.
  r.log_file = t.file("new.log");
  pid = platform::spawn_process(r);
  ASSERT_GT(pid, 0);
  platform::wait_process(pid);
  EXPECT_EQ(testkit::read_bytes(t.file("new.log")), "out\nerr\n");

  // -1, or a descriptor that is not open, is /dev/null.
  platform::SpawnRequest n;
  n.argv = {"/bin/sh", "-c", "echo lost; x=$(readlink /proc/$$/fd/1); echo \"$x\" > " + t.file("where")};
  n.output = 987;
  n.error = -1;
  pid = platform::spawn_process(n);
  ASSERT_GT(pid, 0);
  platform::wait_process(pid);
  EXPECT_EQ(testkit::read_bytes(t.file("where")), "/dev/null\n");

  // A log file that cannot be opened fails the start.
  r.log_file = t.file("no/such/dir/x.log");
  EXPECT_EQ(platform::spawn_process(r), -1);
  EXPECT_EQ(platform::last_spawn_error(), ENOENT);

  // A link in the log's place is never followed, a pipe or a directory is no log.
  ASSERT_TRUE(testkit::write_bytes(t.file("target"), "kept\n"));
  ASSERT_EQ(::symlink(t.file("target").c_str(), t.file("link.log").c_str()), 0);
  ASSERT_EQ(::symlink("gone.log", t.file("dangling.log").c_str()), 0);
  ASSERT_EQ(::mkfifo(t.file("fifo.log").c_str(), 0600), 0);
  ASSERT_TRUE(platform::make_directory(t.file("dir.log")));
  const struct {
    const char* name;
    int error;
  } refused[] = {{"link.log", ELOOP}, {"dangling.log", ELOOP}, {"fifo.log", ENXIO}, {"dir.log", EISDIR}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    r.log_file = t.file(c.name);
    EXPECT_EQ(platform::spawn_process(r), -1);
    EXPECT_EQ(platform::last_spawn_error(), c.error);
    EXPECT_EQ(platform::open_log_file(t.file(c.name)), -1);
    EXPECT_EQ(platform::last_spawn_error(), c.error);
  }
  EXPECT_EQ(testkit::read_bytes(t.file("target")), "kept\n");
  EXPECT_FALSE(testkit::exists(t.file("gone.log")));
}

TEST(Spawn, TerminateEndsTheGroupWithItsGrandchild) {
  long grandchild = -1;
  const long pid = spawn_with_grandchild("sleep 60 & echo $!; wait", grandchild);
  ASSERT_GT(pid, 0);
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(platform::process_alive(grandchild), 1);
  EXPECT_TRUE(platform::terminate_process_group(pid, 5000));
  EXPECT_EQ(platform::process_alive(pid), 0);
  EXPECT_EQ(platform::wait_process(pid).signal, SIGTERM);
  EXPECT_TRUE(ends_soon(grandchild));
  // Gone already: nothing to end.
  EXPECT_FALSE(platform::terminate_process_group(pid, 5000));
}

namespace {
std::int64_t g_fake_now = 0;
std::int64_t fake_now() { return g_fake_now; }
void fake_sleep(std::int64_t ms) { g_fake_now += ms; }
}  // namespace

TEST(Spawn, TerminateKillsWhatIgnoresTheRequestAfterTheGrace) {
  long grandchild = -1;
  const long pid = spawn_with_grandchild("trap '' TERM; sleep 60 & echo $!; wait", grandchild);
  ASSERT_GT(pid, 0);
  ASSERT_GT(grandchild, 0);
  // The grace runs on the replaced clock: no real waiting.
  const platform::ClockHooks hooks{fake_now, fake_sleep};
  platform::set_clock_hooks(&hooks);
  const std::int64_t start = g_fake_now;
  EXPECT_TRUE(platform::terminate_process_group(pid, 3000));
  const std::int64_t waited = g_fake_now - start;
  platform::set_clock_hooks(nullptr);
  EXPECT_GE(waited, 3000);
  EXPECT_LT(waited, 3200);
  EXPECT_EQ(platform::wait_process(pid).signal, SIGKILL);
  EXPECT_TRUE(ends_soon(grandchild));
}

namespace {

// The signals that the module sends to end processes: (target, signal).
std::vector<std::pair<long, int>> g_signals;
void observe(long target, int signal) { g_signals.emplace_back(target, signal); }
struct SignalRecorder {
  SignalRecorder() {
    g_signals.clear();
    platform::set_signal_observer(observe);
  }
  ~SignalRecorder() { platform::set_signal_observer(nullptr); }
};
using Signals = std::vector<std::pair<long, int>>;

}  // namespace

TEST(Spawn, AReapedLeaderIsReachedOnlyThroughItsGroupWhileTheGroupLives) {
  // The leader ends at once; its grandchild stays in the group.
  long grandchild = -1;
  const long pid = spawn_with_grandchild("sleep 60 & echo $!", grandchild);
  ASSERT_GT(pid, 0);
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(platform::wait_process(pid).code, 0);
  SignalRecorder recorder;
  EXPECT_TRUE(platform::terminate_process_group(pid, 5000));
  EXPECT_EQ(g_signals, (Signals{{-pid, SIGTERM}}));
  EXPECT_TRUE(ends_soon(grandchild));
  // The group is gone too: nothing is signalled any more.
  g_signals.clear();
  EXPECT_FALSE(platform::terminate_process_group(pid, 5000));
  EXPECT_FALSE(platform::kill_process(pid));
  EXPECT_EQ(g_signals, Signals{});
}

TEST(Spawn, AReapedChildsPidTakenByAnotherProcessIsNeverSignalled) {
  SignalRecorder recorder;
  // Where the host lets this process choose the next pid (root), a process of the test is
  // made to take the reaped child's number, as the host would give it sooner or later.
  long pid = -1;
  pid_t other = -1;
  bool placed = false;  // the next pid could be set
  for (int attempt = 0; attempt < 200 && (attempt == 0 || other != pid_t(pid)); ++attempt) {
    pid = spawn_sh("exit 0");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(platform::wait_process(pid).code, 0);
    FILE* next = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
    if (!next) break;
    const bool set = std::fprintf(next, "%ld", pid - 1) > 0;
    placed = std::fclose(next) == 0 && set;
    if (!placed) break;
    char sleep_name[] = "sleep";
    char sleep_time[] = "60";
    char* argv[] = {sleep_name, sleep_time, nullptr};
    other = -1;
    ASSERT_EQ(::posix_spawn(&other, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    if (other != pid_t(pid)) {
      ::kill(other, SIGKILL);
      ::waitpid(other, nullptr, 0);
    }
  }
  if (::geteuid() == 0) {
    EXPECT_TRUE(placed);
  }
  const bool reused = placed && other == pid_t(pid);
  if (placed) {
    EXPECT_TRUE(reused) << "the reaped child's pid could not be given to another process";
  }
  EXPECT_FALSE(platform::terminate_process_group(pid, 200));
  EXPECT_FALSE(platform::kill_process(pid));
  EXPECT_EQ(platform::process_alive(pid), 0);
  EXPECT_EQ(g_signals, Signals{});
  if (reused) {
    // The process that holds the number now runs on.
    int status = 0;
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
  }
}

TEST(Spawn, KillEndsTheGroupAndReapsTheChild) {
  long grandchild = -1;
  const long pid = spawn_with_grandchild("sleep 60 & echo $!; wait", grandchild);
  ASSERT_GT(pid, 0);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(platform::kill_process(pid));
  EXPECT_EQ(platform::process_alive(pid), 0);
  EXPECT_EQ(platform::wait_process(pid).signal, SIGKILL);
  EXPECT_TRUE(ends_soon(grandchild));
  EXPECT_FALSE(platform::kill_process(-1));
}

TEST(Spawn, AForgottenChildIsReapedLater) {
  long pid = spawn_sh("exit 0");
  ASSERT_GT(pid, 0);
  platform::forget_child(pid);
  const std::string entry = "/proc/" + std::to_string(pid);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    platform::process_alive(long(::getpid()));  // any later call collects it
    gone = !testkit::exists(entry);
    if (!gone) ::usleep(10000);
  }
  EXPECT_TRUE(gone);
}

TEST(Spawn, PipesTellPendingBytesAndNeverRaiseSigpipe) {
  ::signal(SIGPIPE, SIG_DFL);
  platform::Pipe p;
  ASSERT_TRUE(platform::make_pipe(p));
  ASSERT_TRUE(platform::set_nonblocking(p.write));
  EXPECT_EQ(platform::pending_bytes(p.read), 0);
  std::string block(512, 'x');
  long long total = 0;
  long long w;
  while ((w = platform::write_descriptor(p.write, block.data(), block.size())) > 0) total += w;
  EXPECT_EQ(w, 0);  // full: nothing taken, no error
  EXPECT_GE(total, 4096);
  EXPECT_EQ(platform::pending_bytes(p.read), total);
  char buf[100];
  EXPECT_EQ(platform::read_descriptor(p.read, buf, sizeof buf), 100);
  EXPECT_EQ(platform::pending_bytes(p.read), total - 100);
  EXPECT_TRUE(platform::close_descriptor(p.read));
  // No reader: an error, and this process goes on.
  EXPECT_EQ(platform::write_descriptor(p.write, "a", 1), -1);
  EXPECT_TRUE(platform::close_descriptor(p.write));
  EXPECT_FALSE(platform::close_descriptor(p.write));
  EXPECT_EQ(platform::pending_bytes(p.write), -1);
}

TEST(Spawn, StreamsMayBeGivenInAnyOrder) {
  // Standard input and output of the child exchanged with a pipe each, one of them taking
  // the place of the other's descriptor number.
  platform::Pipe in, out;
  ASSERT_TRUE(platform::make_pipe(in));
  ASSERT_TRUE(platform::make_pipe(out));
  ASSERT_EQ(platform::write_descriptor(in.write, "hello\n", 6), 6);
  platform::close_descriptor(in.write);
  platform::SpawnRequest r;
  r.argv = {"/bin/cat"};
  r.input = in.read;
  r.output = out.write;
  long pid = platform::spawn_process(r);
  ASSERT_GT(pid, 0);
  platform::close_descriptor(in.read);
  EXPECT_EQ(drain(out), "hello\n");
  EXPECT_EQ(platform::wait_process(pid).code, 0);
  EXPECT_STREQ(platform::system_interpreter(), "/bin/sh");
}
