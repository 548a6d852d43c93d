/*
 * Checks text lookup by file and line, label loading and chlign against exact expected results.
 * Most tests write small files into a temporary folder, run the core_labels driver there as a
 * separate process, and compare its whole output with strings built by answer and no_text. The
 * requests of one run share the driver's loaded files, so their order is part of each test. The
 * chlign test instead calls the function directly on a buffer of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ident.h"
#include "core/labels.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("labels_test.cpp ZLM")

using namespace core;

namespace {

// Ends the expected output after a fatal error. The exit code is still 0 in those tests, so only
// this text tells a fatal stop from a normal end.
const std::string kStop = "Program terminated.\nStop - Program terminated.\n";

// The last line gets its CR LF too, so a test that needs an unterminated last line appends it by
// hand.
std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Cuts as well as fills: a string longer than n loses its end.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The driver's answer to one chtext request: the length and the 70 characters.
std::string answer(const std::string& text) {
  std::string t = pad(text.substr(0, 70), 70);
  // Trailing blanks do not count: "Direction Y" with or without them gives 11, while a
  // 90-character line gives 70.
  std::size_t n = t.find_last_not_of(' ');
  return std::to_string(n == std::string::npos ? 0 : n + 1) + "|" + t + "|\n";
}

// The row-0 message for line n of the file, the number in 10 characters.
std::string no_text(const std::string& file, const std::string& n10, bool not_found = false) {
  // The message passes through answer as well, so a long file name can push "(file not found)"
  // partly or wholly past column 70. The caller supplies n10 already padded to 10 characters.
  return answer("No text in file \"" + file + "\" at line " + n10 + (not_found ? "(file not found)" : ""));
}

// A fabricated installation: the path list TXT names two directories, the language is fr;
// the driver runs in the installation's folder.
class Labels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::make_directory(dir.file("d1")));
    ASSERT_TRUE(platform::make_directory(dir.file("d2")));
  }
  platform::RunResult run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    // d1 comes first: a file found in neither directory is reported under its d1 name.
    env.push_back("TXTPATH=" + dir.file("d1") + ";" + dir.file("d2"));
    env.push_back("ZLMLANG=fr");
    return testkit::run("core_labels", args, env, dir.path());
  }
  void put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testkit::write_bytes(dir.file(name), bytes));
  }
  testkit::TempDir dir;
};

TEST_F(Labels, LinesOfTheGeneralTextsAlongThePathList) {
  const std::string long_line(90, 'L');
  put("d2/textg.fr", crlf({"Direction X", "Direction Y     ", long_line}));
  platform::RunResult r = run({"g", "1", "g", "2", "g", "3", "g", "0", "g", "4", "g", "-5", "g", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string name = dir.sys() + "\\d2\\textg.fr";
  EXPECT_EQ(r.out, answer("Direction X") + answer("Direction Y") + answer(long_line) +
                       no_text(name, "0         ") + no_text(name, "4         ") +
                       no_text(name, "-5        ") + answer("Direction X"));
  EXPECT_EQ(r.err, "");
}

TEST_F(Labels, MissingFileIsToldOnItsFirstRequestOnly) {
  platform::RunResult r = run({"g", "1", "g", "1", "t", "m.txt", "3", "t", "m.txt", "3"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string first = dir.sys() + "\\d1\\textg.fr";  // the name built from the first directory
  // The length 58 is 17 + 5 + 10 + 10 + 16: the opening words, m.txt, the words before the number,
  // the number field and the suffix.
  EXPECT_EQ(r.out, no_text(first, "1         ", true) + no_text(first, "1         ") +
                       "58|" + pad("No text in file \"m.txt\" at line 3         (file not found)", 70) + "|\n" +
                       no_text("m.txt", "3         "));
}

TEST_F(Labels, FilesFollowOneAnother) {
  put("a.txt", crlf({"a one", "a two", "a three"}));
  put("b.txt", crlf({"b one", "b two"}));
  put("e.txt", crlf({"e one"}));
  // Going back and forth shows that loading one file keeps the other's lines. The name with
  // trailing blanks must match the a.txt already loaded.
  platform::RunResult r = run({"t", "a.txt", "2", "t", "b.txt", "1", "t", "a.txt", "3", "t", "b.txt", "2",
                               "t", "b.txt", "3", "t", "a.txt   ", "1", "e", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, answer("a two") + answer("b one") + answer("a three") + answer("b two") +
                       no_text("b.txt", "3         ") + answer("a one") +
                       no_text(dir.sys() + "\\d1\\texte.fr", "1         ", true));
}

TEST_F(Labels, ThousandLinesFillTheTable) {
  std::vector<std::string> lines;
  for (int k = 1; k <= 1000; ++k) lines.push_back("line " + std::to_string(k));
  put("big.txt", crlf(lines));
  put("empty.txt", "");
  put("b.txt", crlf({"b one"}));
  // The 1000 lines are shared by all files. big.txt uses them up, the empty and missing files add
  // none and still get an answer, and the single line of b.txt overflows. The request after it
  // gets no answer.
  platform::RunResult r = run({"t", "big.txt", "1000", "t", "big.txt", "1", "t", "empty.txt", "1",
                               "t", "missing.txt", "1", "t", "b.txt", "1", "t", "big.txt", "2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, answer("line 1000") + answer("line 1") + no_text("empty.txt", "1         ") +
                       no_text("missing.txt", "1         ", true) +
                       "Fatal error in chtext (chtexg) : \n"
                       "Internal array \"texte\" too small (1000) to load file \"b.txt\".\n" + kStop);

  lines.push_back("line 1001");
  put("bigger.txt", crlf(lines));
  platform::RunResult r2 = run({"t", "bigger.txt", "1"});
  EXPECT_EQ(r2.exit_code, 0);
  EXPECT_EQ(r2.out, "Fatal error in chtext (chtexg) : \n"
                    "Internal array \"texte\" too small (1000) to load file \"bigger.txt\".\n" + kStop);
}

TEST_F(Labels, TenFilesAtMost) {
  for (int k = 1; k <= 11; ++k)
    if (k != 5) put("f" + std::to_string(k), crlf({"file " + std::to_string(k)}));
  platform::RunResult r = run({"n", "10", "f", "1", "t", "f5", "1", "t", "f1   ", "1", "t", "f11", "1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, answer("file 10") + no_text("f5", "1         ") + answer("file 1") +
                       "Fatal error in chtext (chtexg) : \n"
                       "Cannot load \"f11\" - maximum of 10 files only.\n" + kStop);
}

TEST_F(Labels, ParameterLabels) {
  // The number stands after the 70 text columns. Where it is blank or absent the text's length is
  // used, as 12 for "Surepaisseur" and 3 for "Pas"; 0 and -3 are kept as given. The unterminated
  // last line is not counted.
  put("d1/texte.fr", crlf({pad("Rayon de l'outil", 70) + " 5", pad("Surepaisseur", 70) + "  ", "Pas",
                           pad("Tolerance", 70) + "12", pad("", 70) + " 0", pad("Negatif", 70) + "-3"}) +
                         "Pas de fin");
  put("d2/textg.fr", crlf({pad("General", 70) + " 1"}));
  // Loading L again after G must give the first list back in full, with nothing left over from the
  // other file.
  platform::RunResult r = run({"L", "G", "L"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string texte = "count=6 loaded=1\n1|5|Rayon de l'outil|\n2|12|Surepaisseur|\n3|3|Pas|\n"
                            "4|12|Tolerance|\n5|0||\n6|-3|Negatif|\n";
  EXPECT_EQ(r.out, texte + "count=1 loaded=1\n1|1|General|\n" + texte);
}

TEST_F(Labels, FourHundredLabelsAtMost) {
  std::vector<std::string> lines;
  for (int k = 1; k <= 401; ++k) lines.push_back("label " + std::to_string(k));
  put("d2/texte.fr", crlf(lines));
  platform::RunResult r = run({"L"});
  EXPECT_EQ(r.exit_code, 0);
  // Only the count is compared here; the loaded value after these 17 characters is left open.
  EXPECT_EQ(r.out.substr(0, 17), "count=400 loaded=");
  EXPECT_NE(r.out.find("\n400|9|label 400|\n"), std::string::npos);
  EXPECT_EQ(r.out.find("label 401"), std::string::npos);
}

TEST_F(Labels, LabelLoadingStopsAtABadNumberOrAMissingFile) {
  platform::RunResult none = run({"L"});
  EXPECT_EQ(none.out, "count=0 loaded=0\n");
  // The bad number on the third line ends the loading: the two labels before it stay, and "four"
  // is not reached.
  put("d1/texte.fr", crlf({"one", "two", pad("three", 70) + "ab", "four"}));
  platform::RunResult r = run({"L"});
  EXPECT_EQ(r.out, "count=2 loaded=1\n1|3|one|\n2|3|two|\n");
}

TEST_F(Labels, ConfigurationLines) {
  ASSERT_TRUE(platform::make_directory(dir.file("CFG")));
  put("CFG/sub.cfg", crlf({"alpha", std::string(30, 'c')}));
  // "CFG?" + "x.cfg": the path list x takes its place in the name.
  platform::RunResult r = run({"c", "x.cfg   ", "5"}, {"xPATH=/sub"});
  // Each element is 20 characters wide: "alpha" is filled with blanks and the 30 letters are cut
  // to 20, without an error status.
  EXPECT_EQ(r.out, "count=2 status=0\n|alpha               |\n|" + std::string(20, 'c') + "|\n");
}

TEST(Chlign, StatusAndCount) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("three"), crlf({"one", "two", "three"})));
  ASSERT_TRUE(testkit::write_bytes(dir.file("wide"), crlf({std::string(200, 'w')})));
  ASSERT_TRUE(testkit::write_bytes(dir.file("empty"), ""));
  struct Case {
    std::string file;
    int element, max;
    // Status is 0 when all lines fit, -1 when there are more than max, and 1 when the file cannot
    // be read. On overflow count is max + 1, as 3 for max 2 and 1 for max 0, though only max
    // elements are filled.
    int status, count;
    std::string table;  // the elements filled, one after the other
  };
  const std::vector<Case> cases = {
      {"three", 6, 5, 0, 3, "one   two   three "},
      {"three", 6, 2, -1, 3, "one   two   "},
      {"three", 2, 0, -1, 1, ""},
      {"three", 3, 3, 0, 3, "onetwothr"},
      {"wide", 150, 1, 0, 1, std::string(128, 'w') + std::string(22, ' ')},
      {"empty", 4, 4, 0, 0, ""},
      {"missing", 4, 4, 1, 0, ""},
      {"", 4, 4, 1, 0, ""},
  };
  for (const Case& c : cases) {
    // Six elements exceed the largest max by one, so the '#' filling shows a write past the
    // elements due.
    std::string table(std::size_t(c.element) * 6, '#');
    // No case expects -9, so a result that chlign leaves unset fails the test.
    int count = -9, status = -9;
    // An empty name in the table stands for the folder itself, which must fail like a missing
    // file.
    std::string name = c.file.empty() ? dir.path() : dir.file(c.file);
    chlign(name + "  ", table.data(), c.element, c.max, count, status);
    EXPECT_EQ(status, c.status) << c.file << " max " << c.max;
    EXPECT_EQ(count, c.count) << c.file << " max " << c.max;
    EXPECT_EQ(table.substr(0, c.table.size()), c.table) << c.file;
    EXPECT_EQ(table.substr(c.table.size()), std::string(table.size() - c.table.size(), '#')) << c.file;
  }
}

}  // namespace
