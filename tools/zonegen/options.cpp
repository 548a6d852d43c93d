/*
 * Turns the command line into an Options value holding the plan of the zone to generate, and
 * builds the help text. parse_arguments() resets the result, then an ArgumentReader steps through
 * the arguments while apply_option() looks each name up in the option tables and applies it at
 * once, so the order of the arguments matters. Surface descriptions go through parse_surface(),
 * which checks the keys before it converts values and has the grid made or read. The first failure
 * stops the reading and leaves a message in the error string the functions share. Folders are
 * settled by finish() after the last argument.
 */
#include "tools/zonegen/options.h"

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "core/ident.h"
#include "platform/fs.h"
#include "tools/zonegen/numbers.h"
#include "tools/zonegen/parameters.h"

ZLM_IDENT("options.cpp ZLM")

namespace zonegen {

namespace {

// The @SHORTCUTS@ mark must stay in this text: usage() puts the lines of parameter_shortcuts() in
// its place, and replace() would throw if find() did not meet it. The mark has no newline of its
// own because each inserted line brings one.
const char kUsage[] =
    "usage: zonegen [options] --surface SURFACE [--surface SURFACE ...]\n"
    "\n"
    "Writes a small installation and a work zone whose part entity base holds grid\n"
    "surfaces, with the files an operation needs, and prints on standard output the\n"
    "environment a program must be run with (NAME=value lines; run the programs in the\n"
    "zone folder, e.g.  cd ZONE && env $(zonegen ...) sweepprep). The same arguments give\n"
    "byte-identical files. Existing files of the generator are replaced, others are left.\n"
    "\n"
    "Folders:\n"
    "  --root DIR          put the installation in DIR/zlmhome and the zone in DIR/zone\n"
    "                      (default: the current folder)\n"
    "  --home DIR          the installation folder (ZLMHOME)\n"
    "  --zone DIR          the work zone folder (ZLMZONE)\n"
    "\n"
    "Zone and operation:\n"
    "  --zone-number HEX   the zone number, 1 to ffffffff (default 1), written to the\n"
    "                      zone's workzone.num and to the counter $ZLMCONF/workzone.num as\n"
    "                      8 hexadecimal digits: $TMP is $ZLMTMP/<those 8 digits>\n"
    "  --operation N       the operation number n (default 1): outil<n>.par, outil<n>.mul\n"
    "                      and P(2)\n"
    "  --lang WORD         ZLMLANG, the language of the label texts (default en)\n"
    "  --units WORD        ZLMUNITS (default mm; inch for inches)\n"
    "  --data WORD         ZLMDATA (default data)\n"
    "  --window XMIN,XMAX,YMIN,YMAX\n"
    "                      the machining window of the view and of P(13) to P(16)\n"
    "                      (default: the x and y range of the surfaces)\n"
    "  --no-current        do not write $TMP/outil.par (the current operation's set)\n"
    "\n"
    "Operation parameters (outil<n>.par and $TMP/outil.par, file units):\n"
    "  --param K=VALUE     parameter K (1 to 140): a number, or the text of a text\n"
    "                      parameter (61-69, 81-90, 131-140); may be repeated\n"
    "@SHORTCUTS@"
    "  The defaults make a finishing operation with a ball tool: P(1) 1, P(2) n,\n"
    "  P(3) 5, P(4) 0, P(7) 1, P(8) 0, P(9) 0.01, P(10) 0, P(12) 99, P(13)-P(16) the\n"
    "  window, P(17) -99999, P(21) 1, P(28) 201 (a plain parallel sweep), P(40) 0,\n"
    "  P(110) 0, P(113) 0; every other value 0 and every text blank (P(44) is 3 in any\n"
    "  written file). --param and the shortcuts override the defaults and --window, the\n"
    "  last one given for a parameter winning.\n"
    "\n"
    "Section sweep extras:\n"
    "  --polyline KIND[@T]:X,Y,Z/X,Y,Z/...\n"
    "                      a polyline entity after the surfaces' entities: kind 1 keeps\n"
    "                      its points in baseusib.bas, kind 2 in basevisu.bas; T its\n"
    "                      thickness (0); a point 'break' breaks the list\n"
    "  --segment X1,Y1,Z1,X2,Y2,Z2\n"
    "                      a 3-D segment of $TMP/section.int (may be repeated)\n"
    "  --config A,B        config/config.zlm with the two lines A and B, and the path\n"
    "                      list CFG (the config folder) in environ.cfg\n"
    "  --zmini             config/zmini.opt, and the path list CFG\n"
    "  --stack N,DZ        the surface given last becomes N surfaces in all, each DZ\n"
    "                      above the one before (entities of their own, in order)\n"
    "\n"
    "Pass linking (see tools/zonegen/linkzone.h for the file layouts):\n"
    "  --cellbase          write the cell base base.dim and base.res: the surfaces as\n"
    "                      closed triangles in cells of 8 x 8 grid squares, and the cells\n"
    "                      of the --facets files\n"
    "  --facets FILE       hand-made facets: 'cell [state=S] [thickness=T]' lines, each\n"
    "                      followed by 'facet X,Y,Z X,Y,Z ... [normal=NX,NY,NZ]' lines; every\n"
    "                      cell gets an entity of its own after the surfaces'\n"
    "  --passes FILE       write $TMP/zlmfin.res and $TMP/zlmfin.tab from 'pass', 'section',\n"
    "                      'marker', 'point' and 'end' lines, the section heights from the\n"
    "                      reference drop of the tool on the enabled cells\n"
    "  --safety-height H   write outil<n>.zma holding H\n"
    "\n"
    "Surfaces (each --surface adds one kind-1 entity, from entity 10 on):\n"
    "  SURFACE is KIND,KEY=VALUE,... with the keys of the kind and the common keys.\n"
    "  plane     x,y (corner, 0,0) lx,ly (size, 100,60) z (height at the corner, 0)\n"
    "            sx,sy (slopes dz/dx and dz/dy, 0,0): z + sx (X - x) + sy (Y - y)\n"
    "  cylinder  axis (x or y, x) r (radius, 20) length (100) x,y,z (start of the axis,\n"
    "            0,0,0) a0,a1 (angle range in degrees around the axis from the horizontal\n"
    "            towards +z, 30,150) inside (0 convex with the outward normal, angles in\n"
    "            [0,180]; 1 a trough with the inward normal, angles in [180,360],\n"
    "            default 210,330)\n"
    "  sphere    r (radius, 30) x,y,z (centre, 0,0,0) half (half-width of the square grid,\n"
    "            r/2; 2 half^2 <= r^2) inside (0 the upper cap with the outward normal,\n"
    "            1 the lower bowl with the inward normal)\n"
    "  wave      x,y (corner, 0,0) lx,ly (size, 100,60) z (mean height, 0) amp (5)\n"
    "            wx,wy (wavelengths, 50,50; 0 for none):\n"
    "            z + amp cos(2 pi (X - x) / wx) cos(2 pi (Y - y) / wy)\n"
    "  grid      file (a text file: the counts nu nv, then nu x nv lines \"x y z\" or\n"
    "            \"x y z nx ny nz\", nv rows of nu points; blank lines and '#' comments are\n"
    "            ignored; without normals they are computed by central differences,\n"
    "            normalised and turned up; given normals are normalised)\n"
    "  common    step (grid spacing at most this, 2; not for grid) nu,nv (point counts\n"
    "            instead of the step) thickness (field 7, 0) group (group code, field 5,\n"
    "            1000) state (field 3, 1) stock (1: field 6 is 3, a stock entity; 0)\n"
    "  Grids have 2 to 10000 points a side and at most 4000000 points; the normals of\n"
    "  the shapes are exact unit normals pointing up.\n"
    "\n"
    "Written:\n"
    "  ZLMHOME/config/environ.cfg     [var] ZLMLANG ZLMUNITS ZLMDATA ZLMCLIENT ZLMCONF\n"
    "                                 ZLMTMP, [path] ENV TXT (relative to $ZLMHOME)\n"
    "  ZLMHOME/text/texte.LANG        label texts of the parameters, \"(A70,I2)\" lines\n"
    "  ZLMHOME/text/textg.LANG        general texts, \"(A70,I2)\" lines (15: sweep input)\n"
    "  ZLMHOME/client/zlmconf/workzone.num   the zone counter (ZLMCONF)\n"
    "  ZLMHOME/tmp/NUMBER/outil.par   the current operation's parameters ($TMP)\n"
    "  ZONE/workzone.num              the zone number\n"
    "  ZONE/basepart.bas basevisu.bas baseusib.bas baseusis.bas baseface.bas basedim.bas\n"
    "                                 the part entity base: per surface its outline\n"
    "                                 (basevisu), grid (baseface), points with normals\n"
    "                                 (baseusis) and box (basedim)\n"
    "  ZONE/outil<n>.par              the operation's parameters\n"
    "  ZONE/outil<n>.mul              the view: identity matrices, the window, zmin zmax\n"
    "\n"
    "Printed: ZLMHOME ZLMZONE ZLMCONF ZLMTMP ZLMLANG ZLMUNITS ZLMDATA, and ZLMTMPDIR,\n"
    "ENVPATH, TXTPATH empty (unset). Other options: --verbose (what was written, on\n"
    "standard error), --help. Exit code 0; 2 for a bad argument, 1 when a file cannot be\n"
    "written.\n";

// Keys of each kind, the common keys aside.
const std::map<std::string, std::set<std::string>>& kind_keys() {
  // The table is built on the first call and deliberately not deleted, so references to it stay
  // valid even while other static objects are being destroyed. Its outer keys are also the list of
  // known kinds: a kind added here needs its own branch in parse_surface(), or it would fall
  // through to the code that reads a grid file.
  static const auto* keys = new std::map<std::string, std::set<std::string>>{
      {"plane", {"x", "y", "lx", "ly", "z", "sx", "sy"}},
      {"cylinder", {"axis", "r", "a0", "a1", "length", "x", "y", "z", "inside"}},
      {"sphere", {"r", "x", "y", "z", "half", "inside"}},
      {"wave", {"x", "y", "lx", "ly", "z", "amp", "wx", "wy"}},
      {"grid", {"file"}},
  };
  return *keys;
}

const std::set<std::string>& common_keys() {
  // These are merged into the keys of the chosen kind by parse_surface(), which leaves out step,
  // nu and nv for a grid.
  static const auto* keys =
      new std::set<std::string>{"step", "nu", "nv", "thickness", "group", "state", "stock"};
  return *keys;
}

// The words come out in the set's sorted order, with no comma at either end; an empty set gives an
// empty string.
std::string join(const std::set<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : ", ") + w;
  return s;
}

// Gives one piece more than there are separators, empty pieces included: "1,,2" gives "1", "" and
// "2", and an empty text gives one empty piece. The result therefore has a first element in every
// case, which parse_surface() relies on. The pieces are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t k = text.find(sep, start);
    out.push_back(text.substr(start, k == std::string_view::npos ? k : k - start));
    if (k == std::string_view::npos) return out;
    start = k + 1;
  }
}

