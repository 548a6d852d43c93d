// Hand-made inputs of the marker-text lister and the listing each one must give. Shared by
// the scanner's tests and the tests of the program run as a process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "whatscan/scanner.h"

namespace whatscan_cases {

// A table of byte strings, each paired with the exact listing it must give. cases() joins literal
// markers and texts with filler from noise(), which is repeatable and cannot start a marker, so
// the expected listing depends on the literals alone. Filler lengths are counted from the
// scanner's read block size, which puts a chosen byte on either side of a block boundary. Callers
// run the scan themselves and compare.
struct Case {
  // Shown when a check fails, and also used by a scanner test to find one entry, so that entry's
  // name must stay the same in both places.
  std::string name;
  std::string input;
  // A present but empty filter lists every text, as an absent one does; the two differ only as
  // command lines.
  std::optional<std::string> filter;  // absent: no filter argument
  // A lone line feed stands for one listed text of no bytes, while an empty string means that
  // nothing was listed.
  std::string out;                    // the exact standard output
};

// `n` bytes of binary noise: every byte value except '@', so that no marker can arise in it
// and none of its bytes can start one (line feeds, zero bytes, quotes and '>' included).
inline std::string noise(std::size_t n, std::uint32_t seed = 1) {
  std::string s;
  s.reserve(n);
  // Unsigned arithmetic wraps at 32 bits by definition, and the odd multiplier gives different
  // seeds different starting values, so n and seed fix the bytes.
  std::uint32_t x = seed * 2654435761u + 12345u;
  while (s.size() < n) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat in short cycles: the
    // lowest one merely alternates.
    const char c = static_cast<char>(x >> 24);
    // A skipped '@' does not count towards n, so the length stays exact, as the block boundary
    // entries need for their offsets.
    if (c != '@') s.push_back(c);
  }
  return s;
}

inline std::string bytes(const char* text, std::size_t n) { return std::string(text, n); }

