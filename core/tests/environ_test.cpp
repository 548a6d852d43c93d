// The configuration sets and the fixed-length lookups, in the test process itself (which
// runs in the fabricated installation of tools/testkit/installation_env.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/environ.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/messages.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

// Checks, inside one process, the configuration values merged from several directories, those of a
// single file, and the lookups of variables and path lists. The loads fill sets that stay in the
// process until they are freed, so the fixture writes its files before a test and frees both sets
// after it. The same data is read through C strings and through fixed-length buffers, where names
// arrive with a length, results are padded with blanks and the outcome comes back in a status
// argument. The lookup tests change the process environment first, because it is asked before the
// configuration files.
ZLM_IDENT("environ_test.cpp ZLM")

using namespace core;

namespace {

// Pads with blanks up to size, and would cut a longer text: fixed("from a", 10) is the six
// characters and four blanks.
std::string fixed(const std::string& text, int size) {
  std::string s = text;
  s.resize(std::size_t(size), ' ');
  return s;
}

// The quotes keep a value that reads null apart from a null pointer, which must not reach the
// std::string constructor.
std::string text_or_null(const char* text) { return text ? "'" + std::string(text) + "'" : "null"; }

// Two directories of configuration files and a single file, in a temporary folder.
class ConfigSets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::make_directory(dir_.file("a")));
    ASSERT_TRUE(platform::make_directory(dir_.file("b")));
    ASSERT_TRUE(platform::make_directory(dir_.file("c")));
    // the first directory of the list has the last word; "+" takes in the overridden value
    ASSERT_TRUE(testkit::write_bytes(dir_.file("a/tools.cfg"),
                                     "[s]\r\nk = from a\r\nonly_a = 1\r\nj = +;a\r\n"));
    // Both files define k and j, while only_b and section t stand here alone, so a lookup can tell
    // merging from replacing.
    ASSERT_TRUE(testkit::write_bytes(dir_.file("b/tools.cfg"),
                                     "[s]\r\nk = from b\r\nonly_b = 2\r\nj = b\r\n[t]\r\nx = y\r\n"));
    // "first line" has no equals sign: it can be reached by its position in the section, not by a
    // key.
    ASSERT_TRUE(testkit::write_bytes(dir_.file("c/one.cfg"),
                                     "[u]\r\nfirst line\r\nkey = value\r\n[v]\r\nw = 1\r\n"));
    // The earlier setting is kept for TearDown, since it would otherwise carry over to later tests
    // in the same process.
    saved_quiet_ = set_quiet(1);
  }
  // Loads add to what is already there, so a set left behind would break the next test that
  // expects null before its first load.
  void TearDown() override {
    free_config_dirs();
    free_config_file();
    set_quiet(saved_quiet_);
  }
  // The two elements differ on purpose: one ends in a separator and the other does not, the
  // slashes are mixed, and blanks surround the semicolon.
  std::string list() const { return dir_.sys() + "\\a\\ ; " + dir_.sys() + "/b"; }
  testkit::TempDir dir_;
  int saved_quiet_ = 0;
};

TEST_F(ConfigSets, DirectorySetFirstDirectoryHasTheLastWord) {
  EXPECT_EQ(config_dirs_value("s", "k"), nullptr);  // nothing loaded yet
  ASSERT_EQ(load_config_dirs("tools.cfg", list().c_str()), 0);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // The value of j shows the order of loading: b/tools.cfg gives "b" first, then the "+" of
  // a/tools.cfg stands for it, which makes "b;a".
  for (const Case& c : std::vector<Case>{{"s", "k", "'from a'"},
                                         {"s", "only_a", "'1'"},
                                         {"s", "only_b", "'2'"},
                                         {"s", "j", "'b;a'"},
                                         {"t", "x", "'y'"},
                                         {"s", "nope", "null"},
                                         {"nope", "k", "null"}})
    EXPECT_EQ(text_or_null(config_dirs_value(c.section, c.key)), c.value)
        << c.section << " " << c.key;
  EXPECT_EQ(free_config_dirs(), 0);
  EXPECT_EQ(config_dirs_value("s", "k"), nullptr);
}

