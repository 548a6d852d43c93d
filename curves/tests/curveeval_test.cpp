// Curve evaluation against closed forms computed here in double precision: binomial terms
// and de Casteljau for Beziers, Horner for polynomials, de Boor for B-splines and NURBS,
// r (cos t, sin t) + c and the row-vector frame for arcs; the distance, radius and step
// rules against their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "curves/blockstore.h"
#include "curves/curveeval.h"

using namespace curves;

namespace {

struct V3 {
  double x, y, z;
};

V3 casteljau(std::vector<V3> p, double t) {
  for (std::size_t r = 1; r < p.size(); ++r)
    for (std::size_t i = 0; i + r < p.size(); ++i)
      p[i] = {(1 - t) * p[i].x + t * p[i + 1].x, (1 - t) * p[i].y + t * p[i + 1].y, (1 - t) * p[i].z + t * p[i + 1].z};
  return p[0];
}

double binomial(int n, int k) {
  double r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}

// de Boor on homogeneous points (x w, y w, z w, w).
V3 de_boor(const std::vector<double>& knots, int p, const std::vector<V3>& cp, const std::vector<double>& w, double t) {
  const int n = static_cast<int>(cp.size());
  int s = p;
  while (s + 1 < n && !(t < knots[static_cast<std::size_t>(s + 1)])) ++s;
  struct H {
    double x, y, z, w;
  };
  std::vector<H> d(static_cast<std::size_t>(p + 1));
  for (int j = 0; j <= p; ++j) {
    const auto k = static_cast<std::size_t>(j + s - p);
    d[static_cast<std::size_t>(j)] = {cp[k].x * w[k], cp[k].y * w[k], cp[k].z * w[k], w[k]};
  }
  for (int r = 1; r <= p; ++r) {
    for (int j = p; j >= r; --j) {
      const double kl = knots[static_cast<std::size_t>(j + s - p)], kr = knots[static_cast<std::size_t>(j + 1 + s - r)];
      const double a = (t - kl) / (kr - kl);
      H& dj = d[static_cast<std::size_t>(j)];
      const H& dm = d[static_cast<std::size_t>(j - 1)];
      dj = {(1 - a) * dm.x + a * dj.x, (1 - a) * dm.y + a * dj.y, (1 - a) * dm.z + a * dj.z, (1 - a) * dm.w + a * dj.w};
    }
  }
  const H& h = d[static_cast<std::size_t>(p)];
  return {h.x / h.w, h.y / h.w, h.z / h.w};
}

void fill_spline(SplineTable& s, const std::vector<double>& knots, int p, const std::vector<V3>& cp,
                 const std::vector<double>& w, int rational) {
  s.n = static_cast<int>(cp.size());
  s.p = p;
  s.rational = rational;
  for (std::size_t j = 0; j < cp.size(); ++j) {
    s.x[j] = static_cast<float>(cp[j].x);
    s.y[j] = static_cast<float>(cp[j].y);
    s.z[j] = static_cast<float>(cp[j].z);
    s.w[j] = static_cast<float>(w[j]);
  }
  for (std::size_t i = 0; i < knots.size(); ++i) s.knot[i] = static_cast<float>(knots[i]);
}

void expect_near3(const float p[3], V3 q, double tol, const char* what) {
  EXPECT_NEAR(p[0], q.x, tol) << what;
  EXPECT_NEAR(p[1], q.y, tol) << what;
  EXPECT_NEAR(p[2], q.z, tol) << what;
}

}  // namespace

TEST(CurveEval, BernsteinValuesAreTheBinomialTerms) {
  for (int n = 1; n <= kMaxPoles; ++n) {
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0}) {
      float b[kMaxPoles];
      bernst(static_cast<float>(t), n, b);
      double sum = 0;
      for (int j = 1; j <= n; ++j) {
        const double ref = binomial(n - 1, j - 1) * std::pow(t, j - 1) * std::pow(1 - t, n - j);
        EXPECT_NEAR(b[j - 1], ref, 2e-6) << n << " " << t << " " << j;
        sum += b[j - 1];
      }
      EXPECT_NEAR(sum, 1.0, 1e-5);
    }
  }
  float b[3];
  bernst(0.0f, 3, b);
  EXPECT_EQ(b[0], 1.0f);
  EXPECT_EQ(b[1], 0.0f);
  EXPECT_EQ(b[2], 0.0f);
}

