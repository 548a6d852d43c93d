// Scenario driver for the command resolution and the task processes (process-wide caches,
// tables, the working directory and ZLMZONE):
//   resolve <option> <size> <text>...   per text "<status>|<state>|<kind>|<line>"
//   cached <text>                       resolves, sets EXEPATH to $CACHED_EXE, resolves again
//   spawn <flags> <text>...             resolves ("fw") and runs each line with SpawnAndWait;
//                                       per text "<result>" and, with 0x01, "alive <n>"
//   exec [trace] <flags> <command>      ZLMexec; "result <n>"
//   run <mode> <flags> <logname> <cmd> <zone>...
//                                       InitClients, RunClient in each zone, then lets the
//                                       tasks (TASKPROG_WAIT=go) end one after the other
//   close <cmd> <zone>                  starts, waits for gc.pid in the zone, CloseClient
//   closeended <cmd> <zone>             starts, watches the task until it has ended (and is
//                                       reaped), then CloseClient: "close <n>" and a line
//                                       "signal <group|pid|other> <n>" per signal sent
//   piped <cmd> <zone>                  piped start of an echoing task, a message, its output
//   dying <cmd> <zone>                  a piped task moved to the dying processes
//   windows                             the window tools
// Waiting steps run on a replaced clock (a short real pause per step), so that the 1-second
// steps of the task control do not make the run slow.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/commands.h"
#include "batch/processes.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "platform/testing.h"

ZLM_IDENT("tasks.cpp ZLM")

