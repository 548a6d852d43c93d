// Output of the scenario drivers: one flushed line, numbers in fixed point.
#pragma once

#include <cstdio>
#include <string>

#include "platform/process.h"

namespace driverio {

inline void say(const std::string& s) {
  platform::write_stdout(s + "\n");
  platform::flush_stdout();
}

inline std::string fixed(double v, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

}  // namespace driverio
