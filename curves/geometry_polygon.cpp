// Polygon reduction, the most interior point, the shortest chain, tangent arcs, and the
// library's console output and stop.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "curves/geometry.h"
#include "platform/process.h"

ZLM_IDENT("geometry_polygon.cpp ZLM")

namespace curves {

namespace {

constexpr int kMespolReduced = 498;  // the reduced polygon, before it is closed

// The process-wide work tables.
struct Work {
  // redplg: its angle-reduced polygon.
  float ax[kRedangPoints], ay[kRedangPoints], az[kRedangPoints];
  // mespol: the input's zero heights and its reduced, closed polygon.
  float zero[kMespolPoints];
  float rx[kRedplgPoints + 1], ry[kRedplgPoints + 1], rz[kRedplgPoints + 1];
  // chemin: the link table and the node table.
  float link[kCheminPoints][kCheminPoints];
  float dist[kCheminPoints];
  int pred[kCheminPoints];
  bool done[kCheminPoints];
};

Work& work() {
  static Work* const w = new Work();  // process-wide, never destroyed
  return *w;
}

// The fatal report of a reduction that cannot come within its table (index > max):
// raising the tolerance further changes nothing, so the reduction would repeat for ever.
[[noreturn]] void reduction_overflow(const char* routine, int max, int index) {
  core::ctltab(routine, routine, max, index);
  platform::exit_process(0);  // not reached: index > max
}

// Above this tolerance a turning angle can no longer be kept (the angles run from 0 to
// pi/2, a degenerate segment gives 99999).
constexpr float kAngleBeyondAll = 4.0f;

float distance2(float x1, float y1, float x2, float y2) { return dstp3d(x1, y1, 0.0f, x2, y2, 0.0f); }

// The interior test of mespol and mespo2: vertical-ray crossings above and below, both odd.
bool interior(float x, float y, int n, const float* xs, const float* ys, const int* starts, const int* ends,
              int contours) {
  int above = 0, below = 0;
  for (int c = 0; c < contours; ++c) {
    for (int i = starts[c]; i < ends[c]; ++i) {  // edges (i, i + 1), 0-based
      if (i < 0 || i + 1 >= n) continue;
      const float xa = xs[i], xb = xs[i + 1];
      if (is_separator(xa) || is_separator(xb)) continue;
      if (!(x > std::min(xa, xb) && x < std::max(xa, xb))) continue;
      const int s = sousseg(xa, ys[i], xb, ys[i + 1], x, y);
      if (s == 1) ++above;
      if (s == -1) ++below;
    }
  }
  return above % 2 == 1 && below % 2 == 1;
}

// The clearance of (x, y): over every edge, the distance to its foot, or to its first
// vertex when there is no foot or a separator is involved.
float clearance(float x, float y, int n, const float* xs, const float* ys, const int* starts, const int* ends,
                int contours) {
  float best = 1000000.0f;
  const float q[3] = {x, y, 0.0f};
  for (int c = 0; c < contours; ++c) {
    for (int i = starts[c]; i < ends[c]; ++i) {
      if (i < 0 || i + 1 >= n) continue;
      float d;
      const float a[3] = {xs[i], ys[i], 0.0f};
      const float b[3] = {xs[i + 1], ys[i + 1], 0.0f};
      int flag = 0;
      float f[3];
      if (!is_separator(a[0]) && !is_separator(b[0])) prjseg(flag, q, a, b, f);
      if (flag == 1)
        d = distance2(x, y, f[0], f[1]);
      else
        d = distance2(x, y, a[0], a[1]);
      best = std::min(best, d);
    }
  }
  return best;
}

// The ring search of mespol and mespo2 over the given contours; the box is that of the
// points with x <= 99990 among all n.
void ring_search(int n, const float* xs, const float* ys, const int* starts, const int* ends, int contours,
                 const float box[4], float& x, float& y, float& dmax) {
  const float cx = (box[0] + box[1]) / 2.0f, cy = (box[2] + box[3]) / 2.0f;
  const float w = box[1] - box[0], h = box[3] - box[2];
  const float big_r = std::sqrt(w * w + h * h) / 2.0f;
  const float first = 0.005f * std::max(w, h);
  const float pi = 3.14159f;
  for (int ring = 1; ring <= 1000; ++ring) {
    const float rho = static_cast<float>(ring - 1) * big_r / 20.0f + first;
    if (rho > big_r) break;
    for (int k = 0; k <= 72; ++k) {
      const float a = static_cast<float>(k * 5) * pi / 180.0f;
      const float qx = cx + rho * std::cos(a), qy = cy + rho * std::sin(a);
      if (!(qx > box[0] && qx < box[1] && qy > box[2] && qy < box[3])) continue;
      if (!interior(qx, qy, n, xs, ys, starts, ends, contours)) continue;
      const float c = clearance(qx, qy, n, xs, ys, starts, ends, contours);
      dmax = std::max(dmax, c);
      if (c == dmax) {
        x = qx;
        y = qy;
      }
    }
  }
}

// The box (xmin, xmax, ymin, ymax) of the points with x <= 99990; false when there is none.
bool point_box(int n, const float* xs, const float* ys, float box[4]) {
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (!(xs[i] <= kPolygonBoxBelow)) continue;
    if (!any) {
      box[0] = box[1] = xs[i];
      box[2] = box[3] = ys[i];
      any = true;
    }
    box[0] = std::min(box[0], xs[i]);
    box[1] = std::max(box[1], xs[i]);
    box[2] = std::min(box[2], ys[i]);
    box[3] = std::max(box[3], ys[i]);
  }
  return any;
}

}  // namespace

