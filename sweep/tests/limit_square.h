// A limit square in outil1.bin (segmented records of x, y, 0; 10 to 30 along x, 12 to 28
// along y) over a wave, and the check of a pass file against it: no cutting point lies
// outside the square by more than 0.01.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sweep/tests/fin_zone.h"
#include "sweep/tests/passfiles_bytes.h"

namespace limitsquare {

inline std::string outil_bin() {
  auto pt = [](float x, float y) {
    return passbytes::record(passbytes::real(x) + passbytes::real(y) + passbytes::real(0));
  };
  return passbytes::file(pt(10, 12) + pt(30, 12) + pt(30, 28) + pt(10, 28) + pt(10, 12));
}

// The zonegen arguments: a wave over 0 .. 40 both ways, ball 3, sections 1.5 apart.
inline std::vector<std::string> zone_args(const char* strategy, const char* direction) {
  return {"--radius", "3", "--step", "1.5", "--strategy", strategy, "--direction", direction, "--window", "0,40,0,40",
          "--surface", "wave,x=0,y=0,lx=40,ly=40,z=0,amp=2,wx=20,wy=20,step=1"};
}

// The cutting points (z below 90000) of a pass file, each checked inside the square; their
// count (-1 for a broken file).
inline int cutting_points_inside(const std::string& usi) {
  float tool = 0;
  int d = -1;
  std::vector<finzone::Pass> ps;
  EXPECT_TRUE(finzone::passes(usi, tool, d, ps));
  if (d < 0) return -1;
  int cutting = 0;
  for (const finzone::Pass& p : ps) {
    for (const auto& q : p.points) {
      if (!(std::fabs(q.z) < 90000.0f)) continue;
      ++cutting;
      const float x = d == 0 ? p.position : q.u, y = d == 0 ? q.u : p.position;
      EXPECT_GE(x, 10 - 0.01f);
      EXPECT_LE(x, 30 + 0.01f);
      EXPECT_GE(y, 12 - 0.01f);
      EXPECT_LE(y, 28 + 0.01f);
    }
  }
  return cutting;
}

}  // namespace limitsquare