// Comma-separated numbers, exactly n of them.
bool parse_numbers(std::string_view text, double* out, int n) {
  // The count is checked before anything is written, but a bad number further on leaves the
  // earlier ones stored: "1,2,x" with n = 3 has already set out[0] and out[1]. Callers should use
  // out only after a true return.
  const auto parts = split(text, ',');
  if (int(parts.size()) != n) return false;
  for (int i = 0; i < n; ++i)
    if (!parse_real(parts[std::size_t(i)], out[i])) return false;
  return true;
}

// The values of one surface description by key.
class SurfaceKeys {
 public:
  // The map is taken over, but error is kept as a reference, so the caller's string must outlive
  // this object. That reference is also what lets the const readers below leave a message.
  SurfaceKeys(std::map<std::string, std::string> values, std::string& error)
      : values_(std::move(values)), error_(error) {}
  bool has(const char* key) const { return values_.count(key) != 0; }
  // An absent key counts as success and leaves out as it was, so the caller puts the default there
  // first. False means that the key was given with a bad value, and error_ then says which; this
  // lets parse_surface() chain the reads with || and stop at the first bad one.
  bool real(const char* key, double& out) const {
    auto it = values_.find(key);
    if (it == values_.end()) return true;
    if (parse_real(it->second, out)) return true;
    error_ = "'" + it->second + "' is not a number (key " + key + ")";
    return false;
  }
  bool integer(const char* key, int& out) const {
    auto it = values_.find(key);
    if (it == values_.end()) return true;
    if (parse_int(it->second, out)) return true;
    error_ = "'" + it->second + "' is not an integer (key " + key + ")";
    return false;
  }
  bool flag(const char* key, bool& out) const {
    auto it = values_.find(key);
    if (it == values_.end()) return true;
    // Only the exact texts 0 and 1 are taken; "true", "01" and an empty value are refused.
    if (it->second == "0" || it->second == "1") {
      out = it->second == "1";
      return true;
    }
    error_ = "'" + it->second + "' is not 0 or 1 (key " + key + ")";
    return false;
  }
  // Null means the key was not given, while an empty value gives a pointer to an empty string. The
  // pointer is into values_ and is good as long as this object lives.
  const std::string* text(const char* key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, std::string> values_;
  std::string& error_;
};

bool parse_window(std::string_view text, std::array<double, 4>& w, std::string& error) {
  if (!parse_numbers(text, w.data(), 4)) {
    error = "--window takes four numbers XMIN,XMAX,YMIN,YMAX (got '" + std::string(text) + "')";
    return false;
  }
  // The comparisons are strict, so a window without width or depth is refused: 0,0,0,60 fails
  // because XMIN equals XMAX.
  if (!(w[0] < w[1] && w[2] < w[3])) {
    error = "--window needs XMIN < XMAX and YMIN < YMAX (got '" + std::string(text) + "')";
    return false;
  }
  return true;
}

// Splits at the first '=', so the value of a text parameter may contain more of them: K=A=B stores
// "A=B". The number of the parameter decides whether the value goes to plan.texts as it stands or
// to plan.values as a real.
bool parse_param(std::string_view text, ZonePlan& plan, std::string& error) {
  const std::size_t eq = text.find('=');
  int k = 0;
  if (eq == std::string_view::npos || !parse_int(text.substr(0, eq), k)) {
    error = "--param takes K=VALUE with K a parameter number (got '" + std::string(text) + "')";
    return false;
  }
  // The range is checked before k is used to choose between text and number and as a subscript
  // below.
  if (k < 1 || k > 140) {
    error = "--param " + std::to_string(k) + ": parameters are numbered 1 to 140";
    return false;
  }
  const std::string_view value = text.substr(eq + 1);
  // A text is stored without any check, so "K=" gives an empty text here, whereas an empty value
  // for a numeric parameter is refused further down.
  if (is_text_parameter(k)) {
    plan.texts[k] = std::string(value);
    return true;
  }
  double v = 0.0;
  if (!parse_real(value, v)) {
    error = "--param " + std::to_string(k) + ": '" + std::string(value) +
            "' is not a number (parameter " + std::to_string(k) + " holds a number)";
    return false;
  }
  plan.values[k] = v;
  return true;
}

}  // namespace

