// Message files loaded by the scenario driver in a child process, in a temporary folder
// that is its working directory (so that the file names, and with them the pool offsets,
// are the short relative ones): conditions on variables of the process environment, the
// traces of reference resolution, every fatal load error of both builds, the warnings, and
// the write-back through messages.tmp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

// Runs the core_messages program in a child process and checks its exit code, stdout and stderr.
// The tests prepare message files in a temporary folder, then pass a chain of commands such as
// load, put, get, store and dump as arguments. The commands act in the order given on one message
// set, so a fatal load error ends the chain before a later dump can print. The leading argument
// early selects the earlier build, which accepts the same syntax but words its errors differently.
ZLM_IDENT("messages_process_test.cpp ZLM")

namespace {

class MessagesProcess : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& text) {
    ASSERT_TRUE(testkit::write_bytes(dir_.file(name), text));
  }
  platform::RunResult run(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}) {
    // The three variables used by the files are listed first and the caller's values behind them,
    // so a test that passes MSG_DEF=yes relies on the later of two equal names winning. Values
    // from the shell that started the tests cannot change the result.
    std::vector<std::string> e = {"MSG_DEF=", "MSG_VAL=", "MSG_UNDEF="};
    e.insert(e.end(), env.begin(), env.end());
    return testkit::run("core_messages", args, e, dir_.path());
  }
  testkit::TempDir dir_;
};

