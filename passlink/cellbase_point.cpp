// The cell base's point query: calhpt's height at a point, through the facets near it taken
// highest bound first while their bounds lie above the height found (the same height as the
// selection over every facet gives, the others' contacts lying below it), or the plain way.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/ident.h"
#include "passlink/cellbase.h"
#include "passlink/cellbase_internal.h"

ZLM_IDENT("cellbase_point.cpp ZLM")

namespace passlink {

using namespace cellbase_detail;

namespace {

// ---- The point query, the highest facets first --------------------------------------------
//
// The height at a point is the highest contact of the facets that the band takes. A facet
// gives no contact above its highest point raised by the larger of the sphere radius and its
// offset: taken in the order of those bounds, the facets below the highest contact found
// (by a margin above the rounding of the tests) change nothing, as long as the tables
// cannot fill (neither the overflow nor the pause can happen: the counts the facets can
// give at most lie below both). The query then takes the facets above that height again,
// in their own order, through the selection's own routines, and calhab gives the height:
// the same as over every facet, the others' contacts lying below it.

// The bounds of what the elements can give at the query go through the sphere of an element's
// contact: a ball's element at plan distance D from the query gives its z plus
// sqrt(rr^2 - D^2 + 4e-6), a torus's its z plus sqrt(rr^2 - (D - e)^2) (D beyond e). Their
// float arithmetic is covered by a sphere a little larger, and a little room above:
// - a sample lies off its edge (and the distance arithmetic is off) by less than 16 ulps of
//   the plan coordinates: the radius grows by four times that (a sphere larger by eps at D
//   lies above the smaller one at D - eps);
// - the arithmetic under the root is off by less than 16 ulps of rr^2 + e^2 + 1: four times
//   that goes under the root, with the ball's 4e-6;
// - the sample's z, the root and the sum are off by less than 16 ulps of their size: four
//   times that is the room above.
struct ToolReach {
  double radius, r2;  // the larger sphere's radius and its square
  double room;        // above the sphere
  double far;         // the plan distance beyond which an element gives nothing (torus: with e)
};

ToolReach tool_reach(double rr, double e, double plan_mag, double z_mag) {
  const double under = 4e-6 * (rr * rr + e * e + 1.0) + (e > 0.0 ? 0.0 : 4e-6);
  const double radius = std::sqrt(rr * rr + under) + 4e-6 * (plan_mag + rr + e + 1.0);
  return {radius, radius * radius, 4e-6 * (z_mag + radius + e + 1.0), radius + e + 1e-9 * (plan_mag + 1.0)};
}

struct PointCandidate {
  double bound;  // from the facet's box
  int facet;
  const FacetGrid::Item* item;  // what the query reads of it
  float thickness;
  double segments_top;  // the section segments' bound (-infinity without)
  ToolReach reach;      // the sphere of its bounds
};

// The highest contact that the elements sampled on the edge A-B (plan coordinates as in the
// query frame) can give at (px, py), through the sphere `er` (torus: its offset e);
// -infinity when the edge does not come within reach (or an end is a marker). Along an edge
// the contact of a point at plan distance d is its z plus the sphere at d (torus: at d less
// e, down to 0): for the ball a concave function along the edge, whose highest point comes
// in closed form; for the torus the edge's highest z and the sphere at its plan distance.
// For a ball a first bound below `cut` (the edge's highest end and the sphere at its plan
// distance) is given as it is.
double edge_bound(const Point3& A, const Point3& B, double px, double py, const ToolReach& er, double e,
                  double cut = -std::numeric_limits<double>::infinity()) {
  if (is_marker(A) || is_marker(B)) return -std::numeric_limits<double>::infinity();
  const double r2 = er.r2;
  const double ax = double(A.x) - px, ay = double(A.y) - py;
  const double lx = double(B.x) - A.x, ly = double(B.y) - A.y, dz = double(B.z) - A.z;
  const double l2 = lx * lx + ly * ly;
  // The edge's point nearest the query in plan (parameter u along the edge).
  double u = l2 > 0.0 ? -(ax * lx + ay * ly) / l2 : 0.0;
  u = std::clamp(u, 0.0, 1.0);
  const double nx = ax + u * lx, ny = ay + u * ly;
  const double dmin2 = nx * nx + ny * ny;
  if (dmin2 > er.far * er.far) return -std::numeric_limits<double>::infinity();  // out of reach
  const double zmax = std::max(double(A.z), double(B.z));
  if (!(e > 0.0)) {
    // A ball: no contact along the edge lies above its highest end plus the sphere at the
    // edge's plan distance.
    const double first = zmax + std::sqrt(std::max(r2 - dmin2, 0.0)) + er.room;
    if (first < cut) return first;
  }
  double h;
  if (e > 0.0 || !(l2 > 1e-18)) {
    const double d = std::max(std::sqrt(dmin2) - e, 0.0);
    h = zmax + std::sqrt(std::max(r2 - d * d, 0.0));
  } else {
    // Along the edge's line, s the plan distance from the point nearest the query (at u0)
    // and d0 the query's distance to the line: z = z0 + m s, d^2 = d0^2 + s^2.
    const double l = std::sqrt(l2);
    const double u0 = -(ax * lx + ay * ly) / l2;
    const double cx = ax + u0 * lx, cy = ay + u0 * ly;
    const double rho2 = r2 - (cx * cx + cy * cy);
    if (!(rho2 > 0.0)) {
      h = zmax;
    } else {
      const double rho = std::sqrt(rho2);
      const double m = dz / l, z0 = double(A.z) + u0 * dz;
      const double s0 = std::max(-u0 * l, -rho), s1 = std::min((1.0 - u0) * l, rho);
      if (!(s0 <= s1)) {
        h = zmax;
      } else {
        const double s = std::clamp(m * rho / std::sqrt(1.0 + m * m), s0, s1);
        h = z0 + m * s + std::sqrt(std::max(rho2 - s * s, 0.0));
      }
    }
  }
  return h + er.room;
}

// The point query's work lists, kept between queries.
struct PointScratch {
  std::vector<PointCandidate> candidates;
  std::vector<const FacetGrid::Item*> items;  // the facets near the query
  struct Key {
    double bound;
    int at;  // in the candidates
  };
  std::vector<Key> keys;  // the candidates by their bounds
  struct Taken {
    int facet, edge;
    std::size_t begin, end;  // in the tables
  };
  std::vector<Taken> edges, cuts;  // the edges and section segments taken
  std::vector<Element> elements;   // the tables in the facets' order
  std::vector<SectionSegment> segments;
};

PointScratch the_point_scratch;

// Below the cut (the height found less the rounding of the tests) a contact changes nothing.
double cut_below(float h) { return double(h) - 1e-4 - 1e-6 * std::fabs(double(h)); }

// calhpt's height through the facets above the highest contact, in steps: the reach of the
// tool over the cells' thicknesses; the facets near the query, when what they can put into
// the tables stays below both limits; the seeds (the facets most likely to give the height);
// the other facets by their bounds, highest first, while their bounds lie above the height
// found; and, when a contact above its element's top was met, calhab over the tables of what
// was taken in the selection's order.
struct PointQuery {
  PointQuery(const Band& band, float t);

