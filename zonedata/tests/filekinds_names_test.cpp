// Zone file kinds: their patterns, extensions and file names, the override from a loaded
// directory configuration set, and the named view and axis-system files. Names depend on
// the process environment and on process-wide sets, so each case runs the scenario driver
// in a child process with its own environment.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

// Sends lists of text commands to the zonedata_filekinds program and compares its answers with
// literal text. The fixture runs one child process for each list and returns its output lines, so
// the answer to command i is out[i]. Commands of one list share that process and the files it
// writes, so their order matters: a view is written before it is read, and a directory
// configuration is loaded between two queries of the same kind. The naming cases look only at
// printed text, while the named file case also checks the stored bytes.
ZLM_IDENT("filekinds_names_test.cpp ZLM")

namespace {

// gtest builds a new fixture object for each test, so every case starts with its own temporary
// directory and an empty err_.
class FileKinds : public ::testing::Test {
 protected:
  // Returns exactly one entry per command. The default environment has an absolute zone and a
  // relative data directory; an empty cwd means the temporary directory of the test.
  std::vector<std::string> run(const std::vector<std::string>& commands,
                               std::vector<std::string> env = {"ZLMZONE=/zz/work", "ZLMDATA=data"},
                               const std::string& cwd = {}) {
    platform::RunResult r =
        testkit::run("zonedata_filekinds", commands, env, cwd.empty() ? dir_.path() : cwd);
    // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Kept for checks after the call; a second run in the same test replaces it.
    err_ = r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), commands.size()) << r.out;
    // After a wrong line count, which is already reported, this pads with empty strings or cuts,
    // so that indexing by command number stays in range and the comparisons simply fail.
    lines.resize(commands.size());
    return lines;
  }
  testkit::TempDir dir_;
  std::string err_;
};

TEST_F(FileKinds, NameOfEveryKind) {
  struct Case {
    int code;
    const char* pattern;
    const char* extension;
    const char* name;  // the file name of the kind for the name "n"
  };
  // The name takes the place of the "*". Kinds 1020 to 1025 have fixed file names, so "n" does not
  // show in their results, and 105 has no zone part, so its name stays relative.
  const Case cases[] = {
      {101, "$ZLMZONE/$ZLMDATA/*.trn", "trn", "\\zz\\work\\data\\n.trn"},
      {102, "$ZLMZONE/$ZLMDATA/*.pnt", "pnt", "\\zz\\work\\data\\n.pnt"},
      {103, "$ZLMZONE/$ZLMDATA/*.crv", "crv", "\\zz\\work\\data\\n.crv"},
      {104, "$ZLMZONE/$ZLMDATA/*.ccv", "ccv", "\\zz\\work\\data\\n.ccv"},
      {105, "$ZLMDATA/*.ref", "ref", "data\\n.ref"},
      {106, "$ZLMZONE/$ZLMDATA/*.lev", "lev", "\\zz\\work\\data\\n.lev"},
      {1010, "$ZLMZONE/*.res", "res", "\\zz\\work\\n.res"},
      {1011, "$ZLMZONE/*.edt", "edt", "\\zz\\work\\n.edt"},
      {1012, "$ZLMZONE/*.par", "par", "\\zz\\work\\n.par"},
      {1013, "$ZLMZONE/*.nom", "nom", "\\zz\\work\\n.nom"},
      {1014, "$ZLMZONE/*.zma", "zma", "\\zz\\work\\n.zma"},
      {1015, "$ZLMZONE/*.lim", "lim", "\\zz\\work\\n.lim"},
      {1016, "$ZLMZONE/*.mul", "mul", "\\zz\\work\\n.mul"},
      {1017, "$ZLMZONE/*.per", "per", "\\zz\\work\\n.per"},
      {1018, "$ZLMZONE/*.niv", "niv", "\\zz\\work\\n.niv"},
      {1019, "$ZLMZONE/*.cur", "cur", "\\zz\\work\\n.cur"},
      {1020, "$ZLMZONE/basepart.bas", "bas", "\\zz\\work\\basepart.bas"},
      {1021, "$ZLMZONE/baseface.bas", "bas", "\\zz\\work\\baseface.bas"},
      {1022, "$ZLMZONE/transfo.dat", "dat", "\\zz\\work\\transfo.dat"},
      {1023, "$ZLMZONE/restlim.res", "res", "\\zz\\work\\restlim.res"},
      {1024, "$ZLMZONE/restmat.res", "res", "\\zz\\work\\restmat.res"},
      {1025, "$ZLMZONE/stock.res", "res", "\\zz\\work\\stock.res"},
      {1026, "$ZLMZONE/*.hld", "hld", "\\zz\\work\\n.hld"},
      // Unknown kinds: the pattern "*" (no point, so the extension is the whole pattern).
      {999, "*", "*", "n"},
      {0, "*", "*", "n"},
      {-1016, "*", "*", "n"},
      {100, "*", "*", "n"},
      {1027, "*", "*", "n"},
  };
  // Three commands per case, in the order the checks below count on: the second case, 102, is
  // answered by out[3], out[4] and out[5].
  std::vector<std::string> cmds;
  for (const Case& c : cases) {
    const std::string code = std::to_string(c.code);
    cmds.push_back("pattern " + code);
    cmds.push_back("ext " + code);
    cmds.push_back("name " + code + " n 128");
  }
  auto out = run(cmds);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The closing "|" makes trailing blanks or leftover characters in the printed value fail the
    // comparison.
    EXPECT_EQ(out[3 * i], std::string("pattern ") + c.pattern + "|") << c.code;
    EXPECT_EQ(out[3 * i + 1], std::string("ext ") + c.extension + "|") << c.code;
    EXPECT_EQ(out[3 * i + 2], std::string("name 0 ") + c.name + "|") << c.code;
  }
  EXPECT_EQ(err_, "");
}

