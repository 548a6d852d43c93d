// The cell base: its loading from base.dim and base.res, the tool's set-up (the view, the
// facets taken into the query frame, the grids built over them), the frames, the dump and
// the nearest point. The selection, the point query and the profile heights have sources of
// their own (passlink/cellbase_internal.h lists them).
#include "passlink/cellbase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/numeric.h"
#include "core/toolname.h"
#include "core/fileunits.h"
#include "curves/geometry.h"
#include "passlink/cellbase_internal.h"
#include "passlink/lnkmain.h"
#include "passlink/toolpath.h"
#include "platform/process.h"
#include "zonedata/frames.h"
#include "zonedata/partbase.h"
#include "zonedata/records.h"
#include "zonedata/zonelengths.h"

ZLM_IDENT("cellbase.cpp ZLM")

namespace passlink::cellbase_detail {

CellBase the_base;

void console(const std::string& line) {
  platform::write_stdout(line + "\n");
  platform::flush_stdout();
}

// The operator pause: a prompt, then one line read when an operator can answer.
void operator_pause() {
  // Without a terminal the prompt is shown but nothing is read, so an unattended run goes on.
  // Otherwise characters are dropped up to the newline or the end of input (-1).
  console("pause : entree pour continuer");
  if (platform::stdin_is_terminal()) {
    for (int c = platform::read_stdin_char(); c != '\n' && c != -1;) c = platform::read_stdin_char();
  }
}

}  // namespace passlink::cellbase_detail

namespace passlink {

using namespace cellbase_detail;

namespace {

// One record of base.dim (BaseCellRecord): 15 reals, w1 to w15 (record 1: w1 the number of
// records; a cell: its value indices, box, thickness, carried integer and part entity).
struct BaseCellRecord {
  // Word w1 is w[0]. inibase takes w[0] and w[1] as the value indices, w[2] to w[7] as the box,
  // w[8] as the thickness, w[9] and w[10] as integers, and w[11] and w[12] as the second words of
  // packed indices.
  float w[15] = {};
};

int truncate_int(float v) { return core::truncate_or(v, 0); }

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
  // The position counts from 0, so callers test for >= 0 and can show the refused value.
  for (int i = 0; i < n; ++i)
    if (!value_carried(v[i])) return i;
  return -1;
}

// An index word: w (packed with its second word when negative).
std::int64_t index_word(float w, float second) {
  // A float holds every integer only up to 16777216, so a larger index needs two words, and the
  // negative sign tells that form from a plain one.
  std::int64_t n = 0;
  if (w < 0.0f) {
    zonedata::decrec(w, second, n);
  } else {
    n = truncate_int(w);
  }
  return n;
}

void facet_box(const Point3* p, int count, float box[6]) {
  // The box starts inside out so that the first real point sets both ends. A facet made of markers
  // alone keeps it that way, and finpnt then passes over it.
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
  // Rebuilds the flat facet and point tables from the raw values. The facets of a cell are
  // contiguous, from facet_begin up to but not including facet_end. No range is checked here:
  // inibase has already proved that each facet lies within its cell and the values.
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
        // idx counts from 1, so the point count is at values[idx - 1], the normal at the next
        // three places and the points from values[idx + 3].
        const int m = truncate_int(b.values[idx - 1]);
        Facet f;
        f.cell = k;
        f.point_begin = int(b.points.size());
        f.count = m;
        float n[3] = {b.values[idx], b.values[idx + 1], b.values[idx + 2]};
        trivue(n, f.normal);
        // up is the normal turned so that its z is not negative, and plan is its horizontal
        // length. A normal of (0.6, 0, -0.8) gives up (-0.6, 0, 0.8) and plan 0.6.
        for (int i = 0; i < 3; ++i) f.up[i] = f.normal[2] < 0.0f ? -f.normal[i] : f.normal[i];
        f.plan = std::sqrt(double(f.up[0]) * f.up[0] + double(f.up[1]) * f.up[1]);
        for (int i = 0; i < m; ++i) {
          const float* v = &b.values[idx + 3 + 3 * i];
          float p[3] = {v[0], v[1], v[2]};
          Point3 q;
          // A marker is copied as it is, since a transform would change the large x by which it is
          // recognised.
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
        // Only consecutive points form an edge, so the closing edge counts when the ring repeats
        // its first point. A marker breaks the chain, and no length is added across it.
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
    // Set for a disabled cell too, which gives it an empty range.
    c.facet_end = int(b.facets.size());
  }
}

}  // namespace

