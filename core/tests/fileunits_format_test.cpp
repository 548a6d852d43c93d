// Formats: the expected text of every layout the programs write, the edit descriptors'
// edge cases, formatted reads, and the list-directed (free-format) transfers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "core/fileunits.h"
#include "core/fileunits_format.h"
#include "tools/testkit/testkit.h"

using namespace core;

namespace {

// Runs one write and hands back its text for comparison. A failed status is recorded with the
// format and the unit layer's message, yet the text is still returned, so the caller's own
// comparison also runs. Where a format makes several records, they come back in one string with a
// line feed between them, as in " 1\n 2" for (I2/I2).
std::string W(std::string_view fmt, Items items) {
  std::string out;
  FileStatus st = internal_write(fmt, items, out);
  EXPECT_EQ(st, 0) << fmt << ": " << last_unit_error();
  return out;
}

// Imitates a text variable of fixed length: blanks are added on the right up to n. A string longer
// than n would be cut to n, because resize works both ways.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

}  // namespace

// The width decides between digits and stars. Under F10.3, -12345.678 needs exactly ten characters
// and fills its field without a blank, while -123456.000 needs eleven and becomes ten stars. The
// same holds for integers: 12345 does not fit I4 and gives four stars, and the items after it are
// still written.
TEST(Formats, LayoutsOfThePrograms) {
  // Its 14 trailing blanks belong to the value, so A20 prints the text at the left of the field.
  // The bare six-character "   gap" under the same a20 is moved to the right behind 14 blanks
  // instead. Both rows are needed to hold the two results apart.
  const std::string gap20 = pad("   gap", 20);  // a 20-character text variable
  // Exactly as long as the A70 field, so "text" stays at the left; the plain four-character "text"
  // gets 66 blanks before it.
  const std::string label70 = pad("text", 70);
  struct Case {
    const char* fmt;
    std::vector<Item> items;
    std::string expected;
  } cases[] = {
      // Tool-path text lines (points and the header).
      {"(3F10.3,I6)", {1.5f, -2.25f, 1234.5678f, 42}, "     1.500    -2.250  1234.568    42"},
      {"(3F10.3,I6)", {0.0f, -0.0004f, 99999.0f, -1002}, "     0.000    -0.000 99999.000 -1002"},
      {"(3F10.2,I6)", {99999.0f, 99999.0f, 99999.0f, 9999}, "  99999.00  99999.00  99999.00  9999"},
      {"(3F10.3,I6)", {-12345.678f, 1.0f, 1.0f, 1}, "-12345.678     1.000     1.000     1"},
      {"(3F10.3,I6)", {-123456.0f, 1.0f, 1.0f, 1}, "**********     1.000     1.000     1"},
      {"(3F10.2,I6)", {-12345.678f, 1.0f, 1.0f, 1234567}, " -12345.68      1.00      1.00******"},
      {"(F10.2,2I10,I6)", {2.0f, 0, 0, 0}, "      2.00         0         0     0"},
      {"(f10.3,2i10,i6)", {2, 0, 0, 0}, "     2.000         0         0     0"},  // integer to a real field
      // The error trail.
      {"(I2,'/',I2,'/',I4,' - ',I2,':',I2,':',I2)", {6, 1, 2000, 14, 5, 9}, " 6/ 1/2000 - 14: 5: 9"},
      {"(A,I4,A,A)", {" Error number ", 100, " : ", "table full"}, " Error number  100 : table full"},
      {"(A,I4,A,A)", {" Error number ", 12345, " : ", "x"}, " Error number **** : x"},
      {"(A,A)", {" in program : ", "sweepfin2 1.4"}, " in program : sweepfin2 1.4"},
      // Label texts and the console.
      {"(A70,I2)", {"text", 5}, std::string(66, ' ') + "text 5"},
      {"(A70,I2)", {label70, 12}, label70 + "12"},
      {"(1X,A,I4)", {"count", 12}, " count  12"},
      {"(1X,' ( ): ',I4)", {3}, "  ( ):    3"},
      {"(1X,' ) (: ',I4)", {1234}, "  ) (: 1234"},
      {"(A,F10.2,2I6)", {"   only the text"}, "   only the text"},  // the record ends at F10.2
      // Parameter listings.
      {"(F14.5,A,I3,A,A)", {12.5, "   : ", 7, " ", "depth"}, "      12.50000   :   7 depth"},
      {"(F14.5,A,I3,A)", {-0.25, "   : ", 140, " "}, "      -0.25000   : 140 "},
      {"(I3,' :',A)", {5, "a text"}, "  5 :a text"},
      {"(f10.3,a20)", {1.5f, gap20}, "     1.500   gap              "},
      {"(f10.3,a20)", {1.5f, "   gap"}, "     1.500" + std::string(14, ' ') + "   gap"},
      // Table overflow lines.
      {"(a6,i10,a50)", {"cer", 300001, "to many points call your support"},
       "   cer    300001" + std::string(18, ' ') + "to many points call your support"},
      {"(a3,i10,a50)", {"lr", 12, "to many points call your support"},
       " lr        12" + std::string(18, ' ') + "to many points call your support"},
      // Store dumps and frames.
      {"(i4,a,2i6,a)", {12, " :", 3, 40, "*"}, "  12 :     3    40*"},
      {"(i4,a,f10.2)", {7, " :", 3.14159f}, "   7 :      3.14"},
      {"(3f10.6)", {1.0f, 0.0f, -0.5f}, "  1.000000  0.000000 -0.500000"},
      // Tool file names.
      {"(i20)", {2345}, std::string(16, ' ') + "2345"},
      {"('.',i10)", {3}, ".         3"},
      {"(i5)", {10000}, "10000"},
      {"(i3,a2,i2)", {345, "..", 1}, "345.. 1"},
  };
  for (const Case& c : cases) {
    // The rows share one test body, so the trace puts the format into a failure message and shows
    // which row broke. Formats used by several rows still have to be told apart by the expected
    // text.
    SCOPED_TRACE(c.fmt);
    EXPECT_EQ(W(c.fmt, c.items), c.expected);
  }
}

