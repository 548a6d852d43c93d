// Scenario driver for the task demon's process-wide state:
//   idle                      IdleWait on a replaced clock: per run of equal pauses
//                             "<ms> x<count>" (600 idle passes, 2 more, an active pass, one
//                             more idle pass)
//   wait                      WaitSeconds(3) on a replaced clock, then WaitSeconds(0)
//   active                    the active list operations on 3 slots, in verbose mode
//   standby <limit>           AskServer against $ZLM_BATCH_SERVER with the stand-by limited to
//                             <limit> seconds: "result <n>", "link_lost <n>"
//   piped <zone>              a piped echoing task (prog) in the zone: its input and output
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "batch/demon.h"
#include "batch/processes.h"
#include "batch/protocol.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "platform/clock.h"
#include "platform/process.h"

// Runs the one scenario named by the first argument on the state that batch::Demon() returns by
// reference, and prints its results as lines. The idle and wait scenarios first install kHooks,
// whose sleep moves a counter instead of pausing; the others keep the real clock. The scenarios
// that work on slots set the slot count, then call InitClients and InitActiveList, and only then
// use slot numbers. An unknown or incomplete command returns 2, a finished one ends in
// exit_process(0).
ZLM_IDENT("demon.cpp ZLM")

namespace {

std::int64_t g_now = 7000000;
std::int64_t g_slept = 0;
std::int64_t fake_now() { return g_now; }
// Advances the clock by the time asked for, so a loop that waits for a deadline on this clock
// still ends, without real delay. g_now runs on across passes, while idle_pass clears g_slept.
void fake_sleep(std::int64_t ms) {
  g_now += ms;
  g_slept += ms;
}
const platform::ClockHooks kHooks{fake_now, fake_sleep};

void out(const std::string& text) {
  platform::write_stdout(text + "\n");
  platform::flush_stdout();
}

// The fixed log name, flags and submission time reappear in the "slot 1" line, which shows what
// the active list keeps of a record.
batch::ExecuteRecord record(const std::string& cmd, const std::string& zone, const std::string& id) {
  batch::ExecuteRecord r;
  r.cmd.set(cmd);
  r.zone.set(zone);
  r.id.set(id);
  r.logname.set("log.txt");
  r.flags = 2;
  r.submission_time = 1234;
  return r;
}

// The pauses of IdleWait, as runs of equal values.
class Runs {
 public:
  // Only neighbours are merged: 5, 5, 9, 5 gives "5 x2", "9 x1", "5 x1", so the order of changes
  // stays visible.
  void add(std::int64_t ms) {
    if (!runs_.empty() && runs_.back().first == ms) ++runs_.back().second;
    else runs_.push_back({ms, 1});
  }
  void print() const {
    for (const auto& [ms, n] : runs_) out(std::to_string(ms) + " x" + std::to_string(n));
  }

