/*
 * Feeds tables of short texts and numbers to fixed-length string routines and compares the exact
 * bytes that come back. Text goes in as a pointer and a length rather than a terminated string,
 * and the editing routines work in place, keeping the length and filling freed space with blanks.
 * Where output goes into a caller's buffer, the buffer is first filled with '#' so that a write
 * past the field is visible.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/strings.h"
#include "tools/testkit/testkit.h"

using namespace core;

namespace {

int len(const std::string& s) { return int(s.size()); }

}  // namespace

TEST(Strings, LgchaiTrimsOnlyBlanks) {
  // Only the blank is trimmed: a tab or a zero byte at the end counts as text, so "ab\t  " gives
  // 3. Byte 0xE9 counts as text too.
  struct Case {
    std::string text;
    int expected;
  } cases[] = {
      {"", 0},      {"    ", 0},      {"abc  ", 3}, {"a b", 3},
      {"ab\t", 3},  {"ab\t  ", 3},    {std::string("ab\0", 3), 3},
      {"x\xe9 ", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(lgchai(c.text.data(), len(c.text)), c.expected) << testkit::hex(c.text);
}

TEST(Strings, PathSeparatorsAreTheSlashAndTheBackslash) {
  int separators = 0;
  for (int c = 0; c < 256; ++c) separators += core::is_separator(char(c)) ? 1 : 0;
  EXPECT_EQ(separators, 2);
  EXPECT_TRUE(core::is_separator('/'));
  EXPECT_TRUE(core::is_separator('\\'));
}

TEST(Strings, UpperCase) {
  EXPECT_EQ(majcar('a'), 'A');
  EXPECT_EQ(majcar('z'), 'Z');
  EXPECT_EQ(majcar('A'), 'A');
  // The brace and the backquote sit just after z and just before a in ASCII, so they catch a range
  // test that is off by one.
  EXPECT_EQ(majcar('{'), '{');
  EXPECT_EQ(majcar('`'), '`');
  EXPECT_EQ(majcar('\xe9'), '\xe9');
  std::string t = "abc-xyz\xe9 q ";
  majchai(t.data(), len(t));
  EXPECT_EQ(t, "ABC-XYZ\xe9 Q ");
}

TEST(Strings, SupcarDeletesAndBlankFills) {
  // pos is 1-based. Deleting 10 characters from position 6 stops at the end and leaves "abcde"
  // plus three blanks; a count of 0 or less, or a position outside 1..8, changes nothing.
  struct Case {
    int pos, n;
    std::string expected;
  } cases[] = {
      {1, 2, "cdefgh  "}, {3, 3, "abfgh   "}, {8, 1, "abcdefg "}, {6, 10, "abcde   "},
      {1, 8, "        "}, {2, 0, "abcdefgh"}, {2, -3, "abcdefgh"}, {0, 2, "abcdefgh"},
      {9, 1, "abcdefgh"},
  };
  for (const auto& c : cases) {
    std::string t = "abcdefgh";
    supcar(t.data(), len(t), c.pos, c.n);
    EXPECT_EQ(t, c.expected) << c.pos << " " << c.n;
  }
}

TEST(Strings, CadgauLeftJustifies) {
  std::string t = "   ab c ";
  cadgau(t.data(), len(t));
  EXPECT_EQ(t, "ab c    ");
  std::string blank = "     ";
  cadgau(blank.data(), len(blank));
  EXPECT_EQ(blank, "     ");
  std::string none = "ab  ";
  cadgau(none.data(), len(none));
  EXPECT_EQ(none, "ab  ");
}

TEST(Strings, SupblcRemovesBlanksAndKeepsAtMost200) {
  std::string t = " a b  c d ";
  int count = -1;
  supblc(t.data(), len(t), count);
  EXPECT_EQ(t, "abcd      ");
  EXPECT_EQ(count, 4);

  std::string blank(12, ' ');
  supblc(blank.data(), len(blank), count);
  EXPECT_EQ(blank, std::string(12, ' '));
  EXPECT_EQ(count, 0);

  // 250 non-blank characters with blanks between them: the first 200 stay.
  std::string chars, spread;
  for (int i = 0; i < 250; ++i) {
    char c = char('A' + i % 26);
    chars += c;
    spread += c;
    spread += ' ';
  }
  supblc(spread.data(), len(spread), count);
  EXPECT_EQ(count, 200);
  EXPECT_EQ(spread, chars.substr(0, 200) + std::string(300, ' '));
}

TEST(Strings, Estchif) {
  for (char c = '0'; c <= '9'; ++c) EXPECT_TRUE(estchif(c));
  // Slash and colon border the digits in ASCII, and 0xB0 is '0' with the top bit set.
  for (char c : std::string("/:aA +.\xb0")) EXPECT_FALSE(estchif(c)) << c;
}

TEST(Strings, EstnumTable) {
  // With realok 1 a point and an exponent are accepted, the letter being E or D in either case;
  // with 0 just an integer with an optional sign is. At least one digit must come before the
  // exponent, but the exponent itself may lack digits: "1E" and "1E-" pass while "E5" and ".E5"
  // fail. Blanks may surround the number, not split it.
  struct Case {
    std::string text;
    int realok;
    bool expected;
  } cases[] = {
      {"-12", 1, true},      {"1.5E-3", 1, true},   {"  3", 1, true},     {"1E", 1, true},
      {"1.2.3", 1, false},   {"1E2E3", 1, false},   {"+", 1, false},      {".", 1, false},
      {"E5", 1, false},      {"1.5", 0, false},     {"-12", 0, true},     {"  3  ", 0, true},
      {"+7", 0, true},       {"", 1, false},        {"    ", 1, false},   {"-", 0, false},
      {"1e5", 1, true},      {"2d+3", 1, true},     {".5", 1, true},      {"5.", 1, true},
      {"1E5.0", 1, false},   {"1-2", 1, false},     {"1E-", 1, true},     {"1E5-", 1, false},
      {"--1", 1, false},     {"1 2", 1, false},     {"1E5", 0, false},    {".E5", 1, false},
      {"12a", 1, false},     {"-.5D-2", 1, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(estnum(c.text.data(), len(c.text), c.realok), c.expected)
        << "'" << c.text << "' realok " << c.realok;
}

TEST(Strings, EstnumLooksAtTheFirst80Characters) {
  std::string t = std::string(78, ' ') + "12" + "x";  // the x is the 81st character
  EXPECT_TRUE(estnum(t.data(), len(t), 0));
  // Here the x is the 80th character, the last one examined, so the text is refused.
  std::string u = std::string(78, ' ') + "1x" + "2";
  EXPECT_FALSE(estnum(u.data(), len(u), 0));
}

TEST(Strings, NbchifCountsDigitsAndSign) {
  // The result is a digit character, and a minus sign counts as one place. It stops at '9':
  // -12345678 really takes nine places, while -123456789 takes ten and gives the same answer.
  struct Case {
    int value;
    char expected;
  } cases[] = {
      {0, '1'},          {7, '1'},           {-5, '2'},          {10, '2'},
      {-99, '3'},        {123456, '6'},      {-1234567, '8'},    {123456789, '9'},
      {-12345678, '9'},  {-123456789, '9'},  {2147483647, '9'},  {-2147483647 - 1, '9'},
  };
  for (const auto& c : cases) EXPECT_EQ(nbchif(c.value), c.expected) << c.value;
}

TEST(Strings, RealTextSpelling) {
  // The text is right-justified in the first w - 1 characters and the last is blank, so w = 1
  // leaves room for the blank alone. Text that needs more than w - 1 characters turns into stars:
  // 12345.5 takes seven and w = 7 offers six.
  struct Case {
    float value;
    int decimals;
    int w;
    std::string field;
    float rounded;
  } cases[] = {
      {3.14159f, 2, 10, "     3.14 ", 3.14f},
      {5.0f, 0, 6, "   5. ", 5.0f},
      {-2.75f, 1, 8, "   -2.8 ", -2.8f},
      {0.125f, 2, 6, " 0.12 ", 0.12f},     // exact tie, rounded to even as printf does
      {2.5f, 0, 4, " 2. ", 2.0f},
      {1234.5f, 1, 7, "1234.5 ", 1234.5f},  // exactly w - 1 characters
      {12345.5f, 1, 7, "****** ", 12345.5f},
      {-1.0f, -2, 5, " -1. ", -1.0f},       // a negative count of decimals counts as 0
      {1.0f, 20, 10, "********* ", 1.0f},
      {7.0f, 0, 1, " ", 7.0f},
  };
  for (const auto& c : cases) {
    std::string f(std::size_t(c.w) + 4, '#');  // guard bytes after the field
    float rounded = -999.0f;
    real_text_f(c.value, c.decimals, f.data(), c.w, rounded);
    EXPECT_EQ(f.substr(0, std::size_t(c.w)), c.field) << c.value << " " << c.decimals;
    EXPECT_EQ(f.substr(std::size_t(c.w)), "####");
    EXPECT_EQ(rounded, c.rounded) << c.value << " " << c.decimals;
  }
}

TEST(Strings, EntxtIsTenCharactersLeftJustified) {
  struct Case {
    int value;
    std::string text;
  } cases[] = {
      {0, "0         "},         {7, "7         "},         {-12, "-12       "},
      {1000, "1000      "},      {12345678, "12345678  "},  {-1234567, "-1234567  "},
      {16777216, "16777216  "},  {16777217, "16777216  "},  // a 32-bit real past 2^24
      {-12345678, "********* "}, {123456789, "********* "},
      {2147483647, "********* "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entxt(c.value), c.text) << c.value;
    char buf[12];
    std::memset(buf, '#', sizeof buf);
    entxt(c.value, buf);
    EXPECT_EQ(std::string(buf, 10), c.text);
    EXPECT_EQ(std::string(buf + 10, 2), "##");
  }
}

TEST(Strings, ReltxtIsThirtyCharactersLeftJustified) {
  EXPECT_EQ(reltxt(1.5f, 3), "1.500" + std::string(25, ' '));
  EXPECT_EQ(reltxt(-0.25f, 1), "-0.2" + std::string(26, ' '));
  EXPECT_EQ(reltxt(42.0f, 0), "42." + std::string(27, ' '));
  // 1E30 as a 32-bit real with two decimals is 34 characters: no room in 29.
  EXPECT_EQ(reltxt(1e30f, 2), std::string(29, '*') + " ");
  char buf[32];
  std::memset(buf, '#', sizeof buf);
  reltxt(1e30f, 2, buf);
  EXPECT_EQ(std::string(buf + 30, 2), "##");
}

TEST(Strings, Hexent) {
  // Each character adds its value after the total is multiplied by 16, and characters that are not
  // hex digits count too: 'g' is 71 - 48 = 23, and a leading blank is 32 - 48 = -16, so " 1" gives
  // -16 * 16 + 1 = -255. Trailing blanks are ignored.
  struct Case {
    std::string text;
    int value;
  } cases[] = {
      {"1f", 31},   {"1F", 31},      {"1f   ", 31},    {"ff", 255},  {"10", 16},
      {"0", 0},     {"", 0},         {"   ", 0},       {"7fffffff", 2147483647},
      {"ffffffff", -1},              {"g", 'G' - 48}, {"A0", 160},  {" 1", 1 - 16 * 16},
  };
  for (const auto& c : cases) EXPECT_EQ(hexent(c.text.data(), len(c.text)), c.value) << c.text;
}

TEST(Strings, LimotsSplitsIntoElements) {
  const std::string line = "  alpha beta\tgamma\x01\xe9t\xe9 d  ";
  char words[6 * 4];
  std::memset(words, '#', sizeof words);
  int count = -1;
  // Blanks, the tab and byte 1 all separate words. Each word is cut or padded to 4 characters, and
  // the sixth element, which has no word, is blanked.
  limots(line.data(), len(line), 6, words, 4, count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::string(words, sizeof words),
            std::string("alph") + "beta" + "gamm" + "\xe9t\xe9 " + "d   " + "    ");

  // At most max words are copied.
  std::memset(words, '#', sizeof words);
  limots(line.data(), len(line), 2, words, 4, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(words, 8), "alphbeta");
  EXPECT_EQ(std::string(words + 8, 16), std::string(16, '#'));

  // An empty line blanks every element up to max.
  std::string blank(5, ' ');
  std::memset(words, '#', sizeof words);
  limots(blank.data(), len(blank), 3, words, 4, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(std::string(words, 12), std::string(12, ' '));
  EXPECT_EQ(std::string(words + 12, 12), std::string(12, '#'));
}
