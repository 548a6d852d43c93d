// The zones, tools and strategies on which the section sweeps (sweepfin2, sweepfin1) are run
// as processes after sweepprep, and the reference drop-cutter (tools/refdrop) dropping the
// same tool onto the same grids to check their passes.
//
// Surfaces: a sphere cap over a plane, a wave, a V-groove of two tilted planes, a cylinder.
// Tools: ball (P(3) 3), bull-nose (P(3) 1, outer radius 3), flat (P(3) 0, outer radius 3).
// A sample is checked when no border of a surface lies within the tool's reach + 1 of its
// axis (the sweep rolls the tool around a border only with the boundary curves, which these
// zones do not have), the V-groove's shared crease excepted. The grid bound:
//     0.005 + s_grid + s_offset + c 0.0025
// s_grid and s_offset are the chord sags h^2 k / 8 of the grid and of its offset (h the
// cell diagonal, k the largest curvature of the surface and of its offset); c 0.0025 is
// the horizontal shift that the offset leaves out where a normal is within 0.0025 of
// vertical. Adaptive strategies (201, 601) are checked at every vertex, and their chords
// (at their midpoints) where the slope is under 45 degrees may lie below the lowest height
// allowed by P(9) + 0.001 at most.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "sweep/tests/fin_zone.h"
#include "tools/refdrop/refdrop.h"
#include "tools/testkit/fault_sweep.h"
#include "tools/zonegen/options.h"

namespace dropcases {

using finzone::Pass;
using finzone::Zone;

struct Rect {
  double x0, x1, y0, y1;
  // The signed distance inside (positive) or outside (negative) the rectangle's border.
  double inside(double x, double y) const { return std::min({x - x0, x1 - x, y - y0, y1 - y}); }
};

struct Shape {
  const char* name;
  std::vector<std::string> surfaces;  // zonegen --surface texts
  std::vector<Rect> footprints;       // one per surface
  std::vector<std::string> window;    // zonegen --window
  double curvature;                   // the largest curvature of the surfaces
  double spacing;                     // the largest grid spacing
  bool crease = false;                // the V-groove: the footprints' union counts
  const char* step = "2";             // between sections
};

inline const std::vector<Shape>& shapes() {
  static const auto* s = new std::vector<Shape>{
      {"sphere cap over a plane",
       {"sphere,r=30,x=20,y=20,z=-10,half=15,step=1", "plane,x=0,y=0,lx=40,ly=40,z=0,step=2"},
       {{5, 35, 5, 35}, {0, 40, 0, 40}},
       {"0,40,0,40"},
       1.0 / 30.0,
       2.0},
      {"wave", {"wave,x=0,y=0,lx=40,ly=40,z=0,amp=2,wx=40,wy=40,step=0.5"}, {{0, 40, 0, 40}}, {"0,40,0,40"},
       2.0 * (2.0 * M_PI / 40.0) * (2.0 * M_PI / 40.0), 0.5, false, "4.5"},
      {"V-groove",
       {"plane,x=0,y=0,lx=20,ly=40,z=10,sx=-0.5,step=1", "plane,x=20,y=0,lx=20,ly=40,z=0,sx=0.5,step=1"},
       {{0, 20, 0, 40}, {20, 40, 0, 40}},
       {"0,40,0,40"},
       0.0,
       1.0,
       true},
      {"cylinder", {"cylinder,axis=x,r=20,length=40,x=0,y=0,z=0,a0=30,a1=150,nu=41,nv=61"}, {{0, 40, -17.32, 17.32}},
       {"0,40,-17,17"}, 1.0 / 20.0, 1.0},
  };
  return *s;
}

struct ToolCase {
  const char* name;
  double p3, p4;
};
inline const std::vector<ToolCase>& tools() {
  static const auto* t = new std::vector<ToolCase>{{"ball", 3, 0}, {"bull-nose", 1, 3}, {"flat", 0, 3}};
  return *t;
}

inline refdrop::Tool tool_of(const ToolCase& t) { return refdrop::Tool{t.p3, t.p4 != 0 ? t.p4 - t.p3 : 0.0}; }

struct Reference {
  std::vector<refdrop::Grid> grids;
  const Shape* shape;
  refdrop::Tool tool;
  double margin;  // the tool's reach + 1

