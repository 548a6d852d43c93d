// The pass output files of the section sweep, the table in which a projection strategy
// collects the points of one section path, and the routines that finish a path and write it.
//
// Four files, every one a segmented sequential file (core/segmented.h) of 4-byte
// little-endian reals and integers, written through the numbered units of core/fileunits.h:
//
//   SweepPathFile      unit 10  outil<n>.usi in the work zone (outil<n>.usiNEW with strategy
//                               code 601 and $TMP/con3d.tmp): the passes
//     header            real tool value; int direction flag         (written once, first)
//     path start        real section position
//     path point        real u; real z                              (0 or more)
//     path end          real 99999.0; real 99999.0; int 99999
//
//   ClearancePathFile  unit 55  $TMP/dega.res (not written when $TMP/dega.tmp exists): the
//                               clearance map, the same records with the clearance height c
//                               in place of z
//
//   CornerPointFile    unit 12  $TMP/t1.res (direction flag 0) or $TMP/t2.res, or, without
//                               $TMP/con3d.tmp, outil<n>.usiNEW
//     header            real tool value; int direction flag
//     corner            real position; real u; real z; real corner factor x 10000.0
//     path end          real 99999.0 four times
//
//   SectionResultFile  unit 57  $TMP/section.res (section mode only): the raw sections
//     header            int 1 when the direction flag is not 0, else 0
//     separator         real 99999.0 five times                     (once per section)
//     boundary interval real position; real u1; real 99999.0; real u2; real 99999.0
//     segment           real position; real u1; real z1; real u2; real z2
//
// The direction flag is operation parameter 8 truncated (0: sections of constant x, the
// abscissa u along a section is y; 1: sections of constant y, u is x); the section position
// is the constant coordinate of the section; the tool value is operation parameter 3 as
// read from the parameter file.
//
// Writes are not checked by the program: a failed write (or open) ends the run with the unit
// layer's run-time error (one line on standard error, exit code 1), except in the forms that
// take a status.
//
// The readers follow the reading of the slope selection: after the header, a section is a
// start record whose first value is at most 90000.0 (records whose first value is above it
// are passed over), then (u, value) records up to and including the one whose u is above
// 90000.0 (the path end; only its first two values are read). Readers report a status: 0,
// ZF_EOF at the end of the file between sections, ZF_OVERFLOW for a record shorter than its
// layout or a section with more points than the caller's capacity, ZF_READ for a file that
// ends inside a section or whose segmented framing is broken, and the unit layer's codes
// (ZF_NOTOPEN, ...). pass_file_error() tells the last failure in one line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace sweep {

using core::FileStatus;

// ---------------------------------------------------------------------------------------
// Values and names.

inline constexpr float kPassMarker = 99999.0f;       // end of a pass, separator, no value
inline constexpr int kPassEndCode = 99999;           // the integer of a path end record
inline constexpr float kPassMarkerLimit = 90000.0f;  // a height whose magnitude is above it is
                                                     // a gap in a pass; u above it, an end
inline constexpr float kBoundaryHeight = 99998.0f;   // the heights of a boundary interval
inline constexpr float kCornerFactorScale = 10000.0f;
// The longest record of a path file (SweepPathFile, ClearancePathFile): the path end, two
// reals and an integer. The readers of those files open them with this bound.
inline constexpr std::size_t kPathRecordMaxBytes = 12;

// The units on which the sweep's main program opens the files.
inline constexpr int kPassUnit = 10;
inline constexpr int kCornerUnit = 12;
inline constexpr int kClearanceUnit = 55;
inline constexpr int kSectionUnit = 57;

// The four files by name, and the unit of each.
enum class PassOutput { SweepPathFile, ClearancePathFile, CornerPointFile, SectionResultFile };
constexpr int unit_of(PassOutput file) {
  switch (file) {
    case PassOutput::SweepPathFile: return kPassUnit;
    case PassOutput::ClearancePathFile: return kClearanceUnit;
    case PassOutput::CornerPointFile: return kCornerUnit;
    case PassOutput::SectionResultFile: return kSectionUnit;
  }
  return 0;
}

