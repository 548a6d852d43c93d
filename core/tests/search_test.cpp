/*
 * Checks how file names holding $variables and ?path lists are expanded, searched along their
 * directories and reported through a status. Most tests work in the process itself on a temporary
 * folder, through small helpers that turn the blank-padded and the zero-terminated call forms into
 * one comparable result. A replaceable work heap makes chosen allocations fail. The trace and
 * warning texts are checked by running core_search as a child process, so that its standard output
 * and standard error can be compared whole.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/expand.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/search.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("search_test.cpp ZLM")

using namespace core;

namespace {

// A fabricated installation: directories d1 and d2 in a fresh folder, the path list TXT
// naming both, ZLMLANG set to "fr"; warnings kept off the console.
class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value returned here goes back to set_quiet in TearDown, so one test's setting does not
    // carry over to the next.
    saved_quiet_ = set_quiet(1);
    ASSERT_TRUE(platform::make_directory(tmp.file("d1")));
    ASSERT_TRUE(platform::make_directory(tmp.file("d2")));
    env.set("TXTPATH", tmp.file("d1") + ";" + tmp.file("d2"));
    env.set("ZLMLANG", "fr");
    env.set("ZT_DIR", tmp.path());
    // Removed so that values inherited from the caller's environment cannot define the names that
    // the tests need undefined.
    env.unset("ZLMNULL");
    env.unset("NOPE");
    env.unset("NOPEPATH");
  }
  void TearDown() override { set_quiet(saved_quiet_); }

  // Expected names use backslashes even where the name under test has '/', so rest starts with a
  // backslash.
  std::string sys(const std::string& rest) const { return tmp.sys() + rest; }
  void touch(const std::string& rel) { ASSERT_TRUE(testkit::write_bytes(tmp.file(rel), "")); }

  testkit::TempDir tmp;
  testkit::EnvGuard env;

 private:
  int saved_quiet_ = 0;
};

struct Resolved {
  FileStatus status;
  std::string out;  // trimmed
};

// The '#' filling shows whether the call wrote to the buffer at all, and a small out_size provokes
// ZF_TOOSMALL. Only trailing blanks are trimmed, so an untouched buffer comes back as '#'
// characters and a blank one as an empty string.
Resolved resolve_f(const std::string& name, int out_size = 200) {
  std::string out(std::size_t(out_size), '#');
  FileStatus st = 12345;
  resolve_name_f(name.data(), int(name.size()), out.data(), out_size, st);
  std::size_t end = out.find_last_not_of(' ');
  return {st, end == std::string::npos ? "" : out.substr(0, end + 1)};
}

// One buffer serves as input and output. The copy takes the terminating zero along, so name must
// be shorter than capacity for the final std::string to find its end.
Resolved resolve_c(const std::string& name, int capacity = 200) {
  std::vector<char> text(std::size_t(capacity), '#');
  std::memcpy(text.data(), name.c_str(), std::min(name.size() + 1, text.size()));
  FileStatus st = resolve_name(text.data(), capacity);
  return {st, std::string(text.data())};
}

TEST_F(Search, SearchNameFoundInTheSecondDirectory) {
  touch("d2/texte.fr");
  // ?TXT takes its list from TXTPATH, and $ZLMLANG makes the file part texte.fr. The file is
  // missing from d1, so the search must go on to d2.
  Resolved r = resolve_f("?TXT/texte.$ZLMLANG");
  EXPECT_EQ(r.status, ZF_OK);
  EXPECT_EQ(r.out, sys("\\d2\\texte.fr"));
  r = resolve_c("?TXT/texte.$ZLMLANG");
  EXPECT_EQ(r.status, ZF_OK);
  EXPECT_EQ(r.out, sys("\\d2\\texte.fr"));
  // the first directory wins when both hold the file
  touch("d1/texte.fr");
  r = resolve_f("?TXT\\texte.$ZLMLANG");
  EXPECT_EQ(r.status, ZF_OK);
  EXPECT_EQ(r.out, sys("\\d1\\texte.fr"));
}

TEST_F(Search, SearchNameMissingEverywhereGivesTheFirstDirectory) {
  Resolved r = resolve_f("?TXT/texte.$ZLMLANG");
  EXPECT_EQ(r.status, ZF_NOTFOUND);
  EXPECT_EQ(r.out, sys("\\d1\\texte.fr"));
  r = resolve_c("?TXT/texte.$ZLMLANG");
  EXPECT_EQ(r.status, ZF_NOTFOUND);
  EXPECT_EQ(r.out, sys("\\d1\\texte.fr"));
}

TEST_F(Search, WildcardFilePartKeepsThePattern) {
  touch("d2/texte.fr");
  // a "?" of the pattern is written "??", since a single one is a path-list reference
  Resolved r = resolve_f("?TXT/tex*.f?\?");
  // texte.fr fits tex*.f?, which selects d2, but the result carries the pattern and not the name
  // that matched.
  EXPECT_EQ(r.status, ZF_OK);
  EXPECT_EQ(r.out, sys("\\d2\\tex*.f?"));
  r = resolve_f("?TXT/*.de");
  EXPECT_EQ(r.status, ZF_NOTFOUND);
  EXPECT_EQ(r.out, sys("\\d1\\*.de"));
}

TEST_F(Search, FilePartOfSeveralSegments) {
  ASSERT_TRUE(platform::make_directory(tmp.file("d2/sub")));
  touch("d2/sub/f.txt");
  // The doubled slash inside the file part comes out as a single backslash.
  Resolved r = resolve_f("?TXT/sub//f.txt");
  EXPECT_EQ(r.status, ZF_OK);
  EXPECT_EQ(r.out, sys("\\d2\\sub\\f.txt"));
  // the list part may hold more than the reference
  env.set("TXTPATH", "d1 d2");
  r = resolve_f("$ZT_DIR/?TXT/sub/f.txt");
  EXPECT_EQ(r.status, ZF_NOTFOUND);  // only the first element carries the prefix
  EXPECT_EQ(r.out, sys("\\d1\\sub\\f.txt"));
  // Now d2 comes first and receives the $ZT_DIR prefix, so the same name is found.
  env.set("TXTPATH", "d2 d1");
  r = resolve_f("$ZT_DIR/?TXT/sub/f.txt");
  EXPECT_EQ(r.status, ZF_OK);
  EXPECT_EQ(r.out, sys("\\d2\\sub\\f.txt"));
}

TEST_F(Search, QuestionMarkOnlyInTheLastSegment) {
  touch("x.dat");
  env.set("XPATH", "x.dat");
  // the fixed form expands it plainly: the reference is a path list, substituted
  Resolved r = resolve_f("$ZT_DIR/?X");
  EXPECT_EQ(r.status, ZF_OK);
  EXPECT_EQ(r.out, sys("\\x.dat"));
  env.unset("XPATH");
  r = resolve_f("$ZT_DIR/?X");
  EXPECT_EQ(r.status, ZF_UNDEFINED);
  EXPECT_EQ(r.out, sys("\\Undefined_X"));
  // the terminated form has no list to search
  r = resolve_c("$ZT_DIR/?X");
  EXPECT_EQ(r.status, ZF_NOLIST);
  // The name was refused, so the shared buffer must still hold it unexpanded.
  EXPECT_EQ(r.out, "$ZT_DIR/?X");
}

TEST_F(Search, ListElementEndingInASeparator) {
  // The elements end in different separators, and the blanks around the comma belong to neither of
  // them.
  env.set("TXTPATH", tmp.file("d1") + "\\ , " + tmp.file("d2") + "/");
  touch("d2/texte.fr");
  Resolved r = resolve_f("?TXT/texte.$ZLMLANG");
  EXPECT_EQ(r.status, ZF_OK);
  EXPECT_EQ(r.out, sys("\\d2\\texte.fr"));
  // not found: the first element as the list writes it
  r = resolve_f("?TXT/textg.$ZLMLANG");
  EXPECT_EQ(r.status, ZF_NOTFOUND);
  // The list's own backslash stays and another is put before the file name, so the returned name
  // holds two in a row; a name that is found, as above, holds one.
  EXPECT_EQ(r.out, sys("\\d1\\\\textg.fr"));
}

TEST_F(Search, PlainNames) {
  touch("f.txt");
  Resolved r = resolve_f("$ZT_DIR//f.txt");
  EXPECT_EQ(r.status, ZF_OK);
  EXPECT_EQ(r.out, sys("\\f.txt"));
  r = resolve_f("$ZT_DIR/g.txt");
  EXPECT_EQ(r.status, ZF_NOTFOUND);
  EXPECT_EQ(r.out, sys("\\g.txt"));
  // A pattern counts as existing when some file fits it, here f.txt.
  r = resolve_c("$ZT_DIR/f.*");
  EXPECT_EQ(r.status, ZF_OK);
  EXPECT_EQ(r.out, sys("\\f.*"));
}

TEST_F(Search, OnlyAMissingFileIsNotFound) {
  // an undefined name is its own status, with the result holding the substitute
  Resolved r = resolve_f("$NOPE/f.txt");
  EXPECT_EQ(r.status, ZF_UNDEFINED);
  EXPECT_EQ(r.out, "Undefined_NOPE\\f.txt");
  r = resolve_c("$NOPE/f.txt");
  EXPECT_EQ(r.status, ZF_UNDEFINED);
  r = resolve_f("?NOPE/f.txt");
  EXPECT_EQ(r.status, ZF_UNDEFINED);
  // An undefined list leaves just the file part, unlike an undefined $ name, which leaves an
  // Undefined_ text in its place.
  EXPECT_EQ(r.out, "f.txt");
  r = resolve_f("?TXT/$NOPE");
  EXPECT_EQ(r.status, ZF_UNDEFINED);
  // An undefined name in the file part ends the work before a directory is put in front.
  EXPECT_EQ(r.out, "Undefined_NOPE");
  // a syntax error, a name that does not fit
  r = resolve_f("${ZT_DIR/f.txt");
  EXPECT_EQ(r.status, ZF_SYNTAX);
  r = resolve_f("$ZT_DIR/f.txt", 8);
  EXPECT_EQ(r.status, ZF_TOOSMALL);
  r = resolve_f("?TXT/a-long-file-name", 12);
  EXPECT_EQ(r.status, ZF_TOOSMALL);
  // The file part alone has 16 characters, too many for 12, and nothing of it is written.
  EXPECT_EQ(r.out, "############");
}

TEST_F(Search, NameLengthLimits) {
  // ZF_NOTFOUND proves that a length was accepted, since no such file exists. The blank-padded
  // form takes 383 characters and the terminated form 381; one more gives ZF_TOOLONG.
  const std::string n383(383, 'a');
  EXPECT_EQ(resolve_f(n383, 400).status, ZF_NOTFOUND);
  EXPECT_EQ(resolve_f(n383 + "a", 400).status, ZF_TOOLONG);
  EXPECT_EQ(resolve_f(n383 + "a   ", 400).status, ZF_TOOLONG);
  const std::string n381(381, 'b');
  EXPECT_EQ(resolve_c(n381, 400).status, ZF_NOTFOUND);
  Resolved r = resolve_c(n381 + "b", 400);
  EXPECT_EQ(r.status, ZF_TOOLONG);
  EXPECT_EQ(r.out, n381 + "b");
}

TEST_F(Search, SearchDirsDirectly) {
  touch("d2/a.txt");
  const std::string list = tmp.file("d1") + "," + tmp.file("d2");
  // search_dirs reads the name and writes its result in the same 100 characters, so the blanks are
  // the room for the directory.
  std::string name = "a.txt" + std::string(95, ' ');
  FileStatus st = 1;
  search_dirs(list.data(), int(list.size()), name.data(), int(name.size()), st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(name.substr(0, name.find(' ')), sys("\\d2\\a.txt"));
  // an empty list keeps the expanded name
  name = "$ZLMLANG//x" + std::string(20, ' ');
  search_dirs("   ", 3, name.data(), int(name.size()), st);
  EXPECT_EQ(st, ZF_NOTFOUND);
  // The 31 characters are all rewritten: 4 for the result and 27 blanks.
  EXPECT_EQ(name, "fr\\x" + std::string(27, ' '));
  // a list of more than 384 characters
  const std::string long_list(385, 'l');
  name = "x" + std::string(20, ' ');
  search_dirs(long_list.data(), 385, name.data(), int(name.size()), st);
  EXPECT_EQ(st, ZF_TOOLONG);
  EXPECT_EQ(name, "x" + std::string(20, ' '));
  // a candidate that does not fit the name buffer
  name = "a.txt" + std::string(5, ' ');
  // The buffer has 10 characters and the separator with a.txt takes 6, which leaves too little for
  // the directory.
  search_dirs(list.data(), int(list.size()), name.data(), int(name.size()), st);
  EXPECT_EQ(st, ZF_TOOSMALL);
  // a list that fails to expand
  name = "a.txt" + std::string(95, ' ');
  search_dirs("?NOPE", 5, name.data(), int(name.size()), st);
  EXPECT_EQ(st, ZF_UNDEFINED);
  EXPECT_EQ(name.substr(0, 6), "a.txt ");
}

// A heap that refuses its k-th allocation.
int g_fail_at = 0;
int g_calls = 0;
// Calls count from 1 and just the one equal to g_fail_at is refused; later ones succeed again, so
// each failure point is tried by itself.
void* failing_allocate(std::size_t bytes) {
  if (++g_calls == g_fail_at) return nullptr;
  // malloc(0) may return null, which would look like a refusal, so at least one byte is requested.
  return std::malloc(bytes ? bytes : 1);
}
void failing_release(void* block) { std::free(block); }
const WorkHeap kFailingHeap{failing_allocate, failing_release};

// Installs the failing heap for one scope. The counter is reset first, so k counts from the next
// work allocation. The counters are globals, so two of these objects must not overlap.
class FailingHeap {
 public:
  explicit FailingHeap(int k) {
    g_fail_at = k;
    g_calls = 0;
    set_work_heap(&kFailingHeap);
  }
  ~FailingHeap() { set_work_heap(nullptr); }
};

TEST_F(Search, NoMemoryForTheCandidates) {
  touch("d2/a.txt");
  const std::string list = tmp.file("d1") + "," + tmp.file("d2");
  // the name's two work copies, the list's two, then the candidate buffer
  for (int k = 1; k <= 6; ++k) {
    FailingHeap heap(k);
    std::string name = "a.txt" + std::string(95, ' ');
    FileStatus st = 1;
    search_dirs(list.data(), int(list.size()), name.data(), int(name.size()), st);
    // The search makes five requests, so with k = 6 the refusal is never reached and the file is
    // found. An allocation added to search_dirs or removed from it changes this limit.
    EXPECT_EQ(st, k <= 5 ? ZF_NOMEM : ZF_OK) << k;
  }
}

TEST_F(Search, ExistenceTest) {
  touch("here.dat");
  auto exists = [](const std::string& name) {
    FileStatus st = 12345;
    file_exists_f(name.data(), int(name.size()), st);
    return st;
  };
  EXPECT_EQ(exists("$ZT_DIR/here.dat   "), ZF_OK);
  // The file was created as here.dat, so the test ignores case.
  EXPECT_EQ(exists("$ZT_DIR/HERE.DAT"), ZF_OK);
  // The escaped \? is a plain '?', so the name holds two, which stand for one in the pattern
  // h*.d?t; that fits here.dat.
  EXPECT_EQ(exists("$ZT_DIR/h*.d?\?t"), ZF_OK);
  EXPECT_EQ(exists("$ZT_DIR/gone.dat"), ZF_NOTFOUND);
  EXPECT_EQ(exists("$NOPE/here.dat"), ZF_UNDEFINED);
  EXPECT_EQ(exists("${ZT_DIR/here.dat"), ZF_SYNTAX);
  // 127 characters are tested, 128 refused
  EXPECT_EQ(exists(std::string(127, 'n')), ZF_NOTFOUND);
  EXPECT_EQ(exists(std::string(128, 'n')), ZF_TOOSMALL);
  // an expansion that does not fit the 128-byte buffer
  env.set("ZT_LONG", std::string(130, 'w'));
  // The name itself has only 8 characters; it is the 130 of its value that do not fit.
  EXPECT_EQ(exists("$ZT_LONG"), ZF_TOOSMALL);
}

TEST_F(Search, DirectoryListingsInFixedLengthForm) {
  touch("a.res");
  touch("b.res");
  touch("c.txt");
  // dir_open_f fills this handle. Reading past the last name or calling dir_close_f frees the
  // listing and sets the handle back to null.
  DirList* handle = nullptr;
  FileStatus st = 1;
  // the pattern ends at its first zero byte
  std::string pattern = "$ZT_DIR/*.res";
  pattern += '\0';
  pattern += "garbage";
  dir_open_f(handle, pattern.data(), int(pattern.size()), st);
  ASSERT_EQ(st, ZF_OK);
  ASSERT_NE(handle, nullptr);
  int count = -1;
  st = ZF_EOF;  // left as it was on success
  dir_count_f(handle, count, st);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(st, ZF_EOF);
  std::set<std::string> names;
  // Both matching names have the same length, so the widths below hold whichever is listed first.
  const int width = int(sys("\\a.res").size());
  std::string buffer(std::size_t(width) + 4, '#');
  dir_next_f(handle, buffer.data(), int(buffer.size()), st);
  EXPECT_EQ(st, ZF_EOF);
  names.insert(buffer.substr(0, std::size_t(width)));
  EXPECT_EQ(buffer.substr(std::size_t(width)), "    ");
  // a name longer than the buffer blanks it
  std::string narrow(std::size_t(width) - 1, '#');
  dir_next_f(handle, narrow.data(), int(narrow.size()), st);
  // The name that did not fit is used up all the same: the next call already reports the end.
  EXPECT_EQ(st, ZF_TOOSMALL);
  EXPECT_EQ(narrow, std::string(narrow.size(), ' '));
  // the end frees the listing
  buffer.assign(buffer.size(), '#');
  st = ZF_OK;
  dir_next_f(handle, buffer.data(), int(buffer.size()), st);
  EXPECT_EQ(st, ZF_NOTOPEN);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(buffer, std::string(buffer.size(), ' '));
  EXPECT_TRUE(names.count(sys("\\a.res")) || names.count(sys("\\b.res")));
  // with no listing
  st = ZF_OK;
  // A value other than 0 shows that dir_count_f sets the count even without a listing.
  count = 7;
  dir_count_f(handle, count, st);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(st, ZF_NOTOPEN);
  st = ZF_OK;
  dir_close_f(handle, st);
  EXPECT_EQ(st, ZF_NOTOPEN);
  // closing an open listing
  dir_open_f(handle, "$ZT_DIR/*", 9, st);
  ASSERT_EQ(st, ZF_OK);
  dir_count_f(handle, count, st);
  EXPECT_EQ(count, 7);  // ".", "..", d1, d2 and the three files
  st = ZF_EOF;
  dir_close_f(handle, st);
  EXPECT_EQ(st, ZF_EOF);
  EXPECT_EQ(handle, nullptr);
  // a pattern that fails to expand gives no listing
  dir_open_f(handle, "$NOPE/*", 7, st);
  EXPECT_EQ(st, ZF_UNDEFINED);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(Search, CurrentDirectoryNameHasNoOtherEffect) {
  char name[16];
  std::memset(name, '#', sizeof name);
  FileStatus st = 1;
  cwd_name_f(name, 16, st);
  EXPECT_EQ(st, ZF_OK);
  // The call succeeds without writing to the buffer.
  EXPECT_EQ(std::string(name, 16), std::string(16, '#'));
  // Refusing the first request shows that the call still needs work memory, although it returns no
  // name.
  FailingHeap heap(1);
  cwd_name_f(name, 16, st);
  EXPECT_EQ(st, ZF_NOMEM);
}

// ---- traces, through a child process ----

TEST(SearchTraces, SearchAlongTheListIsTraced) {
  testkit::TempDir tmp;
  ASSERT_TRUE(platform::make_directory(tmp.file("d1")));
  ASSERT_TRUE(platform::make_directory(tmp.file("d2")));
  ASSERT_TRUE(testkit::write_bytes(tmp.file("d2/texte.fr"), ""));
  const std::string list = tmp.file("d1") + ";" + tmp.file("d2");
  const std::vector<std::string> env = {"TXTPATH=" + list, "ZLMLANG=fr", "ZLMNULL="};
  auto r = testkit::run("core_search", {"trace", "resolve_f", "60", "?TXT/texte.$ZLMLANG"}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string d1 = tmp.sys() + "\\d1";
  const std::string d2 = tmp.sys() + "\\d2";
  const std::string found = d2 + "\\texte.fr";
  // The order matters: the file part's variable is expanded first, then the list, then one line
  // appears per candidate until one exists. The bars make the padding to 60 visible, so found must
  // not be longer than 60 characters.
  EXPECT_EQ(r.out,
            "  - ZLMLANG = 'fr' from environment\n"
            "  - TXT = '" + list + "' from environment 'TXTPATH'\n"
            "SEARCHING for 'texte.fr' in '" + d1 + ";" + d2 + "'\n"
            "  -'" + d1 + "\\texte.fr' -> Not found\n"
            "  -'" + found + "' -> Exists\n"
            "ZF_OK|" + found + std::string(60 - found.size(), ' ') + "|\n");
  EXPECT_EQ(r.err, "");
  // without the trace switch nothing is shown
  r = testkit::run("core_search", {"resolve", "60", "?TXT/texte.$ZLMLANG"}, env);
  // This command uses the terminated form, so no blanks precede the closing bar.
  EXPECT_EQ(r.out, "ZF_OK|" + found + "|\n");
  EXPECT_EQ(r.err, "");
}

TEST(SearchTraces, CandidatesNeverDoubleTheSeparator) {
  testkit::TempDir tmp;
  ASSERT_TRUE(platform::make_directory(tmp.file("d1")));
  const std::string list = tmp.file("d1") + "/";
  auto r = testkit::run("core_search", {"trace", "search", "80", list, "f.x"}, {"ZLMNULL="});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string d1 = tmp.sys() + "\\d1";
  // The candidate shown in the trace has one separator, while the name returned for a missing file
  // has two.
  const std::string missing = d1 + "\\\\f.x";
  EXPECT_EQ(r.out,
            "SEARCHING for 'f.x' in '" + d1 + "\\'\n"
            "  -'" + d1 + "\\f.x' -> Not found\n"
            "ZF_NOTFOUND|" + missing + std::string(80 - missing.size(), ' ') + "|\n");
  // a long list has the long form
  std::string many;
  for (int i = 0; i < 6; ++i) many += tmp.file("d1") + " ";
  r = testkit::run("core_search", {"trace", "search", "200", many, "f.x"}, {"ZLMNULL="});
  std::string shown;
  for (int i = 0; i < 6; ++i) shown += d1 + " ";
  // The list ends in a blank that the trace does not show.
  shown.pop_back();
  // The long form is only reached by a list of more than 80 characters, so this makes sure that
  // the temporary folder's name gives one.
  ASSERT_GT(shown.size(), 80u);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "SEARCHING for 'f.x' in '" + shown + "...'");
}

TEST(SearchTraces, UndefinedNamesWarn) {
  // ZT_NOPE is passed without a value and counts as undefined. The warning goes to standard error,
  // apart from the status.
  auto r = testkit::run("core_search", {"exists", "$ZT_NOPE/x"}, {"ZT_NOPE=", "ZLMNULL="});
  EXPECT_EQ(r.out, "ZF_UNDEFINED\n");
  EXPECT_EQ(r.err, "Undefined variable : '$ZT_NOPE'\n");
  r = testkit::run("core_search", {"resolve_f", "40", "?ZT_NOPE/x"}, {"ZT_NOPEPATH=", "ZLMNULL="});
  EXPECT_EQ(r.out, "ZF_UNDEFINED|x" + std::string(39, ' ') + "|\n");
  EXPECT_EQ(r.err, "Undefined path : '?ZT_NOPE'\n");
}

}  // namespace

namespace {

// resolved_name: resolve_name_f trimmed, whatever the status; resolved_exists asks the file
// system for that name.
TEST_F(Search, ResolvedNameAndTheDirectExistenceTest) {
  touch("d2/here.txt");
  EXPECT_EQ(resolved_name("?TXT/here.txt"), resolve_f("?TXT/here.txt").out);
  EXPECT_EQ(resolved_name("?TXT/here.txt"), sys("\\d2\\here.txt"));
  // A missing file still yields its full name, so the text alone does not tell whether the file is
  // there; resolved_exists answers that.
  EXPECT_EQ(resolved_name("$ZT_DIR/none.txt"), sys("\\none.txt"));
  EXPECT_TRUE(resolved_exists("?TXT/here.txt"));
  EXPECT_TRUE(resolved_exists("$ZT_DIR/d2/here.txt"));
  EXPECT_FALSE(resolved_exists("$ZT_DIR/none.txt"));
}

}  // namespace
