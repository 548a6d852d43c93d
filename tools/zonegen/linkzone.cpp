/*
 * Turns facets and passes files into plans and encodes the cell base and the pass data. Surface
 * grids and facet cells both become BaseCell lists, which are written as direct-access records and
 * also serve as the part on which the reference drop finds section heights. The cells must
 * therefore exist before a passes file is read. The parsers share one line reader, stop at the
 * first bad item with its line number, and append to the caller's vectors without clearing them.
 */
#include "tools/zonegen/linkzone.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "core/ident.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tools/refdrop/refdrop.h"
#include "tools/zonegen/numbers.h"
#include "tools/zonegen/zone.h"
#include "zonedata/records.h"

ZLM_IDENT("linkzone.cpp ZLM")

namespace zonegen {

namespace {

constexpr int kCellSide = 8;  // grid squares per cell side

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> w;
  std::istringstream in{std::string(line)};
  std::string s;
  while (in >> s) w.push_back(s);
  return w;
}

// Sets v only once three numbers have been read, so a failed parse leaves it as it was.
bool parse_triple(std::string_view text, Vec3& v) {
  double a[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!parse_real(part, a[i])) return false;
    if (i < 2 && comma == std::string_view::npos) return false;
    start = comma + 1;
  }
  v = {a[0], a[1], a[2]};
  return true;
}

Vec3 unit(Vec3 v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector is returned unchanged, which avoids a division by zero.
  if (l > 0.0) v = {v.x / l, v.y / l, v.z / l};
  return v;
}

// The normal of a closed ring by Newell's rule.
Vec3 newell(const std::vector<Vec3>& ring) {
  Vec3 n;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const Vec3& a = ring[i];
    const Vec3& b = ring[i + 1];
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  return unit(n);
}

// Splits at the first '=', so a later one stays in the value. An empty key or value passes here
// and is left to the caller.
bool key_value(const std::string& word, std::string& key, std::string& value) {
  const std::size_t eq = word.find('=');
  if (eq == std::string::npos) return false;
  key = word.substr(0, eq);
  value = word.substr(eq + 1);
  return true;
}

std::string strip_comment(std::string line) {
  if (const std::size_t h = line.find('#'); h != std::string::npos) line.resize(h);
  return line;
}

Facet triangle(const Vec3& a, const Vec3& b, const Vec3& c) {
  Facet f;
  f.ring = {a, b, c, a};
  Vec3 n = newell(f.ring);
  // Only the normal is turned up; the ring keeps its order, so the two may disagree on the
  // right-hand rule.
  if (n.z < 0.0) n = {-n.x, -n.y, -n.z};
  f.normal = n;
  return f;
}

void put_i32(std::string& out, std::int32_t v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  // Shifting the unsigned copy gives the low byte first whatever the byte order of the host: -1003
  // is FFFFFC15 in hex and goes out as 15 FC FF FF.
  for (int i = 0; i < 4; ++i) out.push_back(char((u >> (8 * i)) & 0xff));
}

void put_f32(std::string& out, float v) {
  std::int32_t i;
  std::memcpy(&i, &v, 4);
  put_i32(out, i);
}

// Calls f with the words of every line that holds an item (comments and blank lines left
// out) and the line's "line N: " prefix for messages; stops at the first false.
bool each_item(std::string_view text,
               const std::function<bool(const std::vector<std::string>&, const std::string&)>& f) {
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> w = words_of(strip_comment(line));
    if (w.empty()) continue;
    if (!f(w, "line " + std::to_string(number) + ": ")) return false;
  }
  return true;
}

}  // namespace

