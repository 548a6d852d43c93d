// Command resolution over a fabricated installation: the command line and the state for
// each kind of command, what the started programs receive, the interpreter caches, ZLMexec's
// reports, and the quoting of what is inserted into a command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/commands.h"
#include "batch/processes.h"
#include "batch/tests/installation.h"
#include "core/ident.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("commands_test.cpp ZLM")

namespace {

using batchtest::Installation;
using batchtest::lines;
using batchtest::lines_with;
using batchtest::recorded_argv;

struct Case {
  std::string text;
  std::string expected;  // "<status>|<state>|<kind>|<line>", with @ for the installation root
};

std::string with_root(std::string s, const Installation& inst) {
  const std::string root = inst.path("");
  const std::string base = root.substr(0, root.size() - 1);  // without the trailing "/"
  for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, base);
  return s;
}

void check_table(const Installation& inst, const std::string& option, const std::string& size,
                 const std::vector<Case>& cases, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"resolve", option, size};
  for (const Case& c : cases) args.push_back(with_root(c.text, inst));
  platform::RunResult r = inst.tasks(args, extra);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> got = lines(r.out);
  ASSERT_EQ(got.size(), cases.size()) << r.out;
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(got[i], with_root(cases[i].expected, inst)) << "text: '" << cases[i].text << "'";
}

const char* const kMain = "@/exe/zlmmain.exe exec -fw /bin/sh /C ";

}  // namespace

TEST(CommandResolution, TableOfCommandKinds) {
  Installation inst;
  inst.script("work/local.sh", "echo \"local $*\" >> local.rec\nexit 4\n");
  inst.script("work/it's.sh", "echo quoted >> quoted.rec\n");
  ASSERT_TRUE(platform::make_directory(inst.path("a&b")));
  inst.script("a&b/amp.bat", "echo amp >> amp.rec\n");
  const std::string main = kMain;
  check_table(inst, "0", "512",
              {
                  // A procedure, with ZLMCMD unset: the procedure interpreter of EXE, the name.
                  {"proc a b", "ZF_OK|1|procedure|@/exe/zlmcmd01.exe proc a b"},
                  // Both a procedure and a program: the procedure wins.
                  {"both x", "ZF_OK|1|procedure|@/exe/zlmcmd01.exe both x"},
                  {"prog y z", "ZF_OK|1|program|@/exe/prog.exe y z"},
                  {"prog", "ZF_OK|1|program|@/exe/prog.exe"},
                  // A batch file along PATH, whose directories are separated by ':'.
                  {"tool 1", "ZF_OK|1|batch|" + main + "@/path/tool.bat 1"},
                  // Paths: dot, backslash, slash, a search name.
                  {"./local.sh p", "ZF_OK|1|path|" + main + "./local.sh p"},
                  {".\\local.sh", "ZF_OK|1|path|" + main + "./local.sh"},
                  {"@/work/local.sh q r", "ZF_OK|1|path|" + main + "@/work/local.sh q r"},
                  {"?EXE/prog.exe a", "ZF_OK|1|path|" + main + "@/exe/prog.exe a"},
                  {"./missing", "ZF_NOTFOUND|0|path|"},
                  {"", "ZF_NOTFOUND|0|path|"},
                  // A drive path is a path; a drive and a name is a name.
                  {"C:\\x", "ZF_NOTFOUND|0|path|"},
                  {"C:x", "ZF_OK|-1|interpreter|" + main + "C:x"},
                  // Anything else: the whole text through the main interpreter.
                  {"echo hi  there", "ZF_OK|-1|interpreter|" + main + "echo hi  there"},
                  // Wildcards never make a name match another file.
                  {"pr*g", "ZF_OK|-1|interpreter|" + main + "pr*g"},
                  {"?EXE/pr?g.exe", "ZF_NOTFOUND|0|path|"},
                  // Inserted paths are quoted when they hold anything unusual.
                  {"./it's.sh", "ZF_OK|1|path|" + main + "'./it'\"'\"'s.sh'"},
              },
              {"PATH=" + inst.path("path") + ":" + inst.path("a&b") + ":/usr/bin:/bin"});
  check_table(inst, "0", "512", {{"amp", "ZF_OK|1|batch|" + main + "'@/a&b/amp.bat'"}},
              {"PATH=/usr/bin:" + inst.path("a&b")});
  // Option 1: "fwd".
  check_table(inst, "1", "512",
              {{"echo hi", "ZF_OK|-1|interpreter|@/exe/zlmmain.exe exec -fwd /bin/sh /C echo hi"},
               {"tool", "ZF_OK|1|batch|@/exe/zlmmain.exe exec -fwd /bin/sh /C @/path/tool.bat"},
               {"prog", "ZF_OK|1|program|@/exe/prog.exe"}});
}

