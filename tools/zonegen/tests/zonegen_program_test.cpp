// zonegen as a process: its usage, its refusals, the files it writes and the environment
// it prints, byte-identical repeats, the parameter and view files read back by their
// readers, and a program started with the printed environment in the zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tools/testkit/testkit.h"
#include "tools/zonegen/tests/zonegen_fixtures.h"
#include "zonedata/filekinds.h"
#include "zonedata/params.h"

ZLM_IDENT("zonegen_program_test.cpp ZLM")

namespace {

using zgfix::zonegen;

// Flat option and value pairs, so that with() can append the list to a command line. The plane,
// sphere, cylinder and wave kinds appear once each, and the thickness, group and stock settings
// are spread over two of them, so entity options pass through the process as well as shapes.
const std::vector<std::string> kSurfaces = {
    "--surface", "plane,x=-10,y=-20,lx=120,ly=80,step=4,sx=0.05",
    "--surface", "sphere,x=40,y=10,z=5,r=25,half=15,step=1.5,thickness=0.2",
    "--surface", "cylinder,axis=y,r=10,a0=20,a1=160,length=50,x=90,y=-10,nu=15,nv=26",
    "--surface", "wave,x=0,y=70,lx=30,ly=20,amp=2,step=1,group=2000,stock=1",
};

// The first list is taken by value, so shared lists such as kSurfaces and plane stay unchanged
// from one case to the next. The arguments of b follow those of a, an order the repeat test
// depends on when it replaces args[3].
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A line of a "(A70,I2)" text file as the label reader takes it.
std::string a70i2(const std::string& text) {
  std::string line = text;
  // Pads a short text with blanks and would cut a longer one at 70. The count printed below is
  // taken from the unpadded text: "Label text 1" gives 12 characters, 58 blanks and then "12",
  // which makes 72 characters before the line end.
  line.resize(70, ' ');
  // Room for two digits and the terminating null, so a text here has to stay below 100 characters
  // for its count to fit.
  char num[3];
  std::snprintf(num, sizeof num, "%2d", int(text.size()));
  return line + num + "\r\n";
}

// Splits at CR LF only, so a lone LF stays inside its line and shows up in a comparison. A final
// CR LF adds no empty line: "a\r\nb\r\n" and "a\r\nb" both give two lines. Tests that care about
// the final line end must look at the bytes themselves.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      out.push_back(text.substr(pos));
      break;
    }
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

TEST(ZonegenProgram, HelpTellsTheWholeCommandLine) {
  const auto run = zonegen({"--help"});
  ASSERT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.result.err, "");
  const std::string& out = run.result.out;
  // rfind with start position 0 can match only at the beginning, so this is a "starts with" test;
  // the usage line must come before all else.
  EXPECT_EQ(out.rfind("usage: zonegen [options] --surface SURFACE", 0), 0u) << out;
  // Each word is looked for on its own, so a failure names the missing one. The trailing blank in
  // entries such as "--zone " and "plane " keeps a longer word, for example "--zone-number", from
  // satisfying them.
  for (const char* word :
       {"--root", "--home", "--zone ", "--zone-number", "--operation", "--lang", "--units",
        "--data", "--window", "--no-current", "--param K=VALUE", "--radius", "--outer-radius",
        "--step", "--direction", "--tolerance", "--stock", "--level-step", "--floor",
        "--sweep-mode", "--strategy", "--verbose", "plane ", "cylinder ", "sphere ", "wave ",
        "grid ", "nx ny nz", "central differences", "environ.cfg", "texte.LANG", "textg.LANG",
        "workzone.num", "basepart.bas", "baseusis.bas", "basedim.bas", "outil<n>.par",
        "outil<n>.mul", "ZLMTMP", "ZLMCONF", "byte-identical"})
    EXPECT_NE(out.find(word), std::string::npos) << word;
  std::size_t width = 0;
  // Measures the longest line. A last line without a newline counts up to the end of the text, and
  // pos = end + 1 then lies past the size and ends the loop.
  for (std::size_t pos = 0, end; pos < out.size(); pos = end + 1) {
    end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    width = std::max(width, end - pos);
  }
  EXPECT_LE(width, 90u);
  EXPECT_EQ(zonegen({"-h"}).result.out, out);
}