  explicit Reference(const Shape& s, const refdrop::Tool& t) : shape(&s), tool(t) {
    margin = refdrop::reach(t) + 1.0;
    for (const std::string& text : s.surfaces) {
      zonegen::Surface sf;
      std::string error;
      EXPECT_TRUE(zonegen::parse_surface(text, sf, error)) << error;
      refdrop::Grid g;
      g.nx = sf.grid.nu;
      g.ny = sf.grid.nv;
      for (const auto& p : sf.grid.points) g.points.push_back({p.x, p.y, p.z});
      grids.push_back(std::move(g));
    }
  }
  bool checked(double x, double y) const {
    if (shape->crease) {
      Rect u{1e9, -1e9, 1e9, -1e9};
      for (const Rect& r : shape->footprints)
        u = {std::min(u.x0, r.x0), std::max(u.x1, r.x1), std::min(u.y0, r.y0), std::max(u.y1, r.y1)};
      return u.inside(x, y) >= margin;
    }
    bool inside_any = false;
    for (const Rect& r : shape->footprints) {
      const double d = r.inside(x, y);
      if (std::fabs(d) < margin) return false;
      if (d > 0) inside_any = true;
    }
    return inside_any;
  }
  // The drop of `t` (the reference's tool unless given) onto every grid, each cut down first
  // to the rows and columns that can lie within the tool's reach (x depends on the column
  // alone and y on the row alone in these grids), so that the brute force stays small.
  double height(double x, double y) const { return height(tool, x, y); }
  double height(const refdrop::Tool& t, double x, double y) const {
    double h = refdrop::NO_CONTACT;
    const double r = refdrop::reach(t) + shape->spacing + 1e-6;
    for (const refdrop::Grid& g : grids) {
      int i0 = g.nx, i1 = -1, j0 = g.ny, j1 = -1;
      for (int i = 0; i < g.nx; ++i)
        if (std::fabs(g.at(i, 0).x - x) <= r) i0 = std::min(i0, i), i1 = std::max(i1, i);
      for (int j = 0; j < g.ny; ++j)
        if (std::fabs(g.at(0, j).y - y) <= r) j0 = std::min(j0, j), j1 = std::max(j1, j);
      if (i1 < i0 || j1 < j0) continue;
      i0 = std::max(0, i0 - 1), i1 = std::min(g.nx - 1, i1 + 1);
      j0 = std::max(0, j0 - 1), j1 = std::min(g.ny - 1, j1 + 1);
      refdrop::Grid sub;
      sub.nx = i1 - i0 + 1;
      sub.ny = j1 - j0 + 1;
      sub.rising_diagonal = g.rising_diagonal;
      for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) sub.points.push_back(g.at(i, j));
      h = std::max(h, refdrop::drop_grid(t, x, y, sub));
    }
    return h;
  }
  double bound() const {
    const double h2 = 2.0 * shape->spacing * shape->spacing;  // the cell diagonal squared
    const double k = shape->curvature;
    const double R = tool.R;
    const double ko = k > 0 ? k / std::max(0.2, 1.0 - R * k) : 0.0;
    return 0.005 + h2 * k / 8.0 + h2 * ko / 8.0 + std::max(0.0, tool.c) * 0.0025;
  }
};

// The heights a sweep may give at an axis.
struct Allowed {
  double low, high;
};
using Bound = std::function<Allowed(const Reference& ref, double x, double y)>;

// Within the grid bound of the reference drop, both ways (sweepfin2).
inline Allowed around_the_drop(const Reference& ref, double x, double y) {
  const double h = ref.height(x, y), b = ref.bound();
  return {h - b, h + b};
}

// The tool with its radius enlarged by 0.05 (the first-generation contact points' radius).
inline refdrop::Tool enlarged(const refdrop::Tool& t) { return {t.R + 0.05, t.c}; }