const std::vector<ParameterShortcut>& parameter_shortcuts() {
  // One entry serves both the command line and the help: find_shortcut() matches the option name,
  // and usage() prints the entries in this order. A shortcut writes the same plan.values slot as
  // --param, so "--radius 5" and "--param 3=5" have the same effect and the later of the two wins.
  static const auto* list = new std::vector<ParameterShortcut>{
      {"--radius", 3, "tool value: the ball radius, or a bull-nose tip radius"},
      {"--outer-radius", 4, "outer radius; non-zero: centre offset P(4) - P(3)"},
      {"--step", 7, "step between sections"},
      {"--direction", 8, "0: sections of constant x, 1: of constant y"},
      {"--tolerance", 9, "chord tolerance"},
      {"--stock", 10, "stock allowance"},
      {"--level-step", 12, "level step (99 or more: no level splitting)"},
      {"--floor", 17, "floor height (below -90000: none)"},
      {"--sweep-mode", 21, "sweep mode 1 to 4"},
      {"--strategy", 28, "strategy code (201 plain; 202, 203 unit steps; ...)"},
  };
  return *list;
}

std::string usage() {
  std::string shortcuts;
  for (const ParameterShortcut& s : parameter_shortcuts()) {
    std::string head = "  " + std::string(s.option) + " V";
    // Pads the head to the column where the descriptions of the other options start: "  --radius
    // V" has 12 characters and gets 10 spaces. resize() would also cut a head longer than 22, so a
    // new option name must fit with its " V".
    head.resize(22, ' ');
    shortcuts += head + "P(" + std::to_string(s.parameter) + "), " + s.meaning + "\n";
  }
  std::string text = kUsage;
  // 11 is the length of the mark "@SHORTCUTS@" and has to change with it.
  text.replace(text.find("@SHORTCUTS@"), 11, shortcuts);
  return text;
}

