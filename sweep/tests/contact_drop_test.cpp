// The tool dropped by the kernel along sections, against the independent reference
// drop-cutter: onto random 3-D contact segments (clipped, sampled into candidates, searched
// with the tool profiles), and onto offset grid elements (cut into section segments).
//
// Bounds on contact segments:
//     lower - 0.005 - 0.0001  <=  kernel  <=  upper + 0.0002
//   lower  the drop of the lower envelope of the slot's profile: the closed-form profile,
//          except that a tabulated slot gives only the rim height (0, less the offset) in
//          its last sample cell (squared distances from INT(D^2 scale)/scale to D^2, the
//          rim sample); a formula slot's profile is never below the closed form;
//   0.005  the clipping to the tool circle passes over a contact segment that cannot raise
//          the height by more than 0.005 (R + the higher end - 0.005 below the height
//          found); the search along a segment stops once its best height changes by less
//          than 0.002, which stays within the same margin;
//   upper  the drop of the profile that dominates the kernel's: for a tabulated slot the
//          closed form at max(0, sqrt(r^2 - 1/scale) - 0.0002) (the samples stand 0.0002
//          closer to the axis and their index is truncated); for a formula slot the closed
//          form 0.0002 closer to the axis plus 0.001, reaching as far as the refinement may
//          step beyond the tool circle (the formula gives the point's own height there).
// A height below the lower bound would be a gouge.
// On grid elements the sections are read directly: exact on planes (within float
// rounding), and below the exact drop on a convex surface by at most the chord error of the
// grid cells; a grid column within 0.001 of the section counts 0.001 beyond it, which may
// raise the height by the surface's slope across the section times 0.001.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/ident.h"
#include "sweep/contact.h"
#include "sweep/tests/kernel_fixture.h"
#include "tools/refdrop/refdrop.h"

ZLM_IDENT("contact_drop_test.cpp ZLM")

