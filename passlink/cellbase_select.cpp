// The cell base's selection: the grids over the cells and the facets in the query frame, the
// sampling of the facets that a query's band meets into the work tables (the contact
// elements of their edges and the section segments of the facets offset by the tool), and
// the height over those tables.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/ident.h"
#include "core/numeric.h"
#include "passlink/cellbase.h"
#include "passlink/cellbase_internal.h"

ZLM_IDENT("cellbase_select.cpp ZLM")

namespace passlink {

using namespace cellbase_detail;

EdgeCuts edge_cuts(float step) { return cuts_of(step); }

int edge_parts(float l2, const EdgeCuts& cuts) { return parts_of(l2, cuts); }

// ---- Section segments --------------------------------------------------------------------

bool intsgl(const float a_in[3], const float b_in[3], float c, float& t, float& z) {
  float a0 = a_in[0], b0 = b_in[0];
  if (std::fabs(a0 - c) < 0.001f) a0 = c + 0.001f;
  if (std::fabs(b0 - c) < 0.001f) b0 = c + 0.001f;
  if ((a0 < c && b0 < c) || (a0 > c && b0 > c)) return false;
  if (std::fabs(b0 - a0) < 0.0001f) return false;
  const float u = (c - a0) / (b0 - a0);
  t = a_in[1] + u * (b_in[1] - a_in[1]);
  z = a_in[2] + u * (b_in[2] - a_in[2]);
  return true;
}

void intpol(const std::vector<float>& ring, float c, std::vector<SectionSegment>& out) {
  std::vector<Point3> points(ring.size() / 3);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = {ring[3 * i], ring[3 * i + 1], ring[3 * i + 2]};
  std::vector<Crossing> xs;
  intpol_points(points.data(), points.size(), c, out, xs);
}

float hausec(const std::vector<SectionSegment>& segments, float t) {
  float h = kNothingUnder;
  for (const SectionSegment& s : segments) {
    if (t < s.t1 || t > s.t2) continue;
    h = std::max(h, segment_height(s, t));
  }
  return h;
}

}  // namespace passlink

namespace passlink::cellbase_detail {

// ---- The selection's sampling ------------------------------------------------------------

namespace {

// calcer: samples the edges of a ring (frame coordinates) into contact elements. Returns the
// number of edges used, -1 on an element overflow.
int calcer(const Point3* ring, std::size_t n, const Sampling& s, const Band& band) {
  int used = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!edge_used(ring[i], ring[i + 1], s)) continue;
    ++used;
    if (!sample_edge(ring[i], ring[i + 1], s, band.c)) return -1;
  }
  return used;
}

// decpol's offset of a facet of normal `normal` (turned upwards) for thickness k and corner
// radius R.
void decpol_offset(const float normal[3], float k, float R, float off[3]) {
  const CellBase& b = base();
  float n[3] = {normal[0], normal[1], normal[2]};
  if (n[2] < 0.0f) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
  off[0] = n[0] * (k + R), off[1] = n[1] * (k + R), off[2] = n[2] * (k + R);
  if (b.e > 0.0f) {
    const float h = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    if (h > 0.001f) {
      off[0] += b.e * n[0] / h;
      off[1] += b.e * n[1] / h;
    }
  }
}

// Moves the points of a ring (markers aside) by off.
void shift_ring(Point3* ring, std::size_t count, const float off[3]) {
  for (std::size_t i = 0; i < count; ++i) {
    Point3& p = ring[i];
    if (is_marker(p)) continue;
    p.x += off[0];
    p.y += off[1];
    p.z += off[2];
  }
}

// decpol: offsets the ring (frame coordinates) by the tool.
void decpol(Point3* ring, std::size_t count, const float normal[3], float k, float R) {
  float off[3];
  decpol_offset(normal, k, R, off);
  shift_ring(ring, count, off);
}

}  // namespace

void decpol(std::vector<Point3>& ring, const float normal[3], float k, float R) {
  decpol(ring.data(), ring.size(), normal, k, R);
}

namespace {

// The plan of a query-frame box in the segment frame (unchanged without one): xmin, xmax,
// ymin, ymax of boxvue's four corners (a turn about z changes no z, so never the other four),
// spelled out here for the queries.
void plan_box(const float box[6], const LocalFrame& frame, float out[4]) {
  if (frame.none) {
    for (int i = 0; i < 4; ++i) out[i] = box[i];
    return;
  }
  // The corners (xmin, ymin), (xmax, ymin), (xmax, ymax), (xmin, ymax), in turn.
  const float dx = frame.dx, dy = frame.dy;
  const float x0 = dy * box[0] - dx * box[2], y0 = dx * box[0] + dy * box[2];
  const float x1 = dy * box[1] - dx * box[2], y1 = dx * box[1] + dy * box[2];
  const float x2 = dy * box[1] - dx * box[3], y2 = dx * box[1] + dy * box[3];
  const float x3 = dy * box[0] - dx * box[3], y3 = dx * box[0] + dy * box[3];
  out[0] = std::min(std::min(std::min(std::min(1e30f, x0), x1), x2), x3);
  out[1] = std::max(std::max(std::max(std::max(-1e30f, x0), x1), x2), x3);
  out[2] = std::min(std::min(std::min(std::min(1e30f, y0), y1), y2), y3);
  out[3] = std::max(std::max(std::max(std::max(-1e30f, y0), y1), y2), y3);
}

}  // namespace