// Reads "KIND,KEY=VALUE,..." in stages: the kind, then the keys against those the kind allows,
// then the values common to the kinds, and last the values of the shape, which go to the function
// that makes the grid. The surface is reset at the start and filled on the way, so after a false
// return it may be half filled; add_surface() drops it in that case.
bool parse_surface(std::string_view text, Surface& surface, std::string& error) {
  surface = Surface{};
  surface.description = std::string(text);
  const auto parts = split(text, ',');
  // split() returns at least one piece, so parts[0] exists even for an empty text, which is then
  // refused as an unknown kind.
  const std::string kind(parts[0]);
  const auto& kinds = kind_keys();
  const auto found = kinds.find(kind);
  if (found == kinds.end()) {
    std::set<std::string> names;
    for (const auto& [name, keys] : kinds) names.insert(name);
    error = "unknown surface kind '" + kind + "' (" + join(names) + ")";
    return false;
  }
  // A copy, since the common keys are added to it and the shared table must stay as it is.
  std::set<std::string> allowed = found->second;
  for (const std::string& k : common_keys())
    if (kind != "grid" || (k != "step" && k != "nu" && k != "nv")) allowed.insert(k);
  std::map<std::string, std::string> values;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::size_t eq = parts[i].find('=');
    // Refuses a piece without '=' and one without a key, such as "=5". An empty value passes here;
    // "x=" is refused later, when the key is read as a number.
    if (eq == std::string_view::npos || eq == 0) {
      error = "'" + std::string(parts[i]) + "' is not KEY=VALUE";
      return false;
    }
    const std::string key(parts[i].substr(0, eq));
    if (!allowed.count(key)) {
      error = "a " + kind + " has no key '" + key + "' (" + join(allowed) + ")";
      return false;
    }
    // A repeated key is an error within one surface, unlike a repeated --param, where the last
    // value wins.
    if (values.count(key)) {
      error = "key '" + key + "' given twice";
      return false;
    }
    values[key] = std::string(parts[i].substr(eq + 1));
  }
  // From here on the readers of v write their messages straight into the caller's error, so a
  // failed read needs no more than return false.
  SurfaceKeys v(values, error);

  EntityOptions& e = surface.entity;
  // Read as a double because that is what the reader stores into, then narrowed to float for the
  // entity.
  double thickness = 0.0;
  if (!v.real("thickness", thickness) || !v.integer("group", e.group_code) ||
      !v.integer("state", e.state) || !v.flag("stock", e.stock))
    return false;
  e.thickness = float(thickness);
  GridSize size;
  if (!v.real("step", size.step) || !v.integer("nu", size.nu) || !v.integer("nv", size.nv))
    return false;
  // Tests the keys that were given, not the values in size, because size.step may hold a default.
  // Either count together with step is refused; nu or nv alone passes this test.
  if (v.has("step") && (v.has("nu") || v.has("nv"))) {
    error = "give either step or nu and nv";
    return false;
  }

  // The grid is built in place in the caller's surface. Each branch below starts from the defaults
  // of its shape, overwrites those given as keys, and passes the shape on with the size, the grid
  // and the error string.
  Grid& g = surface.grid;
  if (kind == "plane") {
    PlaneShape s;
    if (!v.real("x", s.x) || !v.real("y", s.y) || !v.real("lx", s.lx) || !v.real("ly", s.ly) ||
        !v.real("z", s.z) || !v.real("sx", s.sx) || !v.real("sy", s.sy))
      return false;
    return make_plane(s, size, g, error);
  }
  if (kind == "cylinder") {
    CylinderShape s;
    if (const std::string* axis = v.text("axis")) {
      if (*axis != "x" && *axis != "y") {
        error = "the axis of a cylinder is x or y (got '" + *axis + "')";
        return false;
      }
      s.axis = (*axis)[0];
    }
    // The flag has to be read before the angles, since it changes their defaults. With
    // inside=1,a0=200 the range becomes 200 to 330: first 210 and 330 are set, then a0 is
    // replaced. Reading the angles first would overwrite the given ones.
    if (!v.flag("inside", s.inside)) return false;
    if (s.inside) {  // the default range of a trough: the lower half's middle
      s.a0 = 210.0;
      s.a1 = 330.0;
    }
    if (!v.real("r", s.r) || !v.real("length", s.length) || !v.real("x", s.x) ||
        !v.real("y", s.y) || !v.real("z", s.z) || !v.real("a0", s.a0) || !v.real("a1", s.a1))
      return false;
    return make_cylinder(s, size, g, error);
  }
  if (kind == "sphere") {
    SphereShape s;
    // The radius comes first because the default of half depends on it: r=40 gives half 20, and a
    // half key read afterwards replaces that.
    if (!v.real("r", s.r)) return false;
    s.half = s.r / 2.0;
    if (!v.real("x", s.x) || !v.real("y", s.y) || !v.real("z", s.z) ||
        !v.real("half", s.half) || !v.flag("inside", s.inside))
      return false;
    return make_sphere(s, size, g, error);
  }
  if (kind == "wave") {
    WaveShape s;
    if (!v.real("x", s.x) || !v.real("y", s.y) || !v.real("lx", s.lx) || !v.real("ly", s.ly) ||
        !v.real("z", s.z) || !v.real("amp", s.amp) || !v.real("wx", s.wx) ||
        !v.real("wy", s.wy))
      return false;
    return make_wave(s, size, g, error);
  }
  // grid
  const std::string* file = v.text("file");
  // The other four kinds of the table have returned by now. A file has no default, so both a
  // missing key and an empty path are refused.
  if (!file || file->empty()) {
    error = "a grid needs file=PATH";
    return false;
  }
  return read_text_grid(*file, g, error);
}

