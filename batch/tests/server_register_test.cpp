// A demon's registration, branch by branch: a new demon's list with a queued task, a lost one
// and a free slot; a registered demon whose list no longer reports its running zone; a task
// reported while offered; a zone another demon had taken; another task running in the zone;
// a refused demon's reported task; each with its traces and the server's state after it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "batch/tests/server_kit.h"
#include "core/hooks.h"
#include "core/status.h"

namespace {

using namespace serverkit;
using batch::Server;

const std::string kZa = "\\reg\\za", kIa = "0000000A";
const std::string kZb = "\\reg\\zb", kIb = "0000000B";
// Joins directly onto the command in an expected zone line, so the leading space is part of it:
// "run job" + kRunning + " host d0".
const std::string kRunning = " s" + std::to_string(batch::kTaskRunning);

// The queue, the demons and the zone entries.
std::string state_text() {
  // The expected lines of the cases are compared with this text, so a change of format here must
  // be made in them too. A missing command or host is written "-".
  std::string out;
  for (batch::wtask* p = batch::WaitListHead(); p; p = p->next)
    out += core::format("queued %s %s %s s%d r%lld\n", p->cmd.c_str(), p->zone.c_str(), p->demon_host.c_str(),
                        int(p->state), static_cast<long long>(p->restart_time));
  for (const batch::DemonEntry& d : Server().demons)
    if (d.registered())
      out += core::format("demon %s used %d allowed %d offered %s\n", d.host.c_str(), d.nb_used, d.zones_allowed,
                          d.offered ? d.offered->cmd.c_str() : "-");
  // The demon of a zone is printed as its number, not its host: where d1 starts before d0, "demon
  // 1" means d0. A zone with no running task shows state -1.
  for (const batch::ZoneUsage& u : Server().zones)
    if (u.used())
      out += core::format("zone %s demon %d cmd %s sent %d run %s s%d host %s\n", u.zone.c_str(), u.demon,
                          u.cmd ? u.cmd->c_str() : "-", u.sent, u.run_wtask ? u.run_wtask->cmd.c_str() : "-",
                          u.run_wtask ? int(u.run_wtask->state) : -1, u.run_wtask ? u.run_wtask->demon_host.c_str() : "-");
  return out;
}

struct Case {
  const char* name;
  std::function<void()> before;  // what the server holds before the registration
  std::string host;
  // One {command, zone, id} per slot the demon reports; three empty strings stand for a slot
  // without a task.
  std::vector<std::vector<std::string>> slots;
  int reply_type;
  // Each is looked for up to its line end, in no particular order; traces not listed here do not
  // fail the case.
  std::vector<std::string> traced;  // lines the registration traces
  std::vector<std::string> state;   // lines of the state after it
};

class BatchServerRegister : public ServerTest {};

TEST_F(BatchServerRegister, EachBranchOfARegistrationTracesAndLeavesItsState) {
  // In the first case d0 reports three slots: "queued" is found in the waiting list and "lost" is
  // not, yet both end up running in their zones, which gives 2 used + 1 free = 3.
  const Case cases[] = {
      {"a new demon reports a queued task and a lost one",
       [] { submit({exec_record("queued", kZa, kIa)}); },
       "d0",
       {{"queued", kZa, kIa}, {"lost", kZb, kIb}, {"", "", ""}},
       batch::ZLM_REPLY_OK,
       {"Unregistered Demon d0 is registering [3] :", "\t(0) " + kZa + " [" + kIa + "] : queued", "\t(2) no task",
        "REGISTER : unattributed zone [0 : " + kZa + "] -> demon d0",
        "\twtask queued (zone " + kZa + ") found in waitlist -> run_wtask",
        "\twtask lost (registered zone " + kZb + ") not found in waitlist",
        "\tdemon d0 is registered with 1 free, 2 used / 3 total workzone usage"},
       {"demon d0 used 2 allowed 3 offered -", "zone " + kZa + " demon 0 cmd queued sent 1 run queued" + kRunning + " host d0",
        "zone " + kZb + " demon 0 cmd lost sent 1 run lost" + kRunning + " host d0"}},
      {"a registered demon no longer reports the zone it ran",
       [] {
         starting("d0", 2);
         // Both tasks share zone a, and only "job" is running when d0 registers again with two
         // empty slots; the stop trace must name that one.
         submit({exec_record("job", kZa, kIa), exec_record("next", kZa, kIa)});
         run_next("d0");
       },
       "d0",
       {{"", "", ""}, {"", "", ""}},
       batch::ZLM_REPLY_OK,
       {"Registered Demon d0 [2] is registering again :", "STOPPING running task 'job' in zone " + kZa + " [" + kIa + "] (demon d0)"},
       {"demon d0 used 1 allowed 2 offered -"}},
      {"a registered demon reports the task it was offered",
       [] {
         starting("d0", 2);
         submit({exec_record("job", kZa, kIa)});
         ask("d0");
         // The exchange stops before the acknowledge, so the task is still offered, not running.
         // The registration has to find it on the demon's side and clear the offer.
         checkzone("d0", kZa, kIa, 1);
       },
       "d0",
       {{"job", kZa, kIa}, {"", "", ""}},
       batch::ZLM_REPLY_OK,
       {"REGISTER : attributed zone [" + kZa + "] used by demon d0", "\t -> Zone " + kZa + " (0) was already set to demon d0",
        "\twtask job (zone " + kZa + ") found in DemonList -> run_wtask"},
       {"demon d0 used 1 allowed 2 offered -", "zone " + kZa + " demon 0 cmd job sent 1 run job" + kRunning + " host d0"}},
      {"a demon reports a zone another demon had taken",
       [] {
         // d1 must start first: the expected zone line counts on d0 being demon 1.
         starting("d1", 2);
         // Started with 2 slots but registering later with a list of one, hence "allowed 1" for d0
         // in the expected state.
         starting("d0", 2);
         submit({exec_record("job", kZa, kIa, 0, 0, 0, "d1")});
       },
       "d0",
       {{"job", kZa, kIa}},
       batch::ZLM_REPLY_OK,
       {"Registering demon d0 is working on zone " + kZa + ", but demon d1 has taken it !",
        "\t-> Zone " + kZa + " is now set to demon d0 instead of d1"},
       {"demon d1 used 0 allowed 2 offered -", "demon d0 used 1 allowed 1 offered -",
        "zone " + kZa + " demon 1 cmd job sent 1 run job" + kRunning + " host d0"}},
      {"a demon reports a task other than the zone's running one",
       [] {
         starting("d0", 2);
         submit({exec_record("job", kZa, kIa)});
         // "job" has to be running already, as the report of "other" for the same zone and id is
         // expected to replace it there.
         run_next("d0");
       },
       "d0",
       {{"other", kZa, kIa}, {"", "", ""}},
       batch::ZLM_REPLY_OK,
       {"\tthere is another wtask (job) running in zone " + kZa + " ! REMOVED !!!"},
       {"zone " + kZa + " demon 0 cmd other sent 1 run other" + kRunning + " host d0"}},
      {"a refused demon's reported task leaves the queue",
       [] {
         starting("d0", 1);
         starting("d1", 1, kLoopback2);
         // The only task of d2's list that the server knows. "gone" was never submitted, which
         // produces the "not found" trace.
         submit({exec_record("job", kZb, kIb, 0, batch::kTaskQueuePaused)});
       },
       "d2",
       {{"job", kZb, kIb}, {"gone", kZa, kIa}},
       batch::ZLM_CMD_KILLDEMON,
       {"Demon d2 failed to register, but is working on zone " + kZb + " !",
        "\t-> removing wtask " + kZb + " [" + kIb + "] job",
        "\t-> failed to remove wtask " + kZa + " [" + kIa + "] gone : not found !"},
       {"demon d0 used 0 allowed 1 offered -", "demon d1 used 0 allowed 1 offered -"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a server of its own: the old one ends, its task file is deleted, and only
    // then does the next start, so no queue carries over from the case before.
    batch::Server_End(listener_);
    batch::DeleteTaskFile();
    listener_ = batch::Server_Init();
    // The last case has d0 and d1 registered under this value when d2 asks, and expects d2 to be
    // refused.
    env_.set("ZLM_BATCH_CLIENT", "2");
    c.before();
    batch::Set_Debug_Level(0xFFF);
    // Captured only after c.before(), so a line found in the output comes from the registration
    // and not from the set-up.
    testing::internal::CaptureStdout();
    Exchange x = register_demon(c.host, c.slots);
    const std::string out = testing::internal::GetCapturedStdout();
    batch::Set_Debug_Level(0);
    EXPECT_EQ(x.type(), c.reply_type);
    // The added newline pins the end of the line, while its start is left open.
    for (const std::string& line : c.traced) EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\n" << out;
    const std::string state = state_text();
    for (const std::string& line : c.state) EXPECT_NE(state.find(line + "\n"), std::string::npos) << line << "\n" << state;
    // Nothing of a refused demon's list stays queued; an admitted one's reported tasks
    // left the queue for their zones.
    for (const auto& slot : c.slots) {
      // An empty zone marks a slot without a task, so there is nothing to look up.
      if (slot[1].empty()) continue;
      EXPECT_EQ(batch::FindTask(slot[0], slot[1], slot[2]), nullptr) << slot[0];
    }
  }
}

}  // namespace