TEST(CommandResolution, ListsFromTheEnvironmentFiles) {
  Installation inst;
  inst.put("home/config/environ.cfg", "[path]\r\nENV = " + inst.sys("home/env") + "\r\nEXE = " +
                                          inst.sys("exe2") + " " + inst.sys("exe") +
                                          "\r\nPROCDATA = " + inst.sys("procdata") + "\r\n");
  check_table(inst, "0", "512",
              {{"other 1", "ZF_OK|1|program|@/exe2/other.exe 1"},
               {"prog", "ZF_OK|1|program|@/exe/prog.exe"},
               {"proc", "ZF_OK|1|procedure|@/exe/zlmcmd01.exe proc"},
               // The main interpreter is the first along EXE.
               {"echo", "ZF_OK|-1|interpreter|@/exe2/zlmmain.exe exec -fw /bin/sh /C echo"}},
              {"EXEPATH=", "PROCDATAPATH="});
}

TEST(CommandResolution, ProcedureInterpreterFromZlmcmd) {
  Installation inst;
  ASSERT_TRUE(platform::make_directory(inst.path("alt")));
  inst.install_program("alt/mycmd.exe");
  // Naming an existing file: it wins.
  check_table(inst, "0", "512", {{"proc a", "ZF_OK|1|procedure|@/alt/mycmd.exe proc a"}},
              {"ZLMCMD=" + inst.path("alt/mycmd.exe")});
  // Naming a missing file: the procedure interpreter of EXE.
  check_table(inst, "0", "512", {{"proc a", "ZF_OK|1|procedure|@/exe/zlmcmd01.exe proc a"}},
              {"ZLMCMD=" + inst.path("alt/none.exe")});
  // Unset: the same, after the expansion's report.
  platform::RunResult r = inst.tasks({"resolve", "0", "512", "proc"});
  EXPECT_EQ(r.out, with_root("ZF_OK|1|procedure|@/exe/zlmcmd01.exe proc\n", inst));
  EXPECT_NE(r.err.find("Undefined variable : '$ZLMCMD'"), std::string::npos) << r.err;
  // No procedure interpreter at all: the procedure cannot run.
  check_table(inst, "0", "512", {{"proc", "ZF_NOTFOUND|0|procedure|"}}, {"EXEPATH=" + inst.path("exe2")});
  // No main interpreter: nothing that needs it can run; a program still can.
  ASSERT_TRUE(platform::make_directory(inst.path("exe3")));
  inst.install_program("exe3/prog.exe");
  inst.script("work/local.sh", "exit 0\n");
  check_table(inst, "0", "512",
              {{"echo", "ZF_NOTFOUND|0|interpreter|"},
               {"./local.sh", "ZF_NOTFOUND|0|path|"},
               {"prog", "ZF_OK|1|program|@/exe3/prog.exe"}},
              {"EXEPATH=" + inst.path("exe3"), "PATH=/usr/bin"});
}