// The first-generation bound (sweepfin1): not below the drop by more than the grid bound,
// not above the drop of the enlarged tool by more than 0.01.
inline Allowed first_generation_bound(const Reference& ref, double x, double y) {
  return {ref.height(x, y) - ref.bound(), ref.height(enlarged(ref.tool), x, y) + 0.01};
}

struct Counts {
  int checked = 0, chords = 0;
};

// Every point of the passes (z below 90000) at a checked axis within the heights allowed;
// with `chords` the chords between vertices too, not below the lowest allowed by more than
// p9 + 0.001.
inline void check_passes(const std::vector<Pass>& passes, int direction, const Reference& ref, const Bound& allowed,
                         bool chords, double p9, Counts& n) {
  for (const Pass& p : passes) {
    for (std::size_t i = 0; i < p.points.size(); ++i) {
      const auto& a = p.points[i];
      if (!(std::fabs(a.z) < 90000.0f)) continue;
      const double x = direction == 0 ? p.position : a.u, y = direction == 0 ? a.u : p.position;
      if (ref.checked(x, y)) {
        ++n.checked;
        const Allowed w = allowed(ref, x, y);
        EXPECT_GE(a.z, w.low) << "position " << p.position << " u " << a.u;
        EXPECT_LE(a.z, w.high) << "position " << p.position << " u " << a.u;
      }
      if (!chords || i + 1 >= p.points.size()) continue;
      const auto& b = p.points[i + 1];
      if (!(std::fabs(b.z) < 90000.0f) || b.u == a.u) continue;
      if (std::fabs((b.z - a.z) / (b.u - a.u)) >= 1.0) continue;
      const double u = a.u + 0.5 * (b.u - a.u), z = a.z + 0.5 * (b.z - a.z);
      const double cx = direction == 0 ? p.position : u, cy = direction == 0 ? u : p.position;
      if (!ref.checked(cx, cy)) continue;
      ++n.chords;
      EXPECT_GE(z, allowed(ref, cx, cy).low - (p9 + 0.001)) << "chord at position " << p.position << " u " << u;
    }
  }
}

struct Run {
  int strategy;
  int direction;
  int sweep_mode;
  bool con3d;
};

inline const std::vector<Run>& runs() {
  static const auto* r = new std::vector<Run>{
      {203, 0, 1, false}, {203, 1, 3, false}, {202, 1, 1, false}, {202, 0, 3, false},
      {201, 0, 1, false}, {201, 1, 3, false}, {601, 0, 1, true},  {601, 1, 3, false},
  };
  return *r;
}

// The zonegen arguments of a shape, a tool and a run.
inline std::vector<std::string> zone_args(const Shape& s, const ToolCase& t, const Run& r) {
  std::vector<std::string> args = {"--radius",    std::to_string(t.p3),        "--outer-radius",
                                   std::to_string(t.p4), "--step", s.step, "--direction", std::to_string(r.direction),
                                   "--sweep-mode", std::to_string(r.sweep_mode), "--strategy",
                                   std::to_string(r.strategy), "--window", s.window[0]};
  for (const std::string& sf : s.surfaces) {
    args.push_back("--surface");
    args.push_back(sf);
  }
  return args;
}

// What a sweep program writes differently.
struct Program {
  const char* name;
  Bound allowed;
  bool clearance_in_mode_1;  // projection mode 1 (strategy 201) writes clearance paths
};