inline constexpr const char* kClearanceFileName = "$TMP/dega.res";
inline constexpr const char* kSectionFileName = "$TMP/section.res";
inline constexpr const char* kClearanceOffFlagName = "$TMP/dega.tmp";

// "$ZLMZONE/outil<n>.usi" (core::tool_file_name), or ".usiNEW" for the corner strategy.
std::string sweep_path_file_name(int operation, bool corner_strategy);
// "$TMP/t1.res" for direction flag 0, "$TMP/t2.res" otherwise.
const char* corner_file_name(int direction);

// The last failure of an open or a reader of these files, in one line (empty at start).
const std::string& pass_file_error();
// Ends the run with the unit layer's run-time error (exit code 1) for the last failure of a
// reader on the unit: the unit layer's own line when one of its statements failed (a file
// cut short of its end mark, a broken segment), else the reader's reason on the unit (a
// record shorter than its layout, the end mark inside a section).
[[noreturn]] void pass_file_run_time_error(int unit);

// ---------------------------------------------------------------------------------------
// Opening (the main program decides each output's life):
//   outil<n>.usi         remove_pass_output at start in every mode, then, unless the
//                        strategy code is 601, create_pass_output (removing first changes
//                        nothing more);
//   outil<n>.usiNEW      create_pass_output without removing: a file left over from an
//                        earlier run makes the creation fail;
//   t1.res, t2.res       create_pass_output, removed first;
//   dega.res             create_pass_output, removed first;
//   section.res          open_section_output: opened whether or not it exists and written
//                        from its start (the first record written cuts the rest away).
// Names are resolved as the programs do (a name with $TMP or $ZLMZONE is expanded; a file
// that does not exist yet is no failure).

// Deletes the file; a file that does not exist is no failure (0).
FileStatus remove_pass_output(std::string_view name, FileStatus& st);

// Creates the file as a new segmented file on the unit (ZF_CREATE when it exists), after
// deleting it when remove_first is set.
FileStatus create_pass_output(int unit, std::string_view name, bool remove_first, FileStatus& st);
void create_pass_output(int unit, std::string_view name, bool remove_first);

// Opens $TMP/section.res (or the name given) for writing from its start on the unit.
FileStatus open_section_output(int unit, std::string_view name, FileStatus& st);
void open_section_output(int unit, std::string_view name = kSectionFileName);

// ---------------------------------------------------------------------------------------
// Records.

// The header of the pass, clearance and corner files: (tool value, direction flag).
void write_path_header(int unit, float tool_value, int direction);
void write_path_start(int unit, float position);
void write_path_point(int unit, float u, float value);  // value: z, or c in the clearance map
void write_path_end(int unit);                          // (99999.0, 99999.0, 99999)

// A corner: (position, u, z, factor x 10000.0); the end of a corner path: four 99999.0.
void write_corner(int unit, float position, float u, float z, float factor);
void write_corner_end(int unit);

// The header of the section file: 1 when the direction flag is not 0, else 0.
void write_section_header(int unit, int direction);
void write_section_separator(int unit);  // five 99999.0
void write_boundary_interval(int unit, float position, float u1, float u2);
void write_section_segment(int unit, float position, float u1, float z1, float u2, float z2);

// ---------------------------------------------------------------------------------------
// PathPointTable: the points of the current section path, one path at a time.

// The kind of a path point.
enum : std::int16_t {
  kOrdinaryPoint = 0,
  kLevelPoint = 5,       // inserted by the level splitting (decou)
  kSegmentEndPoint = 6,  // placed by the adaptive projection at a section segment's end
};

struct PathPoint {
  float u = 0;  // abscissa along the section
  float z = 0;  // height of the tool's reference point; 99999.0, or any magnitude above
                // 90000.0, where the tool does not cut
  float c = 0;  // clearance height (the height before walls and the extent are blanked)
};

class PathPointTable {
 public:
  static constexpr int kCapacity = 20000;

