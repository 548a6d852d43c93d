// The clearance map of the slope selection: the sweep's record, section by section, of the
// heights that the tool reaches ($TMP/dega.res, sweep/passfiles.h), held in memory so that
// the three-dimensional test can look at the sections next to each pass, with the height
// queries on it.
//
// ClearanceMap (process-wide, indexes from 1):
//   sections  at most 100,000, each with its coordinate and the indexes of its first and
//             last point (the last is below the first for a section without points);
//   points    numbered 1, 2, ... across all sections in file order, each (y, z): points 1 to
//             3,000,000 in memory, the points above as record number = index of the direct
//             file $TMP/dega.new (unit 40, record length 12 bytes of which the first 8 hold
//             y, z as 4-byte reals; created anew at every run);
//   the map's direction flag (from the file header) and its lowest height.
//
// dega.res as read here (unit 13): the header record (tool value, direction flag); then per
// section a start record whose first value is the section coordinate (records whose first
// value is above 90000.0 are passed over), followed by (y, z) records up to and including
// one whose y is above 90000.0 (only its first two values are read). The end of the file, a
// record that cannot be read or a record shorter than its layout ends the map; a section
// broken off that way keeps the points read before.
//
// Debug mode: when dbug.dat exists in the working directory, inidega shows the module's
// identification line
//     " @(#)clearmap.cpp<tab>1.18 10/13/98"
// and opens outil99.res in the working directory (unit 19) as a tool-path text file with
// the header of 2.0, 0, 0, 0 (passlink/toolpath.h). Only zdegseg writes further lines to it.
//
// A full section table is the numbered error 100 of the error trail ("ClearanceMap: more
// than 100000 sections"), as is a map of more points than a 32-bit index numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"

namespace slopesel {

using core::FileStatus;

inline constexpr float kMarkerValue = 99999.0f;
inline constexpr float kMarkerLimit = 90000.0f;

inline constexpr const char* kMapFileName = "$TMP/dega.res";
inline constexpr const char* kMapOverflowName = "$TMP/dega.new";
inline constexpr const char* kMapDebugFlag = "dbug.dat";
inline constexpr const char* kMapDebugFile = "outil99.res";
inline constexpr int kMapDebugUnit = 19;
inline constexpr int kMapDebugCode = 8000;  // the code of the samples in outil99.res
inline constexpr int kMapDebugEndCode = 999;
// The module's identification line in debug mode.
extern const char* const kMapIdentLine;

// The largest magnitude of a real that the selection takes in (a parameter, a pass or a
// clearance-map value): lengths, squared radii and slopes computed from such values stay
// finite. A value beyond it, or one that is not finite, is refused with the error of its
// input (the parameter file's, or the read error of the file) before it is used.
inline constexpr float kLargestInput = 1.0e15f;

// The numbered errors of the slope selection (ecerr: the report on the console and in
// $TMP/zlmerror.prg, $TMP/erreur.tmp left behind, exit code 0).
inline constexpr int kErrorPassFile = 31;   // the pass file breaks off inside a pass or
                                            // breaks its layout
inline constexpr int kErrorSameFile = 32;   // the pass file read is the output file
inline constexpr int kErrorMapPoint = 33;   // a point of dega.new cannot be read back
inline constexpr int kErrorTableFull = 100; // a table is full

struct MapSection {
  float coordinate = 0.0f;
  int first = 1;
  int last = 0;
};

// One sample of a profile along a segment: (x, y, height).
struct ProfilePoint {
  float x = 0.0f, y = 0.0f, h = 0.0f;
};

class ClearanceMap {
 public:
  static constexpr int kSectionCapacity = 100000;
  static constexpr int kMemoryPoints = 3000000;
  static constexpr int kOverflowUnit = 40;
  static constexpr int kOverflowRecord = 12;

  // A map keeping points 1 to memory_points in memory and the others in the direct file on
  // overflow_unit (which open_overflow opens).
  explicit ClearanceMap(int memory_points = kMemoryPoints, int overflow_unit = kOverflowUnit);

  // Empties the map (sections, points, direction 0, lowest 99999.0).
  void clear();

  // Deletes and creates anew the direct file of the points beyond memory (record length 12).
  void open_overflow(const std::string& name = kMapOverflowName);

  // lidega: loads dega.res on the unit: count out (the sections read), lowest out, every
  // height above clamp lowered to it, direction flag out. A file that cannot be opened
  // gives an empty map without a message.
  void lidega(int& count, float& lowest, float clamp, int& direction, int handle,
              const std::string& name = kMapFileName);