bool parse_facets(std::string_view text, std::vector<FacetCell>& cells, std::string& error) {
  const bool read = each_item(text, [&](const std::vector<std::string>& w, const std::string& where) {
    if (w[0] == "cell") {
      FacetCell c;
      for (std::size_t i = 1; i < w.size(); ++i) {
        std::string k, v;
        double d = 0.0;
        if (!key_value(w[i], k, v) || !parse_real(v, d) || (k != "state" && k != "thickness")) {
          error = where + "a cell takes state=S and thickness=T (got '" + w[i] + "')";
          return false;
        }
        if (k == "state") c.state = int(d);
        else c.thickness = d;
      }
      cells.push_back(c);
    } else if (w[0] == "facet") {
      // Relies on the caller passing an empty vector: cells left from before would let a leading
      // facet through and would receive it.
      if (cells.empty()) {
        error = where + "a facet before any cell";
        return false;
      }
      Facet f;
      bool given = false;
      for (std::size_t i = 1; i < w.size(); ++i) {
        Vec3 v;
        if (w[i].rfind("normal=", 0) == 0) {
          if (!parse_triple(std::string_view(w[i]).substr(7), v)) {
            error = where + "bad normal '" + w[i] + "'";
            return false;
          }
          // The given normal is scaled to length 1 but not compared with the points, and may stand
          // anywhere among them.
          f.normal = unit(v);
          given = true;
          continue;
        }
        if (!parse_triple(w[i], v) || std::fabs(v.x) >= kMaxCoordinate || std::fabs(v.y) >= kMaxCoordinate ||
            std::fabs(v.z) >= kMaxCoordinate) {
          error = where + "a point is X,Y,Z within 90000 (got '" + w[i] + "')";
          return false;
        }
        f.ring.push_back(v);
      }
      // Counted before the ring is closed, so the file must give three points itself; a triangle
      // ends up with four entries.
      if (f.ring.size() < 3) {
        error = where + "a facet needs at least three points";
        return false;
      }
      f.ring.push_back(f.ring.front());
      if (!given) f.normal = newell(f.ring);
      cells.back().facets.push_back(f);
    } else {
      error = where + "unknown item '" + w[0] + "'";
      return false;
    }
    return true;
  });
  if (!read) return false;
  // Whether a cell stays empty is known only after the last line, so this message carries no line
  // number.
  for (const FacetCell& c : cells) {
    if (c.facets.empty()) {
      error = "a cell without facets";
      return false;
    }
  }
  return true;
}

bool read_facets(std::string_view path, std::vector<FacetCell>& cells, std::string& error) {
  const auto text = platform::read_file(path);
  if (!text) {
    error = "cannot read the facets file '" + std::string(path) + "'";
    return false;
  }
  return parse_facets(*text, cells, error);
}

// The entity vectors run parallel to plan.surfaces and plan.facet_cells and must be at least as
// long, as they are indexed without a check.
std::vector<BaseCell> base_cells(const ZonePlan& plan, const std::vector<int>& entities,
                                 const std::vector<int>& facet_entities) {
  std::vector<BaseCell> out;
  for (std::size_t s = 0; s < plan.surfaces.size(); ++s) {
    const Surface& surf = plan.surfaces[s];
    const Grid& g = surf.grid;
    for (int j0 = 0; j0 + 1 < g.nv; j0 += kCellSide) {
      // A cell starts only where at least one square is left. With 20 points there are 19 squares,
      // and cells start at 0, 8 and 16 with widths 8, 8 and 3. Neighbouring cells share their
      // border points but no square.
      for (int i0 = 0; i0 + 1 < g.nu; i0 += kCellSide) {
        BaseCell c;
        c.entity = entities[s];
        c.thickness = surf.entity.thickness;
        c.enabled = surf.entity.state == 1;
        for (int j = j0; j < std::min(j0 + kCellSide, g.nv - 1); ++j) {
          for (int i = i0; i < std::min(i0 + kCellSide, g.nu - 1); ++i) {
            // Both triangles use the diagonal from (i, j) to (i+1, j+1), so they cover the square
            // without gap or overlap even when its four points are not in one plane.
            c.facets.push_back(triangle(g.point(i, j), g.point(i + 1, j), g.point(i + 1, j + 1)));
            c.facets.push_back(triangle(g.point(i, j), g.point(i + 1, j + 1), g.point(i, j + 1)));
          }
        }
        out.push_back(std::move(c));
      }
    }
  }
  for (std::size_t k = 0; k < plan.facet_cells.size(); ++k) {
    BaseCell c;
    c.facets = plan.facet_cells[k].facets;
    c.thickness = plan.facet_cells[k].thickness;
    c.entity = facet_entities[k];
    c.enabled = plan.facet_cells[k].state == 1;
    out.push_back(std::move(c));
  }
  return out;
}

