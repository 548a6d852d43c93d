// Surfaces, frames and the small geometry of sampled sections against closed forms: ruled
// surfaces against (1 - v) C1 + v C2, revolution surfaces and crtmax against a Rodrigues
// rotation, frmrev's frames orthonormal and mutually inverse, the revolution cache, the
// offset surface on base surfaces put behind the hook, normals, planes, radii and the point
// list routines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/fileunits.h"
#include "curves/blockstore.h"
#include "curves/curveeval.h"
#include "curves/curvefile.h"
#include "curves/discretise.h"
#include "curves/surfaces.h"
#include "tools/curvegen/curvegen.h"
#include "tools/testkit/testkit.h"

using namespace curves;

namespace {

constexpr int kUnit = 32;

struct V {
  double x, y, z;
};

V rodrigues(V p, V k, V axis, double angle) {
  const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  const V a{axis.x / n, axis.y / n, axis.z / n};
  const V q{p.x - k.x, p.y - k.y, p.z - k.z};
  const double c = std::cos(angle), s = std::sin(angle), d = a.x * q.x + a.y * q.y + a.z * q.z;
  const V cr{a.y * q.z - a.z * q.y, a.z * q.x - a.x * q.z, a.x * q.y - a.y * q.x};
  return {k.x + q.x * c + cr.x * s + a.x * d * (1 - c), k.y + q.y * c + cr.y * s + a.y * d * (1 - c),
          k.z + q.z * c + cr.z * s + a.z * d * (1 - c)};
}

void expect_point(const float p[3], V q, double tol, const std::string& what) {
  EXPECT_NEAR(p[0], q.x, tol) << what;
  EXPECT_NEAR(p[1], q.y, tol) << what;
  EXPECT_NEAR(p[2], q.z, tol) << what;
}

int read_surface(const testkit::TempDir& dir, const curvegen::Lines& l, int identifier) {
  EXPECT_TRUE(curvegen::write_file(dir.file("s.dat"), curvegen::render(l)));
  core::open_unit(kUnit, dir.file("s.dat"), core::text_file(core::OpenStatus::old_file));
  int address, eof;
  lisrfe(kUnit, identifier, address, eof);
  core::close_unit(kUnit);
  EXPECT_EQ(eof, 0);
  return address;
}

void fresh_store() {
  block_store().set_real(0, 0.0f);
  inipil();
}

bool store_empty() {
  int p, n;
  getlka(1, p, n);
  return blclib(1) && n == kStoreEnd;
}

}  // namespace

TEST(Surfaces, RuledSurfacesInterpolateTheirCurves) {
  testkit::TempDir dir;
  fresh_store();
  // Curve 1 a segment on [0, 1]; curve 2 the external Bezier (0,5,2) (5,5,4) (10,5,2) over
  // the half range 0.5..1.
  const int s = read_surface(dir,
                             curvegen::ruled(7, 8, 0.0, 1.0, curvegen::segment(0.0, 1.0, {0, 0, 0}, {10, 0, 0}), 0.5,
                                             1.0, curvegen::bezier({{0, 5, 2}, {5, 5, 4}, {10, 5, 2}})),
                             42);
  EXPECT_EQ(typblc(s), kBlockRuled);
  int id;
  numsrf(s, id);
  EXPECT_EQ(id, 42);
  EXPECT_EQ(blkw(s, 9), 7.0f);
  EXPECT_EQ(blkw(s, 10), 8.0f);
  EXPECT_GT(blkw(s, 7), 0.0f);
  EXPECT_EQ(blkw(s, 8), -6.0f);
  float w3, w4, w5, w6;
  parsrf(s, w3, w4, w5, w6);
  EXPECT_EQ(w5, 0.5f);
  EXPECT_EQ(w6, 1.0f);
  for (double u : {0.0, 0.3, 1.0}) {
    for (double v : {0.0, 0.25, 1.0}) {
      const double t2 = 0.5 + 0.5 * u;
      const V c1{10 * u, 0, 0};
      const V c2{10 * t2, 5, 2 * (1 - t2) * (1 - t2) + 8 * t2 * (1 - t2) + 2 * t2 * t2};
      float p[3];
      evsurf(s, static_cast<float>(u), static_cast<float>(v), true, true, p);
      expect_point(p, {(1 - v) * c1.x + v * c2.x, (1 - v) * c1.y + v * c2.y, (1 - v) * c1.z + v * c2.z}, 1e-5, "ruled");
    }
  }
  set_current_surface(s);
  float p[3];
  evsrfc(kBlockRuled, 1.0f, 1.0f, true, true, p);
  expect_point(p, {10, 5, 2}, 1e-5, "current surface");
  libblc(s);
  EXPECT_TRUE(store_empty());
}

