// Matrices, vectors, boxes, the fuzzy comparisons and the line reading of the frame files.
// These routines keep no state, so they are tested in this process. Tolerances: 1e-6 for
// products of small exact values, 1e-5 for inverses and rotations of single-precision
// matrices with entries up to 10, 1e-5 radians for recovered angles, 1e-4 for boxes of
// extent up to 100.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "core/ident.h"
#include "tools/testkit/testkit.h"
#include "zonedata/frames.h"

ZLM_IDENT("frames_matrix_test.cpp ZLM")

using namespace zonedata;

namespace {

constexpr double kPi = 3.14159265358979323846;

Matrix4 from_rows(std::initializer_list<float> v) {
  Matrix4 m;
  std::copy(v.begin(), v.end(), m.m);
  return m;
}

// An affine matrix: a rotation (three angles), a scale and a translation, built in double
// from the closed forms of the elementary rotations, independently of matrix_rotate_xyz.
Matrix4 affine(double a, double b, double c, double s, double tx, double ty, double tz) {
  const double rx[3][3] = {
      {1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}};
  const double ry[3][3] = {
      {std::cos(b), 0, -std::sin(b)}, {0, 1, 0}, {std::sin(b), 0, std::cos(b)}};
  const double rz[3][3] = {
      {std::cos(c), std::sin(c), 0}, {-std::sin(c), std::cos(c), 0}, {0, 0, 1}};
  double t[3][3] = {}, r[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) t[i][j] += rx[i][k] * ry[k][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += t[i][k] * rz[k][j];
  Matrix4 m;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.m[4 * i + j] = float(s * r[i][j]);
    m.m[4 * i + 3] = 0.0f;
  }
  m.m[12] = float(tx);
  m.m[13] = float(ty);
  m.m[14] = float(tz);
  m.m[15] = 1.0f;
  return m;
}

void expect_matrix_near(const Matrix4& got, const Matrix4& want, double tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}

Matrix4 identity() {
  Matrix4 m;
  matrix_identity(m);
  return m;
}

TEST(Matrix, IdentityCopyAndProduct) {
  Matrix4 id;
  for (float& x : id.m) x = 5.0f;
  EXPECT_EQ(matrix_identity(id), 0);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(id.m[i], (i == 0 || i == 5 || i == 10 || i == 15) ? 1.0f : 0.0f);

  const Matrix4 a = from_rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  const Matrix4 b = from_rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, -1, 2, 1});
  // A x B by hand: row i of A combined with the columns of B.
  const Matrix4 ab = from_rows({2 + 4, 6 - 4, 12 + 8, 4,  //
                                10 + 8, 18 - 8, 28 + 16, 8, 18 + 12, 30 - 12, 44 + 24, 12, 26 + 16,
                                42 - 16, 60 + 32, 16});
  Matrix4 r;
  EXPECT_EQ(matrix_product(a, b, r), 0);
  expect_matrix_near(r, ab, 1e-6);
  Matrix4 in_place = a;
  matrix_product(in_place, b, in_place);  // the result may be the first factor
  expect_matrix_near(in_place, ab, 1e-6);
  in_place = b;
  matrix_product(a, in_place, in_place);  // or the second
  expect_matrix_near(in_place, ab, 1e-6);

  Matrix4 copy;
  EXPECT_EQ(matrix_copy(copy, a), 0);
  expect_matrix_near(copy, a, 0);
}