// Table of refused command lines, each with a part of the message it must give. The message is
// searched for as a substring, so an entry can leave out wording that depends on the folder or on
// a limit.
TEST(ZonegenProgram, BadArgumentsAreRefusedWithAMessage) {
  testkit::TempDir root;
  const std::vector<std::string> plane = {"--surface", "plane"};
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no surface: give at least one --surface"},
      {{"--surface"}, "--surface needs a value"},
      {{"--bogus", "1"}, "unknown argument '--bogus'"},
      {with({"extra"}, plane), "unknown argument 'extra'"},
      {with({"--zone-number", "xyz"}, plane), "--zone-number takes 1 to 8 hexadecimal digits"},
      {with({"--zone-number", "0"}, plane), "--zone-number takes 1 to 8 hexadecimal digits"},
      {with({"--zone-number", "123456789"}, plane), "hexadecimal digits"},
      {with({"--operation", "0"}, plane), "--operation takes a number from 1 to"},
      {with({"--radius", "big"}, plane), "--radius takes a number (got 'big')"},
      {with({"--radius=", "1"}, plane), "--radius takes a number (got '')"},
      {with({"--param", "200=1"}, plane), "parameters are numbered 1 to 140"},
      {with({"--param", "61"}, plane), "--param takes K=VALUE"},
      {with({"--param", "3=abc"}, plane), "'abc' is not a number (parameter 3 holds a number)"},
      {with({"--param", std::string("61=") + std::string(81, 'A')}, plane),
       "longer than 80 characters"},
      {with({"--window", "1,2,3"}, plane), "--window takes four numbers"},
      {with({"--window", "5,1,0,1"}, plane), "--window needs XMIN < XMAX"},
      {with({"--help=1"}, plane), "--help takes no value"},
      {with({"--lang", "e n"}, plane), "the language 'e n' must be a word"},
      {with({"--home", "/tmp/" + std::string(120, 'h')}, plane), "is too long"},
      {with({"--home", root.path() + "/same", "--zone", root.path() + "/same"}, plane),
       "must be different folders"},
      {{"--surface", "sphere,r=10,half=9"}, "--surface sphere,r=10,half=9: the square"},
      {{"--surface", "grid,file=" + root.path() + "/missing.grid"}, "cannot read the grid file"},
      {{"--stack", "3,0.1", "--surface", "plane"}, "--stack repeats the surface before it"},
      {with({"--stack", "0,0.1"}, plane), "--stack takes N,DZ"},
      {with({"--stack", "2.5,0.1"}, plane), "--stack takes N,DZ"},
      {with({"--stack", "3"}, plane), "--stack takes N,DZ"},
  };
  // The case's arguments come last on the line. That matters for the lone "--surface", which has
  // to be the final word to lack a value, and for "--stack" placed before the first surface.
  for (const Case& c : cases) {
    const auto run = zonegen(with({"--root", root.path()}, c.args));
    // Exit code 2 stands for a refused command line, as opposed to 1 for a run that fails while
    // writing. Standard output has to stay empty, since a caller would read it as the environment.
    EXPECT_EQ(run.result.exit_code, 2) << c.message;
    EXPECT_EQ(run.result.out, "") << c.message;
    EXPECT_EQ(run.result.err.rfind("zonegen: ", 0), 0u) << run.result.err;
    EXPECT_NE(run.result.err.find(c.message), std::string::npos)
        << c.message << "\n" << run.result.err;
    EXPECT_NE(run.result.err.find("Try 'zonegen --help'."), std::string::npos);
  }
  // The cases share one root, so a single look after the loop finds whatever any of them left
  // below it.
  EXPECT_TRUE(zgfix::tree(root.path()).empty()) << "nothing is written for a refused line";
}