TEST_F(FileKinds, NamesInTheZone) {
  // The zone ends in "/" here and the pattern adds another. Names are tidied too, even for the
  // unknown kind 999: doubled separators become one and "./" disappears.
  auto out = run({"name 1016 outil12 128", "name 1020 anything 128", "name 1016 - 128",
                  "name 999 a/b//c 128", "name 1016 sub/./x 128"},
                 {"ZLMZONE=/zz/work/", "ZLMDATA=data"});
  EXPECT_EQ(out[0], "name 0 \\zz\\work\\outil12.mul|");  // one separator after the zone
  EXPECT_EQ(out[1], "name 0 \\zz\\work\\basepart.bas|");
  EXPECT_EQ(out[2], "name 0 \\zz\\work\\*.mul|");  // an empty name leaves the pattern
  EXPECT_EQ(out[3], "name 0 a\\b\\c|");
  EXPECT_EQ(out[4], "name 0 \\zz\\work\\sub\\x.mul|");
}

// The last number is the capacity of the output, and "~20" gives a name of 20 letters n. In these
// cases status 0 needs a text before expansion at least two shorter than the capacity: 14
// characters pass with 16 and fail with 15.
TEST_F(FileKinds, NamesTooLong) {
  // "$ZLMZONE/*.mul" has 14 characters.
  auto out = run({"name 1016 n 14",     // the pattern does not fit: out unchanged
                  "name 1016 n 15",     // "$ZLMZONE/n.mul" fills the capacity: not expanded
                  "name 1016 n 16",     // fits, and so does its expansion
                  "name 1016 ~20 30",   // name and pattern together too long: out = the name
                  "name 1016 ~40 30",   // a name longer than out itself is cut
                  "name 1016 ~16 30",   // exactly the capacity together
                  "name 1020 ~200 23",  // no "*": the name does not count
                  "name 999 ~127 128", "name 999 ~126 128", "name 1016 n 0"});
  EXPECT_EQ(out[0], "name -42 untouched|");
  EXPECT_EQ(out[1], "name -42 $ZLMZONE/n.mul|");
  EXPECT_EQ(out[2], "name 0 \\zz\\work\\n.mul|");
  // 20 and 14 characters make 34, more than 30, so the pattern is not applied.
  EXPECT_EQ(out[3], "name -42 " + std::string(20, 'n') + "|");
  EXPECT_EQ(out[4], "name -42 " + std::string(29, 'n') + "|");
  // 16 and 14 make exactly 30. The "*" is replaced, giving 29 characters, but the variable stays
  // unexpanded.
  EXPECT_EQ(out[5], "name -42 $ZLMZONE/" + std::string(16, 'n') + ".mul|");
  EXPECT_EQ(out[6], "name 0 \\zz\\work\\basepart.bas|");
  EXPECT_EQ(out[7], "name -42 " + std::string(127, 'n') + "|");
  // With the pattern "*", 126 and 1 make 127, just under the capacity; one letter more gives -42.
  EXPECT_EQ(out[8], "name 0 " + std::string(126, 'n') + "|");
  EXPECT_EQ(out[9], "name -42 untouched|");
  // An expansion that does not fit the capacity.
  auto longer = run({"name 1016 n 20", "name 1016 n 40"},
                    {"ZLMZONE=/a/much/longer/zone/directory", "ZLMDATA=data"});
  // The expanded name has 35 characters: too long for 20, where the unexpanded text remains, but
  // not for 40.
  EXPECT_EQ(longer[0], "name -42 $ZLMZONE/n.mul|");
  EXPECT_EQ(longer[1], "name 0 \\a\\much\\longer\\zone\\directory\\n.mul|");
}