// intpol over a ring of points (n of them), the crossings in a work list.
void intpol_points(const Point3* ring, std::size_t n, float c, std::vector<SectionSegment>& out,
                   std::vector<Crossing>& xs) {
  xs.clear();
  // No edge crosses the line when every point lies on one side of it as intsgl sees them
  // (within 0.001 of it counting as past it).
  bool before = true, past = true;
  for (std::size_t i = 0; i < n; ++i) {
    const float x = ring[i].x;
    const bool moved = std::fabs(x - c) < 0.001f;
    before = before && !moved && x < c;
    past = past && (moved || x > c);
  }
  if (before || past) return;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const Point3& p = ring[i];
    const Point3& q = ring[i + 1];
    if (p.z > kMarker || q.z > kMarker) continue;
    const float a[3] = {p.x, p.y, p.z}, b[3] = {q.x, q.y, q.z};
    float t, z;
    if (intsgl(a, b, c, t, z)) xs.push_back({t, z, false});
  }
  if (xs.empty()) return;
  for (std::size_t i = 0; i < xs.size(); ++i)
    for (std::size_t j = i + 1; j < xs.size(); ++j)
      if (std::fabs(xs[i].t - xs[j].t) <= 0.002f) xs[i].dropped = xs[j].dropped = true;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < xs.size(); ++i)
    if (!xs[i].dropped) xs[kept++] = xs[i];
  xs.resize(kept);
  // Ordered by t, equal ones as they came (a stable insertion sort: the lists are short).
  for (std::size_t i = 1; i < xs.size(); ++i) {
    const Crossing x = xs[i];
    std::size_t j = i;
    for (; j > 0 && x.t < xs[j - 1].t; --j) xs[j] = xs[j - 1];
    xs[j] = x;
  }
  if (xs.size() % 2 != 0) return;
  for (std::size_t i = 0; i + 1 < xs.size(); i += 2) out.push_back({xs[i].t, xs[i].z, xs[i + 1].t, xs[i + 1].z});
}

Scratch the_scratch;

// Whether a cell's box, widened by its thickness, meets the band across [a0, a1] and along
// the band.
bool cell_meets(const Cell& cell, const Band& band, const LocalFrame& frame, float a0, float a1) {
  const float th = cell.thickness;
  float box[4];
  plan_box(cell.vbox, frame, box);
  return !(box[1] + th < a0 || box[0] - th > a1 || box[3] + th < band.lo || box[2] - th > band.hi);
}

namespace {

enum class Take { skipped, taken, overflow };

// Whether a facet (plan box `box`) of a cell of thickness th can give a contact in the band:
// its box turned into the frame (fb) meets the band widened by the tool.
bool facet_meets(const float box[4], float th, const Band& band, const LocalFrame& frame, float a0, float a1,
                 float fb[4]) {
  const CellBase& b = base();
  plan_box(box, frame, fb);
  // A facet wholly outside the widened band gives no contact and no height inside it.
  const float reach = th + band.R + b.e;
  return !(fb[1] < a0 - th || fb[0] > a1 + th || fb[3] + reach < band.lo - th || fb[2] - reach > band.hi + th);
}

// One facet of a used cell (thickness th, its sampling sm) into the work tables: its contact
// elements and section segments. The facet is given by its points (count of them), the plan
// part of its box and its normal (or the normal turned upwards: decpol turns it so).
Take take_ring(const Point3* points, int count, const float box[4], const float normal[3], float th, const Band& band,
               const LocalFrame& frame, float a0, float a1, const Sampling& sm) {
  CellBase& b = base();
  Scratch& w = scratch();
  float fb[4];
  if (!facet_meets(box, th, band, frame, a0, a1, fb)) return Take::skipped;
  const std::size_t n = std::size_t(count);
  if (w.ring.size() < n) w.ring.resize(n);
  Point3* ring = w.ring.data();
  float nf[3];
  if (frame.none) {
    // trfloc leaves every point as it is.
    std::copy(points, points + count, ring);
    nf[0] = normal[0], nf[1] = normal[1], nf[2] = normal[2];
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const Point3& p = points[i];
      if (is_marker(p)) {
        ring[i] = p;
      } else {
        const float in[3] = {p.x, p.y, p.z};
        float o[3];
        to_segment_frame(frame, in, o);
        ring[i] = {o[0], o[1], o[2]};
      }
    }
    // The segment frame is a rotation about z: a direction goes through it as a point.
    to_segment_frame(frame, normal, nf);
  }
  const int used = calcer(ring, n, sm, band);
  if (used < 0) return Take::overflow;
  if (used == 0) return Take::skipped;
  if (int(b.segments.size()) > kSegmentPause && !b.paused) {
    b.paused = true;
    operator_pause();
  }
  // The section line misses the ring offset by decpol when the offset box lies wholly before
  // it or past it (as intsgl sees points within 0.001 of it): then there is nothing to cut.
  float off[3];
  decpol_offset(nf, th, band.R, off);
  {
    const double c = band.c, o = off[0];
    const double eps = 1e-5 * (std::fabs(double(fb[0])) + std::fabs(double(fb[1])) + std::fabs(o) + std::fabs(c)) + 1e-6;
    if (double(fb[1]) + o + eps < c - 0.0011 || double(fb[0]) + o - eps > c - 0.0009) return Take::taken;
  }
  shift_ring(ring, n, off);  // decpol
  const std::size_t before = b.segments.size();
  intpol_points(ring, n, band.c, b.segments, w.crossings);
  if (int(b.segments.size()) > kMaxSegments) {
    b.segments.resize(before);
    console("nsegmax ");
    return Take::overflow;
  }
  return Take::taken;
}

