// The marker-text lister's scan: finds the identification texts introduced by "@(#)" in a
// stream of bytes handed over in blocks of any size.
//
// Two states. While matching the marker, a byte that differs from the marker character at
// the count matched so far sets the count back to 0 and is then tested again as a possible
// first character. Once the four characters are matched, the bytes are collected into the
// text until a line feed, an apostrophe, a '>', a double quote or a zero byte (not part of
// the text), or until a byte arrives while 80 bytes are already held (that byte is dropped).
// The text is then listed and matching starts again with the next byte. A text still being
// collected when the input ends is not listed.
//
// Standard library only: the lister depends on nothing else of the system.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace whatscan {

inline constexpr std::size_t kTextLimit = 80;     // bytes of a text, at most
inline constexpr std::size_t kFilterLimit = 80;   // characters of the filter that count
inline constexpr std::size_t kReadBlock = 65536;  // bytes read from the input at a time

class MarkerScanner {
 public:
  // Only texts containing `filter` (its first kFilterLimit characters, exact case) are
  // listed; an empty filter lists every text.
  explicit MarkerScanner(std::string_view filter = {});

  // Scans the next bytes of the input and appends every listed text, followed by a line
  // feed, to `out`.
  void feed(std::string_view bytes, std::string& out);

  // True while a text is being collected (it would be lost if the input ended now).
  bool collecting() const { return matched_ == kMarkerLength; }

 private:
  static constexpr int kMarkerLength = 4;
  void finish_text(std::string& out);

  std::string filter_;
  int matched_ = 0;  // marker characters matched so far; kMarkerLength while collecting
  std::size_t held_ = 0;
  char text_[kTextLimit] = {};
};

// How a whole scan of a stream ended.
enum class ScanEnd {
  kEndOfInput,  // the input was read to its end and every listed text was written
  kReadError,   // reading the input failed
  kWriteError,  // writing a listed text failed
};

struct ScanResult {
  ScanEnd end = ScanEnd::kEndOfInput;
  int error = 0;  // the errno value of a failed read or write
};

// Reads `in` to its end in blocks of kReadBlock bytes and writes the listed texts to `out`
// (flushed at the end).
ScanResult scan_stream(std::FILE* in, std::FILE* out, std::string_view filter);

}  // namespace whatscan
