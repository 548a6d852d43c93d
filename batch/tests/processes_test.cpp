// Task processes over a fabricated installation: starts in work zones (slots, the zone as
// working directory, ZLMZONE, window titles, log files), the end and the closing of a task,
// the piped start with its relay, the dying processes, the window tools and the pipe writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "batch/processes.h"
#include "batch/tests/installation.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/spawn.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("processes_test.cpp ZLM")

namespace {

using batchtest::Installation;
using batchtest::lines;
using batchtest::lines_with;
using batchtest::recorded_argv;
using Lines = std::vector<std::string>;

// The driver's own lines (the started tasks write theirs into the same output).
Lines own(const std::string& out, const Lines& prefixes) {
  Lines kept;
  for (const std::string& l : lines(out))
    for (const std::string& p : prefixes)
      if (l.compare(0, p.size(), p) == 0) {
        kept.push_back(l);
        break;
      }
  return kept;
}

const Lines kRunLines = {"index", "slot", "title", "pid", "cwd", "ZLMZONE", "alive", "free"};

}  // namespace

TEST(TaskProcesses, ThreeTasksInThreeZones) {
  Installation inst;
  platform::RunResult r =
      inst.tasks({"run", "1", "0", "", "prog a b", inst.zone(1), inst.zone(2), inst.sys("zones/z3")},
                 {"TASKPROG_WAIT=go"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string z = inst.sys("zones/z");
  EXPECT_EQ(own(r.out, kRunLines),
            (Lines{"index -1 -1 -1",
                   "slot 0 state 1", "title " + z + "1 [1] prog a b", "pid set tid pid relay 0",
                   "slot 1 state 1", "title " + z + "2 [2] prog a b", "pid set tid pid relay 0",
                   "slot 2 state 1", "title " + z + "3 [3] prog a b", "pid set tid pid relay 0",
                   // The demon's directory is kept; ZLMZONE, unset before, is "." afterwards.
                   "cwd kept", "ZLMZONE .",
                   // The end of the first task does not make the others look ended.
                   "alive 0 1 1", "alive 0 0 0",
                   "free -1 -1"}));
  for (int n = 1; n <= 3; ++n) {
    const std::string zone = inst.zone(n);
    EXPECT_EQ(testkit::read_bytes(zone + "/prog.rec"),
              "argv: [" + inst.exe("prog.exe") + "] [a] [b]\n"
              "cwd: " + zone + "\n"
              "ZLMZONE: " + zone + "/\n"
              "sigpipe: default\n"
              "session: leader\n"
              "stdin: /dev/null\n"
              "end\n")
        << n;
  }
  // A ZLMZONE that was set gets its value back.
  r = inst.tasks({"run", "1", "0", "", "prog", inst.zone(1)}, {"TASKPROG_WAIT=go", "ZLMZONE=/elsewhere/"});
  EXPECT_EQ(lines_with(r.out, "ZLMZONE"), Lines{"ZLMZONE /elsewhere/"});
}

TEST(TaskProcesses, LogFileOfEachKindOfCommand) {
  Installation inst;
  const std::string zone = inst.zone(1);
  const std::string log = zone + "/task.log";
  inst.put("zones/z1/task.log", "old line\n");
  // The state is that of the command's resolution: -1 for a text of the main interpreter.
  auto start = [&](const std::string& cmd, const std::string& logname = "task.log", const std::string& state = "1") {
    platform::RunResult r = inst.tasks({"run", "1", "2", logname, cmd, zone}, {"TASKPROG_WAIT=go"});
    EXPECT_EQ(lines_with(r.out, "slot"), Lines{"slot 0 state " + state}) << cmd << "\n" << r.out;
    EXPECT_EQ(lines_with(r.out, "alive"), (Lines{"alive 0", "alive 0"})) << cmd;
  };
  // A program: its output is appended to the log, no redirection among its arguments.
  start("prog a b");
  EXPECT_EQ(recorded_argv(zone + "/prog.rec"), Lines{"argv: [" + inst.exe("prog.exe") + "] [a] [b]"});
  EXPECT_EQ(testkit::read_bytes(log), "old line\nprog: out\nprog: err\n");
  // Through the main interpreter: the log is the system interpreter's output too, never a
  // redirection in its text.
  start("echo from the shell", "task.log", "-1");
  EXPECT_EQ(recorded_argv(zone + "/zlmmain.rec"),
            Lines{"argv: [" + inst.exe("zlmmain.exe") + "] [exec] [-fwd] [/bin/sh] [/C] [echo from the shell]"});
  EXPECT_EQ(testkit::read_bytes(log),
            "old line\nprog: out\nprog: err\nzlmmain: out\nzlmmain: err\nfrom the shell\n");
  // keybatch: the procedure interpreter of ZLMBIN with the text from "keybatch" on.
  start("run keybatch -x $ZLMBIN", "task.log", "-1");
  EXPECT_EQ(recorded_argv(zone + "/zlmcmd01.rec"),
            Lines{"argv: [" + inst.exe("zlmcmd01.exe") + "] [keybatch] [-x] [" + inst.path("exe") + "]"});
  EXPECT_EQ(testkit::read_bytes(log),
            "old line\nprog: out\nprog: err\nzlmmain: out\nzlmmain: err\nfrom the shell\n"
            "zlmcmd01: out\nzlmcmd01: err\n");
  // A log name that would leave the zone, or none: the default log file of the zone.
  start("prog c", "../escape.log");
  start("prog d", "");
  EXPECT_FALSE(testkit::exists(inst.path("zones/escape.log")));
  EXPECT_EQ(testkit::read_bytes(zone + "/jobsub.log"), "prog: out\nprog: err\nprog: out\nprog: err\n");
  // Without the log flag the name is no file.
  platform::RunResult r = inst.tasks({"run", "1", "0", "other.log", "prog e", zone}, {"TASKPROG_WAIT=go"});
  EXPECT_EQ(lines_with(r.out, "slot"), Lines{"slot 0 state 1"});
  EXPECT_FALSE(testkit::exists(zone + "/other.log"));
  EXPECT_NE(r.out.find("prog: out\n"), std::string::npos) << r.out;
}

TEST(TaskProcesses, WindowTitles) {
  Installation inst;
  const std::string long_cmd = "echo " + std::string(300, 'x');
  platform::RunResult r = inst.tasks({"run", "1", "0", "", long_cmd, inst.zone(1)});
  EXPECT_EQ(lines_with(r.out, "title"), Lines{"title " + inst.sys("zones/z1") + " [1]"});
  // A zone path too long for a title of its own: cut to 256 characters.
  std::string deep = "zones/" + std::string(240, 'd');
  ASSERT_TRUE(platform::make_directory(inst.path(deep)));
  r = inst.tasks({"run", "1", "0", "", "prog", inst.path(deep)}, {"TASKPROG_WAIT=go"});
  EXPECT_EQ(lines_with(r.out, "title"), Lines{"title " + inst.sys(deep).substr(0, 256)});
  // Its log's long name is no part of the command line: the task runs, its output in the log.
  r = inst.tasks({"run", "1", "2", "task.log", "echo " + std::string(200, 'y'), inst.path(deep)});
  EXPECT_EQ(lines_with(r.out, "slot"), Lines{"slot 0 state -1"});
  EXPECT_EQ(recorded_argv(inst.path(deep) + "/zlmmain.rec"),
            Lines{"argv: [" + inst.exe("zlmmain.exe") + "] [exec] [-fwd] [/bin/sh] [/C] [echo " +
                  std::string(200, 'y') + "]"});
  EXPECT_EQ(testkit::read_bytes(inst.path(deep) + "/task.log"),
            "zlmmain: out\nzlmmain: err\n" + std::string(200, 'y') + "\n");
}

// A symbolic link at a task's log name (to a file outside the zone, dangling, or to itself)
// is never followed: the task is not started, not tried again, and the refusal is in the
// demon's output; what the link points to is left as it was.
TEST(TaskProcesses, ALinkAtTheLogNameIsRefused) {
  Installation inst;
  const std::string zone = inst.zone(1);
  inst.put("outside.txt", "kept\n");
  const std::vector<std::pair<std::string, std::string>> links = {
      {"to a file outside the zone", inst.path("outside.txt")},
      {"dangling", inst.path("nowhere.txt")},
      {"to itself", "task.log"},
  };
  for (const auto& [what, target] : links) {
    SCOPED_TRACE(what);
    std::filesystem::remove(zone + "/task.log");
    std::filesystem::create_symlink(target, zone + "/task.log");
    for (const std::string cmd : {"prog a", "echo through the shell"}) {
      platform::RunResult r = inst.tasks({"run", "1", "2", "task.log", cmd, zone});
      EXPECT_EQ(lines_with(r.out, "slot"), Lines{"slot -1 state 0"}) << cmd << "\n" << r.out;
      EXPECT_NE(r.out.find("\nClient 0 : log file " + zone + "/task.log refused (" + cmd +
                           ")\n (error 40) :\n\tToo many levels of symbolic links\n\n"),
                std::string::npos)
          << r.out;
      EXPECT_FALSE(testkit::exists(zone + "/prog.rec")) << cmd;
      EXPECT_FALSE(testkit::exists(zone + "/zlmmain.rec")) << cmd;
    }
  }
  EXPECT_EQ(testkit::read_bytes(inst.path("outside.txt")), "kept\n");
  EXPECT_FALSE(testkit::exists(inst.path("nowhere.txt")));
}

TEST(TaskProcesses, AZoneThatCannotBeEnteredStartsNothing) {
  Installation inst;
  platform::RunResult r = inst.tasks({"run", "1", "0", "", "prog a", inst.path("zones/missing")},
                                     {"ZLMZONE=/before/"});
  EXPECT_EQ(own(r.out, kRunLines), (Lines{"index -1 -1 -1", "slot -1 state 0", "cwd kept", "ZLMZONE /before/"}));
  EXPECT_FALSE(testkit::exists(inst.path("work/prog.rec")));
  EXPECT_EQ(r.out.find("prog: out"), std::string::npos);
}

TEST(TaskProcesses, UnstartableAndUnresolvableCommands) {
  Installation inst;
  // Resolved, but the program cannot be run: reported, and not tried again.
  inst.put("exe/broken.exe", "not a program");
  platform::RunResult r = inst.tasks({"run", "1", "0", "", "broken x", inst.zone(1)});
  EXPECT_EQ(lines_with(r.out, "slot"), Lines{"slot -1 state 0"});
  EXPECT_NE(r.out.find("\nClient 0 : process not created (broken x)\n (error 13) :\n\tPermission denied\n\n"),
            std::string::npos)
      << r.out;
  // A path that does not exist.
  r = inst.tasks({"run", "1", "0", "", "./none", inst.zone(1)});
  EXPECT_EQ(lines_with(r.out, "slot"), Lines{"slot -1 state 0"});
  // Twenty tasks fill the slots; the next start finds none free.
  Lines args = {"run", "1", "0", "", "prog"};
  for (int i = 0; i < 21; ++i) args.push_back(inst.zone(1));
  r = inst.tasks(args, {"TASKPROG_WAIT=go"});
  Lines slots = lines_with(r.out, "slot");
  ASSERT_EQ(slots.size(), 21u) << r.out;
  EXPECT_EQ(slots[19], "slot 19 state 1");
  EXPECT_EQ(slots[20], "slot -24 state 1");
}

TEST(TaskProcesses, CloseEndsTheInterpreterTheShellAndAGrandchild) {
  Installation inst;
  platform::RunResult r =
      inst.tasks({"close", "echo $$ > sh.pid; sleep 300 & echo $! > gc.pid; wait", inst.zone(1)});
  EXPECT_EQ(own(r.out, {"slot", "grandchild", "before", "close", "all", "still"}),
            (Lines{"slot 0 state -1", "grandchild started", "before 1 1 1", "close 0", "all ended in time",
                   "slot free -1"}))
      << r.out << r.err;
}

// A task that has ended since the last watch and has been reaped: its pid may be another
// process's by now, so closing it signals nobody by that number; a process left in its
// group is reached through the group.
TEST(TaskProcesses, CloseOfAnEndedTaskNeverSignalsItsPid) {
  Installation inst;
  platform::RunResult r = inst.tasks({"closeended", "exit 0", inst.zone(1)});
  EXPECT_EQ(own(r.out, {"slot", "ended", "close", "signal"}), (Lines{"slot 0", "ended yes", "close 0"}))
      << r.out << r.err;
  r = inst.tasks({"closeended", "sleep 300 & echo $! > gc.pid", inst.zone(1)});
  EXPECT_EQ(own(r.out, {"slot", "ended", "close", "signal"}),
            (Lines{"slot 0", "ended yes", "close 0", "signal group 15"}))
      << r.out << r.err;
  const std::string gc = testkit::read_bytes(inst.zone(1) + "/gc.pid");
  ASSERT_FALSE(gc.empty());
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = platform::process_alive(std::stol(gc)) != 1;
    if (!gone) platform::sleep_ms(10);
  }
  EXPECT_TRUE(gone);
}

TEST(TaskProcesses, PipedStartThroughTheRelay) {
  Installation inst;
  const std::string zone = inst.zone(2);
  platform::RunResult r = inst.tasks({"piped", "prog", zone}, {"TASKPROG_ECHO=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(own(r.out, {"Create", "prog is", "slot", "piped", "sent", "read", "end", "relay", "task", "not"}),
            (Lines{"Create Child [" + inst.exe("prog.exe") + "] is TRUE",
                   "Create Term [" + inst.exe("ttyrelay.exe") + "] is TRUE",
                   "prog is running",
                   "prog is using " + inst.exe("ttyrelay.exe"),
                   "slot 0",
                   "piped 1 pipes 1 relay 1 relay alive 1",
                   "sent 5",
                   "read prog: out\\nprog: err\\nhello\\n",
                   "end 0",
                   "relay killed",
                   "relayed prog: out\\nprog: err\\nhello\\nkilled\\n",
                   "task ended",
                   "not piped -13 -13"}));
  // The relay gets the log file; the task runs in the zone, its input and output piped.
  EXPECT_EQ(recorded_argv(zone + "/ttyrelay.rec"),
            Lines{"argv: [" + inst.exe("ttyrelay.exe") + "] [" + zone + "/task.log]"});
  const std::string record = testkit::read_bytes(zone + "/prog.rec");
  EXPECT_NE(record.find("stdin: pipe:"), std::string::npos) << record;
  EXPECT_NE(record.find("ZLMZONE: " + zone + "/\n"), std::string::npos) << record;
}

TEST(TaskProcesses, DyingProcesses) {
  Installation inst;
  platform::RunResult r = inst.tasks({"dying", "prog", inst.zone(1), inst.zone(2)}, {"TASKPROG_WAIT=go"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Lines got = own(r.out, {"slot", "dying", "Dying", "Comm", "check", "Sending", "Failed", "process", "killing",
                                "count", "refused", "after", "evicted"});
  ASSERT_EQ(got.size(), 25u) << r.out;
  const Lines expected_head = {"slot 0", "slot 1", "dying 1 count 1", "dying 1 count 2",
                               "Communication_Active : 20 octets", "Dying Process 0 : comm is active [cnt = 2]",
                               "Communication_Active : 20 octets", "Dying Process 1 : comm is active [cnt = 2]",
                               // Output relayed within the first second; then the countdowns run.
                               "check 1 countdown 2 2", "check 0 countdown 1 1",
                               "Sending KILL message to dying process 0", "Sending KILL message to dying process 1",
                               "check 0 countdown 5 5"};
  EXPECT_EQ(Lines(got.begin(), got.begin() + 13), expected_head) << r.out;
  // The second ends after its kill message; the first does not and is killed 5 seconds on.
  EXPECT_EQ(got[13].substr(0, 19), "process 1 with pid ");
  EXPECT_EQ(got[13].substr(got[13].size() - 15), " died by itself");
  EXPECT_EQ(Lines(got.begin() + 14, got.begin() + 17),
            (Lines{"check 0 countdown 4 0", "check 0 countdown 3 0", "check 0 countdown 2 0"}));
  EXPECT_EQ(got[17], "check 0 countdown 1 0");
  EXPECT_EQ(got[18].substr(0, 36), "killing updated process 0 with pid =");
  EXPECT_EQ(Lines(got.begin() + 19, got.end()),
            (Lines{"check 0 countdown 0 0", "count 0 alive 00", "refused -1 count 20 killed 1",
                   "after kill count 0 running 0", "evicted at 7 count 20 killed 1 newcomer 1",
                   "after kill count 0 running 0"}));
}

TEST(TaskProcesses, WindowToolsFindNothing) {
  Installation inst;
  platform::RunResult r = inst.tasks({"windows"});
  const Lines got = lines(r.out);
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0].substr(0, 27), "Listing all windows (pid = ");
  EXPECT_EQ(Lines(got.begin() + 1, got.end()),
            (Lines{"Found 0 tids :", "Listing windows of thread 5 (process 7) :",
                   "Search_ChildWindow(3) failed to get WindowThreadProcessId", "child 1",
                   "Search_Thread(4) failed to get WindowThreadProcessId", "thread 1", "vdm 111", "",
                   "KillThread failed (error 38) :", "\tFunction not implemented", "", "kill 0", "", "Error 38 :",
                   "\tFunction not implemented", ""}));
}

TEST(TaskProcesses, WritePipe) {
  EXPECT_EQ(batch::WritePipe(-1, "x", 1), core::ZF_BADUNIT);
  platform::Pipe p;
  ASSERT_TRUE(platform::make_pipe(p));
  EXPECT_EQ(batch::WritePipe(p.write, "x", 0), 0);
  EXPECT_EQ(batch::WritePipe(p.write, "abc", 3), 3);
  char buf[4];
  EXPECT_EQ(platform::read_descriptor(p.read, buf, 4), 3);
  // A pipe that takes nothing: the tenth write that writes nothing gives up.
  ASSERT_TRUE(platform::set_nonblocking(p.write));
  const std::string block(512, 'z');
  while (platform::write_descriptor(p.write, block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(batch::WritePipe(p.write, "y", 1), core::ZF_WRITE);
  // No reader: a failed write, and the process goes on.
  platform::close_descriptor(p.read);
  EXPECT_EQ(batch::WritePipe(p.write, "y", 1), core::ZF_BUSY);
  platform::close_descriptor(p.write);
}

TEST(TaskProcesses, SafeCopy) {
  char target[6] = "zzzzz";
  batch::SafeCopy(target, "abcdefgh", 4);
  EXPECT_STREQ(target, "abc");
  batch::SafeCopy(target, "ab", 6);
  EXPECT_STREQ(target, "ab");
  batch::SafeCopy(target, "q", 0);
  EXPECT_STREQ(target, "ab");
}
