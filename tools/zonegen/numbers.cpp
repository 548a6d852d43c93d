/*
 * Converts text to a double, an int or an unsigned, and a double back to text, through <charconv>.
 * Each reader parses into a local and stores it only once the whole text has been consumed, so a
 * refused text leaves the caller's variable, and any default in it, untouched.
 */
#include "tools/zonegen/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/ident.h"

ZLM_IDENT("numbers.cpp ZLM")

namespace zonegen {

bool parse_real(std::string_view text, double& value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  if (first == last) return false;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  // from_chars accepts "inf" and "nan", so finiteness is tested separately; "12mm" fails because
  // end stops at the m.
  if (ec != std::errc() || end != last || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool parse_int(std::string_view text, int& value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') ++first;
  if (first == last) return false;
  int v = 0;
  const auto [end, ec] = std::from_chars(first, last, v, 10);
  if (ec != std::errc() || end != last) return false;
  value = v;
  return true;
}

bool parse_hex32(std::string_view text, unsigned& value) {
  if (text.empty() || text.size() > 8) return false;
  unsigned v = 0;
  // "0x1f" fails here: parsing stops at the x, short of the end.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = v;
  return true;
}

std::string real_text(double value) {
  char buf[40];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "?";
  return std::string(buf, end);
}

}  // namespace zonegen