TEST(CurveEval, BeziersOfUpTo21PolesAgainstDeCasteljau) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-50.0, 50.0);
  PoleTable& t = reader_poles();
  for (int n = 1; n <= kMaxPoles; ++n) {
    std::vector<V3> poles;
    for (int j = 1; j <= n; ++j) {
      poles.push_back({u(rng), u(rng), u(rng)});
      t.at(1, j, 1) = poles.back().x;
      t.at(2, j, 1) = poles.back().y;
      t.at(3, j, 1) = poles.back().z;
    }
    t.n = n;
    for (double s : {0.0, 0.125, 0.3, 0.5, 0.77, 1.0}) {
      float p[3];
      crbxyz(6, static_cast<float>(s), p);
      expect_near3(p, casteljau(poles, s), 2e-4, "bezier");
    }
    float p[3];
    crbxyz(1, 0.0f, p);
    EXPECT_FLOAT_EQ(p[0], static_cast<float>(poles.front().x));
    crbxyz(2, 1.0f, p);
    EXPECT_FLOAT_EQ(p[2], static_cast<float>(poles.back().z));
  }
  // A four-pole curve at 0.5 is (P1 + 3 P2 + 3 P3 + P4) / 8.
  const double px[4] = {0, 8, 16, 8};
  for (int j = 1; j <= 4; ++j) {
    t.at(1, j, 1) = px[j - 1];
    t.at(2, j, 1) = 0;
    t.at(3, j, 1) = 0;
  }
  t.n = 4;
  float p[3];
  crbxyz(6, 0.5f, p);
  EXPECT_FLOAT_EQ(p[0], (0 + 3 * 8 + 3 * 16 + 8) / 8.0f);
}

TEST(CurveEval, PolynomialsAgainstHornerAndACubicsPowerForm) {
  PoleTable& t = reader_poles();
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int n = 1; n <= kMaxPoles; n += 4) {
    std::vector<V3> c;
    for (int j = 1; j <= n; ++j) {
      c.push_back({u(rng), u(rng), u(rng)});
      t.at(1, j, 1) = c.back().x;
      t.at(2, j, 1) = c.back().y;
      t.at(3, j, 1) = c.back().z;
    }
    t.n = n;
    for (double s : {0.0, 0.2, 0.5, 1.0}) {
      V3 h{0, 0, 0};
      for (int j = n - 1; j >= 0; --j) {
        const auto k = static_cast<std::size_t>(j);
        h = {h.x * s + c[k].x, h.y * s + c[k].y, h.z * s + c[k].z};
      }
      float p[3];
      crbxyz(4, static_cast<float>(s), p);
      expect_near3(p, h, 1e-4 * std::max(1.0, std::fabs(h.x) + std::fabs(h.y) + std::fabs(h.z)), "horner");
    }
  }
  // The cubic Bezier P and its power-basis form c0 = P0, c1 = 3 (P1 - P0),
  // c2 = 3 (P2 - 2 P1 + P0), c3 = P3 - 3 P2 + 3 P1 - P0.
  const std::vector<V3> bp = {{0, 0, 0}, {1, 4, 2}, {5, 4, -1}, {6, 0, 3}};
  auto comb = [&](double a, double b, double c, double d) {
    return V3{a * bp[0].x + b * bp[1].x + c * bp[2].x + d * bp[3].x, a * bp[0].y + b * bp[1].y + c * bp[2].y + d * bp[3].y,
              a * bp[0].z + b * bp[1].z + c * bp[2].z + d * bp[3].z};
  };
  const V3 pc[4] = {comb(1, 0, 0, 0), comb(-3, 3, 0, 0), comb(3, -6, 3, 0), comb(-1, 3, -3, 1)};
  for (int j = 1; j <= 4; ++j) {
    t.at(1, j, 1) = pc[j - 1].x;
    t.at(2, j, 1) = pc[j - 1].y;
    t.at(3, j, 1) = pc[j - 1].z;
  }
  t.n = 4;
  for (double s : {0.0, 0.25, 0.6, 1.0}) {
    float p[3];
    crbxyz(4, static_cast<float>(s), p);
    expect_near3(p, casteljau(bp, s), 2e-5, "power form");
  }
  // Type 5 reports its range; a polynomial at 0 is its first coefficient.
  t.a = 2.0f;
  t.b = 7.0f;
  float a, b;
  parext(5, a, b);
  EXPECT_EQ(a, 2.0f);
  EXPECT_EQ(b, 7.0f);
  parext(4, a, b);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 1.0f);
  float p[3];
  crbxyz(5, 0.0f, p);
  EXPECT_FLOAT_EQ(p[1], static_cast<float>(pc[0].y));
}

