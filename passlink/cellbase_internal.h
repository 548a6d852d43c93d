// The cell base, inside view: what its sources share (the base in memory, its grids and
// work tables, and the pieces of the selection that the queries' loops inline).
//   cellbase.cpp          loading, the tool's set-up, the frames, the dump, the nearest point
//   cellbase_select.cpp   the grids' lay-out, the selection's sampling into the work tables
//                         and the height over them
//   cellbase_point.cpp    the point query (calhpt) and its bounds
//   cellbase_profile.cpp  the profile heights (calprf, calzmx) and the low-link checks
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "passlink/cellbase.h"

namespace passlink::cellbase_detail {

// ---- The base in memory ------------------------------------------------------------------

inline constexpr float kMarker = 90000.0f;  // a point whose x exceeds it is a marker

struct Cell {
  float box[6] = {};    // CAD frame
  float vbox[6] = {};   // the box in the query frame
  float thickness = 0.0f;
  int first = 0, end = 0;
  int w10 = 0, entity = 0;
  int facet_begin = 0, facet_end = 0;  // the cell's facets in the query frame
};

struct Facet {
  int point_begin = 0, count = 0;  // points in CellBase::points
  float normal[3] = {};            // query frame, unit (divided by the zone scale)
  float bbox[6] = {};              // box of its non-marker points
  double edges_length = 0.0;       // of the edges between two points (query frame)
  int edges = 0;                   // their number
  int cell = 0;                    // its cell
  float up[3] = {};                // the normal turned upwards
  double plan = 0.0;               // the length of its plan part
};

struct Element {
  float t, z, r, d2;
};

// A grid of buckets over the query-frame plan of the cells. A cell is held by every bucket
// that its plan box (its box taken into the query frame) meets. A query without a segment
// frame tests boxes in the query frame itself: it visits the buckets that its band's
// rectangle meets. In a segment frame (a rotation about z) the selection tests the box of a
// cell's box turned into the frame: that box lies within d sqrt 2 of the turned cell box, d
// the half-diagonal of the cell box, so such a query visits the buckets that meet its band's
// rectangle turned back into the query frame once widened by the largest d sqrt 2 of their
// cells. A cell whose box spans more than kMaxCellBuckets buckets is held in a list of its
// own that every query visits.
inline constexpr int kMaxCellBuckets = 64;
inline constexpr int kMaxGridSide = 4096;
struct CellGrid {
  bool built = false;
  double x0 = 0, y0 = 0, size = 1;
  int nx = 0, ny = 0;
  std::vector<int> start;     // bucket b holds items[start[b] .. start[b + 1])
  std::vector<int> items;     // cell numbers, ascending within a bucket
  std::vector<int> wide;      // cells every query visits, ascending
  std::vector<float> grow;    // per bucket, the largest d sqrt 2 of its cells
  double grow_max = 0.0;
  float thickness_max = 0.0f; // the largest cell thickness
  double slack = 0.0;         // rounding room of the selection's float arithmetic
  std::vector<unsigned> seen; // per cell, the query that took it last
  unsigned query = 0;
};

// A grid of buckets over the query-frame plan boxes of the facets of the enabled cells, for
// the point query. A facet no wider and no longer than a bucket is held by the bucket of its
// box's lower corner (a query widens its rectangle by a bucket downwards); a larger one by
// every bucket its box meets (then a query may meet it more than once), or, over more than
// kMaxCellBuckets buckets, in a list every query visits.
struct FacetGrid {
  bool built = false;
  double x0 = 0, y0 = 0, size = 1;
  int nx = 0, ny = 0;
  double plan_mag = 0.0, z_mag = 0.0;  // the largest |x| or |y| and |z| of a facet's box
  // What the point query reads of a facet before it takes it, held with it (the buckets a
  // query meets lie together in memory).
  struct Item {
    float x0, x1, y0, y1;  // the facet's plan box
    float z0, z1;          // its lowest and highest z
    float up[3];           // its normal turned upwards
    int cell;
    int facet;             // ~f for a facet held by several buckets
    int point_begin, count;
    // Its plane: its height pz at (x0, y0) and its slope (gx, gy), its points at most `dev`
    // above it (infinite for a facet too steep or with a marker); `lean` is about
    // 1 / sqrt(1 + gx^2 + gy^2), `stretch` that root or a little more.
    struct Plane {
      float pz, dev, gx, gy, lean, stretch;
    } plane;
  };
  std::vector<int> start;      // bucket b holds items[start[b] .. start[b + 1])
  std::vector<Item> items;
  std::vector<Item> wide;
  std::vector<unsigned> seen;  // per facet, the query that took it last
  unsigned query = 0;
  // What the facets of a rectangle of buckets can put into the tables at most: summed over
  // the buckets from the grid's lower corner (a facet counted in every bucket holding it),
  // (nx + 1) x (ny + 1) sums each, and over the list.
  struct Load {
    double length = 0.0;  // the length of their edges
    double fixed = 0.0;   // two elements an edge and one a facet
    double segments = 0.0;
  };
  std::vector<Load> sums;
  Load wide_load;
  std::vector<float> thicknesses;  // the cells' thicknesses, each once
};

// The cell base in memory (CellBase): the cells, their values and facets, the tool and the
// work tables of the queries.
struct CellBase {
  bool loaded = false;
  int n = 0;                  // records of base.dim
  std::vector<Cell> cells;    // cells[k] for record k (0 and 1 unused)
  std::vector<float> values;  // values[j - 1] = value j
  std::vector<Facet> facets;
  std::vector<Point3> points;
  float scale = 1.0f;
  // The tool.
  float r = 0.0f, e = 0.0f;
  float margin = kDefaultMargin;
  // Work tables.
  std::vector<SectionSegment> segments;
  std::vector<Element> elements;
  int selected = 0;
  bool paused = false;
  // The spatial index of the facets (built with them) and the scan the queries use.
  CellGrid grid;
  FacetGrid facet_grid;
  bool full_scan = false;
  std::vector<int> candidates;  // the cells of the indexed selection
};

// The state of the module, set up before main (a query finds it without a first-use check).
extern CellBase the_base;
inline CellBase& base() { return the_base; }

// A console line, flushed.
void console(const std::string& line);
// The operator pause: a prompt, then one line read when an operator can answer.
void operator_pause();

inline bool is_marker(const Point3& p) { return p.x > kMarker; }

// trfloc in a segment frame (one that is not `none`).
inline void to_segment_frame(const LocalFrame& f, const float in[3], float out[3]) {
  const float x = in[0], y = in[1];
  out[0] = f.dy * x - f.dx * y;
  out[1] = f.dx * x + f.dy * y;
  out[2] = in[2];
}

// The height at t of a section segment that spans it: the higher end's for a segment
// shorter than 0.001.
inline float segment_height(const SectionSegment& s, float t) {
  return s.t2 - s.t1 < 0.001f ? std::max(s.z1, s.z2) : s.z1 + (t - s.t1) * (s.z2 - s.z1) / (s.t2 - s.t1);
}

// ---- The selection's sampling ------------------------------------------------------------

struct Band {
  float c, lo, hi;  // across line, along band
  float R;          // corner radius of the query
};

// edge_cuts and edge_parts, for the loops that inline them: an edge of squared length l2 is
// cut in k + 1 parts for certain when k step (1 + 5e-6) < sqrt(l2) < (k + 1) step (1 - 5e-6):
// the root and the quotient are off by far less.
inline EdgeCuts cuts_of(float step) {
  EdgeCuts c;
  c.step = step;
  if (!(step > 0.0f)) return c;  // (no squared length lies between the zeros)
  for (int k = 0; k < 3; ++k) {
    const double lo = double(step) * k, hi = double(step) * (k + 1);
    c.lo[k] = float(lo * lo * (1.0 + 1e-5));
    c.hi[k] = float(hi * hi * (1.0 - 1e-5));
  }
  return c;
}

inline int parts_of(float l2, const EdgeCuts& cuts) {
  // (Most edges are a few steps long: their count comes off the squared length.)
  for (int k = 0; k < 3; ++k)
    if (l2 > cuts.lo[k] && l2 < cuts.hi[k]) return k + 1;
  const float parts = std::floor(std::sqrt(l2) / cuts.step) + 1.0f;
  // (A step that is not positive, which calcer never has, gives the quotient's count down
  // to -1000000.)
  return parts < 1e6f ? (parts > -1e6f ? int(parts) : -1000000) : 1000000;
}

// calcer's sampling for a cell of thickness k in the band: the sphere radius, the step along
// an edge and the rectangle (across, along) the elements must lie in.
struct Sampling {
  float rr, step, a0, a1, l0, l1;
  EdgeCuts cuts;  // of the step
};

inline Sampling sampling(float k, const Band& band) {
  const CellBase& b = base();
  const float kr = k + band.R;
  float rr = b.margin + kr;
  if (rr < 0.2f) rr = 0.2f;
  const float under = rr * rr - kr * kr;
  const float step = under > 0.0f ? 2.0f * std::sqrt(under) : rr;
  return {rr, step, band.c - band.R - b.e - k, band.c + b.e + band.R + k, band.lo - k, band.hi + k, cuts_of(step)};
}

// Whether calcer samples the edge p-q (neither end a marker, not wholly beside the band).
inline bool edge_used(const Point3& p, const Point3& q, const Sampling& s) {
  if (is_marker(p) || is_marker(q)) return false;
  return !(p.x < s.a0 && q.x < s.a0) && !(p.x > s.a1 && q.x > s.a1);
}

// The contact elements of a used edge into the table; false on an element overflow.
inline bool sample_edge(const Point3& p, const Point3& q, const Sampling& s, float c) {
  CellBase& b = base();
  const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
  const int parts = parts_of(dx * dx + dy * dy + dz * dz, s.cuts);
  // (With room for all of them the table cannot fill on the way.)
  const bool room = b.elements.size() + std::size_t(parts) + 1 <= std::size_t(kMaxElements);
  const bool torus = b.e != 0.0f;
  for (int j = 0; j <= parts; ++j) {
    const float u = float(j) / float(parts);
    const float x = p.x + dx * u, y = p.y + dy * u, z = p.z + dz * u;
    if (x < s.a0 || x > s.a1 || y < s.l0 || y > s.l1) continue;
    if (!room && int(b.elements.size()) >= kMaxElements) {
      console("ncermax ");
      return false;
    }
    const float d = x - c;
    if (torus) {
      b.elements.push_back({y, z, s.rr, d * d});
    } else {
      const float sq = s.rr * s.rr - d * d;
      b.elements.push_back({y, z, std::sqrt(sq > 0.0f ? sq : 0.0f), 0.0f});
    }
  }
  return true;
}

// decpol: offsets the ring (frame coordinates) by the tool.
void decpol(std::vector<Point3>& ring, const float normal[3], float k, float R);

// The crossings of a ring's edges with the section line, a work list of intpol_points.
struct Crossing {
  float t, z;
  bool dropped;
};

// intpol over a ring of points (n of them), the crossings in a work list.
void intpol_points(const Point3* ring, std::size_t n, float c, std::vector<SectionSegment>& out,
                   std::vector<Crossing>& xs);

// The work lists of the selection, kept between queries.
struct Scratch {
  std::vector<Point3> ring;
  std::vector<Crossing> crossings;
};
extern Scratch the_scratch;
inline Scratch& scratch() { return the_scratch; }

// Whether a cell's box, widened by its thickness, meets the band across [a0, a1] and along
// the band.
bool cell_meets(const Cell& cell, const Band& band, const LocalFrame& frame, float a0, float a1);

// ---- The grids ---------------------------------------------------------------------------

// The grids over the cells and the facets in the query frame (built after their facets are
// transformed).
void build_grid();
void build_facet_grid();

// The facets of enabled cells whose plan box comes within r of (px, py), each once, in no
// order (and the highest of them whose box holds the point); false when the disc is not
// finite.
bool facet_candidates(double px, double py, double r, std::vector<const FacetGrid::Item*>& out,
                      const FacetGrid::Item** highest_over = nullptr);

// At most what the facets whose plan box meets the rectangle put into the tables (the
// rectangle finite).
FacetGrid::Load facet_load(double x0, double x1, double y0, double y1);

// ---- The work tables and the height over them --------------------------------------------

void clear_tables();

// Selects the cells and facets for the band in the frame into the work tables, through the
// grid's buckets that the band meets (or every cell and facet in turn, the reference, in a
// full scan): the same tables either way; false on an overflow.
bool selcel(const Band& band, const LocalFrame& frame);

// The height of the tool's contact with element `el` at t (flat radius e); false when the
// element does not reach t.
inline bool contact_height(const Element& el, float t, float e, float& v) {
  const float delta = std::fabs(el.t - t);
  if (e > 0.0f) {
    const float g = el.r + e - 0.002f;
    if (g < delta) return false;
    const float w = std::sqrt(delta * delta + el.d2);
    if (!(w < g)) return false;
    if (w <= e) {
      v = el.z + el.r;
    } else {
      const float sq = el.r * el.r - (w - e) * (w - e);
      v = el.z + std::sqrt(sq > 0.0f ? sq : 0.0f);
    }
    return true;
  }
  if (!(el.r > delta)) return false;
  v = el.z + std::sqrt(el.r * el.r - delta * delta + 0.000004f);
  return true;
}

// calhab: the height at t over the section segments and the first `count` elements.
float calhab(float t, int count);

// selsec: moves the elements that reach the window [w1, w2] to the front and counts them;
// those whose reach ends before w1 are dropped for the rest of the profile.
void selsec(float w1, float w2);

}  // namespace passlink::cellbase_detail