void console_stop(std::string_view text) {
  std::string line(text);
  line += '\n';
  platform::write_stdout(line);
  platform::flush_stdout();
  platform::exit_process(0);
}

void redang(float tol, int n, const float* x, const float* y, const float* z, int& m, float* xo, float* yo,
            float* zo) {
  tol = std::max(tol, 0.0001f);
  for (;;) {
    m = 0;
    float a = 0.0f;  // the half-angles of the points dropped since the last one kept
    bool full = false;
    for (int i = 0; i < n && !full; ++i) {
      bool dropped = false;
      if (m > 1 && !is_separator(xo[m - 2]) && !is_separator(xo[m - 1]) && !is_separator(x[i])) {
        const float p1[3] = {xo[m - 2], yo[m - 2], zo[m - 2]};
        const float p2[3] = {xo[m - 1], yo[m - 1], zo[m - 1]};
        const float p3[3] = {x[i], y[i], z[i]};
        const float e = angvec(p1, p2, p2, p3);
        if ((e < tol || e > kAngleBeyondAll) && a < 0.005f) {
          --m;
          a += e / 2.0f;
          dropped = true;
        }
      }
      if (!dropped) a = 0.0f;
      xo[m] = x[i];
      yo[m] = y[i];
      zo[m] = z[i];
      ++m;
      if (m == kRedangPoints) full = true;
    }
    if (!full) return;
    // The output is full: again with a doubled tolerance, as long as that can still help.
    if (tol > kAngleBeyondAll) reduction_overflow("redang", kRedangPoints - 1, m);
    tol *= 2.0f;
  }
}

