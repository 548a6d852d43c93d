/*
 * Checks how "$" variable and "?" path-list references are expanded in blank-padded and
 * zero-terminated buffers, and what is reported when that fails. The first half calls the library
 * in this process: a fixture switches the shared profile and quiet flag, runs each test under both
 * settings of early_expansion, and most tests pass tables of input, result and status through one
 * helper. The second half runs the program core_expand with a chosen environment and compares its
 * standard output and standard error, since there the messages, traces and forced allocation
 * failures matter. Nearly every failure case also checks that the buffer still holds its input.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/expand.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/profile.h"
#include "platform/env.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("expand_test.cpp ZLM")

using namespace core;

namespace {

// Runs the tests of one fixture under the current or the earlier expansion, with warnings
// kept off the console.
class Expansion : public ::testing::TestWithParam<bool> {
 protected:
  // Only early_expansion changes; the rest of the profile stays as it was found. Both settings
  // outlive a test, so their old values are kept for TearDown. ZLMNULL is removed because it would
  // replace the default "Undefined_" text that the tables expect.
  void SetUp() override {
    saved_profile_ = profile();
    Profile p = saved_profile_;
    p.early_expansion = GetParam();
    set_profile(p);
    saved_quiet_ = set_quiet(1);
    env.unset("ZLMNULL");
  }
  void TearDown() override {
    set_quiet(saved_quiet_);
    set_profile(saved_profile_);
  }
  testkit::EnvGuard env;

 private:
  Profile saved_profile_;
  int saved_quiet_ = 0;
};

struct Outcome {
  FileStatus status;
  std::string buffer;  // the whole fixed-length buffer
};

// expchaine (or expand_path) over a buffer of `size` bytes holding `text`, blank-padded.
Outcome run_fixed(const std::string& text, int size, bool path = false) {
  // A text longer than `size` would make the string grow here, and the resize below would then cut
  // it without notice, so table texts must fit their buffer.
  std::string buffer(std::size_t(size), ' ');
  buffer.replace(0, text.size(), text);
  buffer.resize(std::size_t(size));
  // A value no test expects, so a call that returns without setting the status fails the
  // comparison.
  FileStatus st = 12345;
  if (path)
    expand_path(buffer.data(), size, st);
  else
    expchaine(buffer.data(), size, st);
  return {st, buffer};
}

// `text` must not be longer than `size`: the unsigned subtraction would wrap to a huge count and
// the string constructor would throw.
std::string padded(const std::string& text, int size) {
  return text + std::string(std::size_t(size) - text.size(), ' ');
}

struct Case {
  const char* text;
  // Written without padding, which check_table adds. For a failing row it repeats `text`, because
  // a failed expansion must leave the buffer alone.
  const char* expected;
  FileStatus status;
};

void check_table(const std::vector<Case>& cases, int size, bool path) {
  for (const Case& c : cases) {
    // Each row gets a fresh buffer. The comparison below covers all `size` bytes, so leftovers
    // after the result are found as well as a wrong result.
    Outcome o = run_fixed(c.text, size, path);
    EXPECT_EQ(o.status, c.status) << "text \"" << c.text << "\"";
    EXPECT_EQ(o.buffer, padded(c.expected, size)) << "text \"" << c.text << "\"";
  }
}

TEST_P(Expansion, GrammarTable) {
  env.set("A", "x");
  // A name with a blank can only be reached in brackets: "$A B" would stop at the blank and read
  // A.
  env.set("A B", "sp");
  env.set("Q?R", "q");
  env.set("ZT_ZONE", "/work/zone");
  // A path-list name is looked up with PATH added, so "?L" reads LPATH and "?P$Q" reads P$QPATH.
  env.set("LPATH", "d1;d2");
  env.set("P$QPATH", "pq");
  env.unset("FOO");
  env.unset("FOOPATH");
  // With Q undefined, "$Q?R/z" can give "q/z" only if the whole of Q?R is taken as the name.
  env.unset("Q");
  // Pairs are taken from the left: in "$$$A" the first two characters give a literal "$" and the
  // remaining "$A" gives "x". The 64 bytes are more than any row needs, so room plays no part
  // here.
  check_table(
      {
          // bare names and every terminator, which is not consumed
          {"$A", "x", ZF_OK},
          {"$A/b", "x/b", ZF_OK},
          {"$A\\b", "x\\b", ZF_OK},
          {"$A b", "x b", ZF_OK},
          {"$A.b", "x.b", ZF_OK},
          {"$A,b", "x,b", ZF_OK},
          {"$A;b", "x;b", ZF_OK},
          {"$A{b", "x{b", ZF_OK},
          {"$A(b", "x(b", ZF_OK},
          {"$A)b", "x)b", ZF_OK},
          {"$A}b", "x}b", ZF_OK},
          {"$A$A", "xx", ZF_OK},
          {"pre$A", "prex", ZF_OK},
          // a bare variable name does not stop at "?", a bare path-list name not at "$"
          {"$Q?R/z", "q/z", ZF_OK},
          {"?P$Q/z", "pq/z", ZF_OK},
          // bracketed names, blanks included
          {"$(A)b", "xb", ZF_OK},
          {"${A}b", "xb", ZF_OK},
          {"$(A B)!", "sp!", ZF_OK},
          {"${A B}", "sp", ZF_OK},
          {"$(ZT_ZONE)/base.dim", "/work/zone/base.dim", ZF_OK},
          {"${ZT_ZONE}/base.dim", "/work/zone/base.dim", ZF_OK},
          {"$ZT_ZONE/base.dim", "/work/zone/base.dim", ZF_OK},
          // path lists
          {"?L/x", "d1;d2/x", ZF_OK},
          {"?(L)x", "d1;d2x", ZF_OK},
          {"?{L}x", "d1;d2x", ZF_OK},
          // literals
          {"$$", "$", ZF_OK},
          {"??", "?", ZF_OK},
          {"a$$b??c", "a$b?c", ZF_OK},
          {"$$A", "$A", ZF_OK},
          {"??L", "?L", ZF_OK},
          {"$$$A", "$x", ZF_OK},
          // a "$" at the end, or before a terminator: an empty, undefined name
          {"ab$", "abUndefined_", ZF_UNDEFINED},
          {"$/x", "Undefined_/x", ZF_UNDEFINED},
          {"$.x", "Undefined_.x", ZF_UNDEFINED},
          // trailing blanks do not count; bytes of 128 and above do, at the end too
          {"$A   ", "x", ZF_OK},
          {"caf\xE9", "caf\xE9", ZF_OK},
          {"$A/caf\xE9", "x/caf\xE9", ZF_OK},
          {"", "", ZF_OK},
      },
      64, false);
}

TEST_P(Expansion, UndefinedNamesTakeTheSubstitute) {
  env.unset("FOO");
  env.unset("FOOPATH");
  check_table({{"$FOO", "Undefined_FOO", ZF_UNDEFINED},
               {"a/$(FOO)/b", "a/Undefined_FOO/b", ZF_UNDEFINED},
               {"?FOO/x", "Undefined_FOO/x", ZF_UNDEFINED}},
              64, false);
  // The "$" in the substitute marks the place of the name, so FOO gives "<FOO>". The status
  // remains ZF_UNDEFINED even though a substitute was configured.
  env.set("ZLMNULL", "<$>");
  check_table({{"$FOO", "<FOO>", ZF_UNDEFINED},
               {"?FOO/x", "<FOO>/x", ZF_UNDEFINED},
               {"${FOO}.$FOO", "<FOO>.<FOO>", ZF_UNDEFINED}},
              64, false);
  env.set("ZLMNULL", "none");  // no "$": the value as it is
  check_table({{"$FOO/x", "none/x", ZF_UNDEFINED}}, 64, false);
}

TEST_P(Expansion, NestedValuesExpandAgain) {
  env.set("A", "x");
  env.set("N1", "$A/y");
  // Two levels deep: N1 is "$A/y" and becomes "x/y", "?L" reads LPATH, "l$A", and becomes "lx",
  // which together make "x/y.lx".
  env.set("N2", "${N1}.?L");
  env.set("LPATH", "l$A");
  // The "$" that "$$" leaves behind is final. Were the result scanned again, "$b" would be taken
  // for a variable.
  env.set("LIT", "a$$b");
  env.set("TRAIL", "$A   ");
  env.set("PLAIN", "k   ");
  env.unset("FOO");
  check_table({{"$N1/z", "x/y/z", ZF_OK},
               {"[$(N2)]", "[x/y.lx]", ZF_OK},
               {"$LIT", "a$b", ZF_OK},
               // a re-expanded value loses its trailing blanks; a plain value keeps them
               {"$(TRAIL)|", "x|", ZF_OK},
               {"$(PLAIN)|", "k   |", ZF_OK}},
              64, false);
  // An undefined name inside a value must reach the outer status, although NU itself is defined.
  env.set("NU", "<$FOO>");
  check_table({{"$NU", "<Undefined_FOO>", ZF_UNDEFINED}}, 64, false);
}

// A chain of k variables C0 -> C1 -> ... -> Ck ("end"): k nested re-expansions.
void set_chain(testkit::EnvGuard& env, int k) {
  // For k = 2 this sets C0 to "$C1", C1 to "$C2" and C2 to "end" (with the ZT_ prefix). The
  // variable after the last is removed so that nothing remains of a longer chain.
  for (int i = 0; i < k; ++i) env.set("ZT_C" + std::to_string(i), "$ZT_C" + std::to_string(i + 1));
  env.set("ZT_C" + std::to_string(k), "end");
  env.unset("ZT_C" + std::to_string(k + 1));
}

TEST_P(Expansion, SelfReferenceEndsAtTheDepthLimit) {
  // Exactly kMaxExpansionDepth nested values still expand. One more is refused as a syntax error,
  // and the text goes back unexpanded, without the part already worked out.
  set_chain(env, kMaxExpansionDepth);
  check_table({{"<$(ZT_C0)>", "<end>", ZF_OK}}, 80, false);
  set_chain(env, kMaxExpansionDepth + 1);
  check_table({{"<$(ZT_C0)>", "<$(ZT_C0)>", ZF_SYNTAX}}, 80, false);

  // SELF never grows, so only the depth limit can stop it. PING adds a letter at each step, and
  // the 200 bytes keep it from running out of room before that limit, which would give ZF_TOOSMALL
  // instead.
  env.set("SELF", "$SELF");
  env.set("PING", "a$PONG");
  env.set("PONG", "b$PING");
  env.set("LOOPPATH", "?LOOP");
  check_table({{"x$SELF", "x$SELF", ZF_SYNTAX},
               {"$PING", "$PING", ZF_SYNTAX},
               {"?LOOP", "?LOOP", ZF_SYNTAX}},
              200, false);
  // a substitute that refers to itself: "$$" gives "FOO$", whose "$" is undefined again
  env.set("ZLMNULL", "$$");
  env.unset("FOO");
  // After "FOO$" the name is empty, so the substitute becomes just "$", which is undefined in turn
  // and yields "$" again until the depth limit ends it.
  check_table({{"$FOO", "$FOO", ZF_SYNTAX}}, 200, false);
}

TEST_P(Expansion, RoomIsOneByteLessThanTheBuffer) {
  env.set("V5", "abcde");
  env.set("V6", "abcdef");
  env.set("A4", "abcd");
  env.set("LPATH", "abcdef");
  // n - 1 characters fit a buffer of n bytes
  check_table({{"abcde", "abcde", ZF_OK}, {"$V5", "abcde", ZF_OK}, {"a$$$$", "a$$", ZF_OK}}, 6, false);
  // n characters do not, and the buffer stays as it was
  check_table({{"abcdef", "abcdef", ZF_TOOSMALL},
               {"$V6", "$V6", ZF_TOOSMALL},
               {"a$V5", "a$V5", ZF_TOOSMALL},
               {"?L", "?L", ZF_TOOSMALL}},
              6, false);
  check_table({{"$A4$$", "$A4$$", ZF_TOOSMALL}, {"$A4??", "$A4??", ZF_TOOSMALL}, {"$A4", "abcd", ZF_OK}},
              5, false);
  // a value that is re-expanded gets the room left as its size, so one byte less again
  env.set("R4", "$A4");
  // 6 bytes leave room for 5; the nested value is expanded with size 5, which leaves 4, just
  // enough for "abcd".
  check_table({{"$R4", "abcd", ZF_OK}}, 6, false);
  env.set("R5", "$V5");
  // The same count with five letters: size 6 leaves 4 for the nested value, too few for "abcde",
  // while size 7 below leaves 5.
  check_table({{"$R5", "$R5", ZF_TOOSMALL}}, 6, false);
  check_table({{"$R5", "abcde", ZF_OK}}, 7, false);
  // a one-byte buffer holds nothing
  check_table({{"", "", ZF_OK}, {"a", "a", ZF_TOOSMALL}}, 1, false);
}

TEST_P(Expansion, MissingClosingBracketIsASyntaxError) {
  env.set("A", "x");
  // The closing bracket must match the opening one, so "$(X}" is as wrong as "$(X". In "$A/${X"
  // the first reference is valid, yet its value is not written back.
  check_table({{"${ZLMZONE", "${ZLMZONE", ZF_SYNTAX},
               {"$A/${X", "$A/${X", ZF_SYNTAX},
               {"$(X", "$(X", ZF_SYNTAX},
               {"$(X}", "$(X}", ZF_SYNTAX},
               {"?{X", "?{X", ZF_SYNTAX},
               {"?(X", "?(X", ZF_SYNTAX}},
              32, false);
}

TEST_P(Expansion, PathNormalisationTable) {
  // The value ends in a separator on purpose: joined with "/outil.usi" or "./x.dat" it forms "//"
  // or "/./" only after expansion, so normalising must come second.
  env.set("ZT_ZONE", "/tmp/zone/");
  // A run of either separator becomes one backslash, and one "." step between separators goes with
  // it. Only one is dropped per run: in "a/././b" the first "./" disappears and the second dot
  // stays as a name. A dot with no separator before it ("./x") or after it ("a/.") is kept, as are
  // ".." and a final separator.
  check_table(
      {
          {"a/./b", "a\\b", ZF_OK},
          {"a/././b", "a\\.\\b", ZF_OK},
          {"a/.//b", "a\\b", ZF_OK},
          {"a//b", "a\\b", ZF_OK},
          {"a\\/\\b", "a\\b", ZF_OK},
          {"a/b/", "a\\b\\", ZF_OK},
          {"a//", "a\\", ZF_OK},
          {"a/./", "a\\", ZF_OK},
          {"a/.", "a\\.", ZF_OK},
          {"a/.b", "a\\.b", ZF_OK},
          {"a/../b", "a\\..\\b", ZF_OK},
          {"./x", ".\\x", ZF_OK},
          {".//x", ".\\x", ZF_OK},
          {"../x", "..\\x", ZF_OK},
          {"/./x", "\\x", ZF_OK},
          {"C:\\a\\\\.\\b", "C:\\a\\b", ZF_OK},
          {"$ZT_ZONE/outil.usi", "\\tmp\\zone\\outil.usi", ZF_OK},
          {"$(ZT_ZONE)./x.dat", "\\tmp\\zone\\x.dat", ZF_OK},
      },
      64, true);
  // only the trimmed result is normalised, then blank-padded; failures are left alone
  check_table({{"${X//y", "${X//y", ZF_SYNTAX}}, 64, true);
  env.unset("FOO");
  // An undefined name still produces a result, so unlike a syntax error it is normalised.
  check_table({{"a//$FOO//b", "a\\Undefined_FOO\\b", ZF_UNDEFINED}}, 64, true);

  char text[] = "p//q/./r";
  // The function works in place on a counted text without a terminator and returns the new length:
  // 8 characters shrink to 5. Only those 5 are compared.
  EXPECT_EQ(normalise_path_separators(text, 8), 5);
  EXPECT_EQ(std::string(text, 5), "p\\q\\r");
}

TEST_P(Expansion, FixedLengthCopyForms) {
  env.set("A", "x");
  // the trimmed input is copied, blank-padded and expanded over the whole output
  char out[8];
  // The "#" filling shows which bytes a call wrote: blanks must replace all of it on success, and
  // none of it when the input is refused.
  std::memset(out, '#', sizeof out);
  FileStatus st = 1;
  expchaine_f("$A/y   ", 7, out, 8, st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(std::string(out, 8), "x/y     ");
  expand_path_f("$A//y", 5, out, 8, st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(std::string(out, 8), "x\\y     ");
  // an input that does not fit leaves the output untouched
  std::memset(out, '#', sizeof out);
  expchaine_f("123456789", 9, out, 8, st);
  // The length is checked before the copy: 9 characters cannot go into 8 bytes, so the output is
  // not touched.
  EXPECT_EQ(st, ZF_TOOSMALL);
  EXPECT_EQ(std::string(out, 8), "########");
  expand_path_f("123456789", 9, out, 8, st);
  EXPECT_EQ(st, ZF_TOOSMALL);
  EXPECT_EQ(std::string(out, 8), "########");
  // an input of the output's length fits the copy but not the room
  expchaine_f("12345678", 8, out, 8, st);
  EXPECT_EQ(st, ZF_TOOSMALL);
  // The copy had already been made when the expansion failed for lack of room (7 characters), so
  // the output holds the input instead of its former contents.
  EXPECT_EQ(std::string(out, 8), "12345678");
  // the input may be the output itself
  char same[10] = {'$', 'A', '/', '/', 'z', ' ', ' ', ' ', ' ', ' '};
  // Input and output overlap completely here, so the copying step must cope with source and target
  // being the same memory.
  expand_path_f(same, 10, same, 10, st);
  EXPECT_EQ(st, ZF_OK);
  EXPECT_EQ(std::string(same, 10), "x\\z       ");
}

TEST_P(Expansion, TerminatedForms) {
  env.set("A", "x");
  env.unset("FOO");
  char text[16] = "$A//b";
  EXPECT_EQ(expchaine_c(text, 16), ZF_OK);
  EXPECT_STREQ(text, "x//b");
  // Expansion happens in place, so the text has to be set again before each call.
  std::strcpy(text, "$A//b");
  EXPECT_EQ(expand_path_c(text, 16), ZF_OK);
  EXPECT_STREQ(text, "x\\b");
  std::strcpy(text, "$FOO");
  EXPECT_EQ(expand_path_c(text, 16), ZF_UNDEFINED);
  EXPECT_STREQ(text, "Undefined_FOO");
  std::strcpy(text, "${A");
  EXPECT_EQ(expchaine_c(text, 16), ZF_SYNTAX);
  EXPECT_STREQ(text, "${A");
  // seven "$$" and a "$" reference at the end
  char wide[20] = "$$$$$$$$$$$$$$$";
  // Seven pairs give seven "$", and the last "$" has an empty name, which adds "Undefined_": 17
  // characters, within the 19 that 20 bytes allow.
  EXPECT_EQ(expchaine_c(wide, 20), ZF_UNDEFINED);
  EXPECT_STREQ(wide, "$$$$$$$Undefined_");
  std::strcpy(text, "$$$$$$$$$$$$$$$");  // 17 characters do not fit 15 of room
  EXPECT_EQ(expchaine_c(text, 16), ZF_TOOSMALL);
  EXPECT_STREQ(text, "$$$$$$$$$$$$$$$");
}

TEST_P(Expansion, TerminatedPathFormRefusesLongTexts) {
  env.set("A", "x");
  char text[8];
  std::strcpy(text, "abcdef");  // capacity - 1 characters
  // The path form measures the text before expanding it and wants it shorter than capacity - 1: 6
  // characters are refused at capacity 7 and accepted at 8.
  EXPECT_EQ(expand_path_c(text, 7), ZF_TOOLONG);
  EXPECT_STREQ(text, "abcdef");
  EXPECT_EQ(expand_path_c(text, 8), ZF_OK);
  EXPECT_STREQ(text, "abcdef");
  std::strcpy(text, "a//$A");
  // Refused for its 5 input characters, although the result "a\x" would need only 3.
  EXPECT_EQ(expand_path_c(text, 6), ZF_TOOLONG);
  EXPECT_STREQ(text, "a//$A");
  EXPECT_EQ(expand_path_c(text, 7), ZF_OK);
  EXPECT_STREQ(text, "a\\x");
}

INSTANTIATE_TEST_SUITE_P(Builds, Expansion, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The returned word becomes part of the test's name, so it must be
                           // unique and made of letters, digits or underscores.
                           return info.param ? "Earlier" : "Current";
                         });

// ---- messages, through a child process ----

struct Child {
  std::string out;
  std::string err;
};

Child expand_run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // The empty ZLMNULL keeps the default "Undefined_" text. It comes first so that an entry in
  // `env` can override it, as the "[$]" case does.
  std::vector<std::string> all = {"ZLMNULL="};
  all.insert(all.end(), env.begin(), env.end());
  auto r = testkit::run("core_expand", args, all);
  // The program exits with 0 even when the expansion fails; the failure shows in the status it
  // prints. EXPECT is needed because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return {r.out, r.err};
}

std::string pad(const std::string& text, int size) {
  return text + std::string(std::size_t(size) - text.size(), ' ');
}

TEST(ExpansionMessages, UndefinedNamesWarnOnStandardError) {
  Child r = expand_run({"expchaine", "40", "$FOO/?FOO/$"}, {"FOO=", "FOOPATH="});
  // One warning per reference, in the order they stand in the text. The last one has an empty
  // name.
  EXPECT_EQ(r.err,
            "Undefined variable : '$FOO'\n"
            "Undefined path : '?FOO'\n"
            "Undefined variable : '$'\n");
  EXPECT_EQ(r.out, "ZF_UNDEFINED|" + pad("Undefined_FOO/Undefined_FOO/Undefined_", 40) + "|\n");
  r = expand_run({"expchaine", "40", "$(a b)"}, {"ZLMNULL=[$]"});
  // The message shows the name after a plain "$", without the brackets of the input.
  EXPECT_EQ(r.err, "Undefined variable : '$a b'\n");
  EXPECT_EQ(r.out, "ZF_UNDEFINED|" + pad("[a b]", 40) + "|\n");
  // an empty path-list name is the list of the variable "PATH"
  r = expand_run({"expchaine", "40", "a?.b"}, {"PATH=p1;p2"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "ZF_OK|" + pad("ap1;p2.b", 40) + "|\n");
}

TEST(ExpansionMessages, LiteralOverflowInBothBuilds) {
  // The value fills the room of a 5-byte buffer, so the literal after it is what overflows.
  const std::vector<std::string> env = {"A=abcd"};
  Child r = expand_run({"expchaine", "5", "$A$$"}, env);
  EXPECT_EQ(r.err, " expchaine($A$$...) : buffer too small !\n");
  EXPECT_EQ(r.out, "ZF_TOOSMALL|$A$$ |\n");
  r = expand_run({"early", "expchaine", "5", "$A$$"}, env);
  EXPECT_EQ(r.err, " expchaine($A$$) : buffer too small !\n");
  EXPECT_EQ(r.out, "ZF_TOOSMALL|$A$$ |\n");
  for (const char* build : {"cur", "early"}) {
    std::vector<std::string> args = {"expchaine", "6", "$(A)??"};
    if (std::string(build) == "early") args.insert(args.begin(), "early");
    r = expand_run(args, {"A=abcde"});
    EXPECT_EQ(r.err, " expchaine($(A)?\?) : buffer too small !\n") << build;
    EXPECT_EQ(r.out, "ZF_TOOSMALL|$(A)?\?|\n") << build;
  }
  // an ordinary character without room: no message
  r = expand_run({"expchaine", "5", "$A."}, env);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "ZF_TOOSMALL|$A.  |\n");
}

TEST(ExpansionMessages, LongInputsShowTheWholeInputAndThreePoints) {
  // With the heads of 4 and 6 characters the inputs are 84 and 86 long, beyond the 80 up to which
  // the short form is used. The buffer is exactly as long as the input, so the output needs no
  // padding.
  const std::string tail(80, 'y');
  for (const char* head : {"$A$$", "$(A)??"}) {
    const std::string input = head + tail;
    const int size = int(input.size());
    const std::string value(std::size_t(size) - 1, 'v');  // fills the room
    for (bool early : {false, true}) {
      std::vector<std::string> args = {"expchaine", std::to_string(size), input};
      if (early) args.insert(args.begin(), "early");
      Child r = expand_run(args, {"A=" + value});
      EXPECT_EQ(r.err, " expchaine(" + input + "...) : buffer too small !\n") << head << early;
      EXPECT_EQ(r.out, "ZF_TOOSMALL|" + input + "|\n");
    }
  }
  // an input of exactly 80 characters has the short form
  const std::string eighty = "$(A)??" + std::string(74, 'y');
  Child r = expand_run({"expchaine", "80", eighty}, {"A=" + std::string(79, 'v')});
  EXPECT_EQ(r.err, " expchaine(" + eighty + ") : buffer too small !\n");
}

TEST(ExpansionMessages, ValueTooLongForTheRoomLeft) {
  // a path list warns, a variable only traces
  Child r = expand_run({"expchaine", "6", "?L"}, {"LPATH=abcdef"});
  EXPECT_EQ(r.err, " expchaine(?L) : buffer too small !\n");
  EXPECT_EQ(r.out, "ZF_TOOSMALL|?L    |\n");
  r = expand_run({"expchaine", "6", "$V"}, {"V=abcdef"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "ZF_TOOSMALL|$V    |\n");
  // The leading "trace" argument turns the traces on, which go to standard output ahead of the
  // result line.
  r = expand_run({"trace", "expchaine", "6", "$V"}, {"V=abcdef"});
  EXPECT_EQ(r.out,
            "  - V = 'abcdef' from environment\n"
            " expchaine($V) : buffer is too small !\n"
            "ZF_TOOSMALL|$V    |\n");
  // 2 + 79 = 81 characters, the shortest input that gets the three points. The 90-character value
  // is one more than the room of a 90-byte buffer and is long enough to get them too.
  const std::string input = "$V" + std::string(79, '.');
  const std::string wide(90, 'w');
  r = expand_run({"trace", "expchaine", "90", input}, {"V=" + wide});
  EXPECT_EQ(r.out,
            "  - V = '" + wide + "...' from environment\n"
            " expchaine(" + input + "...) : buffer is too small !\n"
            "ZF_TOOSMALL|" + pad(input, 90) + "|\n");
  r = expand_run({"expchaine", "90", "?L" + std::string(79, '.')}, {"LPATH=" + wide});
  EXPECT_EQ(r.err, " expchaine(?L" + std::string(79, '.') + "...) : buffer too small !\n");
}

TEST(ExpansionMessages, SyntaxErrorsAreTracesOnly) {
  Child r = expand_run({"expchaine", "20", "${ZLMZONE"}, {});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "ZF_SYNTAX|" + pad("${ZLMZONE", 20) + "|\n");
  r = expand_run({"trace", "expand_path", "20", "a/${ZLMZONE"}, {});
  // The trace names expchaine although expand_path was called, and the "/" in the buffer is still
  // there because a failed text is not normalised.
  EXPECT_EQ(r.out, " expchaine(a/${ZLMZONE) : syntax error !\nZF_SYNTAX|" + pad("a/${ZLMZONE", 20) + "|\n");
  const std::string input = std::string(81, 'a') + "?(L";
  r = expand_run({"trace", "expchaine", "100", input}, {});
  EXPECT_EQ(r.out, " expchaine(" + input + "...) : syntax error !\nZF_SYNTAX|" + pad(input, 100) + "|\n");
}

TEST(ExpansionMessages, FoundNamesAreTracedWithTheirSource) {
  Child r = expand_run({"trace", "expand_path", "40", "$A/?L"}, {"A=x", "LPATH=d1;d2"});
  // A path list is traced under its short name together with the variable it came from. Values
  // appear as found, before separators are changed: the "\" is only in the result.
  EXPECT_EQ(r.out,
            "  - A = 'x' from environment\n"
            "  - L = 'd1;d2' from environment 'LPATH'\n"
            "ZF_OK|" + pad("x\\d1;d2", 40) + "|\n");
  EXPECT_EQ(r.err, "");
  // a long value: the whole value and three points
  const std::string value(81, 'v');
  r = expand_run({"trace", "expchaine", "100", "$A"}, {"A=" + value});
  EXPECT_EQ(r.out, "  - A = '" + value + "...' from environment\nZF_OK|" + pad(value, 100) + "|\n");
  // re-expanded values are traced as they are met; with the trace switch on, warnings go to
  // standard output too (and so do the two traces of the environment files, loaded for FOO,
  // which the process environment lacks)
  r = expand_run({"trace", "expchaine", "40", "$N"}, {"N=<$(FOO)>", "FOO="});
  EXPECT_EQ(r.out,
            "  - N = '<$(FOO)>' from environment\n"
            "LOADING ENVIRONMENT FILES ....\n"
            "LOADING ENVIRONMENT FILES ....done.\n"
            "Undefined variable : '$FOO'\n"
            "ZF_UNDEFINED|" + pad("<Undefined_FOO>", 40) + "|\n");
  EXPECT_EQ(r.err, "");
}

TEST(ExpansionMessages, SelfReferenceStopsWithTheSyntaxTrace) {
  Child r = expand_run({"expchaine", "40", "$SELF"}, {"SELF=$SELF"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "ZF_SYNTAX|" + pad("$SELF", 40) + "|\n");
  r = expand_run({"trace", "expchaine", "40", "$SELF"}, {"SELF=$SELF"});
  std::string expected;
  // The loop includes the limit: the input itself causes one lookup and each of the
  // kMaxExpansionDepth nested expansions another. The next level is refused before it looks
  // anything up, and the error is traced once, not at every level.
  for (int i = 0; i <= kMaxExpansionDepth; ++i) expected += "  - SELF = '$SELF' from environment\n";
  expected += " expchaine($SELF) : syntax error !\n";
  expected += "ZF_SYNTAX|" + pad("$SELF", 40) + "|\n";
  EXPECT_EQ(r.out, expected);
}

TEST(ExpansionMessages, NoMemoryForTheWorkCopies) {
  // the two work copies: ZF_NOMEM without a message, buffer unchanged
  for (const char* fail : {"fail=1", "fail=2"}) {
    // "fail=N" makes the Nth allocation fail, counted from 1: the work copies are 1 and 2, the
    // name is 3. The "//" remains because a failed text is not normalised.
    Child r = expand_run({"trace", fail, "expand_path", "20", "$A//b"}, {"A=x"});
    EXPECT_EQ(r.out, "ZF_NOMEM|" + pad("$A//b", 20) + "|\n") << fail;
    EXPECT_EQ(r.err, "");
  }
  // the copy of a name
  Child r = expand_run({"trace", "fail=3", "expchaine", "20", "$A"}, {"A=x"});
  EXPECT_EQ(r.out, " expchaine($A) : no more memeory !\nZF_NOMEM|" + pad("$A", 20) + "|\n");
  r = expand_run({"trace", "fail=3", "expchaine", "20", "?L"}, {"LPATH=x"});
  EXPECT_EQ(r.out, " expchaine(?L) : no more memory !\nZF_NOMEM|" + pad("?L", 20) + "|\n");
  // 82 characters, so the message takes the long form with three points.
  const std::string input = "$A" + std::string(80, '.');
  r = expand_run({"trace", "fail=3", "expchaine", "90", input}, {"A=x"});
  EXPECT_EQ(r.out, " expchaine(" + input + "...) : no more memory !\nZF_NOMEM|" + pad(input, 90) + "|\n");
  // a re-expansion's work copy (the 4th allocation)
  r = expand_run({"fail=4", "expchaine", "20", "$N"}, {"N=$A", "A=x"});
  EXPECT_EQ(r.out, "ZF_NOMEM|" + pad("$N", 20) + "|\n");
  EXPECT_EQ(r.err, "");
  // without a failure the same expansion succeeds
  r = expand_run({"expchaine", "20", "$N"}, {"N=$A", "A=x"});
  // The control case: it shows that the failure above came from the forced allocation and not from
  // the input or the environment.
  EXPECT_EQ(r.out, "ZF_OK|" + pad("x", 20) + "|\n");
}

TEST(ExpansionMessages, TerminatedFormsInAChild) {
  Child r = expand_run({"expand_path_c", "12", "$A//b"}, {"A=x"});
  EXPECT_EQ(r.out, "ZF_OK|x\\b|\n");
  r = expand_run({"expand_path_c", "6", "$A//b"}, {"A=x"});
  // 5 characters at capacity 6 are too long for the path form, while expchaine_c below accepts the
  // same text, because it counts only the result, "x//b".
  EXPECT_EQ(r.out, "ZF_TOOLONG|$A//b|\n");
  r = expand_run({"expchaine_c", "6", "$A//b"}, {"A=x"});
  EXPECT_EQ(r.out, "ZF_OK|x//b|\n");
  r = expand_run({"expchaine_f", "6", "$A//b"}, {"A=x"});
  EXPECT_EQ(r.out, "ZF_OK|x//b  |\n");
  r = expand_run({"expand_path_f", "4", "$A//b"}, {"A=x"});
  // The input of 5 does not fit 4 bytes, so the "#" filling of the output is printed unchanged.
  EXPECT_EQ(r.out, "ZF_TOOSMALL|####|\n");
}

}  // namespace