// sweepprep and the program on one shape, tool and run; the passes (and the clearance
// paths where there are some) checked against the reference drop.
inline void run_case(const Program& prog, const Shape& s, const ToolCase& t, const Run& r) {
  SCOPED_TRACE(std::string(prog.name) + ": " + s.name + ", " + t.name + ", strategy " + std::to_string(r.strategy) +
               ", direction " + std::to_string(r.direction) + ", sweep mode " + std::to_string(r.sweep_mode) +
               (r.con3d ? ", con3d.tmp" : ""));
  Zone z(zone_args(s, t, r));
  if (r.con3d) z.put_tmp("con3d.tmp", "");
  z.prepare_and_sweep(prog.name);
  if (::testing::Test::HasFatalFailure()) return;
  const Reference ref(s, tool_of(t));
  float tool = 0;
  int direction = -1;
  std::vector<Pass> passes, clearance;
  Counts n;
  const bool corner = r.strategy == 601;
  const std::string usi = z.zone(corner ? "outil1.usiNEW" : "outil1.usi");
  ASSERT_TRUE(finzone::passes(z.tmp("dega.res"), tool, direction, clearance));
  EXPECT_EQ(tool, float(t.p3));
  EXPECT_EQ(direction, r.direction);
  if (!corner || r.con3d) {
    ASSERT_TRUE(finzone::passes(usi, tool, direction, passes)) << testkit::hex(usi.substr(0, 64));
    EXPECT_EQ(tool, float(t.p3));
    EXPECT_EQ(direction, r.direction);
    ASSERT_FALSE(passes.empty());
  }
  if (corner) {
    EXPECT_FALSE(z.in_zone("outil1.usi"));
  }
  const bool adaptive = r.strategy == 201 || corner;
  check_passes(passes, r.direction, ref, prog.allowed, adaptive, 0.01, n);
  if (corner || (r.strategy == 201 && prog.clearance_in_mode_1)) {
    // The clearance paths hold the heights before blanking: here the same heights.
    Counts m;
    check_passes(clearance, r.direction, ref, prog.allowed, false, 0.01, m);
    if (r.strategy == 201) {
      // A clearance path for every section, also where the pass writer left nothing.
      EXPECT_GE(clearance.size(), passes.size());
      for (const Pass& p : passes) {
        EXPECT_TRUE(std::any_of(clearance.begin(), clearance.end(),
                                [&](const Pass& c) { return c.position == p.position && c.points.size() >= 2; }))
            << "no clearance path at " << p.position;
      }
    }
  }
  if (r.strategy == 202 || r.strategy == 203) {
    // Pass and clearance sections pair one to one, and where the tool cuts the clearance is
    // the height.
    ASSERT_EQ(passes.size(), clearance.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
      EXPECT_EQ(passes[i].position, clearance[i].position);
      const Pass& c = clearance[i];
      for (const auto& q : passes[i].points) {
        if (!(std::fabs(q.z) < 90000.0f)) continue;
        for (const auto& k : c.points) {
          if (k.u == q.u) {
            EXPECT_EQ(k.z, q.z);
          }
        }
      }
    }
  }
  if (!corner || r.con3d) {
    EXPECT_GT(n.checked + n.chords, 10);
  }

  // The sweep runs across the window in the direction of the sweep mode.
  if (passes.size() >= 2) {
    if (r.sweep_mode == 3) {
      EXPECT_GT(passes[0].position, passes[1].position);
    } else {
      EXPECT_LT(passes[0].position, passes[1].position);
    }
  }
}

// Every run of one tool on one shape.
inline void run_shape_tool(const Program& prog, int shape, int tool) {
  // The runs at the same time, each in a zone of its own.
  testkit::run_cases(runs().size(), [&](std::size_t i) {
    run_case(prog, shapes()[std::size_t(shape)], tools()[std::size_t(tool)], runs()[i]);
  });
}

// The name of a (shape, tool) test parameter: "WaveBullNose".
inline std::string shape_tool_name(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  const char* shape_names[] = {"SphereCapOverAPlane", "Wave", "VGroove", "Cylinder"};
  const char* tool_names[] = {"Ball", "BullNose", "Flat"};
  return std::string(shape_names[std::get<0>(info.param)]) + tool_names[std::get<1>(info.param)];
}

// Every shape with every tool, as test parameters.
inline auto every_shape_and_tool() {
  return ::testing::Combine(::testing::Range(0, int(shapes().size())), ::testing::Range(0, int(tools().size())));
}

}  // namespace dropcases