// Real fields give up the optional zero before they give up the value: 0.5 under F5.3 is "0.500",
// under F4.3 ".500", and under F3.3 nothing fits, so stars. E fields do the same with -0.001234:
// ten characters at E10.3, nine at E9.3, stars at E8.3. A three-digit exponent takes the place of
// the letter, so 1e150 ends in "+151". G12.4 writes 1.5 in eight columns and leaves four blank
// where an exponent would stand.
TEST(Formats, EditDescriptors) {
  // Six values against 5I3: the first pass takes five, then the format starts again on a new
  // record for the sixth. The array goes in as a single item, so this also shows that an array is
  // spread over the descriptors element by element.
  static const int six[6] = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* fmt;
    std::vector<Item> items;
    // Rows with more items than descriptors fix where the format resumes. (I3/(2I4)) goes back to
    // its last group, not to I3, so 4 and 5 share a record. (I2,2(I3)) goes back to the group
    // together with its repeat count, giving two values and then one. When items run out, literals
    // are still written up to the next data descriptor, unless a colon stops the output earlier.
    std::string expected;
  } cases[] = {
      // Fw.d: rounding from the value, signs, the optional zero, the point of F w.0.
      {"(F6.3)", {-0.0001}, "-0.000"},  // a negative value that rounds to zero keeps its sign
      {"(F6.3)", {-0.0}, " 0.000"},     // zero has none
      {"(F6.3)", {0.0005}, " 0.001"},   // 0.0005 is a little above 5e-4 in binary
      {"(F6.3)", {0.0005f}, " 0.001"},
      {"(F6.2)", {0.125}, "  0.12"},  // an exact tie rounds to even
      {"(F6.2)", {0.375}, "  0.38"},
      {"(F6.1)", {2.45f}, "   2.5"},  // 2.45f is 2.4500000477
      {"(F5.3)", {0.5}, "0.500"},
      {"(F4.3)", {0.5}, ".500"},
      {"(F5.3)", {-0.5}, "-.500"},
      {"(F3.3)", {0.5}, "***"},
      {"(F3.0)", {2.5}, " 2."},
      {"(F3.0)", {3.5}, " 4."},
      {"(F5.1)", {-99.95}, "*****"},  // -99.95 is -99.9500000000000028: -100.0
      {"(F8.2)", {1e10}, "********"},
      {"(F10.3)", {123456.789}, "123456.789"},
      {"(F0.2)", {-3.14159}, "-3.14"},
      // Ew.d, Dw.d, Ew.dEe.
      {"(E12.4)", {123.456}, "  0.1235E+03"},
      {"(E12.4)", {0.0}, "  0.0000E+00"},
      {"(E10.3)", {-0.001234}, "-0.123E-02"},
      {"(E9.3)", {-0.001234}, "-.123E-02"},
      {"(E8.3)", {-0.001234}, "********"},
      {"(E12.4)", {9.99996}, "  0.1000E+02"},
      {"(E11.4)", {1e150}, " 0.1000+151"},
      {"(E13.4E3)", {1e-5}, "  0.1000E-004"},
      {"(E10.4E1)", {1e-15}, "**********"},
      {"(D12.4)", {123.456}, "  0.1235D+03"},
      {"(E12.4)", {7}, "  0.7000E+01"},
      // Gw.d.
      {"(G12.4)", {1.5}, "   1.500    "},
      {"(G12.4)", {12346.0}, "  0.1235E+05"},
      {"(G12.4)", {12345.0}, "  0.1234E+05"},  // an exact tie rounds to even
      {"(G12.4)", {0.01}, "  0.1000E-01"},
      {"(G12.4)", {0.0}, "   0.000    "},
      {"(G6.1)", {7}, "     7"},
      {"(G6.1)", {"ab"}, "    ab"},
      // Iw.m, I0.
      {"(I5.3)", {7}, "  007"},
      {"(I5.3)", {-7}, " -007"},
      {"(I3.0)", {0}, "   "},
      {"(I0)", {-42}, "-42"},
      {"(I2)", {-10}, "**"},
      // Aw.
      {"(A3)", {"abcdef"}, "abc"},
      {"(A6)", {"abc"}, "   abc"},
      {"(A)", {""}, ""},
      // Positions, literals, Hollerith.
      {"(2X,I3,3X,I3)", {1, 2}, "    1     2"},
      {"(T5,A,T1,A)", {"x", "y"}, "y   x"},
      {"(A,TL2,A)", {"abcd", "X"}, "abXd"},
      {"(A,TR2,A)", {"a", "b"}, "a  b"},
      {"('it''s',I2)", {5}, "it's 5"},
      {"(\"say \"\"hi\"\"\",I2)", {5}, "say \"hi\" 5"},
      {"(3Habc,I2)", {5}, "abc 5"},
      {"(1X'a'I2)", {5}, " a 5"},  // commas left out beside a literal
      {"( 1 X , I 3 )", {5}, "   5"},   // blanks inside a format do not count
      // Repeats, groups, slashes, reversion, the end of the items.
      {"(1X,3(F10.3,1X),I4)", {1.0f, 2.0f, 3.0f, 9}, "      1.000      2.000      3.000    9"},
      {"(2(I2,'|'))", {1, 2}, " 1| 2|"},
      {"(I2/I2)", {1, 2}, " 1\n 2"},
      {"(I2,2/I2)", {1, 2}, " 1\n\n 2"},
      {"(2I3)", {1, 2, 3, 4, 5}, "  1  2\n  3  4\n  5"},
      {"(I3/(2I4))", {1, 2, 3, 4, 5}, "  1\n   2   3\n   4   5"},
      {"(I2,2(I3))", {1, 2, 3, 4, 5, 6}, " 1  2  3\n  4  5\n  6"},
      {"(I2,'/',I2)", {1}, " 1/"},
      {"(I2,:,'/',I2)", {1}, " 1"},
      {"('only')", {}, "only"},
      {"(I4)", {}, ""},
      {"(5I3)", {Item::array(six, 6)}, "  1  2  3  4  5\n  6"},
      {"(bn,s,ss,I2)", {1}, " 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    EXPECT_EQ(W(c.fmt, c.items), c.expected);
  }
}