namespace {

// "KIND[@THICKNESS]:X,Y,Z/X,Y,Z/..." with "break" for a break of the list.
bool parse_polyline(std::string_view text, Polyline& pl, std::string& error) {
  const std::size_t colon = text.find(':');
  // Returns false after setting the message, so that each check can end with return bad(...).
  auto bad = [&](const std::string& why) {
    error = "--polyline " + std::string(text) + ": " + why;
    return false;
  };
  if (colon == std::string_view::npos) return bad("KIND:X,Y,Z/X,Y,Z/... expected");
  std::string head(text.substr(0, colon));
  const std::size_t at = head.find('@');
  double kind = 0, t = 0;
  // Without an '@', at is npos and substr() takes the whole head. The kind is read as a real and
  // compared before the cast, so "1.0" passes as 1 while "1.5" is refused instead of being cut to
  // 1.
  if (!parse_real(head.substr(0, at), kind) || (kind != 1 && kind != 2)) return bad("the kind is 1 or 2");
  if (at != std::string::npos && !parse_real(head.substr(at + 1), t)) return bad("the thickness is a number");
  pl.kind = int(kind);
  pl.entity.thickness = float(t);
  for (std::string_view p : split(text.substr(colon + 1), '/')) {
    if (p == "break") {
      // A break stays in the list as a point with 99999 in all three coordinates, which keeps its
      // place between the points around it.
      pl.points.push_back({99999.0, 99999.0, 99999.0});
      continue;
    }
    double v[3];
    if (!parse_numbers(p, v, 3)) return bad("a point is X,Y,Z (got '" + std::string(p) + "')");
    pl.points.push_back({v[0], v[1], v[2]});
  }
  if (pl.points.empty()) return bad("no point");
  return true;
}

// The folders given on the command line, placed once every argument is read.
struct Folders {
  std::optional<std::string> root, home, zone;
};

// The command line read one option at a time: the option's name, with the value that
// "--name=value" gives inline split off, and the value after it otherwise.
class ArgumentReader {
 public:
  // Keeps a reference to the arguments, so the vector must outlive the reader and must not change
  // while it is read.
  explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}