// Disabled cells are written like the others: the enabled mark is not looked at and has no field
// in the record.
bool write_cell_base(const std::string& zone, const std::vector<BaseCell>& cells,
                     std::vector<std::string>& files, std::string& error) {
  using namespace zonedata;
  std::vector<float> values;
  std::vector<std::array<float, 15>> records;
  records.push_back({});
  // The first record is a header that counts itself, hence cells + 1; cell k, counted from 0,
  // lands in record k + 2.
  records[0][0] = float(cells.size() + 1);
  for (const BaseCell& c : cells) {
    std::array<float, 15> r{};
    // Positions in base.res count from 1. A triangle takes 4 + 4 * 3 = 16 values, so a first cell
    // of 8 x 8 squares with 128 triangles has 1 here and 2049 in the next field, which is also
    // where the following cell starts.
    r[0] = float(values.size() + 1);
    // Minimum and maximum alternate for x, y and z. The start values are inverted so that the
    // first point replaces them all.
    float box[6] = {1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
    for (const Facet& f : c.facets) {
      values.push_back(float(f.ring.size()));
      values.push_back(float(f.normal.x));
      values.push_back(float(f.normal.y));
      values.push_back(float(f.normal.z));
      for (const Vec3& p : f.ring) {
        const float q[3] = {float(p.x), float(p.y), float(p.z)};
        for (int i = 0; i < 3; ++i) {
          values.push_back(q[i]);
          box[2 * i] = std::min(box[2 * i], q[i]);
          box[2 * i + 1] = std::max(box[2 * i + 1], q[i]);
        }
      }
    }
    r[1] = float(values.size() + 1);
    for (int i = 0; i < 6; ++i) r[2 + i] = box[i];
    r[8] = float(c.thickness);
    r[10] = float(c.entity);
    records.push_back(r);
  }
  // Being static, it keeps its value between calls, so the lambda sets it to 0 before each open.
  static FileStatus st = 0;
  auto write = [&](const std::string& name, const char* layout, int fields, int count,
                   const float* data) -> bool {
    int unit = 0;
    st = 0;
    fb_open_direct(unit, name, kModeCreate, layout, st);
    if (st != 0) {
      error = "cannot create '" + name + "' (status " + std::to_string(st) + ")";
      return false;
    }
    for (int k = 0; k < count; ++k) {
      fb_write_rec(unit, k + 1, st);
      fb_put_ra(fields, data + std::size_t(k) * std::size_t(fields));
    }
    // The unit is closed before either status is examined, so a failed write does not leave it
    // open.
    const FileStatus cs = fb_close(unit);
    if (st != 0 || cs != 0) {
      error = "cannot write '" + name + "'";
      return false;
    }
    files.push_back(platform::to_native(name));
    return true;
  };
  std::vector<float> flat;
  // Lays the records end to end, because the lambda finds record k at k * fields in one run of
  // floats.
  for (const auto& r : records) flat.insert(flat.end(), r.begin(), r.end());
  if (!write(zone + "/base.dim", "15R", 15, int(records.size()), flat.data())) return false;
  return write(zone + "/base.res", "1R", 1, int(values.size()), values.data());
}

// Takes the highest contact over the facets of the enabled cells. The height is left untouched
// when there is none, so callers must test the result.
bool reference_drop(const std::vector<BaseCell>& cells, double R, double e, double x, double y,
                    double& height) {
  double best = refdrop::NO_CONTACT;
  std::vector<refdrop::P3> corners;
  for (const BaseCell& c : cells) {
    if (!c.enabled) continue;
    // Thickness is taken into account by enlarging the corner radius, not by moving the facet, so
    // the tool is made anew for each cell.
    const refdrop::Tool tool{R + c.thickness, e};
    for (const Facet& f : c.facets) {
      corners.clear();
      // Leaves out the repeated closing point: a ring of four entries gives three corners.
      for (std::size_t i = 0; i + 1 < f.ring.size(); ++i) corners.push_back({f.ring[i].x, f.ring[i].y, f.ring[i].z});
      best = std::max(best, refdrop::drop_polygon(tool, x, y, corners));
    }
  }
  if (best == refdrop::NO_CONTACT) return false;
  height = best;
  return true;
}

bool parse_passes(std::string_view text, const std::vector<BaseCell>& cells, double R, double e,
                  float& header, std::vector<PassPlan>& passes, std::string& error) {
  int flag = 0;
  return parse_passes(text, cells, R, e, header, flag, passes, error);
}

bool parse_passes(std::string_view text, const std::vector<BaseCell>& cells, double R, double e,
                  float& header, int& flag, std::vector<PassPlan>& passes, std::string& error) {
  header = 2.0f;
  flag = 0;
  bool open = false;
  const bool read = each_item(text, [&](const std::vector<std::string>& w, const std::string& where) {
    // Collects the key=number words of a line. A repeated key keeps its last value, and keys that
    // the item does not use are accepted and ignored.
    auto values = [&](std::map<std::string, double>& kv) {
      for (std::size_t i = 1; i < w.size(); ++i) {
        std::string k, v;
        double d = 0.0;
        if (!key_value(w[i], k, v) || !parse_real(v, d)) {
          error = where + "bad item '" + w[i] + "'";
          return false;
        }
        kv[k] = d;
      }
      return true;
    };
    std::map<std::string, double> kv;
    if (w[0] == "header") {
      double v = 0.0;
      if (w.size() != 2 || !parse_real(w[1], v)) {
        error = where + "header takes one number";
        return false;
      }
      header = float(v);
    } else if (w[0] == "flag") {
      // The flag must come before the first pass because sections compute their heights as they
      // are read; a later change would leave earlier heights in the other orientation. The test
      // needs passes to be empty on entry.
      if (w.size() != 2 || (w[1] != "0" && w[1] != "1") || !passes.empty()) {
        error = where + "flag takes 0 or 1, before the first pass";
        return false;
      }
      flag = w[1] == "1" ? 1 : 0;
    } else if (w[0] == "pass") {
      if (open) {
        error = where + "a pass inside a pass";
        return false;
      }
      if (!values(kv)) return false;
      PassPlan p;
      p.group = int(kv.count("group") ? kv["group"] : 0.0);
      p.type = int(kv.count("type") ? kv["type"] : 0.0);
      passes.push_back(p);
      open = true;
    } else if (!open) {
      error = where + "'" + w[0] + "' outside a pass";
      return false;
    } else if (w[0] == "end") {
      if (passes.back().records.size() < 2) {
        error = where + "a pass needs at least two records";
        return false;
      }
      open = false;
    } else if (w[0] == "section") {
      if (!values(kv)) return false;
      if (!kv.count("x") || !kv.count("y0") || !kv.count("y1") || !kv.count("step") || !(kv["step"] > 0.0)) {
        error = where + "a section takes x=, y0=, y1= and step= (above 0)";
        return false;
      }
      const double x = kv["x"], y0 = kv["y0"], y1 = kv["y1"], step = kv["step"];
      const int code = int(kv.count("code") ? kv["code"] : -1003.0);
      // The small addition keeps a step that rounding would lose: 0.3 / 0.1 comes out just under 3
      // and must still count as 3.
      const int n = int(std::floor(std::fabs(y1 - y0) / step + 1e-9));
      const double dir = y1 >= y0 ? 1.0 : -1.0;
      for (int i = 0; i <= n + 1; ++i) {
        double y = y0 + dir * step * i;
        // One extra turn adds the end point when the steps do not reach it. From 0 to 10 by 4, n
        // is 2 and the points are 0, 4, 8 and then 10; by 5 they are 0, 5, 10 and the extra turn
        // stops, so 10 is not doubled.
        if (i == n + 1) {
          if (std::fabs(y1 - (y0 + dir * step * n)) < 1e-9) break;
          y = y1;
        }
        double z = 0.0;
        // With flag 1 only the place of the drop is exchanged: x = 5, y = 20 is dropped at (20, 5)
        // but recorded as (5, 20, z).
        if (!reference_drop(cells, R, e, flag == 1 ? y : x, flag == 1 ? x : y, z)) {
          error = where + "nothing under the tool at y = " + std::to_string(y);
          return false;
        }
        passes.back().records.push_back({float(x), float(y), float(z), code});
      }
    } else if (w[0] == "marker") {
      if (!values(kv) || !kv.count("lift")) {
        // Keeps the more exact message when the helper has already set one; this relies on error
        // being empty on entry.
        if (error.empty()) error = where + "a marker takes lift=Z";
        return false;
      }
      passes.back().records.push_back(
          {99999.0f, 99999.0f, float(kv["lift"]), int(kv.count("code") ? kv["code"] : 0.0)});
    } else if (w[0] == "point") {
      // The last entry is the default code and stays when only X, Y and Z are given.
      double v[4] = {0, 0, 0, -1003};
      if (w.size() < 4 || w.size() > 5) {
        error = where + "point takes X Y Z [CODE]";
        return false;
      }
      for (std::size_t i = 1; i < w.size(); ++i) {
        if (!parse_real(w[i], v[i - 1])) {
          error = where + "bad number '" + w[i] + "'";
          return false;
        }
      }
      passes.back().records.push_back({float(v[0]), float(v[1]), float(v[2]), int(v[3])});
    } else {
      error = where + "unknown item '" + w[0] + "'";
      return false;
    }
    return true;
  });
  if (!read) return false;
  if (open) {
    error = "the last pass has no end";
    return false;
  }
  return true;
}

std::string pass_point_bytes(float header, int flag, const std::vector<PassPlan>& passes) {
  std::string out;
  put_f32(out, header);
  // The flag and two zeros fill the header up to 16 bytes, the size of one point record, so that
  // points can be addressed by record number.
  put_i32(out, flag);
  put_i32(out, 0);
  put_i32(out, 0);
  for (const PassPlan& p : passes) {
    for (const PassRecordPlan& r : p.records) {
      put_f32(out, r.x);
      put_f32(out, r.y);
      put_f32(out, r.z);
      put_i32(out, r.code);
    }
  }
  return out;
}

std::string pass_table_text(const std::vector<PassPlan>& passes) {
  std::string out;
  // Record 1 is the header of the point file, so the first pass starts at 2. Passes of 3 and 2
  // records give the ranges 2 to 4 and 5 to 6. Both functions must get the same passes or the
  // ranges no longer match.
  int first = 2;
  for (const PassPlan& p : passes) {
    const int last = first + int(p.records.size()) - 1;
    out += std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(p.group) + " " +
           std::to_string(p.type) + "\r\n";
    first = last + 1;
  }
  return out;
}

}  // namespace zonegen
