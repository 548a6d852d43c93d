/*
 * Evaluates ruled, revolution and offset surfaces at parameters (u, v), and supplies the frames,
 * normals and point-list clean-up that go with them. Surfaces are read from numbered blocks, and
 * the block's type selects the evaluator. The current surface, the offset settings and the last
 * revolution evaluation live in one process-wide state, so results can depend on earlier calls.
 * Frames are twelve floats, three rows of axes followed by a translation, and act on row vectors.
 * The offset evaluator samples the base surface at neighbouring parameters, takes a normal from
 * the three points, and falls back on a normal at a reference point when they are degenerate.
 */
#include "curves/surfaces.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "curves/blockstore.h"
#include "curves/curveeval.h"
#include "curves/discretise.h"

ZLM_IDENT("surfaces.cpp ZLM")

namespace curves {

namespace {

// Shared by all callers without locking. cached_block, gen and rot belong to evrev: gen is the
// generating point already moved by the block's first frame, rot the last rotation by v.
struct SurfaceState {
  int current = 0;
  bool first = true;
  int cached_block = 0;
  float gen[3] = {0.0f, 0.0f, 0.0f};
  float rot[12] = {};
  OffsetSurfaceSettings offset;
};

SurfaceState& state() {
  static SurfaceState* s = new SurfaceState();
  return *s;
}

// Counterclockwise for row vectors: (1, 0, 0) becomes (cos v, sin v, 0).
void rotation_z(float v, float r[12]) {
  for (int k = 0; k < 12; ++k) r[k] = 0.0f;
  const float c = std::cos(v), s = std::sin(v);
  r[0] = c;
  r[1] = s;
  r[3] = -s;
  r[4] = c;
  r[8] = 1.0f;
}

void block_frame(int block, int first_word, float f[12]) {
  for (int k = 0; k < 12; ++k) f[k] = blkw(block, first_word + k);
}

float length3(const float a[3]) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dist3(const float a[3], const float b[3]) {
  const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return length3(d);
}

}  // namespace

// ---- Surfaces -------------------------------------------------------------------------------

void evsurf(int block, float u, float v, bool recompute_u, bool recompute_v, float point[3]) {
  const int t = typblc(block);
  if (t == kBlockRuled) {
    evrgl(block, u, v, point);
  } else if (t == kBlockRevolution) {
    evrev(block, u, v, recompute_u, recompute_v, point);
  } else {
    core::errfat1("evsurf", "type % unknown", t);
  }
}

void set_current_surface(int block) { state().current = block; }
int current_surface() { return state().current; }

// The type check runs on the current block before evaluation, so set_current_surface must have
// been called first.
void evsrfc(int expected, float u, float v, bool recompute_u, bool recompute_v, float point[3]) {
  chktpb(state().current, expected);
  evsurf(state().current, u, v, recompute_u, recompute_v, point);
}

// Straight-line blend between two curves: v = 0 lies on the first, v = 1 on the second. Words 3
// and 4 hold the first curve's parameter range, 5 and 6 the second's, and 7 and 8 the curve
// references.
void evrgl(int block, float u, float v, float point[3]) {
  chktpb(block, kBlockRuled);
  float c[2][3];
  for (int k = 0; k < 2; ++k) {
    const float t0 = blkw(block, 3 + 2 * k), t1 = blkw(block, 4 + 2 * k);
    // u runs over the range of each curve separately: u = 0.25 on a range from 2 to 6 gives t = 3.
    const float t = t0 + (t1 - t0) * u;
    const int ref = static_cast<int>(blkw(block, 7 + k));
    // A positive reference is an offset from this block; otherwise its negated value goes to
    // crbxyz.
    if (ref > 0) {
      evcrb(block + ref, t, c[k]);
    } else {
      crbxyz(-ref, t, c[k]);
    }
  }
  for (int i = 0; i < 3; ++i) point[i] = (1.0f - v) * c[0][i] + v * c[1][i];
}

// Generating point, first frame, rotation by v, second frame, in that order. Passing false for a
// recompute flag promises that the parameter is unchanged since the last call. The cache is keyed
// by block number alone, so both flags must be true after a block's contents change.
void evrev(int block, float u, float v, bool recompute_u, bool recompute_v, float point[3]) {
  chktpb(block, kBlockRevolution);
  SurfaceState& s = state();
  // A different block invalidates both cached halves whatever the flags say.
  const bool other = block != s.cached_block;
  if (recompute_u || s.first || other) {
    const int ref = static_cast<int>(blkw(block, 41));
    if (ref > 0) {
      evcrb(block + ref, u, s.gen);
    } else {
      crbxyz(-static_cast<int>(blkw(block, 40)), u, s.gen);
    }
    float f[12];
    block_frame(block, 16, f);
    trfpt(f, s.gen);
  }
  if (recompute_v || s.first || other) rotation_z(v, s.rot);
  // The rotation works on a copy, so gen stays unrotated and can be reused for another v at the
  // same u.
  point[0] = s.gen[0];
  point[1] = s.gen[1];
  point[2] = s.gen[2];
  trfpt(s.rot, point);
  float f[12];
  block_frame(block, 28, f);
  trfpt(f, point);
  s.first = false;
  s.cached_block = block;
}

// Builds the frame whose third axis is D, whose origin is the foot of Q on the axis through A, and
// whose first axis points at Q. D must be of unit length and Q must lie off the axis, or x cannot
// be normalised. to_axis is the inverse of to_world: the transposed axes, with the origin
// projected on them and negated.
void frmrev(const float a[3], const float d[3], const float q[3], float to_axis[12], float to_world[12]) {
  const float aq[3] = {a[0] - q[0], a[1] - q[1], a[2] - q[2]};
  const float s = dot3(d, aq);
  const float f[3] = {a[0] - s * d[0], a[1] - s * d[1], a[2] - s * d[2]};
  float x[3] = {q[0] - f[0], q[1] - f[1], q[2] - f[2]};
  const float lx = length3(x);
  for (float& c : x) c /= lx;
  float y[3];
  prvect(d, x, y);
  for (int c = 0; c < 3; ++c) {
    to_world[c] = x[c];
    to_world[3 + c] = y[c];
    to_world[6 + c] = d[c];
    to_world[9 + c] = f[c];
    to_axis[3 * c + 0] = x[c];
    to_axis[3 * c + 1] = y[c];
    to_axis[3 * c + 2] = d[c];
  }
  to_axis[9] = -dot3(x, f);
  to_axis[10] = -dot3(y, f);
  to_axis[11] = -dot3(d, f);
}

// The result applies a first, then b. It is built in a local array, so out may be the same array
// as a or b.
void prdfrm(const float a[12], const float b[12], float out[12]) {
  float r[12];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
  for (int j = 0; j < 3; ++j) r[9 + j] = a[9] * b[j] + a[10] * b[3 + j] + a[11] * b[6 + j] + b[9 + j];
  std::copy(r, r + 12, out);
}

// Rotation by angle about the axis through K along N, composed as three frames: t moves K to the
// origin and N onto the third axis, rot turns, and b undoes t.
void crtmax(const float k[3], const float n[3], float angle, float frame[12]) {
  if (std::fabs(length3(n) - 1.0f) > 1e-6f) core::errfat("crtmax", "vector non-unitaire", std::initializer_list<int>{});
  float rot[12];
  rotation_z(angle, rot);
  const float nxy = n[0] * n[0] + n[1] * n[1];
  if (angle == 0.0f) core::print_list({"CRTMAX - n=", nxy});
  float t[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -k[0], -k[1], -k[2]};
  float b[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, k[0], k[1], k[2]};
  // For an N this close to vertical its horizontal part is too small to define u, so t and b stay
  // plain translations.
  if (nxy > 1e-8f) {
    // The columns u, w, N take N to the third axis: u is horizontal, w = N x u.
    const float lu = std::sqrt(nxy);
    const float u[3] = {-n[1] / lu, n[0] / lu, 0.0f};
    float w[3];
    prvect(n, u, w);
    // t holds the axes as columns and b as rows. They are transposes of each other, and so inverse
    // rotations.
    for (int r = 0; r < 3; ++r) {
      t[3 * r + 0] = u[r];
      t[3 * r + 1] = w[r];
      t[3 * r + 2] = n[r];
      b[r] = u[r];
      b[3 + r] = w[r];
      b[6 + r] = n[r];
    }
    for (int j = 0; j < 3; ++j) t[9 + j] = -(k[0] * t[j] + k[1] * t[3 + j] + k[2] * t[6 + j]);
  }
  float tr[12];
  prdfrm(t, rot, tr);
  prdfrm(tr, b, frame);
}

void ecrfrm(std::string_view name, const float frame[12]) {
  core::print_list({std::string(name), ":"});
  for (int r = 0; r < 4; ++r) core::print_fmt("(3f10.6)", {frame[3 * r], frame[3 * r + 1], frame[3 * r + 2]});
}

void parsrf(int block, float& w3, float& w4, float& w5, float& w6) {
  w3 = blkw(block, 3);
  w4 = blkw(block, 4);
  w5 = blkw(block, 5);
  w6 = blkw(block, 6);
}

void numsrf(int block, int& identifier) { identifier = block_store().integer(block + 2); }

// Subtracting the part of PA along D leaves the perpendicular part, whose length is the distance.
// D must be of unit length.
float dstaxe(const float p[3], const float d[3], const float a[3]) {
  const float pa[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const float s = dot3(d, pa);
  const float r[3] = {pa[0] - s * d[0], pa[1] - s * d[1], pa[2] - s * d[2]};
  return length3(r);
}

// ---- Normals and planes ---------------------------------------------------------------------

void prvect(const float a[3], const float b[3], float out[3]) {
  const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}

// Direction of the line where two planes meet. Only the normals are used; the fourth coefficients
// play no part.
void provpl(const float p1[4], const float p2[4], float out[3]) { prvect(p1, p2, out); }

namespace {

// The unit normal is flipped where needed so that its z is not negative, and sign records the
// flip; normal times sign restores the direction of P1P2 x P1P3. A degenerate triangle gives sign
// 0 and sets only normal[2], so the other two components keep the caller's values.
void triangle_normal(const float p[9], float normal[3], int& sign) {
  const float* p1 = p;
  const float* p2 = p + 3;
  const float* p3 = p + 6;
  sign = 0;
  if (dist3(p1, p2) < 0.02f || dist3(p2, p3) < 0.02f || dist3(p1, p3) < 0.02f) {
    normal[2] = 0.0f;
    return;
  }
  const float u[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  const float v[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
  float c[3];
  prvect(u, v, c);
  const float l = length3(c);
  if (l == 0.0f) {
    normal[2] = 0.0f;
    return;
  }
  sign = c[2] < 0.0f ? -1 : 1;
  for (int i = 0; i < 3; ++i) normal[i] = c[i] / l * static_cast<float>(sign);
}

}  // namespace

void nortri(const float p[9], float normal[3], int& sign) { triangle_normal(p, normal, sign); }

void nortr2(const float p[9], float normal[3], int& sign) {
  triangle_normal(p, normal, sign);
  // A nearly vertical triangle also reports sign 0 here, though normal has been filled in.
  if (sign != 0 && normal[2] < 0.0001f) sign = 0;
}

// Plane through A perpendicular to AB, with n.x + plane[3] = 0 for points on it. A and B must
// differ; plnrm2 makes that check and leaves plane untouched when it fails.
void plnorm(const float a[3], const float b[3], float plane[4]) {
  const float l = dist3(a, b);
  for (int i = 0; i < 3; ++i) plane[i] = (b[i] - a[i]) / l;
  plane[3] = -dot3(plane, a);
}

void plnrm2(const float a[3], const float b[3], float plane[4], int& flag) {
  if (dist3(a, b) < 0.01f) {
    flag = 0;
    return;
  }
  plnorm(a, b, plane);
  flag = 1;
}

// The two plane normals are the unit directions from K to P1 and P2, so their cross product is
// normal to the triangle. On failure sign is 0 and normal is left as it was.
void norpln(const float k[3], const float p1[3], const float p2[3], float normal[3], int& sign) {
  sign = 0;
  float pl1[4], pl2[4];
  int f1, f2;
  plnrm2(k, p1, pl1, f1);
  plnrm2(k, p2, pl2, f2);
  if (f1 == 0 || f2 == 0 || dist3(p1, p2) < 0.01f) return;
  float n[3];
  provpl(pl1, pl2, n);
  const float l = length3(n);
  // The length is the sine of the angle at K, so this rejects angles within about 1.1 degrees of 0
  // or 180.
  if (l < 0.02f) return;
  sign = n[2] < 0.0f ? -1 : 1;
  for (int i = 0; i < 3; ++i) normal[i] = n[i] / l * static_cast<float>(sign);
}

void norpts(const float p[9], float normal[3], int& sign) { norpln(p, p + 3, p + 6, normal, sign); }

// Radius of the circle through the three points projected on the y-z plane. Points (0,0), (1,1),
// (2,0) give ap = 1, bp = -2, den = -4, hence centre (1,0) and r = 1. The result 9999900 means the
// points failed the spacing tests, 9999999 that no centre was computed.
void raycyz(const float x[3], const float y[3], const float z[3], float& r) {
  r = 9999900.0f;
  const float p1[3] = {x[0], y[0], z[0]}, p2[3] = {x[1], y[1], z[1]};
  const float d12 = dist3(p1, p2);
  if (d12 < 0.02f) return;
  const float s12 = std::hypot(y[1] - y[0], z[1] - z[0]);
  const float s23 = std::hypot(y[2] - y[1], z[2] - z[1]);
  if (s12 < 0.4f * d12 || s23 < 0.4f * d12) return;
  const float dy = y[1] - y[0];
  if (std::fabs(dy) < 0.01f) {
    r = 9999999.0f;
    return;
  }
  // The perpendicular bisector of P1P2 is written as yc = ap + bp / 2 * zc. Putting it into the
  // bisector of P1P3 gives zc; den vanishes when the bisectors are parallel, that is, when the
  // points are collinear.
  const float bp = -2.0f * (z[1] - z[0]) / dy;
  const float den = bp * (y[2] - y[0]) + 2.0f * (z[2] - z[0]);
  if (std::fabs(den) < 0.0001f) {
    r = 9999999.0f;
    return;
  }
  const float c12 = y[1] * y[1] - y[0] * y[0] + z[1] * z[1] - z[0] * z[0];
  const float c13 = y[2] * y[2] - y[0] * y[0] + z[2] * z[2] - z[0] * z[0];
  const float ap = c12 / (2.0f * dy);
  const float zc = (c13 - 2.0f * (y[2] - y[0]) * ap) / den;
  const float yc = ap + bp / 2.0f * zc;
  r = std::sqrt((y[0] - yc) * (y[0] - yc) + (z[0] - zc) * (z[0] - zc));
}

// y is written only when flag is 1; x must lie within the segment's range, ends included.
void intabs(float x1, float y1, float x2, float y2, float x, float& y, int& flag, float tolerance) {
  flag = 0;
  if (x < std::min(x1, x2) || x > std::max(x1, x2) || std::fabs(x2 - x1) < tolerance) return;
  y = y1 + (x - x1) / (x2 - x1) * (y2 - y1);
  flag = 1;
}

// ---- Offset surface -------------------------------------------------------------------------

OffsetSurfaceSettings& offset_surface_settings() { return state().offset; }

namespace {

// The counts divide the ranges in evoff, so they must be at least 1.
bool usable(const OffsetSurfaceSettings& o) {
  return o.nu >= 1 && o.nv >= 1 && o.umax > o.umin && o.vmax > o.vmin;
}

}  // namespace

// The base point comes first, so a negligible offset or unusable settings still return a valid
// point on the surface.
void evoff(int surface, float u, float v, float point[3]) {
  const OffsetSurfaceSettings& o = state().offset;
  float p[9] = {};
  calpnu(surface, u, v, p);
  point[0] = p[0];
  point[1] = p[1];
  point[2] = p[2];
  if (std::fabs(o.d) < 0.01f || !usable(o)) return;
  const float du = (o.umax - o.umin) / static_cast<float>(o.nu);
  const float dv = (o.vmax - o.vmin) / static_cast<float>(o.nv);
  float su = 1.0f, sv = 1.0f;
  float us = u + du, vs = v + dv;
  // At the upper edge the neighbour is taken backwards to stay in range. That reverses the cross
  // product, which su and sv undo below.
  if (u + du > o.umax) {
    us = u - du;
    su = -1.0f;
  }
  if (v + dv > o.vmax) {
    vs = v - dv;
    sv = -1.0f;
  }
  calpnu(surface, us, v, p + 3);
  calpnu(surface, u, vs, p + 6);
  float n[3];
  int sign;
  norpts(p, n, sign);
  if (sign != 0) {
    // norpts turns the normal towards positive z; sign restores its real direction, so the offset
    // stays on the same side where the surface tips over. A true normal (0,0,-1) comes back as
    // (0,0,1) with sign -1, and f = -d moves the point the right way.
    const float f = o.d * su * sv * static_cast<float>(sign);
    for (int i = 0; i < 3; ++i) point[i] = p[i] + f * n[i];
  } else {
    // The reference normal already carries its sign. If noroff fails too it is zero, and the base
    // point is returned unshifted.
    float nr[4];
    noroff(surface, nr);
    for (int i = 0; i < 3; ++i) point[i] = p[i] + o.d * nr[i];
  }
}

// Normal at the reference parameters (ur, vr), with its true direction in the first three values
// and the sign in the fourth. The four values stay zero when it cannot be found.
void noroff(int surface, float normal[4]) {
  const OffsetSurfaceSettings& o = state().offset;
  for (int i = 0; i < 4; ++i) normal[i] = 0.0f;
  if (!(o.umax > o.umin) || !(o.vmax > o.vmin)) return;
  float p[9] = {};
  calpnu(surface, o.ur, o.vr, p);
  // One neighbour along a parameter: halved while too far, pushed on while too near.
  auto neighbour = [&](bool along_u, float* out) {
    float step = along_u ? (o.umax - o.umin) / 10.0f : (o.vmax - o.vmin) / 10.0f;
    const float ref = along_u ? o.ur : o.vr;
    float s = ref + step;
    for (int guard = 0; guard < 100; ++guard) {
      if (along_u) {
        calpnu(surface, s, o.vr, out);
      } else {
        calpnu(surface, o.ur, s, out);
      }
      const float d = dist3(p, out);
      // The wanted distance is 0.01 to 0.1: norpts rejects anything nearer, and anything farther
      // is a poor tangent. On an evenly parametrised surface a first distance of 0.35 is halved
      // twice, to 0.0875. The guard bounds the search if the two adjustments alternate.
      if (d > 0.1f) {
        step /= 2.0f;
        s = ref + step;
      } else if (d < 0.01f && s + step < 2.0f * ref) {
        s += step;
      } else {
        break;
      }
    }
  };
  neighbour(true, p + 3);
  neighbour(false, p + 6);
  float n[3] = {0.0f, 0.0f, 0.0f};
  int sign;
  norpts(p, n, sign);
  if (sign == 0) {
    core::print_fmt("(a)", {"Software error offset surface zlmgen51"});
    core::print_list({core::Item::array(p, 9), 0.0f, 0.0f, 0.0f});
    core::print_list({core::Item::array(normal, 4)});
    return;
  }
  for (int i = 0; i < 3; ++i) normal[i] = n[i] * static_cast<float>(sign);
  normal[3] = static_cast<float>(sign);
}

// ---- Point lists ----------------------------------------------------------------------------

void cosang(const float a[3], const float b[3], const float e[3], float& c) {
  const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float v[3] = {e[0] - b[0], e[1] - b[1], e[2] - b[2]};
  const float lu = length3(u), lv = length3(v);
  if (lu < 0.01f || lv < 0.01f) {
    c = 1.0f;
    return;
  }
  c = dot3(v, u) / (lu * lv);
}

void dstvec(const float a[3], const float b[3], float& d) { d = dist3(a, b); }

// Thins a polyline in place. From each kept anchor the end j advances while the points between
// stay within tolerance of the chord; when a test fails, point j - 1 is kept and becomes the new
// anchor. The first and last points survive.
void redpts(float x[], float y[], float z[], int& n, float tolerance) {
  if (n <= 1) return;
  auto pt = [&](int i, float out[3]) {
    out[0] = x[i];
    out[1] = y[i];
    out[2] = z[i];
  };
  std::vector<int> kept{0};
  int anchor = 0;
  int j = anchor + 2;
  while (j < n) {
    float a[3], b[3], e[3];
    pt(j - 2, a);
    pt(j - 1, b);
    pt(j, e);
    float c;
    cosang(a, b, e, c);
    // A turn of more than about 26 degrees at j - 1 makes the span exceed the limit of 20, which
    // forces that corner to be kept.
    const int span = c < 0.9f ? 1000 : j - anchor;
    // An x above 90000 marks a break between pieces, so a chord must not start or end there. The
    // limit on span also keeps successive kept points at most 20 indices apart.
    bool cut = span > 20 || x[j] > 90000.0f || x[anchor] > 90000.0f;
    for (int k = anchor + 1; !cut && k < j; ++k)
      cut = dstseg(x[k], y[k], z[k], x[anchor], y[anchor], z[anchor], x[j], y[j], z[j]) > tolerance;
    if (cut) {
      anchor = j - 1;
      kept.push_back(anchor);
      j = anchor + 2;
    } else {
      ++j;
    }
  }
  kept.push_back(n - 1);  // never an anchor: an anchor is at most n - 2
  // kept is ascending and kept[i] >= i, so copying forward does not overwrite a point still to be
  // read.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto k = static_cast<std::size_t>(kept[i]);
    x[i] = x[k];
    y[i] = y[k];
    z[i] = z[k];
  }
  n = static_cast<int>(kept.size());
}

// Splits the list at separators and greedily joins pieces whose ends meet, writing a separator
// after each chain. A list without a closing separator can grow by one point, so the arrays need
// room for n + 1.
void chnpcs(float x[], float y[], float z[], int& n, float tolerance) {
  constexpr float kSep = 99999.0f;
  struct Piece {
    int first, last;
    bool used;
  };
  std::vector<Piece> pieces;
  for (int i = 0; i < n;) {
    if (x[i] > 90000.0f) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < n && !(x[j + 1] > 90000.0f)) ++j;
    pieces.push_back({i, j, false});
    core::ctltab("chnpcs", "pieces", 20000, static_cast<int>(pieces.size()));
    i = j + 1;
  }
  // Output is gathered apart because piece ends are still read from x, y and z during the joining.
  std::vector<float> ox, oy, oz;
  auto put = [&](int i) {
    ox.push_back(x[i]);
    oy.push_back(y[i]);
    oz.push_back(z[i]);
  };
  auto put_separator = [&]() {
    ox.push_back(kSep);
    oy.push_back(kSep);
    oz.push_back(kSep);
  };
  for (std::size_t start = 0; start < pieces.size(); ++start) {
    if (pieces[start].used) continue;
    pieces[start].used = true;
    for (int i = pieces[start].first; i <= pieces[start].last; ++i) put(i);
    // e is the input index of the chain's free end. Chains grow from this end only, not from the
    // start of their first piece.
    int e = pieces[start].last;
    for (;;) {
      float best = 0.0f;
      int best_piece = -1;
      bool best_first = true;
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (pieces[k].used) continue;
        for (int end = 0; end < 2; ++end) {
          const int i = end == 0 ? pieces[k].first : pieces[k].last;
          const float d = std::fabs(x[i] - x[e]) + std::fabs(y[i] - y[e]) + std::fabs(z[i] - z[e]);
          // Distance is the sum of the coordinate differences. On a tie the later candidate wins.
          if (best_piece < 0 || d <= best) {
            best = d;
            best_piece = static_cast<int>(k);
            best_first = end == 0;
          }
        }
      }
      if (best_piece < 0 || !(best < tolerance)) break;
      Piece& p = pieces[static_cast<std::size_t>(best_piece)];
      p.used = true;
      if (best_first) {
        // The joining point is skipped because the chain already ends within tolerance of it. A
        // piece met at its last point is walked backwards, which leaves its first point as the
        // free end.
        for (int i = p.first + 1; i <= p.last; ++i) put(i);
        e = p.last;
      } else {
        for (int i = p.last - 1; i >= p.first; --i) put(i);
        e = p.first;
      }
    }
    put_separator();
  }
  core::ctltab("chnpcs", "points", kPointListSize, static_cast<int>(ox.size()));
  for (std::size_t i = 0; i < ox.size(); ++i) {
    x[i] = ox[i];
    y[i] = oy[i];
    z[i] = oz[i];
  }
  n = static_cast<int>(ox.size());
}

}  // namespace curves