TEST(Matrix, ProductSumsInDoublePrecision) {
  // 1e8 + 1 - 1e8 is 1 in double but 0 when summed in single precision.
  const Matrix4 a = from_rows({1e8f, 1, -1e8f, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  const Matrix4 b = from_rows({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
  Matrix4 r;
  matrix_product(a, b, r);
  EXPECT_EQ(r.m[0], 1.0f);
}

TEST(Matrix, EqualIsFuzzyAndRefusesAbsentMatrices) {
  const Matrix4 id = identity();
  Matrix4 near = id;
  near.m[0] = 1.0000005f;
  near.m[7] = 5e-7f;
  EXPECT_EQ(matrix_equal(&id, &near), 1);
  near.m[13] = 2e-6f;
  EXPECT_EQ(matrix_equal(&id, &near), 0);
  EXPECT_EQ(matrix_equal(nullptr, &id), 0);
  EXPECT_EQ(matrix_equal(&id, nullptr), 0);
}

TEST(Matrix, InverseOfAffineMatrices) {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> angle(-kPi, kPi), scale(0.2, 5.0), shift(-10.0, 10.0);
  for (int n = 0; n < 200; ++n) {
    const Matrix4 m =
        affine(angle(gen), angle(gen), angle(gen), scale(gen), shift(gen), shift(gen), shift(gen));
    Matrix4 inv;
    ASSERT_EQ(matrix_inverse(m, inv), 0);
    Matrix4 p, q;
    matrix_product(m, inv, p);
    matrix_product(inv, m, q);
    expect_matrix_near(p, identity(), 1e-5);
    expect_matrix_near(q, identity(), 1e-5);
    EXPECT_EQ(inv.m[3], 0.0f);
    EXPECT_EQ(inv.m[15], 1.0f);
    Matrix4 same = m;
    matrix_inverse(same, same);  // the result may be the argument
    expect_matrix_near(same, inv, 0);
  }
  // A pure translation and a scale by hand.
  Matrix4 inv;
  matrix_inverse(from_rows({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 1, 2, 3, 1}), inv);
  expect_matrix_near(
      inv, from_rows({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 2, 0, -0.5f, -0.5f, -6, 1}), 1e-6);
}

TEST(Matrix, SingularMatrixHasNoInverse) {
  const Matrix4 flat = from_rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1});
  Matrix4 r;
  for (float& x : r.m) x = 9.0f;
  EXPECT_EQ(matrix_inverse(flat, r), -1);
  for (float x : r.m) EXPECT_EQ(x, 9.0f);
}

TEST(Matrix, RotateXyzMatchesTheClosedForm) {
  const double cases[][3] = {{0.3, -0.7, 1.2}, {kPi / 2, 0, 0}, {0, kPi / 2, 0}, {-2.5, 0.4, -3.0}};
  for (const auto& c : cases) {
    Matrix4 m = identity();
    EXPECT_EQ(matrix_rotate_xyz(m, c[0], c[1], c[2]), 0);
    expect_matrix_near(m, affine(c[0], c[1], c[2], 1, 0, 0, 0), 1e-6);
  }
  // Rx(pi/2) carries the y axis onto z (row vectors).
  Matrix4 m = identity();
  matrix_rotate_xyz(m, kPi / 2, 0, 0);
  float v[3] = {0, 1, 0};
  transform_vector(v, m, v);
  EXPECT_NEAR(v[0], 0, 1e-6);
  EXPECT_NEAR(v[1], 0, 1e-6);
  EXPECT_NEAR(v[2], 1, 1e-6);
  // The rotations follow what the matrix already does: M := M x R.
  Matrix4 t = from_rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1});
  matrix_rotate_xyz(t, 0, 0, kPi / 2);
  float p[3] = {0, 0, 0};
  transform_point(p, t, p);  // translate to (5, 0, 0), then rotate about z onto (0, 5, 0)
  EXPECT_NEAR(p[0], 0, 1e-5);
  EXPECT_NEAR(p[1], 5, 1e-5);
}