// ---- Loading -----------------------------------------------------------------------------

void reset_cellbase() { base() = CellBase{}; }

void set_full_scan(bool full) { base().full_scan = full; }

// Gives 0 until a load has passed every check, even though n is set earlier.
int cell_records() { return base().loaded ? base().n : 0; }

// Loads in three passes: the cell records, the values, then a check of each facet against its
// cell. status stays 1 and loaded false until the last two lines, so every early return reports a
// failure. iniout must follow before the facets exist in the query frame.
void inibase(int dim_handle, int res_handle, int& status) {
  CellBase& b = base();
  // This also clears the margin, the full-scan choice and the tool's dimensions, so setmrg,
  // set_full_scan and iniout belong after the load.
  b = CellBase{};
  // Needed before the cells are read, because each thickness is multiplied by it.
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
    // The first file is already open at this point and must not stay so.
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
  // Record 1 is counted in n, so 2 is the smallest base that has a cell.
  if (n < 2) {
    close_both();
    load_failure();
    return;
  }
  // The tables grow with the records read, never to the counts a damaged file gives; the
  // number of records is the loaded one once every cell is held.
  b.cells.assign(2, Cell{});
  // Consecutive cells of the same entity reuse its answer, which saves a lirbas call for each of
  // them.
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
    // The thickness is scaled here as a plain length, while the box stays as read and goes through
    // the frame later, in boxvue.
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
    // end is one past the last value, so end equal to first is an empty cell. The upper limit
    // keeps the casts to int below exact.
    if (first < 1 || end < first || end > 2147483647) {
      bad_cell(k, "indices hors des valeurs");
      close_both();
      return;
    }
    c.first = int(first);
    c.end = int(end);
    // The last record tells how many values base.res must hold: an end of 17 means 16 values.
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
    // A first of 0 marks a cell whose entity is not enabled, and the loops over cells skip it. end
    // is kept, so the cell still takes part in the bounds check.
    if (!last_enabled) c.first = 0;
  }
  // cells[0] and cells[1] are fillers, so a cell's index is its record number and runs from 2 to
  // n.
  b.n = n;
  // The values: the end index of the last record minus 1.
  const std::int64_t count = end_of_values - 1;
  // Record j holds one real and lands in values[j - 1], which is why value indices count from 1
  // throughout.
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
    // A disabled cell has lost its first index, so 1 stands in and only its end is tested.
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
      // A positive count keeps idx moving forward: with -2 the step 4 + 3 * m would be -2 and the
      // loop would never end.
      if (m <= 0) {
        bad_cell(k, "facette sans point");
        return;
      }
      // Computed in 64 bits because m comes from the file and 3 * m could overflow an int. In a
      // cell from 1 to 17, 4 points give 17 and pass, 5 give 20 and are refused.
      if (std::int64_t(idx) + 4 + 3LL * m > c.end) {
        bad_cell(k, "facette hors de sa cellule");
        return;
      }
      // The normal and the points of the facet (values idx + 1 on).
      if (const int i = refused_of(&b.values[std::size_t(idx)], 3 + 3 * m); i >= 0) {
        // values[idx + i] is record idx + 1 + i of base.res, the number shown to the user.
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

// An unknown cell or a base not loaded gives zeros throughout. A disabled cell gives first 0 but
// keeps its box, thickness and entity.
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

// index counts from 1. Outside the values the result is 0, which lipol then sees as a facet
// without points.
void lival(float& value, int index) {
  const CellBase& b = base();
  value = (index >= 1 && std::size_t(index) <= b.values.size()) ? b.values[std::size_t(index - 1)] : 0.0f;
}

void livali(int& value, int index) {
  float v;
  lival(v, index);
  value = truncate_int(v);
}

// Reads the raw facet at index, not taken into the query frame, and moves index to the next one:
// from 1, a facet of 4 points leads to 17. When there is no whole facet there, count is 0 and
// index and normal are left alone, so a caller's loop must stop on count.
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
  // The operation's .mul file gives the view, which is set in the FRAME_CALCUL slot together with
  // the current scale.
  char name[256];
  core::nomouts(operation, name, int(sizeof name), ".mul");
  const std::string view = core::trimmed_string(name, int(sizeof name));
  float scale = 1.0f;
  zonedata::liech(scale);
  int slot = zonedata::FRAME_CALCUL;
  int st = 0;
  zonedata::frame_set_scaled_f(slot, scale, view.data(), int(view.size()), st);
}

