#include "passlink/cellbase.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "core/numeric.h"
#include "core/ident.h"
#include "core/fixed_text.h"
#include "core/units.h"
#include "core/toolname.h"
#include "curves/geometry.h"
#include "passlink/lnkmain.h"
#include "passlink/toolpath.h"
#include "platform/process.h"
#include "zonedata/frames.h"
#include "zonedata/partbase.h"
#include "zonedata/records.h"
#include "zonedata/zoneunits.h"

ZLM_IDENT("cellbase.cpp 1.1 24/12/26 ZLM")

namespace passlink {

namespace {

constexpr float kMarker = 90000.0f;

// One record of base.dim (BaseCellRecord): 15 reals, w1 to w15 (record 1: w1 the number of
// records; a cell: its value indices, box, thickness, carried integer and part entity).
struct BaseCellRecord {
  float w[15] = {};
};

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
CellBase the_base;
CellBase& base() { return the_base; }

void console(const std::string& line) {
  platform::write_stdout(line + "\n");
  platform::flush_stdout();
}

// The operator pause: a prompt, then one line read when an operator can answer.
void operator_pause() {
  console("pause : entree pour continuer");
  if (platform::stdin_is_terminal()) {
    for (int c = platform::read_stdin_char(); c != '\n' && c != -1;) c = platform::read_stdin_char();
  }
}

int truncate_int(float v) { return core::truncate_or(v, 0); }

bool is_marker(const Point3& p) { return p.x > kMarker; }

void load_failure() {
  console("erreur dans inibase");
  console("les fichiers base.dim et base.res sont absents");
  console("ils sont crees a partir de facet.res par basemake >2.1");
  operator_pause();
}

void bad_cell(int k, const std::string& what) {
  console("erreur dans inibase : cellule " + std::to_string(k) + ", " + what);
}

// The first of n values that passlink does not carry, -1 when all are.
int refused_of(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!value_carried(v[i])) return i;
  return -1;
}

// An index word: w (packed with its second word when negative).
std::int64_t index_word(float w, float second) {
  std::int64_t n = 0;
  if (w < 0.0f) {
    zonedata::decrec(w, second, n);
  } else {
    n = truncate_int(w);
  }
  return n;
}

void facet_box(const Point3* p, int count, float box[6]) {
  box[0] = box[2] = box[4] = 1e30f;
  box[1] = box[3] = box[5] = -1e30f;
  for (int i = 0; i < count; ++i) {
    if (is_marker(p[i])) continue;
    const float q[3] = {p[i].x, p[i].y, p[i].z};
    boxmaj(box, q);
  }
}

// The facets of the cells in the query frame.
void transform_facets() {
  CellBase& b = base();
  b.facets.clear();
  b.points.clear();
  for (int k = 2; k <= b.n; ++k) {
    Cell& c = b.cells[k];
    c.facet_begin = int(b.facets.size());
    boxvue(c.box, LocalFrame{}, c.vbox);
    if (c.first > 0) {
      int idx = c.first;
      while (idx < c.end) {
        const int m = truncate_int(b.values[idx - 1]);
        Facet f;
        f.cell = k;
        f.point_begin = int(b.points.size());
        f.count = m;
        float n[3] = {b.values[idx], b.values[idx + 1], b.values[idx + 2]};
        trivue(n, f.normal);
        for (int i = 0; i < 3; ++i) f.up[i] = f.normal[2] < 0.0f ? -f.normal[i] : f.normal[i];
        f.plan = std::sqrt(double(f.up[0]) * f.up[0] + double(f.up[1]) * f.up[1]);
        for (int i = 0; i < m; ++i) {
          const float* v = &b.values[idx + 3 + 3 * i];
          float p[3] = {v[0], v[1], v[2]};
          Point3 q;
          if (v[0] > kMarker) {
            q = {v[0], v[1], v[2]};
          } else {
            float o[3];
            trfvue(p, o);
            q = {o[0], o[1], o[2]};
          }
          b.points.push_back(q);
        }
        facet_box(&b.points[f.point_begin], m, f.bbox);
        for (int i = 0; i + 1 < m; ++i) {
          const Point3& p = b.points[std::size_t(f.point_begin + i)];
          const Point3& q = b.points[std::size_t(f.point_begin + i + 1)];
          if (is_marker(p) || is_marker(q)) continue;
          f.edges_length += std::sqrt(double(q.x - p.x) * (q.x - p.x) + double(q.y - p.y) * (q.y - p.y) +
                                      double(q.z - p.z) * (q.z - p.z));
          ++f.edges;
        }
        b.facets.push_back(f);
        idx += 4 + 3 * m;
      }
    }
    c.facet_end = int(b.facets.size());
  }
}

// ---- Selection ---------------------------------------------------------------------------

struct Band {
  float c, lo, hi;  // across line, along band
  float R;          // corner radius of the query
};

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
  return {rr, step, band.c - band.R - b.e - k, band.c + b.e + band.R + k, band.lo - k, band.hi + k, edge_cuts(step)};
}

}  // namespace

