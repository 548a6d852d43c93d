/*
 * Turns a tool's dimensions and a path segment into two matching rows of points outlining the tool
 * at the segment's ends. The angle step of angsect feeds tabangl, whose table sectout walks in the
 * axes that repseg gives. One row is built in scratch vectors, thinned by redspan when asked, and
 * written to the caller's arrays only once both copies are known to fit. The functions keep no
 * state of their own; pts.used alone carries the fill position from one call to the next.
 */
#include "sweep/fin1/toolsection.h"

#include <algorithm>
#include <cmath>

#include "core/ident.h"

ZLM_IDENT("toolsection.cpp ZLM")

namespace sweep::fin1 {

namespace {

constexpr float kDeg = 3.14159265358979f / 180.0f;

SectionSteps no_section() {
  SectionSteps s;
  s.step = NO_STEP;
  s.long_step = NO_LONG_STEP;
  s.short_step = NO_STEP;
  return s;
}

void add_angle(AngleTable& t, float deg) {
  t.sine.push_back(std::sin(deg * kDeg));
  t.cosine.push_back(std::cos(deg * kDeg));
}

// The angles from + i step, i = 0 .. INT((step + span) / step) - 1; returns the last.
float add_run(AngleTable& t, float from, float step, float span, float last) {
  // The cast drops the fraction, so a span that is a whole multiple of the step includes its end:
  // step 10 over 180 gives 19 angles, 0 to 180.
  const int n = int((step + span) / step);
  for (int i = 0; i < n; ++i) {
    last = from + float(i) * step;
    add_angle(t, last);
  }
  return last;
}

}  // namespace

// Example: a = 3, b = c = 0 gives ro = 3.015, delta = 3.01, a radicand of 0.030125 and a step of
// about 0.347.
SectionSteps parsect(float a, float b, float c) {
  const float s = a + b + c;
  const float p = a + c;
  if (s < 0.2f) return no_section();
  const float ro = p + 0.015f;
  const float delta = s < 1.5f ? p + 0.012f : p + 0.01f;
  const float radicand = ro * ro - delta * delta;
  // The negated test also catches NaN, which passes the size test above.
  if (!(radicand > 0.0f)) return no_section();
  SectionSteps r;
  r.step = 2.0f * std::sqrt(radicand);
  r.long_step = 4.0f * r.step;
  r.short_step = r.step / 4.0f;
  r.outer = std::fabs(ro);
  r.inner = std::fabs(b != 0.0f ? p : p + 0.012f);
  return r;
}

float angsect(float rho, float tau) {
  float arg = (rho - tau) / rho;
  // 0 / 0 must be replaced here, since clamp and max would both hand NaN on. With rho = 3 and tau
  // = 0.01 the result is about 9.36 degrees.
  if (std::isnan(arg)) arg = 1.0f;
  arg = std::clamp(arg, -1.0f, 1.0f);
  const float d = 2.0f * std::acos(arg) / kDeg;
  return std::max(d, MIN_ANGLE_STEP);
}

AngleTable tabangl(float d, float flat) {
  if (!(d >= MIN_ANGLE_STEP)) d = MIN_ANGLE_STEP;
  AngleTable t;
  float last = 0.0f;
  if (flat == 0.0f) {
    last = add_run(t, 0.0f, d, 180.0f, last);
  } else {
    // On a gentle slope w has a small plan part, so the outward push in sectout swings from t to
    // -t within a few degrees of 90; the finer steps follow that turn.
    const float h = 0.1f * d;
    const float g = 0.05f * d;
    // A span just under 87 keeps the border angle out: d = 3 ends this run at 84 and the next one
    // opens with 87, without a duplicate.
    last = add_run(t, 0.0f, d, 86.999f, last);
    last = add_run(t, 87.0f, h, 1.999f, last);
    last = add_run(t, 89.0f, g, 1.999f, last);
    last = add_run(t, 91.0f, h, 1.999f, last);
    last = add_run(t, 93.0f, d, 87.0f, last);
  }
  // With d = 50 the run stops at 150; the added entry closes the half turn at exactly -t.
  if (last < 180.0f) {
    t.sine.push_back(0.0f);
    t.cosine.push_back(-1.0f);
  }
  return t;
}

// A segment rising by (3, 0, 4) gives t = (0, 1, 0) and w = (-0.8, 0, 0.6), both of unit length.
SegmentFrame repseg(float x1, float y1, float z1, float x2, float y2, float z2) {
  SegmentFrame f;
  const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  const float plan2 = dx * dx + dy * dy;
  if (plan2 < 0.0001f) return f;
  const float len = std::sqrt(plan2 + dz * dz);
  const float plan = std::sqrt(plan2);
  const float ex = dx / len, ey = dy / len, ez = dz / len;
  f.t = {-dy / plan, dx / plan, 0.0f};
  // e x t with t horizontal.
  f.w = {-ez * f.t[1], ez * f.t[0], ex * f.t[1] - ey * f.t[0]};
  f.ok = true;
  return f;
}

SectResult sectout(const AngleTable& angles, float R, PointArrays& pts,
                   const std::array<float, 3>& start, const std::array<float, 3>& end, float G,
                   bool reduce) {
  SectResult res;
  float zoff = 0.01f;
  float lift = 0.0f;
  const SegmentFrame f = repseg(start[0], start[1], start[2], end[0], end[1], end[2]);
  if (!f.ok) return res;
  std::array<float, 3> w = f.w;
  const std::array<float, 3>& t = f.t;
  if (R != 0.0f) {
    zoff = 0.0f;
    const float wp = std::sqrt(w[0] * w[0] + w[1] * w[1]);
    // Tested first because dividing by a tiny wp would blow rounding noise up into an arbitrary
    // direction.
    if (wp < 0.001f) {
      w = {0.0f, 0.0f, 1.0f};
    } else if (G < 0.05f) {
      w = {w[0] / wp, w[1] / wp, 0.0f};
      lift = G;
    }
  }
  const int n = angles.count();
  const std::size_t un = std::size_t(n);
  std::vector<float> px(un), py(un), pz(un);
  int k = 0;
  for (int i = 0; i < n; ++i) {
    const float s = angles.sine[std::size_t(i)], c = angles.cosine[std::size_t(i)];
    const float vx = w[0] * s + t[0] * c;
    const float vy = w[1] * s + t[1] * c;
    const float vz = w[2] * s + t[2] * c;
    float x, y, z;
    if (R == 0.0f) {
      x = start[0] + G * vx;
      y = start[1] + G * vy;
      z = start[2] + G * vz;
    } else {
      const float vp = std::sqrt(vx * vx + vy * vy);
      // A point straight above the start has no outward direction, so it gets no push.
      const float q = vp < 0.0001f ? 0.0f : 1.0f / vp;
      x = start[0] + G * vx + R * vx * q;
      y = start[1] + G * vy + R * vy * q;
      z = start[2] + G * vz + lift;
    }
    px[std::size_t(k)] = x;
    py[std::size_t(k)] = y;
    pz[std::size_t(k)] = z - zoff;
    ++k;
  }
  if (R != 0.0f && reduce) redspan(px.data(), py.data(), pz.data(), k, 0.005f);
  // Checked after the reduction, so only kept points need room, and before the first write.
  if (pts.used + 2 * k > pts.capacity()) {
    res.status = SectStatus::full;
    return res;
  }
  const float mx = end[0] - start[0], my = end[1] - start[1], mz = end[2] - start[2];
  // Both copies keep the same angle order, so point i of one row faces point i of the other.
  for (int copy = 0; copy < 2; ++copy) {
    const float ox = copy ? mx : 0.0f, oy = copy ? my : 0.0f, oz = copy ? mz : 0.0f;
    for (int i = 0; i < k; ++i) {
      const std::size_t j = std::size_t(pts.used);
      pts.x[j] = px[std::size_t(i)] + ox;
      pts.y[j] = py[std::size_t(i)] + oy;
      pts.z[j] = pz[std::size_t(i)] + oz;
      res.xmin = std::min(res.xmin, pts.x[j]);
      res.xmax = std::max(res.xmax, pts.x[j]);
      res.ymin = std::min(res.ymin, pts.y[j]);
      res.ymax = std::max(res.ymax, pts.y[j]);
      ++pts.used;
    }
  }
  res.xmin -= 0.1f;
  res.xmax += 0.1f;
  res.ymin -= 0.1f;
  res.ymax += 0.1f;
  res.per_copy = k;
  res.status = SectStatus::ok;
  return res;
}

SectResult sectout0(const AngleTable& angles, PointArrays& pts, const std::array<float, 3>& start,
                    const std::array<float, 3>& end, float G) {
  return sectout(angles, 0.0f, pts, start, end, G, false);
}

void redspan(float* x, float* y, float* z, int& n, float tol) {
  if (n <= 2) return;
  const float tol2 = tol * tol;
  // Is every point strictly between a and i within tol of the line a -> i?
  auto chord_holds = [&](int a, int i) {
    const float bx = x[i] - x[a], by = y[i] - y[a], bz = z[i] - z[a];
    const float bb = bx * bx + by * by + bz * bz;
    for (int j = a + 1; j < i; ++j) {
      const float px = x[j] - x[a], py = y[j] - y[a], pz = z[j] - z[a];
      const float pp = px * px + py * py + pz * pz;
      float d2 = pp;
      if (bb > 0.0f) {
        const float pb = px * bx + py * by + pz * bz;
        // Squared distance by Pythagoras; when the chord's ends coincide, the distance from the
        // anchor stands in.
        d2 = pp - pb * pb / bb;
      }
      if (d2 > tol2) return false;
    }
    return true;
  };
  std::vector<int> keep{0};
  int a = 0;
  int i = a + 2;
  // Twelve points in a straight line keep 0, 9 and 11: the chord from 0 may reach 9 but not 10.
  while (i < n) {
    if (i - a + 1 <= 10 && chord_holds(a, i)) {
      ++i;
      continue;
    }
    a = i - 1;
    keep.push_back(a);
    i = a + 2;
  }
  if (keep.back() != n - 1) keep.push_back(n - 1);
  // Moving in place works because keep ascends, so keep[m] >= m and no source is overwritten
  // before it is read.
  for (std::size_t m = 0; m < keep.size(); ++m) {
    const int j = keep[m];
    x[m] = x[j];
    y[m] = y[j];
    z[m] = z[j];
  }
  n = int(keep.size());
}

}  // namespace sweep::fin1
