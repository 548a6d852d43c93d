#include "passlink/cellbase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/numeric.h"
#include "core/ident.h"
#include "core/fixed_text.h"
#include "core/units.h"
#include "core/toolname.h"
#include "curves/geometry.h"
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

struct Cell {
  float box[6] = {};    // CAD frame
  float vbox[6] = {};   // the box in the query frame
  float thickness = 0.0f;
  int first = 0, end = 0;
  int w10 = 0, entity = 0;
  int facet_begin = 0, facet_end = 0;  // the cell's facets in the query frame
};

struct Facet {
  int point_begin = 0, count = 0;  // points in Base::points
  float normal[3] = {};            // query frame, unit (divided by the zone scale)
  float bbox[6] = {};              // box of its non-marker points
};

struct Element {
  float t, z, r, d2;
};

struct Base {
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
};

Base& base() {
  static Base b;
  return b;
}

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

void bad_cell(int k, const char* what) {
  char line[120];
  std::snprintf(line, sizeof line, "erreur dans inibase : cellule %d, %s", k, what);
  console(line);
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
  Base& b = base();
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
        f.point_begin = int(b.points.size());
        f.count = m;
        float n[3] = {b.values[idx], b.values[idx + 1], b.values[idx + 2]};
        trivue(n, f.normal);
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

// calcer: samples the edges of a ring (frame coordinates) into contact elements. Returns the
// number of edges used, -1 on an element overflow.
int calcer(const std::vector<Point3>& ring, float k, const Band& band) {
  Base& b = base();
  const float kr = k + band.R;
  float rr = b.margin + kr;
  if (rr < 0.2f) rr = 0.2f;
  const float under = rr * rr - kr * kr;
  const float step = under > 0.0f ? 2.0f * std::sqrt(under) : rr;
  const float a0 = band.c - band.R - b.e - k, a1 = band.c + b.e + band.R + k;
  const float l0 = band.lo - k, l1 = band.hi + k;
  int used = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const Point3& p = ring[i];
    const Point3& q = ring[i + 1];
    if (is_marker(p) || is_marker(q)) continue;
    if (p.x < a0 && q.x < a0) continue;
    if (p.x > a1 && q.x > a1) continue;
    ++used;
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float parts_f = std::floor(len / step) + 1.0f;
    const int parts = parts_f < 1e6f ? int(parts_f) : 1000000;
    for (int j = 0; j <= parts; ++j) {
      const float u = float(j) / float(parts);
      const float x = p.x + dx * u, y = p.y + dy * u, z = p.z + dz * u;
      if (x < a0 || x > a1 || y < l0 || y > l1) continue;
      if (int(b.elements.size()) >= kMaxElements) {
        console("ncermax ");
        return -1;
      }
      const float d = x - band.c;
      if (b.e != 0.0f) {
        b.elements.push_back({y, z, rr, d * d});
      } else {
        const float s = rr * rr - d * d;
        b.elements.push_back({y, z, std::sqrt(s > 0.0f ? s : 0.0f), 0.0f});
      }
    }
  }
  return used;
}

// decpol: offsets the ring (frame coordinates) by the tool.
void decpol(std::vector<Point3>& ring, const float normal[3], float k, float R) {
  const Base& b = base();
  float n[3] = {normal[0], normal[1], normal[2]};
  if (n[2] < 0.0f) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
  float off[3] = {n[0] * (k + R), n[1] * (k + R), n[2] * (k + R)};
  if (b.e > 0.0f) {
    const float h = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    if (h > 0.001f) {
      off[0] += b.e * n[0] / h;
      off[1] += b.e * n[1] / h;
    }
  }
  for (Point3& p : ring) {
    if (is_marker(p)) continue;
    p.x += off[0];
    p.y += off[1];
    p.z += off[2];
  }
}

// A query-frame box in the segment frame (unchanged without one).
void frame_box(const float box[6], const LocalFrame& frame, float out[6]) {
  if (frame.none) {
    for (int i = 0; i < 6; ++i) out[i] = box[i];
    return;
  }
  boxvue(box, frame, out);
}

