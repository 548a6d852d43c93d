#include "curves/contouroffset.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/ident.h"
#include "core/trail.h"
#include "curves/geometry.h"
#include "platform/process.h"

ZLM_IDENT("contouroffset.cpp ZLM")

namespace curves {

namespace {

constexpr float kFar = 10000000.0f;  // "no point": the reset value of the rejecting point

struct Range {
  int start = 0;  // first point (0-based)
  int end = 0;    // one past the last point
  int contour = 0;
};

// The process-wide work tables.
struct Work {
  // cur11s: the current input contour.
  float cx[kContourPoints], cy[kContourPoints];
  // cur11s: the result store and its piece ends (1-based ends, as mrgcon takes them).
  float sx[kStorePoints], sy[kStorePoints];
  int ends[kStorePieces];
  // offcon: the raw offset with a tag per point.
  float rx[kRawOffsetPoints], ry[kRawOffsetPoints];
  int tag[kRawOffsetPoints];
  // offcon: the pieces of one offset.
  Range pieces[kOffsetPieces];
  // mrgcon: the sub-pieces.
  float mx[kSplitPoints], my[kSplitPoints];
  Range split[kSplitPieces];
  // arccor: the kept samples.
  float ax[kArcSamples], ay[kArcSamples];
};

Work& work() {
  static Work* const w = new Work();  // process-wide, never destroyed
  return *w;
}

OffsetTrace g_trace;

float dist2(float x1, float y1, float x2, float y2) { return dstp3d(x1, y1, 0.0f, x2, y2, 0.0f); }

int crossing(const float* a, const float* b, const float* c, const float* d, float& x, float& y) {
  int flag;
  intss(flag, a, b, c, d, x, y);
  return flag;
}

// ---------------------------------------------------------------------------------------
// One attempt of offcon: the offset by dd with the closing checks at dchk. False when a
// chain could not be closed.
bool offset_once(int o, float dd, float dchk, bool second, int n, const float* px, const float* py,
                 std::vector<float>& xo, std::vector<float>& yo) {
  Work& w = work();
  float tol = 0.01f;
  const int mode = o == 1 ? 0 : 1;
  const bool closed = n >= 2 && px[n - 1] == px[0] && py[n - 1] == py[0];
  xo.clear();
  yo.clear();

  // 1. The raw offset.
  int rn = 0;
  auto raw_add = [&](float x, float y, int t) {
    if (rn + 1 > kRawOffsetLimit) console_stop("mb > 20000");
    w.rx[rn] = x;
    w.ry[rn] = y;
    w.tag[rn] = t;
    ++rn;
  };
  float arc_x[kArcPoints], arc_y[kArcPoints];
  // The corner at contour point c between the last raw point and (x, y): true when it is
  // convex for the left offset and was filled by an arc.
  auto corner = [&](int prev, int c, int next, float x, float y) {
    const float a[2] = {px[prev], py[prev]}, b[2] = {px[c], py[c]}, k[2] = {px[next], py[next]};
    if (!(airtri(a, b, k) < 0.0f)) return false;
    int an;
    arccor(tol, px[c], py[c], dd, w.rx[rn - 1], w.ry[rn - 1], x, y, an, arc_x, arc_y);
    w.tag[rn - 1] = 0;
    for (int q = 1; q + 1 < an; ++q) raw_add(arc_x[q], arc_y[q], 0);
    return true;
  };
  for (int s = 0; s + 1 < n; ++s) {
    float a[2], b[2];
    offseg(1, px[s], py[s], px[s + 1], py[s + 1], dd, a[0], a[1], b[0], b[1]);
    bool convex = false;
    // A degenerate segment has no offset: no corner is made towards it.
    if (rn >= 2 && s >= 1 && !(a[0] > kSeparatorFrom)) convex = corner(s - 1, s, s + 1, a[0], a[1]);
    if (!(a[0] > kSeparatorFrom)) raw_add(a[0], a[1], convex ? 0 : s + 1);
    if (!(b[0] > kSeparatorFrom)) raw_add(b[0], b[1], s + 1);
  }
  if (closed && rn >= 2 && n >= 3) {
    const bool convex = corner(n - 2, n - 1, 1, w.rx[0], w.ry[0]);
    raw_add(w.rx[0], w.ry[0], convex ? 0 : w.tag[0]);
  }

  // 2. The valid points: the crossings of the used raw segments that lie on the right side
  // of the contour and not nearer to it than dd.
  std::vector<float> vx, vy;
  float lx = kFar, ly = kFar;
  auto used = [&](int i) { return w.tag[i] == 0 || w.tag[i + 1] == 0 || w.tag[i] == w.tag[i + 1]; };
  for (int i = 0; i + 1 < rn; ++i) {
    if (!used(i)) continue;
    const float s1[2] = {w.rx[i], w.ry[i]}, s2[2] = {w.rx[i + 1], w.ry[i + 1]};
    for (int j = rn - 1; j >= i + 2; --j) {
      if (!used(j - 1)) continue;
      const float t1[2] = {w.rx[j - 1], w.ry[j - 1]}, t2[2] = {w.rx[j], w.ry[j]};
      float qx, qy;
      if (!crossing(s1, s2, t1, t2, qx, qy)) continue;
      const float near = dd - tol;
      if (std::fabs(qx - lx) < near && std::fabs(qy - ly) < near && dist2(qx, qy, lx, ly) < near) continue;
      if (ptinpl(mode, qx, qy, n, px, py) == 0) continue;
      int hit;
      float hx, hy;
      prxcon(tol, n, px, py, qx, qy, dd, hit, hx, hy);
      if (hit) {
        lx = hx;
        ly = hy;
        continue;
      }
      lx = ly = kFar;
      if (!vx.empty() && std::fabs(qx - vx.back()) < 0.01f && std::fabs(qy - vy.back()) < 0.01f) continue;
      vx.push_back(qx);
      vy.push_back(qy);
    }
  }
  if (vx.empty()) return true;  // the offset vanished
  if (closed) {
    vx.push_back(vx.front());
    vy.push_back(vy.front());
  }

  // 3. The pieces: the valid points cut where a chord enters the band around the contour,
  // without the points that come back onto the list's earlier segments.
  const int r = static_cast<int>(vx.size());
  const int w0 = std::min(r - 3, 10);
  int win = w0;
  std::vector<float> qx, qy;  // the pieces' points
  int np = 1;
  w.pieces[0] = Range{0, 0, 0};
  bool stored = false;
  auto store = [&](int i) {
    qx.push_back(vx[static_cast<std::size_t>(i)]);
    qy.push_back(vy[static_cast<std::size_t>(i)]);
    w.pieces[np - 1].end = static_cast<int>(qx.size());
    stored = true;
  };
  for (int i = 1; i <= r - 1; ++i) {
    const std::size_t a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(i);
    int band, loop;
    float amin;
    chdval(band, dd, n, px, py, vx[a], vy[a], vx[b], vy[b], amin);
    lopchk(r, win, vx.data(), vy.data(), i, loop);
    if (loop && stored && dist2(qx.back(), qy.back(), vx[a], vy[a]) > 1.0f &&
        dist2(vx[a], vy[a], vx[b], vy[b]) > 0.5f)
      loop = 0;
    if (loop && stored) {
      ++win;
    } else {
      store(i - 1);
      win = w0;
    }
    const Range& cur = w.pieces[np - 1];
    if (band && cur.end > cur.start) {
      if (np + 1 >= kOffsetPieces) console_stop("n > 500");
      w.pieces[np] = Range{cur.end, cur.end, 0};
      ++np;
    }
  }
  store(r - 1);

  // 4. The chains: from each unused piece, the nearest piece that the band lets it reach,
  // until none is left; then the chain is closed back to its first point.
  std::vector<char> done(static_cast<std::size_t>(np), 0);
  auto append_piece = [&](int p) {
    for (int t = w.pieces[p].start; t < w.pieces[p].end; ++t) {
      xo.push_back(qx[static_cast<std::size_t>(t)]);
      yo.push_back(qy[static_cast<std::size_t>(t)]);
    }
    done[static_cast<std::size_t>(p)] = 1;
  };
  const float band_d = 0.9999f * dchk;
  for (int p = 0; p < np; ++p) {
    if (done[static_cast<std::size_t>(p)] || w.pieces[p].end == w.pieces[p].start) continue;
    append_piece(p);
    const float fx = qx[static_cast<std::size_t>(w.pieces[p].start)], fy = qy[static_cast<std::size_t>(w.pieces[p].start)];
    int last = p;
    for (;;) {
      int best = -1;
      float best_e = kFar;
      float best_amin = std::numeric_limits<float>::infinity();
      for (int j = 0; j < np; ++j) {
        if (done[static_cast<std::size_t>(j)] || j == last - 1 || w.pieces[j].end == w.pieces[j].start) continue;
        const float jx = qx[static_cast<std::size_t>(w.pieces[j].start)], jy = qy[static_cast<std::size_t>(w.pieces[j].start)];
        const float e = dist2(xo.back(), yo.back(), jx, jy);
        if (e > best_e) continue;
        int band;
        float amin;
        chdval(band, band_d, n, px, py, xo.back(), yo.back(), jx, jy, amin);
        if (band) continue;
        if (second && !(amin < best_amin)) continue;
        best = j;
        best_e = e;
        best_amin = amin;
      }
      if (best < 0) break;
      append_piece(best);
      last = best;
    }
    // The closure from the chain's end E back to F.
    const float ex = xo.back(), ey = yo.back();
    int band;
    float amin;
    chdval(band, band_d, n, px, py, ex, ey, fx, fy, amin);
    bool ok = band == 0;
    if (ok && dist2(ex, ey, fx, fy) >= std::min(dd, 1.0f)) {
      const float probes[3][2] = {{(ex + fx) / 2.0f, (ey + fy) / 2.0f},
                                  {ex / 4.0f + 3.0f * fx / 4.0f, ey / 4.0f + 3.0f * fy / 4.0f},
                                  {3.0f * ex / 4.0f + fx / 4.0f, 3.0f * ey / 4.0f + fy / 4.0f}};
      for (const auto& pr : probes) {
        int hit;
        float hx, hy;
        prxcon(tol, n, px, py, pr[0], pr[1], dd + 0.2f, hit, hx, hy);
        if (!hit) {
          ok = false;
          break;
        }
      }
    }
    if (!ok) return false;
    xo.push_back(fx);
    yo.push_back(fy);
    xo.push_back(kNoValue);
    yo.push_back(kNoValue);
  }
  return true;
}

// The offset of the whole input by d into the result store, then the merge. Returns false
// when the merge failed; m = 0 for an empty result.
bool offset_all(float d, int n, const float* x, const float* y, int& m, std::vector<float>& xo,
                std::vector<float>& yo) {
  Work& w = work();
  m = 0;
  int k = 0;     // pieces in the store
  int c = 0;     // points of the current contour
  std::vector<float> ox, oy;
  xo.clear();
  yo.clear();

  auto contour_add = [&](float px, float py) {
    if (c + 1 >= kContourPoints) console_stop("nb > 20000 in cur11s");
    w.cx[c] = px;
    w.cy[c] = py;
    ++c;
  };
  // Stores the offset of the current contour; false when a counter-clockwise contour
  // vanished (the result is then empty).
  auto process = [&]() {
    const float gap = dist2(w.cx[c - 1], w.cy[c - 1], w.cx[0], w.cy[0]);
    if (gap != 0.0f) {
      if (gap < 0.2f)
        contour_add(w.cx[0], w.cy[0]);
      else
        console_stop("no closing contour");
    }
    float probe = 0.2f;
    const int o = oripol(c, w.cx, w.cy, probe);
    int r = 0;
    offcon(o, d, c, w.cx, w.cy, r, ox, oy);
    if (o == 1 && r == 0) return false;
    int start = m;  // the piece in progress starts here
    for (int t = 0; t < r; ++t) {
      const float px = ox[static_cast<std::size_t>(t)], py = oy[static_cast<std::size_t>(t)];
      if (is_separator(px)) {
        const int q = m - start;
        if (q > 0) {
          // The seam: a first segment that crosses the last-but-one closes a small loop.
          const float a[2] = {w.sx[start], w.sy[start]}, b[2] = {w.sx[start + 1], w.sy[start + 1]};
          if (q > 4) {
            const float e[2] = {w.sx[m - 3], w.sy[m - 3]}, f[2] = {w.sx[m - 2], w.sy[m - 2]};
            float qx, qy;
            if (crossing(a, b, e, f, qx, qy) && !is_separator(qx) &&
                (std::fabs(qx - a[0]) > 0.001f || std::fabs(qy - a[1]) > 0.001f)) {
              w.sx[start] = qx;
              w.sy[start] = qy;
              --m;
              w.sx[m - 1] = qx;
              w.sy[m - 1] = qy;
              w.ends[k - 1] = m;
            }
          }
        }
        start = m;
        continue;
      }
      if (m > start && std::fabs(px - w.sx[m - 1]) < 0.001f && std::fabs(py - w.sy[m - 1]) < 0.001f) continue;
      if (m == start) {
        if (k + 1 >= kStorePieces) console_stop("m > 20000");
        ++k;
      }
      if (m + 1 >= kStorePoints) console_stop("m > 20000");
      w.sx[m] = px;
      w.sy[m] = py;
      ++m;
      w.ends[k - 1] = m;
    }
    return true;
  };

  for (int i = 0; i < n; ++i) {
    if (!is_separator(x[i])) {
      if (c > 0 && x[i] == w.cx[c - 1] && y[i] == w.cy[c - 1]) continue;
      contour_add(x[i], y[i]);
      continue;
    }
    if (c == 0) continue;
    if (!process()) {
      m = 0;
      return true;
    }
    c = 0;
  }
  if (k == 0 || m == 0) {
    m = 0;
    return true;
  }
  int r = 0, fail = 0;
  mrgcon(m, k, w.sx, w.sy, w.ends, r, xo, yo, fail);
  if (fail) return false;
  m = r;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------

void cur11s(float d, int n, const float* x, const float* y, int& m, std::vector<float>& xo, std::vector<float>& yo) {
  g_trace = OffsetTrace{};
  m = 0;
  xo.clear();
  yo.clear();
  if (!(d > 0.0f)) return;
  if (offset_all(d, n, x, y, m, xo, yo)) return;
  ++g_trace.merge_retries;
  if (offset_all(d + 0.05f, n, x, y, m, xo, yo)) return;
  console_stop("no closing contour");
}

void offcon(int o, float d, int n, const float* x, const float* y, int& r, std::vector<float>& xo,
            std::vector<float>& yo) {
  if (!(d > 0.0f)) return;
  if (!offset_once(o, d, d, false, n, x, y, xo, yo)) {
    ++g_trace.chain_retries;
    const float dd = d + 0.05f;
    if (!offset_once(o, dd, dd - 0.02f, true, n, x, y, xo, yo)) console_stop("no closing contour");
  }
  r = static_cast<int>(xo.size());
}

void mrgcon(int m, int k, const float* x, const float* y, const int* ends, int& r, std::vector<float>& xo,
            std::vector<float>& yo, int& fail) {
  fail = 0;
  xo.clear();
  yo.clear();
  r = 0;
  if (k == 1) {
    xo.assign(x, x + m);
    yo.assign(y, y + m);
    r = m;
    return;
  }
  Work& w = work();
  // The contours: their ranges, boxes and orientations.
  std::vector<Range> cont(static_cast<std::size_t>(std::max(k, 0)));
  std::vector<std::array<float, 4>> box(cont.size());
  std::vector<int> orient(cont.size());
  int previous = 0;
  for (int j = 0; j < k; ++j) {
    Range& c = cont[static_cast<std::size_t>(j)];
    c.start = previous;
    c.end = std::max(std::min(ends[j], m), previous);
    c.contour = j;
    previous = c.end;
    std::array<float, 4>& b = box[static_cast<std::size_t>(j)];
    b = {kFar, -kFar, kFar, -kFar};
    for (int i = c.start; i < c.end; ++i) {
      b[0] = std::min(b[0], x[i]);
      b[1] = std::max(b[1], x[i]);
      b[2] = std::min(b[2], y[i]);
      b[3] = std::max(b[3], y[i]);
    }
    float probe = 0.2f;
    orient[static_cast<std::size_t>(j)] = oripol(c.end - c.start, x + c.start, y + c.start, probe);
  }

  // Split: every crossing with another contour ends a sub-piece and starts the next.
  int npts = 0, nsub = 0;
  auto point_add = [&](float px, float py) {
    core::ctltab("mrgcon", "split points", kSplitPoints, npts + 1);
    w.mx[npts] = px;
    w.my[npts] = py;
    ++npts;
    w.split[nsub - 1].end = npts;
  };
  auto sub_open = [&](int contour) {
    core::ctltab("mrgcon", "split pieces", kSplitPieces, nsub + 1);
    w.split[nsub] = Range{npts, npts, contour};
    ++nsub;
  };
  std::vector<float> cxs, cys;
  for (int j = 0; j < k; ++j) {
    const Range& c = cont[static_cast<std::size_t>(j)];
    if (c.end == c.start) continue;
    sub_open(j);
    point_add(x[c.start], y[c.start]);
    for (int i = c.start; i + 1 < c.end; ++i) {
      const float a[2] = {x[i], y[i]}, b[2] = {x[i + 1], y[i + 1]};
      const float sb[4] = {std::min(a[0], b[0]), std::max(a[0], b[0]), std::min(a[1], b[1]), std::max(a[1], b[1])};
      cxs.clear();
      cys.clear();
      for (int o = 0; o < k; ++o) {
        if (o == j) continue;
        const std::array<float, 4>& ob = box[static_cast<std::size_t>(o)];
        if (ob[0] > sb[1] || ob[1] < sb[0] || ob[2] > sb[3] || ob[3] < sb[2]) continue;
        const Range& oc = cont[static_cast<std::size_t>(o)];
        for (int q = oc.start; q + 1 < oc.end; ++q) {
          const float e[2] = {x[q], y[q]}, f[2] = {x[q + 1], y[q + 1]};
          float px, py;
          if (crossing(a, b, e, f, px, py)) {
            cxs.push_back(px);
            cys.push_back(py);
          }
        }
      }
      triprx(a[0], a[1], static_cast<int>(cxs.size()), cxs.data(), cys.data());
      for (std::size_t t = 0; t < cxs.size(); ++t) {
        point_add(cxs[t], cys[t]);
        sub_open(j);
        point_add(cxs[t], cys[t]);
      }
      point_add(b[0], b[1]);
    }
  }

  // Classification by the other contours that contain each sub-piece's middle.
  std::vector<char> keep(static_cast<std::size_t>(nsub), 0);
  for (int s = 0; s < nsub; ++s) {
    const Range& sp = w.split[s];
    const int count = sp.end - sp.start;
    float tx, ty;
    if (count == 2) {
      tx = (w.mx[sp.start] + w.mx[sp.start + 1]) / 2.0f;
      ty = (w.my[sp.start] + w.my[sp.start + 1]) / 2.0f;
    } else {
      const int mid = sp.start + (sp.end - 1 - sp.start) / 2;
      tx = w.mx[mid];
      ty = w.my[mid];
    }
    int a = 0, b = 0;
    for (int o = 0; o < k; ++o) {
      if (o == sp.contour) continue;
      const Range& oc = cont[static_cast<std::size_t>(o)];
      if (ptinpl(0, tx, ty, oc.end - oc.start, x + oc.start, y + oc.start) != 1) continue;
      if (orient[static_cast<std::size_t>(o)] == 1)
        ++a;
      else
        ++b;
    }
    keep[static_cast<std::size_t>(s)] = orient[static_cast<std::size_t>(sp.contour)] == 1 ? a == b : a > b;
    // Where two contours cross exactly at a vertex the crossing is found on both segments
    // that meet there, which leaves a sub-piece of no length: it bounds nothing, and kept it
    // would come out as a contour of its own.
    bool any_length = false;
    for (int t = sp.start + 1; t < sp.end && !any_length; ++t)
      any_length = w.mx[t] != w.mx[sp.start] || w.my[t] != w.my[sp.start];
    if (!any_length) keep[static_cast<std::size_t>(s)] = 0;
  }

  // Chaining of the kept sub-pieces into closed contours.
  std::vector<char> used(static_cast<std::size_t>(nsub), 0);
  auto append = [&](int s) {
    for (int t = w.split[s].start; t < w.split[s].end; ++t) {
      xo.push_back(w.mx[t]);
      yo.push_back(w.my[t]);
    }
    used[static_cast<std::size_t>(s)] = 1;
  };
  for (int s = 0; s < nsub; ++s) {
    if (!keep[static_cast<std::size_t>(s)] || used[static_cast<std::size_t>(s)]) continue;
    const float fx = w.mx[w.split[s].start], fy = w.my[w.split[s].start];
    append(s);
    while (!(std::fabs(xo.back() - fx) < 0.005f && std::fabs(yo.back() - fy) < 0.005f)) {
      int best = -1;
      float best_e = 0.0f;
      for (int q = 0; q < nsub; ++q) {
        if (!keep[static_cast<std::size_t>(q)] || used[static_cast<std::size_t>(q)]) continue;
        const float e = std::fabs(xo.back() - w.mx[w.split[q].start]) + std::fabs(yo.back() - w.my[w.split[q].start]);
        if (best < 0 || e <= best_e) {
          best = q;
          best_e = e;
        }
        if (e < 0.005f) break;
      }
      if (best < 0 || best_e > 0.1f) {
        fail = 1;
        r = static_cast<int>(xo.size());
        return;
      }
      append(best);
    }
    if (xo.back() != fx || yo.back() != fy) {
      xo.push_back(fx);
      yo.push_back(fy);
    }
    xo.push_back(kNoValue);
    yo.push_back(kNoValue);
  }
  r = static_cast<int>(xo.size());
}

int oripol(int n, const float* x, const float* y, float& d) {
  if (!(d > 0.0f)) d = 0.2f;
  const float e = std::min(0.1f * d, 1.0f);
  const int step = n > 50 ? std::max(n / 10, 1) : 1;
  int in = 0, out = 0;
  for (int i = 0; i + 1 < n; i += step) {
    if (dist2(x[i], y[i], x[i + 1], y[i + 1]) < 0.1f) continue;
    float x1, y1, x2, y2;
    offseg(1, x[i], y[i], x[i + 1], y[i + 1], e, x1, y1, x2, y2);
    if (ptinpl(0, (x1 + x2) / 2.0f, (y1 + y2) / 2.0f, n, x, y) == 1)
      ++in;
    else
      ++out;
  }
  return in < out ? -1 : 1;
}

void arccor(float& tol, float kx, float ky, float r, float ax, float ay, float bx, float by, int& n, float* x,
            float* y) {
  Work& w = work();
  n = 0;
  x[n] = ax;
  y[n] = ay;
  ++n;
  if (r < tol) tol = r;
  const float a[2] = {ax, ay}, b[2] = {bx, by}, k[2] = {kx, ky};
  const int s = sgnori(a, b, k);
  if (s == 0 || !(r > 0.0f)) {
    x[n] = bx;
    y[n] = by;
    ++n;
    return;
  }
  const float step = 2.0f * std::acos(1.0f - tol / r);
  const float two_pi = 2.0f * std::numbers::pi_v<float>;
  const float chord = dist2(ax, ay, bx, by);
  const float a3[3] = {ax, ay, 0.0f}, b3[3] = {bx, by, 0.0f};
  // The arc runs from A's angle over `span` in the direction of the turn. The chord and
  // line tests alone also admit samples on the far side of the circle once the turn passes
  // some 130 degrees (a corner sharper than 50 degrees), which would make the offset jump
  // back across the corner; a sample must also lie within the arc's angles.
  auto wrap = [two_pi](float a) {
    a = std::fmod(a, two_pi);
    return a < 0.0f ? a + two_pi : a;
  };
  const float angle_a = std::atan2(ay - ky, ax - kx), angle_b = std::atan2(by - ky, bx - kx);
  const float span = s > 0 ? wrap(angle_b - angle_a) : wrap(angle_a - angle_b);
  const float slack = 1e-5f;
  auto on_arc = [&](float angle) {
    const float off = s > 0 ? wrap(angle - angle_a) : wrap(angle_a - angle);
    return off <= span + slack || off >= two_pi - slack;
  };
  int kept = 0;
  for (int j = 0; kept < kArcSamples; ++j) {
    const float t = static_cast<float>(j) * step;
    if (t > two_pi) break;
    const float angle = s > 0 ? t : two_pi - t;
    const float qx = kx + r * std::cos(angle), qy = ky + r * std::sin(angle);
    const float q3[3] = {qx, qy, 0.0f};
    if (chord >= dist2(qx, qy, ax, ay) && chord >= dist2(qx, qy, bx, by) && r > dstpdr(q3, a3, b3) &&
        on_arc(angle)) {
      w.ax[kept] = qx;
      w.ay[kept] = qy;
      ++kept;
    }
  }
  // From the sample nearest to A (the last of equal ones), wrapping around.
  int first = 0;
  float nearest = 0.0f;
  for (int q = 0; q < kept; ++q) {
    const float e = dist2(w.ax[q], w.ay[q], ax, ay);
    if (q == 0 || e <= nearest) {
      nearest = e;
      first = q;
    }
  }
  for (int q = 0; q < kept; ++q) {
    const int t = (first + q) % kept;
    x[n] = w.ax[t];
    y[n] = w.ay[t];
    ++n;
  }
  x[n] = bx;
  y[n] = by;
  ++n;
}

void prxcon(float tol, int n, const float* x, const float* y, float qx, float qy, float d, int& hit, float& hx,
            float& hy) {
  const float l = 1.2f * tol;
  const float lim = d - l;
  const float q[3] = {qx, qy, 0.0f};
  hit = 0;
  hx = hy = kFar;
  for (int i = 0; i + 1 < n; ++i) {
    if (is_separator(x[i]) || is_separator(x[i + 1])) continue;
    if (qx < std::min(x[i], x[i + 1]) - d || qx > std::max(x[i], x[i + 1]) + d || qy < std::min(y[i], y[i + 1]) - d ||
        qy > std::max(y[i], y[i + 1]) + d)
      continue;
    const float a[3] = {x[i], y[i], 0.0f}, b[3] = {x[i + 1], y[i + 1], 0.0f};
    int flag;
    float f[3];
    prjseg(flag, q, a, b, f);
    if (flag != 1) {
      f[0] = x[i];
      f[1] = y[i];
    }
    if (std::fabs(qx - f[0]) <= lim && std::fabs(qy - f[1]) <= lim && dist2(qx, qy, f[0], f[1]) < lim) {
      hit = 1;
      hx = f[0];
      hy = f[1];
      return;
    }
  }
}

void chdval(int& flag, float d, int n, const float* x, const float* y, float ax, float ay, float bx, float by,
            float& amin) {
  flag = 0;
  amin = 100.0f;  // also for a chord too short to test: never the result of an earlier call
  if (dist2(ax, ay, bx, by) < std::min(0.1f * d, 1.0f)) return;
  const float h = d - 0.02f;
  float rect_x[5], rect_y[5];
  offseg(1, ax, ay, bx, by, h, rect_x[0], rect_y[0], rect_x[1], rect_y[1]);
  offseg(1, bx, by, ax, ay, h, rect_x[2], rect_y[2], rect_x[3], rect_y[3]);
  rect_x[4] = rect_x[0];
  rect_y[4] = rect_y[0];
  const float l1[2] = {rect_x[0], rect_y[0]}, l2[2] = {rect_x[1], rect_y[1]};
  const float r1[2] = {rect_x[2], rect_y[2]}, r2[2] = {rect_x[3], rect_y[3]};
  const float a3[3] = {ax, ay, 0.0f}, b3[3] = {bx, by, 0.0f};
  for (int i = 0; i + 1 < n; ++i) {
    if (is_separator(x[i]) || is_separator(x[i + 1])) continue;
    const float p[2] = {x[i], y[i]}, q[2] = {x[i + 1], y[i + 1]};
    float cx, cy;
    if (crossing(p, q, l1, l2, cx, cy) || crossing(p, q, r1, r2, cx, cy) ||
        ptinpl(0, x[i], y[i], 5, rect_x, rect_y) == 1) {
      flag = 1;
      return;
    }
    const float p3[3] = {x[i], y[i], 0.0f}, q3[3] = {x[i + 1], y[i + 1], 0.0f};
    amin = std::min(amin, angvec(a3, b3, p3, q3));
  }
}

void lopchk(int r, int w, const float* x, const float* y, int i, int& loop) {
  loop = 0;
  if (i == 1 || i == r || r < 5) return;
  const float p[3] = {x[i - 1], y[i - 1], 0.0f};
  auto near_segment = [&](int k) {  // segment V(k-1)V(k), 1-based
    const float a[3] = {x[k - 2], y[k - 2], 0.0f}, b[3] = {x[k - 1], y[k - 1], 0.0f};
    int flag;
    float f[3];
    prjseg(flag, p, a, b, f);
    return flag == 1 && dist2(p[0], p[1], f[0], f[1]) < 0.05f;
  };
  if (i > 2) {
    for (int k = i - 1; k >= std::max(i - w, 2); --k) {
      if (near_segment(k)) {
        loop = 1;
        return;
      }
    }
  }
  if (i < w) {
    for (int k = r; k >= std::max(r - w + i, 2); --k) {
      if (near_segment(k)) {
        loop = 1;
        return;
      }
    }
  }
}

void triprx(float px, float py, int n, float* x, float* y) {
  for (int i = 1; i < n; ++i) {
    const float tx = x[i], ty = y[i];
    const float e = dist2(px, py, tx, ty);
    int k = i - 1;
    while (k >= 0 && dist2(px, py, x[k], y[k]) > e) {
      x[k + 1] = x[k];
      y[k + 1] = y[k];
      --k;
    }
    x[k + 1] = tx;
    y[k + 1] = ty;
  }
}

const OffsetTrace& last_offset_trace() { return g_trace; }

}  // namespace curves