// The order matters: the view and the scale come first, since transform_facets needs both, and the
// grids are built last from its result. Without a loaded base only the tool's dimensions, the view
// and the scale are set. Call it again for each operation, as the facets depend on its view.
void iniout(float corner_radius, float torus_offset, int operation) {
  CellBase& b = base();
  b.r = corner_radius;
  b.e = torus_offset;
  livue(operation);
  zonedata::liech(b.scale);
  if (b.loaded) {
    transform_facets();
    // The grids only over values passlink carries: over a base the view takes beyond them
    // (which passlink refuses) the queries go the plain way.
    std::string refused;
    if (query_frame_carried(refused)) {
      build_grid();
      build_facet_grid();
    } else {
      // Emptied so that grids of an earlier operation do not serve the new facets.
      b.grid = CellGrid{};
      b.facet_grid = FacetGrid{};
    }
  }
}

// Stops at the first refusal and fills reason only then. Disabled cells are passed over, and a
// base not loaded counts as carried, since the loop does not run.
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
  // Points that coincide in the plane have no direction, so y is taken instead of dividing by 0.
  // From (0, 0) to (3, 4) the direction is (0.6, 0.8).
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
  to_segment_frame(f, in, out);
}

void triloc(const LocalFrame& f, const float in[3], float out[3]) {
  if (f.none) {
    cpypt(in, out);
    return;
  }
  // a is the distance across the segment and s the distance along it. With the direction (0.6,
  // 0.8), a = 0 and s = 5 give (3, 4). The frame has no origin of its own, so this is a pure
  // rotation and z is kept.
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

// Unlike trfvue, which keeps the scale for points, this divides it out again so that a normal
// keeps its length. It reads the base's scale, which must therefore be the one the view was set
// with.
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

// The order is x min, x max, y min, y max, z min, z max. A box must start inside out, as in
// facet_box, or its old content stays in the result.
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
  // The first four corners cover the four (x, y) pairs and both heights. They are enough when the
  // frame only turns about z or shifts in the plane; the last four complete the box.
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
    // A height that moves by more than the tolerance means that z is not simply kept, so all eight
    // corners are needed.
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

// ---- The dump ----------------------------------------------------------------------------

void ecbase(int handle, float corner_radius, float torus_offset) {
  // Writes one console line per cell and the ring that decpol leaves for each facet to the path
  // file. A disabled cell gets its console line but no points. crores starts the file on the
  // handle, and it is closed here.
  CellBase& b = base();
  crores(handle, 900, 0, 2.0f);
  const float saved_e = b.e;
  // decpol is not handed the torus offset, so it is placed in the shared base for the loop and the
  // former value is put back afterwards.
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
      // A copy, so the base's own points stay as they are while decpol works on the ring.
      ring.assign(b.points.begin() + f.point_begin, b.points.begin() + f.point_begin + f.count);
      decpol(ring, f.normal, c.thickness, corner_radius);
      for (const Point3& p : ring) {
        if (is_marker(p)) {
          ecores(handle, 99999.0f, 99999.0f, 99999.0f, 9999);
        } else {
          ecores(handle, p.x, p.y, p.z, -2);
        }
      }
      // Each facet ends with a row of 99999, as do the contours inside it.
      ecores(handle, 99999.0f, 99999.0f, 99999.0f, 9999);
    }
  }
  b.e = saved_e;
  core::close_unit(handle);
}

// ---- Nearest point -----------------------------------------------------------------------

float dstpnt(const float a[3], const float b[3]) { return curves::dstp3d(a[0], a[1], a[2], b[0], b[1], b[2]); }