TEST_F(ConfigSets, DirectorySetLoadsAddUp) {
  ASSERT_EQ(load_config_dirs("tools.cfg", (dir_.sys() + "\\b").c_str()), 0);
  EXPECT_EQ(text_or_null(config_dirs_value("s", "k")), "'from b'");
  // Across separate calls the later load wins, whereas within one list the first directory does.
  // Keys that the second file lacks, such as only_b, survive.
  ASSERT_EQ(load_config_dirs("tools.cfg", (dir_.sys() + "\\a").c_str()), 0);
  EXPECT_EQ(text_or_null(config_dirs_value("s", "k")), "'from a'");
  EXPECT_EQ(text_or_null(config_dirs_value("s", "only_b")), "'2'");
}

TEST_F(ConfigSets, DirectorySetEdgeCases) {
  // an empty file name does nothing
  EXPECT_EQ(load_config_dirs("", list().c_str()), 0);
  EXPECT_EQ(config_dirs_value("s", "k"), nullptr);
  // a list that does not expand
  platform::unset_env("ZT_NOPE");
  // A list that cannot be expanded is a failure, unlike a list whose directories merely lack the
  // file, which returns 0.
  EXPECT_EQ(load_config_dirs("tools.cfg", "$ZT_NOPE"), -1);
  EXPECT_EQ(config_dirs_value("s", "k"), nullptr);
  // no directory holds the file: an empty set all the same
  EXPECT_EQ(load_config_dirs("none.cfg", list().c_str()), 0);
  EXPECT_EQ(config_dirs_value("s", "k"), nullptr);
  // the list and the file name are expanded
  platform::set_env("ZT_CFGDIR", dir_.path());
  platform::set_env("ZT_CFGNAME", "tools");
  // The set is still empty at this point, so the value found next can come only from this load.
  EXPECT_EQ(load_config_dirs("$ZT_CFGNAME.cfg", "$ZT_CFGDIR/b"), 0);
  EXPECT_EQ(text_or_null(config_dirs_value("s", "k")), "'from b'");
  platform::unset_env("ZT_CFGDIR");
  platform::unset_env("ZT_CFGNAME");
}

TEST_F(ConfigSets, LoadConfigListIntoAGivenSet) {
  // With a null set the call makes a new one, which the test owns and must release with
  // free_messages.
  MessageSet* set = load_config_list(nullptr, list().c_str(), "tools.cfg");
  ASSERT_NE(set, nullptr);
  const int s = find_section(set, "s");
  EXPECT_STREQ(get_message(set, s, "k"), "from a");
  // The same pointer comes back and the section index taken before this load is still used after
  // it. Loaded last, b now overrides a.
  EXPECT_EQ(load_config_list(set, (dir_.sys() + "\\b").c_str(), "tools.cfg"), set);
  EXPECT_STREQ(get_message(set, s, "k"), "from b");
  free_messages(set);
  // nothing loaded: a new empty set
  MessageSet* empty = load_config_list(nullptr, "", "tools.cfg");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(section_name(empty, 0), nullptr);
  free_messages(empty);
}

TEST_F(ConfigSets, SingleFileSet) {
  EXPECT_EQ(config_file_entry("u", 0), nullptr);
  ASSERT_EQ(load_config_file("one.cfg", (dir_.sys() + "\\c").c_str()), 0);
  EXPECT_EQ(text_or_null(config_file_entry("u", 0)), "'first line'");
  EXPECT_EQ(text_or_null(config_file_entry("u", 1)), "'key = value'");
  // Entries count from 0 and section u has two lines, so index 2 is the first one past the end.
  EXPECT_EQ(text_or_null(config_file_entry("u", 2)), "null");
  EXPECT_EQ(text_or_null(config_file_entry("x", 0)), "null");
  EXPECT_EQ(text_or_null(config_file_value("u", "key")), "'value'");
  EXPECT_EQ(text_or_null(config_file_value("v", "w")), "'1'");
  EXPECT_EQ(text_or_null(config_file_value("v", "key")), "null");
  // a missing file, and a name too long for the buffer
  EXPECT_EQ(load_config_file("none.cfg", (dir_.sys() + "\\c").c_str()), -1);
  // The directory's 183 characters and the name's 200 come to 383 before any separator is added.
  EXPECT_EQ(load_config_file(std::string(200, 'f').c_str(), std::string(183, 'd').c_str()), -1);
  EXPECT_EQ(free_config_file(), 0);
  EXPECT_EQ(config_file_value("u", "key"), nullptr);
}