  // Moves to the next argument; false at the end.
  bool next() {
    // next_ is the first argument not yet consumed and current_ the one the option came from.
    // value() may move next_ past a separate value, and the following call then starts behind it.
    if (next_ >= args_.size()) return false;
    current_ = next_++;
    name_ = args_[current_];
    inline_value_.reset();
    // Only names starting with "--" are split, and at the first '=': "--param=3=5" gives the name
    // "--param" and the value "3=5", while "-h=1" stays whole and matches no option.
    if (name_.rfind("--", 0) == 0) {
      if (const std::size_t eq = name_.find('='); eq != std::string::npos) {
        inline_value_ = name_.substr(eq + 1);
        name_ = name_.substr(0, eq);
      }
    }
    return true;
  }
  const std::string& name() const { return name_; }
  const std::string& argument() const { return args_[current_]; }  // as given

  // For an option without a value: false with a message when one was given inline.
  bool no_value(std::string& error) const {
    // Tests whether an inline value is present, not what it holds, so "--verbose=" is refused just
    // like "--verbose=1".
    if (!inline_value_) return true;
    error = name_ + " takes no value";
    return false;
  }
  // The option's value: the inline one, or the next argument.
  bool value(std::string& out, std::string& error) {
    // An empty inline value counts as given: "--lang=" yields an empty text and does not take the
    // next argument.
    if (inline_value_) {
      out = *inline_value_;
      return true;
    }
    if (next_ >= args_.size()) {
      error = name_ + " needs a value";
      return false;
    }
    // The next argument is taken whatever it looks like, which lets "--floor -5" work without '='.
    // It also means that "--lang --verbose" makes "--verbose" the language.
    out = args_[next_++];
    return true;
  }

 private:
  const std::vector<std::string>& args_;
  std::size_t next_ = 0, current_ = 0;
  std::string name_;
  // Reset by next() for each argument, so the value of one option cannot carry over to the next.
  std::optional<std::string> inline_value_;
};

// The options without a value.
using FlagAction = void (*)(Options&);
const std::map<std::string, FlagAction>& flag_options() {
  // The lambdas capture nothing, as they must to convert to plain function pointers. "--help" and
  // "-h" are separate entries with the same action.
  static const auto* table = new std::map<std::string, FlagAction>{
      {"--help", [](Options& o) { o.help = true; }},
      {"-h", [](Options& o) { o.help = true; }},
      {"--verbose", [](Options& o) { o.verbose = true; }},
      {"--no-current", [](Options& o) { o.plan.write_current = false; }},
      {"--zmini", [](Options& o) { o.plan.zmini = true; }},
      {"--cellbase", [](Options& o) { o.plan.cellbase = true; }},
  };
  return *table;
}

bool set_zone_number(const std::string& value, ZonePlan& plan, std::string& error) {
  // "1f" gives 31. Zero parses as a number and is stored before it is refused, so the plan is not
  // to be used after a false return.
  if (parse_hex32(value, plan.zone_number) && plan.zone_number != 0) return true;
  error = "--zone-number takes 1 to 8 hexadecimal digits, not 0 (got '" + value + "')";
  return false;
}

bool set_operation(const std::string& value, ZonePlan& plan, std::string& error) {
  if (parse_int(value, plan.operation) && plan.operation >= 1 && plan.operation <= kMaxOperation)
    return true;
  error = "--operation takes a number from 1 to " + std::to_string(kMaxOperation) + " (got '" +
          value + "')";
  return false;
}