TEST(CurveEval, BSplinesAgainstDeBoor) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-10.0, 10.0), uw(0.5, 2.0);
  struct Case {
    int p;
    std::vector<double> knots;
    bool rational;
  } cases[] = {
      {3, {0, 0, 0, 0, 1, 1, 1, 1}, false},
      {3, {0, 0, 0, 0, 0.3, 0.5, 0.9, 2, 2, 2, 2}, false},
      {2, {0, 0, 0, 1, 2, 3, 3, 4, 4, 4}, true},
      {5, {0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3}, true},
      {1, {0, 0, 1, 2, 3, 3}, false},
  };
  SplineTable& s = reader_splines();
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.knots.size()) - c.p - 1;
    std::vector<V3> cp;
    std::vector<double> w;
    for (int j = 0; j < n; ++j) {
      cp.push_back({u(rng), u(rng), u(rng)});
      w.push_back(c.rational ? uw(rng) : 1.0);
    }
    fill_spline(s, c.knots, c.p, cp, w, c.rational ? 1 : 0);
    const double lo = c.knots.front(), hi = c.knots.back();
    for (int k = 0; k < 40; ++k) {
      const double t = lo + (hi - lo) * k / 40.0;
      float p[3];
      crbxyz(9, static_cast<float>(t), p);
      expect_near3(p, de_boor(c.knots, c.p, cp, w, t), 2e-4, "de Boor");
    }
    // The last knot: pulled below it, practically the last control point.
    float t = static_cast<float>(hi);
    float p[3];
    evspline(s, t, p);
    EXPECT_LT(t, static_cast<float>(hi));
    EXPECT_GE(t, static_cast<float>(hi) - 1e-6f);
    expect_near3(p, cp.back(), 1e-3, "last knot");
    // Below the first knot: evaluated at it.
    t = static_cast<float>(lo) - 5.0f;
    evspline(s, t, p);
    EXPECT_EQ(t, static_cast<float>(lo));
    expect_near3(p, cp.front(), 1e-4, "first knot");
  }
  // The pull below a last knot of 1: 1 - 1e-7 rounds below 1 in single precision.
  BasisTable nb;
  const float knots[] = {0, 0, 0, 0, 1, 1, 1, 1};
  float t = 1.0f;
  int lo, hi;
  basbsp(nb, knots, 3, 4, t, lo, hi);
  EXPECT_EQ(t, 1.0f - 1e-7f);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(lo, 0);
  // A knot of 8192: 8192 - 1e-7 and the next few round back; the first below is taken.
  const float big[] = {0, 0, 8192, 8192};
  t = 8192.0f;
  basbsp(nb, big, 1, 2, t, lo, hi);
  EXPECT_LT(t, 8192.0f);
  EXPECT_GT(t, 8191.99f);
  // Every knot equal: no span, no basis value, no search off the table.
  const float flat[] = {1, 1, 1, 1, 1, 1};
  t = 1.0f;
  basbsp(nb, flat, 2, 3, t, lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
}