TEST(ZonegenProgram, AFileThatCannotBeWrittenEndsWithExitCode1) {
  testkit::TempDir root;
  // A plain file takes the name of the installation folder, so make_folders() finds no directory
  // there and cannot create one. Unlike a folder without write permission, this fails for a
  // privileged user too.
  ASSERT_TRUE(testkit::write_bytes(root.file("zlmhome"), "a file, not a folder"));
  const auto run = zonegen({"--root", root.path(), "--surface", "plane"});
  EXPECT_EQ(run.result.exit_code, 1);
  EXPECT_EQ(run.result.out, "");
  EXPECT_NE(run.result.err.find("zonegen: cannot create the folder"), std::string::npos)
      << run.result.err;
}

TEST(ZonegenProgram, WritesTheInstallationAndTheZoneAndPrintsTheEnvironment) {
  testkit::TempDir root;
  // The number is given as "1F" to show that it is read as hexadecimal and written back as eight
  // lower-case digits, 0000001f. Operation 12 and language fr likewise have to show up in the file
  // names below.
  const auto run = zonegen(with({"--root", root.path(), "--zone-number", "1F", "--operation",
                                 "12", "--lang", "fr"},
                                kSurfaces));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  const std::string home = root.path() + "/zlmhome", zone = root.path() + "/zone";
  // Compared as a whole vector, so order, count and the three empty entries matter. ZLMTMP is the
  // common temporary folder without the zone number, although the files of the zone lie one level
  // deeper in tmp/0000001f.
  const std::vector<std::string> env = {
      "ZLMHOME=" + home,
      "ZLMZONE=" + zone,
      "ZLMCONF=" + home + "/client/zlmconf",
      "ZLMTMP=" + home + "/tmp",
      "ZLMLANG=fr",
      "ZLMUNITS=mm",
      "ZLMDATA=data",
      "ZLMTMPDIR=",
      "ENVPATH=",
      "TXTPATH=",
  };
  EXPECT_EQ(run.env, env);

  const auto files = zgfix::tree(root.path());
  // Only the names are compared here, as one sorted list, so an unexpected extra file fails the
  // test as surely as a missing one. A file newly written by default has to be added at its sorted
  // place.
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  const std::vector<std::string> expected = {
      "zlmhome/client/zlmconf/workzone.num",
      "zlmhome/config/environ.cfg",
      "zlmhome/text/texte.fr",
      "zlmhome/text/textg.fr",
      "zlmhome/tmp/0000001f/outil.par",
      "zone/basedim.bas",
      "zone/baseface.bas",
      "zone/basepart.bas",
      "zone/baseusib.bas",
      "zone/baseusis.bas",
      "zone/basevisu.bas",
      "zone/outil12.mul",
      "zone/outil12.par",
      "zone/workzone.num",
  };
  EXPECT_EQ(names, expected);

  EXPECT_EQ(files.at("zone/workzone.num"), "0000001f\r\n");
  EXPECT_EQ(files.at("zlmhome/client/zlmconf/workzone.num"), "0000001f\r\n");
  // Spelled out in full because the folders appear only through $ZLMHOME; a real path in this file
  // would break the comparison between two roots in the next test. No CFG line is expected, as
  // neither --config nor --zmini was given.
  EXPECT_EQ(files.at("zlmhome/config/environ.cfg"),
            "# Environment of an installation made for tests.\r\n"
            "# ZLMHOME and ZLMZONE come from the process environment.\r\n"
            "[var]\r\n"
            "ZLMLANG = fr\r\n"
            "ZLMUNITS = mm\r\n"
            "ZLMDATA = data\r\n"
            "ZLMCLIENT = $ZLMHOME\\client\r\n"
            "ZLMCONF = $ZLMHOME\\client\\zlmconf\r\n"
            "ZLMTMP = $ZLMHOME\\tmp\r\n"
            "[path]\r\n"
            "ENV = $ZLMHOME\\config\r\n"
            "TXT = $ZLMHOME\\text\r\n");
  // The general texts: "(A70,I2)" lines, 15 naming the sweep preparation.
  const auto textg = lines_of(files.at("zlmhome/text/textg.fr"));
  // An assertion rather than an expectation, since the lines below index up to 16. Line n of the
  // file is element n - 1, so text 15 is textg[14].
  ASSERT_GE(textg.size(), 17u);
  EXPECT_EQ(textg[14] + "\r\n", a70i2("Preparing the sweep input"));
  EXPECT_EQ(textg[15] + "\r\n", a70i2("Sweeping sections of constant x"));
  EXPECT_EQ(textg[16] + "\r\n", a70i2("Sweeping sections of constant y"));
  for (const std::string& l : textg) EXPECT_EQ(l.size(), 72u) << l;
  // The label texts: one line for every label line that a parameter names (the highest is
  // 383), line 70 naming parameter 3.
  const auto texte = lines_of(files.at("zlmhome/text/texte.fr"));
  ASSERT_EQ(texte.size(), 383u);
  EXPECT_EQ(texte[69] + "\r\n", a70i2("Tool radius . . . . . . . . . . . . . ."));
  EXPECT_EQ(texte[0] + "\r\n", a70i2("Label text 1"));
  for (const std::string& l : texte) EXPECT_EQ(l.size(), 72u) << l;
  // The current set is the operation's set.
  EXPECT_EQ(files.at("zlmhome/tmp/0000001f/outil.par"), files.at("zone/outil12.par"));
}