TEST(Surfaces, RevolutionSurfacesRotateTheirGeneratrix) {
  testkit::TempDir dir;
  fresh_store();
  const V a{1, 2, 3}, d{1.0 / 3, 2.0 / 3, 2.0 / 3}, q{4, 0, 0};
  const V g0{4, 0, 0}, g1{5, 1, 7};
  const int s = read_surface(dir,
                             curvegen::revolution(1.5, 2.5, {a.x, a.y, a.z}, {d.x, d.y, d.z}, {q.x, q.y, q.z},
                                                  curvegen::segment(0.0, 1.0, {g0.x, g0.y, g0.z}, {g1.x, g1.y, g1.z})),
                             9);
  EXPECT_EQ(typblc(s), kBlockRevolution);
  EXPECT_EQ(blkw(s, 5), 1.5f);
  EXPECT_EQ(blkw(s, 40), 27.0f);
  EXPECT_GT(blkw(s, 41), 0.0f);
  EXPECT_EQ(blkw(s, 3), 0.0f);
  EXPECT_EQ(blkw(s, 4), 1.0f);
  for (double u : {0.0, 0.4, 1.0}) {
    const V g{g0.x + u * (g1.x - g0.x), g0.y + u * (g1.y - g0.y), g0.z + u * (g1.z - g0.z)};
    for (double v : {0.0, 1.0, M_PI, -2.5}) {
      float p[3];
      evrev(s, static_cast<float>(u), static_cast<float>(v), true, true, p);
      expect_point(p, rodrigues(g, a, d, v), 2e-5, "revolution");
    }
  }
  // The cache: with the u flag off the generatrix point stays; with the v flag off the
  // rotation stays.
  float p[3];
  evrev(s, 0.4f, 1.0f, true, true, p);
  evrev(s, 0.9f, 2.0f, false, true, p);
  const V g04{g0.x + 0.4 * (g1.x - g0.x), g0.y + 0.4 * (g1.y - g0.y), g0.z + 0.4 * (g1.z - g0.z)};
  expect_point(p, rodrigues(g04, a, d, 2.0), 2e-5, "cached generatrix");
  evrev(s, 1.0f, 0.5f, true, false, p);
  expect_point(p, rodrigues(g1, a, d, 2.0), 2e-5, "cached rotation");
  // Another surface with both flags off is computed afresh, not from the cache.
  const int s2 = read_surface(dir,
                              curvegen::revolution(0, 0, {0, 0, 0}, {0, 0, 1}, {3, 0, 0},
                                                   curvegen::segment(0.0, 1.0, {3, 0, 0}, {3, 0, 6})),
                              10);
  evrev(s2, 0.5f, static_cast<float>(M_PI / 2), false, false, p);
  expect_point(p, {0, 3, 3}, 2e-5, "other surface");
  libblc(s);
  libblc(s2);
  EXPECT_TRUE(store_empty());
}

TEST(Surfaces, FramesOfRevolutionAreOrthonormalInverses) {
  const float a[3] = {1, -2, 0.5f};
  const float d[3] = {0.0f, 0.6f, 0.8f};
  const float q[3] = {3, 1, 4};
  float to_axis[12], to_world[12];
  frmrev(a, d, q, to_axis, to_world);
  // Rows of the axis-to-world frame: orthonormal, the third the axis.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double dot = 0;
      for (int c = 0; c < 3; ++c) dot += double(to_world[3 * i + c]) * to_world[3 * j + c];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6);
    }
    EXPECT_NEAR(to_world[6 + i], d[i], 1e-7);
  }
  float both[12];
  prdfrm(to_axis, to_world, both);
  const float id[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(both[k], id[k], 2e-6) << k;
  prdfrm(to_world, to_axis, both);
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(both[k], id[k], 2e-6) << k;
  // Q lies on the first axis of the axis frame, at its distance from the axis.
  float p[3] = {q[0], q[1], q[2]};
  trfpt(to_axis, p);
  EXPECT_NEAR(p[0], dstaxe(q, d, a), 1e-5);
  EXPECT_NEAR(p[1], 0.0f, 1e-5);
  EXPECT_NEAR(p[2], 0.0f, 1e-5);
}