TEST_F(FileKinds, UndefinedVariableGivesTheSubstitute) {
  // ZLMDATA is neither in the process environment nor in the environment files.
  const std::string home = dir_.file("home");
  ASSERT_TRUE(platform::make_directory(home));
  ASSERT_TRUE(platform::make_directory(home + "/config"));
  ASSERT_TRUE(testkit::write_bytes(home + "/config/environ.cfg", "[var]\nOTHER = 1\n[path]\n"));
  auto out = run({"name 101 v1 128", "readview v1"},
                 {"ZLMZONE=/zz/work", "ZLMDATA=", "ZLMNULL=", "ZLMHOME=" + home,
                  "ENVPATH=" + home + "/config"});
  // The failure status still comes with a complete name: ZLMZONE is expanded and only the
  // undefined part is replaced.
  EXPECT_EQ(out[0], "name -43 \\zz\\work\\Undefined_ZLMDATA\\v1.trn|");
  EXPECT_EQ(out[1].substr(0, 14), "readview -43 -") << "a naming failure is returned unchanged";
  EXPECT_NE(err_.find("Undefined variable : '$ZLMDATA'"), std::string::npos) << err_;
}

TEST_F(FileKinds, NamedViewAndAxisSystemFiles) {
  const std::string zone = dir_.path();
  ASSERT_TRUE(platform::make_directory(zone + "/data"));
  // Numbers are in storage order, so the thirteenth, m[12], is 10. A file line holds m[i], m[i+4],
  // m[i+8] and m[i+12], which puts the 10 at the end of the first matrix line.
  const std::string m = "1 0 0 0 0 1 0 0 0 0 1 0 10 0 0 1 ";
  const std::string inv = "1 0 0 0 0 1 0 0 0 0 1 0 -10 0 0 1 ";
  // The zone is also the working directory, so the relative axis-system name and the absolute view
  // name lead to the same data directory, which must exist before the writes.
  auto out = run({"writeview op7 " + m + inv + "0 100 0 60 0 0", "readview op7", "readview op8",
                  "writeaxis base " + m + inv, "readaxis base", "readaxis op7", "readview ~130",
                  "writeview ~130 " + m + inv + "0 0 0 0 0 0"},
                 {"ZLMZONE=" + zone, "ZLMDATA=data"}, zone);
  const std::string axis =
      "  1\n"
      "  1.000000  0.000000  0.000000  10.000000\n"
      "  0.000000  1.000000  0.000000  0.000000\n"
      "  0.000000  0.000000  1.000000  0.000000\n"
      "  0.000000  0.000000  0.000000  1.000000\n"
      "  1.000000  0.000000  0.000000  -10.000000\n"
      "  0.000000  1.000000  0.000000  0.000000\n"
      "  0.000000  0.000000  1.000000  0.000000\n"
      "  0.000000  0.000000  0.000000  1.000000\n";
  EXPECT_EQ(out[0], "writeview 0");
  // A view file is the axis-system text followed by three window lines, here from the six numbers
  // 0 100 0 60 0 0.
  EXPECT_EQ(testkit::read_bytes(zone + "/data/op7.trn"), axis +
                                                             "  0.000000  100.000000\n"
                                                             "  0.000000  60.000000\n"
                                                             "  0.000000  0.000000\n");
  EXPECT_EQ(out[1],
            "readview 0 1 0 0 0 0 1 0 0 0 0 1 0 10 0 0 1 1 0 0 0 0 1 0 0 0 0 1 0 -10 0 0 1 0 100 0 "
            "60 0 0");
  EXPECT_EQ(out[2].substr(0, 13), "readview -21 ");
  EXPECT_EQ(out[3], "writeaxis 0");
  // Kind 105 is "$ZLMDATA/*.ref": relative to the working directory.
  EXPECT_EQ(testkit::read_bytes(zone + "/data/base.ref"), axis);
  EXPECT_EQ(out[4],
            "readaxis 0 1 0 0 0 0 1 0 0 0 0 1 0 10 0 0 1 1 0 0 0 0 1 0 0 0 0 1 0 -10 0 0 1");
  EXPECT_EQ(out[5].substr(0, 13), "readaxis -21 ") << "op7.ref does not exist";
  // A name of 130 letters fails in the naming step, so the status is -42 and not the -21 of a
  // missing file.
  EXPECT_EQ(out[6].substr(0, 13), "readview -42 ");
  EXPECT_EQ(out[7], "writeview -42");
}