bool add_segment(const std::string& value, ZonePlan& plan, std::string& error) {
  // Read into a local first, so a refused text adds no segment; each accepted one is appended in
  // the order given.
  double v[6];
  if (!parse_numbers(value, v, 6)) {
    error = "--segment takes six numbers X1,Y1,Z1,X2,Y2,Z2 (got '" + value + "')";
    return false;
  }
  plan.segments.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
  return true;
}

bool set_config(const std::string& value, ZonePlan& plan, std::string& error) {
  double v[2];
  if (!parse_numbers(value, v, 2)) {
    error = "--config takes two numbers A,B (got '" + value + "')";
    return false;
  }
  // Replaces the pair of an earlier --config, where --segment would add to a list.
  plan.config = std::array<double, 2>{v[0], v[1]};
  return true;
}

bool read_passes(const std::string& value, ZonePlan& plan, std::string& error) {
  // The file is read as soon as the option is met, and its text is kept in the plan without being
  // interpreted here.
  const auto text = platform::read_file(value);
  if (!text) {
    error = "--passes: cannot read '" + value + "'";
    return false;
  }
  plan.passes = *text;
  // An empty file becomes a single newline, so plan.passes is not empty once this option has been
  // accepted.
  if (plan.passes.empty()) plan.passes = "\n";
  return true;
}

bool set_safety_height(const std::string& value, ZonePlan& plan, std::string& error) {
  double h = 0.0;
  if (!parse_real(value, h)) {
    error = "--safety-height takes a number (got '" + value + "')";
    return false;
  }
  plan.safety_height = h;
  return true;
}

// --stack N,DZ: the surface given last repeated, N surfaces in all, each DZ above the one
// before.
bool stack_surfaces(const std::string& value, ZonePlan& plan, std::string& error) {
  double v[2];
  // The count arrives as a real like DZ, so it must be shown to be whole: "3" and "3.0" pass,
  // "2.5" does not. The limits also keep the cast to int in the loop within range.
  if (!parse_numbers(value, v, 2) || v[0] != std::floor(v[0]) || v[0] < 1 || v[0] > 1000) {
    error = "--stack takes N,DZ with N a count from 1 to 1000 (got '" + value + "')";
    return false;
  }
  if (plan.surfaces.empty()) {
    error = "--stack repeats the surface before it: give a --surface first";
    return false;
  }
  // Has to be a copy: push_back() may move the vector's storage, which would leave a reference to
  // back() dangling.
  const Surface last = plan.surfaces.back();
  // Starts at 1 because the surface already in the plan counts as the first of N. "3,5" adds two
  // copies, 5 and 10 above it, and "1,5" adds none.
  for (int k = 1; k < int(v[0]); ++k) {
    Surface copy = last;
    copy.description += " (stacked " + std::to_string(k) + ")";
    // Each copy is shifted from the original by k times DZ, not from the copy before, so rounding
    // errors do not add up along the stack.
    for (Vec3& p : copy.grid.points) p.z += k * v[1];
    plan.surfaces.push_back(std::move(copy));
  }
  return true;
}

bool set_window(const std::string& value, ZonePlan& plan, std::string& error) {
  // Parsed into a local, so a window that is refused does not overwrite one already in the plan.
  std::array<double, 4> w{};
  if (!parse_window(value, w, error)) return false;
  plan.window = w;
  return true;
}

bool add_polyline(const std::string& value, ZonePlan& plan, std::string& error) {
  // Enters the plan only when complete, since parse_polyline() may fail after storing some of the
  // points.
  Polyline pl;
  if (!parse_polyline(value, pl, error)) return false;
  plan.polylines.push_back(std::move(pl));
  return true;
}

bool add_facets(const std::string& value, ZonePlan& plan, std::string& error) {
  if (read_facets(value, plan.facet_cells, error)) return true;
  // Puts the option and the path in front of the message the reader left, so error must still hold
  // that message here.
  error = "--facets " + value + ": " + error;
  return false;
}

bool add_surface(const std::string& value, ZonePlan& plan, std::string& error) {
  Surface s;
  if (!parse_surface(value, s, error)) {
    // Adds the context that parse_surface() leaves out: "--surface cone" ends in "--surface cone:
    // unknown surface kind 'cone' (cylinder, grid, plane, sphere, wave)".
    error = "--surface " + value + ": " + error;
    return false;
  }
  plan.surfaces.push_back(std::move(s));
  return true;
}

// The folder options and the word options: their value kept as it is.
const std::map<std::string, std::optional<std::string> Folders::*>& folder_options() {
  // Maps a name to a member of Folders, which apply_option() sets through the pointer; another
  // folder option needs only a member and an entry here.
  static const auto* table = new std::map<std::string, std::optional<std::string> Folders::*>{
      {"--root", &Folders::root}, {"--home", &Folders::home}, {"--zone", &Folders::zone}};
  return *table;
}