TEST(Matrix, AnglesRoundTrip) {
  // a over the whole turn (both ways of computing k), b within (-pi/2, pi/2), c any.
  const double as[] = {0.0, 0.5, -0.5, 1.0, -1.2, 2.0, 2.5, -2.8, 3.0};
  const double bs[] = {0.0, 0.4, -1.1, 1.3};
  const double cs[] = {0.0, 0.9, -2.2, 3.1};
  for (double a : as)
    for (double b : bs)
      for (double c : cs) {
        Matrix4 m = identity();
        matrix_rotate_xyz(m, a, b, c);
        double ra, rb, rc;
        EXPECT_EQ(matrix_angles(m, ra, rb, rc, 1), 0);
        EXPECT_NEAR(ra, a, 1e-5) << a << " " << b << " " << c;
        EXPECT_NEAR(rb, b, 1e-5) << a << " " << b << " " << c;
        EXPECT_NEAR(rc, c, 1e-5) << a << " " << b << " " << c;
        // Flag 0: the matrix Rz(c) x Ry(b) x Rx(a), built one rotation at a time.
        Matrix4 z = identity();
        matrix_rotate_xyz(z, 0, 0, c);
        matrix_rotate_xyz(z, 0, b, 0);
        matrix_rotate_xyz(z, a, 0, 0);
        EXPECT_EQ(matrix_angles(z, ra, rb, rc, 0), 0);
        EXPECT_NEAR(ra, a, 1e-5) << a << " " << b << " " << c;
        EXPECT_NEAR(rb, b, 1e-5) << a << " " << b << " " << c;
        EXPECT_NEAR(rc, c, 1e-5) << a << " " << b << " " << c;
      }
}

TEST(Matrix, PointsAndVectors) {
  const Matrix4 m = from_rows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 10, 20, 30, 1});
  const float p[3] = {1, 2, 3};
  float out[3];
  EXPECT_EQ(transform_point(p, m, out), 0);
  EXPECT_EQ(out[0], 1 * 0 + 2 * -1 + 3 * 0 + 10.0f);
  EXPECT_EQ(out[1], 1 * 1 + 2 * 0 + 3 * 0 + 20.0f);
  EXPECT_EQ(out[2], 3 * 2 + 30.0f);
  EXPECT_EQ(transform_vector(p, m, out), 0);
  EXPECT_EQ(out[0], -2.0f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_EQ(out[2], 6.0f);
  float q[3] = {1, 2, 3};
  transform_point(q, m, q);  // in place
  EXPECT_EQ(q[0], 8.0f);
  EXPECT_EQ(q[1], 21.0f);
  EXPECT_EQ(q[2], 36.0f);
  const float d[3] = {0.5f, -1, 4};
  EXPECT_EQ(vector_add(q, d), 0);
  EXPECT_EQ(q[0], 8.5f);
  EXPECT_EQ(q[1], 20.0f);
  EXPECT_EQ(q[2], 40.0f);
  EXPECT_EQ(vector_sub(q, d), 0);
  EXPECT_EQ(q[0], 8.0f);
  EXPECT_EQ(q[1], 21.0f);
  EXPECT_EQ(q[2], 36.0f);
}

TEST(Matrix, TransformBoxEnclosesTheEightCorners) {
  std::mt19937 gen(777);
  std::uniform_real_distribution<double> angle(-kPi, kPi), scale(0.3, 3.0), shift(-20.0, 20.0),
      coord(-50.0, 50.0);
  for (int n = 0; n < 300; ++n) {
    const Matrix4 m =
        affine(angle(gen), angle(gen), angle(gen), scale(gen), shift(gen), shift(gen), shift(gen));
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
      lo[k] = coord(gen);
      hi[k] = lo[k] + std::fabs(coord(gen));
    }
    const Box6 box{float(lo[0]), float(hi[0]), float(lo[1]),
                   float(hi[1]), float(lo[2]), float(hi[2])};
    // Brute force: every corner transformed as a point.
    double want_lo[3] = {1e30, 1e30, 1e30}, want_hi[3] = {-1e30, -1e30, -1e30};
    for (int corner = 0; corner < 8; ++corner) {
      const double c[3] = {(corner & 1) ? box.xmax : box.xmin, (corner & 2) ? box.ymax : box.ymin,
                           (corner & 4) ? box.zmax : box.zmin};
      for (int j = 0; j < 3; ++j) {
        const double v = c[0] * m.m[j] + c[1] * m.m[4 + j] + c[2] * m.m[8 + j] + m.m[12 + j];
        want_lo[j] = std::min(want_lo[j], v);
        want_hi[j] = std::max(want_hi[j], v);
      }
    }
    Box6 out;
    EXPECT_EQ(transform_box(box, m, out), 0);
    EXPECT_NEAR(out.xmin, want_lo[0], 1e-4);
    EXPECT_NEAR(out.xmax, want_hi[0], 1e-4);
    EXPECT_NEAR(out.ymin, want_lo[1], 1e-4);
    EXPECT_NEAR(out.ymax, want_hi[1], 1e-4);
    EXPECT_NEAR(out.zmin, want_lo[2], 1e-4);
    EXPECT_NEAR(out.zmax, want_hi[2], 1e-4);
    Box6 same = box;
    transform_box(same, m, same);  // in place
    EXPECT_TRUE(fuzzy_equal_box(same, out));
  }
}