namespace {

std::int64_t g_now = 1000000;
std::int64_t fake_now() { return g_now; }
void fake_sleep(std::int64_t ms) {
  g_now += ms;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
const platform::ClockHooks kHooks{fake_now, fake_sleep};

void out(const std::string& text) {
  platform::write_stdout(text + "\n");
  platform::flush_stdout();
}

std::string status_text(core::FileStatus st) {
  if (st == core::ZF_OK) return "ZF_OK";
  const char* name = core::status_name(st);
  return name ? name : std::to_string(st);
}

const char* kind_text(batch::CommandKind k) {
  switch (k) {
    case batch::CommandKind::none: return "none";
    case batch::CommandKind::path: return "path";
    case batch::CommandKind::procedure: return "procedure";
    case batch::CommandKind::program: return "program";
    case batch::CommandKind::batch_file: return "batch";
    case batch::CommandKind::interpreter: return "interpreter";
  }
  return "?";
}

std::string escaped(const std::string& s) {
  std::string e;
  for (char c : s) e += c == '\n' ? std::string("\\n") : std::string(1, c);
  return e;
}

// Real waiting, for the processes of the tests: at most ten seconds.
template <typename Done>
bool wait_until(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string alive_list(int n) {
  std::string s = "alive";
  for (int i = 0; i < n; ++i) s += " " + std::to_string(batch::ClientAlive(i));
  return s;
}

int resolve(const std::vector<std::string>& a) {
  if (a.size() < 2) return 2;
  const int option = std::atoi(a[0].c_str());
  const int size = std::atoi(a[1].c_str());
  for (std::size_t i = 2; i < a.size(); ++i) {
    std::string line = "untouched";
    const core::FileStatus st = batch::SearchCommand(a[i], line, size, option);
    out(status_text(st) + "|" + std::to_string(batch::GetResolveState()) + "|" +
        kind_text(batch::GetResolveKind()) + "|" + line);
  }
  return 0;
}

int cached(const std::vector<std::string>& a) {
  if (a.size() != 1) return 2;
  std::string line;
  batch::SearchCommandFw(a[0], line, 512);
  out(line);
  platform::set_env("EXEPATH", platform::get_env("CACHED_EXE").value_or(""));
  batch::SearchCommandFw(a[0], line, 512);
  out(line);
  // A program is looked up anew: only the interpreters are kept.
  batch::SearchCommandFw("other", line, 512);
  out(line);
  return 0;
}

int spawn(const std::vector<std::string>& a) {
  if (a.empty()) return 2;
  const int flags = int(std::strtol(a[0].c_str(), nullptr, 0));
  for (std::size_t i = 1; i < a.size(); ++i) {
    std::string line;
    if (batch::SearchCommandFw(a[i], line, 512) != core::ZF_OK) {
      out("unresolved");
      continue;
    }
    const long r = batch::SpawnAndWait(line, "", flags);
    if (flags & batch::SPAWN_EXITCODE) {
      out(std::to_string(r));
    } else if (flags & batch::SPAWN_WAIT) {
      out(std::string(r > 0 ? "pid" : "no pid") + " alive " + std::to_string(batch::ProcessAlive(r)));
    } else {
      // Not waited for: it reads as running until it has ended, then as ended.
      const bool ended = wait_until([r] { return batch::ProcessAlive(r) != 1; });
      out(std::string(ended ? "ended" : "running") + " alive " + std::to_string(batch::ProcessAlive(r)));
    }
  }
  return 0;
}

int exec(std::vector<std::string> a) {
  if (!a.empty() && a[0] == "trace") {
    core::set_trace(1);
    a.erase(a.begin());
  }
  if (a.size() != 2) return 2;
  const long r = batch::ZLMexec(a[1], "", int(std::strtol(a[0].c_str(), nullptr, 0)));
  out("result " + std::to_string(r));
  return 0;
}

int run(const std::vector<std::string>& a) {
  if (a.size() < 5) return 2;
  const int mode = std::atoi(a[0].c_str());
  const int flags = int(std::strtol(a[1].c_str(), nullptr, 0));
  const std::vector<std::string> zones(a.begin() + 4, a.end());
  int child_index[batch::kClientSlots];
  child_index[3] = 77;
  batch::InitClients(child_index);
  out("index " + std::to_string(child_index[0]) + " " + std::to_string(child_index[3]) + " " +
      std::to_string(child_index[19]));
  const std::string cwd = platform::current_directory();
  for (const std::string& zone : zones) {
    const int slot = batch::RunClient(a[3], zone, a[2], flags, mode);
    out("slot " + std::to_string(slot) + " state " + std::to_string(batch::GetResolveState()));
    if (slot >= 0) {
      const batch::ClientSlot& s = batch::GetClientSlot(slot);
      out("title " + s.title);
      out(std::string("pid ") + (s.pid > 0 ? "set" : "none") + " tid " + (s.tid == s.pid ? "pid" : "other") +
          " relay " + std::to_string(s.relay_state));
    }
  }
  out("cwd " + std::string(platform::current_directory() == cwd ? "kept" : "changed"));
  out("ZLMZONE " + platform::get_env("ZLMZONE").value_or("(unset)"));
  platform::set_clock_hooks(&kHooks);
  // The tasks wait for "go" in their zone: the first ends alone.
  int n = 0;
  while (n < int(zones.size()) && batch::GetClientSlot(n).relay_state != -1) ++n;
  if (n == 0) return 0;
  platform::write_file(zones[0] + "/go", "");
  batch::WaitClientEnd(0);
  out(alive_list(n));
  for (int i = 1; i < n; ++i) platform::write_file(zones[std::size_t(i)] + "/go", "");
  for (int i = 1; i < n; ++i) batch::WaitClientEnd(i);
  out(alive_list(n));
  for (int i = 0; i < n; ++i) batch::EndClient(i);
  out("free " + std::to_string(batch::GetClientSlot(0).relay_state) + " " +
      std::to_string(batch::GetClientSlot(0).pid));
  return 0;
}

long read_pid(const std::string& file) {
  const std::string text = platform::read_file(file).value_or("");
  return std::atol(text.c_str());
}

int close(const std::vector<std::string>& a) {
  if (a.size() != 2) return 2;
  const std::string& zone = a[1];
  batch::InitClients(nullptr);
  const int slot = batch::RunClient(a[0], zone, "", 0, 1);
  out("slot " + std::to_string(slot) + " state " + std::to_string(batch::GetResolveState()));
  if (slot < 0) return 0;
  const bool started = wait_until([&zone] {
    const std::string t = platform::read_file(zone + "/gc.pid").value_or("");
    return !t.empty() && t.back() == '\n';
  });
  out(std::string("grandchild ") + (started ? "started" : "missing"));
  const long pids[3] = {batch::GetClientSlot(slot).pid, read_pid(zone + "/sh.pid"), read_pid(zone + "/gc.pid")};
  std::string before = "before";
  for (long p : pids) before += " " + std::to_string(batch::ProcessAlive(p));
  out(before);
  const auto t0 = std::chrono::steady_clock::now();
  out("close " + std::to_string(batch::CloseClient(slot)));
  const bool gone = wait_until([&pids] {
    for (long p : pids)
      if (batch::ProcessAlive(p) == 1) return false;
    return true;
  });
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  out(std::string(gone ? "all ended" : "still running") + (ms < 5000 ? " in time" : " late"));
  out("slot free " + std::to_string(batch::GetClientSlot(slot).relay_state));
  return 0;
}

std::vector<std::pair<long, int>> g_signals;
void observe(long target, int signal) { g_signals.emplace_back(target, signal); }

int close_ended(const std::vector<std::string>& a) {
  if (a.size() != 2) return 2;
  batch::InitClients(nullptr);
  const int slot = batch::RunClient(a[0], a[1], "", 0, 1);
  out("slot " + std::to_string(slot));
  if (slot < 0) return 0;
  const long pid = batch::GetClientSlot(slot).pid;
  out(std::string("ended ") + (wait_until([slot] { return batch::ClientAlive(slot) != 1; }) ? "yes" : "no"));
  platform::set_signal_observer(observe);
  out("close " + std::to_string(batch::CloseClient(slot)));
  platform::set_signal_observer(nullptr);
  for (const auto& [target, signal] : g_signals)
    out(std::string("signal ") + (target == -pid ? "group" : target == pid ? "pid" : "other") + " " +
        std::to_string(signal));
  return 0;
}

int piped(const std::vector<std::string>& a) {
  if (a.size() != 2) return 2;
  const std::string& zone = a[1];
  batch::SetCommsVerbose(1);
  batch::InitClients(nullptr);
  const int slot = batch::RunClient(a[0], zone, "task.log", 0x02, 0);
  out("slot " + std::to_string(slot));
  if (slot < 0) return 0;
  const batch::ClientSlot& s = batch::GetClientSlot(slot);
  out("piped " + std::to_string(batch::IsClientPiped(slot)) + " pipes " +
      std::to_string(batch::ClientHasPipes(slot)) + " relay " + std::to_string(s.relay_state) +
      " relay alive " + std::to_string(batch::HandleAlive(s.relay_process)));
  out("sent " + std::to_string(batch::SendMessage(slot, "hello")));
  std::string got;
  wait_until([&] {
    char buffer[65];
    const int n = batch::ReadClientOutput(slot, buffer, 64);
    if (n > 0) got += std::string(buffer, std::size_t(n));
    return got.find("hello\n") != std::string::npos;
  });
  out("read " + escaped(got));
  const long task = s.pid;
  const long relay = s.relay_process;
  out("end " + std::to_string(batch::EndClient(slot)));
  const bool relay_done = wait_until([&] {
    return platform::read_file(zone + "/ttyrelay.out").value_or("").find("killed\n") != std::string::npos;
  });
  out(std::string("relay ") + (relay_done ? "killed" : "running"));
  out("relayed " + escaped(platform::read_file(zone + "/ttyrelay.out").value_or("")));
  // Its input closed, the echoing task ends.
  out(std::string("task ") + (wait_until([task] { return batch::ProcessAlive(task) != 1; }) ? "ended" : "running"));
  wait_until([relay] { return batch::ProcessAlive(relay) != 1; });
  out("not piped " + std::to_string(batch::SendMessage(slot, "x")) + " " +
      std::to_string(batch::ReadClientOutput(slot, nullptr, 0)));
  return 0;
}

int dying(const std::vector<std::string>& a) {
  if (a.size() != 3) return 2;
  batch::InitClients(nullptr);
  long pids[2];
  for (int i = 0; i < 2; ++i) {
    const int slot = batch::RunClient(a[0], a[std::size_t(i) + 1], "", 0, 0);
    out("slot " + std::to_string(slot));
    if (slot != i) return 0;
    pids[i] = batch::GetClientSlot(slot).pid;
    // The task's two lines are in the pipe before it is moved.
    wait_until([slot] { return platform::pending_bytes(batch::GetClientSlot(slot).output_descriptor) >= 20; });
  }
  platform::set_clock_hooks(&kHooks);
  for (int i = 0; i < 2; ++i) {
    const int moved = batch::MakeClientDying(i, 2);
    out("dying " + std::to_string(moved) + " count " + std::to_string(batch::DyingProcessCount()));
    batch::EndClient(i);
  }
  batch::SetCommsVerbose(1);
  for (int second = 0; second < 8 && batch::DyingProcessCount() > 0; ++second) {
    if (second == 3) {
      // The second task ends by itself after its kill message.
      platform::write_file(a[2] + "/go", "");
      wait_until([&pids] { return batch::ProcessAlive(pids[1]) != 1; });
    }
    const int active = batch::CheckDyingProcesses();
    out("check " + std::to_string(active) + " countdown " +
        std::to_string(batch::GetDyingProcess(0).countdown) + " " +
        std::to_string(batch::GetDyingProcess(1).countdown));
    g_now += 1000;
  }
  out("count " + std::to_string(batch::DyingProcessCount()) + " alive " +
      std::to_string(batch::ProcessAlive(pids[0]) == 1) + std::to_string(batch::ProcessAlive(pids[1]) == 1));
  batch::SetCommsVerbose(0);

  // A full table of long countdowns: the newcomer is killed at once.
  auto sleepers = [] {
    std::vector<long> v;
    for (int i = 0; i <= batch::kDyingSlots; ++i) v.push_back(batch::SpawnProcess("/bin/sleep 60", "", batch::SPAWN_DETACHED));
    return v;
  };
  std::vector<long> first = sleepers();
  for (int i = 0; i < batch::kDyingSlots; ++i) batch::AddDyingProcess(first[std::size_t(i)], 9999, -1, -1, -1);
  const int refused = batch::AddDyingProcess(first.back(), 3, -1, -1, -1);
  out("refused " + std::to_string(refused) + " count " +
      std::to_string(batch::DyingProcessCount()) + " killed " + std::to_string(batch::ProcessAlive(first.back()) == 0));
  batch::KillDyingProcesses();
  int running = 0;
  for (long p : first) running += batch::ProcessAlive(p) == 1;
  out("after kill count " + std::to_string(batch::DyingProcessCount()) + " running " + std::to_string(running));

  // One shorter countdown among them: that entry is evicted, its process killed.
  std::vector<long> second = sleepers();
  for (int i = 0; i < batch::kDyingSlots; ++i)
    batch::AddDyingProcess(second[std::size_t(i)], i == 7 ? 50 : 9999, -1, -1, -1);
  platform::Pipe p;
  platform::make_pipe(p);
  const int evicted = batch::AddDyingProcess(second.back(), 100, p.read, p.write, p.read);
  out("evicted at " + std::to_string(evicted) +
      " count " + std::to_string(batch::DyingProcessCount()) + " killed " +
      std::to_string(batch::ProcessAlive(second[7]) == 0) + " newcomer " +
      std::to_string(batch::GetDyingProcess(7).pid == second.back()));
  batch::KillDyingProcesses();
  running = 0;
  for (long q : second) running += batch::ProcessAlive(q) == 1;
  out("after kill count " + std::to_string(batch::DyingProcessCount()) + " running " + std::to_string(running));
  return 0;
}

int windows() {
  batch::ListAllWindows();
  batch::ListThreadWindows(5, 7);
  out("child " + std::to_string(batch::Search_ChildWindow(3, 0)));
  out("thread " + std::to_string(batch::Search_Thread(4, 0)));
  out("vdm " + std::to_string(batch::Search_VDM_Window(1, 2)) + std::to_string(batch::Search_VDM_SubWindows(1, 2)) +
      std::to_string(batch::Search_VDM_Thread(1, 2)));
  out("kill " + std::to_string(batch::KillThread(9)));
  batch::ShowLastError(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  platform::ignore_broken_pipe();  // as the demon does: its tasks must still get the default
  const std::string scenario = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  int rc = 2;
  if (scenario == "resolve") rc = resolve(args);
  else if (scenario == "cached") rc = cached(args);
  else if (scenario == "spawn") rc = spawn(args);
  else if (scenario == "exec") rc = exec(args);
  else if (scenario == "run") rc = run(args);
  else if (scenario == "close") rc = close(args);
  else if (scenario == "closeended") rc = close_ended(args);
  else if (scenario == "piped") rc = piped(args);
  else if (scenario == "dying") rc = dying(args);
  else if (scenario == "windows") rc = windows();
  platform::exit_process(rc);
}