// Three kinds of refusal are kept apart. Text that does not parse is ZF_SYNTAX, and so are
// oversized counts such as 40000X. ('no data') parses by itself, but with an item to write it
// could never use that item up, so it is ZF_SYNTAX too. A sound format whose descriptor does not
// suit the item is ZF_TYPE, for example a real under I4.
TEST(Formats, BadFormatsAndMismatchedItems) {
  struct Case {
    const char* fmt;
    std::vector<Item> items;
    FileStatus status;
  } cases[] = {
      {"(I4", {1}, ZF_SYNTAX},
      {"I4", {1}, ZF_SYNTAX},
      {"(I4))", {1}, ZF_SYNTAX},
      {"(Q4)", {1}, ZF_SYNTAX},
      {"(F10)", {1.0}, ZF_SYNTAX},
      {"(I)", {1}, ZF_SYNTAX},
      {"(E10.0)", {1.0}, ZF_SYNTAX},
      {"(0I4)", {1}, ZF_SYNTAX},
      {"('abc)", {1}, ZF_SYNTAX},
      {"(2PF10.3)", {1.0}, ZF_SYNTAX},
      {"(F10.999999999)", {1.0}, ZF_SYNTAX},
      {"(40000X,I2)", {1}, ZF_SYNTAX},
      {"('no data')", {1}, ZF_SYNTAX},
      {"(I4)", {1.5f}, ZF_TYPE},
      {"(F4.1)", {"x"}, ZF_TYPE},
      {"(A)", {3}, ZF_TYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    std::string out;
    EXPECT_EQ(internal_write(c.fmt, c.items, out), c.status);
    // An internal record has no unit number or file name, so the message must name it in words and
    // say that a write failed. Only this prefix is compared, since the reason after it differs
    // from row to row.
    EXPECT_NE(last_unit_error().find("internal record: write: "), std::string::npos) << last_unit_error();
  }
  // A format can also be parsed without any transfer. The failure then shows through ok() and
  // error() on the object, not through a status.
  Format f("(I4");
  EXPECT_FALSE(f.ok());
  EXPECT_NE(f.error().find("missing closing parenthesis"), std::string::npos) << f.error();
  EXPECT_TRUE(Format("(3F10.3,I6)").ok());
}

// The variables start at -1, a value that the first reads do not deliver, so an item that was
// never stored would show up. Several of them are used again further down, and there the value
// left by the read before matters.
TEST(Formats, FormattedReads) {
  std::string text;
  int n = -1, m = -1;
  float x = -1, y = -1;
  double d = -1;
  FileStatus st;

  std::string line = pad("a label", 70) + " 7";
  internal_read(line, "(A70,I2)", {&text, &n});
  EXPECT_EQ(text, pad("a label", 70));
  EXPECT_EQ(n, 7);
  // Columns 71 and 72 are blank here, and a blank integer field counts as 0. The 7 from the read
  // before must therefore be overwritten, not kept.
  internal_read(pad("a label", 72), "(A70,I2)", {&text, &n});  // blank number
  EXPECT_EQ(n, 0);
  internal_read("short", "(A70,I2)", {&text, &n});  // a short record reads as blanks
  EXPECT_EQ(text, pad("short", 70));
  EXPECT_EQ(n, 0);

  internal_read("     1.500    -2.250  1234.568    42", "(3F10.3,I6)", {&x, &y, &d, &n});
  EXPECT_EQ(x, 1.5f);
  EXPECT_EQ(y, -2.25f);
  // The third item is an 8-byte real, so it can equal the literal 1234.568. A 4-byte item would
  // hold only the nearest float, and this exact comparison would fail.
  EXPECT_EQ(d, 1234.568);
  EXPECT_EQ(n, 42);

  // The d of Fw.d places a decimal point only when the field has none. "1234567" under F7.2
  // becomes 12345.67, while "12.5" keeps its own point. Blanks are dropped first, so " 1 2 3 " is
  // 123 and then 1.23. An exponent works after the implied point: "12345E-2" under F10.3 is 12.345
  // times 0.01, or 0.12345.
  struct RealCase {
    const char* fmt;
    const char* field;
    double value;
  } reals[] = {
      {"(f14.0)", "         12345", 12345.0},
      {"(f14.0)", "      12.5    ", 12.5},
      {"(F7.2)", "1234567", 12345.67},   // two implied decimals
      {"(F7.2)", " 1 2 3 ", 1.23},        // blanks are ignored
      {"(F7.2)", "       ", 0.0},         // a blank field is 0
      {"(F7.2)", "  -1.5 ", -1.5},
      {"(F10.0)", "    1.5E2 ", 150.0},
      {"(F10.3)", "  12345E-2", 0.12345},  // implied decimals and an exponent
      {"(F10.0)", "   1.5D+01", 15.0},
      {"(F10.0)", "    2.5-01", 0.25},
      {"(E12.4)", "  0.1235E+03", 123.5},
      {"(F10.3)", "      .5  ", 0.5},
  };
  for (const RealCase& c : reals) {
    SCOPED_TRACE(std::string(c.fmt) + " [" + c.field + "]");
    // Set again before each row, since a read that stored nothing would otherwise leave the value
    // of the row before. One row expects 0.0, so 0 would not do as the marker.
    d = -99;
    EXPECT_EQ(internal_read(c.field, c.fmt, {&d}, st), 0) << last_unit_error();
    EXPECT_DOUBLE_EQ(d, c.value);
  }

  struct IntCase {
    const char* field;
    int value;
    FileStatus status;
  } ints[] = {
      {"   12", 12, 0},  {"-  12", -12, 0}, {"1 2 3", 123, 0},       {"     ", 0, 0},
      {"+7   ", 7, 0},   {"12a  ", 0, ZF_READ}, {" 1.5 ", 0, ZF_READ}, {"99999999999", 0, ZF_READ},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.field);
    n = -99;
    // Eleven columns hold the longest field, 99999999999, which is too large for a 4-byte integer
    // and must fail instead of wrapping. The shorter fields end early, and the missing columns
    // count as blanks.
    EXPECT_EQ(internal_read(c.field, "(I11)", {&n}, st), c.status);
    // In the failing rows the table's value is only a filler, so it is not compared.
    if (c.status == 0) { EXPECT_EQ(n, c.value); }
  }

  // Aw into fixed-length texts: the rightmost characters, or padding with blanks.
  char three[3], four[4];
  internal_read("abcde", "(A5)", {Ref::text(three, 3)});
  EXPECT_EQ(std::string(three, 3), "cde");
  internal_read("abcde", "(A2)", {Ref::text(four, 4)});
  EXPECT_EQ(std::string(four, 4), "ab  ");
  // Without a width, A takes as many characters as the item holds: four here, so the "e" stays
  // unread.
  internal_read("abcde", "(A)", {Ref::text(four, 4)});
  EXPECT_EQ(std::string(four, 4), "abcd");
  internal_read("abcdefgh", "(2X,A3,A)", {&text, Ref::text(three, 3)});
  EXPECT_EQ(text, "cde");
  EXPECT_EQ(std::string(three, 3), "fgh");
  // T4 moves to column 4 and A2 takes "de", which leaves the position at column 6. TL4 steps back
  // to column 2, so A1 reads "b", a character that lies before the ones already read.
  internal_read("abcdef", "(T4,A2,TL4,A1)", {&text, Ref::text(three, 1)});
  EXPECT_EQ(text, "de");
  EXPECT_EQ(three[0], 'b');

  // Mismatches and the end of the record.
  EXPECT_EQ(internal_read("  12", "(I4)", {&x}, st), ZF_TYPE);
  // Reading is stricter than writing: an integer item may be written through an F field, but an F
  // field does not read into an integer.
  EXPECT_EQ(internal_read("  12", "(F4.0)", {&n}, st), ZF_TYPE);
  // The slash asks for a second record, and the string is only one, so the read ends with ZF_EOF.
  // The first item was stored before that and keeps its 12.
  EXPECT_EQ(internal_read("  12", "(I4/I4)", {&n, &m}, st), ZF_EOF);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(internal_read("  12", "(I4", {&n}, st), ZF_SYNTAX);
}

