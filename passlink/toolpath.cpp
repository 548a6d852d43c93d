// The tool-path text file: creation, point lines and reading back.
#include "passlink/toolpath.h"

#include <algorithm>

#include "core/channels.h"
#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/toolname.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "core/fileunits_format.h"

ZLM_IDENT("toolpath.cpp ZLM")

namespace passlink {

namespace {

constexpr int kNameLength = 200;  // the tool file names of the earlier build

// A real in a field of width w with d decimals, right-justified. When the value would fill
// the whole field, or not fit it, fewer decimals are used so that one blank leads the field;
// a value that needs more than w - 1 characters without decimals is written in full after
// one blank.
void put_real(std::string& out, float v, int w, int d) {
  std::size_t at = out.size();
  core::spell_fixed(out, v, w, d);
  if (out[at] == ' ') return;
  out.resize(at);
  for (int k = d - 1; k >= 0; --k) {
    std::string s = core::fixed_text(v, w - 1, k);
    if (s[0] != '*') {
      out += ' ';
      out += s;
      return;
    }
  }
  out += ' ';
  core::spell_fixed(out, v, 0, 0);
}

// An integer in a field of width w, right-justified; one that fills or passes the field is
// written in full after one blank.
void put_int(std::string& out, int v, int w) {
  std::size_t at = out.size();
  core::spell_integer(out, v, w);
  if (out[at] == ' ') return;
  out.resize(at);
  out += ' ';
  core::spell_integer(out, v, 0);
}

std::string padded_name(std::string_view name, std::size_t width) {
  std::string s(name.substr(0, std::min(name.size(), width)));
  s.resize(width, ' ');
  return s;
}

}  // namespace

int toolpath_decimals(float x, float y, float z) {
  const float neg = ToolpathFile::kNegativeLimit;
  return (z >= ToolpathFile::kMarkerLimit || x <= neg || y <= neg || z <= neg) ? 2 : 3;
}

std::string toolpath_header_line(float value, int flag) {
  std::string s;
  put_real(s, value, 10, 2);
  put_int(s, flag, 10);
  put_int(s, 0, 10);
  put_int(s, 0, 6);
  return s;
}

std::string toolpath_point_line(float x, float y, float z, int code) {
  int d = toolpath_decimals(x, y, z);
  std::string s;
  put_real(s, x, 10, d);
  put_real(s, y, 10, d);
  put_real(s, z, 10, d);
  put_int(s, code, 6);
  return s;
}

std::string toolpath_file_name(int operation) { return core::tool_file_name_early(operation, ToolpathFile::kSuffix); }

void crfres(int handle, std::string_view name, int flag, float value) {
  int ierr = 0;
  core::opensq(handle, name, -2, ierr);  // every failure is fatal
  FileStatus st;
  if (core::write_line(handle, toolpath_header_line(value, flag), st) < 0 || core::flush_unit(handle, st) < 0)
    core::errfat("crfres", "Unable to write to file " + padded_name(name, 80), std::span<const int>());
}

void crores(int handle, int operation, int flag, float value) {
  char name[kNameLength];
  core::nomouts(operation, name, kNameLength, ToolpathFile::kSuffix);
  crfres(handle, core::trimmed(name, kNameLength), flag, value);
}

void ecores(int handle, float x, float y, float z, int code) {
  FileStatus st;
  if (core::write_line(handle, toolpath_point_line(x, y, z, code), st) < 0)
    core::errfat("ecores", "Error writing to file on unit %", {handle});
}

void lihres(int handle, std::string_view name, float& value, int& flag) {
  int ierr = 0;
  core::opensq(handle, name, 1, ierr);
  float v = 0;
  int f = 0;
  FileStatus st;
  if (ierr != 0 || core::read_list(handle, {&v, &f}, st) < 0) {
    if (ierr == 0) core::close_unit(handle, core::CloseMode::keep, st);
    value = -1.0f;
    flag = -1;
    return;
  }
  value = v;
  flag = f;
}

void lifres(int handle, int operation, float& value, int& flag) {
  char name[kNameLength];
  core::nomouts(operation, name, kNameLength, ToolpathFile::kSuffix);
  lihres(handle, core::trimmed(name, kNameLength), value, flag);
}

FileStatus liores(int handle, float& x, float& y, float& z, int& code) {
  float v[3];
  int c = 0;
  FileStatus st;
  if (core::read_list(handle, {&v[0], &v[1], &v[2], &c}, st) < 0) return st;
  x = v[0];
  y = v[1];
  z = v[2];
  code = c;
  return 0;
}

FileStatus ecrest(int handle, std::span<const float> points, int first, int last, int step, int code) {
  if (step == 0) return core::ZF_BADMODE;
  // The trip count of a counted loop from first to last by step.
  long long trips = (static_cast<long long>(last) - first + step) / step;
  if (trips <= 0) return 0;
  long long n = static_cast<long long>(points.size() / 3);
  long long lo = first, hi = first + (trips - 1) * static_cast<long long>(step);
  if (lo > hi) std::swap(lo, hi);
  if (lo < 1 || hi > n) return core::ZF_OVERFLOW;
  for (long long t = 0, i = first; t < trips; ++t, i += step) {
    const float* p = points.data() + 3 * (i - 1);
    ecores(handle, p[0], p[1], p[2], code);
  }
  return 0;
}

}  // namespace passlink