void redplg(float tol, int n, const float* x, const float* y, const float* z, int& m, float* xo, float* yo,
            float* zo) {
  Work& w = work();
  int c = 0;
  for (int step = 1;; ++step) {
    const float angle = 0.005f * static_cast<float>(step);
    redang(angle, n, x, y, z, c, w.ax, w.ay, w.az);
    if (c < kRedplgPoints) break;
    if (angle > kAngleBeyondAll) reduction_overflow("redplg", kRedplgPoints - 1, c);
  }
  if (!(c > 2 && tol >= 0.01f)) {
    for (int i = 0; i < c; ++i) {
      xo[i] = w.ax[i];
      yo[i] = w.ay[i];
      zo[i] = w.az[i];
    }
    m = c;
    return;
  }
  // The chord pass over the angle-reduced points.
  m = 0;
  auto keep = [&](int i) {
    xo[m] = w.ax[i];
    yo[m] = w.ay[i];
    zo[m] = w.az[i];
    ++m;
  };
  int anchor = 0;
  keep(0);
  for (int j = 1; j < c; ++j) {
    bool fail = false;
    for (int k = anchor + 1; k < j && !fail; ++k) {
      if (is_separator(w.ax[anchor]) || is_separator(w.ax[j])) {
        fail = true;
        break;
      }
      const float pa[3] = {w.ax[anchor], w.ay[anchor], w.az[anchor]};
      const float pj[3] = {w.ax[j], w.ay[j], w.az[j]};
      const float pk[3] = {w.ax[k], w.ay[k], w.az[k]};
      int flag;
      float f[3];
      prjseg(flag, pk, pa, pj, f);
      if (flag != 1 || dstp3d(pk[0], pk[1], pk[2], f[0], f[1], f[2]) > tol) fail = true;
    }
    if (fail) {
      keep(j - 1);
      anchor = j - 1;
    }
  }
  keep(c - 1);
  if (n > 0 && (xo[m - 1] != x[n - 1] || yo[m - 1] != y[n - 1] || zo[m - 1] != z[n - 1])) {
    xo[m] = x[n - 1];
    yo[m] = y[n - 1];
    zo[m] = z[n - 1];
    ++m;
  }
}

void mespol(int n, const float* xs, const float* ys, float& x, float& y, float& dmax) {
  x = 0.0f;
  y = 0.0f;
  dmax = -10000.0f;
  if (n > kMespolPoints) console_stop("nn > 5000");
  if (n < 3) return;
  float box[4];
  if (!point_box(n, xs, ys, box)) return;
  Work& w = work();
  std::fill(w.zero, w.zero + n, 0.0f);

  // Reduced to at most 498 points.
  const float w_box = box[1] - box[0], h_box = box[3] - box[2];
  const float beyond = 2.0f * std::sqrt(w_box * w_box + h_box * h_box) + 1.0f;
  const float first_tol = 0.02f * static_cast<float>(n / 1000) + 0.02f;
  float tol = first_tol;
  int m = 0;
  for (;;) {
    redplg(tol, n, xs, ys, w.zero, m, w.rx, w.ry, w.rz);
    if (m <= kMespolReduced) break;
    if (tol > beyond) {
      // Past the box's size a larger tolerance drops nothing more (the points that the chord
      // pass keeps are those without a foot): the search goes on with the finest reduction
      // rather than reduce for ever.
      redplg(first_tol, n, xs, ys, w.zero, m, w.rx, w.ry, w.rz);
      break;
    }
    tol += 0.02f;
  }
  if (m > 0 && (w.rx[m - 1] != w.rx[0] || w.ry[m - 1] != w.ry[0])) {
    w.rx[m] = w.rx[0];
    w.ry[m] = w.ry[0];
    ++m;
  }
  const int starts[1] = {0};
  const int ends[1] = {m - 1};
  ring_search(m, w.rx, w.ry, starts, ends, 1, box, x, y, dmax);
}

void mespo2(int n, const float* xs, const float* ys, int nc, const int* ends, float& x, float& y, float& dmax) {
  x = 0.0f;
  y = 0.0f;
  dmax = -10000.0f;
  if (n < 3 || nc < 1) return;
  float box[4];
  if (!point_box(n, xs, ys, box)) return;
  // Contour k runs from after the end of contour k - 1 (from point 1 for the first) to its
  // own end: its edges, 0-based, start at starts[k] and end before ends0[k].
  std::vector<int> starts(static_cast<std::size_t>(nc)), ends0(static_cast<std::size_t>(nc));
  int previous = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const int e = std::min(ends[k], n);
    starts[k] = previous;
    ends0[k] = e - 1;
    previous = std::max(previous, e);
  }
  ring_search(n, xs, ys, starts.data(), ends0.data(), nc, box, x, y, dmax);
}