TEST(CurveEval, NurbsCirclesHaveRadiusOne) {
  const double r2 = std::sqrt(0.5);
  SplineTable& s = reader_splines();
  {
    const std::vector<V3> cp = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    fill_spline(s, {0, 0, 0, 1, 1, 1}, 2, cp, {1, r2, 1}, 1);
    for (int k = 0; k <= 200; ++k) {
      float p[3];
      crbxyz(9, static_cast<float>(k / 200.0), p);
      EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 2e-6) << k;
      EXPECT_GE(p[0], -1e-6f);
      EXPECT_GE(p[1], -1e-6f);
    }
  }
  {
    const std::vector<V3> cp = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 0, 0},
                                {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}};
    fill_spline(s, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}, 2, cp, {1, r2, 1, r2, 1, r2, 1, r2, 1}, 1);
    for (int k = 0; k <= 400; ++k) {
      float p[3];
      crbxyz(9, static_cast<float>(k / 400.0), p);
      EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 2e-6) << k;
    }
  }
}

TEST(CurveEval, ArcsWithAndWithoutAFrame) {
  block_store().set_real(0, 0.0f);
  inipil();
  int arc, frame;
  alltyp(kBlockArc, arc);
  setblkw(arc, 2, 0.0f);
  setblkw(arc, 3, 2.0f);
  setblkw(arc, 4, 3.0f);
  setblkw(arc, 5, 1.0f);
  setblkw(arc, 6, -2.0f);
  setblkw(arc, 7, 0.5f);
  setblkw(arc, 8, 0.0f);
  for (double t : {0.0, 0.3, 1.0, 2.0, -1.2}) {
    float p[3];
    evcrb(arc, static_cast<float>(t), p);
    expect_near3(p, {3 * std::cos(t) + 1, 3 * std::sin(t) - 2, 0.5}, 2e-6, "plain arc");
  }
  // A frame: rows m, translation tr; x' = x m11 + y m21 + z m31 + t1 and so on.
  const double m[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}};
  const double tr[3] = {10, 20, 30};
  alltyp(kBlockFrame, frame);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) setblkw(frame, 2 + 3 * r + c, static_cast<float>(m[r][c]));
  for (int c = 0; c < 3; ++c) setblkw(frame, 11 + c, static_cast<float>(tr[c]));
  setblkw(arc, 8, static_cast<float>(frame - arc));
  for (double t : {0.0, 0.7, 2.0}) {
    const double q[3] = {3 * std::cos(t) + 1, 3 * std::sin(t) - 2, 0.5};
    V3 ref{};
    double* out[3] = {&ref.x, &ref.y, &ref.z};
    for (int c = 0; c < 3; ++c) *out[c] = q[0] * m[0][c] + q[1] * m[1][c] + q[2] * m[2][c] + tr[c];
    float p[3];
    evcrb(arc, static_cast<float>(t), p);
    expect_near3(p, ref, 1e-5, "arc in a frame");
  }
  float t0, t1;
  parblc(arc, t0, t1);
  EXPECT_EQ(t0, 0.0f);
  EXPECT_EQ(t1, 2.0f);
}

