#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "sweep/tooltable.h"

ZLM_IDENT("tooltable_test.cpp ZLM")

using namespace sweep;

namespace {

constexpr int kLast = ToolTable::kLastSample;

std::unique_ptr<ToolTable> fresh() { return std::make_unique<ToolTable>(); }

// The scale of a tabulated slot for a reach D, from its definition.
double scale_for(double D) { return 250000.0 / (2.0 * (D + 3.0) * (D + 3.0)); }

// ---- Slots --------------------------------------------------------------------------------

TEST(ToolTableSlots, SameToolTwiceGivesItsSlotAndKeepsItsTable) {
  auto t = fresh();
  EXPECT_EQ(t->enrout(2.0f, 0.0f, 0.0f, 5), 1);
  EXPECT_EQ(t->enrout(1.0f, 0.0f, 0.0f, 0), 2);
  const float first = t->samples(2)[0];
  const float rim = t->samples(2)[int(1.0 * scale_for(1.0))];
  EXPECT_EQ(rim, 0.0f);
  // The same R (0.75 + 0.25), c and type: slot 2 again, and its table is not recomputed
  // with the new offset (it would read 0.25 lower).
  EXPECT_EQ(t->enrout(0.75f, 0.0f, 0.25f, 0), 2);
  EXPECT_EQ(t->count(), 2);
  EXPECT_EQ(t->samples(2)[0], first);
  EXPECT_EQ(t->samples(2)[int(1.0 * scale_for(1.0))], 0.0f);
  // Another type or another centre offset is another tool.
  EXPECT_EQ(t->enrout(1.0f, 0.0f, 0.0f, 3), 3);
  EXPECT_EQ(t->enrout(1.0f, 0.5f, 0.0f, 0), 4);
  EXPECT_EQ(t->enrout(1.0f, 0.0f, 0.0f, 3), 3);
  EXPECT_EQ(t->count(), 4);
}

TEST(ToolTableSlots, SlotsAreTakenInOrderAndStoreTheTool) {
  auto t = fresh();
  struct Case {
    float radius, c, offset;
    int type, slot, count;
  };
  const Case cases[] = {
      {3.0f, 0.0f, 0.0f, 5, 1, 1},     // the enlarged tool first: slot 1, count 1
      {1.0f, 0.0f, 0.005f, 0, 2, 2},   // then every other tool the next slot
      {1.5f, 2.0f, 0.0f, 3, 3, 3},
      {0.0f, 4.0f, 0.0f, 0, 4, 4},     // last tabulated slot
      {2.0f, -0.5f, 0.0f, 0, 5, 5},    // first formula slot
      {1.0f, 0.0f, 0.005f, 0, 2, 5},   // a duplicate
      {0.25f, 0.0f, 0.0f, 3, 6, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.slot);
    EXPECT_EQ(t->enrout(k.radius, k.c, k.offset, k.type), k.slot);
    EXPECT_EQ(t->count(), k.count);
    const ToolSlot& s = t->slot(k.slot);
    const float R = k.radius + k.offset;
    EXPECT_EQ(s.type, k.type);
    EXPECT_EQ(s.R, R);
    EXPECT_EQ(s.R2, R * R);
    EXPECT_EQ(s.D, R + k.c);
    EXPECT_EQ(s.D2, (R + k.c) * (R + k.c));
    EXPECT_EQ(s.c, k.c);
    if (k.slot <= 4)
      EXPECT_NEAR(s.scale, scale_for(R + k.c), 1e-6 * scale_for(R + k.c));
    else
      EXPECT_EQ(s.scale, 0.0f);  // no table
    float c = -1.0f, r = -1.0f;
    int type = -1;
    t->lioutil(k.slot, c, r, type);
    EXPECT_EQ(c, k.c);
    EXPECT_EQ(r, R);
    EXPECT_EQ(type, k.type);
  }
}

TEST(ToolTableSlots, EnlargedToolRewritesSlotOneWithoutGrowing) {
  auto t = fresh();
  ASSERT_EQ(t->enrout(2.0f, 0.0f, 0.0f, 5), 1);
  ASSERT_EQ(t->enrout(1.0f, 0.0f, 0.0f, 0), 2);
  ASSERT_EQ(t->enrout(1.0f, 0.0f, 0.0f, 3), 3);
  const float slot2 = t->samples(2)[100];
  // A new enlarged radius: slot 1 again, the count stays 3.
  EXPECT_EQ(t->enrout(5.0f, 1.0f, 0.0f, 5), 1);
  EXPECT_EQ(t->count(), 3);
  const ToolSlot& s = t->slot(1);
  EXPECT_EQ(s.R, 5.0f);
  EXPECT_EQ(s.D, 6.0f);
  EXPECT_EQ(s.c, 1.0f);
  EXPECT_NEAR(s.scale, scale_for(6.0), 1e-3);
  // Its table is the new tool's: flat R = 5 under the centre, the rim at INT(36 scale).
  EXPECT_EQ(t->samples(1)[0], 5.0f);
  const int rim = int(36.0 * scale_for(6.0));
  EXPECT_EQ(t->samples(1)[rim], 0.0f);
  EXPECT_EQ(t->samples(1)[rim + 1], OUTSIDE_PROFILE);
  EXPECT_GT(t->samples(1)[rim - 1], 0.0f);
  // The same enlarged tool once more: nothing changes.
  EXPECT_EQ(t->enrout(5.0f, 1.0f, 0.0f, 5), 1);
  EXPECT_EQ(t->count(), 3);
  EXPECT_EQ(t->samples(2)[100], slot2);  // the other slots are untouched
}

TEST(ToolTableSlots, EnlargedToolOnAnEmptyTableCountsOne) {
  auto t = fresh();
  EXPECT_EQ(t->count(), 0);
  EXPECT_EQ(t->enrout(1.0f, 0.0f, 0.0f, 5), 1);
  EXPECT_EQ(t->count(), 1);
  EXPECT_EQ(t->enrout(1.0f, 0.0f, 0.0f, 0), 2);  // not a type-5 tool: another slot
}

TEST(ToolTableSlots, EnlargedToolAlwaysTakesSlotOneEvenFromAnotherTool) {
  // The sweep registers its enlarged tool first; a tool registered before it would lose
  // slot 1 to it.
  auto t = fresh();
  EXPECT_EQ(t->enrout(1.0f, 0.0f, 0.0f, 0), 1);
  EXPECT_EQ(t->enrout(3.0f, 0.0f, 0.0f, 5), 1);
  EXPECT_EQ(t->count(), 1);
  EXPECT_EQ(t->slot(1).type, 5);
  EXPECT_EQ(t->slot(1).R, 3.0f);
}

// ---- Samples ------------------------------------------------------------------------------

// Ball of tip radius 1 (centre offset 0), registered as radius + offset = 1: scale 7812.5,
// the rim at sample 7812, samples up to INT(2 * 7812.5) = 15625 filled.
class BallSamples : public ::testing::TestWithParam<float> {};

TEST_P(BallSamples, CentreRimAndBeyond) {
  const float offset = GetParam();
  auto t = fresh();
  ASSERT_EQ(t->enrout(1.0f - offset, 0.0f, offset, 0), 1);
  ASSERT_EQ(t->slot(1).R, 1.0f);
  EXPECT_EQ(t->slot(1).scale, 7812.5f);
  const float* s = t->samples(1);
  // Two float ulps near 1.
  EXPECT_NEAR(s[0], std::sqrt(1.0 - 0.0002 * 0.0002) - offset, 1.2e-7);
  // Just inside the rim: r = sqrt(7811 / 7812.5), small and positive before the offset.
  const double r = std::sqrt(7811.0 / 7812.5);
  const double h = std::sqrt(1.0 - (r - 0.0002) * (r - 0.0002));
  EXPECT_GT(h, 0.0);
  EXPECT_LT(h, 0.05);
  EXPECT_NEAR(s[7811] + offset, h, 1e-5);  // radicand rounding (ulps of 1) over 2h
  EXPECT_EQ(s[7812], -offset);              // the rim
  // Beyond the rim up to twice the squared reach: -99999.0 less the offset (as a float);
  // the rest stays -99999.0.
  for (int j = 7813; j <= 15625; ++j) ASSERT_EQ(s[j], OUTSIDE_PROFILE - offset) << j;
  for (int j = 15626; j <= kLast; ++j) ASSERT_EQ(s[j], OUTSIDE_PROFILE) << j;
  // hautout reads the same samples.
  EXPECT_EQ(t->hautout(1, 7812.2f / 7812.5f, 3.0f), 3.0f - offset);
  EXPECT_NEAR(t->hautout(1, 0.0f, 3.0f), 3.0 + std::sqrt(1.0 - 4e-8) - offset, 4e-7);
}

INSTANTIATE_TEST_SUITE_P(Offsets, BallSamples, ::testing::Values(0.0f, 0.25f, 0.005f));

TEST(ToolTableSamples, FlatBottomBelowTheCentreOffset) {
  struct Case {
    float R, c, offset;
  };
  // Bull-nose, flat end mill (no tip radius), flat end mill with an allowance.
  for (const Case& k : {Case{0.5f, 2.0f, 0.0f}, Case{0.0f, 3.0f, 0.0f}, Case{0.1f, 4.0f, 0.005f}}) {
    SCOPED_TRACE(k.c);
    auto t = fresh();
    ASSERT_EQ(t->enrout(k.R - k.offset, k.c, k.offset, 0), 1);
    ASSERT_EQ(t->enrout(k.R - k.offset, k.c, k.offset, 3), 2);
    for (int i = 3; i <= 4; ++i) t->enrout(float(i), 0.0f, 0.0f, 0);
    ASSERT_EQ(t->enrout(k.R - k.offset, k.c, k.offset, 3), 2);
    ASSERT_EQ(t->enrout(k.R - k.offset, k.c, k.offset, 7), 5);
    const ToolSlot& s = t->slot(1);
    const float* h = t->samples(1);
    // Every sample whose squared distance is below c^2 (one sample off the boundary, where
    // the float root may fall either side).
    const int below = int(double(k.c) * k.c * s.scale) - 1;
    for (int j = 0; j < below; ++j) ASSERT_EQ(h[j], s.R - k.offset) << j;
    // The formula slot: R itself for every r <= c, no offset taken off.
    for (float r : {0.0f, 0.5f * k.c, 0.999f * k.c, k.c}) EXPECT_EQ(t->hautout(5, r * r, 1.0f), 1.0f + s.R) << r;
  }
}

TEST(ToolTableSamples, OffsetIsSubtractedFromEveryFilledSample) {
  // The same tool (R = 1.5, c = 0.5) registered with offset 0 in one table and with
  // offset 0.25 (radius 1.25) in another.
  auto plain = fresh();
  auto lowered = fresh();
  ASSERT_EQ(plain->enrout(1.5f, 0.5f, 0.0f, 0), 1);
  ASSERT_EQ(lowered->enrout(1.25f, 0.5f, 0.25f, 0), 1);
  ASSERT_EQ(plain->slot(1).scale, lowered->slot(1).scale);
  const float scale = plain->slot(1).scale;
  const int filled = int(2.0f * 2.0f * 2.0f * scale) + 1;  // INT(2 D^2 scale) + 1, D = 2
  const int rim = int(4.0f * scale);
  const float* a = plain->samples(1);
  const float* b = lowered->samples(1);
  for (int j = 0; j <= kLast; ++j) {
    const float want = j < filled ? a[j] - 0.25f : a[j];
    ASSERT_EQ(b[j], want) << j;
  }
  EXPECT_EQ(b[rim], -0.25f);
  EXPECT_EQ(b[0], 1.25f);  // the flat bottom R less the offset
  EXPECT_EQ(b[filled - 1], OUTSIDE_PROFILE - 0.25f);
  EXPECT_EQ(b[filled], OUTSIDE_PROFILE);
}

TEST(ToolTableSamples, TipRadiusBelowTheShiftGivesNoNaN) {
  // A flat end mill with an allowance of 0.0001 as its tip radius: the radicand
  // R^2 - (r - 0.0002 - c)^2 is below 0 just outside the bottom; it counts as 0.
  auto t = fresh();
  ASSERT_EQ(t->enrout(0.0001f, 2.0f, 0.0f, 0), 1);
  for (int i = 2; i <= 4; ++i) t->enrout(float(i), 0.0f, 0.0f, 0);
  ASSERT_EQ(t->enrout(0.0001f, 2.0f, 0.0f, 3), 5);
  const float* h = t->samples(1);
  const int rim = int(t->slot(1).D2 * t->slot(1).scale);
  for (int j = 0; j < rim; ++j) {
    ASSERT_FALSE(std::isnan(h[j])) << j;
    ASSERT_GE(h[j], 0.0f) << j;
    ASSERT_LE(h[j], 0.0001f) << j;
  }
  for (float r = 1.99f; r < 2.0001f; r += 0.00001f) {
    const float v = t->hautout(5, r * r, 0.0f);
    ASSERT_FALSE(std::isnan(v)) << r;
    ASSERT_GE(v, 0.0f) << r;
    ASSERT_LE(v, 0.0001f) << r;
  }
  // A ball end of the same tip radius: every r in reach is nearer than 0.0002 to the axis.
  auto b = fresh();
  ASSERT_EQ(b->enrout(0.0001f, 0.0f, 0.0f, 0), 1);
  EXPECT_EQ(b->samples(1)[0], 0.0f);
}

// ---- Lookups at the edges -----------------------------------------------------------------

TEST(ToolTableLookup, FormulaAtExactlyTheReachGivesTheBase) {
  auto t = fresh();
  for (int i = 1; i <= 4; ++i) t->enrout(float(i), 0.0f, 0.0f, 0);
  ASSERT_EQ(t->enrout(1.0f, 2.0f, 0.0f, 0), 5);    // bull-nose, (R + c)^2 = 9
  ASSERT_EQ(t->enrout(1.5f, 0.0f, 0.0f, 3), 6);    // ball, R^2 = 2.25
  ASSERT_EQ(t->enrout(0.75f, 0.0f, 0.5f, 0), 7);   // ball with an offset: R = 1.25
  for (int s = 5; s <= 7; ++s) {
    SCOPED_TRACE(s);
    const ToolSlot& k = t->slot(s);
    const float reach2 = k.c > 0.0f ? k.D2 : k.R2;
    EXPECT_EQ(t->hautout(s, reach2, 7.5f), 7.5f);
    EXPECT_EQ(t->hautout(s, reach2 * 4.0f, 7.5f), 7.5f);
    EXPECT_EQ(t->hautout(s, 1.0e12f, -3.0f), -3.0f);
    // Just inside: above the base. The bull-nose at r = D - 0 gives sqrt(R^2 - (R -
    // 0.0002)^2), about sqrt(0.0004 R); the ball sqrt(0 + 0.000001).
    const float inside = std::nextafter(reach2, 0.0f);
    EXPECT_GT(t->hautout(s, inside, 7.5f), 7.5f);
    EXPECT_LT(t->hautout(s, inside, 7.5f), 7.5f + 0.03f);
    const double above = double(t->hautout(s, inside, 0.0f));
    if (k.c > 0.0f) {
      const double d = std::sqrt(double(inside)) - k.c - 0.0002;
      EXPECT_NEAR(above, std::sqrt(double(k.R2) - d * d), 5e-5);  // float root of r^2 over 2h
    } else {
      EXPECT_NEAR(above, std::sqrt(double(k.R2) - inside + 1e-6), 1e-6);
    }
    // The formula form of the call leaves r^2 as it was.
    float r2 = inside, h = 0.0f;
    t->hautout(s, r2, 7.5f, h);
    EXPECT_EQ(r2, inside);
    EXPECT_EQ(h, t->hautout(s, inside, 7.5f));
  }
  EXPECT_NEAR(t->hautout(6, 0.0f, 0.0f), std::sqrt(2.25 + 1e-6), 3e-7);
  EXPECT_NEAR(t->hautout(7, 0.0f, 0.0f), std::sqrt(1.5625 + 1e-6), 3e-7);  // no offset taken off
}

TEST(ToolTableLookup, TabulatedSideBeyondTheToolDiameter) {
  auto t = fresh();
  ASSERT_EQ(t->enrout(1.0f, 1.0f, 0.0f, 0), 1);    // D = 2, diameter 4
  ASSERT_EQ(t->enrout(1.5f, 0.0f, 0.005f, 0), 2);  // D = 1.505
  for (int s = 1; s <= 2; ++s) {
    SCOPED_TRACE(s);
    const ToolSlot& k = t->slot(s);
    const float diameter = 2.0f * k.D;
    for (float r : {diameter, 1.5f * diameter, k.D + 3.0f, 10.0f * diameter, 1.0e4f}) {
      SCOPED_TRACE(r);
      EXPECT_EQ(t->hautout(s, r * r, 12.0f), 12.0f + OUTSIDE_PROFILE);
    }
    // Just beyond the rim sample, inside twice the squared reach: -99999.0 less the offset.
    const float rim_next = (std::floor(k.D2 * k.scale) + 1.5f) / k.scale;
    const float offset = s == 2 ? 0.005f : 0.0f;
    EXPECT_EQ(t->hautout(s, rim_next, 12.0f), 12.0f + (OUTSIDE_PROFILE - offset));
    // Not a number reads the last sample too.
    EXPECT_EQ(t->hautout(s, std::nanf(""), 12.0f), 12.0f + OUTSIDE_PROFILE);
  }
  // The sweep's form of the call: r^2 becomes r^2 * scale.
  float r2 = 100.0f, h = 0.0f;
  t->hautout(1, r2, 1.0f, h);
  EXPECT_EQ(r2, 100.0f * t->slot(1).scale);
  EXPECT_EQ(h, 1.0f + OUTSIDE_PROFILE);
  r2 = 0.25f;
  t->hautout(1, r2, 1.0f, h);
  EXPECT_EQ(r2, 0.25f * t->slot(1).scale);
  EXPECT_EQ(h, 2.0f);  // inside the flat bottom: R = 1
  // hautr2 on slot 1: the same lookup, clamped at the last sample.
  r2 = 1.0e20f;
  t->hautr2(r2, 5.0f, h);
  EXPECT_EQ(r2, 1.0e20f * t->slot(1).scale);
  EXPECT_EQ(h, 5.0f + OUTSIDE_PROFILE);
  r2 = 0.25f;
  t->hautr2(r2, 5.0f, h);
  EXPECT_EQ(h, 6.0f);
}

// ---- Table against formula against the exact profile -------------------------------------

struct Shape {
  const char* name;
  float R, c;
};

void PrintTo(const Shape& k, std::ostream* os) { *os << k.name << " R=" << k.R << " c=" << k.c; }

// The exact profile of the tool at horizontal distance r (r < R + c).
double exact(const Shape& k, double r) {
  if (k.c <= 0.0f) return std::sqrt(std::max(0.0, double(k.R) * k.R - r * r));
  if (r <= k.c) return k.R;
  const double d = r - k.c;
  return std::sqrt(std::max(0.0, double(k.R) * k.R - d * d));
}

// The profile with the distance from the tip-radius centre taken 0.0002 shorter (never
// below 0): the most that the table's shift or the formula's shift can give.
double shifted(const Shape& k, double r) {
  if (k.c <= 0.0f) {
    const double d = std::max(0.0, r - 0.0002);
    return std::sqrt(std::max(0.0, double(k.R) * k.R - d * d));
  }
  if (r <= k.c) return k.R;
  const double d = std::max(0.0, r - k.c - 0.0002);
  return std::sqrt(std::max(0.0, double(k.R) * k.R - d * d));
}

// The formula's own value, in double: the ball's radicand is raised by 0.000001.
double formula(const Shape& k, double r2) {
  if (k.c <= 0.0f) return std::sqrt(double(k.R) * k.R - r2 + 1e-6);
  return shifted(k, std::sqrt(r2));
}

class TableAgainstFormula : public ::testing::TestWithParam<Shape> {};

// The same tool in a tabulated slot (2) and in a formula slot (5). At a squared distance
// r2 inside the reach, with j = INT(r2 scale) and rj = sqrt(j / scale) <= r:
//   lower: both give at least the exact profile p(r), less tol;
//   upper: the table gives at most shifted(rj), the formula at most its own exact value;
// so they agree within the quantisation: the band from p(r) to the larger upper bound.
// tol = 2e-6 (float rounding of heights up to 4, and the shift's deficit of at most
// 0.0002^2 / 2R = 4e-8 near the axis or the flat bottom's edge, for R >= 0.5) plus the
// float rounding of the radicand (8 float epsilons of the squared reach) seen through the
// root: min(sqrt(e), e / 2h).
// The rim bucket, INT(D^2 scale) <= r2 scale < D^2 scale, answers the rim (0 less the
// offset) by design, below the exact profile by less than sqrt(2 / scale).
TEST_P(TableAgainstFormula, BothAtLeastTheExactProfileAndAgreeWithinTheQuantisation) {
  const Shape k = GetParam();
  auto t = fresh();
  ASSERT_EQ(t->enrout(9.0f, 0.0f, 0.0f, 5), 1);
  ASSERT_EQ(t->enrout(k.R, k.c, 0.0f, 0), 2);
  ASSERT_EQ(t->enrout(1.0f, 0.0f, 0.0f, 0), 3);
  ASSERT_EQ(t->enrout(2.0f, 0.0f, 0.0f, 0), 4);
  ASSERT_EQ(t->enrout(k.R, k.c, 0.0f, 3), 5);
  const double D = double(k.R) + k.c;
  const double scale = t->slot(2).scale;
  const int rim = int(float(D * D) * float(scale));
  const double e = 8.0 * FLT_EPSILON * std::max(1.0, D * D);
  auto tol = [&](double h) { return 2e-6 + std::min(std::sqrt(e), e / (2.0 * std::max(h, 1e-12))); };

  std::vector<float> points;
  const int n = 60000;
  for (int i = 0; i < n; ++i) points.push_back(float(D * D * i / n));
  for (int j = 0; j < rim; j += 3) points.push_back(float(j / scale));  // on the samples
  for (double f : {0.1, 0.5, 0.9}) points.push_back(float((rim + f * (D * D * scale - rim)) / scale));
  double widest = 0.0;
  int checked = 0, in_rim = 0;
  for (float r2 : points) {
    if (double(r2) >= D * D) continue;
    const double r = std::sqrt(double(r2));
    const double p = exact(k, r);
    const float tab = t->hautout(2, r2, 0.0f);
    const float form = t->hautout(5, r2, 0.0f);
    ASSERT_FALSE(std::isnan(tab) || std::isnan(form)) << r2;
    // The formula.
    ASSERT_GE(form, p - tol(p)) << k.name << " formula below the exact profile at r2 = " << r2;
    ASSERT_LE(form, formula(k, r2) + tol(p)) << k.name << " formula at r2 = " << r2;
    const int j = int(r2 * float(scale));
    if (j >= rim) {
      ASSERT_EQ(tab, 0.0f) << r2;
      ASSERT_LT(p, std::sqrt(2.0 / scale)) << r2;
      ++in_rim;
      continue;
    }
    const double rj = std::sqrt(j / scale);
    const double upper = std::max(shifted(k, rj), formula(k, r2));
    ASSERT_GE(tab, p - tol(p)) << k.name << " table below the exact profile at r2 = " << r2;
    ASSERT_LE(tab, shifted(k, rj) + tol(p)) << k.name << " table at r2 = " << r2;
    ASSERT_LE(std::abs(double(tab) - form), upper - p + 2.0 * tol(p)) << k.name << " r2 = " << r2;
    widest = std::max(widest, std::abs(double(tab) - form));
    ++checked;
  }
  EXPECT_GT(checked, n / 2);
  // (A reach whose D^2 scale is a whole number has an empty rim bucket: ball3, bull.)
  if (D * D * scale - rim > 0.01) {
    EXPECT_GT(in_rim, 0);
  }
  // Away from the rim (h >= R / 4 on the rounded part) the two agree to a few thousandths:
  // d(h)/d(r2) = 1 / 2h there, over one sample of 1 / scale, plus the shift's 0.0002 r / h.
  double away = 0.0;
  for (float r2 : points) {
    const double r = std::sqrt(double(r2));
    if (r >= D || exact(k, r) < 0.25 * k.R) continue;
    away = std::max(away, double(std::abs(t->hautout(2, r2, 0.0f) - t->hautout(5, r2, 0.0f))));
  }
  const double bound = k.R > 0.0f ? (1.0 / scale + 0.0004 * D) / (0.5 * k.R) + 4e-6 : 4e-6;
  EXPECT_LE(away, bound) << k.name << " widest " << widest;
}

INSTANTIATE_TEST_SUITE_P(Tools, TableAgainstFormula,
                         ::testing::Values(Shape{"ball3", 3.0f, 0.0f}, Shape{"ball05", 0.5f, 0.0f},
                                           Shape{"bull", 1.0f, 2.0f}, Shape{"bull_small", 0.5f, 5.0f},
                                           Shape{"flat", 0.0f, 4.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Geometry routines -------------------------------------------------------------------

TEST(ToolTableGeometry, SegmentInsideTheVerticalCylinder) {
  struct Case {
    float x, y, z, dx, dy, dz, r2;
    int flag;
    float t1, t2;  // expected parameters of the piece
  };
  const Case cases[] = {
      {-2.0f, 0.0f, 1.0f, 4.0f, 0.0f, 2.0f, 1.0f, 1, 0.25f, 0.75f},  // through the axis
      {-0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1, 0.0f, 1.0f},    // wholly inside: clipped to [0, 1]
      {-2.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f, 1, 0.5f, 1.0f},    // ends at the axis
      {-3.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f},    // stops before the circle
      {2.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f},     // starts after it
      {-2.0f, 1.0f, 0.0f, 4.0f, 0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f},    // tangent: disc = 0
      {-2.0f, 2.0f, 0.0f, 4.0f, 0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f},    // misses
      {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 1.0f, 0, 0.0f, 0.0f},     // vertical: no direction
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x * 10 + k.y);
    float o[6] = {-7.0f, -7.0f, -7.0f, -7.0f, -7.0f, -7.0f};
    int flag = 0;
    intsegc(k.x, k.y, k.z, k.dx, k.dy, k.dz, k.r2, o[0], o[1], o[2], o[3], o[4], o[5], flag);
    EXPECT_EQ(flag, k.flag);
    if (!k.flag) {
      for (float v : o) EXPECT_EQ(v, -7.0f);  // nothing written
      continue;
    }
    EXPECT_NEAR(o[0], k.x + k.t1 * k.dx, 1e-6);
    EXPECT_NEAR(o[1], k.y + k.t1 * k.dy, 1e-6);
    EXPECT_NEAR(o[2], k.z + k.t1 * k.dz, 1e-6);
    EXPECT_NEAR(o[3], k.x + k.t2 * k.dx, 1e-6);
    EXPECT_NEAR(o[4], k.y + k.t2 * k.dy, 1e-6);
    EXPECT_NEAR(o[5], k.z + k.t2 * k.dz, 1e-6);
  }
}

TEST(ToolTableGeometry, RotationsAndBoxes) {
  float m[9];
  rep3x3(1.0f, 1.0f, 4.0f, 5.0f, m);  // direction (0.6, 0.8)
  const float want[9] = {0.8f, -0.6f, 0.0f, 0.6f, 0.8f, 0.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], want[i], 1e-7) << i;

  float x, y, z;
  app3x3(1.0f, 2.0f, 3.0f, x, y, z, m);
  EXPECT_NEAR(x, 0.8 - 1.2, 1e-6);
  EXPECT_NEAR(y, 0.6 + 1.6, 1e-6);
  EXPECT_NEAR(z, 3.0, 1e-6);
  const float identity_mark[9] = {-9999.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
  app3x3(1.0f, 2.0f, 3.0f, x, y, z, identity_mark);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 2.0f);
  EXPECT_EQ(z, 3.0f);

  // A row-major matrix with distinct entries shows which ones each turn uses.
  const float a[9] = {2.0f, 3.0f, 100.0f, 5.0f, 7.0f, 100.0f, 100.0f, 100.0f, 100.0f};
  rot2d(1.0f, 10.0f, x, y, a);
  EXPECT_EQ(x, 2.0f + 30.0f);
  EXPECT_EQ(y, 5.0f + 70.0f);
  rot2dq(1.0f, 10.0f, x, y, a);
  EXPECT_EQ(x, 2.0f + 50.0f);
  EXPECT_EQ(y, 3.0f + 70.0f);
  x = 1.0f;
  y = 10.0f;
  rot2dp(x, y, a);
  EXPECT_EQ(x, 32.0f);
  EXPECT_EQ(y, 75.0f);

  // A quarter turn (x, y) -> (-y, x) of the rectangle [1, 3] x [2, 6].
  const float quarter[9] = {0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  float x0, x1, y0, y1;
  boxrot(1.0f, 3.0f, 2.0f, 6.0f, x0, x1, y0, y1, quarter);
  EXPECT_EQ(x0, -6.0f);
  EXPECT_EQ(x1, -2.0f);
  EXPECT_EQ(y0, 1.0f);
  EXPECT_EQ(y1, 3.0f);

  float bx0 = 999999.0f, bx1 = -999999.0f, by0 = 999999.0f, by1 = -999999.0f;
  ajbox(1.0f, -2.0f, bx0, bx1, by0, by1);
  ajbox(-1.0f, 4.0f, bx0, bx1, by0, by1);
  ajbox(0.0f, 0.0f, bx0, bx1, by0, by1);
  EXPECT_EQ(bx0, -1.0f);
  EXPECT_EQ(bx1, 1.0f);
  EXPECT_EQ(by0, -2.0f);
  EXPECT_EQ(by1, 4.0f);
}

}  // namespace
