// The sweep input files: what sweepprep hands to the section sweep (sweepfin2, sweepfin1)
// through the zone temporary directory, in their layouts byte by byte, with the writers
// that sweepprep uses and the readers that the sweep uses.
//
// Six files are read back:
//
//   $TMP/zlm1.tmp   SweepElementRecord    sequential unformatted (segmented), 48 data bytes
//                                         per record, one record per grid element
//   $TMP/zlm2.tmp   SweepGridPointRecord  direct, records of 12 bytes from record 1 on:
//                                         the offset grid points, element after element
//   $TMP/ftp1.tmp   CurveBoxRecord        direct, records of 30 bytes: record 1 the int last
//                                         record number used, records 2 on one box per
//                                         curve block of ftp2
//   $TMP/ftp2.tmp   CurvePointRecord      direct, records of 12 bytes: record 1 the int last
//                                         record number used, then the curve blocks
//   $TMP/para.tmp   SweepWindowFile       text, two free-format lines (thickness range,
//                                         machining window)
//   $TMP/zlmlim.tmp LimitEdgeRecord       sequential unformatted, 16 data bytes per record,
//                                         one limit edge per record
//
// and three are written for the operator only: $TMP/sweep2.tmp (the line " force sweep2"),
// $TMP/u45.tmp and $TMP/u46.tmp (flat-area outlines in the tool-path text layout).
//
// Every number is a 4-byte little-endian IEEE real or two's-complement integer, written
// field by field (never a structure copied whole); the bytes of a direct record beyond its
// fields are written as zeros and ignored on reading. The files are read through the
// numbered units of core/fileunits.h: the caller opens a unit (open_sweep_file or
// create_sweep_file, or its own open) and hands its number to the routines below.
//
// Writers come in the two forms of the unit layer: with a status (returned, and stored in
// the last argument), or without one, where a failure is the unit layer's run-time error
// (one line on standard error, exit code 1).
//
// Readers always report a status. 0 is success; ZF_EOF the end of the data (the end of a
// sequential file, a direct record beyond the end of the file); ZF_OVERFLOW a record
// shorter than its layout, or data that would not fit the caller's capacity; ZF_READ a
// file whose content breaks its layout (a count or record number outside its bounds, a
// curve block that does not end before the last record, a segmented file whose framing is
// broken); other codes come from the unit layer (ZF_NOTOPEN, ZF_NOTFOUND, ...). Every count
// and record number read from a file is checked before it is used, and nothing is read
// past a buffer. sweep_file_error() tells the last failure in one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace sweepprep {

using core::FileStatus;

// ---------------------------------------------------------------------------------------
// The files.

enum class SweepFile {
  elements,     // $TMP/zlm1.tmp, SweepElementRecord
  grid_points,  // $TMP/zlm2.tmp, SweepGridPointRecord
  curve_boxes,  // $TMP/ftp1.tmp, CurveBoxRecord
  curve_points, // $TMP/ftp2.tmp, CurvePointRecord
  window,       // $TMP/para.tmp, SweepWindowFile
  limits,       // $TMP/zlmlim.tmp, LimitEdgeRecord
  force_sweep2, // $TMP/sweep2.tmp
  outline_u45,  // $TMP/u45.tmp
  outline_u46,  // $TMP/u46.tmp
};

// The file's name as the programs give it ("$TMP/zlm1.tmp").
const char* sweep_file_name(SweepFile f);

inline constexpr std::size_t kElementRecordBytes = 48;   // data bytes of a zlm1 record
inline constexpr int kGridPointRecordLength = 12;        // zlm2
inline constexpr int kCurveBoxRecordLength = 30;         // ftp1
inline constexpr int kCurvePointRecordLength = 12;       // ftp2
inline constexpr std::size_t kLimitEdgeRecordBytes = 16; // data bytes of a zlmlim record

// Marker values of the files.
inline constexpr float kMarkerValue = 99999.0f;  // a missing point, a break
inline constexpr float kMarkerLimit = 90000.0f;  // values above it are never coordinates