  // The number of points of the current path, 0 to kCapacity. Every routine checks it
  // before use: above the capacity is the table's overflow report (path_table_overflow).
  int count = 0;

  // Point i and its kind, i from 1 to kCapacity (an index above the capacity is the
  // overflow report; one below 1 a fatal error).
  PathPoint& point(int i) { return points_[index(i)]; }
  const PathPoint& point(int i) const { return points_[index(i)]; }
  std::int16_t& kind(int i) { return kinds_[index(i)]; }
  std::int16_t kind(int i) const { return kinds_[index(i)]; }

  // Appends a point; the one after the 20000th is the overflow report.
  void append(float u, float z, float c, std::int16_t kind = kOrdinaryPoint);
  void clear() { count = 0; }

  // The storage, point 1 first.
  PathPoint* points() { return points_.data(); }
  const PathPoint* points() const { return points_.data(); }
  std::int16_t* kinds() { return kinds_.data(); }
  const std::int16_t* kinds() const { return kinds_.data(); }

 private:
  static std::size_t index(int i);
  std::array<PathPoint, kCapacity> points_{};
  std::array<std::int16_t, kCapacity> kinds_{};
};

// The process-wide table of the sweep (never destroyed).
PathPointTable& path_points();

// The table's overflow report: the console line " ngt", count, "to many points call your
// support" (free format), the trail messages "ngt to many points call your support" and
// "try to reduce the window " (ecmess), then ecerr with error number 100 and "sortie": the
// run stops (exit code 0, $TMP/erreur.tmp left).
[[noreturn]] void path_table_overflow(int count);

// The clearance-off switch: set by the main program when $TMP/dega.tmp exists at start
// (off at start). While it is on, ecdega writes nothing.
void set_clearance_off(bool off);
bool clearance_off();

// ---------------------------------------------------------------------------------------
// Finishing and writing a path.

// Finishes the path of the table (the adaptive strategies): the overflow report when its
// count is above 20000; the level splitting when the level step is below 99.0 (negative
// values included); redpoly with tolerance 0.0001 and length limit 100.0, twice; redpoly
// with length limit 100.0 and the tolerance when it is below 0.002, else half of it. The
// position and orientation take no part in it. tolerance is operation parameter 9, level
// step operation parameter 12 as the main program adjusted it.
void finpass(PathPointTable& t, float position, int orientation, float tolerance, float level_step);

// Level splitting with level step s: between consecutive points below 90000.0 inserts the
// points where the path crosses a level u = k*s (flat pieces, |du| > |dz|) or z = k*s (steep
// pieces, |du| <= |dz|, only while |dz| < 5.0), of kind 5; a point lying on a level (within
// 0.01) before a piece takes kind 5. The clearance column stays as it was. More than 20000
// points after splitting: the console line "erreur in decou", then the overflow report.
void decou(PathPointTable& t, float level_step);

// Reduction of the path in place by a chord test from anchor to anchor with the squared
// tolerance tol^2, lowered to 1e-6 over a level point (kind 5), to 1e-8 over a segment end
// point (kind 6) or after a step longer than 5.0, and to 0 once the chord's length (sum of
// |du| + |dz|) passes the length limit; a chord also ends at a point whose u is above
// 90000.0 (and after one), after more than 100 points, and where consecutive segments turn
// by more than the angle whose cosine is 0.99. The first and last points are kept; kept
// points carry their kinds and their three values. Nothing happens to a path of 1 point.
void redpoly(PathPointTable& t, float tolerance, float length_limit);

// Writes the path to the pass file (unit 10): leading and trailing points whose height
// magnitude is above 90000.0 are left out, points between are written as they stand (a gap
// as (u, 99999.0)); nothing at all when fewer than two points remain; orientation -1 writes
// the points from the last to the first.
void ecpass(const PathPointTable& t, float position, int orientation);
void ecpass(int unit, const PathPointTable& t, float position, int orientation);