// Each read statement starts on a new record and leaves the rest of its last record behind. The
// array read takes records 1 to 3, so the next one starts at record 4 and gets 6; the 7 beside it
// is never delivered. The later checks depend on this position, so moving a read changes what
// follows it.
TEST(Formats, FormattedReadsAcrossRecordsOfAFile) {
  testkit::TempDir dir;
  testkit::write_bytes(dir.file("r.txt"), "  1  2\r\n  3  4\r\n  5\r\n  6  7\r\n");
  open_unit(80, dir.sys() + "\\r.txt", text_file(OpenStatus::old_file));
  int v[5] = {0, 0, 0, 0, 0};
  read_fmt(80, "(2I3)", {Ref::array(v, 5)});  // reversion reads new records
  EXPECT_EQ(v[4], 5);
  int a = 0, b = 0;
  read_fmt(80, "(I3)", {&a});
  EXPECT_EQ(a, 6);
  rewind_unit(80);
  read_fmt(80, "(I3/I3)", {&a, &b});  // "/" goes to the next record
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);
  // The position is after record 2. The leading slash passes over record 3, and I3 reads the 6 of
  // record 4.
  read_fmt(80, "(/I3)", {&a});
  EXPECT_EQ(a, 6);
  FileStatus st;
  EXPECT_EQ(read_fmt(80, "(I3)", {&b}, st), ZF_EOF);
  rewind_unit(80);
  // With no items, the format still consumes records: one for the statement itself and one for
  // each slash. Three are passed, so the next read lands on record 4.
  read_fmt(80, "(//)", {});
  read_fmt(80, "(I3)", {&a});
  EXPECT_EQ(a, 6);
  // A "/" after the last item still reads on: here past the end.
  EXPECT_EQ(read_fmt(80, "(I3/)", {&a}, st), ZF_EOF);
  close_unit(80);
}