// Creates the file for writing on the unit, as sweepprep does: the name is resolved
// (resolve_name_f; a file that does not exist yet is no failure) and the file replaced by an
// empty one (segmented for zlm1 and zlmlim, direct with its record length for zlm2, ftp1 and
// ftp2, text for the others). The form without a name takes sweep_file_name(f).
FileStatus create_sweep_file(int unit, SweepFile f, std::string_view name, FileStatus& st);
FileStatus create_sweep_file(int unit, SweepFile f, FileStatus& st);

// Opens the file for reading on the unit, as the sweep does: para.tmp must exist
// (ZF_NOTFOUND otherwise); the others are opened whether or not they exist (a missing one is
// created empty, so it reads as holding no record). The files without a reader are refused
// (ZF_BADMODE).
FileStatus open_sweep_file(int unit, SweepFile f, std::string_view name, FileStatus& st);
FileStatus open_sweep_file(int unit, SweepFile f, FileStatus& st);

// The last failure of a reader or writer of this file set, in one line (empty at start).
const std::string& sweep_file_error();

// ---------------------------------------------------------------------------------------
// $TMP/zlm1.tmp: one record per grid element (a patch or a strip of an offset surface
// grid), 48 bytes of data.
//
//   offset  type  field
//    0      int   nx     points along the fast index of the element's points in zlm2
//    4      int   ny     points along the slow index
//    8      int   first  zlm2 record of the element's first point; its points are the
//                        records first .. first + nx*ny - 1, fast index first
//   12      int   kind   written 0; the sweep reads 0 as 4 (element_kind)
//   16..36  real  xmin, xmax, ymin, ymax, zmin, zmax: the box of the element's points
//                        widened by 1.0 on every side
//   40      int   reserved, written 0
//   44      int   reserved, written 0
struct SweepElementRecord {
  int nx = 0;
  int ny = 0;
  int first = 0;
  int kind = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;
  int reserved1 = 0;
  int reserved2 = 0;
};

void encode_element(const SweepElementRecord& r, std::uint8_t* out);  // 48 bytes
SweepElementRecord decode_element(const std::uint8_t* in);            // 48 bytes

FileStatus write_element(int unit, const SweepElementRecord& r, FileStatus& st);
void write_element(int unit, const SweepElementRecord& r);

// Reads the next record. ZF_EOF at the end of the file; ZF_OVERFLOW for a record shorter
// than 48 bytes (an empty one among them; the record is passed); ZF_READ for a broken
// segmented framing (on a unit opened by open_sweep_file, a record longer than 48 bytes
// too), or for a record whose counts cannot describe points (nx or ny below 1, first
// below 1, or first + nx*ny - 1 beyond the largest record number): r then holds the fields
// as read. `decoded`, when given, tells the two kinds of failure apart: false when the
// record did not read (the unit layer's failure, last_unit_error()), true when it read
// whole and its counts were refused. On a unit opened with a larger bound, a record longer
// than 48 bytes gives its first 48.
FileStatus read_element(int unit, SweepElementRecord& r, FileStatus& st, bool* decoded = nullptr);

// The number of points of a checked element (nx*ny), 0 for an element that fails the
// checks of read_element.
long long element_point_count(const SweepElementRecord& r);

// The kind the sweep works with: a stored 0 is read as 4.
inline int element_kind(const SweepElementRecord& r) { return r.kind == 0 ? 4 : r.kind; }

// ---------------------------------------------------------------------------------------
// $TMP/zlm2.tmp: one offset grid point per direct record of 12 bytes (x, y, z), from
// record 1 on, in element order; the points of neighbouring patches repeat the shared
// border rows and columns.
struct SweepGridPointRecord {
  float x = 0, y = 0, z = 0;
};

FileStatus write_grid_point(int unit, long long rec, const SweepGridPointRecord& p, FileStatus& st);
void write_grid_point(int unit, long long rec, const SweepGridPointRecord& p);

// Reads record rec (1 or more; ZF_READ below 1, ZF_EOF beyond the file's end).
FileStatus read_grid_point(int unit, long long rec, SweepGridPointRecord& p, FileStatus& st);

// Reads the element's nx*ny points (records first on) into out[0 ..]. ZF_READ when the
// element fails the checks of read_element, ZF_OVERFLOW (nothing read) when its points do
// not fit `capacity`, ZF_EOF when the file ends before its last point (out then holds the
// points before).
FileStatus read_element_points(int unit, const SweepElementRecord& e, SweepGridPointRecord* out,
                               std::size_t capacity, FileStatus& st);