TEST_F(FileKinds, OverrideFromTheDirectoryConfiguration) {
  const std::string conf = dir_.file("conf");
  ASSERT_TRUE(platform::make_directory(conf));
  ASSERT_TRUE(testkit::write_bytes(conf + "/zlmfiles.cfg",
                                   "[Zelmor files names]\r\n"
                                   "TOOL_VIEW = $ZLMZONE/views/*.vue\r\n"
                                   "PART =\r\n"
                                   "HOLDER = holders\r\n"
                                   "[other]\r\n"
                                   "TOOLPATH = $ZLMZONE/elsewhere/*.tp\r\n"));
  // Kind 1016 is asked before and after loaddirs in one process, which shows that the loaded set,
  // and nothing else, changes its pattern, extension and name.
  auto out =
      run({"pattern 1016", "ext 1016", "name 1016 outil3 128", "loaddirs zlmfiles.cfg " + conf,
           "pattern 1016", "ext 1016", "name 1016 outil3 128",
           "pattern 1020",  // an empty value leaves the table's pattern
           "pattern 1010",  // another section does not count
           "pattern 1026", "ext 1026", "name 1026 h1 128",  // a pattern without "*" or "."
           "pattern 999"});
  EXPECT_EQ(out[0], "pattern $ZLMZONE/*.mul|");
  EXPECT_EQ(out[1], "ext mul|");
  EXPECT_EQ(out[2], "name 0 \\zz\\work\\outil3.mul|");
  EXPECT_EQ(out[3], "loaddirs 0");
  EXPECT_EQ(out[4], "pattern $ZLMZONE/views/*.vue|");
  EXPECT_EQ(out[5], "ext vue|");
  EXPECT_EQ(out[6], "name 0 \\zz\\work\\views\\outil3.vue|");
  EXPECT_EQ(out[7], "pattern $ZLMZONE/basepart.bas|");
  EXPECT_EQ(out[8], "pattern $ZLMZONE/*.res|");
  EXPECT_EQ(out[9], "pattern holders|");
  // Without a point the whole pattern serves as the extension, and without a "*" the name h1 is
  // ignored.
  EXPECT_EQ(out[10], "ext holders|");
  EXPECT_EQ(out[11], "name 0 holders|");
  EXPECT_EQ(out[12], "pattern *|");
}

}  // namespace