TEST(ListDirected, Reads) {
  int i = -1, j = -1, k = -1;
  float x = -1;
  double d = -1;
  std::string s;
  FileStatus st;

  internal_read_list("1 2,3", {&i, &j, &k});
  EXPECT_EQ(i + j + k, 6);
  EXPECT_EQ(k, 3);
  // Blanks around a comma belong to that one separator. If they counted by themselves, an empty
  // value would appear between 4 and 5 and j would not be 5.
  internal_read_list("  4 ,  5  ,6 ", {&i, &j, &k});
  EXPECT_EQ(j, 5);
  EXPECT_EQ(k, 6);
  i = j = k = -1;
  internal_read_list("7,,9", {&i, &j, &k});  // the item between two commas keeps its value
  EXPECT_EQ(i, 7);
  EXPECT_EQ(j, -1);
  EXPECT_EQ(k, 9);
  i = j = k = -1;
  internal_read_list(",8 /", {&i, &j, &k});  // "/" ends the read
  EXPECT_EQ(i, -1);
  EXPECT_EQ(j, 8);
  EXPECT_EQ(k, -1);
  internal_read_list("3*5", {&i, &j, &k});
  EXPECT_EQ(i, 5);
  EXPECT_EQ(k, 5);
  i = j = k = -1;
  // A repeat count with nothing directly after the star stands for that many empty values. The
  // first two items therefore keep their -1, and the 1 after the blank goes to the third.
  internal_read_list("2* 1", {&i, &j, &k});
  EXPECT_EQ(i, -1);
  EXPECT_EQ(j, -1);
  EXPECT_EQ(k, 1);
  // Inside quotes the comma and the blank are part of the value, and a doubled quote stands for
  // one. The second text is left unread because there is just one item.
  internal_read_list("'it''s, here' \"q\"", {&s});
  EXPECT_EQ(s, "it's, here");
  internal_read_list("word 12", {&s, &i});
  EXPECT_EQ(s, "word");
  EXPECT_EQ(i, 12);

  struct RealCase {
    const char* text;
    double value;
  } reals[] = {{"1", 1.0}, {"1.5", 1.5}, {".5", 0.5}, {"-2.", -2.0}, {"1e3", 1000.0},
               {"1.5D-3", 0.0015}, {"+2.5E+1", 25.0}, {"99999.", 99999.0}};
  for (const RealCase& c : reals) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(internal_read_list(c.text, {&d}, st), 0) << last_unit_error();
    EXPECT_DOUBLE_EQ(d, c.value);
  }
  EXPECT_EQ(internal_read_list("0.1", {&x}, st), 0);
  EXPECT_EQ(x, 0.1f);

  EXPECT_EQ(internal_read_list("abc", {&i}, st), ZF_READ);
  // A real is refused for an integer item, not cut down to 1.
  EXPECT_EQ(internal_read_list("1.5", {&i}, st), ZF_READ);
  EXPECT_EQ(internal_read_list("x1", {&d}, st), ZF_READ);
  // Running out of values is the end of the record and gives ZF_EOF. This differs from the "/"
  // above, where the remaining items are left as they were on purpose.
  EXPECT_EQ(internal_read_list("1 2", {&i, &j, &k}, st), ZF_EOF);  // more items than values
  EXPECT_EQ(internal_read_list("   ", {&i}, st), ZF_EOF);
}

