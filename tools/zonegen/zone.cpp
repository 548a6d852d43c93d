/*
 * Turns a plan into an installation, a zone and the environment that lets a program find both.
 * generate() runs the steps: check_plan() refuses a bad plan before anything is created, then come
 * folders, installation files, part base, view, parameters and the optional pass files. The part
 * base has to precede the view and the parameters, because it yields the entity numbers and the
 * extents they use. Its functions share process-wide state and find their folders through
 * environment variables, so generations must not overlap in one process. Each step returns false
 * with a text in error, and files already written stay.
 */
#include "tools/zonegen/zone.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/ident.h"
#include "core/segmented.h"
#include "core/status.h"
#include "core/toolname.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tools/testkit/testkit.h"
#include "tools/zonegen/installation.h"
#include "tools/zonegen/parameters.h"
#include "zonedata/filekinds.h"
#include "zonedata/frames.h"
#include "zonedata/partbase.h"
#include "zonedata/transfer.h"

ZLM_IDENT("zone.cpp ZLM")

namespace zonegen {

namespace {

// Longest zone and installation folders: the part base files are named within 127
// characters and the label files within 200.
constexpr std::size_t kMaxFolder = 100;

// An absolute system path (backslashes) without "." and ".." components, repeated or
// trailing separators.
std::string absolute_system_path(std::string_view path) {
  // Works on the text alone, without asking the file system, so symbolic links are not resolved.
  // Both kinds of slash separate: "/a//b/../c/" becomes "\a\c". check_plan() relies on this single
  // spelling when it compares the two folders.
  std::string full(path);
  const bool absolute = !full.empty() && (full[0] == '/' || full[0] == '\\');
  if (!absolute) full = platform::current_directory() + "\\" + full;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < full.size()) {
    while (i < full.size() && (full[i] == '/' || full[i] == '\\')) ++i;
    std::size_t j = i;
    while (j < full.size() && full[j] != '/' && full[j] != '\\') ++j;
    // Empty when the path ends in separators; the test below then drops it.
    const std::string part = full.substr(i, j - i);
    if (part == "..") {
      // A ".." at the root has nothing to remove and is ignored, so "/../a" gives "\a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j;
  }
  std::string out;
  for (const std::string& p : parts) out += "\\" + p;
  return out.empty() ? "\\" : out;
}

// Creates the path from the top down, one component at a time: "\a\b" is tried as "\a" and then as
// "\a\b". Folders that exist are left alone, which makes a repeated run possible. Those made
// before a failure are not removed.
bool make_folders(const std::string& system_path, std::string& error) {
  std::string sofar;
  std::size_t i = 0;
  while (i < system_path.size()) {
    // Searching from i + 1 steps over the separator at i; otherwise the leading backslash would be
    // found again and the loop would not advance.
    std::size_t j = system_path.find('\\', i + 1);
    if (j == std::string::npos) j = system_path.size();
    sofar = system_path.substr(0, j);
    i = j;
    if (platform::is_directory(sofar)) continue;
    // The second look accepts a folder that another process created between the first look and the
    // attempt.
    if (!platform::make_directory(sofar) && !platform::is_directory(sofar)) {
      error = "cannot create the folder '" + platform::to_native(sofar) +
              "': " + platform::last_error_text();
      return false;
    }
  }
  return true;
}

// The plan works in double and the base files in float, so this is where coordinates lose
// precision.
zonedata::Point3 to_point(const Vec3& v) { return {float(v.x), float(v.y), float(v.z)}; }

// The border of the grid as one closed polyline: the first row forward, the last column
// up, the last row back and the first column down to the first point again.
std::vector<zonedata::Point3> outline(const Grid& g) {
  // Each later loop starts one step past the corner where the one before ended, so no corner is
  // stored twice except the first point, which closes the line. A grid of 3 by 2 gives 3 + 1 + 2 +
  // 1 = 7 points.
  std::vector<zonedata::Point3> out;
  for (int i = 0; i < g.nu; ++i) out.push_back(to_point(g.point(i, 0)));
  for (int j = 1; j < g.nv; ++j) out.push_back(to_point(g.point(g.nu - 1, j)));
  for (int i = g.nu - 2; i >= 0; --i) out.push_back(to_point(g.point(i, g.nv - 1)));
  for (int j = g.nv - 2; j >= 0; --j) out.push_back(to_point(g.point(0, j)));
  return out;
}

std::string status_text(core::FileStatus st) {
  return std::to_string(st) + " (" + core::status_name(st) + ")";
}

// Shared by surfaces and polylines so that their options are stored alike; facet cells fill in
// their own fields below.
zonedata::EntityFields entity_fields(int kind, const EntityOptions& e) {
  zonedata::EntityFields fields;
  fields.kind = kind;
  fields.state = e.state;
  fields.group_code = e.group_code;
  fields.flag6 = e.stock ? 3 : 0;
  fields.thickness = e.thickness;
  return fields;
}

// Writes the entities in the order surfaces, polylines, facet cells, and gathers the extents of
// surfaces and facets in part. The caller must have set ZLMZONE and result.zone before. Entity
// numbers go into result in plan order, which ties them to their sources later.
bool write_part_base(const ZonePlan& plan, ZoneResult& result, zonedata::Box6& part,
                     std::string& error) {
  using namespace zonedata;
  // An inside-out box: each minimum starts above and each maximum below usual coordinates, so the
  // first real box replaces all six values.
  part = {9999999.0f, -9999999.0f, 9999999.0f, -9999999.0f, 9999999.0f, -9999999.0f};
  // Common exit for a failure before the closing step. modbas(1) is called here because the normal
  // path calls it too, after finish_part_base().
  auto fail = [&error](const std::string& what, FileStatus st) {
    error = "the part base could not be written (" + what + ": status " + status_text(st) + ")";
    ferall();
    modbas(1);
    return false;
  };
  if (FileStatus st = create_part_base(); st != 0) return fail("creating it", st);
  for (const Surface& s : plan.surfaces) {
    const Grid& g = s.grid;
    const EntityFields fields = entity_fields(1, s.entity);
    int n = 0;
    // The number returned in n is the key under which the lists, grids and box of this entity are
    // stored, so this has to come first.
    if (FileStatus st = add_entity(fields, n); st != 0) return fail("adding an entity", st);
    std::vector<Point3> points(g.points.size()), normals(g.normals.size());
    std::transform(g.points.begin(), g.points.end(), points.begin(), to_point);
    std::transform(g.normals.begin(), g.normals.end(), normals.begin(), to_point);
    const std::string which = "entity " + std::to_string(n);
    if (FileStatus st = write_point_list(n, kBaseVisu, outline(g)); st != 0)
      return fail(which + " outline", st);
    if (FileStatus st = write_face_grid(n, g.nu, g.nv, points); st != 0)
      return fail(which + " grid", st);
    if (FileStatus st = write_normal_grid(n, g.nu, g.nv, points, normals); st != 0)
      return fail(which + " normals", st);
    if (FileStatus st = write_entity_box(n); st != 0) return fail(which + " box", st);
    Box6 box{};
    FileStatus st = 0;
    // Reads the stored box back instead of computing it from the grid, so the window of the view
    // agrees with what a reader of the base finds.
    lidim(n, box, st);
    if (st != 0) return fail(which + " box", st);
    part.xmin = std::min(part.xmin, box.xmin);
    part.xmax = std::max(part.xmax, box.xmax);
    part.ymin = std::min(part.ymin, box.ymin);
    part.ymax = std::max(part.ymax, box.ymax);
    part.zmin = std::min(part.zmin, box.zmin);
    part.zmax = std::max(part.zmax, box.zmax);
    result.entities.push_back(n);
  }
  for (const Polyline& pl : plan.polylines) {
    const EntityFields fields = entity_fields(pl.kind, pl.entity);
    int n = 0;
    if (FileStatus st = add_entity(fields, n); st != 0) return fail("adding a polyline entity", st);
    std::vector<Point3> points;
    // Polylines have their own box, which is not merged into part. They therefore do not widen the
    // default window or the height range.
    Box6 box{9999999.0f, -9999999.0f, 9999999.0f, -9999999.0f, 9999999.0f, -9999999.0f};
    for (const Vec3& v : pl.points) {
      const Point3 p = to_point(v);
      points.push_back(p);
      // A point with x of 90000 or more is kept in the stored list but left out of the box, which
      // it would otherwise stretch far beyond the drawn points.
      if (p.x < 90000.0f) trfadd(p.x, p.y, p.z, box);
    }
    const std::string which = "polyline entity " + std::to_string(n);
    // The kind decides the file as well: kind 1 goes to the usib base, other kinds to the visu
    // base, where the surface outlines are.
    if (FileStatus st = write_point_list(n, pl.kind == 1 ? kBaseUsib : kBaseVisu, points); st != 0)
      return fail(which + " points", st);
    FileStatus st = 0;
    ecdim(n, box, st);
    if (st != 0) return fail(which + " box", st);
    result.entities.push_back(n);
  }
  // A facet cell gets an entity but no grid or outline here. Its corner points only widen part, so
  // a plan made of facet cells alone still has a window.
  for (const FacetCell& c : plan.facet_cells) {
    EntityFields fields;
    fields.kind = 1;
    fields.state = c.state;
    fields.group_code = 1000;
    fields.thickness = float(c.thickness);
    int n = 0;
    if (FileStatus st = add_entity(fields, n); st != 0) return fail("adding a facet entity", st);
    for (const Facet& f : c.facets)
      for (const Vec3& p : f.ring) trfadd(float(p.x), float(p.y), float(p.z), part);
    result.facet_entities.push_back(n);
  }
  // The status is kept until modbas(1) has run, so that call happens whether or not closing
  // succeeded.
  const FileStatus st = finish_part_base();
  modbas(1);
  if (st != 0) {
    error = "the part base could not be written (closing it: status " + status_text(st) + ")";
    return false;
  }
  // Listed only once the base is closed without error, so a failed base adds no names to
  // result.files.
  for (const char* name : {"basepart.bas", "basevisu.bas", "baseusib.bas", "baseusis.bas",
                           "baseface.bas", "basedim.bas"})
    result.files.push_back(result.zone + "/" + name);
  return true;
}

// The path is recorded only after a successful write, so result.files holds the written files in
// the order of writing.
bool write_text(const std::string& native_path, const std::string& text, ZoneResult& result,
                std::string& error) {
  if (!platform::write_file(native_path, text)) {
    error = "cannot write '" + native_path + "': " + platform::last_error_text();
    return false;
  }
  result.files.push_back(native_path);
  return true;
}

}  // namespace

// Looks at the plan without writing anything and stops at the first problem, so error describes
// one fault. The command line and generate() can both depend on it.
bool check_plan(const ZonePlan& plan, std::string& error) {
  // Polylines, segments or passes alone are not enough, since only surfaces and facet cells give
  // the part its extents.
  if (plan.surfaces.empty() && plan.facet_cells.empty()) {
    error = "no surface: give at least one --surface";
    return false;
  }
  if (plan.zone_number == 0) {
    error = "the zone number must not be 0";
    return false;
  }
  if (plan.operation < 1 || plan.operation > kMaxOperation) {
    error = "the operation number must be 1 to " + std::to_string(kMaxOperation) + " (got " +
            std::to_string(plan.operation) + ")";
    return false;
  }
  // These values become part of file names and of lines in environ.cfg, such as texte.fr and
  // "ZLMLANG = fr". A blank, a separator or a line end would spoil one or the other.
  auto word = [&error](const std::string& value, const char* what) {
    const bool ok = !value.empty() && value.size() <= 16 &&
                    std::all_of(value.begin(), value.end(), [](char c) {
                      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-';
                    });
    if (!ok) error = std::string("the ") + what + " '" + value +
                     "' must be a word of 1 to 16 letters, digits, '_' or '-'";
    return ok;
  };
  if (!word(plan.lang, "language") || !word(plan.units, "units") || !word(plan.data, "data folder"))
    return false;
  for (std::size_t k = 0; k < plan.surfaces.size(); ++k) {
    if (!check_grid(plan.surfaces[k].grid, error)) {
      // check_grid() has put its reason in error; the right side is built from it before the
      // assignment, so the reason ends up behind the surface's number, counted from 1.
      error = "surface " + std::to_string(k + 1) + " (" + plan.surfaces[k].description +
              "): " + error;
      return false;
    }
  }
  if (plan.window) {
    const auto& w = *plan.window;
    // Written as a negated "less than" so that a limit that is not a number is refused too, as
    // well as an empty range with xmin equal to xmax.
    if (!(w[0] < w[1] && w[2] < w[3])) {
      error = "the window must have xmin < xmax and ymin < ymax";
      return false;
    }
  }
  if (!check_parameters(plan.values, plan.texts, error)) return false;
  if (plan.home.empty() || plan.zone.empty()) {
    error = "the installation and the zone folders must be given";
    return false;
  }
  // Length and equality are judged on the resolved paths. A short relative name can thus be too
  // long once the current directory is in front, and "a/zone" and "a/./zone" count as the same
  // folder.
  const std::string home = absolute_system_path(plan.home);
  const std::string zone = absolute_system_path(plan.zone);
  for (const auto& [path, what] : {std::pair{home, "installation"}, std::pair{zone, "zone"}}) {
    if (path.size() > kMaxFolder) {
      error = std::string("the ") + what + " folder '" + platform::to_native(path) +
              "' is too long (at most " + std::to_string(kMaxFolder) + " characters)";
      return false;
    }
  }
  if (home == zone) {
    error = "the installation and the zone must be different folders";
    return false;
  }
  return true;
}

std::string zone_number_text(unsigned number) {
  char buf[16];
  // Eight digits with leading zeros, so 0x1F gives "0000001f". The text serves both as a folder
  // name and as the content of workzone.num, and the two have to match.
  std::snprintf(buf, sizeof buf, "%08x", number);
  return buf;
}

bool generate(const ZonePlan& plan, ZoneResult& result, std::string& error) {
  // Clears what an earlier call left. After a failure result.files still names files written up to
  // that point.
  result = ZoneResult{};
  if (!check_plan(plan, error)) return false;
  const std::string home = absolute_system_path(plan.home);
  const std::string zone = absolute_system_path(plan.zone);
  const std::string number = zone_number_text(plan.zone_number);
  const Installation inst = installation_layout(home, number);
  result.home = platform::to_native(home);
  result.zone = platform::to_native(zone);
  result.conf = platform::to_native(inst.conf);
  result.tmp = platform::to_native(inst.tmp);
  for (const std::string& dir : {inst.config, inst.text, inst.conf, inst.tmp, zone})
    if (!make_folders(dir, error)) return false;

  // The installation.
  const bool cfg = plan.config.has_value() || plan.zmini;
  if (!write_installation(plan.lang, plan.units, plan.data, number, inst, result.files, error, cfg))
    return false;
  if (plan.config) {
    char text[128];
    // Seven significant digits without trailing zeros: 7 and 0.25 become the lines " 7" and "
    // 0.25".
    std::snprintf(text, sizeof text, " %.7g\r\n %.7g\r\n", (*plan.config)[0], (*plan.config)[1]);
    if (!write_text(platform::to_native(inst.config) + "/config.zlm", text, result, error)) return false;
  }
  if (plan.zmini && !write_text(platform::to_native(inst.config) + "/zmini.opt", "\r\n", result, error))
    return false;
  if (!plan.segments.empty()) {
    // Segmented (core/segmented.h): one record of six reals per segment.
    std::string bytes(1, char(core::kSegmentedLead));
    for (const Segment& g : plan.segments) {
      // Six reals of four bytes. In the file each record stands between two length bytes of 24, so
      // two segments take 1 + 2 * 26 + 1 = 54 bytes with the lead and end bytes.
      std::uint8_t data[24], rec[core::segmented_size(sizeof data)];
      std::uint8_t* at = data;
      for (double v : {g.x1, g.y1, g.z1, g.x2, g.y2, g.z2}) {
        core::put_f32(at, float(v));
        at += 4;
      }
      bytes.append(reinterpret_cast<const char*>(rec), core::encode_segments(data, sizeof data, rec));
    }
    bytes += char(core::kSegmentedEnd);
    if (!write_text(platform::to_native(inst.tmp) + "/section.int", bytes, result, error)) return false;
  }
  // The zone's number.
  if (!write_text(result.zone + "/workzone.num", number + "\r\n", result, error)) return false;

  testkit::EnvGuard env;  // the process environment for the time of the generation
  // Set before the part base is touched and in force until generate() returns, since the parameter
  // step needs them as well. TXTPATH points at the texts just written, so labels do not come from
  // another installation.
  env.set("ZLMZONE", result.zone);
  env.set("ZLMHOME", result.home);
  env.set("ZLMLANG", plan.lang);
  env.set("TXTPATH", platform::to_native(inst.text));

  zonedata::Box6 part{};
  if (!write_part_base(plan, result, part, error)) return false;

  // Taken from the finished part base, so it covers surfaces and facets. A window in the plan
  // replaces it, but the two heights in the view stay those of the part.
  std::array<double, 4> window{part.xmin, part.xmax, part.ymin, part.ymax};
  if (plan.window) window = *plan.window;

  // The view: identity matrices and the window.
  zonedata::ViewFile view{};
  zonedata::matrix_identity(view.matrix);
  zonedata::matrix_identity(view.inverse);
  const float w[6] = {float(window[0]), float(window[1]), float(window[2]),
                      float(window[3]), part.zmin, part.zmax};
  std::copy(w, w + 6, view.window);
  std::copy(w, w + 6, result.view_window.begin());
  const std::string view_path =
      result.zone + "/" + core::crenom_name(plan.operation, ".mul");
  if (core::FileStatus st = zonedata::write_view(view_path, view); st != 0) {
    error = "cannot write the view '" + view_path + "': status " + status_text(st);
    return false;
  }
  result.files.push_back(view_path);

  // The operation's parameters.
  std::map<int, double> values = default_values(plan.operation, window);
  for (const auto& [k, v] : plan.values) values[k] = v;
  const std::string par_path = result.zone + "/" + core::crenom_name(plan.operation, ".par");
  // An empty path tells write_parameters() to leave out the current set, and the test below keeps
  // it out of the file list.
  const std::string current = plan.write_current ? result.tmp + "/outil.par" : std::string();
  if (!write_parameters(plan.operation, values, plan.texts, par_path, current, error))
    return false;
  result.files.push_back(par_path);
  if (!current.empty()) result.files.push_back(current);

  // Pass linking: the cell base, the passes and the safety height.
  if (plan.cellbase || !plan.passes.empty()) {
    // Needs the entity numbers from the part base. Passes refer to these cells, so a bad pass is
    // found only here, after other files have been written.
    const std::vector<BaseCell> cells = base_cells(plan, result.entities, result.facet_entities);
    if (plan.cellbase && !write_cell_base(zone, cells, result.files, error)) return false;
    if (!plan.passes.empty()) {
      // count() is asked first because values[] would insert a missing parameter as a side effect.
      const double p3 = values.count(3) ? values[3] : 0.0, p4 = values.count(4) ? values[4] : 0.0;
      const double p10 = values.count(10) ? values[10] : 0.0;
      // The excess of parameter 4 over parameter 3, never negative: 10 and 4 give 6, 3 and 5 give
      // 0. A zero in parameter 4 counts as not set and also gives 0.
      const double e = p4 != 0.0 ? std::max(p4 - p3, 0.0) : 0.0;
      float header = 2.0f;
      int flag = 0;
      std::vector<PassPlan> passes;
      if (!parse_passes(plan.passes, cells, p3 + p10, e, header, flag, passes, error)) {
        error = "the passes: " + error;
        return false;
      }
      if (!write_text(result.tmp + "/zlmfin.res", pass_point_bytes(header, flag, passes), result, error) ||
          !write_text(result.tmp + "/zlmfin.tab", pass_table_text(passes), result, error))
        return false;
    }
  }
  if (plan.safety_height) {
    char line[64];
    // Four decimals and one line, so 12.5 is stored as "12.5000".
    std::snprintf(line, sizeof line, "%.4f\r\n", *plan.safety_height);
    if (!write_text(result.zone + "/" + core::crenom_name(plan.operation, ".zma"), line, result, error))
      return false;
  }

  // ZLMTMP is the root of the temporary folders, because a program appends the zone number itself;
  // result.tmp already contains it. The three empty entries override values a caller's environment
  // may hold, which could lead the program to other folders.
  result.environment = {
      "ZLMHOME=" + result.home,
      "ZLMZONE=" + result.zone,
      "ZLMCONF=" + result.conf,
      "ZLMTMP=" + platform::to_native(inst.tmp_root),
      "ZLMLANG=" + plan.lang,
      "ZLMUNITS=" + plan.units,
      "ZLMDATA=" + plan.data,
      "ZLMTMPDIR=",
      "ENVPATH=",
      "TXTPATH=",
  };
  return true;
}

// Starting values that generate() overrides entry by entry. The window fills parameters 13 to 16
// in the order xmin, xmax, ymin, ymax, so the parameters and the view agree unless the plan sets
// one of them itself.
std::map<int, double> default_values(int operation, const std::array<double, 4>& window) {
  return {
      {1, 1.0},     {2, double(operation)},
      {3, 5.0},     {4, 0.0},
      {7, 1.0},     {8, 0.0},
      {9, 0.01},    {10, 0.0},
      {12, 99.0},   {13, window[0]},
      {14, window[1]}, {15, window[2]},
      {16, window[3]}, {17, -99999.0},
      {21, 1.0},    {28, 201.0},
      {40, 0.0},    {110, 0.0},
      {113, 0.0},
  };
}

}  // namespace zonegen