namespace {

using namespace sweep;
using kerneltest::Rig;
using kerneltest::Seg3;
using refdrop::P3;

// The random cases: trials per tool, the lower margin and the slopes of the segments (more
// trials, or other slopes, through the environment for longer runs by hand).
int kTrials = std::getenv("DROP_TRIALS") ? std::atoi(std::getenv("DROP_TRIALS")) : 6;
double kLowBound = std::getenv("DROP_LOW") ? std::atof(std::getenv("DROP_LOW")) : 0.0051;
float kMaxSlope = std::getenv("DROP_SLOPE") ? float(std::atof(std::getenv("DROP_SLOPE"))) : 2.0f;
float kMinSlope = std::getenv("DROP_MIN_SLOPE") ? float(std::atof(std::getenv("DROP_MIN_SLOPE"))) : 0.0f;

struct ToolCase {
  const char* name;
  float R, c, offset;
  bool formula;  // the segments' tool in slot 5 (formula) instead of slot 2 (table)
};

// The lowest the kernel's profile of the slot can hold the tool over the segment, as far as
// its search finds the highest point.
double lower_drop(const ToolTable& tt, int slot, float offset, double ax, double ay, const P3& a, const P3& b) {
  const ToolSlot& s = tt.slot(slot);
  const refdrop::Tool exact{double(s.R), double(s.c)};
  if (slot > ToolTable::kTabulatedSlots) return refdrop::drop_segment(exact, ax, ay, a, b);
  const double D = double(s.D);
  const double rim = std::sqrt(std::floor(double(s.D2) * double(s.scale)) / double(s.scale));
  double h = refdrop::drop_segment_within(exact, ax, ay, a, b, std::min(rim, D));
  h = std::max(h, refdrop::highest_within(ax, ay, a, b, D));
  return h == refdrop::NO_CONTACT ? h : h - double(offset);
}

// The highest the kernel's profile of the slot can hold the tool over the segment.
double upper_drop(const ToolTable& tt, int slot, float offset, double ax, double ay, const P3& a, const P3& b) {
  const ToolSlot& s = tt.slot(slot);
  const refdrop::Tool exact{double(s.R), double(s.c)};
  const double D = double(s.D);
  double t0, t1;
  if (slot <= ToolTable::kTabulatedSlots) {
    const double delta = 1.0 / double(s.scale);
    auto prof = [&](double r) {
      const double rj = std::sqrt(std::max(0.0, r * r - delta));
      const double phi = std::max(0.0, rj - 0.0002);
      const double h = refdrop::profile(exact, phi);
      return h == refdrop::NO_CONTACT ? h : h - double(offset);
    };
    const double reach = std::sqrt((D + 0.0002) * (D + 0.0002) + delta);
    if (!refdrop::clip_to_disc(ax, ay, a, b, reach, t0, t1)) return refdrop::NO_CONTACT;
    return refdrop::sampled_drop(prof, ax, ay, a, b, t0, t1, 600);
  }
  if (!refdrop::clip_to_disc(ax, ay, a, b, D, t0, t1)) return refdrop::NO_CONTACT;
  // The refinement may step up to two thirds of a climbing step beyond the piece.
  const double L = (t1 - t0) * (std::fabs(b.x - a.x) + std::fabs(b.y - a.y));
  const double dz = (t1 - t0) * std::fabs(b.z - a.z);
  const int n = std::max(4, int(2.0 * (L + dz) + 1.0));
  const double ext = 0.7 * (t1 - t0) / n;
  const double shift = s.c > 0.0f ? 0.0002 : 0.0;
  auto prof = [&](double r) {
    if (r >= D) return 0.001;
    return refdrop::profile(exact, std::max(0.0, r - shift)) + 0.001;
  };
  return refdrop::sampled_drop(prof, ax, ay, a, b, std::max(0.0, t0 - ext), std::min(1.0, t1 + ext), 600);
}

struct Deviation {
  double low = 0.0, high = 0.0;  // kernel - exact, extremes
  int contacts = 0, samples = 0;
};

// Random segments around a random section; their slopes (height change over horizontal
// length) are drawn in [min_slope, max_slope] when min_slope > 0, else capped at max_slope.
Deviation drop_on_random_segments(const ToolCase& tc, unsigned seed, int trials, double low_bound, float min_slope,
                                  float max_slope) {
  Deviation dev;
  std::mt19937 rng(seed);
  for (int trial = 0; trial < trials; ++trial) {
    Rig rig;
    rig.set_run_tool(tc.R, tc.c);
    if (tc.formula)
      for (int i = 0; i < 3; ++i) rig.tools->enrout(5.0f + float(i), 0.0f, 0.0f, 0);  // slots 2 to 4
    const int slot = rig.tools->enrout(tc.R, tc.c, tc.offset, 3);
    EXPECT_EQ(slot, tc.formula ? 5 : 2);
    const float D = rig.tools->slot(slot).D;
    std::uniform_real_distribution<float> posd(-3.0f, 3.0f);
    const float pos = posd(rng);
    std::uniform_real_distribution<float> xd(pos - 2.0f * D - 0.5f, pos + 2.0f * D + 0.5f), ud(-3.0f, 13.0f),
        zd(0.0f, 3.0f), shortd(-1.0f, 1.0f);
    std::vector<Seg3> segs;
    for (int i = 0; i < 24; ++i) {
      Seg3 s{xd(rng), ud(rng), zd(rng), 0, 0, 0};
      if (i % 3 == 0) {  // a short one
        s.x2 = s.x1 + shortd(rng);
        s.u2 = s.u1 + shortd(rng);
        s.z2 = s.z1 + shortd(rng);
      } else {
        s.x2 = xd(rng);
        s.u2 = ud(rng);
        s.z2 = zd(rng);
      }
      const float hl = std::hypot(s.x2 - s.x1, s.u2 - s.u1), dz = s.z2 - s.z1;
      if (min_slope > 0.0f) {
        std::uniform_real_distribution<float> sd(min_slope, max_slope);
        s.z2 = s.z1 + (dz < 0.0f ? -1.0f : 1.0f) * sd(rng) * hl;
      } else if (std::fabs(dz) > max_slope * hl) {
        s.z2 = s.z1 + (dz < 0.0f ? -1.0f : 1.0f) * max_slope * hl;
      }
      segs.push_back(s);
    }
    const int n = rig.load_segments(pos, 0.0f, 10.0f, segs, slot);
    std::vector<float> us;
    for (int k = 0; k <= 100; ++k) us.push_back(float(k) * 0.1f);
    const std::vector<float> h = rig.heights(pos, 0.0f, 10.0f, 0, n, us);
    const refdrop::Tool exact{double(tc.R) + double(tc.offset), double(tc.c)};
    (void)exact;
    for (std::size_t k = 0; k < us.size(); ++k) {
      double ex = refdrop::NO_CONTACT, lo = refdrop::NO_CONTACT, hi = refdrop::NO_CONTACT;
      for (const Seg3& s : segs) {
        const P3 a{s.x1, s.u1, s.z1}, b{s.x2, s.u2, s.z2};
        ex = std::max(ex, refdrop::drop_segment(exact, pos, us[k], a, b) - double(tc.offset));
        lo = std::max(lo, lower_drop(*rig.tools, slot, tc.offset, pos, us[k], a, b));
        hi = std::max(hi, upper_drop(*rig.tools, slot, tc.offset, pos, us[k], a, b));
      }
      ++dev.samples;
      const std::string where = std::string(tc.name) + " trial " + std::to_string(trial) + " pos " +
                                std::to_string(pos) + " u " + std::to_string(us[k]);
      if (lo == refdrop::NO_CONTACT && hi == refdrop::NO_CONTACT) {
        EXPECT_EQ(h[k], kNoHeight) << where;
        continue;
      }
      if (h[k] != kNoHeight) {
        EXPECT_NE(hi, refdrop::NO_CONTACT) << where;
        EXPECT_LE(double(h[k]), hi + 0.0002) << where << " exact " << lo;
      }
      if (lo != refdrop::NO_CONTACT) {
        ++dev.contacts;
        EXPECT_GE(double(h[k]), lo - low_bound - 0.0001) << where << " (a gouge)";
      }
      if (ex != refdrop::NO_CONTACT && h[k] != kNoHeight) {
        dev.low = std::min(dev.low, double(h[k]) - ex);
        dev.high = std::max(dev.high, double(h[k]) - ex);
      }
    }
  }
  return dev;
}

TEST(ContactDrop, RandomSegmentsAgainstTheReference) {
  const ToolCase cases[] = {
      {"ball 1", 1.0f, 0.0f, 0.0f, false},
      {"ball 3", 3.0f, 0.0f, 0.0f, false},
      {"ball 0.22", 0.22f, 0.0f, 0.0f, false},
      {"bull 0.5 offset 1", 0.5f, 1.0f, 0.0f, false},
      {"flat offset 2", 0.0f, 2.0f, 0.0f, false},
      {"ball 1 registered with offset 0.005", 1.0f, 0.0f, 0.005f, false},
      {"ball 1 by formula", 1.0f, 0.0f, 0.0f, true},
      {"bull 0.5 offset 1 by formula", 0.5f, 1.0f, 0.0f, true},
      {"flat offset 2 by formula", 0.0f, 2.0f, 0.0f, true},
  };
  unsigned seed = 2024;
  for (const ToolCase& tc : cases) {
    const Deviation d = drop_on_random_segments(tc, seed++, kTrials, kLowBound, kMinSlope, kMaxSlope);
    EXPECT_GT(d.contacts, d.samples / 4) << tc.name << ": the fixtures must touch";
    std::printf("  %-40s %5d contacts of %5d samples, kernel - exact in [%.5f, %.5f]\n", tc.name, d.contacts,
                d.samples, d.low, d.high);
  }
}

TEST(ContactDrop, AnEndThatDoesNotRiseIntoThePieceIsTakenAsItsHighest) {
  // A steep piece entering a ball of 3 at its rim nearly along the circle, its high end
  // first: the probe 0.03 into the piece and its middle lie below the end, so the search
  // takes the end's own height, although the exact drop peaks just inside (0.04 higher).
  // This is why the random segments above stay below a slope of 2.
  Rig rig;
  rig.set_run_tool(3.0f, 0.0f);
  const int slot = rig.tools->enrout(3.0f, 0.0f, 0.0f, 3);
  const float a[3] = {-2.9983f, 0.1021f, 11.0085f}, b[3] = {-2.8163f, -1.0337f, 2.8877f};
  float h = kNoHeight;
  ASSERT_TRUE(rig.kernel->contseg(slot, a, b, h));
  EXPECT_EQ(h, rig.tools->hautout(slot, a[0] * a[0] + a[1] * a[1], a[2]));
  const double exact = refdrop::drop_segment(refdrop::Tool{3.0, 0.0}, 0.0, 0.0, P3{a[0], a[1], a[2]}, P3{b[0], b[1], b[2]});
  EXPECT_GT(exact - double(h), 0.03);
  EXPECT_LT(exact - double(h), 0.05);
}

TEST(ContactDrop, EachContactSegmentIsExaminedAtMostOncePerSample) {
  Rig rig;
  rig.set_run_tool(1.0f, 0.0f);
  const int slot = rig.tools->enrout(1.0f, 0.0f, 0.0f, 3);
  // Long segments close together along the section: each has many candidates near every
  // sample.
  std::vector<Seg3> segs;
  for (int i = 0; i < 12; ++i) {
    const float x = -0.6f + 0.1f * float(i);
    segs.push_back({x, -1.0f, 0.1f * float(i % 4), x + 0.05f, 11.0f, 0.3f});
  }
  const int n = rig.load_segments(0.0f, 0.0f, 10.0f, segs, slot);
  ProjectionState st;
  float emax = 10.0f, emin = 0.0f;
  rig.kernel->iniproj(0, n, 0.0f, st, emax, emin, 0.0f, 10.0f);
  int samples_with_repeats = 0;
  for (float u = 0.0f; u <= 10.0f; u += 0.25f) {
    rig.kernel->advance_lists(st, 0.0f, u);
    // Candidates of the near list per segment.
    std::vector<int> near_per_segment(std::size_t(rig.kernel->segments().count) + 1, 0);
    for (int e = 0; e < st.near; ++e)
      ++near_per_segment[std::size_t(rig.kernel->candidates().get(rig.kernel->near_list()[std::size_t(e)]).segment)];
    if (*std::max_element(near_per_segment.begin(), near_per_segment.end()) > 1) ++samples_with_repeats;
    const long long before = rig.kernel->contact_examinations();
    float h = kNoHeight;
    int kind = 0, index = 0;
    rig.kernel->contelem(u, 0.0f, st.near, h, kind, index);
    const auto examined = rig.kernel->examined_list();
    const std::set<int> distinct(examined.begin(), examined.end());
    EXPECT_EQ(distinct.size(), examined.size()) << "u " << u;
    EXPECT_EQ(rig.kernel->contact_examinations() - before, (long long)examined.size()) << "u " << u;
    for (int g = 1; g <= rig.kernel->segments().count; ++g) EXPECT_EQ(rig.kernel->segments()[g].fresh, 1);
    EXPECT_GT(h, kNoHeight);
    EXPECT_LT(index, 0);
  }
  EXPECT_GT(samples_with_repeats, 30) << "segments must have several near candidates";
}

// ---------------------------------------------------------------------------------------
// Grid elements.

// An offset grid cut into patches of 11 x 11 points sharing their borders, as the
// preparation writes them, in the three arrays of the grid point table.
struct OffsetGrid {
  std::vector<float> x, y, z;
  struct Patch {
    int nx, ny, first;
  };
  std::vector<Patch> patches;
};

// The surface point and its unit normal (upwards) at (x, y).
using Surface = std::function<void(double x, double y, double p[3], double n[3])>;

OffsetGrid offset_grid(const Surface& surface, const refdrop::Tool& tool, double x0, double x1, double y0, double y1,
                       int cells_x, int cells_y) {
  // The points of the whole grid, moved to where the tool's reference point stands when the
  // tool touches the surface there: along the normal by R, then horizontally by the centre
  // offset along the normal's horizontal direction (not for a normal within 0.0025 of the
  // vertical).
  const int nx = cells_x + 1, ny = cells_y + 1;
  std::vector<double> gx(std::size_t(nx * ny)), gy(gx.size()), gz(gx.size());
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      double p[3], n[3];
      surface(x0 + (x1 - x0) * i / cells_x, y0 + (y1 - y0) * j / cells_y, p, n);
      double q[3] = {p[0] + tool.R * n[0], p[1] + tool.R * n[1], p[2] + tool.R * n[2]};
      const double h = std::hypot(n[0], n[1]);
      if (tool.c > 0.0 && h > 0.0025) {
        q[0] += tool.c * n[0] / h;
        q[1] += tool.c * n[1] / h;
      }
      const std::size_t k = std::size_t(j * nx + i);
      gx[k] = q[0];
      gy[k] = q[1];
      gz[k] = q[2];
    }
  OffsetGrid g;
  for (int pj = 0; pj < cells_y; pj += 10)
    for (int pi = 0; pi < cells_x; pi += 10) {
      const int px = std::min(10, cells_x - pi) + 1, py = std::min(10, cells_y - pj) + 1;
      g.patches.push_back({px, py, int(g.x.size()) + 1});
      for (int j = 0; j < py; ++j)
        for (int i = 0; i < px; ++i) {
          const std::size_t k = std::size_t((pj + j) * nx + pi + i);
          g.x.push_back(float(gx[k]));
          g.y.push_back(float(gy[k]));
          g.z.push_back(float(gz[k]));
        }
    }
  return g;
}

