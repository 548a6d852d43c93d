// The environment files and the zone temporary directory, run by the scenario driver in a
// fabricated installation: a base environ.cfg, ENV directories with their own environ.cfg,
// the global zone counter in $ZLMCONF and work zones with or without their workzone.num.
// Every fixture file is written here by hand, with CR LF line ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("environ_process_test.cpp ZLM")

namespace {

using platform::RunResult;

std::string sys(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

const char* const kDefaultEnv = "$ZLMHOME/env1 ; $ZLMHOME/env2, $ZLMHOME/config/";

class Environ : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"zlm", "zlm/config", "zlm/env1", "zlm/env2", "zlm/env3", "zlm/redef",
                          "zlm/client", "zlm/client/zlmconf", "zones", "zones/z1", "zones/z2"})
      ASSERT_TRUE(platform::make_directory(root_.file(d))) << d;
    write_base(kDefaultEnv);
    put("zlm/env1/environ.cfg", crlf({"[var]",                 // 1
                                      "ORDER = env1",          // 2
                                      "/if WINDOWS == 1",      // 3
                                      "ENV1_SAW_WINDOWS = yes",
                                      "/endif",
                                      "/if BASE_ONLY",         // 6
                                      "ENV1_SAW_BASE = yes",
                                      "/endif"}));
    put("zlm/env2/environ.cfg", crlf({"[var]",                 // 1
                                      "ORDER = env2",          // 2
                                      "ENV2_ONLY = 2",
                                      "ZLMTMP = $ZLMHOME/tmp/zlm",
                                      "/if PC",
                                      "ENV2_SAW_PC = yes",
                                      "/endif"}));
    put("zlm/env3/environ.cfg", crlf({"[var]", "ORDER = env3"}));
    // redefines ENV: the directories of ENV are taken again after the second file
    put("zlm/redef/environ.cfg",
        crlf({"[var]", "ORDER = redef", "ZLMTMP = $ZLMHOME/tmp/zlm", "[path]", "ENV = $ZLMHOME/env3;+"}));
    put("zlm/client/zlmconf/workzone.num", "0000001f");
  }

  // The base file; without ZLMCONF when `conf` is false, without ENV when `env` is null.
  void write_base(const char* env, bool conf = true) {
    std::vector<std::string> lines = {
        "[var]",                                      // 1
        conf ? "ZLMCONF = $ZLMHOME/client/zlmconf" : "# no ZLMCONF",
        "ORDER = base",
        "BASE_ONLY = base",                           // 4
        "SHARED = file",
        "TWICE = +b",                                 // 6: doubled by a second load
        "/if WINDOWS",
        "BASE_SAW_WINDOWS = yes",
        "/else",
        "BASE_SAW_WINDOWS = no",                      // 10
        "/endif",
        "/if ORDER",
        "BASE_SAW_ORDER = yes",
        "/else",
        "BASE_SAW_ORDER = no",                        // 15
        "/endif",
        "/if ZT_ABSENT == x",                         // 17
        "ABSENT = yes",
        "/endif",
        "[path]"};                                    // 20
    if (env) lines.push_back(std::string("ENV = ") + env);  // 21
    put("zlm/config/environ.cfg", crlf(lines));
  }

  void put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testkit::write_bytes(root_.file(name), bytes)) << name;
  }
  std::string get(const std::string& name) const { return testkit::read_bytes(root_.file(name)); }
  bool has(const std::string& name) const { return testkit::exists(root_.file(name)); }

  // Native and system forms of places in the fabricated installation.
  std::string native(const std::string& name) const { return root_.file(name); }
  std::string system(const std::string& name) const { return sys(root_.file(name)); }
  std::string base() const { return system("zlm/config/environ.cfg"); }
  std::string tmp_dir(const std::string& number) const { return system("zlm/tmp/zlm/" + number); }

  std::vector<std::string> environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env = {"ZLMHOME=" + native("zlm"),
                                    "ZLMZONE=" + native("zones/z1"),
                                    "SHARED=process",
                                    "ENVPATH=", "ZLMTMPDIR=", "ZLMTMP=", "ZLMCONF=", "ZLMNULL=",
                                    "ZT_ABSENT=", "ORDER=", "WINDOWS=", "PC=", "TWICE=",
                                    "BASE_ONLY="};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }
  RunResult run(const std::vector<std::string>& ops, const std::vector<std::string>& extra = {}) {
    return testkit::run("core_environ", ops, environment(extra), root_.path());
  }

  testkit::TempDir root_;
};