  // The height at the query; false when the tables could fill or the band cannot be placed
  // on the grid (the query then goes the plain way).
  bool run(float& height);

  bool over_thicknesses();
  bool near_facets();
  void enter_cell(int cell);
  double under_plane(const FacetGrid::Item& it, double elements_top) const;
  bool candidate(const FacetGrid::Item* item);
  bool take(int at);
  bool take_seeds();
  bool take_by_bounds();
  float height_over_taken();
  void raise(float v);

  CellBase& b;
  const FacetGrid& fg;
  PointScratch& w;
  std::vector<PointCandidate>& cand;
  const Band& band;
  const LocalFrame none{};
  const float t;
  const float a0, a1;
  const double px, py;
  const float e;
  // Over the cells' thicknesses: the shortest sampling step of calcer, the largest sphere
  // radius and the longest offset of a facet.
  double step_min = std::numeric_limits<double>::infinity(), rr_most = 0.0, kr_most = 0.0;
  const FacetGrid::Item* seed = nullptr;   // the highest facet whose box holds the query
  const FacetGrid::Item* seed2 = nullptr;  // the one under where the tool touches its plane
  // The cell of the last candidate, whether the band takes it, its thickness and the sphere
  // of its bounds (for the largest coordinates of the base).
  int last_cell = -1;
  bool cell_in = false;
  float th = 0.0f;
  const double plan_mag;
  ToolReach tr{};
  bool reach_set = false;
  const double room;  // of the test whether the query lies within the offset facet's box
  // The highest contact found so far, from the section segments and the elements whose
  // contact lies at most at their top (a lower bound of the height), and its cut.
  float found = kNothingUnder;
  double cut = cut_below(kNothingUnder);
  bool above_top = false;  // an element whose contact lies above its top was taken
  Sampling sampled{};
  float sampled_th = std::numeric_limits<float>::quiet_NaN();  // the thickness of `sampled`
};

PointQuery::PointQuery(const Band& band_, float t_)
    : b(base()),
      fg(b.facet_grid),
      w(the_point_scratch),
      cand(w.candidates),
      band(band_),
      t(t_),
      a0(band.c - band.R - b.e),
      a1(band.c + b.e + band.R),
      px(band.c),
      py(t),
      e(b.e),
      plan_mag(std::max({fg.plan_mag, std::fabs(px), std::fabs(py)})),
      room(1e-3 + 1e-5 * (std::fabs(px) + std::fabs(py))) {}

bool PointQuery::run(float& height) {
  if (!b.grid.built || !fg.built || !std::isfinite(t)) return false;
  if (!over_thicknesses() || !near_facets()) return false;
  cand.clear();
  clear_tables();
  w.edges.clear();
  w.cuts.clear();
  if (!take_seeds() || !take_by_bounds()) return false;
  // Without a contact above its element's top, calhab's height over those tables is the
  // highest contact, in any order (a zero, whose sign the order gives, aside).
  if (!above_top && found != 0.0f) {
    height = found;
    return true;
  }
  height = height_over_taken();
  return true;
}

void PointQuery::raise(float v) {
  if (!(v > found)) return;
  found = v;
  cut = cut_below(found);
}

// The thicknesses' extremes (a base of more than 64 thicknesses goes the plain way).
bool PointQuery::over_thicknesses() {
  if (fg.thicknesses.size() > 64) return false;
  for (const float thk : fg.thicknesses) {
    const Sampling sm = sampling(thk, band);
    if (!(sm.step > 0.0f) || !std::isfinite(sm.step)) return false;
    step_min = std::min(step_min, double(sm.step));
    rr_most = std::max(rr_most, double(sm.rr));
    kr_most = std::max(kr_most, std::fabs(double(thk + band.R)));
  }
  return true;
}

// The facets near the query, and the seed; false when what the facets of the band can put
// into the tables could reach either limit, or the band cannot be placed on the grid.
bool PointQuery::near_facets() {
  const double reach_max = std::max(rr_most, kr_most);
  // The rectangle of facet_meets at the largest thickness (it holds those of every thinner
  // cell), widened by the rounding of its float arithmetic: what its facets can put into the
  // tables stays below both limits.
  const double thick = b.grid.thickness_max, R = band.R, ee = e;
  const double slack = 1e-3 + 1e-5 * (std::fabs(double(band.c)) + std::fabs(double(band.lo)) +
                                      std::fabs(double(band.hi)) + R + std::fabs(ee) + thick);
  const double reach = thick + R + ee;
  const double x0 = double(band.c) - R - ee - thick - slack, x1 = double(band.c) + ee + R + thick + slack;
  const double y0 = double(band.lo) - thick - reach - slack, y1 = double(band.hi) + thick + reach + slack;
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return false;
  const FacetGrid::Load l = facet_load(std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1));
  if (!fg.thicknesses.empty()) {
    const double most_elements = l.length / step_min * 1.0001 + l.fixed;
    if (!(most_elements < double(kMaxElements)) || !(l.segments < double(kSegmentPause))) return false;
  }
  // The facets that can give a contact at the query: their plan box within the sphere's
  // radius (torus: plus its offset) of it, or the query within the box offset by the tool
  // (at most that far from the box).
  const double r = reach_max * (1.0 + 1e-5) + ee + 1e-2 + 2e-5 * (std::fabs(px) + std::fabs(py));
  return facet_candidates(px, py, r, w.items, &seed);
}

// A candidate of another cell than the last one: whether the band takes its cell, and the
// sphere of its bounds at its thickness.
void PointQuery::enter_cell(int cell_number) {
  last_cell = cell_number;
  const Cell& cell = b.cells[std::size_t(cell_number)];
  cell_in = cell_meets(cell, band, none, a0, a1);
  if (!(cell.thickness == th) || !reach_set) {
    th = cell.thickness;
    tr = tool_reach(sampling(th, band).rr, e, plan_mag, fg.z_mag);
    reach_set = true;
  }
}

// The bound of a ball's elements over the facet's plane, when it is lower than
// `elements_top`: the elements lie at most dev above the plane, and what the plane raised by
// the sphere at p gives, f(p), is concave within the sphere. Its highest point on the plane
// comes where the sphere meets the plane (the query moved up the slope); taken back into the
// box (p_c), f over the box lies below f(p_c) and f's tangent plane there.
double PointQuery::under_plane(const FacetGrid::Item& it, double elements_top) const {
  const double gx = it.plane.gx, gy = it.plane.gy, lean = tr.radius * it.plane.lean, rb2 = tr.r2;
  const double cx = std::clamp(px + lean * gx, double(it.x0), double(it.x1));
  const double cy = std::clamp(py + lean * gy, double(it.y0), double(it.y1));
  const double dx = cx - px, dy = cy - py, d2 = dx * dx + dy * dy;
  if (d2 < 0.98 * rb2) {
    const double sphere = std::sqrt(rb2 - d2), inv = 1.0 / sphere;
    const double f = double(it.plane.pz) + gx * (cx - double(it.x0)) + gy * (cy - double(it.y0)) + sphere;
    const double fx = gx - dx * inv, fy = gy - dy * inv;
    const double rise = std::max(fx * (double(it.x0) - cx), fx * (double(it.x1) - cx)) +
                        std::max(fy * (double(it.y0) - cy), fy * (double(it.y1) - cy));
    const double plane_top = f + rise + double(it.plane.dev) + tr.room + 1e-9 * (std::fabs(f) + 1.0);
    elements_top = std::min(elements_top, plane_top);
  }
  return elements_top;
}

// A facet near the query into the candidates, with the bound of what it can give there;
// false when it can give nothing.
bool PointQuery::candidate(const FacetGrid::Item* item) {
  const FacetGrid::Item& it = *item;
  const int fi = it.facet < 0 ? ~it.facet : it.facet;
  if (it.cell != last_cell) enter_cell(it.cell);
  if (!cell_in) return false;
  // Contacts: an element at most at its point's height plus the height of the sphere
  // (torus: its corner circle) at the point's plan distance from the query, none when that
  // distance exceeds the sphere's radius (torus: plus its offset); a section segment, only
  // when the query lies within the plan box of the offset facet, at most at the offset
  // points' height. A facet with neither gives nothing at the query.
  const double n[3] = {it.up[0], it.up[1], it.up[2]};
  const double kR = double(th) + band.R;
  double ox = n[0] * kR, oy = n[1] * kR;
  if (e > 0.0f) {
    const double hn = std::sqrt(double(it.up[0]) * it.up[0] + double(it.up[1]) * it.up[1]);  // as Facet::plan
    if (hn > 0.0009) ox += e * n[0] / hn, oy += e * n[1] / hn;
  }
  const bool segments_reach = px >= double(it.x0) + ox - room && px <= double(it.x1) + ox + room &&
                              py >= double(it.y0) + oy - room && py <= double(it.y1) + oy + room;
  // (The bounds through the facet's plane are a ball's, for a facet that keeps one.)
  const bool by_plane = e == 0.0f && it.plane.dev < std::numeric_limits<float>::infinity();
  if (!segments_reach && by_plane) {
    // (A ball's elements lie below the facet's plane raised by the sphere where it meets
    // the plane.)
    const double on = double(it.plane.pz) + double(it.plane.gx) * (px - double(it.x0)) +
                      double(it.plane.gy) * (py - double(it.y0));
    const double above = on + tr.radius * double(it.plane.stretch) + double(it.plane.dev) + tr.room;
    if (above + 1e-9 * (std::fabs(above) + 1.0) < cut) return false;
  }
  {
    // facet_meets without a segment frame.
    const float reach = th + band.R + b.e;
    if (it.x1 < a0 - th || it.x0 > a1 + th || it.y1 + reach < band.lo - th || it.y0 - reach > band.hi + th)
      return false;
  }
  const double dx = std::max({0.0, double(it.x0) - px, px - double(it.x1)});
  const double dy = std::max({0.0, double(it.y0) - py, py - double(it.y1)});
  const double d2 = dx * dx + dy * dy;
  const bool elements_reach = !(d2 > tr.far * tr.far);
  // (The square of the plan distance that the sphere is taken at: d2 itself for a ball.)
  double dist2 = d2;
  if (elements_reach && e > 0.0f) {
    const double dist = std::max(0.0, std::sqrt(d2) - double(e));
    dist2 = dist * dist;
  }
  if (!elements_reach && !segments_reach) return false;
  const double minus_inf = -std::numeric_limits<double>::infinity();
  double elements_top =
      elements_reach ? double(it.z1) + std::sqrt(std::max(tr.r2 - dist2, 0.0)) + tr.room : minus_inf;
  if (elements_reach && !(elements_top < cut) && by_plane) elements_top = under_plane(it, elements_top);
  const double segments_top = segments_reach ? double(it.z1) + n[2] * kR : minus_inf;
  const double top =
      segments_reach ? std::max(elements_top, segments_top + 1e-3 + 1e-5 * std::fabs(segments_top)) : elements_top;
  cand.push_back({top, fi, item, th, segments_top, tr});
  return true;
}

// A candidate's edges whose bound lies above the height found into the tables, one by one
// (what an edge gives does not depend on the others), and its section segments when they
// can reach the query; false on an element overflow.
bool PointQuery::take(int at) {
  PointCandidate& c = cand[std::size_t(at)];
  const FacetGrid::Item& it = *c.item;
  const Point3* ring = &b.points[std::size_t(it.point_begin)];
  if (!(c.thickness == sampled_th)) sampled = sampling(c.thickness, band), sampled_th = c.thickness;
  const Sampling& sm = sampled;
  bool used = false;
  for (int i = 0; i + 1 < it.count && !used; ++i) used = edge_used(ring[i], ring[i + 1], sm);
  if (!used) return true;  // the selection skips it
  if (c.segments_top > -1e300 && !(c.segments_top < cut)) {
    Scratch& s = scratch();
    const std::size_t s0 = b.segments.size();
    s.ring.assign(ring, ring + it.count);
    decpol(s.ring, it.up, c.thickness, band.R);
    intpol_points(s.ring.data(), s.ring.size(), band.c, b.segments, s.crossings);
    w.cuts.push_back({c.facet, 0, s0, b.segments.size()});
    for (std::size_t i = s0; i < b.segments.size(); ++i) {
      const SectionSegment& sg = b.segments[i];
      if (t < sg.t1 || t > sg.t2) continue;
      raise(segment_height(sg, t));
    }
  }
  const ToolReach& er = c.reach;
  for (int i = 0; i + 1 < it.count; ++i) {
    if (!edge_used(ring[i], ring[i + 1], sm)) continue;
    // (No contact of an edge lies above its highest end raised by the sphere's radius.)
    if (std::max(double(ring[i].z), double(ring[i + 1].z)) + er.radius + er.room < cut) continue;
    if (edge_bound(ring[i], ring[i + 1], px, py, er, e, cut) < cut) continue;
    const std::size_t e0 = b.elements.size();
    if (!sample_edge(ring[i], ring[i + 1], sm, band.c)) return false;
    w.edges.push_back({c.facet, i, e0, b.elements.size()});
    for (std::size_t j = e0; j < b.elements.size(); ++j) {
      const Element& el = b.elements[j];
      float v;
      if (!contact_height(el, t, e, v)) continue;
      if (!(v > el.z + el.r)) {
        raise(v);
      } else {
        above_top = true;
      }
    }
  }
  return true;
}

// First the highest facet whose box holds the query (most often it gives the height, or
// near it); then the facet under where the tool would touch the seed's plane (the query
// moved down its slope by the tool's radius).
bool PointQuery::take_seeds() {
  if (seed && candidate(seed) && !take(0)) return false;
  if (!seed) return true;
  const double kR = double(b.grid.thickness_max) + band.R + e;
  const double qx = px - kR * seed->up[0], qy = py - kR * seed->up[1];
  for (const FacetGrid::Item* item : w.items)
    if (item != seed && qx >= double(item->x0) && qx <= double(item->x1) && qy >= double(item->y0) &&
        qy <= double(item->y1) && (!seed2 || item->z1 > seed2->z1))
      seed2 = item;
  if (seed2) {
    const std::size_t at = cand.size();
    if (candidate(seed2) && !take(int(at))) return false;
  }
  return true;
}

// The other facets whose box's top raised by the tool lies above the height found become
// candidates, and those whose bound lies above it are taken, highest first.
bool PointQuery::take_by_bounds() {
  const std::size_t seeded = cand.size();
  // What a facet's contacts can rise above its top at most: the largest sphere (with its
  // room) for its elements, its normal's z times the largest offset for its segments.
  const ToolReach most = tool_reach(rr_most, e, plan_mag, fg.z_mag);
  const double sphere_most = most.radius + most.room;
  for (const FacetGrid::Item* item : w.items) {
    if (item == seed || item == seed2) continue;
    const double top = double(item->z1) + std::max(sphere_most, std::fabs(double(item->up[2])) * kr_most);
    if (top + 2e-3 + 2e-5 * std::fabs(top) < cut) continue;
    candidate(item);
  }
  using Key = PointScratch::Key;
  std::vector<Key>& keys = w.keys;
  keys.clear();
  for (std::size_t i = seeded; i < cand.size(); ++i)
    if (!(cand[i].bound < cut)) keys.push_back({cand[i].bound, int(i)});
  const auto lower = [](const Key& x, const Key& y) { return x.bound < y.bound; };
  std::make_heap(keys.begin(), keys.end(), lower);
  for (auto end = keys.end(); end != keys.begin(); --end) {
    if (keys.front().bound < cut) break;
    std::pop_heap(keys.begin(), end, lower);
    if (!take((end - 1)->at)) return false;
  }
  return true;
}

// calhab over the tables of the edges and segments taken, in the selection's order (facet
// by facet, edge by edge): the others' contacts lie below the height.
float PointQuery::height_over_taken() {
  const auto before = [](const PointScratch::Taken& x, const PointScratch::Taken& y) {
    return x.facet != y.facet ? x.facet < y.facet : x.edge < y.edge;
  };
  std::sort(w.edges.begin(), w.edges.end(), before);
  std::sort(w.cuts.begin(), w.cuts.end(), before);
  w.elements.clear();
  w.segments.clear();
  for (const PointScratch::Taken& k : w.edges)
    w.elements.insert(w.elements.end(), b.elements.begin() + std::ptrdiff_t(k.begin), b.elements.begin() + std::ptrdiff_t(k.end));
  for (const PointScratch::Taken& k : w.cuts)
    w.segments.insert(w.segments.end(), b.segments.begin() + std::ptrdiff_t(k.begin), b.segments.begin() + std::ptrdiff_t(k.end));
  b.elements.swap(w.elements);
  b.segments.swap(w.segments);
  return calhab(t, int(b.elements.size()));
}

}  // namespace

// ---- Queries -----------------------------------------------------------------------------

void calhpt(float x, float y, float enlargement, float& height, int& status) {
  CellBase& b = base();
  b.paused = false;
  const float R = b.r + enlargement;
  Band band{x, y - R - b.e, y + b.e + R, R};
  if (!b.full_scan && PointQuery(band, y).run(height)) {
    status = 0;
    return;
  }
  if (!selcel(band, LocalFrame{})) {
    height = kNothingUnder;
    status = 1;
    return;
  }
  status = 0;
  height = calhab(y, int(b.elements.size()));
}

}  // namespace passlink