TEST(ZonegenProgram, TheSameArgumentsGiveTheSameBytes) {
  testkit::TempDir a, b;
  // Position 3 of this list is the radius value "4"; the last part of the test replaces it by
  // index, so new options belong after it.
  const auto args = with({"--zone-number", "abc", "--radius", "4", "--param", "61=FINISH"},
                         kSurfaces);
  ASSERT_EQ(zonegen(with({"--root", a.path()}, args)).result.exit_code, 0);
  const auto first = zgfix::tree(a.path());
  // Five files of the installation and nine of the zone.
  ASSERT_EQ(first.size(), 14u);
  // Again in the same folders: every file the same.
  ASSERT_EQ(zonegen(with({"--root", a.path()}, args)).result.exit_code, 0);
  EXPECT_TRUE(zgfix::tree(a.path()) == first);
  // Elsewhere, named by --home and --zone: the same files byte for byte, since nothing
  // written names the folders.
  ASSERT_EQ(zonegen(with({"--home", b.path() + "/zlmhome", "--zone", b.path() + "/zone"}, args))
                .result.exit_code,
            0);
  const auto second = zgfix::tree(b.path());
  // Equal sizes together with every name of the first tree being found in the second prove that
  // both hold the same set of files.
  ASSERT_EQ(second.size(), first.size());
  for (const auto& [name, bytes] : first) {
    ASSERT_TRUE(second.count(name)) << name;
    EXPECT_TRUE(second.at(name) == bytes) << name;
  }
  // And an argument that changes one parameter changes only the two parameter files.
  testkit::TempDir c;
  auto other = args;
  other[3] = "4.5";
  ASSERT_EQ(zonegen(with({"--root", c.path()}, other)).result.exit_code, 0);
  const auto third = zgfix::tree(c.path());
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : first)
    if (third.at(name) != bytes) changed.push_back(name);
  // The view file is not in the list because its window comes from the surfaces, which the radius
  // does not alter. The current set changes along with the operation's file, being the same data.
  EXPECT_EQ(changed, (std::vector<std::string>{"zlmhome/tmp/00000abc/outil.par",
                                               "zone/outil1.par"}));
}