inline std::vector<Case> cases() {
  using std::string;
  const std::size_t B = whatscan::kReadBlock;
  // Built by count, because appending a literal that starts with a zero byte would add nothing:
  // its length is measured up to that byte.
  const string z(1, '\0');
  // 80 bytes without a terminator or an at-sign, and the 100-byte text of which they start.
  const string t80 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*+,-./:;=?[";
  // The first of the 20 added bytes, ']', is byte 81 of the text: it ends the collecting and is
  // dropped.
  const string t100 = t80 + "]^_`{|}~ 0123456789a";

  // With noise(B - 1) the '@' is the last byte of the first block. With noise(B - 84), 4 marker
  // bytes and 80 text bytes fill that block, so byte 81 opens the next. The filter "1" + t80 is
  // cut to '1' and 79 bytes of t80, which t80 does not contain. The literal after \xff is split
  // because a following 'd' would count as a hexadecimal digit.
  std::vector<Case> c = {
      {"abc ended by a double quote", "@(#)abc\"", {}, "abc\n"},
      {"text at the start of the file", "@(#)start.cpp 1.1 21/12/26 ZLM" + z + noise(500, 2), {},
       "start.cpp 1.1 21/12/26 ZLM\n"},
      {"text at the end of the file", noise(500, 3) + "@(#)end.cpp 1.2 21/12/26 ZLM" + z, {},
       "end.cpp 1.2 21/12/26 ZLM\n"},
      {"texts in binary noise",
       noise(300, 4) + "@(#)one" + z + noise(77, 5) + "@(#)two 2.0" + z + noise(1000, 6), {},
       "one\ntwo 2.0\n"},
      {"every terminator",
       "@(#)lf\n" + noise(9, 7) + "@(#)apos'" + noise(9, 8) + "@(#)gt>" + noise(9, 9) +
           "@(#)dq\"" + noise(9, 10) + "@(#)zero" + z,
       {}, "lf\napos\ngt\ndq\nzero\n"},
      {"carriage return and other bytes kept", "@(#)a\r\tb<c\x01\xff" "d\n", {},
       "a\r\tb<c\x01\xff" "d\n"},
      {"marker followed by a line feed", "xy@(#)\nrest", {}, "\n"},
      {"marker followed by a zero byte", "@(#)" + z + "@(#)'", {}, "\n\n"},
      {"doubled at-sign before the marker", "@@(#)dbl\"", {}, "dbl\n"},
      {"partial markers broken by an at-sign", "@(@(#)p2\" @(#@(#)p3\" @@@@(#)p4\"", {},
       "p2\np3\np4\n"},
      {"broken markers", "@(x#)no\" @((#)no\" @ (#)no\" (#)no\" @#)no\" @(#no\" @)(#no\"", {},
       ""},
      {"a marker inside a text is part of it", "@(#)a@(#)b\"", {}, "a@(#)b\n"},
      {"back to back texts", "@(#)a\"@(#)b\"@(#)c\"", {}, "a\nb\nc\n"},
      {"100-byte text without a terminator", "@(#)" + t100, {}, t80 + "\n"},
      {"scan restarts at byte 82", "@(#)" + t80 + "!@(#)next\"", {}, t80 + "\nnext\n"},
      {"byte 81 dropped even when it starts a marker", "@(#)" + t80 + "@(#)lost\"", {},
       t80 + "\n"},
      {"terminator as byte 81", "@(#)" + t80 + "\"@(#)after\"", {}, t80 + "\nafter\n"},
      {"79 bytes and a terminator", "@(#)" + t80.substr(0, 79) + "\"", {}, t80.substr(0, 79) + "\n"},
      {"80 bytes at the end of the input", "@(#)" + t80, {}, ""},
      {"marker at the very end", noise(200, 11) + "@(#)", {}, ""},
      {"text not ended at the end of the input", "@(#)first\"" + noise(50, 12) + "@(#)open text", {},
       "first\n"},
      {"empty input", "", {}, ""},
      {"input without a marker", noise(5000, 13), {}, ""},

      {"filter selects", "@(#)alpha.cpp 1.1" + z + "@(#)beta.cpp 1.1" + z + "@(#)alphabet" + z,
       string("alpha"), "alpha.cpp 1.1\nalphabet\n"},
      {"filter is case-sensitive", "@(#)alpha.cpp 1.1" + z + "@(#)ALPHA" + z, string("ALPHA"),
       "ALPHA\n"},
      {"filter that matches nothing", "@(#)alpha.cpp 1.1" + z + "@(#)beta.cpp 1.1" + z,
       string("gamma"), ""},
      {"empty filter lists every text", "@(#)alpha" + z + "@(#)beta" + z, string(""),
       "alpha\nbeta\n"},
      {"filter equal to the whole text", "@(#)x.cpp 1.1\"@(#)x.cpp 1.1 more\"", string("x.cpp 1.1"),
       "x.cpp 1.1\nx.cpp 1.1 more\n"},
      {"filter on an empty text", "@(#)\n@(#)e\n", string("e"), "e\n"},
      {"only the first 80 filter characters count", "@(#)" + t80 + "!", t80 + "beyond",
       t80 + "\n"},
      {"a filter differing within 80 characters", "@(#)" + t80 + "!", "1" + t80, ""},

      // Around the boundaries of the program's read blocks.
      {"marker split after its first byte", noise(B - 1, 20) + "@(#)split1" + z, {}, "split1\n"},
      {"marker split after its second byte", noise(B - 2, 21) + "@(#)split2" + z, {}, "split2\n"},
      {"marker split after its third byte", noise(B - 3, 22) + "@(#)split3" + z, {}, "split3\n"},
      {"text starting a block", noise(B - 4, 23) + "@(#)atB" + z + noise(10, 24), {}, "atB\n"},
      {"terminator starting a block", noise(B - 9, 25) + "@(#)edge5" + z + noise(10, 26), {},
       "edge5\n"},
      {"text across a block boundary", noise(B - 10, 27) + "@(#)across the block boundary\"", {},
       "across the block boundary\n"},
      {"doubled at-sign across a block boundary", noise(B - 1, 28) + "@@(#)dd\"", {}, "dd\n"},
      {"byte 81 dropped at a block boundary", noise(B - 84, 29) + "@(#)" + t80 + "@(#)lost\"", {},
       t80 + "\n"},
      {"scan restarts after a block boundary", noise(B - 84, 30) + "@(#)" + t80 + "!@(#)next\"",
       {}, t80 + "\nnext\n"},
      {"marker ending the first block and the input", noise(B - 4, 31) + "@(#)", {}, ""},
      {"texts in three blocks", "@(#)first" + z + noise(2 * B - 11 - 2, 32) + "@(#)second" + z +
                                    noise(B, 33) + "@(#)third\n",
       {}, "first\nsecond\nthird\n"},
      {"filter across block boundaries",
       noise(B - 3, 34) + "@(#)keep.cpp 1.1" + z + noise(B - 30, 35) + "@(#)drop.cpp 1.1" + z +
           "@(#)keep.h 1.1" + z,
       string("keep"), "keep.cpp 1.1\nkeep.h 1.1\n"},
  };
  return c;
}

}  // namespace whatscan_cases