TEST(CommandResolution, OverLongTextsAndLinesAreRefused) {
  Installation inst;
  const std::string main = kMain;
  const std::string longest = "echo " + std::string(378, 'x');  // 383 characters
  check_table(inst, "0", "512",
              {{longest, "ZF_OK|-1|interpreter|" + main + longest},
               {longest + "y", "ZF_TOOLONG|0|none|"}});
  // The line must fit the buffer with its terminator: "@/exe/prog.exe y z".
  const std::string line = with_root("@/exe/prog.exe y z", inst);
  const std::string fits = std::to_string(line.size() + 1);
  const std::string short_by_one = std::to_string(line.size());
  check_table(inst, "0", fits, {{"prog y z", "ZF_OK|1|program|@/exe/prog.exe y z"}});
  check_table(inst, "0", short_by_one, {{"prog y z", "ZF_TOOLONG|0|program|"}});
}

TEST(CommandResolution, SpawnedLinesGiveTheRecordedArguments) {
  Installation inst;
  inst.script("work/local.sh", "echo \"local $*\" >> local.rec\nexit 4\n");
  inst.script("work/it's.sh", "echo \"quoted $*\" >> quoted.rec\n");
  platform::RunResult r = inst.tasks({"spawn", "0x8000", "proc a b", "prog 'y z' \"p  q\"", "tool 1",
                                      "./local.sh p", "echo hi > hi.txt; exit 6", "./it's.sh k"},
                                     {"TASKPROG_EXIT=3"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The exit codes: the fake programs end with 3, the interpreter with its shell's code.
  std::vector<std::string> codes;
  for (const std::string& l : lines(r.out))
    if (!l.empty() && l.find(':') == std::string::npos) codes.push_back(l);
  EXPECT_EQ(codes, (std::vector<std::string>{"3", "3", "0", "4", "6", "0"})) << r.out;

  const std::string work = inst.path("work");
  EXPECT_EQ(recorded_argv(work + "/zlmcmd01.rec"),
            (std::vector<std::string>{with_root("argv: [@/exe/zlmcmd01.exe] [proc] [a] [b]", inst)}));
  EXPECT_EQ(recorded_argv(work + "/prog.rec"),
            (std::vector<std::string>{with_root("argv: [@/exe/prog.exe] [y z] [p  q]", inst)}));
  const std::string main = with_root("argv: [@/exe/zlmmain.exe] [exec] [-fw] [/bin/sh] [/C] ", inst);
  EXPECT_EQ(recorded_argv(work + "/zlmmain.rec"),
            (std::vector<std::string>{main + with_root("[@/path/tool.bat 1]", inst), main + "[./local.sh p]",
                                      main + "[echo hi > hi.txt; exit 6]", main + "['./it'\"'\"'s.sh' k]"}));
  EXPECT_EQ(testkit::read_bytes(work + "/bat.rec"), "bat 1\n");
  EXPECT_EQ(testkit::read_bytes(work + "/local.rec"), "local p\n");
  EXPECT_EQ(testkit::read_bytes(work + "/hi.txt"), "hi\n");
  EXPECT_EQ(testkit::read_bytes(work + "/quoted.rec"), "quoted k\n");
  // What every started program found: its own directory, no terminal, default SIGPIPE.
  const std::string record = testkit::read_bytes(work + "/prog.rec");
  EXPECT_NE(record.find("cwd: " + work + "\n"), std::string::npos) << record;
  EXPECT_NE(record.find("stdin: /dev/null\n"), std::string::npos) << record;
  EXPECT_NE(record.find("sigpipe: default\n"), std::string::npos) << record;
}

TEST(CommandResolution, SpawnWaitsAndReapedChildrenReadAsEnded) {
  Installation inst;
  platform::RunResult r = inst.tasks({"spawn", "0x01", "prog"});
  EXPECT_NE(r.out.find("pid alive 0\n"), std::string::npos) << r.out;
  r = inst.tasks({"spawn", "0", "prog"});
  EXPECT_NE(r.out.find("ended alive 0\n"), std::string::npos) << r.out;
  // A line that cannot be spawned: -1, whatever the flags.
  inst.put("exe/broken.exe", "not a program");
  r = inst.tasks({"spawn", "0x8000", "broken"});
  EXPECT_EQ(lines_with(r.out, "-")[0], "-1") << r.out;
}

TEST(CommandResolution, InterpretersAreResolvedOnce) {
  Installation inst;
  platform::RunResult r = inst.tasks({"cached", "echo x"}, {"CACHED_EXE=" + inst.path("exe2")});
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{with_root(std::string(kMain) + "echo x", inst),
                                                    with_root(std::string(kMain) + "echo x", inst),
                                                    with_root("@/exe2/other.exe", inst)}))
      << r.out << r.err;
}