TEST_F(ConfigSets, FixedLengthForms) {
  // A value that no call is expected to return, so that a status left unwritten shows up.
  FileStatus st = 12345;
  const std::string file = "tools.cfg   ";
  const std::string dirs = list() + "   ";
  load_config_dirs_f(file.data(), int(file.size()), dirs.data(), int(dirs.size()), st);
  EXPECT_EQ(st, ZF_OK);
  struct Case {
    std::string section;
    std::string key;
    int size;
    FileStatus status;
    std::string out;  // the whole buffer afterwards
  };
  const std::string long_section(128, 's');
  // A value that does not fit, or is not found, leaves the blank-padded key in the buffer: "from
  // a" needs 6 characters, so size 5 gives "k" and four blanks. If the key itself does not fit, as
  // with the 6 characters of only_b in 5, or the section has 128 characters, the buffer stays
  // untouched.
  for (const Case& c : std::vector<Case>{
           {"s   ", "k  ", 10, ZF_OK, fixed("from a", 10)},
           {"s", "k", 6, ZF_OK, "from a"},
           {"s", "k", 5, ZF_TOOSMALL, fixed("k", 5)},
           {"s", "nope", 10, ZF_UNDEFINED, fixed("nope", 10)},
           {"nope", "k", 10, ZF_UNDEFINED, fixed("k", 10)},
           {"s", "only_b", 5, ZF_TOOSMALL, "#####"},
           {long_section, "k", 10, ZF_TOOSMALL, std::string(10, '#')}}) {
    // The filler makes bytes that the call did not write visible.
    std::string out(std::size_t(c.size), '#');
    st = 12345;
    config_dirs_value_f(c.section.data(), int(c.section.size()), c.key.data(), int(c.key.size()),
                        out.data(), c.size, st);
    EXPECT_EQ(st, c.status) << c.section << " " << c.key;
    EXPECT_EQ(out, c.out) << c.section << " " << c.key;
  }
  // the in-place form takes the key from the buffer
  std::string key = fixed("only_a", 8);
  // One buffer serves as input and output, so the 8 characters must hold the key as well as the
  // value.
  config_dirs_value_inplace("s", key.data(), 8, st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(key, fixed("1", 8));

  const std::string name = "one.cfg";
  const std::string dir = dir_.sys() + "\\c";
  load_config_file_f(name.data(), int(name.size()), dir.data(), int(dir.size()), st);
  EXPECT_EQ(st, ZF_OK);
  std::string out(12, '#');
  // Index 1 is the second line, returned whole: 11 characters and one blank fill the 12.
  config_file_entry_f("u  ", 3, 1, out.data(), 12, st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(out, "key = value ");
  out.assign(12, '#');
  // This lookup takes no key, so a missing entry leaves the filler in the buffer where the value
  // lookup would leave the key.
  config_file_entry_f("u", 1, 5, out.data(), 12, st);
  EXPECT_EQ(st, ZF_UNDEFINED);
  EXPECT_EQ(out, std::string(12, '#'));
  config_file_entry_f("u", 1, 0, out.data(), 5, st);
  EXPECT_EQ(st, ZF_TOOSMALL);

  // a failed load, and arguments of 128 characters or more
  const std::string missing = "none.cfg";
  // The fixed-length form reports as ZF_READ what the C string form returns as -1.
  load_config_file_f(missing.data(), int(missing.size()), dir.data(), int(dir.size()), st);
  EXPECT_EQ(st, ZF_READ);
  // Exactly 128 characters, the shortest length that is refused, tried as the file name and then
  // as the directory list.
  const std::string wide(128, 'x');
  st = 12345;
  load_config_file_f(wide.data(), int(wide.size()), dir.data(), int(dir.size()), st);
  EXPECT_EQ(st, ZF_TOOSMALL);
  st = 12345;
  load_config_dirs_f(file.data(), int(file.size()), wide.data(), int(wide.size()), st);
  EXPECT_EQ(st, ZF_TOOSMALL);
  platform::unset_env("ZT_NOPE");
  const std::string bad = "$ZT_NOPE";
  load_config_dirs_f(file.data(), int(file.size()), bad.data(), int(bad.size()), st);
  EXPECT_EQ(st, ZF_READ);
}

TEST(EnvironLookups, FixedLengthVariablesAndPathLists) {
  const int quiet = set_quiet(1);
  platform::set_env("ZT_VAR", "value");
  // Path lists are looked up with PATH added to the name, so the rows below ask for ZT_LIST.
  platform::set_env("ZT_LISTPATH", "d1;d2;d3");
  platform::unset_env("ZT_NOPE");
  platform::unset_env("ZT_NOPEPATH");
  platform::set_env("ZT_LONG", "a long value");
  struct Case {
    bool list;
    std::string name;
    int size;
    FileStatus status;
    std::string out;  // the whole buffer afterwards
  };
  // The limits are met exactly: ZT_VAR fits in 6 characters but not in 5, and ZT_LIST fills 7
  // while its value "d1;d2;d3" needs 8, so the name is what remains.
  for (const Case& c : std::vector<Case>{
           {false, "ZT_VAR  ", 8, ZF_OK, fixed("value", 8)},
           {false, "ZT_VAR", 6, ZF_OK, "value "},
           {false, "ZT_VAR", 5, ZF_TOOSMALL, "#####"},          // the name does not fit
           {false, "ZT_LONG", 8, ZF_TOOSMALL, fixed("ZT_LONG", 8)},  // the value does not
           {false, "ZT_NOPE", 10, ZF_UNDEFINED, fixed("ZT_NOPE", 10)},
           {true, "ZT_LIST", 10, ZF_OK, fixed("d1;d2;d3", 10)},
           {true, "ZT_LIST", 7, ZF_TOOSMALL, "ZT_LIST"},
           {true, "ZT_NOPE", 10, ZF_UNDEFINED, fixed("ZT_NOPE", 10)}}) {
    std::string out(std::size_t(c.size), '#');
    FileStatus st = 12345;
    if (c.list)
      path_list_f(c.name.data(), int(c.name.size()), out.data(), c.size, st);
    else
      variable_f(c.name.data(), int(c.name.size()), out.data(), c.size, st);
    EXPECT_EQ(st, c.status) << c.name << " " << c.size;
    EXPECT_EQ(out, c.out) << c.name << " " << c.size;
  }
  // the in-place form takes the name from the buffer
  std::string out = fixed("ZT_VAR", 12);
  FileStatus st = 12345;
  variable_inplace(out.data(), 12, st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(out, fixed("value", 12));
  out = fixed("ZT_VAR", 8);
  out[7] = '\0';  // trailing bytes up to 32 are insignificant
  variable_inplace(out.data(), 8, st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(out, fixed("value", 8));
  out = fixed("ZT_LIST", 8);
  // The value is one character longer than the name and fills the buffer with no blank left.
  path_list_inplace(out.data(), 8, st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(out, "d1;d2;d3");
  platform::unset_env("ZT_VAR");
  platform::unset_env("ZT_LONG");
  platform::unset_env("ZT_LISTPATH");
  set_quiet(quiet);
}

TEST(EnvironLookups, TheFabricatedInstallationAnswersWhatTheProcessLacks) {
  // the base file of the fabricated installation, with WINDOWS and PC set by program
  platform::unset_env("WINDOWS");
  // An ENVPATH in the process would take the place of the file's ENV, and a WINDOWS there would
  // hide the one set by program, changing the sources expected below.
  platform::unset_env("ENVPATH");
  EXPECT_EQ(get_variable("WINDOWS").value_or("null"), "1");
  EXPECT_EQ(get_variable("PC").value_or("null"), "1");
  std::string source;
  EXPECT_EQ(variable_source(source, "WINDOWS", "1"), 0);
  EXPECT_EQ(source, "set by program");
  // Must be an ASSERT, because the next statement dereferences the optional.
  ASSERT_TRUE(get_path_list("ENV").has_value());
  EXPECT_EQ(path_list_source(source, "ENV", *get_path_list("ENV")), 0);
  // The installation's folder varies, so only the start and the tail of the source text are
  // compared.
  EXPECT_EQ(source.rfind("from '", 0), 0u) << source;
  EXPECT_NE(source.find("\\config\\environ.cfg' line 2"), std::string::npos) << source;
  EXPECT_FALSE(get_variable("ZT_NOPE").has_value());
  // The string still holds the previous source, so this also shows that a failed lookup empties
  // it.
  EXPECT_EQ(variable_source(source, "ZT_NOPE", ""), -1);
  EXPECT_EQ(source, "");
}

}  // namespace
