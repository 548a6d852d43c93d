// The sweep input files: layouts, writers and readers.
#include "sweepprep/sweepfiles.h"

#include <climits>
#include <cstring>

#include "core/failure_text.h"
#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/search.h"
#include "core/segmented.h"
#include "core/fileunits.h"
#include "passlink/toolpath.h"
#include "platform/process.h"

// Opens, writes and reads back the sweep's input files, turning records into fixed little-endian
// bytes, direct-access fields or text lines. A table keyed by SweepFile gives each file its name,
// access and record length, and the create and open calls go through it. Element records point
// into the grid-point file by first record and size, and curve boxes point into the curve-point
// file, so readers check these links before following them. In both curve files record 1 holds the
// last record number, which must be written before CurveFiles::open can bound its reads. Failures
// come back as a status, with their text in one shared place.
ZLM_IDENT("sweepfiles.cpp ZLM")

namespace sweepprep {

namespace {

using core::ZF_BADMODE;
using core::ZF_EOF;
using core::ZF_OVERFLOW;
using core::ZF_READ;

// The failure text of these files (never destroyed) and the status helpers that keep it.
core::FailureText& failures() {
  // One text serves every function here, so a later failure replaces an earlier one. Code that
  // does more unit work after a failure therefore copies the text first and puts it back. The
  // object is allocated and never freed, so it stays usable while other static objects are
  // destroyed at exit.
  static core::FailureText* text = new core::FailureText;
  return *text;
}

std::string num(long long v) { return std::to_string(v); }

// What a unit must be opened with for one file. A record_length of 0 goes with the sequential
// files, whose records have no fixed length given at opening; the direct files need theirs to find
// a record by number. With read_back false, open_sweep_file refuses the file.
struct FileForm {
  const char* name;
  core::Access access;
  core::Form form;
  int record_length;
  bool read_back;
};

FileForm form_of(SweepFile f) {
  using core::Access;
  using core::Form;
  // There is no default case, so a compiler that checks enum switches can report a newly added
  // SweepFile. A value outside the enum falls through to the form with an empty name below.
  switch (f) {
    case SweepFile::elements: return {"$TMP/zlm1.tmp", Access::sequential, Form::unformatted, 0, true};
    case SweepFile::grid_points: return {"$TMP/zlm2.tmp", Access::direct, Form::unformatted, kGridPointRecordLength, true};
    case SweepFile::curve_boxes: return {"$TMP/ftp1.tmp", Access::direct, Form::unformatted, kCurveBoxRecordLength, true};
    case SweepFile::curve_points: return {"$TMP/ftp2.tmp", Access::direct, Form::unformatted, kCurvePointRecordLength, true};
    case SweepFile::window: return {"$TMP/para.tmp", Access::sequential, Form::formatted, 0, true};
    case SweepFile::limits: return {"$TMP/zlmlim.tmp", Access::sequential, Form::unformatted, 0, true};
    case SweepFile::force_sweep2: return {"$TMP/sweep2.tmp", Access::sequential, Form::formatted, 0, false};
    case SweepFile::outline_u45: return {"$TMP/u45.tmp", Access::sequential, Form::formatted, 0, false};
    case SweepFile::outline_u46: return {"$TMP/u46.tmp", Access::sequential, Form::formatted, 0, false};
  }
  return {"", Access::sequential, Form::formatted, 0, false};
}

// Shared by creating and opening. The layout comes from f and not from name, so a file kept under
// another name still gets the access, form and record length of its kind. If the name cannot be
// resolved, st gets that code and no unit is opened.
FileStatus open_as(int unit, SweepFile f, std::string_view name, core::OpenStatus status, FileStatus& st) {
  std::string full;
  if (FileStatus r = 0; failures().resolve(name, full, r) < 0) {
    st = r;
    return r;
  }
  FileForm form = form_of(f);
  core::OpenOptions spec;
  spec.status = status;
  spec.access = form.access;
  spec.form = form.form;
  spec.record_length = form.record_length;
  // The segmented files read back hold records of one layout each: a longer record is
  // refused before it is held.
  if (f == SweepFile::elements) spec.max_record = kElementRecordBytes;
  // The limit file gets the same cap as the element file, with the size of its own record; the
  // other files keep the default of OpenOptions.
  if (f == SweepFile::limits) spec.max_record = kLimitEdgeRecordBytes;
  FileStatus r;
  return failures().unit_result(st, core::open_unit(unit, full, spec, r));
}

// Little-endian field encoding.
void put_int(std::uint8_t* p, int v) { core::put_i32(p, v); }
void put_real(std::uint8_t* p, float v) { core::put_f32(p, v); }

// The largest record number of a direct file.
constexpr long long kMaxRecord = INT_MAX;

}  // namespace

// The returned pointer refers to a string literal, so it stays valid for the whole run and must
// not be freed.
const char* sweep_file_name(SweepFile f) { return form_of(f).name; }

// This is a reference to the shared text, not a snapshot: the next failure in these functions
// changes what it shows. Copy the string to keep it.
const std::string& sweep_file_error() { return failures().text(); }

// Opened with the replace status, so what an earlier run left under this name is discarded. To
// read or extend existing records, use open_sweep_file.
FileStatus create_sweep_file(int unit, SweepFile f, std::string_view name, FileStatus& st) {
  return open_as(unit, f, name, core::OpenStatus::replace, st);
}

FileStatus create_sweep_file(int unit, SweepFile f, FileStatus& st) {
  return create_sweep_file(unit, f, sweep_file_name(f), st);
}

FileStatus open_sweep_file(int unit, SweepFile f, std::string_view name, FileStatus& st) {
  FileForm form = form_of(f);
  // Refused before any unit is touched, so asking for one of the operator's files leaves the unit
  // as it was.
  if (!form.read_back)
    return failures().fail(st, ZF_BADMODE, std::string(form.name) + " is written for the operator only; nothing reads it");
  // Only the window file is opened as an old file, so a missing one is reported here and not later
  // as an empty read. The others are opened with status unknown.
  return open_as(unit, f, name, f == SweepFile::window ? core::OpenStatus::old_file : core::OpenStatus::unknown, st);
}

FileStatus open_sweep_file(int unit, SweepFile f, FileStatus& st) {
  return open_sweep_file(unit, f, sweep_file_name(f), st);
}

// ---------------------------------------------------------------------------------------
// Elements.

void encode_element(const SweepElementRecord& r, std::uint8_t* out) {
  // Twelve fields of four bytes, 48 in all, so out must have room for that many. The offsets are
  // written out by hand and must match decode_element exactly; a field moved in one and not in the
  // other would be read as its neighbour.
  put_int(out + 0, r.nx);
  put_int(out + 4, r.ny);
  put_int(out + 8, r.first);
  put_int(out + 12, r.kind);
  put_real(out + 16, r.xmin);
  put_real(out + 20, r.xmax);
  put_real(out + 24, r.ymin);
  put_real(out + 28, r.ymax);
  put_real(out + 32, r.zmin);
  put_real(out + 36, r.zmax);
  put_int(out + 40, r.reserved1);
  put_int(out + 44, r.reserved2);
}

SweepElementRecord decode_element(const std::uint8_t* in) {
  SweepElementRecord r;
  r.nx = core::get_i32(in + 0);
  r.ny = core::get_i32(in + 4);
  r.first = core::get_i32(in + 8);
  r.kind = core::get_i32(in + 12);
  r.xmin = core::get_f32(in + 16);
  r.xmax = core::get_f32(in + 20);
  r.ymin = core::get_f32(in + 24);
  r.ymax = core::get_f32(in + 28);
  r.zmin = core::get_f32(in + 32);
  r.zmax = core::get_f32(in + 36);
  r.reserved1 = core::get_i32(in + 40);
  r.reserved2 = core::get_i32(in + 44);
  return r;
}

FileStatus write_element(int unit, const SweepElementRecord& r, FileStatus& st) {
  std::uint8_t b[kElementRecordBytes];
  encode_element(r, b);
  FileStatus s;
  return failures().unit_result(st, core::write_record_bytes(unit, b, sizeof b, s));
}

// The overloads without a status argument call the core routine without one too, so the caller
// gets nothing to test. Use the overload with st where a failed write has to be handled.
void write_element(int unit, const SweepElementRecord& r) {
  std::uint8_t b[kElementRecordBytes];
  encode_element(r, b);
  core::write_record_bytes(unit, b, sizeof b);
}

long long element_point_count(const SweepElementRecord& r) {
  // A result of 0 means the record is unusable, not merely empty: sizes and record numbers start
  // at 1, so nothing valid gives 0.
  if (r.nx < 1 || r.ny < 1 || r.first < 1) return 0;
  long long n = static_cast<long long>(r.nx) * r.ny;  // at most (2^31 - 1)^2: fits
  // kMaxRecord - first + 1 is the number of records from first to the largest one. With first 1,
  // an 11 x 11 element gives 121 and passes; with first 2147483647 a single record is left, so
  // only a 1 x 1 element passes.
  if (n > kMaxRecord - r.first + 1) return 0;
  return n;
}

FileStatus read_element(int unit, SweepElementRecord& r, FileStatus& st, bool* decoded) {
  std::uint8_t b[kElementRecordBytes];
  FileStatus s;
  // decoded separates the two kinds of failure. It stays false when no record could be read, end
  // of file included, and is true when a record was read but its sizes or first record were
  // rejected; in that case r holds the rejected values for the caller to report.
  if (decoded) *decoded = false;
  if (core::read_record_bytes(unit, b, sizeof b, s) < 0) return failures().unit_result(st, s);
  r = decode_element(b);
  if (decoded) *decoded = true;
  if (element_point_count(r) == 0)
    return failures().fail(st, ZF_READ,
                "element record with nx " + num(r.nx) + ", ny " + num(r.ny) + ", first " + num(r.first) +
                    " names no points of the grid-point file");
  return core::status_ok(st);
}

// ---------------------------------------------------------------------------------------
// Grid points.

FileStatus write_grid_point(int unit, long long rec, const SweepGridPointRecord& p, FileStatus& st) {
  FileStatus s;
  return failures().unit_result(st, core::write_direct(unit, rec, {p.x, p.y, p.z}, s));
}

void write_grid_point(int unit, long long rec, const SweepGridPointRecord& p) {
  core::write_direct(unit, rec, {p.x, p.y, p.z});
}

FileStatus read_grid_point(int unit, long long rec, SweepGridPointRecord& p, FileStatus& st) {
  if (rec < 1 || rec > kMaxRecord) return failures().fail(st, ZF_READ, "grid-point record number " + num(rec) + " is out of range");
  FileStatus s;
  float v[3];
  if (core::read_direct(unit, rec, {&v[0], &v[1], &v[2]}, s) < 0) return failures().unit_result(st, s);
  p = {v[0], v[1], v[2]};
  return core::status_ok(st);
}

// Reads the points of one element in file order, from record first onwards: an 11 x 11 element
// with first 122 takes records 122 to 242. capacity counts points, not bytes. If a read fails
// partway, the points before it are already in out.
FileStatus read_element_points(int unit, const SweepElementRecord& e, SweepGridPointRecord* out,
                               std::size_t capacity, FileStatus& st) {
  long long n = element_point_count(e);
  if (n == 0)
    return failures().fail(st, ZF_READ,
                "element record with nx " + num(e.nx) + ", ny " + num(e.ny) + ", first " + num(e.first) +
                    " names no points of the grid-point file");
  // n is at least 1 here, so the cast to unsigned keeps its value and the comparison with the
  // unsigned capacity is exact. The test comes before the loop, so an element that is too large
  // writes nothing into out.
  if (static_cast<unsigned long long>(n) > capacity)
    return failures().fail(st, ZF_OVERFLOW, "the element's " + num(n) + " points do not fit " + num(static_cast<long long>(capacity)));
  for (long long i = 0; i < n; ++i) {
    if (read_grid_point(unit, e.first + i, out[i], st) < 0) return st;
  }
  return core::status_ok(st);
}

// ---------------------------------------------------------------------------------------
// Curve files: writing.

FileStatus write_last_record(int unit, int last, FileStatus& st) {
  // Record 1 is kept for this number and the data starts at record 2, so a file without data has
  // last equal to 1. Write it once the final record number is known, because the readers reject
  // anything beyond it.
  FileStatus s;
  return failures().unit_result(st, core::write_direct(unit, 1, {last}, s));
}

void write_last_record(int unit, int last) { core::write_direct(unit, 1, {last}); }

namespace {

// Six reals and the start record, in the order CurveFiles::read_box decodes them; a change here
// has to be made there as well.
void encode_box(const CurveBoxRecord& b, std::uint8_t* out) {  // 28 bytes
  put_real(out + 0, b.xmin);
  put_real(out + 4, b.xmax);
  put_real(out + 8, b.ymin);
  put_real(out + 12, b.ymax);
  put_real(out + 16, b.zmin);
  put_real(out + 20, b.zmax);
  put_int(out + 24, b.start);
}

// Keeps data out of record 1, where it would overwrite the last record number. On success it
// returns 0 and leaves st alone, so callers test the result for nonzero and set st from their own
// write.
FileStatus check_data_record(long long rec, const char* what, FileStatus& st) {
  if (rec < 2 || rec > kMaxRecord)
    return failures().fail(st, ZF_OVERFLOW, std::string(what) + " record number " + num(rec) + " is not 2 or more");
  return 0;
}

}  // namespace

FileStatus write_curve_box(int unit, long long k, const CurveBoxRecord& b, FileStatus& st) {
  if (check_data_record(k, "curve box", st)) return st;
  std::uint8_t bytes[28];
  encode_box(b, bytes);
  FileStatus s;
  return failures().unit_result(st, core::write_direct_bytes(unit, k, bytes, sizeof bytes, s));
}

void write_curve_box(int unit, long long k, const CurveBoxRecord& b) {
  FileStatus st;
  // With no status to return, a bad record number is raised as a run-time error of the unit,
  // carrying the text the check has just stored.
  if (check_data_record(k, "curve box", st)) core::unit_run_time_error(unit, "write", failures().text());
  std::uint8_t bytes[28];
  encode_box(b, bytes);
  core::write_direct_bytes(unit, k, bytes, sizeof bytes);
}

FileStatus write_curve_count(int unit, long long rec, int m, FileStatus& st) {
  if (check_data_record(rec, "curve count", st)) return st;
  FileStatus s;
  return failures().unit_result(st, core::write_direct(unit, rec, {m}, s));
}

void write_curve_count(int unit, long long rec, int m) {
  FileStatus st;
  if (check_data_record(rec, "curve count", st)) core::unit_run_time_error(unit, "write", failures().text());
  core::write_direct(unit, rec, {m});
}

FileStatus write_curve_point(int unit, long long rec, const CurvePointRecord& p, FileStatus& st) {
  if (check_data_record(rec, "curve point", st)) return st;
  FileStatus s;
  return failures().unit_result(st, core::write_direct(unit, rec, {p.x, p.y, p.z}, s));
}

void write_curve_point(int unit, long long rec, const CurvePointRecord& p) {
  FileStatus st;
  if (check_data_record(rec, "curve point", st)) core::unit_run_time_error(unit, "write", failures().text());
  core::write_direct(unit, rec, {p.x, p.y, p.z});
}

// ---------------------------------------------------------------------------------------
// Curve files: reading.

FileStatus CurveFiles::open(int box_unit, int point_unit, FileStatus& st) {
  // Cleared first, so a failed open leaves the object closed even if it was open on other units
  // before. The units and limits are stored only after both record 1 values have passed.
  open_ = false;
  int lb = 0, lp = 0;
  FileStatus s;
  if (core::read_direct(box_unit, 1, {&lb}, s) < 0) return failures().unit_result(st, s);
  if (core::read_direct(point_unit, 1, {&lp}, s) < 0) return failures().unit_result(st, s);
  // A last record of 1 is accepted and means the file has no data; read_box and the point readers
  // then refuse every record number, as theirs begin at 2.
  if (lb < 1) return failures().fail(st, ZF_READ, "the curve-box file's last record number " + num(lb) + " is below 1");
  if (lp < 1) return failures().fail(st, ZF_READ, "the curve-point file's last record number " + num(lp) + " is below 1");
  box_unit_ = box_unit;
  point_unit_ = point_unit;
  last_box_ = lb;
  last_point_ = lp;
  open_ = true;
  return core::status_ok(st);
}

FileStatus CurveFiles::read_box(long long k, CurveBoxRecord& b, FileStatus& st) const {
  if (!open_) return failures().fail(st, core::ZF_NOTOPEN, "the curve files are not open");
  if (k < 2 || k > last_box_)
    return failures().fail(st, ZF_READ, "curve box record " + num(k) + " is outside 2 to " + num(last_box_));
  std::uint8_t bytes[28];
  FileStatus s;
  if (core::read_direct_bytes(box_unit_, k, bytes, sizeof bytes, s) < 0) return failures().unit_result(st, s);
  CurveBoxRecord r;
  r.xmin = core::get_f32(bytes + 0);
  r.xmax = core::get_f32(bytes + 4);
  r.ymin = core::get_f32(bytes + 8);
  r.ymax = core::get_f32(bytes + 12);
  r.zmin = core::get_f32(bytes + 16);
  r.zmax = core::get_f32(bytes + 20);
  r.start = core::get_i32(bytes + 24);
  // The box is handed over before its start is checked, so on a bad start the caller still
  // receives the record along with the failure.
  b = r;
  // start is the record just before the block, so the block's first count is in start + 1 and that
  // record must exist. With start 1 the count is in record 2, which needs a last record of at
  // least 2. The cast keeps the addition from overflowing at the largest int.
  if (r.start < 1 || static_cast<long long>(r.start) + 1 > last_point_)
    return failures().fail(st, ZF_READ,
                "curve box record " + num(k) + " starts after curve-point record " + num(r.start) +
                    ", outside 1 to " + num(last_point_ - 1));
  return core::status_ok(st);
}

FileStatus CurveFiles::check_point_record(long long rec, FileStatus& st) const {
  if (!open_) return failures().fail(st, core::ZF_NOTOPEN, "the curve files are not open");
  if (rec < 2 || rec > last_point_)
    return failures().fail(st, ZF_READ, "curve-point record " + num(rec) + " is outside 2 to " + num(last_point_));
  return 0;
}

FileStatus CurveFiles::read_count(long long rec, int& m, FileStatus& st) const {
  if (check_point_record(rec, st)) return st;
  int v = 0;
  FileStatus s;
  if (core::read_direct(point_unit_, rec, {&v}, s) < 0) return failures().unit_result(st, s);
  m = v;
  // The points follow their count directly: a count of 3 in record 2 owns records 3 to 5, so the
  // last record must be at least 5. The sum is formed in long long and cannot overflow. As above,
  // m is already set when this fails.
  if (v < 0 || rec + v > last_point_)
    return failures().fail(st, ZF_READ,
                "curve-point record " + num(rec) + " counts " + num(v) + " points, past the last record " +
                    num(last_point_));
  return core::status_ok(st);
}

FileStatus CurveFiles::read_point(long long rec, CurvePointRecord& p, FileStatus& st) const {
  if (check_point_record(rec, st)) return st;
  float v[3];
  FileStatus s;
  if (core::read_direct(point_unit_, rec, {&v[0], &v[1], &v[2]}, s) < 0) return failures().unit_result(st, s);
  p = {v[0], v[1], v[2]};
  return core::status_ok(st);
}

// Appends one block to out: runs of a count and its points, closed by a count of 0. Each count
// becomes an entry with the number in x. Records holding 2, two points and 0 thus give four
// entries: (2,0,0), the points and (0,0,0). max_entries limits the whole of out, including what it
// held on entry.
FileStatus CurveFiles::read_block(long long start, std::vector<CurvePointRecord>& out, std::size_t max_entries,
                                  FileStatus& st) const {
  if (!open_) return failures().fail(st, core::ZF_NOTOPEN, "the curve files are not open");
  if (start < 1 || start + 1 > last_point_)
    return failures().fail(st, ZF_READ, "a curve block after record " + num(start) + " lies outside 2 to " + num(last_point_));
  const std::size_t mark = out.size();
  // Every failure after this point goes through undo, which cuts out back to its length on entry,
  // so callers never see half a block.
  auto undo = [&](FileStatus code) {
    out.resize(mark);
    st = code;
    return code;
  };
  long long rec = start + 1;
  for (;;) {
    // Reached when the runs so far fit the file but no closing 0 was found. read_count checks only
    // that a run's points exist, not that another count follows them.
    if (rec > last_point_)
      return undo(failures().fail(st, ZF_READ,
                       "the curve block after record " + num(start) + " does not end before the last record " +
                           num(last_point_)));
    int m = 0;
    if (read_count(rec, m, st) < 0) return undo(st);
    // Tested before the run is stored, with 1 added for the count entry. read_count has already
    // refused negative counts, so the cast to an unsigned size is exact.
    if (out.size() + 1 + static_cast<std::size_t>(m) > max_entries)
      return undo(failures().fail(st, ZF_OVERFLOW,
                       "the curve block after record " + num(start) + " does not fit " +
                           num(static_cast<long long>(max_entries)) + " entries"));
    out.push_back({static_cast<float>(m), 0.0f, 0.0f});
    ++rec;
    if (m == 0) return core::status_ok(st);
    // rec moves on with i, so after the run it stands on the next count record.
    for (int i = 0; i < m; ++i, ++rec) {
      CurvePointRecord p;
      if (read_point(rec, p, st) < 0) return undo(st);
      out.push_back(p);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Window.

FileStatus write_window(int unit, const SweepWindowFile& w, FileStatus& st) {
  FileStatus s;
  // Two lines, the thickness range and then the window in the order xmin, xmax, ymin, ymax;
  // read_window depends on this split and order.
  if (core::write_list(unit, {w.tmin, w.tmax}, s) < 0) return failures().unit_result(st, s);
  return failures().unit_result(st, core::write_list(unit, {w.xmin, w.xmax, w.ymin, w.ymax}, s));
}

void write_window(int unit, const SweepWindowFile& w) {
  core::write_list(unit, {w.tmin, w.tmax});
  core::write_list(unit, {w.xmin, w.xmax, w.ymin, w.ymax});
}

FileStatus read_window(int unit, SweepWindowFile& w, FileStatus& st) {
  // Read into a local copy, so w keeps its old values unless both lines were read.
  SweepWindowFile r;
  FileStatus s;
  if (core::read_list(unit, {&r.tmin, &r.tmax}, s) < 0) return failures().unit_result(st, s);
  if (core::read_list(unit, {&r.xmin, &r.xmax, &r.ymin, &r.ymax}, s) < 0) return failures().unit_result(st, s);
  w = r;
  return core::status_ok(st);
}

FileStatus read_window_file(int unit, std::string_view name, SweepWindowFile& w, FileStatus& st) {
  if (open_sweep_file(unit, SweepFile::window, name, st) < 0) return st;
  FileStatus s;
  if (core::rewind_unit(unit, s) < 0) {
    failures().unit_result(st, s);
    core::close_unit(unit, core::CloseMode::keep, s);
    return st;
  }
  read_window(unit, w, st);
  // The text is held across the close so that it still describes the read. The result of the close
  // goes into s and is not reported; st keeps the result of the read.
  std::string why = failures().text();
  core::close_unit(unit, core::CloseMode::keep, s);
  failures().text() = why;
  return st;
}

// ---------------------------------------------------------------------------------------
// Limit edges.

FileStatus write_limit_edge(int unit, const LimitEdgeRecord& e, FileStatus& st) {
  FileStatus s;
  return failures().unit_result(st, core::write_record(unit, {e.x1, e.y1, e.x2, e.y2}, s));
}

void write_limit_edge(int unit, const LimitEdgeRecord& e) { core::write_record(unit, {e.x1, e.y1, e.x2, e.y2}); }

FileStatus write_limit_rectangle(int unit, float xmin, float xmax, float ymin, float ymax, FileStatus& st) {
  // The edges run round the rectangle, each starting where the previous one ends. For x 0 to 10
  // and y 0 to 5 they are (0,0)-(10,0), (10,0)-(10,5), (10,5)-(0,5) and (0,5)-(0,0). The overload
  // without a status writes the same sequence, so change both together.
  const LimitEdgeRecord edges[4] = {
      {xmin, ymin, xmax, ymin}, {xmax, ymin, xmax, ymax}, {xmax, ymax, xmin, ymax}, {xmin, ymax, xmin, ymin}};
  for (const LimitEdgeRecord& e : edges)
    if (write_limit_edge(unit, e, st) < 0) return st;
  return core::status_ok(st);
}

void write_limit_rectangle(int unit, float xmin, float xmax, float ymin, float ymax) {
  write_limit_edge(unit, {xmin, ymin, xmax, ymin});
  write_limit_edge(unit, {xmax, ymin, xmax, ymax});
  write_limit_edge(unit, {xmax, ymax, xmin, ymax});
  write_limit_edge(unit, {xmin, ymax, xmin, ymin});
}

FileStatus read_limit_edge(int unit, LimitEdgeRecord& e, FileStatus& st) {
  float v[4];
  FileStatus s;
  if (core::read_record(unit, {&v[0], &v[1], &v[2], &v[3]}, s) < 0) return failures().unit_result(st, s);
  e = {v[0], v[1], v[2], v[3]};
  return core::status_ok(st);
}

FileStatus read_limit_edges(int unit, std::vector<LimitEdgeRecord>& edges, FileStatus& st) {
  edges.clear();
  FileStatus r;
  for (;;) {
    LimitEdgeRecord e;
    // The loop ends on any negative status, and end of file is the normal way out. After a real
    // read error, edges keeps the records read before it.
    if (read_limit_edge(unit, e, r) < 0) break;
    edges.push_back(e);
  }
  std::string why = failures().text();
  FileStatus s;
  // The unit is rewound after success and failure alike, so the edges can be read again. A rewind
  // failure is reported only when the reading itself ended normally; otherwise the earlier read
  // error is kept, and its text is put back below.
  if (core::rewind_unit(unit, s) < 0 && (r == ZF_EOF || r == 0)) return failures().unit_result(st, s);
  if (r == ZF_EOF) return core::status_ok(st);
  failures().text() = why;
  st = r;
  return r;
}

// ---------------------------------------------------------------------------------------
// Files without a reader.

FileStatus write_force_sweep2(int unit, std::string_view name, FileStatus& st) {
  if (create_sweep_file(unit, SweepFile::force_sweep2, name, st) < 0) return st;
  FileStatus s;
  if (core::write_list(unit, {"force sweep2"}, s) < 0) {
    failures().unit_result(st, s);
    std::string why = failures().text();
    core::close_unit(unit, core::CloseMode::keep, s);
    failures().text() = why;
    return st;
  }
  // The status of the close is the result here, so a failure that shows only when the file is
  // closed still reaches the caller.
  return failures().unit_result(st, core::close_unit(unit, core::CloseMode::keep, s));
}

FileStatus write_force_sweep2(int unit, FileStatus& st) {
  return write_force_sweep2(unit, sweep_file_name(SweepFile::force_sweep2), st);
}

namespace {
// Both formats give lines of 36 characters, 10 + 2 x 10 + 6 for the header and 3 x 10 + 6 for a
// point, with the code in the last six columns.
constexpr const char* kOutlineHeaderFormat = "(f10.3,2i10,i6)";
constexpr const char* kOutlinePointFormat = "(3f10.3,i6)";
}  // namespace

FileStatus write_outline_header(int unit, FileStatus& st) {
  FileStatus s;
  return failures().unit_result(st, core::write_fmt(unit, kOutlineHeaderFormat, {0.0f, 0, 0, 0}, s));
}

void write_outline_header(int unit) { core::write_fmt(unit, kOutlineHeaderFormat, {0.0f, 0, 0, 0}); }

FileStatus write_outline_point(int unit, float x, float y, float z, FileStatus& st) {
  FileStatus s;
  return failures().unit_result(st, core::write_fmt(unit, kOutlinePointFormat, {x, y, z, kOutlinePointCode}, s));
}

void write_outline_point(int unit, float x, float y, float z) {
  core::write_fmt(unit, kOutlinePointFormat, {x, y, z, kOutlinePointCode});
}

FileStatus write_outline_marker(int unit, FileStatus& st) {
  FileStatus s;
  // A marker has the layout of a point line, with the marker value in all three coordinates, so it
  // is its code that sets it apart.
  return failures().unit_result(st, core::write_fmt(unit, kOutlinePointFormat,
                                         {kMarkerValue, kMarkerValue, kMarkerValue, kOutlineMarkerCode}, s));
}

void write_outline_marker(int unit) {
  core::write_fmt(unit, kOutlinePointFormat, {kMarkerValue, kMarkerValue, kMarkerValue, kOutlineMarkerCode});
}

static_assert(kOutlinePointCode == passlink::MOVE_CUT, "outline points are cutting moves of the tool-path layout");

}  // namespace sweepprep