TEST(ZonegenProgram, TheParameterFilesReadBack) {
  testkit::TempDir root;
  // The options overlap on purpose: --param 28=202 wins over --strategy 203, and --param 15=-6
  // wins over the ymin of -5 given by --window. Operation 10007 also tests the naming, as its
  // files are called outil7.1 and not outil10007.
  const auto run = zonegen(with({"--root", root.path(), "--operation", "10007", "--radius", "3",
                                 "--stock", "0.25", "--param", "61=FINISH PASS", "--param",
                                 "44=7", "--strategy", "203", "--param", "28=202", "--param",
                                 "140=last text", "--window", "0,50,-5,5", "--param", "15=-6"},
                                kSurfaces));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  const std::string par = root.path() + "/zone/outil7.1.par";
  ASSERT_TRUE(testkit::exists(par));

  testkit::EnvGuard env;
  // lioutb() is given only the operation number, so it has to learn the folder from ZLMZONE in
  // this process. The guard limits the change to this test.
  env.set("ZLMZONE", root.path() + "/zone");
  zonedata::OperationParameters set;
  zonedata::lioutb(10007, set);
  // Expected values of the numeric parameters; a number left out of the map must read back as 0.
  // The loop below therefore also catches a value that lands in the wrong parameter.
  std::map<int, float> want = {{1, 1},      {2, 10007}, {3, 3},     {7, 1},    {9, 0.01f},
                               {10, 0.25f}, {12, 99},   {13, 0},    {14, 50},  {15, -6},
                               {16, 5},     {17, -99999}, {21, 1},  {28, 202}, {44, 3}};
  for (int k = 1; k <= 140; ++k) {
    if (zonedata::param_kind(k) == zonedata::kParamText) continue;
    const float w = want.count(k) ? want[k] : 0.0f;
    // The file keeps five decimals, so a value can be off by half a unit of the last one,
    // 0.000005.
    EXPECT_NEAR(set.value(k), w, 5e-6) << "P(" << k << ")";
  }
  // This loop takes just the numbers the first one skipped, so together they look at each of the
  // 140 parameters once.
  for (int k = 1; k <= 140; ++k) {
    if (zonedata::param_kind(k) != zonedata::kParamText) continue;
    const std::string w = k == 61 ? "FINISH PASS" : k == 140 ? "last text" : "";
    EXPECT_EQ(std::string(set.text(k)), w) << "text " << k;
  }
  // The lines themselves, as the parameter file layout spells them with these labels.
  const std::string bytes = testkit::read_bytes(par);
  const auto lines = lines_of(bytes);
  // One line per parameter, in order, so parameter k is lines[k - 1]. The checks below cover a
  // labelled number, a filled and an empty text, and parameter 114, whose line ends after its
  // number because it has no label.
  ASSERT_EQ(lines.size(), 140u);
  // lines_of() gives the same result with or without a final line end, so the bytes are checked
  // for it separately.
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_EQ(lines[2], "       3.00000   :   3 Tool radius .");
  EXPECT_EQ(lines[9], "       0.25000   :  10 Stock allowance .");
  EXPECT_EQ(lines[27], "     202.00000   :  28 Strategy code .");
  EXPECT_EQ(lines[60], " 61 :FINISH PASS");
  EXPECT_EQ(lines[61], " 62 :");
  EXPECT_EQ(lines[113], "       0.00000   : 114");
  // The current set: the same file in $TMP.
  EXPECT_EQ(testkit::read_bytes(root.path() + "/zlmhome/tmp/00000001/outil.par"),
            testkit::read_bytes(par));

  // Without the current set.
  testkit::TempDir other;
  ASSERT_EQ(zonegen(with({"--root", other.path(), "--no-current"}, kSurfaces)).result.exit_code,
            0);
  // Leaving out the current set must not affect the operation's own file. With no number or
  // operation given, both default to 1, hence outil1.par and 00000001.
  EXPECT_TRUE(testkit::exists(other.path() + "/zone/outil1.par"));
  EXPECT_FALSE(testkit::exists(other.path() + "/zlmhome/tmp/00000001/outil.par"));
}

