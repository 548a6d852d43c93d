/*
 * Builds tool file names as strings and hands them out in two shapes: blank-filled fixed-length
 * buffers, resolved on the way, and terminated texts in static buffers. Both shapes take their
 * number from number_part, which keeps them in agreement, and crenom_parse turns such a name back
 * into its number. The static buffers and their turn counter have no lock, so calls from several
 * threads need one outside.
 */
#include "core/toolname.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/expand.h"
#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/profile.h"
#include "core/search.h"
#include "core/strings.h"

ZLM_IDENT("toolname.cpp ZLM")

namespace core {

namespace {

// Room for a resolved tool file name (the longest of the zone paths that the programs carry).
constexpr int kToolFileLength = 1024;

std::string decimal(int value) {
  // The longest int, -2147483648, takes 11 characters, so to_chars cannot run out of room. It
  // writes no terminator; the end comes from res.ptr.
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

// The integer format "(iw)": right-aligned in w characters, or w stars when it does not fit.
std::string integer_field(int value, int w) {
  std::string d = decimal(value);
  if (int(d.size()) > w) return std::string(std::size_t(w), '*');
  return std::string(std::size_t(w) - d.size(), ' ') + d;
}

// The number part of the name: "" for 0, n mod 10000, and ".<n div 10000>" when not 0.
std::string number_part(int n) {
  if (n == 0) return std::string();
  std::string s = decimal(n % 10000);
  if (n / 10000 != 0) s += "." + decimal(n / 10000);
  return s;
}

void resolve_into(const std::string& name, char* out, int out_length) {
  FileStatus status = ZF_OK;
  resolve_name_f(name.data(), int(name.size()), out, out_length, status);
  cadgau(out, out_length);
}

// Copies a terminated text into a buffer of `size` bytes, cut to size - 1 characters.
void copy_cut(char* buffer, int size, std::string_view text) {
  if (size <= 0) return;
  // copy() stops at the shorter of the text and size - 1 and returns the count, so the terminator
  // lands inside the buffer; a size of 1 gives an empty text.
  const std::size_t n = text.copy(buffer, std::size_t(size) - 1);
  buffer[n] = 0;
}

}  // namespace

std::string tool_file_name(int n, std::string_view suffix) {
  std::string name = n == 0 ? "$TMP/outil" : "$ZLMZONE/outil" + number_part(n);
  name.append(suffix);
  return name;
}

std::string tool_file_name_early(int n, std::string_view suffix) {
  // Negative numbers part ways here: -3 gives "$TMP/outil" in this form but "$ZLMZONE/outil-3" in
  // tool_file_name.
  std::string name = n < 1 ? "$TMP/outil" : "$ZLMZONE/outil" + decimal(n);
  name.append(suffix);
  return name;
}

void nomout(int n, char* out, int out_length, const char* suffix, int suffix_length) {
  std::string_view sfx(suffix, suffix_length > 0 ? std::size_t(suffix_length) : 0);
  resolve_into(profile().nomouts ? tool_file_name_early(n, sfx) : tool_file_name(n, sfx), out,
               out_length);
}

std::string tool_file(int n, std::string_view suffix) {
  if (!names_files(n)) return std::string();
  char name[kToolFileLength];
  nomout(n, name, kToolFileLength, suffix);
  return trimmed_string(name, kToolFileLength);
}

void nomouts(int n, char* out, int out_length, const char* suffix, int suffix_length) {
  std::string_view sfx(suffix, suffix_length > 0 ? std::size_t(suffix_length) : 0);
  resolve_into(tool_file_name_early(n, sfx), out, out_length);
}

void numout(int n, const char* separator, char* out, int out_length) {
  std::string text;
  if (n < 10001) {
    text = integer_field(n, 5);
  } else {
    // Exactly two characters are read from separator, with no look for a terminator. Its blanks
    // are dropped with the others below: 30007 gives "7", the separator, "3". From 1000000 on, the
    // last part no longer fits and becomes "**".
    text = integer_field(n % 10000, 3) + std::string(separator, 2) + integer_field(n / 10000, 2);
  }
  std::string packed;
  for (char c : text)
    if (c != ' ') packed += c;
  if (out_length <= 0) return;
  if (int(packed.size()) > out_length) packed.resize(std::size_t(out_length));
  put_fixed(out, out_length, packed);
}

const char* crenom_num(int n) {
  // Room for every int: "-9999.-214748" and its terminator.
  static char buffers[kCrenomNumBuffers][16];
  static int next = 0;
  char* buffer = buffers[next];
  next = (next + 1) % kCrenomNumBuffers;
  copy_cut(buffer, int(sizeof buffers[0]), number_part(n));
  return buffer;
}

const char* crenom_name(int n, const char* suffix) {
  static char buffer[kCrenomNameSize];
  std::string name = "outil" + number_part(n);
  if (suffix) name += suffix;
  copy_cut(buffer, kCrenomNameSize, name);
  return buffer;
}

const char* crenom_path(int n, const char* suffix) {
  static char buffer[kCrenomPathSize];
  // The call refills crenom_name's own buffer, so a pointer kept from an earlier crenom_name call
  // shows the new name afterwards.
  std::string path = std::string(n == 0 ? "$TMP" : "$ZLMZONE") + "/" + crenom_name(n, suffix);
  copy_cut(buffer, kCrenomPathSize, path);
  expand_path_c(buffer, kCrenomPathSize);
  return buffer;
}

namespace {

// Reads an integer as "%d" does: blanks skipped, an optional sign, at least one digit.
bool scan_int(const char*& p, int& value) {
  // Reads ahead through q; p and value change only on success, so a caller's default survives a
  // failed read.
  const char* q = p;
  while (*q == ' ' || (*q >= '\t' && *q <= '\r')) ++q;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (*q < '0' || *q > '9') return false;
  std::int64_t v = 0;
  while (*q >= '0' && *q <= '9') {
    // Digits beyond this bound are passed over but not added, which keeps v far inside 64 bits;
    // the limits below then bring it to the nearest int.
    if (v < (std::int64_t(1) << 40)) v = v * 10 + (*q - '0');
    ++q;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  value = int(v);
  p = q;
  return true;
}

}  // namespace

int crenom_parse(const char* name) {
  if (!name) return 0;
  const std::size_t length = std::strlen(name);
  std::size_t segment = 0;
  for (std::size_t i = 0; i < length; ++i)
    if (name[i] == '/' || name[i] == '\\') segment = i + 1;
  const char* start = name;
  // The test comes before the decrement, so the body first sees length - 5, the last place where
  // "outil" fits, and finally segment itself. Names under five characters skip the loop.
  for (std::size_t i = length >= 5 ? length - 5 + 1 : 0; i-- > segment;) {
    if (std::strncmp(name + i, "outil", 5) == 0) {
      start = name + i + 5;
      break;
    }
  }
  int first = 0;
  int second = 0;
  const char* p = start;
  if (scan_int(p, first) && *p == '.') {
    ++p;
    // The result needs no check: for "outil7.par" this read fails at "p", second stays 0 and the
    // number is 7.
    scan_int(p, second);
  }
  // Multiplied in 64 bits, since a large second part times 10000 would overflow an int.
  return int(std::int64_t(second) * 10000 + first);
}

}  // namespace core