Take take_facet(const Facet& f, float th, const Band& band, const LocalFrame& frame, float a0, float a1,
                const Sampling& sm) {
  return take_ring(&base().points[std::size_t(f.point_begin)], f.count, f.bbox, f.normal, th, band, frame, a0, a1, sm);
}

}  // namespace

// ---- The grids ---------------------------------------------------------------------------

namespace {

int bucket_of(double v, double origin, double size, int n) {
  const double u = std::floor((v - origin) / size);
  if (!(u >= 0.0)) return 0;  // NaN too
  return u >= double(n - 1) ? n - 1 : int(u);
}

// A grid's buckets over the rectangle from (x0, y0), w by h: squares of the side asked for,
// or larger so that neither side has more than kMaxGridSide of them (a side that is not
// finite, which the base's values never give, one bucket).
template <class Grid>
void lay_out(Grid& g, double x0, double y0, double w, double h, double size) {
  size = std::max({size, w / kMaxGridSide, h / kMaxGridSide});
  g.x0 = x0;
  g.y0 = y0;
  g.size = size;
  g.nx = std::clamp(core::truncate_or(std::ceil(w / size), 1), 1, kMaxGridSide);
  g.ny = std::clamp(core::truncate_or(std::ceil(h / size), 1), 1, kMaxGridSide);
}

}  // namespace

