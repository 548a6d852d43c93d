/*
 * Converts text in place between a blank-padded buffer of known length and a zero-terminated
 * string. The end of a text is found by scanning back over bytes up to 32, compared as unsigned so
 * that bytes from 128 up count as text. terminated_to_fixed and fixed_to_terminated form a pair
 * around a worker that handles fixed-length text.
 */
#include "core/fixed_text.h"

#include <cstring>

#include "core/ident.h"

ZLM_IDENT("fixed_text.cpp ZLM")

namespace core {

int trimmed_length(const char* text, int length) {
  if (!text) return 0;
  while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= 32) --length;
  return length < 0 ? 0 : length;
}

FileStatus put_fixed(char* buffer, int length, std::string_view value) {
  // The negative length is refused first, since the cast would turn it into a huge size.
  if (length < 0 || value.size() > std::size_t(length)) return ZF_TOOSMALL;
  // memmove lets value lie inside the buffer itself.
  std::memmove(buffer, value.data(), value.size());
  std::memset(buffer + value.size(), ' ', std::size_t(length) - value.size());
  return ZF_OK;
}

void blank_fill(char* buffer, int length) {
  if (length > 0) std::memset(buffer, ' ', std::size_t(length));
}

void terminated_to_fixed(char* text, int capacity) {
  int n = 0;
  while (n < capacity && text[n] != '\0') ++n;
  if (n < capacity) std::memset(text + n, ' ', std::size_t(capacity - n));
}

void fixed_to_terminated(char* text, int capacity) {
  if (capacity <= 0) return;
  int n = capacity;
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 32) --n;
  // Keeps a byte for the terminator: with capacity 5 and five significant bytes, n becomes 4.
  if (n >= capacity) n = capacity - 1;
  text[n] = '\0';
}

}  // namespace core
