#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/dirs.h"
#include "core/ident.h"
#include "core/profile.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("dirs_test.cpp ZLM")

using namespace core;

namespace {

// Selects the current or the earlier matcher for the time of a test.
class MatcherBuild {
 public:
  explicit MatcherBuild(bool early) : saved_(profile()) {
    Profile p = saved_;
    p.early_matcher = early;
    set_profile(p);
  }
  ~MatcherBuild() { set_profile(saved_); }

 private:
  Profile saved_;
};

// Every name of a listing, in the listing's order; the listing is freed.
std::vector<std::string> take_all(DirList* list) {
  std::vector<std::string> out;
  while (const char* n = dir_list_next(list)) out.emplace_back(n);
  EXPECT_EQ(dir_list_free(list), 0);
  return out;
}

std::multiset<std::string> listed(const std::string& path) {
  auto v = take_all(dir_list(path.c_str()));
  return {v.begin(), v.end()};
}

void touch(const std::string& native) { ASSERT_TRUE(testkit::write_bytes(native, "")); }

struct MatchCase {
  const char* pattern;
  const char* name;
  int exact;
  int expected;
};

void run_table(const std::vector<MatchCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(match_pattern(c.pattern, c.name, c.exact), c.expected)
        << "pattern \"" << (c.pattern ? c.pattern : "(null)") << "\" name \""
        << (c.name ? c.name : "(null)") << "\" exact " << c.exact;
}

// The result of the listing driver run in `cwd`: its lines after "count <n>".
std::multiset<std::string> listed_in(const std::string& cwd, const char* build, const std::string& path,
                                     int* count = nullptr) {
  auto r = testkit::run("core_dirs", {build, "list", path}, {}, cwd);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::multiset<std::string> names;
  std::size_t at = 0;
  bool first = true;
  while (at < r.out.size()) {
    std::size_t end = r.out.find('\n', at);
    std::string line = r.out.substr(at, end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    if (first) {
      EXPECT_EQ(line.rfind("count ", 0), 0u) << r.out;
      if (count) *count = std::stoi(line.substr(6));
      first = false;
    } else {
      names.insert(line);
    }
  }
  return names;
}

}  // namespace

TEST(MatchPattern, CurrentBuild) {
  MatcherBuild build(false);
  run_table({
      {"a*", "a", 0, 1},
      {"*.res", "x.RES", 0, 1},
      {"*.res", "x.RES", 1, 0},
      {"*.res", "x.res", 1, 1},
      {"a?", "a", 0, 0},
      {"a?", "ab", 0, 1},
      {"?", "", 0, 0},
      {"*", "", 0, 1},
      {"", "", 0, 1},
      {"", "a", 0, 0},
      {"*.res", ".res", 0, 1},
      {"ab*", "ab", 0, 1},
      {"*ab", "xaab", 0, 1},          // goes back after a first partial match
      {"*a", "bab", 0, 0},
      {"*a*b", "xaxxab", 0, 1},
      {"a*b*c", "abbbc", 0, 1},
      {"a*b*c", "abbb", 0, 0},
      {"**", "x", 0, 1},
      {"ABC", "abc", 0, 1},
      {"ABC", "abc", 1, 0},
      {"outil#.inf", "outil12.inf", 0, 0},  // "#" is an ordinary character here
      {"outil#.inf", "outil#.inf", 0, 1},
      {"n\xc9", "n\xe9", 0, 0},           // only ASCII letters are folded
      {"n\xe9", "n\xe9", 0, 1},
      {nullptr, "x", 0, 1},
      {"x", nullptr, 0, 1},
  });
}

TEST(MatchPattern, CurrentBuildNeverRunsLongOnManyStars) {
  MatcherBuild build(false);
  std::string name(200, 'a');
  EXPECT_EQ(match_pattern("*a*a*a*a*a*a*a*a*a*a*b", name.c_str(), 0), 0);
  name += 'b';
  EXPECT_EQ(match_pattern("*a*a*a*a*a*a*a*a*a*a*b", name.c_str(), 0), 1);
}

TEST(MatchPattern, EarlierBuild) {
  MatcherBuild build(true);
  run_table({
      {"*.res", ".res", 0, 0},   // "*" takes at least one character
      {"*.res", "a.res", 0, 1},
      {"*.res", "x.RES", 1, 1},  // always without regard to case; no exact flag
      {"*.RES", "x.res", 0, 1},
      {"ab*", "ab", 0, 0},       // a pattern element left over when the name ends
      {"ab*", "abc", 0, 1},
      {"a*", "a", 0, 0},
      {"*", ".", 0, 1},
      {"*", "..", 0, 1},
      {"*", "", 0, 0},
      {"outil#.inf", "outil12.inf", 0, 1},
      {"outil#.inf", "outil7.inf", 0, 1},
      {"outil#.inf", "outil.inf", 0, 0},
      {"outil#.inf", "outilx.inf", 0, 0},
      {"outil#.inf", "OUTIL3.INF", 0, 1},
      {"##", "#", 0, 1},         // a doubled "#" is one literal "#"
      {"##", "1", 0, 0},
      {"a##b", "a#b", 0, 1},
      {"*#", "ab12", 0, 1},      // skipped characters are no digits, at least one skipped
      {"*#", "12", 0, 0},
      {"*#.x", "a1b2.x", 0, 0},  // "#" after "*" takes the first run of digits only
      {"a?", "a", 0, 0},
      {"a?", "ab", 0, 1},
      {"?b", "ab", 0, 1},
      // One pass without going back:
      {"*ab", "xaab", 0, 0},
      {"*.inf", "a.b.inf", 0, 0},
      {"*b", "ab", 0, 1},
      {"*b", "abc", 0, 0},       // the "*" ended at the first "b"
      {"abc", "abcd", 0, 0},
      {"abc", "abc", 0, 1},
      {nullptr, "x", 0, 1},
      {"x", nullptr, 0, 1},
  });
}

TEST(DirList, LoneStarInEmptyDirectoryListsItsTwoEntries) {
  for (bool early : {false, true}) {
    MatcherBuild build(early);
    testkit::TempDir tmp;
    const std::string pattern = tmp.sys() + "\\*";
    DirList* list = dir_list(pattern.c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(dir_list_count(list), 2);
    auto v = take_all(list);
    EXPECT_EQ(std::multiset<std::string>(v.begin(), v.end()),
              (std::multiset<std::string>{tmp.sys() + "\\.", tmp.sys() + "\\.."}))
        << "early " << early;
    EXPECT_EQ(file_exists(pattern.c_str()), 1);
  }
}

TEST(DirList, NamesComeBackPrefixedWithTheDirectory) {
  testkit::TempDir tmp;
  for (const char* n : {"a.res", "B.RES", "c.txt", ".res", "outil12.inf", "outil.inf"})
    touch(tmp.file(n));
  const std::string d = tmp.sys();
  {
    MatcherBuild build(false);
    EXPECT_EQ(listed(d + "\\*.res"),
              (std::multiset<std::string>{d + "\\a.res", d + "\\B.RES", d + "\\.res"}));
    // A slash splits as well; the directory comes back as given, joined with a backslash.
    EXPECT_EQ(listed(tmp.path() + "/*.txt"), (std::multiset<std::string>{tmp.path() + "\\c.txt"}));
    // Leading blanks and control bytes are skipped.
    EXPECT_EQ(listed(" \t" + d + "\\c.TXT"), (std::multiset<std::string>{d + "\\c.txt"}));
  }
  {
    MatcherBuild build(true);
    EXPECT_EQ(listed(d + "\\*.res"), (std::multiset<std::string>{d + "\\a.res", d + "\\B.RES"}));
    EXPECT_EQ(listed(d + "\\outil#.inf"), (std::multiset<std::string>{d + "\\outil12.inf"}));
  }
}

TEST(DirList, NamesInTheCurrentDirectoryComeBackBare) {
  testkit::TempDir tmp;
  for (const char* n : {"a.res", "B.RES", "c.txt"}) touch(tmp.file(n));
  int count = -2;
  EXPECT_EQ(listed_in(tmp.path(), "cur", "*.res", &count), (std::multiset<std::string>{"a.res", "B.RES"}));
  EXPECT_EQ(count, 2);
  // "." named explicitly is the current directory too.
  EXPECT_EQ(listed_in(tmp.path(), "cur", ".\\c*"), (std::multiset<std::string>{"c.txt"}));
  EXPECT_EQ(listed_in(tmp.path(), "early", "*", &count),
            (std::multiset<std::string>{".", "..", "a.res", "B.RES", "c.txt"}));
  EXPECT_EQ(count, 5);
  // The existence test in the current directory, plain name and pattern.
  auto r = testkit::run("core_dirs", {"cur", "exists", "b.res"}, {}, tmp.path());
  EXPECT_EQ(r.out, "1\n");
  r = testkit::run("core_dirs", {"cur", "exists", "*.txt"}, {}, tmp.path());
  EXPECT_EQ(r.out, "1\n");
  r = testkit::run("core_dirs", {"cur", "exists", "d.*"}, {}, tmp.path());
  EXPECT_EQ(r.out, "0\n");
}

TEST(DirList, EmptyListings) {
  testkit::TempDir tmp;
  touch(tmp.file("f"));
  const std::string missing = tmp.sys() + "\\nodir\\*";
  const std::string nothing = tmp.sys() + "\\*.zzz";
  const std::string under_file = tmp.sys() + "\\f\\*";
  for (const char* path : {missing.c_str(), nothing.c_str(), under_file.c_str(), "", "  \t ", (const char*)nullptr}) {
    DirList* list = dir_list(path);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(dir_list_count(list), 0) << (path ? path : "(null)");
    EXPECT_EQ(dir_list_next(list), nullptr);
    EXPECT_EQ(dir_list_next(list), nullptr);
    EXPECT_EQ(dir_list_free(list), 0);
    EXPECT_EQ(file_exists(path), 0);
  }
}

TEST(DirList, AnEmptyDirectoryPartIsTheRoot) {
  EXPECT_EQ(listed("\\tm?"), (std::multiset<std::string>{"\\tmp"}));
  EXPECT_EQ(file_exists("\\tmp"), 1);
  EXPECT_EQ(file_exists("/TMP"), 1);
}

TEST(DirList, NullListing) {
  EXPECT_EQ(dir_list_count(nullptr), -1);
  EXPECT_EQ(dir_list_next(nullptr), nullptr);
  EXPECT_EQ(dir_list_free(nullptr), -1);
}

TEST(DirList, NextHandsOutEveryNameOnceThenNull) {
  testkit::TempDir tmp;
  for (int i = 0; i < 120; ++i) touch(tmp.file("f" + std::to_string(i)));  // past two growths
  const std::string pattern = tmp.sys() + "\\f*";
  DirList* list = dir_list(pattern.c_str());
  EXPECT_EQ(dir_list_count(list), 120);
  std::set<std::string> seen;
  while (const char* n = dir_list_next(list)) EXPECT_TRUE(seen.insert(n).second) << n;
  EXPECT_EQ(seen.size(), 120u);
  EXPECT_TRUE(seen.count(tmp.sys() + "\\f119"));
  EXPECT_EQ(dir_list_next(list), nullptr);
  EXPECT_EQ(dir_list_count(list), 120);
  EXPECT_EQ(dir_list_free(list), 0);
}

TEST(DirList, CountStopsAt32767) {
  testkit::TempDir tmp;
  // 32770 files and the two entries of the directory itself. (Made by the shell: each
  // create through the host layer would first look the new name up in the growing folder.)
  auto made = platform::run_capture(
      {"/bin/sh", "-c", "i=0; while [ $i -lt 32770 ]; do : > f$i || exit 1; i=$((i+1)); done"}, {},
      tmp.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ASSERT_TRUE(testkit::exists(tmp.file("f32769")));
  const std::string pattern = tmp.sys() + "\\*";
  DirList* list = dir_list(pattern.c_str());
  EXPECT_EQ(dir_list_count(list), 32767);
  int handed = 0;
  std::set<std::string> seen;
  while (const char* n = dir_list_next(list)) {
    ++handed;
    seen.insert(n);
  }
  EXPECT_EQ(handed, 32767);
  EXPECT_EQ(seen.size(), 32767u);
  EXPECT_EQ(dir_list_free(list), 0);
}

TEST(FileExists, AgreesWithTheListing) {
  testkit::TempDir tmp;
  touch(tmp.file("a.res"));
  touch(tmp.file("outil12.inf"));
  ASSERT_TRUE(platform::make_directory(tmp.file("sub")));
  const std::string d = tmp.sys();
  struct Case {
    std::string path;
    int current, early;
  } cases[] = {
      {d + "\\a.res", 1, 1},
      {d + "\\A.RES", 1, 1},        // found without regard to case
      {d + "\\b.res", 0, 0},
      {d + "\\*.res", 1, 1},
      {d + "\\*.RES", 1, 1},
      {d + "\\a.re?", 1, 1},
      {d + "\\sub", 1, 1},          // a directory is an entry too
      {d + "\\SUB\\.", 1, 1},
      {d + "\\outil#.inf", 0, 1},   // "#" is a wildcard only in the earlier build
      {d + "\\", 0, 0},             // an empty pattern matches no entry
      {d + "\\nodir\\a.res", 0, 0},
      {d + "\\a.res\\x", 0, 0},
      {"  " + d + "\\a.res", 1, 1},
  };
  for (bool early : {false, true}) {
    MatcherBuild build(early);
    for (const auto& c : cases) {
      int expected = early ? c.early : c.current;
      EXPECT_EQ(file_exists(c.path.c_str()), expected) << c.path << " early " << early;
      DirList* list = dir_list(c.path.c_str());
      EXPECT_EQ(dir_list_count(list) > 0 ? 1 : 0, expected) << c.path << " early " << early;
      dir_list_free(list);
    }
  }
}

TEST(Directories, IsDirectory) {
  testkit::TempDir tmp;
  touch(tmp.file("f"));
  ASSERT_TRUE(platform::make_directory(tmp.file("sub")));
  const std::string d = tmp.sys();
  EXPECT_EQ(is_directory(d.c_str()), 1);
  EXPECT_EQ(is_directory((d + "\\sub").c_str()), 1);
  EXPECT_EQ(is_directory((d + "\\SUB").c_str()), 1);
  EXPECT_EQ(is_directory((d + "\\f").c_str()), 0);
  EXPECT_EQ(is_directory((d + "\\none").c_str()), 0);
  EXPECT_EQ(is_directory(""), 0);
  EXPECT_EQ(is_directory(nullptr), 0);
  EXPECT_EQ(is_directory_norm((tmp.path() + "//sub\\\\/").c_str()), 1);
  EXPECT_EQ(is_directory_norm((d + "\\f").c_str()), 0);
}

TEST(Directories, IsDirectoryNormRefusesWhatDoesNotFitRatherThanCutIt) {
  testkit::TempDir tmp;
  // A directory whose name is 127 characters once normalised, and one longer.
  std::string fits = tmp.path() + "/" + std::string(127 - tmp.path().size() - 1, 'd');
  ASSERT_EQ(fits.size(), 127u);
  ASSERT_TRUE(platform::make_directory(fits));
  std::string longer = fits + "/e";
  ASSERT_TRUE(platform::make_directory(longer));
  EXPECT_EQ(is_directory_norm(fits.c_str()), 1);
  // Doubled separators do not count: the normalised copy is what must fit.
  std::string doubled = fits;
  doubled.insert(tmp.path().size(), "////////");
  EXPECT_EQ(is_directory_norm(doubled.c_str()), 1);
  EXPECT_EQ(is_directory(longer.c_str()), 1);
  EXPECT_EQ(is_directory_norm(longer.c_str()), 0);
  // Cut at 127 characters this name would still name an existing directory.
  std::string cut_hits = fits + "x";
  EXPECT_EQ(is_directory_norm(cut_hits.c_str()), 0);
}

TEST(Directories, NormalizeSeparators) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a//b\\\\c", "a\\b\\c"},
      {"/x/", "\\x\\"},
      {"\\\\host\\share", "\\host\\share"},
      {"a/\\/\\b", "a\\b"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char out[64];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(normalize_separators(c.in, out), out);
    EXPECT_STREQ(out, c.out) << c.in;
    char same[64];
    std::strcpy(same, c.in);
    EXPECT_STREQ(normalize_separators(same, same), c.out) << "in place " << c.in;
  }
}

TEST(Directories, MakeDirectory) {
  testkit::TempDir tmp;
  touch(tmp.file("f"));
  const std::string d = tmp.sys();
  EXPECT_EQ(make_directory((d + "\\new").c_str()), 0);
  EXPECT_TRUE(platform::is_directory(tmp.file("new")));
  EXPECT_EQ(make_directory((d + "\\new").c_str()), 0);  // already there
  EXPECT_EQ(make_directory((d + "\\f").c_str()), -1);   // a file of that name
  EXPECT_EQ(make_directory((d + "\\none\\x").c_str()), -1);
  EXPECT_FALSE(testkit::exists(tmp.file("none")));
  EXPECT_EQ(make_directory(""), -1);
  EXPECT_EQ(make_directory_norm((tmp.path() + "//new2//").c_str()), 0);
  EXPECT_TRUE(platform::is_directory(tmp.file("new2")));
  EXPECT_EQ(make_directory_norm((tmp.path() + "//none//x").c_str()), -1);
}

TEST(Directories, MakeDirectoryReportsARefusalAsFailure) {
  // The system directory refuses new entries even to the administrator.
  if (!platform::is_directory("\\sys")) GTEST_SKIP() << "no \\sys here";
  EXPECT_EQ(make_directory("\\sys\\zlm_refused"), -1);
  EXPECT_FALSE(platform::path_exists("\\sys\\zlm_refused"));
  EXPECT_EQ(make_directory("\\sys"), 0);  // refused too, but it is a directory
}

TEST(Directories, MakeDirectoriesCreatesEveryMissingLevel) {
  testkit::TempDir tmp;
  const std::string d = tmp.sys();
  // Two missing levels.
  EXPECT_EQ(make_directories((d + "\\one\\two").c_str()), 0);
  EXPECT_TRUE(platform::is_directory(tmp.file("one")));
  EXPECT_TRUE(platform::is_directory(tmp.file("one/two")));
  // All parents present: only the last is created.
  EXPECT_EQ(make_directories((tmp.path() + "//one/two\\three\\").c_str()), 0);
  EXPECT_TRUE(platform::is_directory(tmp.file("one/two/three")));
  EXPECT_EQ(listed(d + "\\one\\two\\*").size(), 3u);
  // An existing directory: 0, and nothing new.
  EXPECT_EQ(make_directories((d + "\\one\\two").c_str()), 0);
  EXPECT_EQ(listed(d + "\\*").size(), 3u);
  EXPECT_EQ(listed(d + "\\one\\*").size(), 3u);
  EXPECT_EQ(listed(d + "\\one\\two\\*").size(), 3u);
}

TEST(Directories, MakeDirectoriesFailures) {
  testkit::TempDir tmp;
  touch(tmp.file("f"));
  const std::string d = tmp.sys();
  EXPECT_EQ(make_directories((d + "\\f\\x\\y").c_str()), -1);  // a file stands in the way
  EXPECT_EQ(make_directories((d + "\\f").c_str()), -1);
  EXPECT_EQ(make_directories(""), -1);
  EXPECT_EQ(make_directories(nullptr), -1);
}

TEST(Directories, MakeDirectoriesRefusesALongPathRatherThanCutIt) {
  testkit::TempDir tmp;
  // 127 characters once normalised is accepted...
  std::string base = tmp.sys() + "\\p\\";
  std::string fits = base + std::string(127 - base.size(), 'q');
  ASSERT_EQ(fits.size(), 127u);
  std::string fits_doubled = tmp.sys() + "\\\\\\p//" + fits.substr(base.size());
  EXPECT_EQ(make_directories(fits_doubled.c_str()), 0);
  EXPECT_TRUE(platform::is_directory(fits));
  // ...128 is refused, and nothing is created: neither the missing parent nor a directory
  // named by the first 127 characters.
  std::string longer = tmp.sys() + "\\r\\" + std::string(127 - base.size(), 's') + "t";
  ASSERT_EQ(longer.size(), 128u);
  EXPECT_EQ(make_directories(longer.c_str()), -1);
  EXPECT_FALSE(testkit::exists(tmp.file("r")));
}

TEST(Directories, MakeDirectoriesOnARelativePath) {
  testkit::TempDir tmp;
  // The first component of a relative path is created too.
  auto r = testkit::run("core_dirs", {"cur", "mkdirs", "rel\\sub/leaf"}, {}, tmp.path());
  EXPECT_EQ(r.out, "0\n") << r.err;
  EXPECT_TRUE(platform::is_directory(tmp.file("rel/sub/leaf")));
  r = testkit::run("core_dirs", {"cur", "mkdirs", "solo"}, {}, tmp.path());
  EXPECT_EQ(r.out, "0\n") << r.err;
  EXPECT_TRUE(platform::is_directory(tmp.file("solo")));
  r = testkit::run("core_dirs", {"cur", "mkdirs", "rel\\sub"}, {}, tmp.path());
  EXPECT_EQ(r.out, "0\n") << r.err;
  // A drive-like first component is taken as given, not created.
  r = testkit::run("core_dirs", {"cur", "mkdirs", "C:\\dir"}, {}, tmp.path());
  EXPECT_EQ(r.out, "-1\n") << r.err;
  EXPECT_FALSE(testkit::exists(tmp.file("C:")));
  ASSERT_TRUE(platform::make_directory(tmp.file("C:")));
  r = testkit::run("core_dirs", {"cur", "mkdirs", "C:\\dir\\sub"}, {}, tmp.path());
  EXPECT_EQ(r.out, "0\n") << r.err;
  EXPECT_TRUE(platform::is_directory(tmp.file("C:/dir/sub")));
}

TEST(Directories, CwdBasename) {
  testkit::TempDir tmp;
  ASSERT_TRUE(platform::make_directory(tmp.file("Leaf")));
  auto r = testkit::run("core_dirs", {"cur", "cwd"}, {}, tmp.file("Leaf"));
  EXPECT_EQ(r.out, tmp.sys() + "\\Leaf|Leaf\n") << r.err;
  // A current directory of 127 characters fits; one longer is refused, never cut.
  std::string fits = tmp.path() + "/" + std::string(127 - tmp.path().size() - 1, 'c');
  ASSERT_TRUE(platform::make_directory(fits));
  r = testkit::run("core_dirs", {"cur", "cwd"}, {}, fits);
  EXPECT_EQ(r.out, platform::to_system(fits) + "|" + std::string(127 - tmp.path().size() - 1, 'c') + "\n");
  std::string longer = fits + "/x";
  ASSERT_TRUE(platform::make_directory(longer));
  r = testkit::run("core_dirs", {"cur", "cwd"}, {}, longer);
  EXPECT_EQ(r.out, "refused|\n");
}