TEST(Surfaces, CrtmaxIsTheRotationAboutTheAxis) {
  struct Case {
    V k, n;
    double angle;
  } cases[] = {
      {{1, 2, 3}, {0, 0, 1}, 0.7},
      {{1, 2, 3}, {0.6, 0.8, 0}, -1.2},
      {{-4, 0, 2}, {1.0 / 3, -2.0 / 3, 2.0 / 3}, 2.5},
  };
  for (const Case& c : cases) {
    const float k[3] = {float(c.k.x), float(c.k.y), float(c.k.z)};
    const float n[3] = {float(c.n.x), float(c.n.y), float(c.n.z)};
    float m[12];
    crtmax(k, n, static_cast<float>(c.angle), m);
    for (V p : {V{0, 0, 0}, V{5, -1, 2}, V{1, 2, 3}}) {
      float q[3] = {float(p.x), float(p.y), float(p.z)};
      trfpt(m, q);
      expect_point(q, rodrigues(p, c.k, c.n, c.angle), 2e-5, "crtmax");
    }
  }
}

TEST(Surfaces, NormalsPlanesAndRadii) {
  float n[3];
  int sign;
  const float ccw[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  nortri(ccw, n, sign);
  EXPECT_EQ(sign, 1);
  EXPECT_FLOAT_EQ(n[2], 1.0f);
  const float cw[9] = {0, 0, 0, 0, 1, 0, 1, 0, 0};
  nortri(cw, n, sign);
  EXPECT_EQ(sign, -1);
  EXPECT_FLOAT_EQ(n[2], 1.0f);  // turned upwards
  const float tiny[9] = {0, 0, 0, 0.01f, 0, 0, 0, 1, 0};
  nortri(tiny, n, sign);
  EXPECT_EQ(sign, 0);
  EXPECT_EQ(n[2], 0.0f);
  const float steep[9] = {0, 0, 0, 1, 0, 0, 0, 0.000001f, 1};
  nortr2(steep, n, sign);
  EXPECT_EQ(sign, 0);
  // The corner normal of the planes normal to KP1 and KP2.
  const float corner[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  norpts(corner, n, sign);
  EXPECT_EQ(sign, 1);
  EXPECT_FLOAT_EQ(n[2], 1.0f);
  const float close[9] = {0, 0, 0, 1, 0, 0, 1.005f, 0, 0};
  norpts(close, n, sign);
  EXPECT_EQ(sign, 0);
  float plane[4];
  const float pa[3] = {1, 1, 1}, pb[3] = {1, 1, 3};
  plnorm(pa, pb, plane);
  EXPECT_FLOAT_EQ(plane[2], 1.0f);
  EXPECT_FLOAT_EQ(plane[3], -1.0f);
  int flag;
  const float pc[3] = {1, 1, 1.005f};
  plnrm2(pa, pc, plane, flag);
  EXPECT_EQ(flag, 0);
  // raycyz on a circle of radius 5 in a plane of constant x.
  const double angles[3] = {0.3, 1.4, 2.9};
  float x[3], y[3], z[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = 7.0f;
    y[k] = static_cast<float>(2 + 5 * std::cos(angles[k]));
    z[k] = static_cast<float>(-1 + 5 * std::sin(angles[k]));
  }
  float r;
  raycyz(x, y, z, r);
  EXPECT_NEAR(r, 5.0f, 1e-4);
  y[1] = y[0] + 0.01f;
  z[1] = z[0];
  raycyz(x, y, z, r);
  EXPECT_EQ(r, 9999900.0f);
  float yy;
  intabs(0, 0, 10, 5, 4, yy, flag, 0.001f);
  EXPECT_EQ(flag, 1);
  EXPECT_FLOAT_EQ(yy, 2.0f);
  intabs(0, 0, 10, 5, 11, yy, flag, 0.001f);
  EXPECT_EQ(flag, 0);
  const float u[3] = {1, 0, 0}, w[3] = {0, 1, 0};
  float out[3];
  prvect(u, w, out);
  EXPECT_EQ(out[2], 1.0f);
  float c;
  const float o[3] = {0, 0, 0};
  cosang(o, u, o, c);
  EXPECT_NEAR(c, -1.0f, 1e-6);
  const float e[3] = {1, 1, 0};
  cosang(o, u, e, c);
  EXPECT_NEAR(c, 0.0f, 1e-6);
  float dist;
  dstvec(o, e, dist);
  EXPECT_FLOAT_EQ(dist, std::sqrt(2.0f));
}

namespace {

// Base surfaces behind the hook: the plane z = 2 u + v and the sphere of radius 3.
void plane_surface(int, float u, float v, float p[3]) {
  p[0] = u;
  p[1] = v;
  p[2] = 2 * u + v;
}

void sphere_surface(int, float u, float v, float p[3]) {
  p[0] = static_cast<float>(3 * std::cos(u) * std::cos(v));
  p[1] = static_cast<float>(3 * std::sin(u) * std::cos(v));
  p[2] = static_cast<float>(3 * std::sin(v));
}

}  // namespace

TEST(Surfaces, OffsetSurfaces) {
  OffsetSurfaceSettings& o = offset_surface_settings();
  o = {};
  set_surface_evaluator(plane_surface);
  float p[3];
  // Zero division counts, then a zero domain: the base point.
  o.d = 1.0f;
  evoff(1, 0.5f, 0.5f, p);
  expect_point(p, {0.5, 0.5, 1.5}, 1e-6, "no counts");
  o.nu = o.nv = 10;
  evoff(1, 0.5f, 0.5f, p);
  expect_point(p, {0.5, 0.5, 1.5}, 1e-6, "no domain");
  float nr[4];
  noroff(1, nr);
  EXPECT_EQ(nr[0], 0.0f);
  EXPECT_EQ(nr[2], 0.0f);
  // The plane: the base point plus d along its unit normal (-2, -1, 1) / sqrt 6, the
  // normal turned upwards.
  o.umin = o.vmin = 0.0f;
  o.umax = o.vmax = 1.0f;
  const double s6 = std::sqrt(6.0);
  for (double u : {0.2, 0.95}) {
    evoff(1, static_cast<float>(u), 0.3f, p);
    expect_point(p, {u - 2 / s6, 0.3 - 1 / s6, 2 * u + 0.3 + 1 / s6}, 2e-4, "plane");
  }
  // The sphere: the point at radius 3 + d.
  set_surface_evaluator(sphere_surface);
  o.umax = static_cast<float>(2 * M_PI);
  o.vmin = static_cast<float>(-M_PI / 2);
  o.vmax = static_cast<float>(M_PI / 2);
  o.nu = o.nv = 400;
  o.d = 0.5f;
  evoff(1, 0.7f, 0.4f, p);
  EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 3.5, 2e-3);
  o.ur = 0.7f;
  o.vr = 0.4f;
  noroff(1, nr);
  EXPECT_NEAR(std::sqrt(nr[0] * nr[0] + nr[1] * nr[1] + nr[2] * nr[2]), 1.0, 1e-5);
  set_surface_evaluator(nullptr);
  o = {};
}

TEST(Surfaces, PointListReductionAndChaining) {
  std::vector<float> x(kPointListSize), y(kPointListSize), z(kPointListSize);
  for (int k = 0; k < 50; ++k) {
    x[static_cast<std::size_t>(k)] = static_cast<float>(k);
    y[static_cast<std::size_t>(k)] = 0;
    z[static_cast<std::size_t>(k)] = 0;
  }
  int n = 50;
  redpts(x.data(), y.data(), z.data(), n, 0.001f);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_EQ(x[1], 20.0f);
  EXPECT_EQ(x[2], 40.0f);
  EXPECT_EQ(x[3], 49.0f);
  // A right angle keeps its corner.
  const float cx[] = {0, 1, 2, 3, 3, 3, 3}, cy[] = {0, 0, 0, 0, 1, 2, 3};
  for (int k = 0; k < 7; ++k) {
    x[static_cast<std::size_t>(k)] = cx[k];
    y[static_cast<std::size_t>(k)] = cy[k];
  }
  n = 7;
  redpts(x.data(), y.data(), z.data(), n, 0.001f);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(x[1], 3.0f);
  EXPECT_EQ(y[1], 0.0f);
  // Two pieces touching end to end (the second reversed) and a third far away: one chain
  // without the repeated junction, a separator, the third, a separator.
  const float px[] = {0, 1, 2, 99999, 4, 3, 2.0005f, 99999, 50, 51};
  for (int k = 0; k < 10; ++k) {
    x[static_cast<std::size_t>(k)] = px[k];
    y[static_cast<std::size_t>(k)] = px[k] > 90000 ? 99999.0f : 0.0f;
    z[static_cast<std::size_t>(k)] = px[k] > 90000 ? 99999.0f : 0.0f;
  }
  x[30000 - 1] = 7.0f;  // the caller's last slot is not touched
  n = 10;
  chnpcs(x.data(), y.data(), z.data(), n, 0.01f);
  const float expected[] = {0, 1, 2, 3, 4, 99999, 50, 51, 99999};
  ASSERT_EQ(n, 9);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(x[static_cast<std::size_t>(k)], expected[k]) << k;
  EXPECT_EQ(x[30000 - 1], 7.0f);
}
