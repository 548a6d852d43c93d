// Test fixtures of the contour classification: segmented files written and read by a
// small writer and reader of their own (not the unit layer), and random limit sets.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/testkit/bytes.h"

namespace fixtures {

inline std::string f32(float v) { return testkit::le_real(v); }
inline std::string i32(int v) { return testkit::le_int(v); }
inline float get_f32(const std::string& s, std::size_t at) { return testkit::get_le_real(s, at); }
inline int get_i32(const std::string& s, std::size_t at) { return testkit::get_le_int(s, at); }

// Records of reals: (x, y) or (x, y, z).
inline std::string rec(std::initializer_list<float> values) {
  std::string s;
  for (float v : values) s += f32(v);
  return s;
}
// An output record (x, y, z, n).
inline std::string out_rec(float x, float y, float z, int n) { return f32(x) + f32(y) + f32(z) + i32(n); }
inline std::string separator() { return out_rec(99999.0f, 99999.0f, 99999.0f, 9999); }

// The segmented layout: 0x4B, every record as segments of at most 128 data bytes between
// two equal length bytes (129 for a full segment that the record continues after), 0x82.
inline void append_record(std::string& file, const std::string& data) {
  file += testkit::segmented_record(data);
}
inline std::string segmented(const std::vector<std::string>& records) { return testkit::segmented_file(records); }

// Reads a segmented file back into its records; false when it breaks the layout.
inline bool read_segmented(const std::string& file, std::vector<std::string>& records) {
  std::string why;
  return testkit::segmented_records(file, records, why);
}

// ---- Plane geometry in double precision, for the oracles ---------------------------------

struct P2 {
  double x = 0;
  double y = 0;
};
using Poly = std::vector<P2>;  // a limit contour: its last point repeats its first

// The crossing-number test against every contour of the set: inside when a ray from the
// point towards +x crosses their edges an odd number of times.
inline bool pip(const std::vector<Poly>& set, P2 p) {
  bool in = false;
  for (const Poly& c : set) {
    for (std::size_t i = 0; i + 1 < c.size(); ++i) {
      P2 a = c[i], b = c[i + 1];
      if ((a.y > p.y) != (b.y > p.y)) {
        double xc = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (xc > p.x) in = !in;
      }
    }
  }
  return in;
}

inline double seg_distance(P2 p, P2 a, P2 b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

inline double boundary_distance(const std::vector<Poly>& set, P2 p) {
  double d = 1e300;
  for (const Poly& c : set)
    for (std::size_t i = 0; i + 1 < c.size(); ++i) d = std::min(d, seg_distance(p, c[i], c[i + 1]));
  return d;
}

// A star-shaped contour around (cx, cy): m vertices at jittered angles, radii in [rmin, rmax],
// closed, in either direction.
inline Poly star(std::mt19937& rng, double cx, double cy, int m, double rmin, double rmax) {
  std::uniform_real_distribution<double> jitter(-0.3, 0.3), radius(rmin, rmax), coin(0, 1);
  const double two_pi = 6.283185307179586;
  Poly p;
  for (int k = 0; k < m; ++k) {
    double a = (k + jitter(rng)) * two_pi / m;
    double r = radius(rng);
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  if (coin(rng) < 0.5) p = Poly(p.rbegin(), p.rend());
  p.push_back(p.front());
  return p;
}

// A random limit set in [0, 90] x [0, 90]: blobs in the cells of a 3 x 3 grid, some with a
// hole, some holes with an island.
inline std::vector<Poly> limit_set(std::mt19937& rng) {
  std::uniform_real_distribution<double> coin(0, 1);
  std::uniform_int_distribution<int> outer_m(6, 14), inner_m(6, 10);
  std::vector<Poly> set;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (coin(rng) < 0.35) continue;
      double cx = 15 + 30 * i, cy = 15 + 30 * j;
      set.push_back(star(rng, cx, cy, outer_m(rng), 6, 12));
      if (coin(rng) < 0.5) {
        set.push_back(star(rng, cx, cy, inner_m(rng), 2, 3.5));
        if (coin(rng) < 0.4) set.push_back(star(rng, cx, cy, inner_m(rng), 0.5, 1.2));
      }
    }
  }
  if (set.empty()) set.push_back(star(rng, 45, 45, outer_m(rng), 6, 12));
  return set;
}

}  // namespace fixtures