TEST(CurveEval, SegmentsAndCompositesMapTheirComponents) {
  block_store().set_real(0, 0.0f);
  inipil();
  int comp, seg, arc, frame;
  allblc(3 * 3 + 4, comp);
  alltyp(kBlockSegment, seg);
  alltyp(kBlockArc, arc);
  alltyp(kBlockFrame, frame);
  setblkw(comp, 1, 15.0f);
  setblkw(seg, 2, 5.0f);  // a stored range is not the segment's parameter
  setblkw(seg, 3, 9.0f);
  const float p0[3] = {1, 2, 3}, p1[3] = {5, 2, -1};
  for (int k = 0; k < 3; ++k) {
    setblkw(seg, 4 + k, p0[k]);
    setblkw(seg, 7 + k, p1[k]);
  }
  float p[3];
  evcrb(seg, 0.25f, p);
  expect_near3(p, {2, 2, 2}, 1e-6, "segment");
  // Arc of radius 2 about the origin from 0 to pi/2 with an identity frame.
  setblkw(arc, 2, 0.0f);
  setblkw(arc, 3, static_cast<float>(M_PI / 2));
  setblkw(arc, 4, 2.0f);
  setblkw(arc, 8, static_cast<float>(frame - arc));
  setblkw(frame, 2, 1.0f);
  setblkw(frame, 6, 1.0f);
  setblkw(frame, 10, 1.0f);
  // The external curve: a straight Bezier from (0, 0, 7) to (10, 0, 7).
  PoleTable& t = reader_poles();
  t.n = 2;
  t.at(1, 1, 1) = 0;
  t.at(2, 1, 1) = 0;
  t.at(3, 1, 1) = 7;
  t.at(1, 2, 1) = 10;
  t.at(2, 2, 1) = 0;
  t.at(3, 2, 1) = 7;
  const float e1 = 4.0f, e2 = e1 + static_cast<float>(M_PI / 2), e3 = e2 + 1.0f;
  const float words[] = {static_cast<float>(seg - comp), 27, e1, static_cast<float>(arc - comp), 14, e2, -6, 6, e3};
  setblkw(comp, 2, 0.0f);
  setblkw(comp, 3, e3);
  setblkw(comp, 4, 3.0f);
  for (int k = 0; k < 9; ++k) setblkw(comp, 5 + k, words[k]);
  evcrb(comp, 1.0f, p);
  expect_near3(p, {2, 2, 2}, 1e-5, "first component");
  evcrb(comp, e1 + static_cast<float>(M_PI / 4), p);
  expect_near3(p, {2 * std::cos(M_PI / 4), 2 * std::sin(M_PI / 4), 0}, 1e-5, "arc component");
  evcrb(comp, e2 + 0.3f, p);
  expect_near3(p, {3, 0, 7}, 1e-4, "external component");
  evcrb(comp, e1 + 0.0001f, p);  // still the first component, local parameter above 1
  EXPECT_NEAR(p[0], 5.0001f, 1e-3);
}

TEST(CurveEval, DistancesAndThreePointRadius) {
  EXPECT_FLOAT_EQ(dstpp(0, 0, 0, 3, 4, 12), 13.0f);
  EXPECT_FLOAT_EQ(dstpp2(0, 0, 0, 3, 4, 12), 169.0f);
  EXPECT_FLOAT_EQ(dstseg(5, 3, 0, 0, 0, 0, 10, 0, 0), 3.0f);
  EXPECT_EQ(dstseg(-1, 3, 0, 0, 0, 0, 10, 0, 0), 1000.0f);
  EXPECT_EQ(dstseg(11, 0, 0, 0, 0, 0, 10, 0, 0), 1000.0f);
  EXPECT_FLOAT_EQ(dstseg(0, 4, 3, 1, 1, 1, 1.005f, 1, 1), dstpp(0, 4, 3, 1, 1, 1));  // short: to A
  for (double r : {0.5, 3.0, 77.0}) {
    const double a = 0.4;
    const float x[3] = {static_cast<float>(r * std::cos(-a)), static_cast<float>(r), static_cast<float>(r * std::cos(a))};
    const float y[3] = {static_cast<float>(r * std::sin(-a)), 0.0f, static_cast<float>(r * std::sin(a))};
    const float z[3] = {0, 0, 0};
    float out;
    raycer(x, y, z, out);
    EXPECT_NEAR(out, r, 1e-4 * r);
  }
  const float lx[3] = {0, 1, 2}, ly[3] = {0, 0, 0}, lz[3] = {0, 0, 0};
  float out;
  raycer(lx, ly, lz, out);
  EXPECT_EQ(out, 999999.0f);
  const float cx[3] = {0, 0.001f, 0.0035f}, cy[3] = {0, 0.001f, 0};
  raycer(cx, cy, lz, out);
  EXPECT_EQ(out, 999999.0f);
  const float bx[3] = {0, 3, 1}, by[3] = {0, 1, 0};  // foot outside the chord
  raycer(bx, by, lz, out);
  EXPECT_NEAR(out, (1000.0f * 1000.0f + 0.25f) / 2000.0f, 1e-2);
}