// A real beyond the range of a 4-byte real is no value of a float item, in a field or
// list-directed: ZF_READ and the item untouched, never an infinity. The largest 4-byte real
// and its usual spellings still read; an 8-byte item takes the value.
TEST(RealInput, AValueBeyondTheFloatRangeIsNoFloat) {
  // The limit is judged after rounding to a float. FLT_MAX is about 3.40282347e38, and half a step
  // above it lies near 3.40282357e38. So 3.40282356e38 still rounds down to FLT_MAX, while
  // 3.4028236e38 is past the halfway point and is refused. At the small end there is no error:
  // 1e-60 becomes 0.
  struct Case {
    const char* text;
    FileStatus result;
    float value;  // when read
  } cases[] = {
      {"1e39", ZF_READ, 0},          {"-1e39", ZF_READ, 0},        {"1.0E+300", ZF_READ, 0},
      {"3.40282356e38", 0, FLT_MAX}, {"3.4028235e38", 0, FLT_MAX}, {"-3.4028235E+38", 0, -FLT_MAX},
      {"3.4028236e38", ZF_READ, 0},  {"1e20", 0, 1e20f},           {"1e-60", 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FileStatus st = 0;
    float f = 7.0f;
    EXPECT_EQ(internal_read(c.text, "(F14.0)", {&f}, st), c.result) << last_unit_error();
    EXPECT_EQ(f, c.result == 0 ? c.value : 7.0f);
    // The field read above may have stored the expected value already. Without this reset, a
    // list-directed read that stored nothing would pass.
    f = 7.0f;
    EXPECT_EQ(internal_read_list(c.text, {&f}, st), c.result) << last_unit_error();
    EXPECT_EQ(f, c.result == 0 ? c.value : 7.0f);
    // The same texts must all read into an 8-byte item, which shows that the refusal comes from
    // the item's range and not from the spelling.
    double d = 7.0;
    EXPECT_EQ(internal_read(c.text, "(F14.0)", {&d}, st), 0) << last_unit_error();
    EXPECT_EQ(internal_read_list(c.text, {&d}, st), 0) << last_unit_error();
  }
}

// A 4-byte real shows 7 significant digits and an 8-byte real 15, so the number of decimals
// shrinks as the value grows: 0.5000000, 1.000000, 123.4560, 1234567. with a bare point. Values of
// eight integer digits, or nonzero ones below 0.1, change to the exponent form. A line starts with
// one blank even when it has no items, and negative zero loses its sign.
TEST(ListDirected, WritesTheHouseSpelling) {
  struct Case {
    std::vector<Item> items;
    std::string expected;
  } cases[] = {
      {{1, 2.5f, "ab"}, " 1 2.500000 ab"},
      {{"*******  function sweepfin2 ********"}, " *******  function sweepfin2 ********"},
      {{"ab", "cd", 3}, " abcd 3"},  // no blank between two texts
      {{-12, 0}, " -12 0"},
      {{0.0f, -0.0f}, " 0.000000 0.000000"},
      {{1.0f, 123.456f, 0.5f}, " 1.000000 123.4560 0.5000000"},
      {{1234567.0f, 12345678.0f}, " 1234567. 0.1234568E+08"},
      {{1e-5f, -0.099999994f}, " 0.1000000E-04 -0.9999999E-01"},
      {{0.1, 1.0 / 3.0}, " 0.100000000000000 0.333333333333333"},
      {{1e-300}, " 0.100000000000000E-299"},
      {{99999.0f, 99999.0f}, " 99999.00 99999.00"},
      {{}, " "},
  };
  for (const Case& c : cases) EXPECT_EQ(list_text(c.items), c.expected);
}

TEST(ListDirected, ValuesReadBackFromTheirSpelling) {
  // Floats through the house spelling keep 7 significant digits.
  float in[] = {1.0f, -3.25f, 123456.7f, 1e-7f, 3.4e38f, 0.1f};
  std::vector<Item> items;
  for (float f : in) items.push_back(f);
  std::string text = list_text(items);
  float out[6];
  // One array reference takes six values from the line, just as six single items would.
  internal_read_list(text, {Ref::array(out, 6)});
  // Seven digits do not identify every float, so the comparison allows a few units in the last
  // place instead of asking for equality.
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(out[k], in[k]) << text;
}

TEST(Spelling, RoutinesOnTheirOwn) {
  std::string s;
  spell_fixed(s, 1.25, 8, 3);
  EXPECT_EQ(s, "   1.250");
  // A value that is not finite is set to the right like a number. The long spelling is used where
  // it fits: "-Infinity" fills nine columns exactly, five columns leave room for "Inf", and two
  // give stars.
  EXPECT_EQ(fixed_text(NAN, 5, 1), "  NaN");
  EXPECT_EQ(fixed_text(-INFINITY, 9, 1), "-Infinity");
  EXPECT_EQ(fixed_text(INFINITY, 5, 1), "  Inf");
  EXPECT_EQ(fixed_text(INFINITY, 2, 1), "**");
  // Emptied before the next call, so that the expected text is that of one spelling alone.
  s.clear();
  spell_integer(s, -2147483648LL, 11);
  EXPECT_EQ(s, "-2147483648");
  s.clear();
  // Width 0 asks for the shortest field, so no blanks come before the number.
  spell_exponent(s, 123.456, 0, 3);
  EXPECT_EQ(s, "0.123E+03");
}

namespace {

// Collects the records that a format write hands over one at a time. Each view is copied into a
// string of its own, so the test can look at it after the write has returned. The 0 tells the
// writer that the record was taken.
struct Lines final : RecordSink {
  std::vector<std::string> records;
  FileStatus put(std::string_view record) override {
    records.emplace_back(record);
    return 0;
  }
};

TEST(Formats, AParseInUseOutlivesTheCacheStartingAfresh) {
  // The shared pointer is what keeps this parse alive once the cache has dropped its own hold on
  // it. A plain reference into the cache could be left dangling by the loop below.
  const std::shared_ptr<const Format> held = cached_format("(I5,F8.2)");
  ASSERT_TRUE(held->ok());
  // Enough other texts to fill the cache more than once over.
  for (std::size_t i = 0; i < 2 * kFormatCacheSize + 3; ++i) {
    const std::string text = "(I" + std::to_string(1 + i % 30) + ",1X,A" + std::to_string(1 + i) + ")";
    ASSERT_TRUE(cached_format(text)->ok()) << text;
  }
  Lines out;
  std::string reason;
  // Writes through the old parse itself, not through a fresh lookup, since a lookup by text could
  // parse again and hide a layout that had been lost.
  ASSERT_EQ(format_write(*held, {42, 3.25}, out, reason), 0) << reason;
  // Stops the test here if the count is wrong, because the next line indexes the first record.
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(out.records[0], "   42    3.25");
  // The same text asked again gives the same layout.
  EXPECT_EQ(cached_format("(I5,F8.2)")->nodes().size(), held->nodes().size());
  EXPECT_EQ(internal_write("(I5,F8.2)", {42, 3.25}), "   42    3.25");
}

}  // namespace
