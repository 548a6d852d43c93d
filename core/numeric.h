// Checked conversions of computed reals to integers.
//
// Every conversion of a computed or read real to an integer goes through these, so that a
// value that is not finite or lies outside the integer range never reaches a plain cast
// (whose result is undefined). The caller names the value it falls back to: the routines
// that read outside values want a value that their own range check refuses, the others a
// neutral one.
#pragma once

#include <climits>

namespace core {

// Truncation toward zero (INT). False, with `out` unchanged, when `v` is not finite or its
// truncation does not fit an int.
bool truncate_checked(double v, int& out) noexcept;

// Truncation toward zero, or `fallback` when the value does not fit an int.
int truncate_or(double v, int fallback) noexcept;

// Nearest integer, halves away from zero (NINT), or `fallback` when it does not fit an int.
int nearest_or(double v, int fallback) noexcept;

// True when `v` is finite and |v| <= limit.
bool finite_within(double v, double limit) noexcept;

}  // namespace core