TEST_F(MessagesProcess, ConditionsSelectLinesByTheVariables) {
  put("c.cfg",
      "[s]\n"                          // 1
      "/if MSG_DEF\n"                  // 2
      "def = 1\n"
      "/else\n"
      "def = 0\n"
      "/endif\n"                       // 6
      "/if MSG_UNDEF\n"
      "undef = 1\n"
      "/else\n"
      "undef = 0\n"
      "/endif\n"                       // 11
      "/if MSG_DEF == yes\n"
      "eq = 1\n"
      "/endif\n"
      "/if MSG_DEF == no\n"
      "eq = 0\n"
      "/endif\n"                       // 17
      "/if MSG_DEF != no\n"
      "ne = 1\n"
      "/endif\n"
      "/if MSG_DEF != yes\n"
      "ne = 0\n"
      "/endif\n"                       // 23
      "/if (MSG_VAL == a b c)   \n"
      "rest = 1\n"
      "/endif\n"
      "/if {MSG_DEF}\n"
      "brace = 1\n"
      "/endif  # a comment\n"          // 29
      "/if MSG_UNDEF == x\n"           // 30
      "unknown = 1\n"
      "/else\n"
      "unknown = 0\n"
      "/endif\n"                       // 34
      "/if MSG_UNDEF\n"
      "  /if MSG_DEF\n"
      "  skipped = 1\n"
      "  /else\n"
      "  skipped = 2\n"
      "  /endif\n"
      "skipped = 3\n"
      "/else\n"
      "  /if MSG_DEF\n"
      "  nested = 1\n"
      "    /if MSG_UNDEF\n"
      "    nested = 2\n"
      "    /endif\n"
      "  /endif\n"
      "/endif\n"                       // 49
      "   // two slashes\n"
      "//kept\n"
      "x = a ## b # comment\n");
  auto r = run({"load", "c.cfg", "dump"}, {"MSG_DEF=yes", "MSG_VAL=a b c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "[s]\n"
            "  0: def = 1 | from 'c.cfg' line 3\n"
            "  1: undef = 0 | from 'c.cfg' line 10\n"
            "  2: eq = 1 | from 'c.cfg' line 13\n"
            "  3: ne = 1 | from 'c.cfg' line 19\n"
            "  4: rest = 1 | from 'c.cfg' line 25\n"
            "  5: brace = 1 | from 'c.cfg' line 28\n"
            "  6: unknown = 0 | from 'c.cfg' line 33\n"
            "  7:   nested = 1 | from 'c.cfg' line 44\n"
            "  8:    // two slashes | from 'c.cfg' line 50\n"
            "  9: //kept | from 'c.cfg' line 51\n"
            "  10: x = a # b  | from 'c.cfg' line 52\n");
  // A plain '/if MSG_UNDEF' is silent; the comparison with an unknown variable warns, counts as
  // false and lets its /else branch load.
  EXPECT_EQ(r.err, "load_messages: file 'c.cfg' line 30, unknown variable : /if MSG_UNDEF == x\n\n");

  // The earlier build loads the same syntax with the same warning.
  auto early = run({"early", "load", "c.cfg", "dump"}, {"MSG_DEF=yes", "MSG_VAL=a b c"});
  EXPECT_EQ(early.exit_code, 0);
  EXPECT_EQ(early.out, r.out);
  EXPECT_EQ(early.err, r.err);
}

TEST_F(MessagesProcess, SevenOpenConditionsAreAllowed) {
  std::string text = "[s]\n";
  for (int i = 0; i < 7; ++i) text += "/if MSG_DEF\n";
  text += "deep = 1\n";
  for (int i = 0; i < 7; ++i) text += "/endif\n";
  put("f.cfg", text);
  auto r = run({"load", "f.cfg", "get", "s", "deep"}, {"MSG_DEF=1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "[s] deep -> 1\n");
  EXPECT_EQ(r.err, "");
}

struct FatalCase {
  const char* what;
  std::string content;  // of f.cfg; empty: f.cfg is a folder
  // True puts the command new before load, so the set exists already; a line without '=' is fatal
  // there but loads into a new set.
  bool into_existing;
  std::string current;
  std::string early;
};

TEST_F(MessagesProcess, EveryFatalLoadErrorInBothWordings) {
  std::string eight = "[s]\n";
  for (int i = 0; i < 8; ++i) eight += "/if MSG_DEF\n";
  eight += "a = 1\n";
  const std::vector<FatalCase> cases = {
      {"eight nested conditions", eight, false,
       "load_messages: file 'f.cfg', line 9 : too many nested conditions: /if MSG_DEF\n",
       "load_messages: file 'f.cfg' line 9, too many nested conditions: /if MSG_DEF\n\n"},
      {"invalid condition", "[s]\n/if MSG_DEF <> 1\n/endif\n", false,
       "load_messages: file 'f.cfg', line 2 : invalid condition: /if MSG_DEF <> 1\n",
       "load_messages: file 'f.cfg' line 2, invalid condition: /if MSG_DEF <> 1\n\n"},
      {"else without if", "[s]\na = 1\n/else\n", false,
       "load_messages: file 'f.cfg', line 3 : '/else' without '/if'\n",
       "load_messages: file 'f.cfg', line 3: '/else' without '/if'\n\n"},
      {"endif without if", "/endif\n", false,
       "load_messages: file 'f.cfg', line 1 : '/endif' without '/if'\n",
       "load_messages: file 'f.cfg', line 1: '/endif' without '/if'\n\n"},
      {"unknown keyword", "[s]\n  /foo bar # why\n", false,
       "load_messages: file 'f.cfg', line 2 : Unknown keyword : '/foo bar '\n",
       "load_messages: file 'f.cfg', line 2: Unknown keyword : '/foo bar '\n\n"},
      {"end while skipping", "[s]\n/if MSG_UNDEF\na = 1\n/if MSG_DEF\n/endif\n", false,
       "load_messages: file 'f.cfg', line 5 : '/if' without '/endif'\n",
       "load_messages: file 'f.cfg', line 5 '/if' without '/endif'\n\n"},
      {"open at the end", "[s]\n/if MSG_DEF\na = 1\n", false,
       "load_messages: file 'f.cfg', line -1 : '/if' without '/endif' at end of file.\n",
       "load_messages: file 'f.cfg': '/if' without '/endif' at end of file.\n\n"},
      {"cannot be opened", "", false,
       "load_messages: file 'f.cfg', line 0 : Error opening file - currently used?\n",
       "load_messages: Error opening file 'f.cfg', currently used ?\n"},
      {"non-parameter line into an existing set", "[s]\na = 1\nnoequals\nb = 2\n", true,
       "load_messages: file 'f.cfg', trying to modify a non-parameter message: [s] noequals\n\n"
       "load_messages: file 'f.cfg', line 0 : Error loading file.\n",
       "load_messages: file 'f.cfg', trying to modify a non-parameter message: [s] noequals\n\n"
       "fatal error loading file f.cfg\n\n"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous row may have left a file or a folder under this name, and neither can simply be
    // overwritten by the other kind.
    testkit::remove_tree(dir_.file("f.cfg"));
    if (c.content.empty()) ASSERT_TRUE(platform::make_directory(dir_.file("f.cfg")));
    else put("f.cfg", c.content);
    for (bool early : {false, true}) {
      std::vector<std::string> args;
      if (early) args.push_back("early");
      if (c.into_existing) args.push_back("new");
      // The dump proves that the process ended inside load: had it gone on, stdout would not be
      // empty.
      args.insert(args.end(), {"load", "f.cfg", "dump"});
      auto r = run(args, {"MSG_DEF=1"});
      EXPECT_EQ(r.exit_code, 255) << (early ? "early" : "current");
      EXPECT_EQ(r.err, early ? c.early : c.current);
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(MessagesProcess, AReadErrorIsNotTakenForTheEndOfTheFile) {
  // The process's own memory file opens, but reading its first bytes fails.
  auto r = run({"load", "/proc/self/mem", "dump"});
  // Taken for an empty file, this would end with exit code 0. The wording differs from that of a
  // file that could not be opened at all.
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "load_messages: file '/proc/self/mem', line 0 : Error loading file.\n");
  EXPECT_EQ(r.out, "");
  auto early = run({"early", "load", "/proc/self/mem", "dump"});
  EXPECT_EQ(early.exit_code, 255);
  EXPECT_EQ(early.err, "fatal error loading file /proc/self/mem\n\n");
}

TEST_F(MessagesProcess, AnEndlessLineIsAnErrorNotAHang) {
  // An endless device in place of a message file: its one line passes the longest text
  // line, and the loading ends with the read error.
  auto r = run({"load", "/dev/zero", "dump"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "load_messages: file '/dev/zero', line 0 : Error loading file.\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(MessagesProcess, ANonParameterLineLoadsIntoANewSet) {
  put("f.cfg", "[s]\nnoequals\n");
  auto r = run({"load", "f.cfg", "dump"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "[s]\n  0: noequals | from 'f.cfg' line 2\n");
  // Set by program, the refusal has its own wording.
  auto p = run({"new", "put", "s", "  noequals"});
  EXPECT_EQ(p.exit_code, 0);
  EXPECT_EQ(p.out, "put -> -1\n");
  EXPECT_EQ(p.err,
            "set_parameter : The program is trying to modify a non-parameter message: [s] "
            "noequals\n\n");
}

TEST_F(MessagesProcess, MissingFileChangesAndReportsNothing) {
  put("a.cfg", "[var]\nA = 1\n");
  // The first load has no set and leaves none, which dump shows as '(no set)'; the last one must
  // leave the entry and its source as they were. A name that exists but cannot be opened is fatal
  // instead.
  auto r = run({"load", "missing.cfg", "dump", "load", "a.cfg", "dump", "load", "missing.cfg",
                "dump"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "(no set)\n"
            "[var]\n  0: A = 1 | from 'a.cfg' line 2\n"
            "[var]\n  0: A = 1 | from 'a.cfg' line 2\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(MessagesProcess, ResolutionTracesTheReferencesItFollows) {
  // a.cfg takes 8 bytes of the pool (name and terminator, rounded), so its first text lies
  // at 8 + 12 = 0x14; the second at 0x14 + 8 + 12 = 0x28.
  put("a.cfg", "[var]\nA = one\nB = +\n");
  put("b.cfg", "[var]\nA = +;more\n");
  // The load order matters: a '+' receives an offset when its text overrides another, here 'A =
  // one'. B overrides nothing, so its '+' stays bare, its trace stops at the entry and its value
  // becomes $(ZLMNULL).
  auto r = run({"load", "a.cfg", "load", "b.cfg", "dump", "trace", "get", "var", "A", "get",
                "var", "B"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "[var]\n"
            "  0: A = +(00000014);more | from 'b.cfg' line 2\n"
            "  1: B = + | from 'a.cfg' line 3\n"
            "   - A = +(00000014);more from 'b.cfg' line 2\n"
            "   00000014 -> A = one from 'a.cfg' line 2\n"
            "[var] A -> one;more\n"
            "   - B = + from 'a.cfg' line 3\n"
            "[var] B -> $(ZLMNULL)\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(MessagesProcess, StoreWithoutADirectoryWritesInTheCurrentOne) {
  put("a.cfg", "[var]\nA = one\nB = base\n");
  put("b.cfg", "[var]\nA = +;more\n");
  put("out.cfg", "an older file\r\n");
  // params must come before store. It selects what came from b.cfg plus N, set by program, and
  // leaves out B from a.cfg; after store, the entries name out.cfg as their source.
  auto r = run({"load", "a.cfg", "load", "b.cfg", "put", "var", "N = 1", "params", "b.cfg",
                "store", "out.cfg", "dump"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testkit::read_bytes(dir_.file("b.cfg")), "[var]\r\nA = +;more\r\nN = 1\r\n");
  // The offset exists in memory alone: 'A = +(00000014);more' is written as 'A = +;more', and line
  // ends become CR LF although the loaded files had LF.
  EXPECT_EQ(testkit::read_bytes(dir_.file("out.cfg")),
            "[var]\r\nA = +;more\r\nB = base\r\nN = 1\r\n");
  EXPECT_FALSE(testkit::exists(dir_.file("messages.tmp")));
  EXPECT_EQ(r.out,
            "params -> 0\n"
            "store -> 0\n"
            "[var]\n"
            "  0: A = +(00000014);more | from 'out.cfg' line 2\n"
            "  1: B = base | from 'out.cfg' line 3\n"
            "  2: N = 1 | from 'out.cfg' line 4\n");
}

TEST_F(MessagesProcess, StoreIntoAMissingDirectoryIsFatal) {
  put("a.cfg", "[var]\nA = one\n");
  // The temporary file is opened in the target's directory, found by its backslash, so the missing
  // folder shows up as a failure to open messages.tmp there.
  auto r = run({"load", "a.cfg", "store", "nodir\\out.cfg"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "Store messages : error opening file 'nodir\\messages.tmp'\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
