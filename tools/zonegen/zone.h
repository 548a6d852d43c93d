// The work-zone generator: writes, deterministically, a small installation and a work zone
// whose part entity base holds grid surfaces, with the files an operation needs.
//
// Installation (ZLMHOME, the folder `home`):
//   config\environ.cfg         [var] ZLMLANG, ZLMUNITS, ZLMDATA, ZLMCLIENT, ZLMCONF, ZLMTMP;
//                              [path] ENV (the config folder itself) and TXT; the folders
//                              are written as references to $ZLMHOME, so the installation
//                              may be moved
//   text\texte.<lang>          the label texts of the operation parameters, "(A70,I2)" lines
//   text\textg.<lang>          the general texts of the programs, "(A70,I2)" lines
//   client\zlmconf\workzone.num  the zone counter (ZLMCONF): the last number given out,
//                              which is the zone's number
//   tmp\<zone number>\         the zone temporary directory $TMP (ZLMTMP is home\tmp)
//   tmp\<zone number>\outil.par  the current operation's parameters, the same set as
//                              outil<n>.par (unless write_current is off)
// Work zone (ZLMZONE, the folder `zone`):
//   workzone.num               the zone number, "%08x" and CR LF
//   basepart.bas, basevisu.bas, baseusib.bas, baseusis.bas, baseface.bas, basedim.bas
//                              the part entity base: one kind-1 entity per surface (from
//                              entity 10 on, in the order given) with its outline (the
//                              grid's border, closed) in basevisu.bas, its grid in
//                              baseface.bas, its points with their normals in baseusis.bas
//                              and its box in basedim.bas; baseusib.bas holds no list
//   outil<n>.par               the operation's parameters (file units, labelled)
//   outil<n>.mul               the view: identity matrices, window xmin, xmax, ymin, ymax
//                              and the part's zmin, zmax
// With polylines, segments or a configuration also: polyline entities after the surfaces
// (kind 1 in baseusib.bas, kind 2 in basevisu.bas), $TMP\section.int, and
// config\config.zlm, config\zmini.opt with the path list CFG in environ.cfg.
// A program of the system runs in the zone folder with the environment of `environment`
// (ZLMHOME, ZLMZONE, ZLMCONF, ZLMTMP, ZLMLANG, ZLMUNITS, ZLMDATA, and ZLMTMPDIR, ENVPATH and
// TXTPATH emptied so that an inherited value does not take over).
//
// The same plan gives byte-identical files. Files of other names in the folders are left
// alone; the generator's own files are replaced.
//
// While it writes, generate sets ZLMZONE, ZLMHOME, ZLMLANG and TXTPATH in the process
// environment (the part base and parameter writers take them from there) and puts them back
// as they were at the end. The label texts are loaded once per process (core/labels.h): a
// process that loaded other label texts before writes the parameter files with those.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/zonegen/linkzone.h"
#include "tools/zonegen/surfaces.h"

namespace zonegen {

// Fields of the surface's entity record.
struct EntityOptions {
  float thickness = 0.0f;  // field 7
  int group_code = 1000;   // field 5
  int state = 1;           // field 3
  bool stock = false;      // field 6 = 3 (a stock entity)
};

struct Surface {
  std::string description;  // how it was asked for (messages)
  Grid grid;
  EntityOptions entity;
};

// A polyline entity: kind 1 keeps its points in baseusib.bas (field 9), kind 2 in
// basevisu.bas (field 8). A point at or above 90000 in x is a break of the list. Its box in
// basedim.bas is that of its points.
struct Polyline {
  int kind = 1;
  std::vector<Vec3> points;
  EntityOptions entity;
};

// A 3-D segment of $TMP/section.int.
struct Segment {
  double x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0;
};

struct ZonePlan {
  std::string home;  // the installation folder (system or native form)
  std::string zone;  // the work zone folder
  unsigned zone_number = 1;  // 1 to ffffffff
  int operation = 1;         // n of outil<n>.par and outil<n>.mul, also P(2)
  std::string lang = "en";
  std::string units = "mm";
  std::string data = "data";
  std::vector<Surface> surfaces;  // at least one
  // Parameter values and texts over the defaults (by parameter number, 1 to 140).
  std::map<int, double> values;
  std::map<int, std::string> texts;
  // The machining window xmin, xmax, ymin, ymax of the view and of P(13) to P(16); by
  // default the x and y range of the surfaces.
  std::optional<std::array<double, 4>> window;
  bool write_current = true;  // also $TMP\outil.par
  // Polyline entities, after the surfaces' entities.
  std::vector<Polyline> polylines;
  // $TMP\section.int, when any (a segmented file of six reals per record).
  std::vector<Segment> segments;
  // The site configuration: config\config.zlm (its two lines: the values given) and
  // config\zmini.opt (present when asked); either puts the path list CFG (the config
  // folder) into environ.cfg.
  std::optional<std::array<double, 2>> config;
  bool zmini = false;
  // Pass linking (tools/zonegen/linkzone.h).
  bool cellbase = false;               // base.dim and base.res
  std::vector<FacetCell> facet_cells;  // cells of hand-made facets, each with its entity
  std::string passes;                  // the text of a passes file (empty: none)
  std::optional<double> safety_height;  // outil<n>.zma
};

struct ZoneResult {
  std::string home, zone, conf, tmp;     // absolute, native form
  std::vector<std::string> environment;  // "NAME=value", native paths
  std::vector<std::string> files;        // every file written, native form, in order
  std::vector<int> entities;             // the entity number of every surface
  std::vector<int> facet_entities;       // the entity number of every facet cell
  std::array<float, 6> view_window{};    // as written in outil<n>.mul
};

// The default value of every parameter that the generator sets (the others are 0 and every
// text blank): P(1) 1, P(2) the operation number, P(3) tool radius 5, P(4) 0, P(7) step
// 1, P(8) direction 0, P(9) tolerance 0.01, P(10) stock 0, P(12) level step 99 (no level
// splitting), P(13) to P(16) the window, P(17) floor -99999 (none), P(21) sweep mode 1,
// P(28) strategy code 201 (a plain parallel sweep), P(40) 0, P(110) 0, P(113) 0.
std::map<int, double> default_values(int operation, const std::array<double, 4>& window);

// The zone number as the zone file holds it: 8 lower-case hexadecimal digits.
std::string zone_number_text(unsigned number);

// Checks a plan without writing anything: at least one surface, every grid sound (check_grid),
// the zone number not 0, the operation number 1 to kMaxOperation, the language, units and
// data folder plain words, the window's minima below its maxima, the parameter numbers,
// kinds and values (check_parameters), and the two folders different and at most 100
// characters long as absolute paths. False with a message otherwise.
bool check_plan(const ZonePlan& plan, std::string& error);

// Checks the plan (check_plan) and writes everything. False with a message when the plan is
// refused (nothing written) or a file cannot be written.
bool generate(const ZonePlan& plan, ZoneResult& result, std::string& error);

}  // namespace zonegen
