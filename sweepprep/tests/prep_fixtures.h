// Fixture bytes and texts for the sweepprep tests, written from the file layouts (never by
// the code under test): little-endian fields, the segmented framing, direct records, the
// parameter file and the view file.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/testkit/bytes.h"
#include "tools/testkit/work_zone.h"

namespace prepfix {

inline std::string le(std::uint32_t u) { return testkit::le32(u); }
inline std::string I(int v) { return testkit::le_int(v); }
inline std::string R(float v) { return testkit::le_real(v); }
inline std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// One record in the segmented framing: segments of at most 128 bytes between two equal
// length bytes, 129 for a full segment that the record continues after.
inline std::string seg(const std::string& data) { return testkit::segmented_record(data); }
// A whole segmented file: 0x4B, the records, 0x82.
inline std::string segfile(const std::vector<std::string>& records) { return testkit::segmented_file(records); }

// A direct record padded with zeros to the record length.
inline std::string direct(const std::string& data, std::size_t length) {
  return data + zeros(length > data.size() ? length - data.size() : 0);
}

// Little-endian decoding of a file's bytes.
inline std::int32_t get_i(const std::string& b, std::size_t at) { return testkit::get_le_int(b, at); }
inline float get_r(const std::string& b, std::size_t at) { return testkit::get_le_real(b, at); }

using testkit::parameter_file;

// A view file: flag line, the matrix (line i: m[i], m[i+4], m[i+8], m[i+12]) and the
// inverse, then the six window values two per line, LF line ends.
inline std::string view_file(const float m[16], const float inv[16], const float window[6]) {
  std::string s = "  1\n";
  char line[160];
  for (const float* a : {m, inv})
    for (int i = 0; i < 4; ++i) {
      std::snprintf(line, sizeof line, "  %f  %f  %f  %f\n", a[i], a[i + 4], a[i + 8], a[i + 12]);
      s += line;
    }
  for (int i = 0; i < 6; i += 2) {
    std::snprintf(line, sizeof line, "  %f  %f\n", window[i], window[i + 1]);
    s += line;
  }
  return s;
}
inline std::string identity_view(float xmin, float xmax, float ymin, float ymax) {
  const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float w[6] = {xmin, xmax, ymin, ymax, 0, 0};
  return view_file(id, id, w);
}

// A tool-path text line "(3f10.3,i6)" for values with three exact decimals.
inline std::string point_line(double x, double y, double z, int code) {
  char line[80];
  std::snprintf(line, sizeof line, "%10.3f%10.3f%10.3f%6d\r\n", x, y, z, code);
  return line;
}

}  // namespace prepfix