  // ecpoint: stores point `index` (memory up to the memory capacity, else record `index` of
  // the overflow file). The coordinate is that of the point's section, kept with the
  // section (it is not stored per point).
  void ecpoint(int index, float coordinate, float y, float z);
  // lipoint: fetches point `index`; coordinate out is that of `section`. 0, or the failed
  // read's status (coordinate 99999.0) when an overflow record cannot be read or the index
  // names no stored point.
  FileStatus lipoint(int index, float& coordinate, float& y, float& z, int section);

  // Appends a section (the numbered error 100 when the table is full).
  void add_section(float coordinate, int first, int last);

  // numsec: the section of pass coordinate w: i - 1 for the first section i (from 1) whose
  // coordinate exceeds w, count when none does. A map whose last coordinate is below its
  // first (a sweep of negative step) is read in its own order: i - 1 for the first section
  // whose coordinate is below w.
  int numsec(float w) const;

  // ---- height queries ----
  static constexpr int kProfileCapacity = 100000;  // the most samples of one query line
  // interlin: z at y on the segment (y1, z1)-(y2, z2), when y lies between y1 and y2 (ends
  // included); a segment of no length gives its higher end. False when y is outside.
  static bool interlin(float y1, float z1, float y2, float z2, float y, float& z);
  // interzd: the map height at (x, y) in the map's own frame (x along the section
  // coordinates): along each of the two sections whose coordinates enclose x, the highest
  // height of its segments that cover y (interlin), then linear between the two sections.
  // Nothing (height untouched, false) when the map has fewer than 3 sections, x lies outside
  // it, or either section has no segment over y.
  bool interzd(float x, float y, float& height);
  // zdegxy: the map height at (x, y) (x and y exchanged when the direction flag is 1), never
  // below the default.
  void zdegxy(float x, float y, float& height, float deflt);
  // zdegseg: the highest map height under the segment widened by the radius: the centre
  // line and the two lines offset by the radius on either side are sampled at
  // int(length / 2) + 1 equal steps (both ends included); never below the default, and the
  // default for a segment shorter than 0.01 (or one that would need more than
  // kProfileCapacity steps). In debug mode every sample goes to outil99.res
  // as "(3f10.2,i6)" (x, y, height, 8000), then a closing line of three 99999.0 and 999.
  void zdegseg(float x1, float y1, float x2, float y2, float& height, float deflt, float radius);
  // zdegpts: the map heights (zdegxy with the default) at int(length) + 2 points evenly
  // spread from the first end to the second into table (x, y, height), count out, and their
  // maximum (never below the default). A segment that would need more than
  // kProfileCapacity points gives an empty table and the default.
  void zdegpts(float x1, float y1, float x2, float y2, float& maximum, float deflt,
               std::vector<ProfilePoint>& table, int& count);
  // lissprof: checks a sampled profile: false (the profile untouched) when two neighbours
  // differ in height by more than 2; otherwise every point lower than both its neighbours
  // is raised to the lower of them (taken from the profile as it was), 0.5 is added to
  // every height, x and y are exchanged when the direction flag is 1, and true.
  bool lissprof(std::vector<ProfilePoint>& profile);

  // ---- the map ----
  int count() const { return int(sections_.size()); }
  const MapSection& section(int i) const { return sections_[std::size_t(i - 1)]; }
  int points() const { return points_; }  // the last index stored
  int direction() const { return direction_; }
  float lowest() const { return lowest_; }
  bool debug() const { return debug_; }
  void set_debug(bool on) { debug_ = on; }

 private:
  int memory_points_;
  int unit_;
  std::vector<MapSection> sections_;
  std::vector<float> y_, z_;  // points 1 .. min(points, memory) at [index - 1]
  int points_ = 0;
  int direction_ = 0;
  float lowest_ = kMarkerValue;
  bool debug_ = false;

  // The height of a section at y: the highest of its segments over y.
  bool section_height(int s, float y, float& z);
};

// The process-wide map (never destroyed).
ClearanceMap& clearance_map();

// inidega: sets up and loads the process-wide map: debug mode (dbug.dat); $TMP/dega.new
// deleted and created anew; the clamp height is the safety height of operation n (lizsec on
// the given handle, which is closed again) or, when none is found, H, in both cases plus
// 1.0; then lidega on the handle. Returns the number of sections.
int inidega(int n, int handle, float H);

}  // namespace slopesel