// An edge of squared length l2 is cut in k + 1 parts for certain when k step (1 + 5e-6)
// < sqrt(l2) < (k + 1) step (1 - 5e-6): the root and the quotient are off by far less.
EdgeCuts edge_cuts(float step) {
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

int edge_parts(float l2, const EdgeCuts& cuts) {
  // (Most edges are a few steps long: their count comes off the squared length.)
  for (int k = 0; k < 3; ++k)
    if (l2 > cuts.lo[k] && l2 < cuts.hi[k]) return k + 1;
  const float parts = std::floor(std::sqrt(l2) / cuts.step) + 1.0f;
  // (A step that is not positive, which calcer never has, gives the quotient's count down
  // to -1000000.)
  return parts < 1e6f ? (parts > -1e6f ? int(parts) : -1000000) : 1000000;
}

namespace {

// Whether calcer samples the edge p-q (neither end a marker, not wholly beside the band).
inline bool edge_used(const Point3& p, const Point3& q, const Sampling& s) {
  if (is_marker(p) || is_marker(q)) return false;
  return !(p.x < s.a0 && q.x < s.a0) && !(p.x > s.a1 && q.x > s.a1);
}

// The contact elements of a used edge into the table; false on an element overflow.
inline bool sample_edge(const Point3& p, const Point3& q, const Sampling& s, float c) {
  CellBase& b = base();
  const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
  const int parts = edge_parts(dx * dx + dy * dy + dz * dz, s.cuts);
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

void decpol(std::vector<Point3>& ring, const float normal[3], float k, float R) {
  decpol(ring.data(), ring.size(), normal, k, R);
}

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

// The work lists of one selection, kept between queries.
struct Crossing {
  float t, z;
  bool dropped;
};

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

struct Scratch {
  std::vector<Point3> ring;
  std::vector<Crossing> crossings;
  std::vector<Element> elements;         // the point query's tables in the facets' order
  std::vector<SectionSegment> segments;
  struct Key {
    double bound;
    int at;  // in the point query's candidates
  };
  std::vector<Key> keys;                 // the point query's candidates by their bounds
  struct Taken {
    int facet, edge;
    std::size_t begin, end;  // in the tables
  };
  std::vector<Taken> edges, cuts;        // the edges and section segments it took
  std::vector<const FacetGrid::Item*> items;  // the point query's facets near it
};

Scratch the_scratch;
Scratch& scratch() { return the_scratch; }

// Whether a cell's box, widened by its thickness, meets the band across [a0, a1] and along
// the band.
bool cell_meets(const Cell& cell, const Band& band, const LocalFrame& frame, float a0, float a1) {
  const float th = cell.thickness;
  float box[4];
  plan_box(cell.vbox, frame, box);
  return !(box[1] + th < a0 || box[0] - th > a1 || box[3] + th < band.lo || box[2] - th > band.hi);
}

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
        trfloc(frame, in, o);
        ring[i] = {o[0], o[1], o[2]};
      }
    }
    // The segment frame is a rotation about z: a direction goes through it as a point.
    trfloc(frame, normal, nf);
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

// ---- The spatial index -------------------------------------------------------------------

int bucket_of(double v, double origin, double size, int n) {
  const double u = std::floor((v - origin) / size);
  if (!(u >= 0.0)) return 0;  // NaN too
  return u >= double(n - 1) ? n - 1 : int(u);
}

// A grid's buckets over the rectangle from (x0, y0), w by h: squares of the side asked for,
// or larger so that neither side has more than kMaxGridSide of them. A side that is not
// finite (a base taken through a view that does not carry it, which passlink then refuses)
// gets one bucket: every item lands in it and the queries stay those of the full scan.
template <class Grid>
void lay_out(Grid& g, double x0, double y0, double w, double h, double size) {
  size = std::max({size, w / kMaxGridSide, h / kMaxGridSide});
  g.x0 = x0;
  g.y0 = y0;
  g.size = size;
  g.nx = std::clamp(core::truncate_or(std::ceil(w / size), 1), 1, kMaxGridSide);
  g.ny = std::clamp(core::truncate_or(std::ceil(h / size), 1), 1, kMaxGridSide);
}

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

// The facets of enabled cells whose plan box comes within r of (px, py), each once, in no
// order; false when the disc is not finite.
bool facet_candidates(double px, double py, double r, std::vector<const FacetGrid::Item*>& out,
                      const FacetGrid::Item** highest_over = nullptr) {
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

void clear_tables() {
  CellBase& b = base();
  b.segments.clear();
  b.elements.clear();
  b.selected = 0;
}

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

// The height of the tool's contact with element `el` at t (flat radius e); false when the
// element does not reach t.
bool contact_height(const Element& el, float t, float e, float& v) {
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
    const float z = s.t2 - s.t1 < 0.001f ? std::max(s.z1, s.z2) : s.z1 + (t - s.t1) * (s.z2 - s.z1) / (s.t2 - s.t1);
    h = std::max(h, z);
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

std::vector<PointCandidate>& point_candidates() {
  static std::vector<PointCandidate> c;
  return c;
}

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

// calhpt's height through the facets above the highest contact; false when the tables could
// fill or the band cannot be placed on the grid (the query then goes the plain way).
bool point_height_by_bounds(const Band& band, float t, float& height) {
  CellBase& b = base();
  const LocalFrame none{};
  const FacetGrid& fg = b.facet_grid;
  if (!b.grid.built || !fg.built || !std::isfinite(t)) return false;
  const float a0 = band.c - band.R - b.e, a1 = band.c + b.e + band.R;
  const double px = band.c, py = t;
  const float e = b.e;
  // Over the cells' thicknesses: the shortest sampling step of calcer, the largest sphere
  // radius and the longest offset of a facet (a base of more than 64 thicknesses goes the
  // plain way).
  if (fg.thicknesses.size() > 64) return false;
  double step_min = std::numeric_limits<double>::infinity(), rr_most = 0.0, kr_most = 0.0;
  for (const float thk : fg.thicknesses) {
    const Sampling sm = sampling(thk, band);
    if (!(sm.step > 0.0f) || !std::isfinite(sm.step)) return false;
    step_min = std::min(step_min, double(sm.step));
    rr_most = std::max(rr_most, double(sm.rr));
    kr_most = std::max(kr_most, std::fabs(double(thk + band.R)));
  }
  const double reach_max = std::max(rr_most, kr_most);
  const FacetGrid::Item* seed = nullptr;  // the highest facet whose box holds the query
  {
    // The rectangle of facet_meets at the largest thickness (it holds those of every
    // thinner cell), widened by the rounding of its float arithmetic: what its facets can
    // put into the tables stays below both limits.
    const double th = b.grid.thickness_max, R = band.R, ee = e;
    const double room = 1e-3 + 1e-5 * (std::fabs(double(band.c)) + std::fabs(double(band.lo)) +
                                       std::fabs(double(band.hi)) + R + std::fabs(ee) + th);
    const double reach = th + R + ee;
    const double x0 = double(band.c) - R - ee - th - room, x1 = double(band.c) + ee + R + th + room;
    const double y0 = double(band.lo) - th - reach - room, y1 = double(band.hi) + th + reach + room;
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
    if (!facet_candidates(px, py, r, scratch().items, &seed)) return false;
  }
  std::vector<PointCandidate>& cand = point_candidates();
  cand.clear();
  int last_cell = -1;
  bool cell_in = false;
  float th = 0.0f;
  // (The sphere of the bounds, for the largest coordinates of the base.)
  const double plan_mag = std::max({fg.plan_mag, std::fabs(px), std::fabs(py)});
  ToolReach tr{};
  bool reach_set = false;
  const double room = 1e-3 + 1e-5 * (std::fabs(px) + std::fabs(py));
  // The highest contact found so far, from the section segments and the elements whose
  // contact lies at most at their top (a lower bound of the height).
  clear_tables();
  float found = kNothingUnder;
  // Below `cut` (the height found less the rounding of the tests) a contact changes nothing.
  const auto cut_below = [](float h) { return double(h) - 1e-4 - 1e-6 * std::fabs(double(h)); };
  double cut = cut_below(found);
  const auto raise = [&](float v) {
    if (!(v > found)) return;
    found = v;
    cut = cut_below(found);
  };
  // A facet near the query into the candidates, with the bound of what it can give there;
  // false when it can give nothing.
  const auto candidate = [&](const FacetGrid::Item* item) {
    const FacetGrid::Item& it = *item;
    const int fi = it.facet < 0 ? ~it.facet : it.facet;
    if (it.cell != last_cell) {
      last_cell = it.cell;
      const Cell& cell = b.cells[std::size_t(it.cell)];
      cell_in = cell_meets(cell, band, none, a0, a1);
      if (!(cell.thickness == th) || !reach_set) {
        th = cell.thickness;
        tr = tool_reach(sampling(th, band).rr, e, plan_mag, fg.z_mag);
        reach_set = true;
      }
    }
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
    if (elements_reach && !(elements_top < cut) && by_plane) {
      // A ball over the facet's plane: its elements lie at most dev above it, and what the
      // plane raised by the sphere at p gives, f(p), is concave within the sphere. Its
      // highest point on the plane comes where the sphere meets the plane (the query moved
      // up the slope); taken back into the box (p_c), f over the box lies below f(p_c) and
      // f's tangent plane there.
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
    }
    const double segments_top = segments_reach ? double(it.z1) + n[2] * kR : minus_inf;
    const double top =
        segments_reach ? std::max(elements_top, segments_top + 1e-3 + 1e-5 * std::fabs(segments_top)) : elements_top;
    cand.push_back({top, fi, item, th, segments_top, tr});
    return true;
  };
  Scratch& w = scratch();
  w.edges.clear();
  w.cuts.clear();
  // A candidate's edges whose bound lies above the height found into the tables, one by one
  // (what an edge gives does not depend on the others), and its section segments when they
  // can reach the query.
  bool above_top = false;  // an element whose contact lies above its top was taken
  Sampling sampled{};
  float sampled_th = std::numeric_limits<float>::quiet_NaN();  // the thickness of `sampled`
  const auto take = [&](int at) {
    PointCandidate& c = cand[std::size_t(at)];
    const FacetGrid::Item& it = *c.item;
    const Point3* ring = &b.points[std::size_t(it.point_begin)];
    if (!(c.thickness == sampled_th)) sampled = sampling(c.thickness, band), sampled_th = c.thickness;
    const Sampling& sm = sampled;
    bool used = false;
    for (int i = 0; i + 1 < it.count && !used; ++i) used = edge_used(ring[i], ring[i + 1], sm);
    if (!used) return true;  // the selection skips it
    if (c.segments_top > -1e300 && !(c.segments_top < cut)) {
      const std::size_t s0 = b.segments.size();
      w.ring.assign(ring, ring + it.count);
      decpol(w.ring, it.up, c.thickness, band.R);
      intpol_points(w.ring.data(), w.ring.size(), band.c, b.segments, w.crossings);
      w.cuts.push_back({c.facet, 0, s0, b.segments.size()});
      for (std::size_t i = s0; i < b.segments.size(); ++i) {
        const SectionSegment& sg = b.segments[i];
        if (t < sg.t1 || t > sg.t2) continue;
        const float z = sg.t2 - sg.t1 < 0.001f ? std::max(sg.z1, sg.z2) : sg.z1 + (t - sg.t1) * (sg.z2 - sg.z1) / (sg.t2 - sg.t1);
        raise(z);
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
  };
  // First the highest facet whose box holds the query (most often it gives the height, or
  // near it); then the others whose box's top raised by the tool lies above the height found
  // become candidates, and those whose bound lies above it are taken, highest first.
  const std::vector<const FacetGrid::Item*>& near = scratch().items;
  if (seed && candidate(seed) && !take(0)) return false;
  // Then the facet under where the tool would touch the seed's plane (the query moved down
  // its slope by the tool's radius).
  const FacetGrid::Item* seed2 = nullptr;
  if (seed) {
    const double kR = double(b.grid.thickness_max) + band.R + e;
    const double qx = px - kR * seed->up[0], qy = py - kR * seed->up[1];
    for (const FacetGrid::Item* item : near)
      if (item != seed && qx >= double(item->x0) && qx <= double(item->x1) && qy >= double(item->y0) &&
          qy <= double(item->y1) && (!seed2 || item->z1 > seed2->z1))
        seed2 = item;
    if (seed2) {
      const std::size_t at = cand.size();
      if (candidate(seed2) && !take(int(at))) return false;
    }
  }
  const std::size_t seeded = cand.size();
  // What a facet's contacts can rise above its top at most: the largest sphere (with its
  // room) for its elements, its normal's z times the largest offset for its segments.
  const ToolReach most = tool_reach(rr_most, e, plan_mag, fg.z_mag);
  const double sphere_most = most.radius + most.room;
  for (const FacetGrid::Item* item : near) {
    if (item == seed || item == seed2) continue;
    const double top = double(item->z1) + std::max(sphere_most, std::fabs(double(item->up[2])) * kr_most);
    if (top + 2e-3 + 2e-5 * std::fabs(top) < cut) continue;
    candidate(item);
  }
  using Key = Scratch::Key;
  std::vector<Key>& keys = scratch().keys;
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
  // Without a contact above its element's top, calhab's height over those tables is the
  // highest contact, in any order (a zero, whose sign the order gives, aside).
  if (!above_top && found != 0.0f) {
    height = found;
    return true;
  }
  // The tables of the edges and segments taken, in the selection's order (facet by facet,
  // edge by edge): the others' contacts lie below the height.
  const auto before = [](const Scratch::Taken& x, const Scratch::Taken& y) {
    return x.facet != y.facet ? x.facet < y.facet : x.edge < y.edge;
  };
  std::sort(w.edges.begin(), w.edges.end(), before);
  std::sort(w.cuts.begin(), w.cuts.end(), before);
  w.elements.clear();
  w.segments.clear();
  for (const Scratch::Taken& k : w.edges)
    w.elements.insert(w.elements.end(), b.elements.begin() + std::ptrdiff_t(k.begin), b.elements.begin() + std::ptrdiff_t(k.end));
  for (const Scratch::Taken& k : w.cuts)
    w.segments.insert(w.segments.end(), b.segments.begin() + std::ptrdiff_t(k.begin), b.segments.begin() + std::ptrdiff_t(k.end));
  b.elements.swap(w.elements);
  b.segments.swap(w.segments);
  height = calhab(t, int(b.elements.size()));
  return true;
}

}  // namespace

// ---- Loading -----------------------------------------------------------------------------

void reset_cellbase() { base() = CellBase{}; }

void set_full_scan(bool full) { base().full_scan = full; }

int cell_records() { return base().loaded ? base().n : 0; }

void inibase(int dim_handle, int res_handle, int& status) {
  CellBase& b = base();
  b = CellBase{};
  zonedata::liech(b.scale);
  status = 1;
  int ud = dim_handle, ur = res_handle;
  core::FileStatus sd = 0, sr = 0;
  zonedata::fb_open_direct_x(ud, "$ZLMZONE/base.dim", zonedata::kModeRead, "15R", sd);
  if (sd < 0) {
    load_failure();
    return;
  }
  zonedata::fb_open_direct_x(ur, "$ZLMZONE/base.res", zonedata::kModeRead, "1R", sr);
  if (sr < 0) {
    zonedata::fb_close(ud);
    load_failure();
    return;
  }
  auto close_both = [&]() {
    zonedata::fb_close(ud);
    zonedata::fb_close(ur);
  };
  BaseCellRecord rec;
  auto& w = rec.w;
  auto read_cell = [&](int k) -> bool {
    zonedata::fb_read_rec(ud, k, sd);
    if (sd < 0) return false;
    for (float& v : w) zonedata::fb_get_r(v);
    return sd >= 0;
  };
  if (!read_cell(1)) {
    close_both();
    load_failure();
    return;
  }
  const int n = truncate_int(w[0]);
  if (n < 2) {
    close_both();
    load_failure();
    return;
  }
  // The tables grow with the records read, never to the counts a damaged file gives; the
  // number of records is the loaded one once every cell is held.
  b.cells.assign(2, Cell{});
  int last_entity = -1;
  bool last_enabled = true;
  std::int64_t end_of_values = 0;
  for (int k = 2; k <= n; ++k) {
    if (!read_cell(k)) {
      bad_cell(k, "enregistrement absent de base.dim");
      close_both();
      return;
    }
    Cell& c = b.cells.emplace_back();
    const std::int64_t first = index_word(w[0], w[11]);
    const std::int64_t end = index_word(w[1], w[12]);
    for (int i = 0; i < 6; ++i) c.box[i] = w[2 + i];
    c.thickness = w[8] * b.scale;
    if (const int i = refused_of(c.box, 6); i >= 0) {
      bad_cell(k, "boite hors limites (" + shown_value(c.box[i]) + ")");
      close_both();
      return;
    }
    if (!value_carried(c.thickness)) {
      bad_cell(k, "epaisseur hors limites (" + shown_value(c.thickness) + ")");
      close_both();
      return;
    }
    c.w10 = truncate_int(w[9]);
    c.entity = truncate_int(w[10]);
    if (first < 1 || end < first || end > 2147483647) {
      bad_cell(k, "indices hors des valeurs");
      close_both();
      return;
    }
    c.first = int(first);
    c.end = int(end);
    if (k == n) end_of_values = end;
    if (c.entity != last_entity) {
      float ent[zonedata::kEntityFields] = {};
      core::FileStatus es = 0;
      zonedata::lirbas(c.entity, ent, es);
      if (es != 0) {
        bad_cell(k, "entite illisible");
        close_both();
        return;
      }
      last_entity = c.entity;
      last_enabled = zonedata::field_int(ent[2]) == 1;
    }
    if (!last_enabled) c.first = 0;
  }
  b.n = n;
  // The values: the end index of the last record minus 1.
  const std::int64_t count = end_of_values - 1;
  for (std::int64_t j = 1; j <= count; ++j) {
    zonedata::fb_read_rec(ur, int(j), sr);
    if (sr < 0) {
      bad_cell(n, "valeurs absentes de base.res");
      close_both();
      return;
    }
    zonedata::fb_get_r(b.values.emplace_back());
  }
  close_both();
  // Every cell's indices and facets within the values.
  for (int k = 2; k <= n; ++k) {
    const Cell& c = b.cells[k];
    const std::int64_t first = c.first == 0 ? 1 : c.first;
    if (c.end - 1 > count || first > count + 1) {
      bad_cell(k, "indices hors des valeurs");
      return;
    }
    if (c.first == 0) continue;
    int idx = c.first;
    while (idx < c.end) {
      const float mf = b.values[idx - 1];
      const int m = truncate_int(mf);
      if (m <= 0) {
        bad_cell(k, "facette sans point");
        return;
      }
      if (std::int64_t(idx) + 4 + 3LL * m > c.end) {
        bad_cell(k, "facette hors de sa cellule");
        return;
      }
      // The normal and the points of the facet (values idx + 1 on).
      if (const int i = refused_of(&b.values[std::size_t(idx)], 3 + 3 * m); i >= 0) {
        bad_cell(k, "valeur " + std::to_string(idx + 1 + i) + " de base.res hors limites (" +
                        shown_value(b.values[std::size_t(idx + i)]) + ")");
        return;
      }
      idx += 4 + 3 * m;
    }
  }
  b.loaded = true;
  status = 0;
}

void licel(int cell, int& first, int& end, float box[6], float& thickness, int& w10, int& entity) {
  const CellBase& b = base();
  if (cell < 2 || cell > b.n || !b.loaded) {
    first = end = 0;
    for (int i = 0; i < 6; ++i) box[i] = 0.0f;
    thickness = 0.0f;
    w10 = entity = 0;
    return;
  }
  const Cell& c = b.cells[cell];
  first = c.first;
  end = c.end;
  for (int i = 0; i < 6; ++i) box[i] = c.box[i];
  thickness = c.thickness;
  w10 = c.w10;
  entity = c.entity;
}

void lival(float& value, int index) {
  const CellBase& b = base();
  value = (index >= 1 && std::size_t(index) <= b.values.size()) ? b.values[std::size_t(index - 1)] : 0.0f;
}

void livali(int& value, int index) {
  float v;
  lival(v, index);
  value = truncate_int(v);
}

void lipol(std::vector<float>& points, int& count, int& index, float normal[3]) {
  const CellBase& b = base();
  count = 0;
  points.clear();
  int m = 0;
  livali(m, index);
  if (m <= 0 || index < 1 || std::size_t(index) + 3 + 3 * std::size_t(m) > b.values.size()) return;
  for (int i = 0; i < 3; ++i) lival(normal[i], index + 1 + i);
  points.resize(std::size_t(3 * m));
  for (int i = 0; i < 3 * m; ++i) lival(points[std::size_t(i)], index + 4 + i);
  count = m;
  index += 4 + 3 * m;
}

// ---- Tool set-up -------------------------------------------------------------------------

void livue(int operation) {
  char name[256];
  core::nomouts(operation, name, int(sizeof name), ".mul");
  const std::string view = core::trimmed_string(name, int(sizeof name));
  float scale = 1.0f;
  zonedata::liech(scale);
  int slot = zonedata::FRAME_CALCUL;
  int st = 0;
  zonedata::frame_set_scaled_f(slot, scale, view.data(), int(view.size()), st);
}

void iniout(float corner_radius, float torus_offset, int operation) {
  CellBase& b = base();
  b.r = corner_radius;
  b.e = torus_offset;
  livue(operation);
  zonedata::liech(b.scale);
  if (b.loaded) {
    transform_facets();
    build_grid();
    build_facet_grid();
  }
}

bool query_frame_carried(std::string& reason) {
  const CellBase& b = base();
  for (int k = 2; k <= b.n && b.loaded; ++k) {
    const Cell& c = b.cells[std::size_t(k)];
    if (c.first == 0) continue;
    if (const int i = refused_of(c.vbox, 6); i >= 0) {
      reason = "cellule " + std::to_string(k) + ", boite hors limites (" + shown_value(c.vbox[i]) + ")";
      return false;
    }
    for (int fi = c.facet_begin; fi < c.facet_end; ++fi) {
      const Facet& f = b.facets[std::size_t(fi)];
      bool ok = refused_of(f.normal, 3) < 0;
      for (int i = 0; ok && i < f.count; ++i) {
        const Point3& p = b.points[std::size_t(f.point_begin + i)];
        const float v[3] = {p.x, p.y, p.z};
        ok = refused_of(v, 3) < 0;
      }
      if (!ok) {
        reason = "cellule " + std::to_string(k) + ", facette hors limites";
        return false;
      }
    }
  }
  return true;
}

void setmrg(float margin) { base().margin = margin; }
float section_margin() { return base().margin; }

// ---- Frames ------------------------------------------------------------------------------

void creloc(float x1, float y1, float x2, float y2, LocalFrame& frame) {
  const float dx = x2 - x1, dy = y2 - y1;
  const float l = std::sqrt(dx * dx + dy * dy);
  frame.none = false;
  if (l > 0.0f) {
    frame.dx = dx / l;
    frame.dy = dy / l;
  } else {
    frame.dx = 0.0f;
    frame.dy = 1.0f;
  }
}

void trfloc(const LocalFrame& f, const float in[3], float out[3]) {
  if (f.none) {
    cpypt(in, out);
    return;
  }
  const float x = in[0], y = in[1];
  out[0] = f.dy * x - f.dx * y;
  out[1] = f.dx * x + f.dy * y;
  out[2] = in[2];
}

void triloc(const LocalFrame& f, const float in[3], float out[3]) {
  if (f.none) {
    cpypt(in, out);
    return;
  }
  const float a = in[0], s = in[1];
  out[0] = f.dy * a + f.dx * s;
  out[1] = -f.dx * a + f.dy * s;
  out[2] = in[2];
}

void trfvue(const float in[3], float out[3]) {
  int st = 0;
  const int cad = zonedata::FRAME_CAD;
  zonedata::frame_point_to_f(cad, in, out, st);
}

void trivue(const float in[3], float out[3]) {
  int st = 0;
  const int cad = zonedata::FRAME_CAD;
  zonedata::frame_vector_to_f(cad, in, out, st);
  const float s = base().scale;
  if (s != 0.0f && s != 1.0f) {
    out[0] /= s;
    out[1] /= s;
    out[2] /= s;
  }
}

void boxmaj(float box[6], const float p[3]) {
  box[0] = std::min(box[0], p[0]);
  box[1] = std::max(box[1], p[0]);
  box[2] = std::min(box[2], p[1]);
  box[3] = std::max(box[3], p[1]);
  box[4] = std::min(box[4], p[2]);
  box[5] = std::max(box[5], p[2]);
}

void boxvue(const float box[6], const LocalFrame& frame, float out[6]) {
  // With no segment frame the box goes from the CAD frame into the query frame; with one, a
  // query-frame box goes into the segment frame.
  auto through = [&](const float p[3], float o[3]) {
    if (frame.none) {
      trfvue(p, o);
    } else {
      trfloc(frame, p, o);
    }
  };
  const float corners[8][3] = {
      {box[0], box[2], box[5]}, {box[1], box[2], box[4]}, {box[1], box[3], box[5]}, {box[0], box[3], box[4]},
      {box[0], box[2], box[4]}, {box[1], box[2], box[5]}, {box[1], box[3], box[4]}, {box[0], box[3], box[5]},
  };
  out[0] = out[2] = out[4] = 1e30f;
  out[1] = out[3] = out[5] = -1e30f;
  bool all = false;
  for (int i = 0; i < 4; ++i) {
    float o[3];
    through(corners[i], o);
    if (std::fabs(o[2] - corners[i][2]) > 0.001f) all = true;
    boxmaj(out, o);
  }
  if (all) {
    for (int i = 4; i < 8; ++i) {
      float o[3];
      through(corners[i], o);
      boxmaj(out, o);
    }
  }
}

void cpypt(const float in[3], float out[3]) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
}

void setpt(float x, float y, float z, float out[3]) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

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

// ---- Queries -----------------------------------------------------------------------------

void calhpt(float x, float y, float enlargement, float& height, int& status) {
  CellBase& b = base();
  b.paused = false;
  const float R = b.r + enlargement;
  Band band{x, y - R - b.e, y + b.e + R, R};
  if (!b.full_scan && point_height_by_bounds(band, y, height)) {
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

// ---- The dump ----------------------------------------------------------------------------

void ecbase(int handle, float corner_radius, float torus_offset) {
  CellBase& b = base();
  crores(handle, 900, 0, 2.0f);
  const float saved_e = b.e;
  b.e = torus_offset;
  std::vector<Point3> ring;
  for (int k = 2; k <= b.n; ++k) {
    const Cell& c = b.cells[k];
    char line[200];
    std::snprintf(line, sizeof line, "%10.3f%10.3f%10.3f%10.3f%10d%10d%8d%8d", c.box[0], c.box[1], c.box[2],
                  c.box[3], c.first, c.end, c.entity, k);
    console(line);
    if (c.first == 0) continue;
    for (int fi = c.facet_begin; fi < c.facet_end; ++fi) {
      const Facet& f = b.facets[fi];
      ring.assign(b.points.begin() + f.point_begin, b.points.begin() + f.point_begin + f.count);
      decpol(ring, f.normal, c.thickness, corner_radius);
      for (const Point3& p : ring) {
        if (is_marker(p)) {
          ecores(handle, 99999.0f, 99999.0f, 99999.0f, 9999);
        } else {
          ecores(handle, p.x, p.y, p.z, -2);
        }
      }
      ecores(handle, 99999.0f, 99999.0f, 99999.0f, 9999);
    }
  }
  b.e = saved_e;
  core::close_unit(handle);
}

// ---- Nearest point -----------------------------------------------------------------------

float dstpnt(const float a[3], const float b[3]) { return curves::dstp3d(a[0], a[1], a[2], b[0], b[1], b[2]); }

void prcpol(const std::vector<float>& ring, const float p[3], float nearest[3], float& distance) {
  distance = 1e30f;
  const std::size_t n = ring.size() / 3;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const float* a = &ring[3 * i];
    const float* b = &ring[3 * i + 3];
    if (a[0] > kMarker || b[0] > kMarker) continue;
    const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    float u = 0.0f;
    if (l2 > 0.0f) u = ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1] + (p[2] - a[2]) * ab[2]) / l2;
    u = std::clamp(u, 0.0f, 1.0f);
    const float q[3] = {a[0] + u * ab[0], a[1] + u * ab[1], a[2] + u * ab[2]};
    const float d = dstpnt(p, q);
    if (d < distance) {
      distance = d;
      cpypt(q, nearest);
    }
  }
}

float hausec(const std::vector<SectionSegment>& segments, float t) {
  float h = kNothingUnder;
  for (const SectionSegment& s : segments) {
    if (t < s.t1 || t > s.t2) continue;
    const float z = s.t2 - s.t1 < 0.001f ? std::max(s.z1, s.z2) : s.z1 + (t - s.t1) * (s.z2 - s.z1) / (s.t2 - s.t1);
    h = std::max(h, z);
  }
  return h;
}

void prjnor(const float p[3], const float q[3], const float n[3], float out[3]) {
  const float d = (p[0] - q[0]) * n[0] + (p[1] - q[1]) * n[1] + (p[2] - q[2]) * n[2];
  out[0] = p[0] - d * n[0];
  out[1] = p[1] - d * n[1];
  out[2] = p[2] - d * n[2];
}

void calrep(const float n_in[3], float m[9]) {
  float n[3] = {n_in[0], n_in[1], n_in[2]};
  const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (l > 0.0f) n[0] /= l, n[1] /= l, n[2] /= l;
  // u: a unit vector across n, from the axis least aligned with it.
  float a[3] = {1.0f, 0.0f, 0.0f};
  if (std::fabs(n[0]) > 0.6f) a[0] = 0.0f, a[1] = 1.0f;
  float u[3] = {a[1] * n[2] - a[2] * n[1], a[2] * n[0] - a[0] * n[2], a[0] * n[1] - a[1] * n[0]};
  const float lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  u[0] /= lu, u[1] /= lu, u[2] /= lu;
  const float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
  for (int i = 0; i < 3; ++i) {
    m[i] = u[i];
    m[3 + i] = v[i];
    m[6 + i] = n[i];
  }
}

void trsmat(const float m[9], float out[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * j + i] = m[3 * i + j];
}

void trfpol(const float m[9], const std::vector<float>& ring, std::vector<float>& out) {
  out.resize(ring.size());
  for (std::size_t i = 0; 3 * i + 2 < ring.size(); ++i) {
    const float* p = &ring[3 * i];
    if (p[0] > kMarker) {
      out[3 * i] = p[0], out[3 * i + 1] = p[1], out[3 * i + 2] = p[2];
      continue;
    }
    for (int r = 0; r < 3; ++r) out[3 * i + r] = m[3 * r] * p[0] + m[3 * r + 1] * p[1] + m[3 * r + 2] * p[2];
  }
}

namespace {

// Whether (x, y) lies inside a closed ring of flat points (even-odd over its edges).
bool inside_ring(const std::vector<float>& ring, float x, float y) {
  bool in = false;
  const std::size_t n = ring.size() / 3;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const float* a = &ring[3 * i];
    const float* b = &ring[3 * i + 3];
    if (a[0] > kMarker || b[0] > kMarker) continue;
    if ((a[1] > y) != (b[1] > y)) {
      const float xc = a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
      if (x < xc) in = !in;
    }
  }
  return in;
}

}  // namespace

bool finpnt(const float p[3], float radius, float nearest[3], float& distance) {
  const CellBase& b = base();
  const float reach = radius + 10.0f;
  distance = 1e30f;
  bool found = false;
  std::vector<float> ring, local;
  for (int k = 2; k <= b.n; ++k) {
    const Cell& c = b.cells[k];
    if (c.first == 0) continue;
    for (int fi = c.facet_begin; fi < c.facet_end; ++fi) {
      const Facet& f = b.facets[fi];
      if (p[0] < f.bbox[0] - reach || p[0] > f.bbox[1] + reach || p[1] < f.bbox[2] - reach ||
          p[1] > f.bbox[3] + reach || p[2] < f.bbox[4] - reach || p[2] > f.bbox[5] + reach)
        continue;
      ring.resize(std::size_t(3 * f.count));
      for (int i = 0; i < f.count; ++i) {
        const Point3& q = b.points[f.point_begin + i];
        setptn(ring, i + 1, q.x, q.y, q.z);
      }
      float q[3], d;
      prcpol(ring, p, q, d);
      // The projection onto the facet's plane when it falls inside the facet.
      float m[9];
      calrep(f.normal, m);
      trfpol(m, ring, local);
      float anchor[3] = {ring[0], ring[1], ring[2]};
      float proj[3];
      float un[3] = {m[6], m[7], m[8]};
      prjnor(p, anchor, un, proj);
      std::vector<float> pp(proj, proj + 3), lp;
      trfpol(m, pp, lp);
      if (inside_ring(local, lp[0], lp[1])) {
        const float dp = dstpnt(p, proj);
        if (dp < d) {
          d = dp;
          cpypt(proj, q);
        }
      }
      if (d < distance) {
        distance = d;
        cpypt(q, nearest);
        found = true;
      }
    }
  }
  if (!found || distance > reach) return false;
  return true;
}

void cpval3(const float in[3], float out[3]) { cpypt(in, out); }

void getpt(const std::vector<float>& a, int i, float p[3]) {
  p[0] = a[std::size_t(3 * (i - 1))];
  p[1] = a[std::size_t(3 * (i - 1) + 1)];
  p[2] = a[std::size_t(3 * (i - 1) + 2)];
}

void getpti(const std::vector<float>& a, int i, float& x, float& y, float& z) {
  float p[3];
  getpt(a, i, p);
  x = p[0], y = p[1], z = p[2];
}

void cpyptn(const std::vector<float>& a, int i, std::vector<float>& b, int j) {
  float p[3];
  getpt(a, i, p);
  putptn(b, j, p);
}

void cpyptt(const std::vector<float>& a, std::vector<float>& b, int n) {
  for (int i = 1; i <= n; ++i) cpyptn(a, i, b, i);
}

void setptn(std::vector<float>& a, int i, float x, float y, float z) {
  const std::size_t k = std::size_t(3 * (i - 1));
  if (a.size() < k + 3) a.resize(k + 3);
  a[k] = x, a[k + 1] = y, a[k + 2] = z;
}

void putptn(std::vector<float>& a, int i, const float p[3]) { setptn(a, i, p[0], p[1], p[2]); }

}  // namespace passlink