const std::map<std::string, std::string ZonePlan::*>& word_options() {
  // Works like folder_options(), but the values go straight into the plan, with no check of the
  // word.
  static const auto* table = new std::map<std::string, std::string ZonePlan::*>{
      {"--lang", &ZonePlan::lang}, {"--units", &ZonePlan::units}, {"--data", &ZonePlan::data}};
  return *table;
}

// The other options with a value, each applied to the plan as it is read (so that --stack
// repeats the surface given before it and the last value given for a parameter wins).
using PlanAction = bool (*)(const std::string& value, ZonePlan& plan, std::string& error);
const std::map<std::string, PlanAction>& plan_options() {
  static const auto* table = new std::map<std::string, PlanAction>{
      {"--zone-number", set_zone_number},
      {"--operation", set_operation},
      {"--window", set_window},
      {"--param",
       [](const std::string& value, ZonePlan& plan, std::string& error) {
         // parse_param() takes a string_view, so its address does not fit PlanAction; the lambda
         // bridges the difference.
         return parse_param(value, plan, error);
       }},
      {"--polyline", add_polyline},
      {"--segment", add_segment},
      {"--config", set_config},
      {"--facets", add_facets},
      {"--passes", read_passes},
      {"--safety-height", set_safety_height},
      {"--stack", stack_surfaces},
      {"--surface", add_surface},
  };
  return *table;
}

// Returns a pointer into the list of parameter_shortcuts(), which lives as long as the program, or
// null when no option has that name.
const ParameterShortcut* find_shortcut(const std::string& name) {
  const ParameterShortcut* found = nullptr;
  for (const ParameterShortcut& s : parameter_shortcuts())
    if (name == s.option) found = &s;
  return found;
}

// One option read from the command line and applied.
bool apply_option(ArgumentReader& reader, Options& options, Folders& folders, std::string& error) {
  // The reference stays good through the whole function, because value() leaves the name alone and
  // only next() changes it. The tables are searched for the exact name, so an abbreviated option
  // is not recognised.
  const std::string& name = reader.name();
  if (const auto flag = flag_options().find(name); flag != flag_options().end()) {
    if (!reader.no_value(error)) return false;
    flag->second(options);
    return true;
  }
  std::string value;
  if (const auto folder = folder_options().find(name); folder != folder_options().end()) {
    if (!reader.value(value, error)) return false;
    folders.*(folder->second) = value;
    return true;
  }
  if (const auto word = word_options().find(name); word != word_options().end()) {
    if (!reader.value(value, error)) return false;
    options.plan.*(word->second) = value;
    return true;
  }
  if (const auto action = plan_options().find(name); action != plan_options().end())
    return reader.value(value, error) && action->second(value, options.plan, error);
  const ParameterShortcut* shortcut = find_shortcut(name);
  // Decided before a value is asked for, so an unknown name is reported as such and not as lacking
  // a value. The message quotes the argument as typed, with any "=value" that was split off.
  if (!shortcut) {
    error = "unknown argument '" + reader.argument() + "'";
    return false;
  }
  if (!reader.value(value, error)) return false;
  double v = 0.0;
  if (!parse_real(value, v)) {
    error = name + " takes a number (got '" + value + "')";
    return false;
  }
  options.plan.values[shortcut->parameter] = v;
  return true;
}

// After the last argument: a zone needs a surface (or hand-made facets), and the folders
// not given go under the root (the current folder unless given).
bool finish(const Folders& folders, ZonePlan& plan, std::string& error) {
  if (plan.surfaces.empty() && plan.facet_cells.empty()) {
    error = "no surface: give at least one --surface";
    return false;
  }
  // Worked out after all arguments, so --root may come before or after --home and --zone. With
  // "--root out --zone z" the home is out/zlmhome and the zone is z, which is not placed under the
  // root.
  const std::string base = folders.root.value_or(".");
  // value_or("") treats an empty folder like one not given, and it ensures that *folders.home is
  // reached only when the option was set.
  plan.home = folders.home.value_or("").empty() ? base + "/zlmhome" : *folders.home;
  plan.zone = folders.zone.value_or("").empty() ? base + "/zone" : *folders.zone;
  return true;
}

}  // namespace

// Returns true with options filled, or false with error set at the first argument that fails;
// options then holds whatever was applied before it.
bool parse_arguments(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  Folders folders;
  ArgumentReader reader(args);
  while (reader.next())
    if (!apply_option(reader, options, folders, error)) return false;
  // Help needs no surface, so finish() is skipped and the folders of the plan are not settled. The
  // loop has still read every argument, so a bad one after --help is an error all the same.
  if (options.help) return true;
  return finish(folders, options.plan, error);
}

}  // namespace zonegen