TEST(Fuzzy, EqualEdges) {
  struct Case {
    double a, b;
    bool equal;
  };
  const Case cases[] = {
      {1.0, 1.0000005, true},  // within 1e-6 relative
      {1.0, 1.000002, false},    {-1.0, -1.0000005, true}, {1000.0, 1000.0009, true},
      {1000.0, 1000.002, false}, {0.0, 2e-6, false},  // a below 1e-6: b must be below 1e-6
                                                      // absolutely
      {0.0, 9e-7, true},         {0.0, -9e-7, true},       {5e-7, 0.0, true},
      {5e-7, 9.9e-7, true},  // small a: b alone decides, the difference does not
      {1e-6, 0.0, false},    // a of 1e-6 is compared relatively
      {2e-6, 1e-6, false},       {1.0, 1.0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(fuzzy_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
  const float a4[4] = {1, 2, 3, 4};
  float b4[4] = {1, 2, 3, 4.0000005f};
  EXPECT_TRUE(fuzzy_equal4(a4, b4));
  b4[0] = 1.000002f;
  EXPECT_FALSE(fuzzy_equal4(a4, b4));
  const Box6 x{0, 1, 0, 1, 0, 1};
  Box6 y = x;
  y.zmax = 1.0000005f;
  EXPECT_TRUE(fuzzy_equal_box(x, y));
  y.ymin = -3e-6f;
  EXPECT_FALSE(fuzzy_equal_box(x, y));
}

TEST(FrameText, ScanFloatsReadsCFieldsOnly) {
  float v[4] = {-7, -7, -7, -7};
  EXPECT_EQ(scan_floats("  1.5  -2  +3e2\t4.25e-1\r", v, 4), 4);
  EXPECT_EQ(v[0], 1.5f);
  EXPECT_EQ(v[1], -2.0f);
  EXPECT_EQ(v[2], 300.0f);
  EXPECT_EQ(v[3], 0.425f);
  float w[4] = {-7, -7, -7, -7};
  EXPECT_EQ(scan_floats("1 2 x 4", w, 4), 2);  // stops at the first field that does not read
  EXPECT_EQ(w[0], 1.0f);
  EXPECT_EQ(w[1], 2.0f);
  EXPECT_EQ(w[2], -7.0f);
  EXPECT_EQ(scan_floats("1,5 2", w, 2), 1);  // never the locale's decimal comma
  EXPECT_EQ(scan_floats(".5 5. -0.000001", w, 3), 3);
  EXPECT_EQ(w[0], 0.5f);
  EXPECT_EQ(w[1], 5.0f);
  EXPECT_EQ(w[2], -0.000001f);
  EXPECT_EQ(scan_floats("", w, 2), 0);
  EXPECT_EQ(scan_floats("1 2 3 4 5", w, 3), 3);
  EXPECT_EQ(scan_floats("1e40 -1e-50", w, 2), 2);
  EXPECT_TRUE(std::isinf(w[0]));
  EXPECT_EQ(w[1], 0.0f);
}

TEST(FrameText, LongLinesAreReadInPiecesOf127) {
  testkit::TempDir dir;
  const std::string a(127, 'a'), b(200, 'b');
  ASSERT_TRUE(testkit::write_bytes(dir.file("f.txt"), a + "\n" + b + "\r\nlast"));
  FrameTextReader reader;
  ASSERT_TRUE(reader.open(dir.file("f.txt")));
  std::string line;
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, a);
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, std::string(127, 'b'));
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, std::string(73, 'b'));
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(reader.next(line));
}

}  // namespace
