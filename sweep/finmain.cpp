// The section-sweep finishing program: the main routine.
#include "sweep/finmain.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/numeric.h"
#include "core/channels.h"
#include "core/environ.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/labels.h"
#include "core/progress.h"
#include "core/search.h"
#include "core/toolname.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "sweep/curvelists.h"
#include "sweep/options.h"
#include "sweep/passfiles.h"
#include "sweep/tooltable.h"
#include "sweepprep/sweepfiles.h"
#include "zonedata/frames.h"
#include "zonedata/params.h"
#include "zonedata/records.h"
#include "zonedata/zonelengths.h"

ZLM_IDENT("finmain.cpp ZLM")

namespace sweep {

namespace {

constexpr int kParameters = 140;
constexpr int kParameterText = 80;
constexpr int kConfigUnit = 9;
constexpr int kGapUnit = 10;
constexpr int kWindowUnit = 2;

int truncated(float v) { return core::truncate_or(v, INT_MIN); }

// After a failed open or delete of a file the run takes in: a file that is there is not
// taken for a missing one, but is the run-time error of the file layer (exit code 1, the
// trail left), with the system's reason.
void fail_when_there(std::string_view name, const char* operation, const char* what) {
  const std::string why = platform::last_error_text();
  if (core::resolved_exists(name))
    core::file_run_time_error(core::resolved_name(name), operation, std::string(what) + " (" + why + ")");
}

// One free-format real from a small text file. False when the file holds a value that does
// not read as a 4-byte real (an empty file or a missing one leaves the value as it is; one
// that is there and cannot be opened is the run-time error of the open).
bool read_one_real(int unit, std::string_view name, float& value) {
  int ierr = 0;
  core::opensq(unit, name, 1, ierr);
  if (ierr != 0) {
    fail_when_there(name, "open", "cannot open the file");
    return true;
  }
  FileStatus st = 0;
  float v = value;
  if (core::read_list(unit, {&v}, st) >= 0) value = v;
  core::close_unit(unit);
  return st >= 0 || st == core::ZF_EOF;
}

void open_direct(int unit, std::string_view name, int length) {
  core::open_unit(unit, core::resolved_name(name), core::direct_file(length, core::OpenStatus::unknown));
}

void show_line(const std::string& text) { platform::write_stdout(text + "\n"); }

// The pass files that this run created (outil<n>.usi, outil<n>.usiNEW), resolved. A run
// that does not end well removes them at the end of its process: a file cut short (its
// header alone when the run stopped before its first section) would pass for the result to
// every later program. A run that ended well marks them kept.
struct CreatedPassFiles {
  std::vector<std::string> names;
  bool ended_well = false;
};

CreatedPassFiles& created_pass_files() {
  static CreatedPassFiles* c = new CreatedPassFiles;  // never destroyed: read at the exit
  return *c;
}

void remove_unfinished_pass_files() {
  CreatedPassFiles& c = created_pass_files();
  if (c.ended_well) return;
  for (const std::string& name : c.names) {
    FileStatus st = 0;
    remove_pass_output(name, st);  // one that cannot be removed stays: the trail tells the run failed
  }
}

// Creates a pass file of this run on the unit, with its header; from then on a run that does
// not end well removes it.
void create_pass_file(int unit, const std::string& name, bool remove_first, float tool, int direction) {
  static const bool registered = (platform::at_exit(remove_unfinished_pass_files), true);
  (void)registered;
  create_pass_output(unit, name, remove_first);
  created_pass_files().names.push_back(core::resolved_name(name));
  write_path_header(unit, tool, direction);
}

// Deletes a flag file that the run takes in (one that is there and cannot be deleted would
// steer the next run as well).
void remove_taken(std::string_view name) {
  FileStatus st = 0;
  zonedata::fb_delete(name, st);
  if (st == core::ZF_NOTFOUND) fail_when_there(name, "delete", "cannot delete the file");
}

}  // namespace

namespace {

// ---- Values read from outside -------------------------------------------------------------
//
// Every real that the run reads from outside (the operation's parameters, the flag files,
// para.tmp, the grid of zlm1.tmp/zlm2.tmp, the segments of section.int) is checked once,
// before any loop over it, against what the sweep's single-precision arithmetic carries:
//   lengths and coordinates (parameters, the window, the thickness range, the gaps, the
//   config value, section.int)      finite, |v| <= 90000 (values above are markers, never
//                                   coordinates; the walks along a section stay exact there)
//   the grid (zlm1.tmp, zlm2.tmp)   finite, |v| <= 1e6 (its points may carry the break
//                                   marker, its boxes the marker widened by 1)
//   P(12), P(113)                   finite (only compared, or checked where they size)
// A value outside is refused with the input's numbered error and a line naming the value:
// the parameters error 11 "outil.par" (the step P(7) error 12 "step"), the others error 100
// with the file's word.
constexpr float kCoordinateLimit = 90000.0f;
constexpr float kGridValueLimit = 1.0e6f;
// The section loop holds at most this many steps across the window (the counter and the
// progress bar are ints; a float position of the window's extent has far fewer values).
constexpr long long kMaxSections = 10000000;

std::string value_text(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.7g", v);
  return text;
}

[[noreturn]] void refuse(int number, const char* word, const std::string& line) {
  core::ecmess(line);
  core::ecerr(number, word);
}

// A parameter length: finite and within the coordinate range, else error 11.
void check_parameter(const float* P, int k, float limit) {
  const float v = P[k - 1];
  if (core::finite_within(v, limit)) return;
  refuse(kErrorParameters, "outil.par",
         "outil.par: parameter " + std::to_string(k) + " = " + value_text(v) + " is not a number within " +
             value_text(limit));
}

// An integer parameter: its truncation must fit an int (no file is named, no switch set from
// an overflowed value).
int integer_parameter(const float* P, int k) {
  int out = 0;
  if (zonedata::param_int(P, k, out)) return out;
  refuse(kErrorParameters, "outil.par",
         "outil.par: parameter " + std::to_string(k) + " = " + value_text(P[k - 1]) + " is not an integer");
}

// A length or coordinate read from a small file: finite and within the coordinate range.
void check_file_value(const char* word, const std::string& what, float v, float limit) {
  if (core::finite_within(v, limit)) return;
  const std::string file = word[0] == 'z' ? std::string(word) + ".tmp" : std::string(word);  // zlm1, zlm2
  refuse(100, word, file + ": " + what + " = " + value_text(v) + " is not a number within " + value_text(limit));
}

// The grid of the band: every element box of zlm1.tmp and every point that it names in
// zlm2.tmp (the file on `grid_unit`, open). The buffer grows to an element larger than the
// reread area as far as zlm2.tmp holds the element's last point; an element whose points
// are not named right is left to the band load, which reports it.
void check_grid(int element_unit, int grid_unit, std::size_t reread) {
  FileStatus st = 0;
  if (sweepprep::open_sweep_file(element_unit, sweepprep::SweepFile::elements, st) < 0)
    core::unit_run_time_error(element_unit, "open", sweepprep::sweep_file_error());
  std::vector<sweepprep::SweepGridPointRecord> points(reread);
  for (long long record = 1;; ++record) {
    sweepprep::SweepElementRecord rec;
    bool decoded = false;
    if (sweepprep::read_element(element_unit, rec, st, &decoded) < 0) {
      // A record that does not read (broken framing, a short or empty record) is the
      // run-time error naming the file: the elements after it would be lost. Counts that
      // name no points are left to the band load, which reports them.
      if (st != core::ZF_EOF && !decoded) core::unit_run_time_error();
      break;
    }
    const float box[6] = {rec.xmin, rec.xmax, rec.ymin, rec.ymax, rec.zmin, rec.zmax};
    for (float v : box)
      check_file_value("zlm1", "a box value of element " + std::to_string(record), v, kGridValueLimit);
    const long long n = sweepprep::element_point_count(rec);
    if (n < 1) continue;
    if (n > static_cast<long long>(points.size())) {
      sweepprep::SweepGridPointRecord last;
      if (sweepprep::read_grid_point(grid_unit, rec.first + n - 1, last, st) < 0) continue;
      points.resize(std::size_t(n));
    }
    if (sweepprep::read_element_points(grid_unit, rec, points.data(), points.size(), st) < 0) continue;
    for (long long i = 0; i < n; ++i) {
      const auto& q = points[std::size_t(i)];
      for (float v : {q.x, q.y, q.z})
        check_file_value("zlm2", "a coordinate of grid point " + std::to_string(rec.first + i), v, kGridValueLimit);
    }
  }
  core::close_unit(element_unit);
}

// The segments of $TMP/section.int, when it opens, to its end: a record that does not read
// (a file cut short of its end mark or inside a record, a broken segment, a record shorter
// than a segment) is the run-time error naming the file, before any band reads it.
void check_segments(int unit) {
  FileStatus st = 0;
  if (core::open_unit(unit, core::resolved_name("$TMP/section.int"), core::segmented_input(kSectionSegmentBytes),
                      st) < 0)
    return;
  float s[6];
  for (long long record = 1; core::read_record(unit, {&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]}, st) >= 0; ++record)
    for (float v : s)
      check_file_value("section.int", "a coordinate of segment " + std::to_string(record), v, kCoordinateLimit);
  if (st != core::ZF_EOF) core::unit_run_time_error();  // cut short or broken: segments lost
  core::close_unit(unit);
}

// The end rule of the section loop at the position just reached: true when it is a section;
// past the far edge (x of wmax, or wmin going back) false, with `done` set when the section
// before was within 2.0 of the edge, else the position put back one step before the edge.
bool section_at(float& pos, float wmin, float wmax, float step, int first_sign, bool& done) {
  const float prev = pos - step;
  done = false;
  if (first_sign > 0) {
    if (pos < wmax || std::fabs(pos - wmax) < 0.01f) return true;
    if (prev >= wmax - 2.0f)
      done = true;
    else
      pos = wmax - step;
  } else {
    if (pos > wmin || std::fabs(pos - wmin) < 0.01f) return true;
    if (prev <= wmin + 2.0f)
      done = true;
    else
      pos = wmin - step;
  }
  return false;
}

// The first position of the section loop (the loop adds the step before its first section).
float first_position(float wmin, float wmax, float step, int first_sign) {
  return first_sign > 0 ? wmin - step : wmax - step;
}

// The steps of the section loop over [wmin, wmax], walked with the loop's own arithmetic
// (the position moved by += step and the end rule), at most `limit` of them: the number of
// steps to its end, or -1 when it has not ended by then.
long long sweep_steps(float wmin, float wmax, float step, int first_sign, long long limit,
                      std::vector<float>* sections = nullptr) {
  float pos = first_position(wmin, wmax, step, first_sign);
  for (long long n = 1; n <= limit; ++n) {
    pos += step;
    bool done = false;
    if (section_at(pos, wmin, wmax, step, first_sign, done)) {
      if (sections) sections->push_back(pos);
    } else if (done) {
      return n;
    }
  }
  return -1;
}

// The sweep's checks before its loop: the step count across the window within kMaxSections
// and a walk of the loop's positions that ends. A healthy step ends within about the count
// (every step moves the position by at least half the step); a step that no longer moves
// the position (pos + step == pos in single precision) or whose rounding sends it back and
// forth never does. Returns the number of steps of the loop.
long long checked_sweep(float wmin, float wmax, float step, int first_sign) {
  const double count = std::fabs((double(wmax) - double(wmin)) / double(step));
  if (!(count <= double(kMaxSections)))
    refuse(kErrorStep, "step",
           "the step between sections " + value_text(step) + " makes " + value_text(count) + " sections over [" +
               value_text(wmin) + ", " + value_text(wmax) + "], more than " + std::to_string(kMaxSections));
  const long long steps = sweep_steps(wmin, wmax, step, first_sign, 2 * static_cast<long long>(count) + 16);
  if (steps < 0) {
    const float edge = std::fabs(wmin) > std::fabs(wmax) ? wmin : wmax;
    refuse(kErrorStep, "step",
           "the step between sections " + value_text(step) + " does not carry the section position from " +
               value_text(first_sign > 0 ? wmin : wmax) + " to " + value_text(first_sign > 0 ? wmax : wmin) +
               (edge + step == edge ? " (it does not move a position of " + value_text(edge) + ")" : ""));
  }
  return steps;
}

// The values of one run, from its start to its end.
struct Run {
  const ProgramVariant& variant;
  explicit Run(const ProgramVariant& v) : variant(v) {}