// ---------------------------------------------------------------------------------------
// $TMP/ftp1.tmp and $TMP/ftp2.tmp, the boundary curves.
//
// ftp1, direct records of 30 bytes:
//   record 1    offset 0   int   the last record number used in the file (1: no block)
//   record k>1  offsets 0..20 real xmin, xmax, ymin, ymax, zmin, zmax: the block's box (its
//                             points' box widened by 0.2 on all six sides; a flat-area
//                             outline has -99999 / 99999, told by xmin below -90000)
//               offset 24  int   start: the ftp2 record just before the block's first count
//               offset 28  2 unused bytes
//
// ftp2, direct records of 12 bytes:
//   record 1    int   the last record number used in the file (1: no block)
//   then the blocks, one after the other: runs, each a count record then its point records,
//   a count record of 0 ends the block
//   count       int m (bytes 0-3; bytes 4-11 unused): the point records that follow
//   point       real x, y, z; a break in a run is the point (99999, 99999, 99999)
struct CurveBoxRecord {
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;
  int start = 0;
};

struct CurvePointRecord {
  float x = 0, y = 0, z = 0;
};

// Whether a point is a marker (a coordinate above 90000), not a position. The sweep takes a
// segment of a run only between two points that are not markers.
inline bool is_marker(const CurvePointRecord& p) { return p.x > kMarkerLimit || p.y > kMarkerLimit || p.z > kMarkerLimit; }

// Record 1 of ftp1 or ftp2: the last record number used (zero bytes up to the record's
// length).
FileStatus write_last_record(int unit, int last, FileStatus& st);
void write_last_record(int unit, int last);

// A box record k (2 or more: ZF_OVERFLOW, nothing written, for k below 2).
FileStatus write_curve_box(int unit, long long k, const CurveBoxRecord& b, FileStatus& st);
void write_curve_box(int unit, long long k, const CurveBoxRecord& b);

// A count record (m, then 8 zero bytes) and a point record at record rec (2 or more).
FileStatus write_curve_count(int unit, long long rec, int m, FileStatus& st);
void write_curve_count(int unit, long long rec, int m);
FileStatus write_curve_point(int unit, long long rec, const CurvePointRecord& p, FileStatus& st);
void write_curve_point(int unit, long long rec, const CurvePointRecord& p);

// The two curve files opened for reading, with their last record numbers: the reader of the
// sweep's curve selection and crossings. Boxes are read by number, runs by ftp2 record
// number; every number is checked against the file's last record.
class CurveFiles {
 public:
  // Reads record 1 of ftp1 (on box_unit) and of ftp2 (on point_unit), both open. ZF_READ
  // when a last record number is below 1; ZF_EOF when a file has no record 1 (an empty
  // file). Nothing else can be read until open succeeds.
  FileStatus open(int box_unit, int point_unit, FileStatus& st);

  bool is_open() const { return open_; }
  int last_box() const { return last_box_; }      // boxes are records 2 .. last_box
  int last_point() const { return last_point_; }  // blocks lie in records 2 .. last_point
  int box_count() const { return open_ ? last_box_ - 1 : 0; }

  // Box record k (2 .. last_box, else ZF_READ). ZF_READ too when its start does not name a
  // record of ftp2 before a count record (start below 1 or start + 1 beyond last_point).
  FileStatus read_box(long long k, CurveBoxRecord& b, FileStatus& st) const;

  // The count record at rec (2 .. last_point): ZF_READ when m is negative or its m point
  // records would pass last_point.
  FileStatus read_count(long long rec, int& m, FileStatus& st) const;
  // The point record at rec (2 .. last_point).
  FileStatus read_point(long long rec, CurvePointRecord& p, FileStatus& st) const;

  // The block that starts after ftp2 record `start`, appended to `out` in the form of the
  // sweep's curve-point buffer: for each run a count entry (x = m, y = z = 0) followed by its
  // m points, and a count entry 0 at the end. ZF_READ when the block does not end with a
  // count record 0 at or before last_point (or a count breaks its bounds); ZF_OVERFLOW when
  // out would grow beyond max_entries. On any failure out is left as it was.
  FileStatus read_block(long long start, std::vector<CurvePointRecord>& out, std::size_t max_entries,
                        FileStatus& st) const;