// Walks the edges between consecutive points, so a ring must repeat its first point for its
// closing edge to count. With fewer than two points nearest is not written and distance stays
// 1e30.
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
    // u is the place along the edge, 0 at a and 1 at b; an edge of no length keeps 0. For a (0, 0,
    // 0), b (10, 0, 0) and p (12, 5, 0), u is 1.2, clamped to 1, and the nearest point is b.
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

// n must be a unit vector, or the step d * n misses the plane. With n (0, 0, 1), p (2, 3, 9) and q
// at height 4, d is 5 and the result is (2, 3, 4).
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
  // The switch at 0.6 keeps the cross product of a unit normal at least 0.6 long, so the division
  // by lu stays well conditioned.
  if (std::fabs(n[0]) > 0.6f) a[0] = 0.0f, a[1] = 1.0f;
  float u[3] = {a[1] * n[2] - a[2] * n[1], a[2] * n[0] - a[0] * n[2], a[0] * n[1] - a[1] * n[0]};
  const float lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  u[0] /= lu, u[1] /= lu, u[2] /= lu;
  const float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
  // The rows are u, v and n, so the matrix takes n onto the z axis and a plane across n becomes
  // one of constant z. For n (0, 0, 1), u is (0, -1, 0) and v is (1, 0, 0).
  for (int i = 0; i < 3; ++i) {
    m[i] = u[i];
    m[3 + i] = v[i];
    m[6 + i] = n[i];
  }
}

// For a rotation such as the one from calrep the transpose is also the inverse. out must be
// another array than m, as entries are still read after others are written.
void trsmat(const float m[9], float out[9]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * j + i] = m[3 * i + j];
}

// out must not be the ring itself, because each result needs all three old coordinates. Markers
// pass unchanged and go on separating contours.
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
    // Counting one end as above and the other as not above makes a shared corner count once and
    // leaves out level edges, so the division is never by 0. In a square from 0 to 10, the point
    // (4, 5) has only the edge at x = 10 to its right, one crossing, so it is inside.
    if ((a[1] > y) != (b[1] > y)) {
      const float xc = a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
      if (x < xc) in = !in;
    }
  }
  return in;
}

}  // namespace

// Tests every enabled facet whose box, widened by reach, holds p, without using the grids. A
// radius of 5 gives a reach of 15. nearest and distance may be written even when the result is
// false, so a caller must look at the result first.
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
      // A point of the ring fixes the facet's plane for the projection.
      float anchor[3] = {ring[0], ring[1], ring[2]};
      float proj[3];
      float un[3] = {m[6], m[7], m[8]};
      prjnor(p, anchor, un, proj);
      std::vector<float> pp(proj, proj + 3), lp;
      trfpol(m, pp, lp);
      // In the frame from calrep the facet is flat, so x and y alone decide. The projection
      // replaces the nearest edge point only when it is closer.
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
  // The widened box also lets in points near its corners that are farther than reach, hence the
  // final test on the true distance.
  if (!found || distance > reach) return false;
  return true;
}

void cpval3(const float in[3], float out[3]) { cpypt(in, out); }

// i counts from 1, so point 2 is at places 3 to 5. Nothing is checked here: the point must exist
// in a.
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

// The point passes through a local copy, so a and b may be the same vector even if storing it
// makes the vector grow.
void cpyptn(const std::vector<float>& a, int i, std::vector<float>& b, int j) {
  float p[3];
  getpt(a, i, p);
  putptn(b, j, p);
}

// b grows when needed but never shrinks, so points it held beyond n remain.
void cpyptt(const std::vector<float>& a, std::vector<float>& b, int n) {
  for (int i = 1; i <= n; ++i) cpyptn(a, i, b, i);
}

void setptn(std::vector<float>& a, int i, float x, float y, float z) {
  const std::size_t k = std::size_t(3 * (i - 1));
  // Storing past the end makes the vector grow, with zeros in the gap: point 3 put into an empty
  // vector gives 9 floats, the first 6 of them 0.
  if (a.size() < k + 3) a.resize(k + 3);
  a[k] = x, a[k + 1] = y, a[k + 2] = z;
}

void putptn(std::vector<float>& a, int i, const float p[3]) { setptn(a, i, p[0], p[1], p[2]); }

}  // namespace passlink