TEST(ZonegenProgram, TheViewFileReadsBack) {
  testkit::TempDir root;
  ASSERT_EQ(zonegen({"--root", root.path(), "--surface", "plane,x=-10,y=-20,lx=120,ly=80,step=4",
                     "--surface", "sphere,x=40,y=10,z=5,r=25,half=15,step=1"})
                .result.exit_code,
            0);
  zonedata::ViewFile view{};
  ASSERT_EQ(zonedata::read_view(root.path() + "/zone/outil1.mul", view), 0);
  for (int k = 0; k < 16; ++k) {
    // In a 4 by 4 matrix stored as 16 values the diagonal lies at 0, 5, 10 and 15, the multiples
    // of 5.
    const float id = k % 5 == 0 ? 1.0f : 0.0f;
    EXPECT_EQ(view.matrix.m[k], id) << k;
    EXPECT_EQ(view.inverse.m[k], id) << k;
  }
  // The window is the x and y range of the surfaces; then the part's height range: the
  // plane at 0 and the top of the sphere's cap, 5 + 25 (the grid has its centre point).
  const float want[6] = {-10, 110, -20, 60, 0, 30};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(view.window[k], want[k], 1e-5) << k;

  testkit::TempDir given;
  ASSERT_EQ(zonegen({"--root", given.path(), "--window", "1.5,20,-3,4.25", "--surface", "plane"})
                .result.exit_code,
            0);
  ASSERT_EQ(zonedata::read_view(given.path() + "/zone/outil1.mul", view), 0);
  // A given window replaces the x and y range only; the last two values are still the heights of
  // the part, both 0 for a plane without z. The four limits are exact in binary, so they can be
  // compared for equality.
  const float window[6] = {1.5f, 20, -3, 4.25f, 0, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(view.window[k], window[k]) << k;
}

// A program started in the zone with nothing but the printed environment finds its
// temporary directory, its configuration, its label texts and its parameters.
TEST(ZonegenProgram, AProgramStartsWithThePrintedEnvironment) {
  testkit::TempDir root;
  const auto gen = zonegen(with({"--root", root.path(), "--zone-number", "2a", "--radius", "6"},
                                kSurfaces));
  ASSERT_EQ(gen.result.exit_code, 0);
  // A copy of what zonegen printed, passed on as it is: if the list lacked a variable the program
  // needs, this test would fail.
  std::vector<std::string> env = gen.env;
  env.push_back("ZLMCLIENT=");  // whatever the test's own environment holds
  const auto run = testkit::run("zonegen_envcheck", {}, env, root.path() + "/zone");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The program reports system paths with backslashes, so the root is converted in the same way
  // before it is compared.
  const std::string home = platform::to_system(root.path() + "/zlmhome");
  // The temporary folder gains the zone number, 2a written as 0000002a, which the printed ZLMTMP
  // does not contain. P3 is the radius from the command line, while P1, P2 and P28 are the
  // defaults for operation 1.
  EXPECT_EQ(run.out,
            "TMP=" + home + "\\tmp\\0000002a\n"
            "ZLMCONF=" + platform::to_system(root.path()) + "\\zlmhome\\client\\zlmconf\n"
            "ZLMCLIENT=" + home + "\\client\n"
            "LABEL15=Preparing the sweep input\n"
            "P1=1.000000 P2=1.000000 P3=6.000000 P28=201.000000\n");
  EXPECT_EQ(testkit::read_bytes(root.path() + "/zlmhome/client/zlmconf/workzone.num"),
            "0000002a\r\n")
      << "the zone had its number: the counter is not touched";
}

}  // namespace