// The grid over the cells in the query frame (built after their facets are transformed).
void build_grid() {
  CellBase& b = base();
  CellGrid& g = b.grid;
  g = CellGrid{};
  const std::size_t nc = b.cells.size();
  g.seen.assign(nc, 0u);
  // The cells' plan boxes, each with its d sqrt 2; a cell without facets is held nowhere.
  struct Plan {
    double x0, x1, y0, y1, grow;
    bool held;
  };
  std::vector<Plan> pl(nc);
  double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300, magnitude = 0.0, sides = 0.0;
  int held = 0;
  for (std::size_t k = 2; k < nc; ++k) {
    const Cell& c = b.cells[k];
    pl[k].held = false;
    if (c.first == 0 || c.facet_begin == c.facet_end) continue;
    g.thickness_max = std::max(g.thickness_max, c.thickness);
    const float* bb = c.vbox;
    if (!(bb[0] <= bb[1] && bb[2] <= bb[3])) continue;
    const double d = 0.5 * std::hypot(double(bb[1]) - bb[0], double(bb[3]) - bb[2]);
    pl[k] = {bb[0], bb[1], bb[2], bb[3], d * std::sqrt(2.0), true};
    magnitude = std::max({magnitude, std::fabs(double(bb[0])), std::fabs(double(bb[1])), std::fabs(double(bb[2])),
                          std::fabs(double(bb[3]))});
    sides += (double(bb[1]) - bb[0]) + (double(bb[3]) - bb[2]);
    ++held;
  }
  if (held == 0) {
    g.built = true;
    return;
  }
  // The float arithmetic of the selection's tests (rotations of coordinates up to the
  // magnitude) errs by far less than this.
  g.slack = 1e-4 * magnitude + 1e-3;
  for (std::size_t k = 2; k < nc; ++k) {
    if (!pl[k].held) continue;
    pl[k].x0 -= g.slack, pl[k].x1 += g.slack, pl[k].y0 -= g.slack, pl[k].y1 += g.slack;
    lo_x = std::min(lo_x, pl[k].x0);
    hi_x = std::max(hi_x, pl[k].x1);
    lo_y = std::min(lo_y, pl[k].y0);
    hi_y = std::max(hi_y, pl[k].y1);
  }
  const double w = std::max(hi_x - lo_x, 1e-3), h = std::max(hi_y - lo_y, 1e-3);
  // About one cell a bucket, and buckets no smaller than half the mean side of the boxes.
  lay_out(g, lo_x, lo_y, w, h, std::max(std::sqrt(w * h / double(held)), 0.25 * sides / double(held)));
  struct Span {
    int x0, x1, y0, y1;
    bool wide() const { return (long long)(x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellBuckets; }
  };
  auto span = [&](const Plan& q) {
    return Span{bucket_of(q.x0, g.x0, g.size, g.nx), bucket_of(q.x1, g.x0, g.size, g.nx),
                bucket_of(q.y0, g.y0, g.size, g.ny), bucket_of(q.y1, g.y0, g.size, g.ny)};
  };
  const std::size_t nb = std::size_t(g.nx) * std::size_t(g.ny);
  g.start.assign(nb + 1, 0);
  g.grow.assign(nb, 0.0f);
  for (std::size_t k = 2; k < nc; ++k) {
    if (!pl[k].held) continue;
    const Span s = span(pl[k]);
    if (s.wide()) {
      g.wide.push_back(int(k));
      continue;
    }
    for (int y = s.y0; y <= s.y1; ++y) {
      for (int x = s.x0; x <= s.x1; ++x) {
        const std::size_t q = std::size_t(y) * std::size_t(g.nx) + std::size_t(x);
        ++g.start[q + 1];
        g.grow[q] = std::max(g.grow[q], float(pl[k].grow + g.slack));
      }
    }
  }
  for (std::size_t q = 0; q < nb; ++q) {
    g.start[q + 1] += g.start[q];
    g.grow_max = std::max(g.grow_max, double(g.grow[q]));
  }
  g.items.resize(std::size_t(g.start[nb]));
  std::vector<int> fill(g.start.begin(), g.start.end() - 1);
  for (std::size_t k = 2; k < nc; ++k) {
    if (!pl[k].held) continue;
    const Span s = span(pl[k]);
    if (s.wide()) continue;
    for (int y = s.y0; y <= s.y1; ++y)
      for (int x = s.x0; x <= s.x1; ++x)
        g.items[std::size_t(fill[std::size_t(y) * std::size_t(g.nx) + std::size_t(x)]++)] = int(k);
  }
  g.built = true;
}

namespace {

// A facet's plane as the point query's bounds take it: its height pz at the corner (x0, y0)
// of its box, its slope from its upward normal, and how far its points lie above it at most
// (dev; infinite when the plane is not taken: a facet too steep for a bound through it to
// pay, or with a marker).
FacetGrid::Item::Plane facet_plane(const Facet& f) {
  const CellBase& b = base();
  FacetGrid::Item::Plane plane{0.0f, std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0.0f, 0.0f};
  if (f.count < 1 || !(f.up[2] > 0.2f)) return plane;
  plane.gx = -f.up[0] / f.up[2], plane.gy = -f.up[1] / f.up[2];
  const double gx = plane.gx, gy = plane.gy;
  const double root = std::sqrt(1.0 + gx * gx + gy * gy);
  plane.lean = float(1.0 / root);
  plane.stretch = std::nextafter(float(root * (1.0 + 1e-12)), std::numeric_limits<float>::infinity());
  const Point3* ring = &b.points[std::size_t(f.point_begin)];
  const double x0 = f.bbox[0], y0 = f.bbox[2];
  // (The plane through the point highest above the others' plane: the points lie below it.)
  double ref = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < f.count; ++i) {
    const Point3& q = ring[i];
    if (is_marker(q) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return plane;
    ref = std::max(ref, double(q.z) - gx * (double(q.x) - x0) - gy * (double(q.y) - y0));
  }
  if (!std::isfinite(ref)) return plane;
  const float pz = float(ref);
  double most = 0.0;
  for (int i = 0; i < f.count; ++i)
    most = std::max(most, double(ring[i].z) - (double(pz) + gx * (double(ring[i].x) - x0) + gy * (double(ring[i].y) - y0)));
  // (With room for the rounding of the plane's arithmetic.)
  most += 1e-9 * (std::fabs(double(pz)) + std::fabs(double(f.bbox[5])) + 1.0);
  if (std::isfinite(most)) plane.pz = pz, plane.dev = std::nextafter(float(most), std::numeric_limits<float>::infinity());
  return plane;
}

}  // namespace

void build_facet_grid() {
  CellBase& b = base();
  FacetGrid& g = b.facet_grid;
  g = FacetGrid{};
  g.seen.assign(b.facets.size(), 0u);
  std::vector<int> held;
  std::vector<double> extent;
  double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300, magnitude = 0.0;
  for (int k = 2; k <= b.n; ++k) {
    const Cell& c = b.cells[std::size_t(k)];
    if (c.first == 0) continue;
    for (int fi = c.facet_begin; fi < c.facet_end; ++fi) {
      const float* bb = b.facets[std::size_t(fi)].bbox;
      // A box without a point (only markers) meets no band.
      if (!(bb[0] <= bb[1] && bb[2] <= bb[3])) continue;
      held.push_back(fi);
      extent.push_back(std::max(double(bb[1]) - bb[0], double(bb[3]) - bb[2]));
      lo_x = std::min(lo_x, double(bb[0]));
      hi_x = std::max(hi_x, double(bb[1]));
      lo_y = std::min(lo_y, double(bb[2]));
      hi_y = std::max(hi_y, double(bb[3]));
      magnitude = std::max({magnitude, std::fabs(double(bb[0])), std::fabs(double(bb[1])), std::fabs(double(bb[2])),
                            std::fabs(double(bb[3]))});
      g.z_mag = std::max({g.z_mag, std::fabs(double(bb[4])), std::fabs(double(bb[5]))});
    }
  }
  g.plan_mag = magnitude;
  g.built = true;
  if (held.empty()) return;
  const double slack = 1e-4 * magnitude + 1e-3;
  lo_x -= slack, hi_x += slack, lo_y -= slack, hi_y += slack;
  const double w = std::max(hi_x - lo_x, 1e-3), h = std::max(hi_y - lo_y, 1e-3);
  // Buckets as large as nine facets in ten, no more than about two per facet.
  std::vector<double> ext = extent;
  const std::size_t p = ext.size() * 9 / 10;
  std::nth_element(ext.begin(), ext.begin() + std::ptrdiff_t(p), ext.end());
  lay_out(g, lo_x, lo_y, w, h, std::max({ext[p] + slack, std::sqrt(w * h / (2.0 * double(held.size()))), 1e-3}));
  const double size = g.size;
  const std::size_t nb = std::size_t(g.nx) * std::size_t(g.ny);
  struct Span {
    int x0, x1, y0, y1;
    bool small;
  };
  auto span = [&](std::size_t i) {
    const float* bb = b.facets[std::size_t(held[i])].bbox;
    if (extent[i] + slack <= size) {
      const int x = bucket_of(bb[0], g.x0, g.size, g.nx), y = bucket_of(bb[2], g.y0, g.size, g.ny);
      return Span{x, x, y, y, true};
    }
    return Span{bucket_of(double(bb[0]) - slack, g.x0, g.size, g.nx), bucket_of(double(bb[1]) + slack, g.x0, g.size, g.nx),
                bucket_of(double(bb[2]) - slack, g.y0, g.size, g.ny), bucket_of(double(bb[3]) + slack, g.y0, g.size, g.ny),
                false};
  };
  auto too_wide = [](const Span& s) { return (long long)(s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1) > kMaxCellBuckets; };
  auto load_of = [&](std::size_t i) {
    const Facet& f = b.facets[std::size_t(held[i])];
    return FacetGrid::Load{f.edges_length, 2.0 * f.edges + 1.0, 0.5 * f.count + 1.0};
  };
  const std::size_t sx = std::size_t(g.nx) + 1;
  g.sums.assign(sx * (std::size_t(g.ny) + 1), FacetGrid::Load{});
  g.start.assign(nb + 1, 0);
  for (std::size_t i = 0; i < held.size(); ++i) {
    const Span s = span(i);
    if (too_wide(s)) continue;
    for (int y = s.y0; y <= s.y1; ++y)
      for (int x = s.x0; x <= s.x1; ++x) ++g.start[std::size_t(y) * std::size_t(g.nx) + std::size_t(x) + 1];
  }
  for (std::size_t q = 0; q < nb; ++q) g.start[q + 1] += g.start[q];
  g.items.resize(std::size_t(g.start[nb]));
  std::vector<int> fill(g.start.begin(), g.start.end() - 1);
  for (std::size_t i = 0; i < held.size(); ++i) {
    const Span s = span(i);
    const float* bb = b.facets[std::size_t(held[i])].bbox;
    const FacetGrid::Load ld = load_of(i);
    const FacetGrid::Item::Plane plane = facet_plane(b.facets[std::size_t(held[i])]);
    if (too_wide(s)) {
      const Facet& f = b.facets[std::size_t(held[i])];
      g.wide.push_back({bb[0], bb[1], bb[2], bb[3], bb[4], bb[5], {f.up[0], f.up[1], f.up[2]}, f.cell, held[i],
                        f.point_begin, f.count, plane});
      g.wide_load.length += ld.length, g.wide_load.fixed += ld.fixed, g.wide_load.segments += ld.segments;
      continue;
    }
    for (int y = s.y0; y <= s.y1; ++y) {
      for (int x = s.x0; x <= s.x1; ++x) {
        const Facet& f = b.facets[std::size_t(held[i])];
        g.items[std::size_t(fill[std::size_t(y) * std::size_t(g.nx) + std::size_t(x)]++)] = {
            bb[0], bb[1], bb[2], bb[3], bb[4], bb[5], {f.up[0], f.up[1], f.up[2]}, f.cell, s.small ? held[i] : ~held[i],
            f.point_begin, f.count, plane};
        FacetGrid::Load& q = g.sums[(std::size_t(y) + 1) * sx + std::size_t(x) + 1];
        q.length += ld.length, q.fixed += ld.fixed, q.segments += ld.segments;
      }
    }
  }
  for (std::size_t y = 1; y <= std::size_t(g.ny); ++y) {
    for (std::size_t x = 1; x < sx; ++x) {
      FacetGrid::Load& q = g.sums[y * sx + x];
      const FacetGrid::Load &l = g.sums[y * sx + x - 1], &d = g.sums[(y - 1) * sx + x], &ld = g.sums[(y - 1) * sx + x - 1];
      q.length += l.length + d.length - ld.length;
      q.fixed += l.fixed + d.fixed - ld.fixed;
      q.segments += l.segments + d.segments - ld.segments;
    }
  }
  for (int k = 2; k <= b.n; ++k) {
    const Cell& c = b.cells[std::size_t(k)];
    if (c.first == 0 || c.facet_begin == c.facet_end) continue;
    if (std::find(g.thicknesses.begin(), g.thicknesses.end(), c.thickness) == g.thicknesses.end()) {
      g.thicknesses.push_back(c.thickness);
      if (g.thicknesses.size() > 64) break;
    }
  }
}

namespace {

// The buckets of the facet grid that hold every facet whose plan box meets the rectangle
// [x0, x1] x [y0, y1]; false when there are none. A facet held by the bucket of its lower
// corner lies at most a bucket below and left of it.
bool facet_buckets(const FacetGrid& g, double x0, double x1, double y0, double y1, int& bx0, int& bx1, int& by0,
                   int& by1) {
  const double qx0 = x0 - g.size, qy0 = y0 - g.size;
  const double gx1 = g.x0 + g.size * g.nx, gy1 = g.y0 + g.size * g.ny;
  if (g.nx == 0 || x1 < g.x0 || qx0 > gx1 || y1 < g.y0 || qy0 > gy1) return false;
  bx0 = bucket_of(qx0, g.x0, g.size, g.nx), bx1 = bucket_of(x1, g.x0, g.size, g.nx);
  by0 = bucket_of(qy0, g.y0, g.size, g.ny), by1 = bucket_of(y1, g.y0, g.size, g.ny);
  return true;
}

}  // namespace

// The facets of enabled cells whose plan box comes within r of (px, py), each once, in no
// order; false when the disc is not finite.
bool facet_candidates(double px, double py, double r, std::vector<const FacetGrid::Item*>& out,
                      const FacetGrid::Item** highest_over) {
  CellBase& b = base();
  FacetGrid& g = b.facet_grid;
  out.clear();
  const double x0 = px - r, x1 = px + r, y0 = py - r, y1 = py + r;
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return false;
  if (++g.query == 0) {
    std::fill(g.seen.begin(), g.seen.end(), 0u);
    g.query = 1;
  }
  const double r2 = r * r;
  // (And the highest of them whose box holds the point.)
  const FacetGrid::Item* highest = nullptr;
  double d2 = 0.0;
  auto meets = [&](const FacetGrid::Item& it) {
    const double dx = std::max({0.0, double(it.x0) - px, px - double(it.x1)});
    const double dy = std::max({0.0, double(it.y0) - py, py - double(it.y1)});
    d2 = dx * dx + dy * dy;
    return d2 <= r2;
  };
  auto keep = [&](const FacetGrid::Item& it) {
    out.push_back(&it);
    if (d2 == 0.0 && (!highest || it.z1 > highest->z1)) highest = &it;
  };
  int bx0, bx1, by0, by1;
  if (facet_buckets(g, x0, x1, y0, y1, bx0, bx1, by0, by1)) {
    for (int y = by0; y <= by1; ++y) {
      const std::size_t row = std::size_t(y) * std::size_t(g.nx);
      for (int j = g.start[row + std::size_t(bx0)]; j < g.start[row + std::size_t(bx1) + 1]; ++j) {
        const FacetGrid::Item& it = g.items[std::size_t(j)];
        if (!meets(it)) continue;
        if (it.facet < 0) {
          const int fi = ~it.facet;
          if (g.seen[std::size_t(fi)] == g.query) continue;
          g.seen[std::size_t(fi)] = g.query;
        }
        keep(it);
      }
    }
  }
  for (const FacetGrid::Item& it : g.wide)
    if (meets(it)) keep(it);
  if (highest_over) *highest_over = highest;
  return true;
}

// At most what the facets whose plan box meets the rectangle put into the tables (the
// rectangle finite).
FacetGrid::Load facet_load(double x0, double x1, double y0, double y1) {
  const FacetGrid& g = base().facet_grid;
  FacetGrid::Load l = g.wide_load;
  int bx0, bx1, by0, by1;
  if (facet_buckets(g, x0, x1, y0, y1, bx0, bx1, by0, by1)) {
    const std::size_t sx = std::size_t(g.nx) + 1;
    const FacetGrid::Load &a = g.sums[std::size_t(by1 + 1) * sx + std::size_t(bx1 + 1)],
                          &p = g.sums[std::size_t(by0) * sx + std::size_t(bx1 + 1)],
                          &q = g.sums[std::size_t(by1 + 1) * sx + std::size_t(bx0)],
                          &r = g.sums[std::size_t(by0) * sx + std::size_t(bx0)];
    // The rounding of the sums' differences: far below this.
    const double room = 1e-9;
    l.length += (a.length - p.length - q.length + r.length) + room * a.length;
    l.fixed += (a.fixed - p.fixed - q.fixed + r.fixed) + room * a.fixed;
    l.segments += (a.segments - p.segments - q.segments + r.segments) + room * a.segments;
  }
  return l;
}

namespace {

// The cells that the selection's cell test may take for the band, ascending; false when the
// band cannot be placed on the grid (a bound not finite), and every cell must be visited.
bool grid_candidates(const Band& band, const LocalFrame& frame, std::vector<int>& out) {
  CellBase& b = base();
  CellGrid& g = b.grid;
  out.clear();
  const double th = g.thickness_max, R = band.R, e = b.e;
  // The cell test's rectangle (across, along) at the largest thickness holds those of every
  // thinner cell.
  const double a0 = double(band.c) - R - e - th, a1 = double(band.c) + e + R + th;
  const double l0 = double(band.lo) - th, l1 = double(band.hi) + th;
  const double A0 = std::min(a0, a1) - g.slack, A1 = std::max(a0, a1) + g.slack;
  const double L0 = std::min(l0, l1) - g.slack, L1 = std::max(l0, l1) + g.slack;
  const double dx = frame.none ? 0.0 : frame.dx, dy = frame.none ? 1.0 : frame.dy;
  if (!std::isfinite(A0) || !std::isfinite(A1) || !std::isfinite(L0) || !std::isfinite(L1) || !std::isfinite(dx) ||
      !std::isfinite(dy))
    return false;
  // From the segment frame (across a, along s) to the query frame, and back.
  auto to_query = [&](double a, double s, double& x, double& y) {
    if (frame.none) {
      x = a, y = s;
    } else {
      x = dy * a + dx * s;
      y = -dx * a + dy * s;
    }
  };
  double qx0 = 1e300, qx1 = -1e300, qy0 = 1e300, qy1 = -1e300;
  for (const auto& [a, s] : {std::pair{A0, L0}, {A1, L0}, {A1, L1}, {A0, L1}}) {
    double x, y;
    to_query(a, s, x, y);
    qx0 = std::min(qx0, x), qx1 = std::max(qx1, x), qy0 = std::min(qy0, y), qy1 = std::max(qy1, y);
  }
  if (!frame.none) qx0 -= g.grow_max, qx1 += g.grow_max, qy0 -= g.grow_max, qy1 += g.grow_max;
  if (++g.query == 0) {
    std::fill(g.seen.begin(), g.seen.end(), 0u);
    g.query = 1;
  }
  const double gx1 = g.x0 + g.size * g.nx, gy1 = g.y0 + g.size * g.ny;
  if (g.nx > 0 && !(qx1 < g.x0 || qx0 > gx1 || qy1 < g.y0 || qy0 > gy1)) {
    const int bx0 = bucket_of(qx0, g.x0, g.size, g.nx), bx1 = bucket_of(qx1, g.x0, g.size, g.nx);
    const int by0 = bucket_of(qy0, g.y0, g.size, g.ny), by1 = bucket_of(qy1, g.y0, g.size, g.ny);
    for (int y = by0; y <= by1; ++y) {
      for (int x = bx0; x <= bx1; ++x) {
        const std::size_t q = std::size_t(y) * std::size_t(g.nx) + std::size_t(x);
        if (!frame.none) {
          // The bucket's square widened by the reach of its cells' turned boxes, in the
          // segment frame, must meet the band's rectangle.
          const double gr = g.grow[q];
          const double x0 = g.x0 + g.size * x - gr, y0 = g.y0 + g.size * y - gr;
          const double x1 = g.x0 + g.size * (x + 1) + gr, y1 = g.y0 + g.size * (y + 1) + gr;
          double ma0 = 1e300, ma1 = -1e300, ms0 = 1e300, ms1 = -1e300;
          for (const auto& [px, py] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
            const double a = dy * px - dx * py, s = dx * px + dy * py;
            ma0 = std::min(ma0, a), ma1 = std::max(ma1, a), ms0 = std::min(ms0, s), ms1 = std::max(ms1, s);
          }
          if (ma1 < A0 || ma0 > A1 || ms1 < L0 || ms0 > L1) continue;
        }
        for (int j = g.start[q]; j < g.start[q + 1]; ++j) {
          const int k = g.items[std::size_t(j)];
          if (g.seen[std::size_t(k)] == g.query) continue;
          g.seen[std::size_t(k)] = g.query;
          out.push_back(k);
        }
      }
    }
  }
  out.insert(out.end(), g.wide.begin(), g.wide.end());
  std::sort(out.begin(), out.end());
  return true;
}

}  // namespace

// ---- The work tables and the height over them --------------------------------------------

void clear_tables() {
  CellBase& b = base();
  b.segments.clear();
  b.elements.clear();
  b.selected = 0;
}

namespace {

// Selects the cells and facets for the band in the frame, every cell and facet in turn (the
// reference of the indexed selection); false on an overflow.
bool selcel_full(const Band& band, const LocalFrame& frame) {
  CellBase& b = base();
  clear_tables();
  const float a0 = band.c - band.R - b.e, a1 = band.c + b.e + band.R;
  for (int k = 2; k <= b.n; ++k) {
    const Cell& cell = b.cells[std::size_t(k)];
    if (cell.first == 0) continue;
    if (!cell_meets(cell, band, frame, a0, a1)) continue;
    const Sampling sm = sampling(cell.thickness, band);
    for (int fi = cell.facet_begin; fi < cell.facet_end; ++fi)
      if (take_facet(b.facets[std::size_t(fi)], cell.thickness, band, frame, a0, a1, sm) == Take::overflow) return false;
  }
  return true;
}

// Whether a facet's box, taken into the segment frame, lies for certain wholly beside the
// band across [a0 - th, a1 + th] (facet_meets would refuse it): the turned box's half extent
// across is |dy| w + |dx| h for a box of half sides w, h; with room for the rounding.
inline bool beside_across(const float box[4], const LocalFrame& frame, double a0, double a1) {
  if (frame.none) return false;
  const double cx = 0.5 * (double(box[0]) + box[1]), cy = 0.5 * (double(box[2]) + box[3]);
  const double w = 0.5 * (double(box[1]) - box[0]), h = 0.5 * (double(box[3]) - box[2]);
  const double dx = frame.dx, dy = frame.dy;
  const double across = dy * cx - dx * cy, half = std::fabs(dy) * w + std::fabs(dx) * h;
  const double room = 1e-5 * (std::fabs(cx) + std::fabs(cy) + w + h) + 1e-5;
  return across + half + room < a0 || across - half - room > a1;
}

}  // namespace

// The same selection over the cells of the grid's buckets that the band meets, in the same
// order: the same tables.
bool selcel(const Band& band, const LocalFrame& frame) {
  CellBase& b = base();
  if (b.full_scan || !b.grid.built || !grid_candidates(band, frame, b.candidates)) return selcel_full(band, frame);
  clear_tables();
  const float a0 = band.c - band.R - b.e, a1 = band.c + b.e + band.R;
  for (const int k : b.candidates) {
    const Cell& cell = b.cells[std::size_t(k)];
    if (!cell_meets(cell, band, frame, a0, a1)) continue;
    const Sampling sm = sampling(cell.thickness, band);
    const double lo = double(a0) - cell.thickness, hi = double(a1) + cell.thickness;
    for (int fi = cell.facet_begin; fi < cell.facet_end; ++fi) {
      const Facet& f = b.facets[std::size_t(fi)];
      if (f.bbox[0] <= f.bbox[1] && beside_across(f.bbox, frame, lo, hi)) continue;
      if (take_facet(f, cell.thickness, band, frame, a0, a1, sm) == Take::overflow) return false;
    }
  }
  return true;
}

// calhab: the height at t over the section segments and the first `count` elements.
float calhab(float t, int count) {
  const CellBase& b = base();
  float h = hausec(b.segments, t);
  const float e = b.e;
  for (int i = 0; i < count; ++i) {
    const Element& el = b.elements[i];
    if (!(el.z + el.r > h)) continue;  // no contact of it lies above its top
    float z;
    if (contact_height(el, t, e, z)) h = std::max(h, z);
  }
  return h;
}

// selsec: moves the elements that reach the window [w1, w2] to the front and counts them;
// those whose reach ends before w1 are dropped for the rest of the profile.
void selsec(float w1, float w2) {
  CellBase& b = base();
  const float e = b.e;
  int front = 0;
  std::size_t i = 0;
  while (i < b.elements.size()) {
    const Element el = b.elements[i];
    const float reach = e != 0.0f ? el.r + e : el.r;
    if (el.t + reach < w1) {
      b.elements[i] = b.elements.back();
      b.elements.pop_back();
      continue;
    }
    if (el.t - reach <= w2) {
      std::swap(b.elements[i], b.elements[front]);
      ++front;
    }
    ++i;
  }
  b.selected = front;
}

}  // namespace passlink::cellbase_detail
