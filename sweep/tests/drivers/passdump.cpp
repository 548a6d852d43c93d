// Prints the first passes of a pass file of the section sweep (outil<n>.usi, dega.res, or
// the output of the slope selection): the header, then for each pass its position, its
// point count and its first points. Usage: sweep_passdump FILE [PASSES [POINTS]]. The
// segmented framing is decoded by the test kit's bytes. Exit code 1 for a broken file.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/testkit/bytes.h"

namespace {
float real_at(const std::string& b, std::size_t at) { return testkit::get_le_real(b, at); }
std::int32_t int_at(const std::string& b, std::size_t at) { return testkit::get_le_int(b, at); }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sweep_passdump FILE [PASSES [POINTS]]\n");
    return 2;
  }
  const int max_passes = argc > 2 ? std::atoi(argv[2]) : 2;
  const int max_points = argc > 3 ? std::atoi(argv[3]) : 5;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> rs;
  std::string why;
  if (!testkit::segmented_records(bytes, rs, why) || rs.empty() || rs[0].size() != 8) {
    std::printf("%s: not a pass file\n", argv[1]);
    return 1;
  }
  std::printf("%s: tool value %g, direction %d\n", argv[1], double(real_at(rs[0], 0)), int(int_at(rs[0], 4)));
  int passes = 0, points = 0;
  bool inside = false;
  std::string line;
  for (std::size_t k = 1; k < rs.size(); ++k) {
    const std::string& r = rs[k];
    if (!inside) {
      if (r.size() != 4) continue;
      inside = true;
      points = 0;
      line = "  pass at " + std::to_string(real_at(r, 0)) + ":";
      continue;
    }
    const float u = real_at(r, 0), v = r.size() >= 8 ? real_at(r, 4) : 0.0f;
    if (u > 90000.0f) {
      if (passes < max_passes) std::printf("%s  (%d points)\n", line.c_str(), points);
      ++passes;
      inside = false;
      continue;
    }
    if (points < max_points) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " (%.3f, %.3f)", double(u), double(v));
      line += buf;
    } else if (points == max_points) {
      line += " ...";
    }
    ++points;
  }
  std::printf("  %d passes\n", passes);
  return 0;
}