 private:
  FileStatus check_point_record(long long rec, FileStatus& st) const;
  bool open_ = false;
  int box_unit_ = 0;
  int point_unit_ = 0;
  int last_box_ = 0;
  int last_point_ = 0;
};

// ---------------------------------------------------------------------------------------
// $TMP/para.tmp: two free-format lines, each starting with a blank:
//   line 1: tmin, tmax (the thickness range; 99999 and -99999 when no entity was kept)
//   line 2: xmin, xmax, ymin, ymax (the machining window in the computation frame)
struct SweepWindowFile {
  float tmin = 0, tmax = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// Writes the two lines to the unit (open for writing).
FileStatus write_window(int unit, const SweepWindowFile& w, FileStatus& st);
void write_window(int unit, const SweepWindowFile& w);

// Reads the two lines from the unit (open for reading) from where it stands, free format
// (blanks or commas).
FileStatus read_window(int unit, SweepWindowFile& w, FileStatus& st);

// The sweep's whole reading: opens the file (status old) on the unit, rewinds, reads the two
// lines and closes the unit. ZF_NOTFOUND when the file does not exist.
FileStatus read_window_file(int unit, std::string_view name, SweepWindowFile& w, FileStatus& st);

// ---------------------------------------------------------------------------------------
// $TMP/zlmlim.tmp: one limit edge (x1, y1)-(x2, y2) per record of 16 data bytes (four
// reals): the edges of the limit polylines, then, on request, the four edges of their
// widened bounding rectangle counter-clockwise from (xmin, ymin).
struct LimitEdgeRecord {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

FileStatus write_limit_edge(int unit, const LimitEdgeRecord& e, FileStatus& st);
void write_limit_edge(int unit, const LimitEdgeRecord& e);

// The four edges of the rectangle, counter-clockwise from (xmin, ymin): (xmin, ymin, xmax,
// ymin), (xmax, ymin, xmax, ymax), (xmax, ymax, xmin, ymax), (xmin, ymax, xmin, ymin).
FileStatus write_limit_rectangle(int unit, float xmin, float xmax, float ymin, float ymax, FileStatus& st);
void write_limit_rectangle(int unit, float xmin, float xmax, float ymin, float ymax);

// Reads the next record: ZF_EOF at the end, ZF_OVERFLOW for a record shorter than 16 bytes.
FileStatus read_limit_edge(int unit, LimitEdgeRecord& e, FileStatus& st);

// Reads every record from the unit's position on into `edges` (replacing its content) until
// the end of the file or the first record that cannot be read, then rewinds the unit, so
// that the next call reads the whole file again. Returns 0 at the end of the file, else the
// failure (the edges before it are kept).
FileStatus read_limit_edges(int unit, std::vector<LimitEdgeRecord>& edges, FileStatus& st);

// ---------------------------------------------------------------------------------------
// The files without a reader.

// $TMP/sweep2.tmp: written, on the unit, with the one free-format line " force sweep2";
// the unit is closed.
FileStatus write_force_sweep2(int unit, std::string_view name, FileStatus& st);
FileStatus write_force_sweep2(int unit, FileStatus& st);

// $TMP/u45.tmp and $TMP/u46.tmp: the header line "(f10.3,2i10,i6)" with 0.0, 0, 0, 0
// (written on a unit open for writing), then, in u46, per flat-area outline its points as
// "(3f10.3,i6)" lines (x, y, flat height, -1003) and its breaks and its end as the marker
// line (99999.0, 99999.0, 99999.0, 9999).
inline constexpr int kOutlinePointCode = -1003;
inline constexpr int kOutlineMarkerCode = 9999;
FileStatus write_outline_header(int unit, FileStatus& st);
void write_outline_header(int unit);
FileStatus write_outline_point(int unit, float x, float y, float z, FileStatus& st);
void write_outline_point(int unit, float x, float y, float z);
FileStatus write_outline_marker(int unit, FileStatus& st);
void write_outline_marker(int unit);

}  // namespace sweepprep