// Writes the clearance path to the clearance map (unit 55), unless the clearance-off switch
// is on: the start record, point 1, the points where a chord over (u, c) must end (more than
// 10 points, or a point between farther than 0.2 from it), point n (n >= 2), the end record.
void ecdega(const PathPointTable& t, float position);
void ecdega(int unit, const PathPointTable& t, float position);

// ---------------------------------------------------------------------------------------
// The raw section of section mode.

// One entry of the section segment table (IntersectionTable) of the projection kernel.
inline constexpr std::int16_t kBoundaryIntervalKind = 40;
inline constexpr int kSectionSegmentCapacity = 100000;
struct SectionSegment {
  float u1 = 0, z1 = 0, u2 = 0, z2 = 0;
  std::int16_t kind = 0;  // 40 boundary interval (heights 99998.0), 100 offset surface, 3
                          // wall, 4 flat outline
};

// Writes the section (entries 1 to m, table[0] to table[m - 1]) to the section file (unit
// 57): the separator; every boundary interval (kind 40) in table order; then, after cutting
// the other segments by each interval in turn (a segment wholly inside is dropped, one
// crossing an end is cut there, one spanning the interval becomes two, the second appended
// to the table so that m grows), every entry whose z1 is below 90000.0. The capacity is
// table.size(); a piece beyond it is the table's overflow report (error 100 "lr").
void ecsection(std::span<SectionSegment> table, int& m, float position);
void ecsection(int unit, std::span<SectionSegment> table, int& m, float position);

// ---------------------------------------------------------------------------------------
// Geometry.

// Squared distance of (xp, yp) from the line through (x1, y1) and (x2, y2), computed in
// double precision as |p|^2 - (p.d)^2 / |d|^2; not a number for a zero-length d (which every
// caller takes as lying within its tolerance, since no comparison holds for it).
float distlig(float x1, float y1, float x2, float y2, float xp, float yp);
// Cosine of the angle between P1->P2 and P2->P3; 1.0 when the product of their lengths is
// below 0.0001. (The abscissas first, then the ordinates.)
float angseg(float x1, float x2, float x3, float y1, float y2, float y3);
// Distance of two 3-D points.
float distpp(const float p[3], const float q[3]);

// ---------------------------------------------------------------------------------------
// Readers of the pass file and the clearance map (the caller opens the unit, segmented).

struct PathFileHeader {
  float tool_value = 0;
  int direction = 0;
};

struct PathRecordPoint {
  float u = 0;
  float value = 0;  // z in the pass file, c in the clearance map
};

struct PathSection {
  float position = 0;
  std::vector<PathRecordPoint> points;
};

enum class PathRecordKind { header, start, point, end };

struct PathRecord {
  PathRecordKind kind = PathRecordKind::header;
  PathFileHeader header;  // kind header
  float position = 0;     // kind start
  PathRecordPoint point;  // kind point; for the end record the two values read
};

class PathFileReader {
 public:
  explicit PathFileReader(int unit) : unit_(unit) {}

  // Reads the header record (the first record; at least 8 bytes). ZF_EOF for a file without
  // a record. Nothing else can be read before it.
  FileStatus read_header(PathFileHeader& h, FileStatus& st);

  // The next record in its place: the header first, then, per section, its start, its
  // points and its end. Between sections, a record whose first value is above 90000.0 is
  // passed over. ZF_EOF at the end of the file between sections; ZF_READ when the file ends
  // inside a section.
  FileStatus next_record(PathRecord& r, FileStatus& st);

  // The next whole section (the header is read first when it was not). Its points beyond
  // max_points are not kept: the section is read to its end all the same and the result is
  // ZF_OVERFLOW. ZF_EOF when no section is left.
  FileStatus next_section(PathSection& s, std::size_t max_points, FileStatus& st);

  const PathFileHeader& header() const { return header_; }
  bool inside_section() const { return state_ == State::inside; }

 private:
  enum class State { before_header, between, inside };
  int unit_;
  State state_ = State::before_header;
  PathFileHeader header_;
};

}  // namespace sweep
