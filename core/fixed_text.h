// The two forms in which a service takes and returns text.
//
// Fixed-length text: a buffer with its length. Trailing bytes 0 to 32 are insignificant on
// input (bytes of 128 and above are significant); a result is written left-aligned and
// blank-padded, without a terminator, and a result longer than the buffer is refused with
// ZF_TOOSMALL.
//
// Terminated text: a zero-terminated string in a buffer of known capacity. A service that
// works in place on one turns it into a fixed-length text of the full capacity, runs the
// shared worker, then cuts the result after its last byte above 32.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"

namespace core {

// Length without the trailing bytes 0 to 32.
int trimmed_length(const char* text, int length);
inline std::string_view trimmed(const char* text, int length) {
  return std::string_view(text, std::size_t(trimmed_length(text, length)));
}
inline std::string trimmed_string(const char* text, int length) {
  return std::string(trimmed(text, length));
}

// Writes `value` left-aligned into the fixed-length buffer and blank-pads the rest;
// ZF_TOOSMALL (buffer untouched) when it does not fit.
FileStatus put_fixed(char* buffer, int length, std::string_view value);
void blank_fill(char* buffer, int length);

// Turns a terminated text of `capacity` bytes into a fixed-length one of the full capacity
// (the terminator and all after it become blanks).
void terminated_to_fixed(char* text, int capacity);
// Cuts a fixed-length result after its last byte above 32 and writes the terminator there;
// a result that fills the capacity loses its last byte to the terminator.
void fixed_to_terminated(char* text, int capacity);

// Runs `worker(buffer, capacity)` on a terminated text in place, as described above, and
// returns its status.
template <class Worker>
FileStatus run_in_place(char* text, int capacity, Worker&& worker) {
  if (capacity <= 0) return ZF_TOOSMALL;
  terminated_to_fixed(text, capacity);
  FileStatus st = worker(text, capacity);
  fixed_to_terminated(text, capacity);
  return st;
}

}  // namespace core