  // Flags.
  bool usibrut = false, nobord = false, ebv = false;
  // Parameters.
  float* P = nullptr;
  float p(int k) const { return P[k - 1]; }
  int n = 0, code = 0, dir = 0;
  float tool = 0;
  float config = 0.0f;
  bool zmini = false;
  // Switches.
  float scale = 1.0f;
  float floor = 0, p12 = 0, step = 0, centre = 0;
  int sign1 = 1, sign2 = 1;
  // Tool and window.
  float tip = 0, tmin = 0, tmax = 0, safety = -99999.0f;
  sweepprep::SweepWindowFile w;
  // Kernel, band, sections.
  ProjectionKernel* kp = nullptr;
  Band* band = nullptr;
  float smin = 0, smax = 0, amin = 0, amax = 0;
  int count = 0;
  long long steps = 0;  // of the section loop, walked before it
};

// Start: the error trail, the banner and the flag files.
void start(Run& r) {
  SweepOptions& o = sweep_options();
  core::inierr(0);
  if (r.variant.banner) core::print_list({r.variant.banner});

  r.usibrut = core::exfich("$TMP/usibrut.tmp");
  r.nobord = core::exfich("$TMP/nobordpiece.tmp");
  if (r.nobord) remove_taken("$TMP/nobordpiece.tmp");
  o.gap = 0.0f;
  o.second_gap = 0.0f;
  if (r.variant.flat_area_variant && core::exfich("$TMP/plat.tmp")) {
    remove_taken("$TMP/plat.tmp");
    o.flat_area = 1;
    o.gap = 0.03f;
    if (!read_one_real(kGapUnit, "$TMP/gap.tmp", o.gap))
      refuse(100, "gap.tmp", "gap.tmp: the gap is not a number of the 4-byte range");
    check_file_value("gap.tmp", "the gap", o.gap, kCoordinateLimit);
    o.second_gap = 0.0f;
    if (!read_one_real(kGapUnit, "$TMP/gap2.tmp", o.second_gap))
      refuse(100, "gap2.tmp", "gap2.tmp: the second gap is not a number of the 4-byte range");
    check_file_value("gap2.tmp", "the second gap", o.second_gap, kCoordinateLimit);
    char value[256];
    FileStatus st = 0;
    core::variable_f("ZLM_TEST_PLAN", 13, value, int(sizeof value), st);
    if (st == 0 && core::trimmed_string(value, int(sizeof value)) == "on") o.test = 1;
  }
  o.debug = core::resolved_exists("dbug.tmp") ? 1 : 0;
  if (o.debug) {
    const auto& id = core::ProgramIdent;
    show_line(std::string(core::trimmed(id.data(), int(id.size()))));
  }
  core::open_unit(kLimitUnit, core::resolved_name("$TMP/zlmlim.tmp"),
                  core::segmented_input(sweepprep::kLimitEdgeRecordBytes, core::OpenStatus::unknown));
  core::rewind_unit(kLimitUnit);
  r.ebv = core::resolved_exists("$TMP/ebv.tmp");
  remove_taken("$TMP/ebv.tmp");
  o.section = core::resolved_exists("$TMP/section.tmp") ? 1 : 0;
  remove_taken("$TMP/section.tmp");
  o.apr = core::resolved_exists("$TMP/apr.tmp") ? 1 : 0;
  remove_taken("$TMP/apr.tmp");
  o.clearance_off = core::resolved_exists("$TMP/dega.tmp") ? 1 : 0;
  set_clearance_off(o.clearance_off != 0);
}

// Start: the operation's parameters, checked, and the configuration files.
void read_parameters(Run& r) {
  static float P[kParameters];
  static char texts[kParameters * kParameterText];
  zonedata::liout(P, texts, kParameterText);
  r.P = P;
  // The reader leaves P(1) at 0 when the set is missing or a line is not a number it can hold.
  if (P[0] == 0.0f) refuse(kErrorParameters, "outil.par", "outil.par: the parameter set cannot be read");
  for (int k : {3, 4, 9, 10}) check_parameter(P, k, kCoordinateLimit);
  check_parameter(P, 12, std::numeric_limits<float>::max());
  // The floor: below -90000 it is none (any finite value), above 90000 no height.
  check_parameter(P, 17, r.p(17) < -90000.0f ? std::numeric_limits<float>::max() : kCoordinateLimit);
  if (r.variant.flat_area_variant) check_parameter(P, 110, kCoordinateLimit);
  if (r.variant.mode_opt) check_parameter(P, 113, std::numeric_limits<float>::max());
  r.n = integer_parameter(P, 2);
  if (!core::names_files(r.n))
    refuse(kErrorParameters, "outil.par",
           "outil.par: parameter 2 = " + value_text(P[1]) + " is not an operation number (0 or above)");
  r.tool = r.p(3);
  // A non-zero P(4) is the tool's outer radius: below the tool value it would make a negative
  // centre offset, a tool that cannot exist.
  if (r.p(4) != 0.0f && r.p(4) - r.tool < 0.0f)
    refuse(kErrorParameters, "outil.par",
           "outil.par: parameter 4 = " + value_text(r.p(4)) + " is below the tool value " + value_text(r.tool) +
               " (a negative centre offset)");
  r.code = integer_parameter(P, 28);
  r.dir = integer_parameter(P, 8);

  {
    const std::string name = core::resolved_name("?CFG/config.zlm");
    int ierr = 0;
    core::opensq(kConfigUnit, name, 1, ierr);
    if (ierr != 0) {
      core::warning("config.zlm cannot be opened: the config value is 0");
    } else {
      core::rewind_unit(kConfigUnit);
      FileStatus s1 = 0, s2 = 0;
      float v1 = 0, v2 = 0;
      core::read_list(kConfigUnit, {&v1}, s1);
      if (s1 >= 0) core::read_list(kConfigUnit, {&v2}, s2);
      if ((s1 < 0 && s1 != core::ZF_EOF) || (s2 < 0 && s2 != core::ZF_EOF))
        refuse(100, "config.zlm", "config.zlm: the config value is not a number of the 4-byte range");
      if (s1 < 0 || s2 < 0)
        core::warning("config.zlm holds fewer than two lines: the config value is 0");
      else
        r.config = v2;
      core::close_unit(kConfigUnit);
      check_file_value("config.zlm", "the config value", r.config, kCoordinateLimit);
    }
  }
  {
    int ierr = 0;
    core::opensq(kConfigUnit, core::resolved_name("?CFG/zmini.opt"), 1, ierr);
    if (ierr == 0) {
      r.zmini = true;
      core::close_unit(kConfigUnit);
    }
  }
}

// Start: the derived switches, the step and the pass signs.
void derive_switches(Run& r) {
  SweepOptions& o = sweep_options();
  o.MODE_OPT = (r.variant.mode_opt && r.code == kStrategyModeOpt && r.p(113) != 0.0f) ? 1 : 0;
  o.mini = integer_parameter(r.P, 52);
  if (o.MODE_OPT && o.mini > 0) o.mini = 0;
  if (r.zmini && (r.code == kStrategyFloorA || r.code == kStrategyFloorB)) o.mini = 1;
  if (r.p(17) < -9000.0f) o.mini = 0;
  if (o.mini == 1) r.config = 0.0f;
  int sweep_mode = integer_parameter(r.P, 21);
  if (forces_sweep_mode_1(r.code)) sweep_mode = kSweepSame;
  o.projection_mode = projection_mode_of(r.code);
  if (r.variant.mode_line) core::print_list({"$$$ ", o.projection_mode, "@@@", o.mini});
  zonedata::liech(r.scale);
  {
    int slot = zonedata::FRAME_CALCUL;
    int st = 0;
    const std::string view = core::tool_file_name(r.n, ".mul");
    zonedata::frame_set_scaled_f(slot, r.scale, view.data(), int(view.size()), st);
  }
  float p17 = r.p(17);
  if (p17 < -90000.0f) p17 = -999999.0f;
  r.floor = p17 + r.tool + o.gap;
  if (r.nobord) r.floor += r.p(10);
  if (o.flat_area && p17 > -9000.0f) o.test = 1;
  r.p12 = r.p(12);
  r.step = r.p(7);
  if (r.ebv) {
    r.p12 = std::fmax(1.0f, float(truncated(r.p(9))));
    r.step = r.p12;
  }
  if (o.apr) r.p12 = std::fmax(1.0f, float(truncated(r.p(9))));
  if (!(r.step >= 0.0001f)) {
    core::ecmess("the step between sections " + core::list_text({r.step}) + " is below 0.0001");
    core::ecerr(kErrorStep, "step");
  }
  if (!(r.step <= kCoordinateLimit))
    refuse(kErrorStep, "step",
           "the step between sections " + value_text(r.step) + " is not a length within " + value_text(kCoordinateLimit));
  r.centre = r.p(4) != 0.0f ? r.p(4) - r.tool : 0.0f;
  if (sweep_mode == kSweepAlternate) {
    if (r.dir == 1) {
      r.step = -r.step;
      r.sign1 = -1;
    } else if (r.dir == 0) {
      r.sign2 = -1;
    }
  } else if (sweep_mode == kSweepReversed) {
    r.step = -r.step;
    r.sign1 = -1;
    r.sign2 = -1;
  } else if (sweep_mode == kSweepAlternateOther) {
    if (r.dir == 0) {
      r.step = -r.step;
      r.sign1 = -1;
    } else if (r.dir == 1) {
      r.sign2 = -1;
    }
  }
}

// Start: the outputs.
void open_outputs(Run& r) {
  SweepOptions& o = sweep_options();
  {
    // A pass file of an earlier run that stays would pass for this run's.
    FileStatus st = 0;
    if (remove_pass_output(sweep_path_file_name(r.n, false), st) < 0)
      core::file_run_time_error(sweep_path_file_name(r.n, false), "delete", pass_file_error());
  }
  o.corner_output = 0;
  if (o.projection_mode == kProjectionCorner) {
    int ierr = 0;
    core::opensq(kConfigUnit, "$TMP/con3d.tmp", 1, ierr);
    if (ierr == 0) {
      o.corner_output = 1;
      core::close_unit(kConfigUnit);
    } else {
      fail_when_there("$TMP/con3d.tmp", "open", "cannot open the file");
    }
    if (o.corner_output) {
      create_pass_output(kCornerUnit, corner_file_name(r.dir), true);
      write_path_header(kCornerUnit, r.tool, r.dir);
      create_pass_file(kPassUnit, sweep_path_file_name(r.n, true), false, r.tool, r.dir);
    } else {
      create_pass_file(kCornerUnit, sweep_path_file_name(r.n, true), false, r.tool, r.dir);
    }
  } else {
    create_pass_file(kPassUnit, sweep_path_file_name(r.n, false), true, r.tool, r.dir);
  }
  if (o.section) open_section_output(kSectionUnit);
  if (!o.clearance_off) {
    create_pass_output(kClearanceUnit, kClearanceFileName, true);
    write_path_header(kClearanceUnit, r.tool, r.dir);
  }
}

// Window: the tool, para.tmp (checked, with the sweep across it), the margins and the
// enlarged tool.
void tool_and_window(Run& r) {
  SweepOptions& o = sweep_options();
  r.tip = r.tool + r.p(10);
  o.tool_reach = r.centre + r.tip;
  if (r.tip < 0.0f) r.tip = 0.0f;
  sweepprep::SweepWindowFile& w = r.w;
  {
    FileStatus st = 0;
    if (sweepprep::read_window_file(kWindowUnit, "$TMP/para.tmp", w, st) < 0) {
      if (st == core::ZF_NOTFOUND) core::ecerr(kErrorNoWindow, "para.tmp : no thing to  do");
      // A file that ends before its six numbers: the window is not given whole.
      if (st == core::ZF_EOF)
        refuse(100, "para.tmp",
               "para.tmp: the thickness range and the window are not given whole (" + sweepprep::sweep_file_error() +
                   ")");
      core::unit_run_time_error(kWindowUnit, "read", sweepprep::sweep_file_error());
    }
  }
  check_file_value("para.tmp", "the thickness", w.tmin, std::numeric_limits<float>::max());
  check_file_value("para.tmp", "the thickness", w.tmax, std::numeric_limits<float>::max());
  for (float v : {w.xmin, w.xmax, w.ymin, w.ymax}) check_file_value("para.tmp", "the window edge", v, kCoordinateLimit);
  // An inverted window has no section to sweep: it would end well with an empty tool path.
  for (const auto& [axis, lo, hi] : {std::tuple{"x", w.xmin, w.xmax}, std::tuple{"y", w.ymin, w.ymax}})
    if (lo > hi)
      refuse(100, "para.tmp",
             std::string("para.tmp: the window ") + axis + " from " + value_text(lo) + " to " + value_text(hi) +
                 " is inverted (its minimum exceeds its maximum)");
  r.tmin = w.tmin;
  r.tmax = w.tmax;
  if (r.tmin > r.tmax) {
    // No entity was kept: no thickness.
    r.tmin = 0.0f;
    r.tmax = 0.0f;
  }
  if (r.tmin > 0.0f) r.tmin = 0.0f;
  check_file_value("para.tmp", "the thickness", r.tmin, kCoordinateLimit);
  check_file_value("para.tmp", "the thickness", r.tmax, kCoordinateLimit);
  r.smin = r.dir == 0 ? w.xmin : w.ymin;
  r.smax = r.dir == 0 ? w.xmax : w.ymax;
  r.amin = r.dir == 0 ? w.ymin : w.xmin;
  r.amax = r.dir == 0 ? w.ymax : w.xmax;
  r.steps = checked_sweep(r.smin, r.smax, r.step, r.sign1);

  if (!r.variant.band.tool_slots) return;
  EnlargedTool e = enlarged_tool(r.tip, r.centre, r.tmax);
  // The band chord's radicand must be positive: the enlarged tool reaches below the margin.
  auto check_chord = [&e](float q) {
    if (q > 0.0f) return;
    core::ecmess("the enlarged tool of radius " + core::list_text({e.enlarged_tip_radius}) +
                 " does not reach below the margin depth");
    core::ecerr(kErrorBandChord, "band chord");
  };
  {
    const float a = r.tip + r.tmax;
    check_chord(e.enlarged_tip_radius * e.enlarged_tip_radius - a * a);
  }
  {
    const float a = r.centre + r.tip + r.tmax;
    zsecmax(r.usibrut, r.scale, r.tip, w.xmin - a, w.xmax + a, w.ymin - a, w.ymax + a, r.safety);
  }
  if (o.flat_area) {
    r.centre += r.p(110);
    e.margin += 2.0f;
    e.enlarged_tip_radius += 2.0f;
    const float a = e.enlarged_tip_radius + r.centre;
    const float b = r.centre + r.tip + r.tmax;
    const float q = a * a - b * b;
    check_chord(q);
    e.band_chord = 2.0f * std::sqrt(q);
  }
  e.double_margin = 2.0f * e.margin;
  set_enlarged_tool(o, e);
  int slot = 0;
  enrout(o.enlarged_tip_radius, r.centre, 0.0f, 5, slot);
}

// Window: the kernel and the band, the console lines, the progress bar and the direct files
// (their input checked).
void kernel_and_band(Run& r) {
  SweepOptions& o = sweep_options();
  const ProgramVariant& variant = r.variant;
  if (variant.default_capacities) {
    configure_kernel(variant.kernel);
    r.kp = &kernel();
  }
  if (!r.kp || !(r.kp->config() == variant.kernel)) r.kp = new ProjectionKernel(variant.kernel);  // lives for the run
  r.band = new Band(variant.band, *r.kp, variant.contact_model ? variant.contact_model() : nullptr);
  current_band() = r.band;  // lives for the run
  BandRun& run = r.band->run();
  run.direction = r.dir;
  run.tip_radius = r.tip;
  run.centre_offset = r.centre;
  run.tmax = r.tmax;
  run.scale = r.scale;
  run.config_value = r.config;
  run.usibrut = r.usibrut;
  run.nobordpiece = r.nobord;
  run.p9 = r.p(9);
  run.p110 = r.p(110);
  run.xmin = r.w.xmin;
  run.xmax = r.w.xmax;
  run.ymin = r.w.ymin;
  run.ymax = r.w.ymax;
  run.safety = r.safety;
  r.band->contacts().start(*r.band);

  r.count = truncated(std::fabs((r.smax - r.smin) / r.step));
  show_line("   ");
  {
    char text[core::kTexteWidth];
    int len = 0;
    core::chtxtg(r.dir == 0 ? 16 : 17, text, int(sizeof text), len);
    show_line(std::string(text, std::size_t(len < 0 ? 0 : len)));
  }
  show_line("   ");
  if (o.section) write_section_header(kSectionUnit, r.dir);
  if (r.count < 1) r.count = 1;
  core::gcompt_show(r.count, 0);
  {
    FileStatus st = 0;
    if (sweepprep::open_sweep_file(variant.band.grid_point_unit, sweepprep::SweepFile::grid_points, st) < 0 ||
        sweepprep::open_sweep_file(variant.band.curve_box_unit, sweepprep::SweepFile::curve_boxes, st) < 0 ||
        sweepprep::open_sweep_file(variant.band.curve_point_unit, sweepprep::SweepFile::curve_points, st) < 0)
      core::unit_run_time_error(variant.band.grid_point_unit, "open", sweepprep::sweep_file_error());
  }
  open_direct(variant.band.selected_curve_unit, "$TMP/ftp3.tmp", kSelectedCurveRecordLength);
  open_direct(variant.band.element_unit, "$TMP/tec.tmp", kElementRecordLength);
  open_direct(variant.band.contact_unit, "$TMP/bil.tmp", kContactRecordLength);
  open_candidate_file(variant.kernel.candidate_unit);
  check_grid(variant.band.element_file_unit, variant.band.grid_point_unit,
             std::size_t(std::max(0, variant.band.grid_points - variant.band.grid_load_limit)));
  check_segments(variant.band.segment_file_unit);
}

// SectionLoop: its steps were walked before (checked_sweep), so it ends after r.steps.
void section_loop(Run& r) {
  const SweepOptions& o = sweep_options();
  StrategyArgs args;
  args.tolerance = r.p(9);
  args.orientation = r.sign2;
  args.floor = r.floor;
  args.level_step = r.p12;
  args.max_height = r.safety;
  args.second_gap = o.second_gap;

  const float W = std::fmin(30.0f * std::fabs(r.step), 100.0f);
  float low = 99999.0f, high = -99999.0f;
  float pos = first_position(r.smin, r.smax, r.step, r.sign1);
  for (long long counter = 1; counter <= r.steps; ++counter) {
    pos += r.step;
    if (!(low < pos && pos < high)) {
      if (r.sign1 > 0) {
        low = pos - 0.1f;
        high = low + W + 0.2f;
      } else {
        high = pos + 0.1f;
        low = high - W - 0.2f;
      }
      r.band->reload(low, high);
    }
    core::gcompt_show(r.count, int(counter));
    bool done = false;
    if (section_at(pos, r.smin, r.smax, r.step, r.sign1, done))
      r.band->trtsec(pos, r.amin, r.amax, args);
    else if (done)
      break;
  }
}

// End: "nbinter", unit 10 closed, the safety height stored.
void end(Run& r) {
  const SweepOptions& o = sweep_options();
  if (o.debug && r.variant.band.tool_slots) core::print_list({"nbinter", int(r.kp->height_queries())});
  if (!r.variant.band.tool_slots) r.safety = r.band->run().safety;
  core::close_unit(kPassUnit);
  int ok = 0;
  zonedata::eczsec(r.n, r.safety, ok);
}

}  // namespace

std::vector<float> section_positions(float wmin, float wmax, float step, int first_sign) {
  std::vector<float> out;
  sweep_steps(wmin, wmax, step, first_sign, kMaxSections, &out);
  return out;
}

void finmain2_run(const ProgramVariant& variant) {
  created_pass_files() = CreatedPassFiles{};
  Run r(variant);
  start(r);
  read_parameters(r);
  derive_switches(r);
  open_outputs(r);
  tool_and_window(r);
  kernel_and_band(r);
  section_loop(r);
  end(r);
  created_pass_files().ended_well = true;
}

void finmain2(const ProgramVariant& variant) {
  finmain2_run(variant);
  // Until the last close is done (a write that fails there leaves the trail) the pass files
  // count as unfinished.
  created_pass_files().ended_well = false;
  core::finish_units();
  created_pass_files().ended_well = true;
  core::finerr();
}

}  // namespace sweep