// ---- the environment files ---------------------------------------------------------------

TEST_F(Environ, TheEnvWalkLoadsEveryFileOnceAndTheFirstDirectoryHasTheLastWord) {
  RunResult r = run({"var=ORDER", "var=TWICE", "var=ENV2_ONLY", "var=BASE_SAW_WINDOWS",
                     "var=BASE_SAW_ORDER", "var=ABSENT", "var=ENV1_SAW_WINDOWS",
                     "var=ENV1_SAW_BASE", "var=ENV2_SAW_PC", "var=WINDOWS", "var=PC",
                     "var=SHARED"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string env1 = system("zlm/env1/environ.cfg");
  const std::string env2 = system("zlm/env2/environ.cfg");
  EXPECT_EQ(r.out,
            "var ORDER = 'env1' 0 from '" + env1 + "' line 2\n"
            // the installation's own config directory, listed last in ENV, is not loaded a
            // second time: the base file's "+" value is not doubled
            "var TWICE = '$(ZLMNULL)b' 0 from '" + base() + "' line 6\n"
            "var ENV2_ONLY = '2' 0 from '" + env2 + "' line 3\n"
            // WINDOWS is not defined yet for the base file, and neither is anything else
            // that the process environment lacks
            "var BASE_SAW_WINDOWS = 'no' 0 from '" + base() + "' line 10\n"
            "var BASE_SAW_ORDER = 'no' 0 from '" + base() + "' line 15\n"
            "var ABSENT undefined\n"
            // but WINDOWS, PC and the base file's entries are for the ENV files
            "var ENV1_SAW_WINDOWS = 'yes' 0 from '" + env1 + "' line 4\n"
            "var ENV1_SAW_BASE = 'yes' 0 from '" + env1 + "' line 7\n"
            "var ENV2_SAW_PC = 'yes' 0 from '" + env2 + "' line 6\n"
            "var WINDOWS = '1' 0 set by program\n"
            "var PC = '1' 0 set by program\n"
            // the process environment comes first
            "var SHARED = 'process' 0 from environment\n");
  EXPECT_EQ(r.err, "load_messages: file '" + base() + "' line 17, unknown variable : /if ZT_ABSENT == x\n\n");
}

TEST_F(Environ, EnvWalkTable) {
  struct Case {
    std::string env;     // ENVPATH
    std::string order;   // the value of ORDER
    std::string twice;   // the value of TWICE: one "b" per load of the base file
    bool env2;           // env2's file loaded
  };
  const std::string once = "$(ZLMNULL)b";
  const std::string doubled = "$(ZLMNULL)bb";
  const std::string home = native("zlm");
  for (const Case& c : std::vector<Case>{
           {"$ZLMHOME/env1;$ZLMHOME/env2;$ZLMHOME/config/", "env1", once, true},
           {home + "/env1," + home + "/env2 " + home + "/config", "env1", once, true},
           {"$ZLMHOME/env2/", "env2", once, true},
           // cut off the end, however many times the base file stands there
           {"$ZLMHOME/env1,$ZLMHOME/config;$ZLMHOME/env2 $ZLMHOME/config", "env1", once, true},
           // only the installation's own directory: the base file is the second file too,
           // and the first element, kept by the second walk, is loaded once more
           {"$ZLMHOME/config", "base", "$(ZLMNULL)bbb", false},
           // the base file first: kept when the walk from the end reaches it, loaded last
           {"$ZLMHOME/config;$ZLMHOME/env1", "base", doubled, false},
           // a directory without environ.cfg changes nothing
           {"$ZLMHOME/nofile;$ZLMHOME/env2", "env2", once, true},
           // a list without any element ends the load after the base file
           {";,", "base", once, false}}) {
    RunResult r = run({"var=ORDER", "var=TWICE", "var=ENV2_ONLY", "var=WINDOWS"}, {"ENVPATH=" + c.env});
    EXPECT_EQ(r.exit_code, 0) << c.env;
    EXPECT_EQ(r.out.rfind("var ORDER = '" + c.order + "' ", 0), 0u) << c.env << "\n" << r.out;
    EXPECT_NE(r.out.find("var TWICE = '" + c.twice + "' "), std::string::npos) << c.env << "\n" << r.out;
    EXPECT_EQ(r.out.find("var ENV2_ONLY = '2'") != std::string::npos, c.env2) << c.env;
    EXPECT_NE(r.out.find("var WINDOWS = '1' 0 set by program\n"), std::string::npos) << c.env;
  }
}

TEST_F(Environ, ZlmhomeWithATrailingSeparatorNamesTheSameBaseFile) {
  RunResult r = run({"var=ORDER", "var=TWICE"}, {"ZLMHOME=" + native("zlm") + "/"});
  EXPECT_EQ(r.out, "var ORDER = 'env1' 0 from '" + system("zlm/env1/environ.cfg") + "' line 2\n"
                   "var TWICE = '$(ZLMNULL)b' 0 from '" + base() + "' line 6\n");
}

TEST_F(Environ, TheSecondFileMayRedefineEnv) {
  // ENV of the base file names redef last; redef puts env3 in front of the list: after the
  // second file env1 is loaded, then env3, which has the last word
  write_base("$ZLMHOME/env1;$ZLMHOME/redef");
  RunResult r = run({"var=ORDER", "path=ENV"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string redef = system("zlm/redef/environ.cfg");
  EXPECT_EQ(r.out, "var ORDER = 'env3' 0 from '" + system("zlm/env3/environ.cfg") + "' line 2\n"
                   "path ENV = '$ZLMHOME/env3;$ZLMHOME/env1;$ZLMHOME/redef' 0 from '" + redef +
                       "' line 5\n");
}

TEST_F(Environ, SourcesTexts) {
  RunResult r = run({"var=BASE_ONLY", "var=ORDER", "var=WINDOWS", "var=SHARED", "path=ENV",
                     "var=TMP", "var=ZT_ABSENT", "path=ZT_ABSENT"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "var BASE_ONLY = 'base' 0 from '" + base() + "' line 4\n"
            "var ORDER = 'env1' 0 from '" + system("zlm/env1/environ.cfg") + "' line 2\n"
            "var WINDOWS = '1' 0 set by program\n"
            "var SHARED = 'process' 0 from environment\n"
            "path ENV = '" + std::string(kDefaultEnv) + "' 0 from '" + base() + "' line 21\n"
            // a computed TMP has no source
            "var TMP = '" + tmp_dir("00000020") + "' -1 \n"
            "var ZT_ABSENT undefined\n"
            "path ZT_ABSENT undefined\n");
  r = run({"path=ENV", "var=TMP"},
          {"ENVPATH=$ZLMHOME/env2", "ZLMTMPDIR=" + native("given")});
  EXPECT_EQ(r.out,
            "path ENV = '$ZLMHOME/env2' 0 from environment 'ENVPATH'\n"
            "var TMP = '" + native("given") + "' 0 from environment variable ZLMTMPDIR\n");
  // the trace of an expansion tells them
  r = run({"trace", "expand=$ORDER/?ENV"}, {"ENVPATH=d1;d2"});
  EXPECT_EQ(r.out,
            "LOADING ENVIRONMENT FILES ....\n"
            "LOADING ENVIRONMENT FILES ....done.\n"
            "  - ORDER = 'base' from '" + base() + "' line 3\n"
            "  - ENV = 'd1;d2' from environment 'ENVPATH'\n"
            "expand $ORDER/?ENV -> ZF_OK|base\\d1;d2|\n");
}

TEST_F(Environ, LoadingTracesOfBothBuilds) {
  // the load's own traces are off: only the two around it show
  RunResult r = run({"trace", "var=ZT_ABSENT", "var=ORDER"});
  EXPECT_EQ(r.out,
            "LOADING ENVIRONMENT FILES ....\n"
            "LOADING ENVIRONMENT FILES ....done.\n"
            "var ZT_ABSENT undefined\n"
            "var ORDER = 'env1' 0 from '" + system("zlm/env1/environ.cfg") + "' line 2\n");
  r = run({"early", "trace", "var=ZT_ABSENT"});
  EXPECT_EQ(r.out,
            "LOADING ENVIRONNMENT FILES ....\n"
            "LOADING ENVIRONNMENT FILES ....done.\n"
            "var ZT_ABSENT undefined\n");
  // a lookup that the process environment answers loads nothing
  r = run({"trace", "var=SHARED"});
  EXPECT_EQ(r.out, "var SHARED = 'process' 0 from environment\n");
}

TEST_F(Environ, FreedEnvironmentIsLoadedAgainOnTheNextLookup) {
  RunResult r = run({"trace", "var=ORDER", "free", "var=BASE_ONLY"});
  EXPECT_EQ(r.out,
            "LOADING ENVIRONMENT FILES ....\n"
            "LOADING ENVIRONMENT FILES ....done.\n"
            "var ORDER = 'env1' 0 from '" + system("zlm/env1/environ.cfg") + "' line 2\n"
            "LOADING ENVIRONMENT FILES ....\n"
            "LOADING ENVIRONMENT FILES ....done.\n"
            "var BASE_ONLY = 'base' 0 from '" + base() + "' line 4\n");
}

TEST_F(Environ, FatalReportsOfTheLoad) {
  // ZLMHOME unset: the first lookup that needs the files ends the process; one that the
  // process environment answers does not
  RunResult r = run({"var=SHARED", "var=ZT_ABSENT", "var=ORDER"}, {"ZLMHOME="});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "var SHARED = 'process' 0 from environment\n");
  EXPECT_EQ(r.err, "The environment variable 'ZLMHOME' is not defined\n\n");
  // the same through an expansion
  r = run({"expand=$ZT_ABSENT/x"}, {"ZLMHOME="});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "The environment variable 'ZLMHOME' is not defined\n\n");
  // no base file
  r = run({"var=ORDER"}, {"ZLMHOME=" + native("nohome")});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "Error loading '" + system("nohome/config/environ.cfg") + "'\n\n");
  // ENV undefined
  write_base(nullptr);
  r = run({"var=ORDER"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "load_messages: file '" + base() + "' line 17, unknown variable : /if ZT_ABSENT == x\n\n"
            "Undefined path : '?ENV'\n"
            "Error loading 'environ.cfg' files\n\n");
}

// ---- the zone temporary directory ----------------------------------------------------------

TEST_F(Environ, ANewZoneTakesTheNextNumberOfTheCounter) {
  RunResult r = run({"expand=$TMP/outil.usi"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "load_messages: file '" + base() + "' line 17, unknown variable : /if ZT_ABSENT == x\n\n");
  // $ZLMTMP in backslash form, the zone number and the file
  EXPECT_EQ(r.out, "expand $TMP/outil.usi -> ZF_OK|" + system("zlm/tmp/zlm") + "\\00000020\\outil.usi|\n");
  EXPECT_EQ(get("zlm/client/zlmconf/workzone.num"), "00000020\r\n");
  EXPECT_EQ(get("zones/z1/workzone.num"), "00000020\r\n");
  EXPECT_TRUE(platform::is_directory(native("zlm/tmp/zlm/00000020")));
  EXPECT_FALSE(has("zlm/client/zlmconf/workzone.lck"));
  // from now on the zone keeps its number, and the counter is left alone
  r = run({"expand=$TMP/outil.usi"});
  EXPECT_EQ(r.out, "expand $TMP/outil.usi -> ZF_OK|" + tmp_dir("00000020") + "\\outil.usi|\n");
  EXPECT_EQ(get("zlm/client/zlmconf/workzone.num"), "00000020\r\n");
  EXPECT_EQ(get("zones/z1/workzone.num"), "00000020\r\n");
}

TEST_F(Environ, CounterLines) {
  struct Case {
    std::string counter;
    std::string number;
  };
  for (const Case& c : std::vector<Case>{{"0000001f\r\n", "00000020"},
                                         {"1f\n", "00000020"},
                                         {"  0x1F\r\n", "00000020"},
                                         {"000000ff", "00000100"},
                                         // not hexadecimal: counts as 0
                                         {"zz\r\n", "00000001"},
                                         {"\r\n", "00000001"},
                                         {"g1\r\n", "00000001"},
                                         // only the first line counts; the counter is
                                         // left holding its new line alone
                                         {"0000001f and more text\r\nsecond\r\n", "00000020"}}) {
    put("zlm/client/zlmconf/workzone.num", c.counter);
    platform::remove_file(native("zones/z1/workzone.num"));
    RunResult r = run({"expand=$TMP"});
    EXPECT_EQ(r.out, "expand $TMP -> ZF_OK|" + tmp_dir(c.number) + "|\n") << testkit::hex(c.counter);
    EXPECT_EQ(get("zlm/client/zlmconf/workzone.num"), c.number + "\r\n") << testkit::hex(c.counter);
    EXPECT_EQ(get("zones/z1/workzone.num"), c.number + "\r\n") << testkit::hex(c.counter);
  }
}

TEST_F(Environ, ZlmtmpdirOverridesTmpWithoutTouchingAnyCounter) {
  RunResult r = run({"expand=$TMP/outil.usi", "var=TMP"}, {"ZLMTMPDIR=" + native("given")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "expand $TMP/outil.usi -> ZF_OK|" + system("given") + "\\outil.usi|\n"
            "var TMP = '" + native("given") + "' 0 from environment variable ZLMTMPDIR\n");
  EXPECT_EQ(get("zlm/client/zlmconf/workzone.num"), "0000001f");
  EXPECT_FALSE(has("zones/z1/workzone.num"));
  EXPECT_FALSE(has("given"));  // nothing is created
  EXPECT_FALSE(has("zlm/tmp"));
}

TEST_F(Environ, AZoneWithItsNumberKeepsIt) {
  struct Case {
    std::string file;
    std::string number;
  };
  for (const Case& c : std::vector<Case>{{"0000abcd\r\n", "0000abcd"},
                                         {"0000abcd\n", "0000abcd"},
                                         {"0000ABCD  \r\n", "0000ABCD"},
                                         {"7", "7"},
                                         {"00000001\r\nmore\r\n", "00000001"}}) {
    put("zones/z1/workzone.num", c.file);
    RunResult r = run({"expand=$TMP/x"});
    EXPECT_EQ(r.out, "expand $TMP/x -> ZF_OK|" + tmp_dir(c.number) + "\\x|\n") << testkit::hex(c.file);
    EXPECT_TRUE(platform::is_directory(native("zlm/tmp/zlm/" + c.number)));
    EXPECT_EQ(get("zones/z1/workzone.num"), c.file);
    EXPECT_EQ(get("zlm/client/zlmconf/workzone.num"), "0000001f");
  }
}

TEST_F(Environ, OnlyTheHeadOfAHugeOrEndlessZoneFileIsRead) {
  // 200 MB without a line end: the number and spaces, then a hole of zero bytes; only the
  // first 79 characters count.
  {
    platform::File f = platform::File::open(native("zones/z1/workzone.num"),
                                            platform::open_write | platform::open_create);
    ASSERT_TRUE(f.is_open());
    const std::string head = "0000abcd" + std::string(71, ' ');
    ASSERT_EQ(f.write(head.data(), head.size()), (long long)head.size());
    ASSERT_TRUE(f.truncate_at(200ll << 20));
  }
  RunResult r = run({"expand=$TMP/x"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "expand $TMP/x -> ZF_OK|" + tmp_dir("0000abcd") + "\\x|\n");
  // An endless device in its place: its first characters are no number.
  ASSERT_TRUE(platform::remove_file(native("zones/z1/workzone.num")));
  std::filesystem::create_symlink("/dev/zero", native("zones/z1/workzone.num"));
  r = run({"expand=$TMP/x"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.err.find("Error reading file '" + system("zones/z1/workzone.num") + "'\n\n"), std::string::npos)
      << r.err;
}

TEST_F(Environ, AZoneNumberIsOneToEightHexadecimalDigits) {
  const std::string zone_file = system("zones/z1/workzone.num");
  for (const std::string& text : {std::string(""), std::string("\r\n"), std::string("..\\..\\x\r\n"),
                                  std::string("123456789\r\n"), std::string("12 34\r\n"),
                                  std::string("0x1f\r\n"), std::string("zz"), std::string(" 1f\r\n")}) {
    put("zones/z1/workzone.num", text);
    RunResult r = run({"expand=$TMP/x"});
    EXPECT_EQ(r.exit_code, 255) << testkit::hex(text);
    EXPECT_EQ(r.out, "") << testkit::hex(text);
    EXPECT_NE(r.err.find("Error reading file '" + zone_file + "'\n\n"), std::string::npos) << r.err;
    r = run({"early", "expand=$TMP/x"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.err.find("Error reading '" + zone_file + "' file\n\n"), std::string::npos) << r.err;
    EXPECT_EQ(get("zones/z1/workzone.num"), text);  // never renumbered
    EXPECT_EQ(get("zlm/client/zlmconf/workzone.num"), "0000001f");
  }
  EXPECT_FALSE(has("zlm/tmp"));
}

TEST_F(Environ, TheDirectoryIsCreatedAgainWhenRemoved) {
  RunResult r = run({"expand=$TMP/a", "rmdir=" + native("zlm/tmp/zlm/00000020"), "expand=$TMP/b"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "expand $TMP/a -> ZF_OK|" + tmp_dir("00000020") + "\\a|\n"
            "expand $TMP/b -> ZF_OK|" + tmp_dir("00000020") + "\\b|\n");
  EXPECT_TRUE(platform::is_directory(native("zlm/tmp/zlm/00000020")));
  EXPECT_EQ(get("zlm/client/zlmconf/workzone.num"), "00000020\r\n");
}

TEST_F(Environ, ZlmtmpUndefinedLeavesTmpUndefinedAndTheNextUseTriesAgain) {
  // env2, which defines ZLMTMP, is not in ENV
  RunResult r = run({"expand=$TMP/outil.usi", "expand=$TMP/outil.usi"}, {"ENVPATH=$ZLMHOME/env1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "expand $TMP/outil.usi -> ZF_UNDEFINED|Undefined_TMP\\outil.usi|\n"
            "expand $TMP/outil.usi -> ZF_UNDEFINED|Undefined_TMP\\outil.usi|\n");
  const std::string warnings = "Undefined variable : '$ZLMTMP'\nUndefined variable : '$TMP'\n";
  EXPECT_EQ(r.err.substr(r.err.find("\n\n") + 2), warnings + warnings);
  // the number was given out once; the second try read it from the zone
  EXPECT_EQ(get("zlm/client/zlmconf/workzone.num"), "00000020\r\n");
  EXPECT_EQ(get("zones/z1/workzone.num"), "00000020\r\n");
}

TEST_F(Environ, ZlmtmpReferringToTmpIsUndefinedNotAHalfFilledCache) {
  for (const char* value : {"$TMP/x", "$(TMP)"}) {
    RunResult r = run({"expand=$TMP/outil.usi", "expand=$TMP/outil.usi"},
                      {std::string("ZLMTMP=") + value, "ENVPATH=$ZLMHOME/env1"});
    EXPECT_EQ(r.exit_code, 0) << value;
    EXPECT_EQ(r.out,
              "expand $TMP/outil.usi -> ZF_UNDEFINED|Undefined_TMP\\outil.usi|\n"
              "expand $TMP/outil.usi -> ZF_UNDEFINED|Undefined_TMP\\outil.usi|\n")
        << value;
    // the inner $TMP, then the outer one, at each use
    const std::string warnings = "Undefined variable : '$TMP'\nUndefined variable : '$TMP'\n";
    EXPECT_EQ(r.err.substr(r.err.find("\n\n") + 2), warnings + warnings) << value;
    platform::remove_file(native("zones/z1/workzone.num"));
  }
}

TEST_F(Environ, SelfReferentialValuesEnd) {
  // the expansion stops at its depth limit with ZF_SYNTAX, which leaves TMP undefined
  RunResult r = run({"expand=$TMP/outil.usi"}, {"ZLMTMP=$ZLMTMP", "ENVPATH=$ZLMHOME/env1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "expand $TMP/outil.usi -> ZF_UNDEFINED|Undefined_TMP\\outil.usi|\n");
  EXPECT_EQ(r.err.substr(r.err.find("\n\n") + 2), "Undefined variable : '$TMP'\n");
  r = run({"expand=$ZT_SELF"}, {"ZT_SELF=a$ZT_SELF"});
  EXPECT_EQ(r.out, "expand $ZT_SELF -> ZF_SYNTAX|$ZT_SELF|\n");
}

TEST_F(Environ, AZoneFileThatAppearsMeanwhileIsReadAndTheNewNumberDropped) {
  // another process writes the zone's number after our existence test, while we hold the
  // counter's lock
  RunResult r = run({"appear=" + native("zones/z1/workzone.num") + "=0000beef", "expand=$TMP/x"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "lock " + system("zlm/client/zlmconf/workzone.lck") + " 0\n"
            "expand $TMP/x -> ZF_OK|" + tmp_dir("0000beef") + "\\x|\n");
  EXPECT_EQ(get("zones/z1/workzone.num"), "0000beef\r\n");
  EXPECT_EQ(get("zlm/client/zlmconf/workzone.num"), "00000020\r\n");
  EXPECT_FALSE(has("zlm/client/zlmconf/workzone.lck"));
}

TEST_F(Environ, ZlmconfUndefinedFallsBackOnTheInstallationsCounter) {
  write_base(kDefaultEnv, false);
  RunResult r = run({"trace", "expand=$TMP/x"});
  EXPECT_EQ(r.exit_code, 0);
  // with the trace switch on, warnings and traces go to standard output
  EXPECT_NE(r.out.find("Undefined variable : '$ZLMCONF'\n"
                       "Undefined_ZLMCONF\\workzone.num expansion error : -43\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("expand $TMP/x -> ZF_OK|" + tmp_dir("00000020") + "\\x|\n"), std::string::npos);
  EXPECT_EQ(get("zlm/client/zlmconf/workzone.num"), "00000020\r\n");
}

TEST_F(Environ, FatalReportsOfTheZoneNumber) {
  const std::string warning =
      "load_messages: file '" + base() + "' line 17, unknown variable : /if ZT_ABSENT == x\n\n";
  // ZLMZONE undefined
  RunResult r = run({"expand=$TMP/x"}, {"ZLMZONE="});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, warning + "Undefined variable : '$ZLMZONE'\nZLMZONE is not defined\n\n");
  // a zone directory that does not exist
  r = run({"expand=$TMP/x"}, {"ZLMZONE=" + native("zones/none")});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, warning + "Error creating '" + system("zones/none/workzone.num") + "' file\n\n");
  // a temporary directory that cannot be created
  put("afile", "x");
  r = run({"expand=$TMP/x"}, {"ZLMTMP=" + native("afile") + "/t"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, warning + "Could not create temporary directory '" + system("afile/t/00000021") + "'\n");
  // an empty counter, and no counter at all
  put("zlm/client/zlmconf/workzone.num", "");
  platform::remove_file(native("zones/z1/workzone.num"));
  r = run({"expand=$TMP/x"});
  EXPECT_EQ(r.exit_code, 255);
  const std::string counter = system("zlm/client/zlmconf/workzone.num");
  EXPECT_EQ(r.err, warning + "Error reading '" + counter + "' file\n\n");
  platform::remove_file(native("zlm/client/zlmconf/workzone.num"));
  r = run({"expand=$TMP/x"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, warning + "Error reading '" + counter + "' file\n\n");
  EXPECT_FALSE(has("zones/z1/workzone.num"));
  EXPECT_FALSE(has("zlm/client/zlmconf/workzone.lck"));
}

TEST_F(Environ, NeitherCounterNameExpands) {
  // ZLMCONF undefined and a ZLMHOME too long for the fallback counter's name: the name is
  // reported as too long, whole (it used to be reported as "ZLMHOME is not defined")
  write_base(nullptr, false);
  std::string home = native("zlm");
  while (home.size() < 360) home += "/.";
  RunResult r = run({"expand=$TMP/x"}, {"ZLMHOME=" + home, "ENVPATH=" + native("zlm/env2")});
  EXPECT_EQ(r.exit_code, 255);
  const std::string name = home + "/client/zlmconf/workzone.num";
  EXPECT_EQ(r.err.substr(r.err.find("\n\n") + 2),
            "Undefined variable : '$ZLMCONF'\nName too long (" + std::to_string(name.size()) +
                " characters, at most 383): '" + name + "'\n\n");
}

// A variable whose value makes a name longer than the expansion's room is reported as a
// name too long, with the name, not as a variable that is not defined.
TEST_F(Environ, ValuesTooLongForTheirNamesAreReportedAsNamesTooLong) {
  struct Case {
    const char* variable;
    std::string value, name;  // the value, and the name reported
  };
  const std::string zone = std::string(1040, 'z'), conf = std::string(380, 'c'), tmp = std::string(378, 't');
  const Case cases[] = {
      {"ZLMZONE", "/" + zone, "/" + zone + "/workzone.num"},
      {"ZLMZONE", "/" + std::string(371, 'z'), "/" + std::string(371, 'z') + "/workzone.num"},
      {"ZLMCONF", "/" + conf, "/" + conf + "/workzone.num"},
      {"ZLMTMP", "/" + tmp, "/" + tmp + "/00000020"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " of " + std::to_string(c.value.size()) + " characters");
    RunResult r = run({"expand=$TMP/x"}, {std::string(c.variable) + "=" + c.value});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, "");
    // The last report (a warning of the environment files may come before it).
    const std::string report =
        "Name too long (" + std::to_string(c.name.size()) + " characters, at most 383): '" + c.name + "'\n\n";
    ASSERT_GE(r.err.size(), report.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - report.size()), report);
    EXPECT_EQ(r.err.find("not defined"), std::string::npos) << r.err;
  }
  // Just within the room, the zone's name is no failure of its length (the folder does not
  // exist: its zone file is what fails).
  RunResult r = run({"expand=$TMP/x"}, {"ZLMZONE=/" + std::string(369, 'z')});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err.find("Name too long"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'\\" + std::string(369, 'z') + "\\workzone.num'"), std::string::npos) << r.err;
}

// Two processes that give numbers to two new zones at the same moment never share one.
TEST_F(Environ, TwoProcessesAtOnceGetTwoNumbers) {
  unsigned next = 0x20;
  for (int round = 0; round < 3; ++round) {
    const std::string go = native("go" + std::to_string(round));
    std::vector<std::string> zones;
    std::vector<platform::Child> children;
    for (int k = 0; k < 2; ++k) {
      const std::string zone = "zones/r" + std::to_string(round) + "z" + std::to_string(k);
      ASSERT_TRUE(platform::make_directory(native(zone)));
      zones.push_back(zone);
      children.push_back(platform::start_child(
          {testkit::bin("core_environ"), "barrier=" + go, "expand=$TMP/outil.usi"},
          environment({"ZLMZONE=" + native(zone)}), root_.path()));
      ASSERT_GT(children.back().pid, 0);
    }
    put("go" + std::to_string(round), "");
    std::set<std::string> numbers;
    for (int k = 0; k < 2; ++k) {
      RunResult r = platform::wait_child(children[std::size_t(k)]);
      EXPECT_EQ(r.exit_code, 0);
      const std::string number = get(zones[std::size_t(k)] + "/workzone.num");
      ASSERT_EQ(number.size(), 10u);
      numbers.insert(number.substr(0, 8));
      EXPECT_EQ(r.out, "expand $TMP/outil.usi -> ZF_OK|" + tmp_dir(number.substr(0, 8)) + "\\outil.usi|\n");
    }
    char a[9], b[9], c[11];
    std::snprintf(a, sizeof a, "%08x", next);
    std::snprintf(b, sizeof b, "%08x", next + 1);
    std::snprintf(c, sizeof c, "%08x\r\n", next + 1);
    EXPECT_EQ(numbers, (std::set<std::string>{a, b})) << "round " << round;
    EXPECT_EQ(get("zlm/client/zlmconf/workzone.num"), c);
    EXPECT_FALSE(has("zlm/client/zlmconf/workzone.lck"));
    next += 2;
  }
}

}  // namespace
