// Stand-ins for two number-to-text routines of the string utilities (nbchif and entxt),
// with the same names, signatures and results, for the services that need them before the
// string utilities are in the library. Dropped when core/strings.h is there.
#pragma once

#include <cstdio>
#include <string>

namespace core {

// '0' plus the number of characters (digits and sign) of the value written as an integer
// in a field of 9; '9' when it does not fit.
inline char nbchif(int value) {
  int n = std::snprintf(nullptr, 0, "%d", value);
  return char('0' + (n > 9 ? 9 : n));
}

// The integer written without decimals and left-justified in 10 characters, through a
// 32-bit real; "*********" when it needs more than 9 characters with its point.
inline std::string entxt(int value) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%#.0f", double(float(value)));
  std::string s = n > 9 ? std::string(9, '*') : std::string(buf, std::size_t(n) - 1);
  s.resize(10, ' ');
  return s;
}

}  // namespace core
