// The cell base's profile heights: calprf samples the tool's height along a segment, chunk
// by chunk, each chunk's heights taken element by element over bins of its samples (or, where
// the window's order decides, through selsec and calhab as the plain way takes them); calzmx
// takes the highest of them; chkbas and chkbs2 accept or refuse a low-link profile.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/ident.h"
#include "core/numeric.h"
#include "passlink/cellbase.h"
#include "passlink/cellbase_internal.h"

ZLM_IDENT("cellbase_profile.cpp ZLM")

namespace passlink {

using namespace cellbase_detail;

namespace {

// ---- The heights of a profile's samples, element by element ----------------------------
//
// calhab over the window's elements (the elements that selsec has moved to the front) takes
// the highest contact, element by element in the window's order, an element counting only
// when its top (z + r) lies above the height so far. An element whose contact lies at most
// at its top changes nothing when it does not count (its contact lies at most at the height
// so far): for those the order does not matter, and neither do the elements whose top lies
// below the highest contact found. So the heights come as well from the chunk's elements
// taken one after the other (after the segments), each raising the height of the samples
// within its reach whose window it belongs to (the same float tests as selsec's: not
// dropped by the window's start, reaching its end) and that it reaches (calhab's tests).
// Only a contact above its top (a ball's element within 0.002 of the sample, at most 0.002
// above it) depends on the order; when such a contact may be the highest and whether it
// counts is not certain without the order, that sample's height is taken through selsec and
// calhab.

struct ChunkHeights {
  std::vector<Element> unique;  // the elements each once
  std::vector<int> slots;       // and their hash table (all -1 between uses)
  std::vector<std::size_t> filled;
  // The elements with the height each one's contact stays below (its top and the room of a
  // ball's contact above it, rounded up) and where its reach ends on either side (selsec's
  // sums).
  struct Item {
    Element el;
    float below, lo, hi;
  };
  std::vector<Item> items;
  // The samples of the chunk: t, the window, the height found.
  std::vector<float> t, w1, w2, height;
  struct Bulge {
    int sample;
    float v, p;
  };
  std::vector<Bulge> bulges;
  std::vector<std::size_t> unsure;  // the samples whose height the window's order gives
  // The section segments binned along t: bin k holds those spanning a part of it,
  // segments[seg_start[k] .. seg_start[k + 1]); those over many bins in a list of their own.
  double t0 = 0.0, width = 1.0;
  int n = 0;
  std::vector<int> seg_start, fill;
  std::vector<SectionSegment> segments;
  std::vector<SectionSegment> long_segments;
};

// The bin of u (in bin widths from the first bin's start) among n: the first for u below 0
// (or not a number), the last for u at n - 1 or beyond, however far.
inline int bin_index(double u, int n) { return std::clamp(core::truncate_or(u, u > 0.0 ? n - 1 : 0), 0, n - 1); }

// hausec over the binned segments: the same height (the highest of those spanning t, in any
// order: only a zero might come with either sign, and then it is taken the plain way).
float binned_hausec(const ChunkHeights& eb, const std::vector<SectionSegment>& all, float t) {
  float h = kNothingUnder;
  auto over = [&](const SectionSegment& s) {
    if (t < s.t1 || t > s.t2) return;
    h = std::max(h, segment_height(s, t));
  };
  const int k = bin_index((double(t) - eb.t0) / eb.width, eb.n);
  for (int j = eb.seg_start[std::size_t(k)]; j < eb.seg_start[std::size_t(k) + 1]; ++j) over(eb.segments[std::size_t(j)]);
  for (const SectionSegment& s : eb.long_segments) over(s);
  return h == 0.0f ? hausec(all, t) : h;
}

ChunkHeights& chunk_heights() {
  static ChunkHeights e;
  return e;
}

// The elements of the chunk each once, and its segments binned over [t0, t1]; false when an
// element or a segment is not finite.
bool chunk_tables(ChunkHeights& eb, float t0, float t1) {
  const CellBase& b = base();
  // The elements, each once: an element met again bit for bit (a vertex sampled by both its
  // edges, and by the facets around it) changes no height here.
  std::vector<Element>& els = eb.unique;
  els.clear();
  {
    std::size_t size = 64;
    while (size < 2 * b.elements.size()) size *= 2;
    // (The table is kept empty between chunks: only the slots filled are cleared.)
    std::vector<int>& slots = eb.slots;
    if (slots.size() < size) slots.assign(size, -1);
    size = slots.size();
    std::vector<std::size_t>& filled = eb.filled;
    filled.clear();
    const auto bits = [](const Element& el, std::uint32_t w[4]) { std::memcpy(w, &el, sizeof(float) * 4); };
    std::uint32_t last[4] = {0, 0, 0, 0};
    bool any = false;
    for (const Element& el : b.elements) {
      std::uint32_t w[4];
      bits(el, w);
      // (The vertex ending an edge and starting the next one comes twice in a row.)
      if (any && w[0] == last[0] && w[1] == last[1] && w[2] == last[2] && w[3] == last[3]) continue;
      any = true;
      std::memcpy(last, w, sizeof last);
      std::uint32_t h = w[0] * 0x9E3779B1u ^ (w[1] + 0x7F4A7C15u) * 0x85EBCA77u ^ (w[2] * 0xC2B2AE3Du) ^ (w[3] * 0x27D4EB2Fu);
      h ^= h >> 15;
      std::size_t q = h & (size - 1);
      bool seen = false;
      for (; slots[q] >= 0; q = (q + 1) & (size - 1)) {
        std::uint32_t v[4];
        bits(els[std::size_t(slots[q])], v);
        if (v[0] == w[0] && v[1] == w[1] && v[2] == w[2] && v[3] == w[3]) {
          seen = true;
          break;
        }
      }
      if (seen) continue;
      slots[q] = int(els.size());
      filled.push_back(q);
      els.push_back(el);
    }
    for (const std::size_t q : filled) slots[q] = -1;
  }
  eb.items.resize(els.size());
  const float e = b.e;
  for (std::size_t i = 0; i < els.size(); ++i) {
    const Element& el = els[i];
    if (!std::isfinite(el.t + el.z + el.r + el.d2)) return false;  // (a sum that is finite has finite terms)
    const float p = el.z + el.r;
    const float below = float(double(p) + 0.0021 + 3e-6 * std::fabs(double(p)) + 1e-6);
    const float reach = e != 0.0f ? el.r + e : el.r;
    eb.items[i] = {el, below, el.t - reach, el.t + reach};
  }
  // The segments' bins, as wide as a step of 0.5 (bin_of is monotone: a segment spanning t
  // lies in t's bin).
  eb.t0 = t0;
  eb.n = bin_index((double(t1) - t0) / 0.5, 1 << 20) + 1;
  eb.width = std::max((double(t1) - t0) / eb.n * 1.0000001 + 1e-9, 1e-6);
  auto bin_of = [&](float t) { return bin_index((double(t) - eb.t0) / eb.width, eb.n); };
  std::vector<int>& fill = eb.fill;
  eb.seg_start.assign(std::size_t(eb.n) + 1, 0);
  eb.long_segments.clear();
  constexpr int kLongSegment = 16;
  for (const SectionSegment& sg : b.segments) {
    if (!std::isfinite(sg.t1) || !std::isfinite(sg.t2) || !std::isfinite(sg.z1) || !std::isfinite(sg.z2)) return false;
    if (!(sg.t1 <= sg.t2)) continue;  // spans no t
    const int k0 = bin_of(sg.t1), k1 = bin_of(sg.t2);
    if (k1 - k0 >= kLongSegment) continue;
    for (int k = k0; k <= k1; ++k) ++eb.seg_start[std::size_t(k) + 1];
  }
  for (int k = 0; k < eb.n; ++k) eb.seg_start[std::size_t(k) + 1] += eb.seg_start[std::size_t(k)];
  eb.segments.resize(std::size_t(eb.seg_start[std::size_t(eb.n)]));
  fill.assign(eb.seg_start.begin(), eb.seg_start.end() - 1);
  for (const SectionSegment& sg : b.segments) {
    if (!(sg.t1 <= sg.t2)) continue;
    const int k0 = bin_of(sg.t1), k1 = bin_of(sg.t2);
    if (k1 - k0 >= kLongSegment) {
      eb.long_segments.push_back(sg);
      continue;
    }
    for (int k = k0; k <= k1; ++k) eb.segments[std::size_t(fill[std::size_t(k)]++)] = sg;
  }
  return true;
}

// The samples of a chunk [a, bnd] (m of them) by their heights taken element by element,
// appended to points; false when the samples do not run forward or the tables hold a value
// that is not finite (the chunk is then taken through selsec and calhab).
bool binned_samples(float a, float bnd, int m, float window, float c, const LocalFrame& f,
                    std::vector<Point3>& points) {
  ChunkHeights& eb = chunk_heights();
  if (m < 2 || !std::isfinite(a) || !std::isfinite(bnd) || !std::isfinite(c) || !(a <= bnd) ||
      !chunk_tables(eb, a, bnd))
    return false;
  const CellBase& b = base();
  const float e = b.e;
  // The samples, their windows (selsec's) and their segments' heights.
  const std::size_t ms = std::size_t(m);
  eb.t.resize(ms), eb.w1.resize(ms), eb.w2.resize(ms), eb.height.resize(ms);
  {
    float w1 = 1.0f, w2 = 0.0f;  // no window yet
    float last = -std::numeric_limits<float>::infinity();
    for (std::size_t u = 0; u < ms; ++u) {
      const float t = a + float(u) * (bnd - a) / float(m - 1);
      if (!(t >= last) || !std::isfinite(t)) return false;
      last = t;
      if (t > w2 || t < w1) {
        w1 = t;
        w2 = t + window;
      }
      eb.t[u] = t, eb.w1[u] = w1, eb.w2[u] = w2;
      eb.height[u] = binned_hausec(eb, b.segments, t);
    }
  }
  // Each element raises the samples within its reach (r, torus r + e: beyond it calhab's
  // tests fail), found from the samples' spacing with room for their rounding, where its
  // contact can lie above the height found.
  eb.bulges.clear();
  const double per = double(m - 1) / (double(bnd) - a);  // samples a unit of t (infinite for one place)
  const double room = 1e-5 * (std::fabs(double(a)) + std::fabs(double(bnd)) + 1.0);
  const float* ts = eb.t.data();
  const float* w1s = eb.w1.data();
  const float* w2s = eb.w2.data();
  float* hs = eb.height.data();
  for (const ChunkHeights::Item& item : eb.items) {
    const Element& el = item.el;
    int u0 = 0, u1 = m - 1;
    if (per < 1e30) {
      const double r = double(item.hi) - el.t + room + 1e-6 * std::fabs(double(el.t));
      const double from = (double(el.t) - r - a) * per - 1.0, to = (double(el.t) + r - a) * per + 1.0;
      if (!(to >= 0.0) || !(from <= double(m - 1))) continue;
      u0 = int(std::max(from, 0.0)), u1 = int(std::min(to, double(m - 1)));
    }
    const float p = el.z + el.r;
    for (int u = u0; u <= u1; ++u) {
      // Its contact lies below the height found, or it is not in the window.
      if (item.below < hs[u] || item.hi < w1s[u] || !(item.lo <= w2s[u])) continue;
      float v;
      if (e == 0.0f) {
        // contact_height of a ball, spelled out.
        const float delta = std::fabs(el.t - ts[u]);
        if (!(el.r > delta)) continue;
        v = el.z + std::sqrt(el.r * el.r - delta * delta + 0.000004f);
      } else if (!contact_height(el, ts[u], e, v)) {
        continue;
      }
      if (e > 0.0f || !(v > p)) {
        hs[u] = std::max(hs[u], v);
      } else {
        eb.bulges.push_back({u, v, p});
      }
    }
  }
  // At a sample, the highest of the contacts above their tops, when it is above the rest:
  // it counts for certain when its top lies above every height before it could reach (then
  // nothing else matters). Its twins (the same contact and top: a vertex met again by the
  // next edge) are one element for this: the first of them counts or none does, and those
  // after it change nothing. Otherwise the sample's height is calhab's over the window's
  // elements in selsec's order.
  eb.unsure.clear();
  std::sort(eb.bulges.begin(), eb.bulges.end(),
            [](const ChunkHeights::Bulge& x, const ChunkHeights::Bulge& y) { return x.sample < y.sample; });
  for (std::size_t i = 0; i < eb.bulges.size();) {
    std::size_t j = i;
    while (j < eb.bulges.size() && eb.bulges[j].sample == eb.bulges[i].sample) ++j;
    const std::size_t u = std::size_t(eb.bulges[i].sample);
    const float hnb = hs[u];
    const ChunkHeights::Bulge* best = nullptr;
    for (std::size_t k = i; k < j; ++k)
      if (eb.bulges[k].v > hnb && (!best || eb.bulges[k].v > best->v)) best = &eb.bulges[k];
    if (best) {
      float before = hnb;
      for (std::size_t k = i; k < j; ++k)
        if (!(eb.bulges[k].v == best->v && eb.bulges[k].p == best->p)) before = std::max(before, eb.bulges[k].v);
      if (best->p > before) {
        hs[u] = best->v;
      } else {
        eb.unsure.push_back(u);
      }
    }
    i = j;
  }
  // selsec over the windows up to each of them, as the plain way takes them (the table held
  // the chunk's elements in the selection's order until now). A window starts where w1
  // changes: selsec again over the same window would change nothing.
  for (std::size_t u = 0, next = 0; u < ms && next < eb.unsure.size(); ++u) {
    if (u == 0 || w1s[u] != w1s[u - 1]) selsec(w1s[u], w2s[u]);
    if (u == eb.unsure[next]) hs[u] = calhab(ts[u], b.selected), ++next;
  }
  for (std::size_t u = 0; u < ms; ++u) {
    const float in[3] = {c, ts[u], hs[u]};
    float o[3];
    triloc(f, in, o);
    points.push_back({o[0], o[1], o[2]});
  }
  return true;
}

}  // namespace

// ---- Queries -----------------------------------------------------------------------------

void calprf(float x1, float y1, float x2, float y2, float enlargement, float step, std::vector<Point3>& points,
            int& count) {
  CellBase& b = base();
  points.clear();
  count = 0;
  b.paused = false;
  const float R = b.r + enlargement;
  if (step == 0.0f) step = 1.0f;
  const float window = 10.0f * step;
  const float dxp = x2 - x1, dyp = y2 - y1;
  if (std::sqrt(dxp * dxp + dyp * dyp) < 0.01f) {
    float h;
    int st;
    calhpt(x1, y1, enlargement, h, st);
    if (st != 0) return;
    points.push_back({x1, y1, h});
    points.push_back({x2, y2, h});
    count = 2;
    return;
  }
  LocalFrame f;
  creloc(x1, y1, x2, y2, f);
  const float p1[3] = {x1, y1, 0.0f}, p2[3] = {x2, y2, 0.0f};
  float q1[3], q2[3];
  trfloc(f, p1, q1);
  trfloc(f, p2, q2);
  const float c = q1[0], s1 = q1[1], s2 = q2[1];
  // A profile whose chunks or samples an int cannot count (ends far out or not finite, a
  // step too fine for its length) overflows as a full table does.
  const auto countable = [](float v) { return v > -2147483648.0f && v < 2147483647.0f; };
  const float chunk_span = std::trunc((s2 - s1) / 100.0f);
  if (!countable(chunk_span)) return;
  const int chunks = int(chunk_span) + 1;
  // The points of the profile: its samples, two more a chunk at most.
  const double samples_in_all = std::fabs(double(s2) - double(s1)) / std::fabs(double(step)) + 2.0 * chunks;
  if (!(samples_in_all <= double(kMaxProfilePoints))) {
    console("nptmax ");
    return;
  }
  for (int ch = 0; ch < chunks; ++ch) {
    const float a = s1 + (s2 - s1) * float(ch) / float(chunks);
    const float bnd = ch + 1 == chunks ? s2 : s1 + (s2 - s1) * float(ch + 1) / float(chunks);
    Band band{c, a - R - b.e, bnd + b.e + R, R};
    if (!selcel(band, f)) {
      points.clear();
      count = 0;
      return;
    }
    const float samples = std::trunc((bnd - a) / step);
    if (!countable(samples)) {
      points.clear();
      count = 0;
      return;
    }
    const int m = int(samples) + 2;
    const std::size_t chunk_begin = points.size();
    if (!b.full_scan && binned_samples(a, bnd, m, window, c, f, points)) {
      if (ch + 1 < chunks) points.pop_back();
      continue;
    }
    points.resize(chunk_begin);
    float w1 = 1.0f, w2 = 0.0f;  // no window yet
    for (int u = 0; u < m; ++u) {
      const float t = a + float(u) * (bnd - a) / float(m - 1);
      if (t > w2 || t < w1) {
        w1 = t;
        w2 = t + window;
        selsec(w1, w2);
      }
      const float h = calhab(t, b.selected);
      const float in[3] = {c, t, h};
      float o[3];
      triloc(f, in, o);
      points.push_back({o[0], o[1], o[2]});
    }
    if (ch + 1 < chunks) points.pop_back();
  }
  count = int(points.size());
}

void calzmx(float x1, float y1, float x2, float y2, float& height, float dflt, float enlargement, float step,
            std::vector<Point3>& work) {
  int n = 0;
  calprf(x1, y1, x2, y2, enlargement, step, work, n);
  if (n == 0) {
    height = dflt;
    return;
  }
  float h = -999999.0f;
  for (int i = 0; i < n; ++i) {
    const float z = work[i].z < -90000.0f ? dflt : work[i].z;
    h = std::max(h, z);
  }
  height = h;
}

namespace {

// The common checks of chkbas and chkbs2: false when refused.
bool low_link_checks(float safe, std::vector<Point3>& p, int n, bool raise_to_end) {
  if (n < 1 || n > int(p.size())) return false;
  float top = -1e30f;
  for (int i = 0; i < n; ++i) {
    if (p[i].z < -90000.0f) p[i].z = safe;
    top = std::max(top, p[i].z);
  }
  if (!(top < safe)) return false;
  if (raise_to_end) {
    const float zend = p[n - 1].z;
    for (int i = 0; i < n; ++i)
      if (p[i].z < zend) p[i].z = zend;
  }
  const float ends = std::max(p[0].z, p[n - 1].z);
  for (int i = 1; i < n; ++i) {
    if (std::fabs(p[i].z - p[i - 1].z) > 2.0f) return false;
    if (p[i].z - ends > 5.0f) return false;
  }
  return true;
}

void exchange(std::vector<Point3>& p, int n, int flag) {
  if (flag != 1) return;
  for (int i = 0; i < n; ++i) std::swap(p[i].x, p[i].y);
}

}  // namespace

void chkbas(float safe, std::vector<Point3>& p, int n, int& accepted, int flag) {
  accepted = 0;
  if (!low_link_checks(safe, p, n, true)) return;
  p[0].z += 0.1f;
  if (n > 1) p[n - 1].z += 0.1f;
  for (int i = 1; i + 1 < n; ++i) p[i].z += 0.2f;
  exchange(p, n, flag);
  accepted = 1;
}

void chkbs2(float safe, std::vector<Point3>& p, int n, int& accepted, int flag) {
  accepted = 0;
  if (!low_link_checks(safe, p, n, false)) return;
  const float low = std::min(p[0].z, p[n - 1].z);
  for (int i = 1; i + 1 < n; ++i) {
    if (p[i].z < low) p[i].z = low;
    p[i].z += 0.1f;
  }
  exchange(p, n, flag);
  accepted = 1;
}

}  // namespace passlink