TEST(CurveEval, ChordRuleAndStepCounts) {
  set_chordal_tolerance(0.005f);
  EXPECT_EQ(chordal_tolerance(), 0.005f);
  EXPECT_EQ(chord_rule(100000.0f, 0.005f, 20.0f, 0.02f), 20.0f);
  EXPECT_NEAR(chord_rule(10.0f, 0.005f, 20.0f, 0.02f), 2 * std::sqrt(100.0 - 9.995 * 9.995), 1e-3);
  EXPECT_NEAR(chord_rule(0.01f, 0.005f, 20.0f, 0.02f), 2 * std::sqrt(0.09 - 0.295 * 0.295), 1e-4);  // R clamped
  EXPECT_EQ(chord_rule(0.3f, 0.0000001f, 20.0f, 0.02f), 0.02f);  // the floor
  // The two rules of the step counts: their fixed chord and their floor.
  EXPECT_EQ(kSampleChord.chord(100000.0f, 0.005f), 20.0f);
  EXPECT_EQ(kPlaneChord.chord(100000.0f, 0.005f), 20000.0f);
  EXPECT_EQ(kSampleChord.chord(0.3f, 0.0000001f), 0.02f);
  EXPECT_EQ(kPlaneChord.chord(0.3f, 0.0000001f), 0.2f);
  EXPECT_EQ(kPlaneChord.chord(10.0f, 0.005f), chord_rule(10.0f, 0.005f, 20000.0f, 0.2f));
  // A straight line of 100 sampled with 10 steps: 7 points.
  float line[11][3];
  for (int k = 0; k <= 10; ++k) {
    line[k][0] = 10.0f * static_cast<float>(k);
    line[k][1] = line[k][2] = 0.0f;
  }
  int n;
  float len;
  nbpas(line, n, len, 10);
  EXPECT_EQ(n, 7);
  EXPECT_FLOAT_EQ(len, 100.0f);
  // A quarter arc of radius 10: the rule's count, trunc(L / c0) + 2.
  float arc[11][3];
  for (int k = 0; k <= 10; ++k) {
    const double t = M_PI / 2 * k / 10;
    arc[k][0] = static_cast<float>(10 * std::cos(t));
    arc[k][1] = static_cast<float>(10 * std::sin(t));
    arc[k][2] = 0.0f;
  }
  nbpas(arc, n, len, 10);
  const double chordal = 2 * 10 * std::sin(M_PI / 40) * 10;
  EXPECT_NEAR(len, chordal, 1e-3);
  EXPECT_NEAR(n, static_cast<int>(len / (2 * std::sqrt(100.0 - 9.995 * 9.995))) + 2, 1);
  // nbpas2: nothing below a target length of 2 or a plane length of 0.001.
  float s = 1.5f;
  nbpas2(line, n, s, 10);
  EXPECT_EQ(n, 0);
  float dot[3][3] = {{1, 1, 0}, {1, 1, 5}, {1, 1, 9}};
  s = 10.0f;
  nbpas2(dot, n, s, 2);
  EXPECT_EQ(n, 0);
  // A straight plane line of 100 scaled to 200000: chord 20000, 11 points.
  s = 200000.0f;
  nbpas2(line, n, s, 10);
  EXPECT_EQ(s, 2000.0f);
  EXPECT_EQ(n, 11);
}

// Samples far out or not finite (a curve read with huge poles) give defined counts: a length
// beyond the int range counts the most points (the discretiser caps what it takes), points
// at no place at all the fewest.
TEST(CurveEval, StepCountsOfPointsOutOfRange) {
  set_chordal_tolerance(0.005f);
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float p[3][3];
    int count;       // nbpas
    int plane;       // nbpas2 with a target length of 10
  };
  const Case cases[] = {
      {"huge", {{0, 0, 0}, {3e38f, 0, 0}, {-3e38f, 0, 0}}, std::numeric_limits<int>::max(), 1},
      {"infinite", {{0, 0, 0}, {inf, 0, 0}, {1, 0, 0}}, std::numeric_limits<int>::max(), 1},
      {"nan", {{0, 0, 0}, {nan, 1, 0}, {2, 0, 0}}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float p[3][3];
    std::memcpy(p, c.p, sizeof p);
    int n = -1;
    float len = 0;
    nbpas(p, n, len, 2);
    EXPECT_EQ(n, c.count);
    float s = 10.0f;
    nbpas2(p, n, s, 2);
    EXPECT_EQ(n, c.plane);
  }
}