void chemin(float dmin, float dmax, int n, const float* xs, const float* ys, const float* zs, int* path,
            float& length) {
  if (n > kCheminPoints) console_stop(" n > 300");
  if (n < 1) return;
  Work& w = work();
  const float step = std::max(std::fabs(dmax - dmin) / 4.0f, 0.2f);
  const float tries = std::trunc((dmax - dmin + step) / step);
  const int attempts = tries > 0.0f ? static_cast<int>(std::min(tries, 1000.0f)) : 0;
  float rho = dmin;
  for (int attempt = 0; attempt < attempts; ++attempt, rho += step) {
    std::fill(path, path + n, 0);
    length = 0.0f;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const float d = dstp3d(xs[i], ys[i], zs[i], xs[j], ys[j], zs[j]);
        w.link[i][j] = d <= rho ? d : kNoValue;
      }
      w.done[i] = false;
      w.pred[i] = 0;  // point 1
      w.dist[i] = kNoValue;
    }
    w.dist[0] = 0.0f;
    w.done[0] = true;
    int last = 0;
    bool found = n == 1;
    while (!found) {
      for (int v = 0; v < n; ++v) {
        if (w.done[v]) continue;
        const float nd = w.link[last][v] + w.dist[last];
        if (nd < w.dist[v]) {
          w.dist[v] = nd;
          w.pred[v] = last;
        }
      }
      int next = -1;
      for (int v = 0; v < n; ++v) {
        if (w.done[v] || !(w.dist[v] < kNoValue)) continue;
        if (next < 0 || w.dist[v] < w.dist[next]) next = v;
      }
      if (next < 0) break;
      w.done[next] = true;
      last = next;
      if (next == n - 1) found = true;
    }
    if (!found) continue;
    length = w.dist[n - 1];
    int pos = n - 1;
    int node = n - 1;
    path[pos] = node + 1;
    while (node != 0 && pos > 0) {
      node = w.pred[node];
      --pos;
      path[pos] = node + 1;
    }
    return;
  }
}

void arctgp(const float p1[3], const float p2[3], const float p3[3], int& m, float* x, float* y, float* z, float& r,
            int& status) {
  m = 1;
  x[0] = y[0] = z[0] = 0.0f;
  status = 0;
  const float d12[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  const float d23[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
  const float d13[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
  const float l12 = std::sqrt(d12[0] * d12[0] + d12[1] * d12[1] + d12[2] * d12[2]);
  if (!(l12 > 1e-7f)) {
    status = 1;
    return;
  }
  const float u[3] = {d12[0] / l12, d12[1] / l12, d12[2] / l12};
  float nn[3];
  nn[0] = d12[1] * d23[2] - d12[2] * d23[1];
  nn[1] = d12[2] * d23[0] - d12[0] * d23[2];
  nn[2] = d12[0] * d23[1] - d12[1] * d23[0];
  const float ln = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
  if (!(ln > 1e-7f)) {
    status = 1;
    return;
  }
  for (float& c : nn) c /= ln;
  const float v[3] = {nn[1] * u[2] - nn[2] * u[1], nn[2] * u[0] - nn[0] * u[2], nn[0] * u[1] - nn[1] * u[0]};
  const float a = u[0] * d13[0] + u[1] * d13[1] + u[2] * d13[2];
  const float b = v[0] * d13[0] + v[1] * d13[1] + v[2] * d13[2];
  if (!(std::fabs(b) > 1e-7f)) {
    status = 1;
    return;
  }
  r = std::max((a * a + b * b) / (2.0f * std::fabs(b)), a + 0.5f);
  m = 0;
  if (a == 0.0f) return;
  for (int k = 0; k <= 10; ++k) {
    const float t = a - static_cast<float>(k) * a / 10.0f;
    // R is never below |a|; the root is taken as 0 where rounding would make it negative.
    float wv = r - std::sqrt(std::max(0.0f, r * r - t * t));
    if (!(b > 0.0f)) wv = -wv;
    x[m] = p1[0] + t * u[0] + wv * v[0];
    y[m] = p1[1] + t * u[1] + wv * v[1];
    z[m] = p1[2] + t * u[2] + wv * v[2];
    ++m;
  }
}

void curup2() { core::print_list({std::string_view("\x1b[2A")}); }

}  // namespace curves