// Selects the cells and facets for the band in the frame; false on an overflow.
bool selcel(const Band& band, const LocalFrame& frame) {
  Base& b = base();
  b.segments.clear();
  b.elements.clear();
  b.selected = 0;
  const float a0 = band.c - band.R - b.e, a1 = band.c + b.e + band.R;
  std::vector<Point3> ring;
  std::vector<float> flat;
  std::vector<SectionSegment> segs;
  for (int k = 2; k <= b.n; ++k) {
    const Cell& cell = b.cells[k];
    if (cell.first == 0) continue;
    const float th = cell.thickness;
    float box[6];
    frame_box(cell.vbox, frame, box);
    if (box[1] + th < a0 || box[0] - th > a1 || box[3] + th < band.lo || box[2] - th > band.hi) continue;
    for (int fi = cell.facet_begin; fi < cell.facet_end; ++fi) {
      const Facet& f = b.facets[fi];
      float fb[6];
      frame_box(f.bbox, frame, fb);
      // A facet wholly outside the widened band gives no contact and no height inside it.
      const float w = th + band.R + b.e;
      if (fb[1] < a0 - th || fb[0] > a1 + th || fb[3] + w < band.lo - th || fb[2] - w > band.hi + th) continue;
      ring.resize(f.count);
      for (int i = 0; i < f.count; ++i) {
        const Point3& p = b.points[f.point_begin + i];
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
      float n[3];
      trfloc(frame, f.normal, n);
      const int used = calcer(ring, th, band);
      if (used < 0) return false;
      if (used == 0) continue;
      decpol(ring, n, th, band.R);
      if (int(b.segments.size()) > kSegmentPause && !b.paused) {
        b.paused = true;
        operator_pause();
      }
      flat.resize(ring.size() * 3);
      for (std::size_t i = 0; i < ring.size(); ++i) {
        flat[3 * i] = ring[i].x;
        flat[3 * i + 1] = ring[i].y;
        flat[3 * i + 2] = ring[i].z;
      }
      segs.clear();
      intpol(flat, band.c, segs);
      if (int(b.segments.size() + segs.size()) > kMaxSegments) {
        console("nsegmax ");
        return false;
      }
      b.segments.insert(b.segments.end(), segs.begin(), segs.end());
    }
  }
  return true;
}

// calhab: the height at t over the section segments and the first `count` elements.
float calhab(float t, int count) {
  const Base& b = base();
  float h = hausec(b.segments, t);
  const float e = b.e;
  for (int i = 0; i < count; ++i) {
    const Element& el = b.elements[i];
    const float delta = std::fabs(el.t - t);
    if (e > 0.0f) {
      if (!(el.z + el.r > h)) continue;
      const float g = el.r + e - 0.002f;
      if (g < delta) continue;
      const float w = std::sqrt(delta * delta + el.d2);
      if (!(w < g)) continue;
      float z;
      if (w <= e) {
        z = el.z + el.r;
      } else {
        const float s = el.r * el.r - (w - e) * (w - e);
        z = el.z + std::sqrt(s > 0.0f ? s : 0.0f);
      }
      h = std::max(h, z);
    } else {
      if (!(el.r > delta) || !(el.z + el.r > h)) continue;
      h = std::max(h, el.z + std::sqrt(el.r * el.r - delta * delta + 0.000004f));
    }
  }
  return h;
}

// selsec: moves the elements that reach the window [w1, w2] to the front and counts them;
// those whose reach ends before w1 are dropped for the rest of the profile.
void selsec(float w1, float w2) {
  Base& b = base();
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

}  // namespace

// ---- Loading -----------------------------------------------------------------------------

void reset_cellbase() { base() = Base{}; }

int cell_records() { return base().loaded ? base().n : 0; }

void inibase(int dim_handle, int res_handle, int& status) {
  Base& b = base();
  b = Base{};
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
  float w[15];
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
      idx += 4 + 3 * m;
    }
  }
  b.loaded = true;
  status = 0;
}

void licel(int cell, int& first, int& end, float box[6], float& thickness, int& w10, int& entity) {
  const Base& b = base();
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
  const Base& b = base();
  value = (index >= 1 && std::size_t(index) <= b.values.size()) ? b.values[std::size_t(index - 1)] : 0.0f;
}

void livali(int& value, int index) {
  float v;
  lival(v, index);
  value = truncate_int(v);
}

void lipol(std::vector<float>& points, int& count, int& index, float normal[3]) {
  const Base& b = base();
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
  Base& b = base();
  b.r = corner_radius;
  b.e = torus_offset;
  livue(operation);
  zonedata::liech(b.scale);
  if (b.loaded) transform_facets();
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
  struct Crossing {
    float t, z;
    bool dropped;
  };
  std::vector<Crossing> xs;
  const std::size_t n = ring.size() / 3;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const float* a = &ring[3 * i];
    const float* b = &ring[3 * i + 3];
    if (a[2] > kMarker || b[2] > kMarker) continue;
    float t, z;
    if (intsgl(a, b, c, t, z)) xs.push_back({t, z, false});
  }
  for (std::size_t i = 0; i < xs.size(); ++i)
    for (std::size_t j = i + 1; j < xs.size(); ++j)
      if (std::fabs(xs[i].t - xs[j].t) <= 0.002f) xs[i].dropped = xs[j].dropped = true;
  std::vector<Crossing> kept;
  for (const Crossing& x : xs)
    if (!x.dropped) kept.push_back(x);
  std::stable_sort(kept.begin(), kept.end(), [](const Crossing& a, const Crossing& b) { return a.t < b.t; });
  if (kept.size() % 2 != 0) return;
  for (std::size_t i = 0; i + 1 < kept.size(); i += 2)
    out.push_back({kept[i].t, kept[i].z, kept[i + 1].t, kept[i + 1].z});
}

// ---- Queries -----------------------------------------------------------------------------

void calhpt(float x, float y, float enlargement, float& height, int& status) {
  Base& b = base();
  b.paused = false;
  const float R = b.r + enlargement;
  Band band{x, y - R - b.e, y + b.e + R, R};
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
  Base& b = base();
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
  Base& b = base();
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
  const Base& b = base();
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
