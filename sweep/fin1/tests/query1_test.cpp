#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/ident.h"
#include "sweep/fin1/query1.h"
#include "sweep/tests/kernel_fixture.h"

ZLM_IDENT("query1_test.cpp ZLM")

using namespace sweep;
using namespace sweep::fin1;

namespace {

struct Capture {
  int clearances = 0;
  std::vector<float> us, zs;
  void clearance(const PathPointTable&, float) { ++clearances; }
  void start(float) {}
  void point(float u, float z) {
    us.push_back(u);
    zs.push_back(z);
  }
  void end() {}
};

// A ball tool of radius 1 over one grid contact point and a wall point, with a flat section
// segment and a boundary interval: the unit-step samples against closed forms.
TEST(FirstQuery, UnitStepSamplesOverContactPointsAndSections) {
  kerneltest::Rig rig;
  rig.options.tool_reach = 1.0f;
  ProjectionKernel& k = *rig.kernel;
  PathPointTable* paths = rig.paths.get();
  auto profile = std::make_unique<FirstProfile>();
  profile->build(1.0f, 0.0f, 0.0f);

  const float pos = 5.0f;
  const std::vector<ContactPoint> pts = {
      {5.3f, 12.0f, 2.0f, 1.0f, kMachiningKind},  // a sphere of radius 1 at 0.3 from the section
      {5.0f, 20.0f, 1.0f, 1.0f, kWallKind},  // a wall point: blanked without the mini flag
  };
  int candidates = 0;
  mkcer(k, 0.0f, pts, pos, 0, candidates);
  ASSERT_EQ(candidates, 2);
  int sections = 0;
  k.sections().append(sections, 0.0f, 0.5f, 30.0f, 0.5f, 100, pos);
  k.sections().append(sections, 16.0f, 99998.0f, 17.5f, 99998.0f, 40, pos);

  StrategyArgs a;
  a.candidates = candidates;
  a.sections = sections;
  a.position = pos;
  a.emin = 0.0f;
  a.emax = 30.0f;
  a.wmin = 10.0f;
  a.wmax = 22.0f;
  a.floor = -100.0f;
  a.max_height = -99999.0f;
  FirstQuery q(k, a, *profile, false);
  q.begin();
  Capture w;
  unit_step_projection(q, w, *paths, pos, q.state().u, a.wmax, true);
  ASSERT_EQ(paths->count, 13);  // 10 .. 22
  for (int i = 1; i <= paths->count; ++i) {
    const PathPoint& p = paths->point(i);
    const double u = p.u;
    double want = 0.5, clearance = 0.5;
    int kind = 100;
    const double du = std::fabs(u - 12.0);
    const double reach = std::sqrt(1.0 - 0.09);
    if (du <= reach) {
      const double s = 2.0 + std::sqrt(reach * reach - du * du + 4e-6);
      if (s > want) want = clearance = s, kind = 4;
    }
    const double dw = std::fabs(u - 20.0);
    if (dw <= 1.0) {
      const double s = 1.0 + std::sqrt(1.0 - dw * dw + 4e-6);
      if (s > want) clearance = s, want = 99999.0, kind = 3;  // a wall: blanked
    }
    if (u >= 16.0 && u <= 17.5) want = 99998.0, kind = 40;  // inside the boundary interval
    SCOPED_TRACE(u);
    EXPECT_NEAR(p.z, want, 1e-5);
    EXPECT_NEAR(p.c, clearance, 1e-5);
    EXPECT_EQ(paths->kind(i), kind);
  }
  // The safety height is the highest sample height, walls included.
  EXPECT_NEAR(a.max_height, 2.0 + std::sqrt(0.91 + 4e-6), 1e-5);
  EXPECT_EQ(w.clearances, 1);
  ASSERT_EQ(w.zs.size(), 13u);
  EXPECT_NEAR(w.zs[2], 2.0 + std::sqrt(0.91 + 4e-6), 1e-5);
}

}  // namespace
