/*
 * Starts the core_trail program as a child process in throwaway zones and compares its console
 * lines, exit code and remaining files with exact expected texts. The state that links one run to
 * the next is on disk: the marker erreur.tmp, the report zlmerror.prg and the journal, while
 * work.out shows whether a run got as far as its work. Tests therefore run in a fixed order of
 * steps: prepare files, run, check, delete work.out where its later absence has to prove
 * something, run again. The TrailPieces tests at the end start no process and call the text and
 * clock functions directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/trail.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tools/testkit/testkit.h"
#include "tools/testkit/trail_zone.h"

ZLM_IDENT("trail_test.cpp ZLM")

using namespace core;

namespace {

using testkit::is_date_line;
using testkit::split_lines;

// A work zone of the scenario driver.
struct Zone : testkit::TrailZone {
  Zone() : testkit::TrailZone("core_trail") {}
};

// These 17 characters appear in two forms: bare in the marker and in the "in program" line, and
// filled with 63 blanks to 80 where a test prints the whole identification field.
const std::string kIdent = "@(#)trail.cpp ZLM";
// Carries its line feed because it is compared as the tail of whole outputs; tests that go through
// split_lines compare the same text without it.
const std::string kStop = "Stop - Program terminated.\n";

// The entries of a folder other than "." and "..", sorted.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> out;
  // A folder that cannot be listed counts as an empty one, so an empty result alone does not prove
  // that the folder exists.
  for (const std::string& n : platform::list_directory(folder).value_or(std::vector<std::string>{}))
    if (n != "." && n != "..") out.push_back(n);
  // Directory order is not fixed, and callers compare whole vectors, so the names need one
  // definite order.
  std::sort(out.begin(), out.end());
  return out;
}

// A start killed once its marker is written and before the marker has its name: with an
// anonymous file nothing is left; where the host has none (the private folder's way) the
// folder is left, a start soon after leaves it (it could be a start running now) and runs,
// and the first start once it is older than the take-over time removes it.
TEST(Trail, AStartKilledBeforeItsMarkerIsNamedLeavesNothingForLong) {
  for (const std::string way : {"kill", "folder-kill"}) {
    SCOPED_TRACE(way);
    Zone zone;
    const std::vector<std::string> env = {"ZLMTMPDIR=" + zone.dir.file("tmp"), "ZLMZONE=" + zone.dir.path()};
    // Works on a copy of the environment, so that ZLM_TEST_CREATE holds for this one start and
    // does not carry over to the later ones.
    auto run = [&](const std::string& create) {
      std::vector<std::string> e = env;
      if (!create.empty()) e.push_back("ZLM_TEST_CREATE=" + create);
      return testkit::run("core_trail", {"normal"}, e, zone.dir.path());
    };
    platform::RunResult killed = run(way);
    // 128 + 9 is the usual way to report a process ended by signal 9; it shows that the start was
    // really killed and did not end by itself.
    EXPECT_EQ(killed.exit_code, 128 + 9) << killed.out << killed.err;
    EXPECT_FALSE(testkit::exists(zone.tmp("erreur.tmp")));
    const std::vector<std::string> left = entries(zone.dir.file("tmp"));
    const bool folder = way == "folder-kill";
    // The later starts must take the private folder's way too, but without the kill; otherwise
    // they would not exercise the clean-up on a host that does have anonymous files.
    const std::string fallback = folder ? "folder" : "";
    if (!folder) {
      // The streamed text is evaluated only when the check fails, which means that left has an
      // element, so front() is not reached on an empty vector.
      EXPECT_TRUE(left.empty()) << left.front();
    } else {
      // An ASSERT and not an EXPECT, since the lines below index left[0] and put its name into
      // paths.
      ASSERT_EQ(left.size(), 1u);
      // rfind with position 0 can match only at the start, which makes this a prefix test; the
      // next check adds the length, 12 characters of prefix and 6 that vary.
      EXPECT_EQ(left[0].rfind(".erreur.tmp.", 0), 0u) << left[0];
      EXPECT_EQ(left[0].size(), std::string(".erreur.tmp.XXXXXX").size()) << left[0];
      EXPECT_EQ(entries(zone.tmp(left[0])), std::vector<std::string>({"erreur.tmp"}));
      // A start at once: it runs, and the young folder stays.
      platform::RunResult soon = run(fallback);
      EXPECT_EQ(soon.exit_code, 0) << soon.out << soon.err;
      EXPECT_EQ(soon.out, "working\n");
      EXPECT_EQ(entries(zone.dir.file("tmp")), left);
      // Older than the take-over time: the next start removes it.
      const std::int64_t old = platform::wall_seconds() - platform::kStalePrivateFolderSeconds - 2;
      // Both the file and its folder are set back, so the age comes out the same whichever of the
      // two is looked at.
      ASSERT_TRUE(platform::set_modification_time(zone.tmp(left[0] + "/erreur.tmp"), old));
      ASSERT_TRUE(platform::set_modification_time(zone.tmp(left[0]), old));
    }
    platform::RunResult next = run(fallback);
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
    EXPECT_EQ(next.out, "working\n") << "no previous error: the killed start never had its marker";
    // Holds for both ways: the run that just ended took its own marker away, and in the folder way
    // the aged folder is gone as well.
    EXPECT_TRUE(entries(zone.dir.file("tmp")).empty());
  }
}

TEST(Trail, FailedRunStopsTheNextOneInTheZone) {
  Zone zone;
  // Text already in the report file makes the later comparison prove that a failure is appended
  // and does not replace what was there.
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("zlmerror.prg"), "an earlier report\r\n"));

  platform::RunResult r1 = zone.run("ecerr");
  EXPECT_EQ(r1.exit_code, 0) << r1.err;
  std::vector<std::string> out = split_lines(r1.out, "\n");
  // Stops the test here when the count is wrong, because the checks below index out[0] to out[5].
  ASSERT_EQ(out.size(), 6u) << r1.out;
  EXPECT_EQ(out[0], "working");
  EXPECT_EQ(out[1], " *** The following error(s) occurred ***");
  EXPECT_TRUE(is_date_line(out[2])) << out[2];
  // The number stands right-aligned in five columns: "  100" here, and "    7" in the iniprg test.
  EXPECT_EQ(out[3], " Error number  100 : tabsdr 20001 to many points call your support");
  EXPECT_EQ(out[4], " in program : " + kIdent);
  EXPECT_EQ(out[5], "Stop - Program terminated.");
  EXPECT_EQ(r1.err, "");

  // This left-over marker is what makes the second run stop; its single line is what that run
  // prints as the previous program.
  EXPECT_EQ(testkit::read_bytes(zone.tmp("erreur.tmp")), kIdent + "\r\n");
  std::string report = testkit::read_bytes(zone.tmp("zlmerror.prg"));
  // The expected report is put together from the console lines of the same run, so the date must
  // agree to the second in both places. The heading and the Stop line go to the console only, and
  // the file's lines end with CR LF.
  EXPECT_EQ(report, "an earlier report\r\n" + out[2] + "\r\n" + out[3] + "\r\n" + out[4] + "\r\n");

  // Success here also proves that the first run did its work; with the file gone, finding it again
  // after the second run would mean that the refused run had worked.
  ASSERT_TRUE(platform::remove_file(zone.work("work.out")));
  platform::RunResult r2 = zone.run("ecerr");
  // A refused run still exits with 0, so a caller can tell it from a normal one only by its output
  // or its files.
  EXPECT_EQ(r2.exit_code, 0);
  EXPECT_EQ(r2.out, " A previous error has been detected. Previous program was:\n"
                    " - " + kIdent + "\n" + kStop);
  EXPECT_EQ(r2.err, "");
  EXPECT_FALSE(testkit::exists(zone.work("work.out"))) << "the stopped run did its work";
  EXPECT_EQ(testkit::read_bytes(zone.tmp("erreur.tmp")), kIdent + "\r\n");
  EXPECT_EQ(testkit::read_bytes(zone.tmp("zlmerror.prg")), report);
}

// The same two runs with the zone temporary directory of a numbered zone: $ZLMTMP\<the
// number in the zone's workzone.num>, created on its first use.
TEST(Trail, FailedRunStopsTheNextOneThroughTheZoneNumber) {
  testkit::TempDir zone, base;
  ASSERT_TRUE(testkit::write_bytes(zone.file("workzone.num"), "0000002a\r\n"));
  // Both programs get the same environment, so they arrive at the same numbered folder below base,
  // and the second finds the marker that the first left there.
  const std::vector<std::string> env = {"ZLMTMPDIR=", "ZLMZONE=" + zone.path(), "ZLMTMP=" + base.path()};
  platform::RunResult r1 = testkit::run("core_trail", {"ecerr"}, env, zone.path());
  EXPECT_EQ(r1.exit_code, 0);
  EXPECT_EQ(r1.err, "");
  // The leading line feed in the searched text ties the match to the start of a line.
  EXPECT_NE(r1.out.find("\n Error number  100 : tabsdr 20001 to many points call your support\n"), std::string::npos)
      << r1.out;
  EXPECT_EQ(testkit::read_bytes(base.file("0000002a/erreur.tmp")), kIdent + "\r\n");
  // Three lines are one report: date, error, program. The same count after the second run shows
  // that a refused run adds nothing.
  EXPECT_EQ(split_lines(testkit::read_bytes(base.file("0000002a/zlmerror.prg")), "\r\n").size(), 3u);

  ASSERT_TRUE(platform::remove_file(zone.file("work.out")));
  platform::RunResult r2 = testkit::run("core_trail", {"ecerr"}, env, zone.path());
  EXPECT_EQ(r2.exit_code, 0);
  EXPECT_EQ(r2.out, " A previous error has been detected. Previous program was:\n - " + kIdent + "\n" + kStop);
  EXPECT_FALSE(testkit::exists(zone.file("work.out")));
  EXPECT_EQ(split_lines(testkit::read_bytes(base.file("0000002a/zlmerror.prg")), "\r\n").size(), 3u);
}

TEST(Trail, NormalEndRemovesTheMarkerAndTheNextRunStarts) {
  Zone zone;
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("journal"), "old journal\r\n"));
  // The second pass is the real proof: it prints "working" only if the first pass left no marker
  // behind.
  for (int run = 0; run < 2; ++run) {
    platform::RunResult r = zone.run("normal");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "working\n") << "run " << run;
    EXPECT_FALSE(testkit::exists(zone.tmp("erreur.tmp")));
    EXPECT_FALSE(testkit::exists(zone.tmp("journal")));
    EXPECT_FALSE(testkit::exists(zone.tmp("zlmerror.prg")));
    // Checks that the work was done and clears the file, so that the next pass has to make it
    // again.
    EXPECT_TRUE(platform::remove_file(zone.work("work.out")));
  }
}

// Two programs started together in one zone: the one that takes the marker runs, the other
// stops with the previous-error lines; never both. The runner holds the zone until the
// other has ended, so each round really has both in the zone at once.
TEST(Trail, OfTwoProgramsStartedTogetherInOneZoneExactlyOneRuns) {
  Zone zone;
  const std::vector<std::string> env = {"ZLMTMPDIR=" + zone.dir.file("tmp"), "ZLMZONE=" + zone.dir.path()};
  const std::string refused = " A previous error has been detected. Previous program was:\n - " + kIdent + "\n" + kStop;
  // Which program wins depends on timing, so the race is repeated; the files "go" and work.out are
  // removed at the end of a round to give the next one the same start.
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<std::string> hold = {testkit::bin("core_trail"), "hold"};
    testkit::ChildPair pair(hold, hold, env, zone.dir.path());
    ASSERT_TRUE(pair.started());
    // Once one has ended (the one that was refused), the other may end too.
    pair.wait_first(60000);
    // Written whether or not a program ended within the 60 seconds above, so that a runner still
    // holding the zone can finish and join() can return.
    ASSERT_TRUE(testkit::write_bytes(zone.work("go"), ""));
    pair.join();
    const platform::RunResult &ra = pair.first(), &rb = pair.second();
    EXPECT_EQ(ra.exit_code, 0);
    EXPECT_EQ(rb.exit_code, 0);
    const bool a_ran = ra.out == "working\n", b_ran = rb.out == "working\n";
    // Unequal flags mean exactly one ran: two runners or two refusals both make them equal. The
    // next check then takes the output of the one that did not run.
    EXPECT_NE(a_ran, b_ran) << ra.out << "|" << rb.out;
    EXPECT_EQ((a_ran ? rb : ra).out, refused);
    EXPECT_FALSE(testkit::exists(zone.tmp("erreur.tmp")));
    // If "go" stayed, the next round's runner would not wait, and the two programs might no longer
    // be in the zone together.
    ASSERT_TRUE(platform::remove_file(zone.work("go")));
    ASSERT_TRUE(platform::remove_file(zone.work("work.out")));
  }
}

// A program started while another runs in the zone deletes nothing of the running one's:
// its journal and its marker stay.
TEST(Trail, AProgramRefusedWhileAnotherRunsKeepsItsJournal) {
  Zone zone;
  const std::vector<std::string> env = {"ZLMTMPDIR=" + zone.dir.file("tmp"), "ZLMZONE=" + zone.dir.path()};
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("journal"), "old journal\r\n"));
  // Started without waiting for its end, because the test has to act while this program holds the
  // zone.
  platform::Child running = platform::start_child({testkit::bin("core_trail"), "hold"}, env, zone.dir.path());
  ASSERT_GT(running.pid, 0);
  // Wait (real time, bounded) until it has started: its work is done once its trail is.
  for (int i = 0; i < 6000 && !testkit::exists(zone.work("work.out")); ++i) platform::sleep_ms(10);
  ASSERT_TRUE(testkit::exists(zone.work("work.out")));
  EXPECT_FALSE(testkit::exists(zone.tmp("journal"))) << "the running program started its journal anew";
  // Written only after the running program has cleared the old journal, and with a text of its
  // own, so that any later deletion or rewrite shows.
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("journal"), "the running one's\r\n"));
  ASSERT_TRUE(platform::remove_file(zone.work("work.out")));

  platform::RunResult r = zone.run("normal");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, " A previous error has been detected. Previous program was:\n - " + kIdent + "\n" + kStop);
  EXPECT_FALSE(testkit::exists(zone.work("work.out")));
  EXPECT_EQ(testkit::read_bytes(zone.tmp("journal")), "the running one's\r\n");
  EXPECT_EQ(testkit::read_bytes(zone.tmp("erreur.tmp")), kIdent + "\r\n");

  // Lets the held program go on to its normal end; wait_child then collects its output. The marker
  // must disappear at that end, while the journal stays, since it is cleared at the start of a run
  // and not at its end.
  ASSERT_TRUE(testkit::write_bytes(zone.work("go"), ""));
  platform::RunResult held = platform::wait_child(running);
  EXPECT_EQ(held.exit_code, 0);
  EXPECT_EQ(held.out, "working\n");
  EXPECT_FALSE(testkit::exists(zone.tmp("erreur.tmp")));
  EXPECT_EQ(testkit::read_bytes(zone.tmp("journal")), "the running one's\r\n");
}

TEST(Trail, LeftOverMarkerNamesThePreviousProgram) {
  struct Case {
    std::string content, shown;
  };
  // 160 characters, ten more than are shown: the cut at 150 keeps the 140 a's and the first 10
  // b's.
  const std::string long_line = std::string(140, 'a') + std::string(20, 'b');
  // Only the first line counts, whether CR LF, a bare line feed or the end of the file closes it.
  // Its trailing blanks are dropped, and a line with nothing left is shown as <unknown>.
  const std::vector<Case> cases = {
      {"", "<unknown>"},
      {"   \r\n", "<unknown>"},
      {"@(#)sweepprep.cpp ZLM    \r\nsecond line\r\n", "@(#)sweepprep.cpp ZLM"},
      {"@(#)passlink.cpp 2.0\n", "@(#)passlink.cpp 2.0"},
      {"no line end", "no line end"},
      {long_line + "\r\n", long_line.substr(0, 150)},
  };
  for (const Case& c : cases) {
    Zone zone;
    ASSERT_TRUE(testkit::write_bytes(zone.tmp("erreur.tmp"), c.content));
    ASSERT_TRUE(testkit::write_bytes(zone.tmp("journal"), "journal\r\n"));
    platform::RunResult r = zone.run("normal");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, " A previous error has been detected. Previous program was:\n - " + c.shown + "\n" + kStop)
        << testkit::hex(c.content);
    EXPECT_EQ(testkit::read_bytes(zone.tmp("erreur.tmp")), c.content) << "the marker stays as it was";
    EXPECT_EQ(testkit::read_bytes(zone.tmp("journal")), "journal\r\n") << "a refused run deletes nothing";
    EXPECT_FALSE(testkit::exists(zone.work("work.out")));
  }
}

TEST(Trail, FatalHookLeavesTheMarkerBehind) {
  Zone zone;
  platform::RunResult r = zone.run("fatalhook");
  // This way out differs from a reported error: the text goes to standard error, nothing to
  // standard output, and the code is 255. The marker stays all the same, so the next run is
  // refused.
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "no more memory\n");
  EXPECT_EQ(testkit::read_bytes(zone.tmp("erreur.tmp")), kIdent + "\r\n");
  platform::RunResult next = zone.run("normal");
  EXPECT_EQ(next.out, " A previous error has been detected. Previous program was:\n - " + kIdent + "\n" + kStop);
}

TEST(Trail, ModeOneSkipsTheCheckAndASecondStartDoesNothing) {
  Zone zone;
  // The marker names another program, so a start with the check would be refused; here the run
  // goes through and its normal end removes the foreign marker.
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("erreur.tmp"), "@(#)failed.cpp 1.0\r\n"));
  platform::RunResult r = zone.run("inierr1");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "working\n");
  EXPECT_FALSE(testkit::exists(zone.tmp("erreur.tmp")));

  // inierr(1) after inierr(0): the marker removed in between stays away and the journal
  // put in between stays.
  platform::RunResult t = zone.run("twice");
  EXPECT_EQ(t.exit_code, 0);
  EXPECT_EQ(t.out, "after\n");
  EXPECT_FALSE(testkit::exists(zone.tmp("erreur.tmp")));
  EXPECT_EQ(testkit::read_bytes(zone.tmp("journal")), "kept\n");
}

TEST(Trail, ReportBeforeTheTrailStartedStillLeavesTheMarker) {
  Zone zone;
  // The marker content checked at the end differs from this one, which shows that the report
  // replaces a marker left by another program with its own.
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("erreur.tmp"), "@(#)failed.cpp 1.0\r\n"));
  platform::RunResult r = zone.run("early");
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> out = split_lines(r.out, "\n");
  // One line fewer than in the ecerr scenario, because no "working" comes first. The date line
  // out[1] is not checked by form but must be the first line of the report file.
  ASSERT_EQ(out.size(), 5u) << r.out;
  EXPECT_EQ(out[0], " *** The following error(s) occurred ***");
  EXPECT_EQ(out[2], " Error number  100 : cer");
  EXPECT_EQ(out[3], " in program : " + kIdent);
  EXPECT_EQ(out[4], "Stop - Program terminated.");
  EXPECT_EQ(testkit::read_bytes(zone.tmp("erreur.tmp")), kIdent + "\r\n");
  EXPECT_EQ(split_lines(testkit::read_bytes(zone.tmp("zlmerror.prg")), "\r\n"),
            (std::vector<std::string>{out[1], out[2], out[3]}));
}

TEST(Trail, ReportAfterAPartialLastLineStartsOnItsOwnLine) {
  Zone zone;
  ASSERT_TRUE(testkit::write_bytes(zone.tmp("zlmerror.prg"), "cut short"));
  platform::RunResult r = zone.run("ecerr");
  std::vector<std::string> lines = split_lines(testkit::read_bytes(zone.tmp("zlmerror.prg")), "\r\n");
  // One old line and three new ones. Without a line end put in first, the date would be joined to
  // "cut short" and only three lines would be found.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "cut short");
  EXPECT_TRUE(is_date_line(lines[1])) << lines[1];
  EXPECT_EQ(lines[2], " Error number  100 : tabsdr 20001 to many points call your support");
}

TEST(Trail, ProgramNamedByIniprg) {
  Zone zone;
  platform::RunResult r = zone.run("iniprg");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\n Error number    7 : lpoint\n in program : @(#)other.cpp 2.3 01/02/03 ZLM\n"),
            std::string::npos)
      << r.out;
  // The name set by the program takes the place of the built-in one in the console line and in the
  // marker alike, so the next run would name it as the previous program.
  EXPECT_EQ(testkit::read_bytes(zone.tmp("erreur.tmp")), "@(#)other.cpp 2.3 01/02/03 ZLM\r\n");
}

TEST(Trail, MessageGoesToTheConsoleAndTheReportFile) {
  Zone zone;
  platform::RunResult r = zone.run("ecmess");
  EXPECT_EQ(r.exit_code, 0);
  // A message is not a failure: the program goes on to print "after", and no marker is left at its
  // end. The report file gets the bare text, with no date line before it.
  EXPECT_EQ(r.out, "try to reduce the radius\nafter\n");
  EXPECT_EQ(testkit::read_bytes(zone.tmp("zlmerror.prg")), "try to reduce the radius\r\n");
  EXPECT_FALSE(testkit::exists(zone.tmp("erreur.tmp")));
}

TEST(Trail, ReportFileThatCannotBeOpened) {
  Zone zone;
  // A directory under the report's name makes the open fail without depending on access rights,
  // which would not stop a privileged user.
  ASSERT_TRUE(platform::make_directory(zone.tmp("zlmerror.prg")));
  // Handle 3 is the first free one; the open fails with ierr 1.
  platform::RunResult m = zone.run("ecmess");
  EXPECT_EQ(m.out, "try to reduce the radius\n Error opening zlmerror.prg.  1 3\nafter\n");
  // Can follow in the same zone because the ecmess run left no marker. Failing to open the report
  // adds one line before the Stop line and changes neither the other lines nor the exit code.
  platform::RunResult e = zone.run("ecerr");
  std::vector<std::string> out = split_lines(e.out, "\n");
  ASSERT_EQ(out.size(), 7u) << e.out;
  EXPECT_EQ(out[4], " in program : " + kIdent);
  EXPECT_EQ(out[5], " Error opening zlmerror.prg.  1 3");
  EXPECT_EQ(out[6], "Stop - Program terminated.");
  EXPECT_EQ(e.exit_code, 0);
}

TEST(Trail, MarkerThatCannotBeCreatedIsAFailure) {
  // The console lines stay; the reason goes to standard error, and the exit code tells
  // the caller that the run failed though no trail was left.
  Zone zone;
  const std::string ident80 = kIdent + std::string(80 - kIdent.size(), ' ');
  struct Case {
    std::string tmpdir;
    std::string reason;  // a part of the standard error line
  };
  const std::string missing = zone.dir.file("no-such-dir");
  // 220 characters in the last part alone put the name over the limit of 199, wherever the
  // temporary folder lies. The 11 added in the expected text is the length of "\erreur.tmp".
  const std::string longer = zone.dir.file(std::string(220, 'd'));
  for (const Case& c : std::vector<Case>{
           {missing, "File error on file \"" + platform::to_system(missing) + "\\erreur.tmp\": open: cannot create the file ("},
           {longer, "its name $TMP/erreur.tmp does not resolve (ZF_TOOSMALL): name too long (" +
                        std::to_string(platform::to_system(longer).size() + 11) + " characters, at most 199): '" +
                        platform::to_system(longer) + "\\erreur.tmp'\n"},
       }) {
    platform::RunResult r = zone.run("normal", c.tmpdir);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, ident80 + "\nCannot open erreur.tmp\n" + kStop);
    EXPECT_EQ(r.err.rfind("The error trail cannot be written: ", 0), 0u) << r.err;
    // Searched for as a part, since in the first case the system's own words follow the open
    // parenthesis and are left out of the comparison.
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(testkit::exists(zone.work("work.out")));
  }
}

TEST(Trail, FatalErrorsWithValues) {
  struct Case {
    std::string scenario, out;
  };
  const std::string tail = "Program terminated.\n" + kStop;
  // Values fill the % signs from left to right, and a % without a value stays. In the ctltab case
  // the 34-character template is filled to 80 before 12 and 10 replace its two signs, which is why
  // 80 - 34 blanks follow and the line comes out 82 long.
  const std::vector<Case> cases = {
      {"errfat2", "Fatal error in lisrfa : \nvalues 12 and -3.\n" + tail},
      {"errfatmore", "  a=7 b=% c=%  \n" + tail},
      {"errfatname", "Fatal error in opensq(a%b) : \nFichier a1b.tmp iomode= 3, err= %\n" + tail},
      {"errfatwide", "Fatal error in x : \nv=*********\n" + tail},
      {"ctltab", "within\nFatal error in ajcycle : \nTable lr overflow, index=12 > max=10" +
                     std::string(80 - 34, ' ') + "\n" + tail},
  };
  for (const Case& c : cases) {
    Zone zone;
    platform::RunResult r = zone.run(c.scenario);
    EXPECT_EQ(r.exit_code, 0) << c.scenario;
    EXPECT_EQ(r.out, c.out) << c.scenario;
    EXPECT_EQ(r.err, "") << c.scenario;
    // Unlike an error reported by ecerr, these ends leave no marker, so they do not block the next
    // run in the zone.
    EXPECT_FALSE(testkit::exists(zone.tmp("erreur.tmp"))) << c.scenario;
  }
}

TEST(Trail, ProgramIdentificationIsFilledAndKept) {
  Zone zone;
  platform::RunResult r = zone.run("ident");
  EXPECT_EQ(r.out, "|" + kIdent + std::string(80 - kIdent.size(), ' ') + "|\n");
  // Reads the executable itself, to prove that the identification strings of the linked sources
  // are kept in it and not dropped at build time.
  std::string image = testkit::read_bytes(testkit::bin("core_trail"));
  // The zero byte is added through the count constructor, because appending the literal "\0" would
  // add nothing.
  EXPECT_NE(image.find(kIdent + std::string(1, '\0')), std::string::npos);
  EXPECT_NE(image.find("@(#)trail.cpp ZLM"), std::string::npos);
  EXPECT_NE(image.find("@(#)channels.cpp ZLM"), std::string::npos);
}

TEST(TrailPieces, ErrfatMessage) {
  struct Case {
    std::string templ;
    std::vector<int> values;
    std::string message;
  };
  // A value gets at most nine characters: 999999999 just fits, while the smallest int needs eleven
  // and becomes nine stars. Surplus values are ignored, and blanks at either end of the template
  // are kept.
  const std::vector<Case> cases = {
      {"values % and %.", {12, -3}, "values 12 and -3."},
      {"  kept blanks %  ", {0}, "  kept blanks 0  "},
      {"%%", {-2147483647 - 1, 5}, "*********5"},
      {"n=%", {}, "n=%"},
      {"no value", {1, 2}, "no value"},
      {"a=% b=%", {999999999}, "a=999999999 b=%"},
      {"", {}, ""},
      {std::string(198, 'x') + "%", {1}, std::string(198, 'x') + "1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(errfat_message(c.templ, c.values), c.message) << c.templ;
}

TEST(TrailPieces, DateLineAndClock) {
  const int date[3] = {6, 1, 2000}, time[3] = {14, 5, 9};
  // The order is day, month, year, then hour, minute, second, with short numbers filled by a blank
  // and not by a zero; is_date_line must reject the zero-filled form below.
  EXPECT_EQ(trail_date_line(date, time), " 6/ 1/2000 - 14: 5: 9");
  const int date2[3] = {31, 12, 1999}, time2[3] = {0, 0, 0};
  EXPECT_EQ(trail_date_line(date2, time2), "31/12/1999 -  0: 0: 0");
  EXPECT_TRUE(is_date_line(trail_date_line(date, time)));
  EXPECT_FALSE(is_date_line("06/01/2000 - 14:05:9"));
  int t[3], d[3], p = 0;
  os_time(t);
  os_date(d);
  os_platform(p);
  EXPECT_EQ(p, 4);
  // Seconds may reach 60, to allow for a leap second.
  EXPECT_TRUE(t[0] >= 0 && t[0] < 24 && t[1] >= 0 && t[1] < 60 && t[2] >= 0 && t[2] <= 60);
  EXPECT_TRUE(d[0] >= 1 && d[0] <= 31 && d[1] >= 1 && d[1] <= 12 && d[2] >= 2000 && d[2] <= 9999);
}

}  // namespace