TEST(CommandResolution, ZlmexecReportsAndLines) {
  Installation inst;
  const std::string work = inst.path("work");
  platform::RunResult r = inst.tasks({"exec", "0", "./nothing"});
  EXPECT_NE(r.err.find("ZLMexec : could not find './nothing'\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("result -1\n"), std::string::npos);

  // A procedure: its line and its arguments; the process id is returned.
  r = inst.tasks({"exec", "trace", std::to_string(batch::SPAWN_WAIT), "proc a b"}, {"ZLMCMD=" + inst.exe("zlmcmd01.exe")});
  EXPECT_NE(r.out.find(with_root("ZLMexec : @/exe/zlmcmd01.exe proc a b\n", inst)), std::string::npos) << r.out;
  EXPECT_EQ(lines_with(r.out, "result -").size(), 0u) << r.out;
  EXPECT_EQ(recorded_argv(work + "/zlmcmd01.rec"),
            (std::vector<std::string>{with_root("argv: [@/exe/zlmcmd01.exe] [proc] [a] [b]", inst)}));

  // A name that matches nothing is traced, then goes to the main interpreter.
  r = inst.tasks({"exec", "trace", "0x8000", "echo one"});
  const std::size_t nothing = r.out.find("ZLMexec : could not find an executable file for 'echo one'\n");
  const std::size_t search = r.out.find("SEARCHING for 'zlmmain.exe'");
  const std::size_t line = r.out.find(with_root(std::string("ZLMexec : ") + kMain + "echo one\n", inst));
  EXPECT_NE(nothing, std::string::npos) << r.out;
  EXPECT_NE(line, std::string::npos) << r.out;
  EXPECT_LT(nothing, search) << r.out;
  EXPECT_NE(r.out.find("\none\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result 0\n"), std::string::npos) << r.out;

  // The system interpreter through the main one, without a command.
  r = inst.tasks({"exec", "trace", std::to_string(0x20 | 0x8000), ""});
  EXPECT_NE(r.out.find(with_root("ZLMexec : @/exe/zlmmain.exe exec -fw /bin/sh\n", inst)), std::string::npos) << r.out;
  EXPECT_EQ(recorded_argv(work + "/zlmmain.rec").back(),
            with_root("argv: [@/exe/zlmmain.exe] [exec] [-fw] [/bin/sh]", inst));

  // Unchanged: the line as given.
  r = inst.tasks({"exec", std::to_string(0x02 | 0x8000), inst.exe("prog.exe") + " u v"}, {"TASKPROG_EXIT=9"});
  EXPECT_NE(r.out.find("result 9\n"), std::string::npos) << r.out;
  EXPECT_EQ(recorded_argv(work + "/prog.rec").back(), with_root("argv: [@/exe/prog.exe] [u] [v]", inst));

  // The interpreters missing.
  r = inst.tasks({"exec", "0", "echo"}, {"EXEPATH=" + inst.path("procdata")});
  EXPECT_NE(r.err.find("ZLMexec : could not locate the Zelmor command interpreter.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("result -1\n"), std::string::npos);
  r = inst.tasks({"exec", "0", "proc"}, {"EXEPATH=" + inst.path("exe2")});
  EXPECT_NE(r.err.find("ZLMexec : could not locate the ZELMOR command interpreter.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("result -1\n"), std::string::npos);
}

TEST(CommandLine, QuotedWords) {
  EXPECT_EQ(batch::QuoteWord("/opt/zlm/exe/zlmmain.exe"), "/opt/zlm/exe/zlmmain.exe");
  EXPECT_EQ(batch::QuoteWord("a-b_c.d,e:f+g@h%i"), "a-b_c.d,e:f+g@h%i");
  EXPECT_EQ(batch::QuoteWord(""), "''");
  EXPECT_EQ(batch::QuoteWord("a b"), "'a b'");
  EXPECT_EQ(batch::QuoteWord("it's"), "'it'\"'\"'s'");
  EXPECT_EQ(batch::QuoteWord("~x"), "'~x'");
  EXPECT_EQ(batch::QuoteWord("a=b"), "'a=b'");
  // Both readers take a quoted value back as exactly that one word.
  for (const std::string value : {"plain", "a b", "it's", "$HOME", "x\"y", "a;b&c|d>e", "back\\slash", "*", ""}) {
    EXPECT_EQ(batch::SplitCommandLine("prog " + batch::QuoteWord(value)),
              (std::vector<std::string>{"prog", value}))
        << value;
    platform::RunResult sh = platform::run_capture({"/bin/sh", "-c", "printf '[%s]' " + batch::QuoteWord(value)});
    EXPECT_EQ(sh.out, "[" + value + "]") << value;
  }
}

TEST(CommandLine, WordsOfALine) {
  using W = std::vector<std::string>;
  EXPECT_EQ(batch::SplitCommandLine("  a b\t c  "), (W{"a", "b", "c"}));
  EXPECT_EQ(batch::SplitCommandLine(""), W{});
  EXPECT_EQ(batch::SplitCommandLine("p 'x y' \"u  v\" a'b c'd"), (W{"p", "x y", "u  v", "ab cd"}));
  EXPECT_EQ(batch::SplitCommandLine("p C:\\dir\\f.txt"), (W{"p", "C:\\dir\\f.txt"}));
  EXPECT_EQ(batch::SplitCommandLine("p 'open"), (W{"p", "open"}));
  // The exec mode: after /C the rest of the line is one word, as it is.
  EXPECT_EQ(batch::SplitCommandLine("/x/zlmmain.exe exec -fw /bin/sh /C echo 'a  b' > f"),
            (W{"/x/zlmmain.exe", "exec", "-fw", "/bin/sh", "/C", "echo 'a  b' > f"}));
  EXPECT_EQ(batch::SplitCommandLine("/x/zlmmain.exe exec -fw /bin/sh"), (W{"/x/zlmmain.exe", "exec", "-fw", "/bin/sh"}));
  EXPECT_EQ(batch::SplitCommandLine("m exec -fw sh /C"), (W{"m", "exec", "-fw", "sh", "/C"}));
  // Elsewhere /C is a word like any other.
  EXPECT_EQ(batch::SplitCommandLine("prog /C x  y"), (W{"prog", "/C", "x", "y"}));
  EXPECT_EQ(batch::SplitCommandLine("m exec -fw sh '/C' x  y"), (W{"m", "exec", "-fw", "sh", "/C", "x", "y"}));
}

TEST(CommandResolution, CanonicalDirectory) {
  testkit::TempDir t;
  ASSERT_TRUE(platform::make_directory(t.file("Zone")));
  const std::string before = platform::current_directory();
  std::string out;
  EXPECT_EQ(batch::GetCanonicalDir(t.sys() + "\\zone\\", out), 0);
  std::string expected = t.sys() + "\\ZONE";
  for (char& c : expected)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  EXPECT_EQ(out, expected);
  EXPECT_EQ(platform::current_directory(), before);
  EXPECT_EQ(batch::GetCanonicalDir(t.file("missing"), out), -1);
  std::string here = before;
  for (char& c : here)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  EXPECT_EQ(out, here);
}
