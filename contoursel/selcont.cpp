#include "contoursel/contoursel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "contoursel/classify.h"
#include "contoursel/cutting.h"
#include "core/channels.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/search.h"
#include "core/status.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "platform/fs.h"
#include "zonedata/records.h"

ZLM_IDENT("selcont.cpp ZLM")

namespace contoursel {

namespace {

constexpr const char* kContourFile = "$TMP/c0";
constexpr const char* kLimitFile = "$TMP/mini.tmp";
constexpr const char* kInsideFile = "$TMP/inter.tmp";
// The longest records of the two inputs: a contour point (x, y, z) of c0, a limit point
// (x, y) of mini.tmp (their leading records are read for their first 4 bytes). A longer
// record is a format error of the file.
constexpr std::size_t kContourRecordBytes = 12;
constexpr std::size_t kLimitRecordBytes = 8;
constexpr const char* kOutsideFile = "$TMP/exter.tmp";
constexpr const char* kRunFile = "$TMP/compt.tmp";
constexpr const char* kCutFlag = "$TMP/limprj.tmp";
constexpr const char* kExtraFlag = "$TMP/zlmmin.tmp";
constexpr const char* kNothingInsideFile = "$TMP/zlmnbc.tmp";

// An end record of the contour file: x and y above this.
constexpr float kEndRecord = 98000.0f;
// A closing record of the limit file: x at or above this.
constexpr float kLimitClose = 99998.0f;

void to_classcont(void*, int n, float z, const float* x, const float* y) { classcont(n, z, x, y); }

ContourCutter& run_cutter() {
  static ContourCutter* cutter = new ContourCutter(run_limits(), to_classcont, nullptr);
  return *cutter;
}

// A point that is no finite number has no place inside or outside a contour: the run
// stops on it, naming the file and the point's record (1 for the first after the leading
// record), and leaves its trail.
[[noreturn]] void not_finite(const char* routine, const char* what, int record, const char* file) {
  const std::string text = std::string("The ") + what + " of record % in " + file + " is not a finite number";
  core::errfat1(routine, text, record);
}

// The name resolved as the file services resolve it.
std::string resolved(const char* name) {
  char path[200];
  core::FileStatus st;
  core::resolve_name_f(name, int(std::char_traits<char>::length(name)), path, int(sizeof path), st);
  return std::string(path, core::trimmed_length(path, int(sizeof path)));
}

// Opens a segmented output anew on a free unit and writes its first record.
int create_output(const char* name) {
  int unit = core::iunlib();
  int ierr = 0;
  core::openuf(unit, name, 2, ierr);
  core::write_record(unit, {kSeparatorValue, kSeparatorValue, kSeparatorValue, kSeparatorCode});
  return unit;
}

void read_limits() {
  LimitTables& limits = run_limits();
  limits.points = 0;
  limits.contours = 0;
  limits.end[0] = 0;
  int unit = core::iunlib();
  int ierr = 0;
  core::openuf(unit, kLimitFile, 1, ierr, kLimitRecordBytes);
  if (!core::unit_is_open(unit)) {
    // Without the file there is nothing to read from: the reads below would only meet a
    // unit that is not open.
    core::unit_run_time_error(unit, "open", "file \"" + resolved(kLimitFile) + "\" not found");
  }
  if (core::exfich(kExtraFlag)) {
    int extra;
    core::read_record(unit, {&extra});
  }
  float lead_x, lead_y;
  core::read_record(unit, {&lead_x, &lead_y});
  for (int record = 1;; ++record) {
    float x, y;
    core::FileStatus st;
    if (core::read_record(unit, {&x, &y}, st) != 0) {
      if (st == core::ZF_EOF) break;
      core::unit_run_time_error();  // a limit file cut short or broken: limits lost
    }
    if (!std::isfinite(x) || !std::isfinite(y)) not_finite("read_limits", "limit point", record, kLimitFile);
    if (x >= kLimitClose) {
      limits.close_contour();
    } else {
      limits.add_point(x, y);
    }
  }
  core::close_unit(unit);
}

void read_run_number() {
  RunOutputs& out = run_outputs();
  out.run_number = 0;
  if (!core::exfich(kRunFile)) return;
  int unit = core::iunlib();
  int ierr = 0;
  core::opensq(unit, kRunFile, 1, ierr);
  int run = 0;
  core::read_list(unit, {&run});
  core::close_unit(unit);
  // The next number replaces the run file whole (a temporary beside it, renamed over it):
  // a run that fails on the way leaves the old number, never a run file lost or half
  // written.
  // The 4-byte integer wraps as it always did at its largest value.
  const int next = int(std::uint32_t(run) + 1u);
  const std::string path = resolved(kRunFile);
  std::string warning;
  if (!platform::replace_file(path, core::list_text({next}) + "\r\n", &warning))
    core::unit_run_time_error(unit, "write", "file \"" + path + "\": " + platform::last_error_text());
  if (!warning.empty()) core::warning(path + ": " + warning);
  out.run_number = run;
}

}  // namespace

void inisel(bool empty) {
  RunOutputs& out = run_outputs();
  out.inter_unit = create_output(kInsideFile);
  out.exter_unit = 0;
  if (empty) {
    // No exter.tmp after an empty run: one left by an earlier run would pass for this run's.
    if (core::exfich(kOutsideFile)) zonedata::fb_delete(kOutsideFile);
    return;
  }
  out.exter_unit = create_output(kOutsideFile);
  read_limits();
  read_run_number();
}

void finsel(bool empty) {
  RunOutputs& out = run_outputs();
  if (out.inside == 0) zonedata::fb_delete(kNothingInsideFile);
  core::close_unit(out.inter_unit);
  if (!empty) core::close_unit(out.exter_unit);
}

void tricont() {
  RunOutputs& out = run_outputs();
  ContourCutter& cutter = run_cutter();
  int c0 = core::iunlib();
  int ierr = 0;
  core::openuf(c0, kContourFile, 1, ierr, kContourRecordBytes);
  const bool c0_open = core::unit_is_open(c0);
  int header = 0;
  core::FileStatus st;
  // Without the file, or with a file of no record, the run is empty; a file that is there
  // and does not read (broken, cut short of its end mark) is no empty one.
  const bool empty = core::read_record(c0, {&header}, st) != 0;
  if (empty && c0_open && st != core::ZF_EOF) core::unit_run_time_error();
  inisel(empty);
  if (!empty) {
    out.inside = 0;
    out.outside = 0;
    // The flag file is looked at once: nothing in the run creates or removes it, so every
    // point would find the same answer.
    cutter.start(core::exfich(kCutFlag));
    for (int record = 1;; ++record) {
      float x, y, z;
      if (core::read_record(c0, {&x, &y, &z}, st) != 0) {
        if (st == core::ZF_EOF) break;
        core::unit_run_time_error();  // contours cut short or broken: contours lost
      }
      if (!std::isfinite(x) || !std::isfinite(y)) not_finite("tricont", "contour point", record, kContourFile);
      if (x > kEndRecord && y > kEndRecord) {
        cutter.end_contour();
      } else {
        if (!std::isfinite(z)) not_finite("tricont", "contour point", record, kContourFile);
        cutter.point(x, y, z);
      }
    }
    // A piece that no end record closed is dropped.
  }
  finsel(empty);
  if (c0_open) core::close_unit(c0);
}

void selcont() {
  core::inierr(0);
  tricont();
  core::finerr();
}

}  // namespace contoursel