// The heights of the section x = pos through the grid (section coordinate x, abscissa y).
std::vector<float> grid_heights(const OffsetGrid& g, float pos, const std::vector<float>& us) {
  Rig rig;
  rig.options.tool_reach = 1.0f;
  int count = 0;
  for (const OffsetGrid::Patch& p : g.patches) rig.kernel->intgrille(p.nx, p.ny, p.first, 100, pos, g.x, g.y, g.z, count);
  EXPECT_GT(count, 0);
  return rig.heights(pos, us.front(), us.back(), count, 0, us);
}

TEST(GridDrop, PlanesAreExactForBallBullNoseAndFlatTools) {
  const double gx = 0.3, gy = -0.4, z0 = 1.25;
  Surface plane = [&](double x, double y, double p[3], double n[3]) {
    p[0] = x;
    p[1] = y;
    p[2] = z0 + gx * x + gy * y;
    const double s = std::sqrt(1.0 + gx * gx + gy * gy);
    n[0] = -gx / s;
    n[1] = -gy / s;
    n[2] = 1.0 / s;
  };
  const refdrop::Tool tools[] = {{1.0, 0.0}, {0.5, 1.0}, {0.0, 2.0}, {2.0, 0.0}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> posd(-2.0f, 2.0f);
  for (const refdrop::Tool& t : tools) {
    const OffsetGrid g = offset_grid(plane, t, -8.0, 8.0, -6.0, 16.0, 40, 55);
    for (int trial = 0; trial < 5; ++trial) {
      const float pos = posd(rng);
      std::vector<float> us;
      for (float u = 0.0f; u <= 10.0f; u += 0.07f) us.push_back(u);
      const std::vector<float> h = grid_heights(g, pos, us);
      for (std::size_t k = 0; k < us.size(); ++k) {
        const double exact = refdrop::drop_plane(t, pos, us[k], gx, gy, z0);
        EXPECT_NEAR(double(h[k]), exact, 5e-5) << "R " << t.R << " c " << t.c << " pos " << pos << " u " << us[k];
      }
    }
  }
}

TEST(GridDrop, ASphereCapIsBelowTheExactDropByAtMostTheChordError) {
  const P3 centre{0.0, 5.0, -8.0};
  const double S = 10.0;
  Surface sphere = [&](double x, double y, double p[3], double n[3]) {
    const double dx = x - centre.x, dy = y - centre.y;
    const double dz = std::sqrt(S * S - dx * dx - dy * dy);
    p[0] = x;
    p[1] = y;
    p[2] = centre.z + dz;
    n[0] = dx / S;
    n[1] = dy / S;
    n[2] = dz / S;
  };
  for (const double R : {0.5, 1.0, 3.0}) {
    const refdrop::Tool ball{R, 0.0};
    const double spacing = 0.1;
    const OffsetGrid g = offset_grid(sphere, ball, -6.0, 6.0, -1.0, 11.0, 120, 120);
    // The cells of the offset grid are at most this long (the offset spreads them by
    // (S + R)/S) and their chords lie under the offset sphere by at most d^2 / 8 rho, more
    // in height on its slopes (contact angles here up to 25 degrees).
    const double rho = S + R;
    const double diag = std::sqrt(2.0) * spacing * rho / S / std::cos(0.45);
    const double chord = 2.0 * diag * diag / (8.0 * rho) / std::cos(0.45);
    double worst = 0.0;
    for (const float pos : {-2.0f, -0.55f, 0.0f, 1.3f, 2.5f}) {
      std::vector<float> us;
      for (float u = 2.0f; u <= 8.0f; u += 0.05f) us.push_back(u);
      const std::vector<float> h = grid_heights(g, pos, us);
      for (std::size_t k = 0; k < us.size(); ++k) {
        const double exact = refdrop::drop_sphere(ball, pos, us[k], centre, S);
        const double d = double(h[k]) - exact;
        worst = std::min(worst, d);
        // A grid column within 0.001 of the section (pos 1.3 lies on one) counts 0.001
        // beyond it: the height may rise by the slope across the section times 0.001.
        const double dx = pos - centre.x, dy = us[k] - centre.y;
        const double slope_x = std::fabs(dx) / std::sqrt(rho * rho - dx * dx - dy * dy);
        EXPECT_LE(d, 0.001 * slope_x + 5e-5) << "R " << R << " pos " << pos << " u " << us[k];
        EXPECT_GE(d, -chord - 5e-5) << "R " << R << " pos " << pos << " u " << us[k];
      }
    }
    std::printf("  ball %.1f on a sphere of 10: kernel - exact down to %.6f (chord bound %.6f)\n", R, worst, chord);
  }
}

}  // namespace