 private:
  std::vector<std::pair<std::int64_t, int>> runs_;
};

// Clearing g_slept first makes the recorded value the sum of all sleeps in this one IdleWait call,
// or 0 if it does not sleep.
void idle_pass(Runs& runs, int activity) {
  batch::Demon().activity = activity;
  g_slept = 0;
  batch::IdleWait();
  runs.add(g_slept);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return 2;
  batch::DemonState& d = batch::Demon();
  if (a[0] == "idle") {
    platform::set_clock_hooks(&kHooks);
    Runs runs;
    for (int i = 0; i < 602; ++i) idle_pass(runs, 0);
    idle_pass(runs, 1);
    idle_pass(runs, 0);
    runs.print();
    out("idle " + std::to_string(d.idle_passes) + " activity " + std::to_string(d.activity));
  } else if (a[0] == "wait") {
    platform::set_clock_hooks(&kHooks);
    batch::WaitSeconds(3);
    // Printed before the second call, so it holds the sleep of WaitSeconds(3) alone.
    out("slept " + std::to_string(g_slept));
    batch::WaitSeconds(0);
    out("returned");
  } else if (a[0] == "active") {
    d.slots = 3;
    d.verbose = 1;
    batch::InitClients(d.child_index);
    batch::InitActiveList();
    out("free " + std::to_string(batch::GetFreeActiveSlot()));
    out("create " + std::to_string(batch::CreateActiveTask(record("p1", "\\z1", "00000001"))));
    out("create " + std::to_string(batch::CreateActiveTask(record("p2", "\\z2", "00000002"))));
    // Asks for a zone in use, an unused one, and the first again in capitals, which shows whether
    // case counts.
    out("zone free " + std::to_string(batch::IsZoneFree(record("x", "\\z1", ""))) + " " +
        std::to_string(batch::IsZoneFree(record("x", "\\z3", ""))) + " " +
        std::to_string(batch::IsZoneFree(record("x", "\\Z1", ""))));
    out("find " + std::to_string(batch::FindActiveTask("\\z2")) + " " + std::to_string(batch::FindActiveTask("\\z9")));
    const batch::ActiveTask& t = d.active[1];
    out("slot 1 " + *t.cmd + " " + t.zone + " " + t.id + " " + t.logname + " " + std::to_string(t.flags) + " " +
        std::to_string(t.submission_time) + " " + std::to_string(t.start_time) + " " + std::to_string(t.state));
    // Leaves a gap in front of the slot still in use; the next lines show how it was cleared and
    // whether it is offered again.
    batch::RemoveActiveTask(0);
    const batch::ActiveTask& f = d.active[0];
    out("slot 0 " + std::string(f.cmd ? "cmd" : "none") + " " + std::to_string(f.state) + " " +
        std::to_string(f.start_time) + " " + std::to_string(f.submission_time) + " used " + std::to_string(d.used));
    out("free " + std::to_string(batch::GetFreeActiveSlot()));
    // One of three slots is taken here, so p3 and p4 can fit and p5 meets a full list.
    out("create " + std::to_string(batch::CreateActiveTask(record("p3", "\\z3", "00000003"))));
    out("create " + std::to_string(batch::CreateActiveTask(record("p4", "\\z4", "00000004"))));
    out("create " + std::to_string(batch::CreateActiveTask(record("p5", "\\z5", "00000005"))));
    batch::RemoveActiveTask(1);
    batch::RegisterList list;
    out("register " + std::to_string(batch::MakeRegisterList(list)));
    for (int i = 0; i < 3; ++i) out("[" + list.cmds[std::size_t(i)] + "|" + list.zones[std::size_t(i)] + "|" + list.ids[std::size_t(i)] + "]");
    batch::FreeRegisterList(list);
    batch::FreeActiveList();
    out("after free " + std::to_string(batch::GetFreeActiveSlot()));
  } else if (a[0] == "standby" && a.size() == 2) {
    d.slots = 1;
    d.verbose = 1;
    batch::InitClients(d.child_index);
    batch::InitActiveList();
    batch::SetStandByLimit(std::atoi(a[1].c_str()));
    const int result = batch::AskServer();
    out("result " + std::to_string(result));
    out("link_lost " + std::to_string(d.link_lost));
  } else if (a[0] == "piped" && a.size() == 2) {
    d.slots = 2;
    batch::InitClients(d.child_index);
    batch::InitActiveList();
    out("before " + std::to_string(batch::SendTaskInput(0, "x")));
    // The child number is stored under slot 0: the input and output calls take the slot,
    // CloseClient takes the child number.
    d.child_index[0] = batch::RunClient("prog", a[1], "", 0, 0);
    out("child " + std::to_string(d.child_index[0]));
    // With two slots the valid numbers are 0 and 1, so these lie just beyond either end.
    out("outside " + std::to_string(batch::SendTaskInput(2, "x")) + " " + std::to_string(batch::SendTaskInput(-1, "x")));
    out("send " + std::to_string(batch::SendTaskInput(0, "hello")));
    int blocks = 0;
    // Polls every 10 ms, about 5 seconds at most; if no output comes, 0 is printed instead of
    // hanging.
    for (int i = 0; i < 500 && blocks == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      blocks = batch::CountTaskOutput(0);
    }
    out("blocks " + std::to_string(blocks));
    out("send " + std::to_string(batch::SendTaskInput(0, "again")));
    int total = 0;
    for (int i = 0; i < 500 && total == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      total = batch::DrainTaskOutputs(0);
    }
    out("drained " + std::to_string(total));
    out("none left " + std::to_string(batch::CountTaskOutput(0)) + " " + std::to_string(batch::DrainTaskOutputs(1)));
    batch::SendTaskInput(0, "@KILL@");
    batch::CloseClient(d.child_index[0]);
  } else {
    return 2;
  }
  platform::exit_process(0);
}
