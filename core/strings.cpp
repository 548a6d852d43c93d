/*
 * Edits and converts texts held in fixed-length, blank-padded buffers, each passed with its
 * length. lgchai gives the trimmed length that majchai, estnum and hexent work from, and cadgau
 * does the left-justifying for estnum, entxt and reltxt. The two number writers both go through
 * real_text_f, which fills a right-aligned field that they then shift left.
 */
#include "core/strings.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/ident.h"

ZLM_IDENT("strings.cpp ZLM")

namespace core {

namespace {

bool is_blank_code(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

int lgchai(const char* text, int length) {
  int n = length;
  while (n > 0 && text[n - 1] == ' ') --n;
  // A negative length skips the loop and would come back as it is, so it is raised to 0.
  return n < 0 ? 0 : n;
}

char majcar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

void majchai(char* text, int length) {
  int n = lgchai(text, length);
  for (int i = 0; i < n; ++i) text[i] = majcar(text[i]);
}

void supcar(char* text, int length, int pos, int n) {
  if (n <= 0 || pos < 1 || pos > length) return;
  int start = pos - 1;
  // Comparing n with what remains, instead of adding it to start, cannot overflow for a huge n.
  // With length 10, pos 8 and n 5, start is 7 and gone is 3: nothing moves and the last 3
  // characters become blank.
  int gone = n > length - start ? length - start : n;
  std::memmove(text + start, text + start + gone, std::size_t(length - start - gone));
  std::memset(text + length - gone, ' ', std::size_t(gone));
}

void cadgau(char* text, int length) {
  int lead = 0;
  while (lead < length && text[lead] == ' ') ++lead;
  if (lead == 0 || lead == length) return;
  std::memmove(text, text + lead, std::size_t(length - lead));
  std::memset(text + length - lead, ' ', std::size_t(lead));
}

void supblc(char* text, int length, int& count) {
  int kept = 0;
  for (int i = 0; i < length; ++i) {
    if (text[i] == ' ') continue;
    // kept never passes i, so compacting in place cannot overwrite a character that is still to be
    // read.
    if (kept < kSupblcMax) text[kept++] = text[i];
  }
  if (kept < length) std::memset(text + kept, ' ', std::size_t(length - kept));
  count = kept;
}

bool estchif(char c) { return c >= '0' && c <= '9'; }

bool estnum(const char* text, int length, int realok) {
  char work[80];
  int n = length < 80 ? (length < 0 ? 0 : length) : 80;
  std::memcpy(work, text, std::size_t(n));
  cadgau(work, n);
  majchai(work, n);
  n = lgchai(work, n);
  if (n == 0) return false;

  int digits = 0;       // digits before the exponent letter
  bool point = false;
  bool exponent = false;
  for (int i = 0; i < n; ++i) {
    char c = work[i];
    if (estchif(c)) {
      if (!exponent) ++digits;
    } else if (c == '+' || c == '-') {
      bool after_letter = exponent && i > 0 && (work[i - 1] == 'E' || work[i - 1] == 'D');
      // A sign at index 0 passes in both modes; a later one needs the exponent letter just before
      // it, so "1E-5" passes and "1-5" fails.
      if (i != 0 && !(realok && after_letter)) return false;
    } else if (realok && c == '.') {
      if (point || exponent) return false;
      point = true;
    } else if (realok && (c == 'E' || c == 'D')) {
      if (exponent) return false;
      exponent = true;
    } else {
      return false;
    }
  }
  return digits > 0;
}

char nbchif(int value) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  int width = int(res.ptr - buf);
  if (width > 9) width = 9;
  return char('0' + width);
}

void real_text_f(float value, int decimals, char* field, int w, float& rounded) {
  if (decimals < 0) decimals = 0;
  // Beyond this the text can never fit a field, and the value read back no longer changes.
  constexpr int kMaxDecimals = 200;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;

  // The longest finite 32-bit value takes a sign, 39 digits, a point and 200 decimals, 241
  // characters in all, so the conversion fits. The byte held back from to_chars is for the point
  // added below.
  char buf[48 + kMaxDecimals];
  auto res = std::to_chars(buf, buf + sizeof buf - 1, double(value), std::chars_format::fixed,
                           decimals);
  int len = int(res.ptr - buf);
  if (std::isfinite(value)) {
    if (decimals == 0) buf[len++] = '.';  // the '#' flag: always a point
    float back = value;
    std::from_chars(buf, buf + len, back, std::chars_format::fixed);
    rounded = back;
  } else {
    rounded = value;
  }

  // The read-back is already done, so a call without a field still sets rounded.
  if (w <= 0) return;
  int room = w - 1;
  if (len <= room) {
    std::memset(field, ' ', std::size_t(room - len));
    std::memcpy(field + room - len, buf, std::size_t(len));
  } else {
    std::memset(field, '*', std::size_t(room));
  }
  field[w - 1] = ' ';
}

void entxt(int value, char* out) {
  float rounded;
  real_text_f(float(value), 0, out, kEntxtLength, rounded);
  // For 42 the field is six blanks, "42." and a blank, with the point at index 8; blanking from
  // there leaves the digits. A field of stars has no point and stays as it is.
  char* point = static_cast<char*>(std::memchr(out, '.', kEntxtLength));
  if (point) std::memset(point, ' ', std::size_t(out + kEntxtLength - point));
  cadgau(out, kEntxtLength);
}

std::string entxt(int value) {
  std::string s(kEntxtLength, ' ');
  entxt(value, s.data());
  return s;
}

void reltxt(float value, int n, char* out) {
  float rounded;
  real_text_f(value, n, out, kReltxtLength, rounded);
  cadgau(out, kReltxtLength);
}

std::string reltxt(float value, int n) {
  std::string s(kReltxtLength, ' ');
  reltxt(value, n, s.data());
  return s;
}

int hexent(const char* text, int length) {
  unsigned value = 0;
  unsigned weight = 1;
  for (int i = lgchai(text, length) - 1; i >= 0; --i) {
    unsigned char c = static_cast<unsigned char>(majcar(text[i]));
    // "1F" gives 15 * 1 + 1 * 16 = 31. Unsigned arithmetic makes the wrap well defined, even for
    // characters below '0'.
    unsigned digit = (c >= 'A' && c <= 'F') ? unsigned(c) - 55u : unsigned(c) - 48u;
    value += digit * weight;
    weight *= 16u;
  }
  return int(value);
}

void limots(const char* line, int line_length, int max, char* words, int element_length,
            int& count) {
  count = 0;
  if (element_length < 0) element_length = 0;
  int i = 0;
  while (count < max) {
    while (i < line_length && is_blank_code(line[i])) ++i;
    if (i >= line_length) break;
    int start = i;
    while (i < line_length && !is_blank_code(line[i])) ++i;
    int len = i - start;
    char* element = words + std::size_t(count) * std::size_t(element_length);
    int copy = len < element_length ? len : element_length;
    std::memcpy(element, line + start, std::size_t(copy));
    std::memset(element + copy, ' ', std::size_t(element_length - copy));
    ++count;
  }
  // Clears what an earlier call may have left in the unused elements. With max <= 0 neither loop
  // runs and count stays 0.
  for (int k = count; k < max; ++k)
    std::memset(words + std::size_t(k) * std::size_t(element_length), ' ',
                std::size_t(element_length));
}

}  // namespace core
