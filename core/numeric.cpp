#include "core/numeric.h"

#include <cmath>

#include "core/ident.h"

ZLM_IDENT("numeric.cpp ZLM")

namespace core {

bool truncate_checked(double v, int& out) noexcept {
  // NaN fails both comparisons; the open bounds keep every value whose truncation fits.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  out = int(std::trunc(v));
  return true;
}

int truncate_or(double v, int fallback) noexcept {
  int out = fallback;
  return truncate_checked(v, out) ? out : fallback;
}

int nearest_or(double v, int fallback) noexcept {
  if (!std::isfinite(v)) return fallback;
  return truncate_or(std::round(v), fallback);
}

bool finite_within(double v, double limit) noexcept { return std::isfinite(v) && std::fabs(v) <= limit; }

}  // namespace core
