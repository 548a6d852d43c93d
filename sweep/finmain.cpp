// The section-sweep finishing program: the main routine.
#include "sweep/finmain.h"

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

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
#include "core/units.h"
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
#include "zonedata/zoneunits.h"

ZLM_IDENT("finmain.cpp 1.1 24/12/26 ZLM")

namespace sweep {

namespace {

constexpr int kParameters = 140;
constexpr int kParameterText = 80;
constexpr int kConfigUnit = 9;
constexpr int kGapUnit = 10;
constexpr int kWindowUnit = 2;

int truncated(float v) { return core::truncate_or(v, INT_MIN); }

// One free-format real from a small text file; false when the file does not open.
bool read_one_real(int unit, std::string_view name, float& value) {
  int ierr = 0;
  core::opensq(unit, name, 1, ierr);
  if (ierr != 0) {
    // A file that is there and cannot be opened is not taken for a missing one.
    const std::string why = platform::last_error_text();
    if (core::resolved_exists(name))
      core::file_run_time_error(core::resolved_name(name), "open", "cannot open the file (" + why + ")");
    return false;
  }
  FileStatus st = 0;
  float v = value;
  if (core::read_list(unit, {&v}, st) >= 0) value = v;
  core::close_unit(unit);
  return true;
}

void open_direct(int unit, std::string_view name, int length) {
  core::open_unit(unit, core::resolved_name(name), core::direct_file(length, core::OpenStatus::unknown));
}

void show_line(const std::string& text) { platform::write_stdout(text + "\n"); }

// Deletes a flag file that the run takes in. One that is there and cannot be deleted would
// steer the next run as well: the run-time error of the file layer (exit code 1, the trail
// left).
void remove_taken(std::string_view name) {
  FileStatus st = 0;
  zonedata::fb_delete(name, st);
  if (st != core::ZF_NOTFOUND) return;
  const std::string why = platform::last_error_text();
  if (core::resolved_exists(name))
    core::file_run_time_error(core::resolved_name(name), "delete", "cannot delete the file (" + why + ")");
}

}  // namespace

namespace {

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

}  // namespace

std::vector<float> section_positions(float wmin, float wmax, float step, int first_sign) {
  std::vector<float> out;
  float pos = first_sign > 0 ? wmin - step : wmax - step;
  for (int guard = 0; guard < 10000000; ++guard) {
    pos += step;
    bool done = false;
    if (section_at(pos, wmin, wmax, step, first_sign, done))
      out.push_back(pos);
    else if (done)
      break;
  }
  return out;
}

void finmain2_run(const ProgramVariant& variant) {
  SweepOptions& o = sweep_options();
  core::inierr(0);
  if (variant.banner) core::print_list({variant.banner});

  // Flag files.
  const bool usibrut = core::exfich("$TMP/usibrut.tmp");
  const bool nobord = core::exfich("$TMP/nobordpiece.tmp");
  if (nobord) remove_taken("$TMP/nobordpiece.tmp");
  o.gap = 0.0f;
  o.second_gap = 0.0f;
  if (variant.flat_area_variant && core::exfich("$TMP/plat.tmp")) {
    remove_taken("$TMP/plat.tmp");
    o.flat_area = 1;
    o.gap = 0.03f;
    read_one_real(kGapUnit, "$TMP/gap.tmp", o.gap);
    o.second_gap = 0.0f;
    read_one_real(kGapUnit, "$TMP/gap2.tmp", o.second_gap);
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
  core::open_unit(kLimitUnit, core::resolved_name("$TMP/zlmlim.tmp"), core::segmented_file(core::OpenStatus::unknown));
  core::rewind_unit(kLimitUnit);
  const bool ebv = core::resolved_exists("$TMP/ebv.tmp");
  remove_taken("$TMP/ebv.tmp");
  o.section = core::resolved_exists("$TMP/section.tmp") ? 1 : 0;
  remove_taken("$TMP/section.tmp");
  o.apr = core::resolved_exists("$TMP/apr.tmp") ? 1 : 0;
  remove_taken("$TMP/apr.tmp");
  o.clearance_off = core::resolved_exists("$TMP/dega.tmp") ? 1 : 0;
  set_clearance_off(o.clearance_off != 0);

  // Parameters.
  static float P[kParameters];
  static char texts[kParameters * kParameterText];
  zonedata::liout(P, texts, kParameterText);
  if (P[0] == 0.0f) {
    // No parameter set (outil.par missing, unreadable or cut short).
    core::ecmess("the parameters of the current operation cannot be read");
    core::ecerr(100, "outil.par");
  }
  auto p = [&](int k) { return P[k - 1]; };
  const int n = truncated(p(2));
  const float tool = p(3);
  const int code = truncated(p(28));
  const int dir = truncated(p(8));

  // Configuration files.
  float config = 0.0f;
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
      if (s1 < 0 || s2 < 0)
        core::warning("config.zlm holds fewer than two lines: the config value is 0");
      else
        config = v2;
      core::close_unit(kConfigUnit);
    }
  }
  bool zmini = false;
  {
    int ierr = 0;
    core::opensq(kConfigUnit, core::resolved_name("?CFG/zmini.opt"), 1, ierr);
    if (ierr == 0) {
      zmini = true;
      core::close_unit(kConfigUnit);
    }
  }

  // Derived switches.
  o.MODE_OPT = (variant.mode_opt && code == 402 && p(113) != 0.0f) ? 1 : 0;
  o.mini = truncated(p(52));
  if (o.MODE_OPT && o.mini > 0) o.mini = 0;
  if (zmini && (code == 204 || code == 207)) o.mini = 1;
  if (p(17) < -9000.0f) o.mini = 0;
  if (o.mini == 1) config = 0.0f;
  int sweep_mode = truncated(p(21));
  if (code == 401 || code == 402) sweep_mode = 1;
  o.projection_mode = 1;
  if (code == 202) o.projection_mode = 3;
  if (code == 203) o.projection_mode = 4;
  if (code == 601) o.projection_mode = 2;
  if (variant.mode_line) core::print_list({"$$$ ", o.projection_mode, "@@@", o.mini});
  float scale = 1.0f;
  zonedata::liech(scale);
  {
    int slot = zonedata::FRAME_CALCUL;
    int st = 0;
    const std::string view = core::tool_file_name(n, ".mul");
    zonedata::frame_set_scaled_f(slot, scale, view.data(), int(view.size()), st);
  }
  float p17 = p(17);
  if (p17 < -90000.0f) p17 = -999999.0f;
  float floor = p17 + tool + o.gap;
  if (nobord) floor += p(10);
  if (o.flat_area && p17 > -9000.0f) o.test = 1;
  float p12 = p(12);
  float step = p(7);
  if (ebv) {
    p12 = std::fmax(1.0f, float(truncated(p(9))));
    step = p12;
  }
  if (o.apr) p12 = std::fmax(1.0f, float(truncated(p(9))));
  if (!(step >= 0.0001f)) {
    core::ecmess("the step between sections " + core::list_text({step}) + " is below 0.0001");
    core::ecerr(kErrorStep, "step");
  }
  float centre = p(4) != 0.0f ? p(4) - tool : 0.0f;
  int sign1 = 1, sign2 = 1;
  if (sweep_mode == 2) {
    if (dir == 1) {
      step = -step;
      sign1 = -1;
    } else if (dir == 0) {
      sign2 = -1;
    }
  } else if (sweep_mode == 3) {
    step = -step;
    sign1 = -1;
    sign2 = -1;
  } else if (sweep_mode == 4) {
    if (dir == 0) {
      step = -step;
      sign1 = -1;
    } else if (dir == 1) {
      sign2 = -1;
    }
  }

  // Outputs.
  {
    // A pass file of an earlier run that stays would pass for this run's.
    FileStatus st = 0;
    if (remove_pass_output(sweep_path_file_name(n, false), st) < 0)
      core::file_run_time_error(sweep_path_file_name(n, false), "delete", pass_file_error());
  }
  o.corner_output = 0;
  if (o.projection_mode == 2) {
    int ierr = 0;
    core::opensq(kConfigUnit, "$TMP/con3d.tmp", 1, ierr);
    if (ierr == 0) {
      o.corner_output = 1;
      core::close_unit(kConfigUnit);
    } else {
      // There, but not to be opened: not taken for a missing one.
      const std::string why = platform::last_error_text();
      if (core::resolved_exists("$TMP/con3d.tmp"))
        core::file_run_time_error(core::resolved_name("$TMP/con3d.tmp"), "open", "cannot open the file (" + why + ")");
    }
    if (o.corner_output) {
      create_pass_output(kCornerUnit, corner_file_name(dir), true);
      write_path_header(kCornerUnit, tool, dir);
      create_pass_output(kPassUnit, sweep_path_file_name(n, true), false);
      write_path_header(kPassUnit, tool, dir);
    } else {
      create_pass_output(kCornerUnit, sweep_path_file_name(n, true), false);
      write_path_header(kCornerUnit, tool, dir);
    }
  } else {
    create_pass_output(kPassUnit, sweep_path_file_name(n, false), true);
    write_path_header(kPassUnit, tool, dir);
  }
  if (o.section) open_section_output(kSectionUnit);
  if (!o.clearance_off) {
    create_pass_output(kClearanceUnit, kClearanceFileName, true);
    write_path_header(kClearanceUnit, tool, dir);
  }

  // Tool and window.
  float tip = tool + p(10);
  o.tool_reach = centre + tip;
  if (tip < 0.0f) tip = 0.0f;
  sweepprep::SweepWindowFile w;
  {
    FileStatus st = 0;
    if (sweepprep::read_window_file(kWindowUnit, "$TMP/para.tmp", w, st) < 0) {
      if (st == core::ZF_NOTFOUND) core::ecerr(kErrorNoWindow, "para.tmp : no thing to  do");
      core::unit_run_time_error(kWindowUnit, "read", sweepprep::sweep_file_error());
    }
  }
  float tmin = w.tmin, tmax = w.tmax;
  if (tmin > tmax) {
    // No entity was kept: no thickness.
    tmin = 0.0f;
    tmax = 0.0f;
  }
  if (tmin > 0.0f) tmin = 0.0f;

  const bool tool_slots = variant.band.tool_slots;
  float safety = -99999.0f;
  if (tool_slots) {
    EnlargedTool e = enlarged_tool(tip, centre, tmax);
    // The band chord's radicand must be positive: the enlarged tool reaches below the margin.
    auto check_chord = [&e](float q) {
      if (q > 0.0f) return;
      core::ecmess("the enlarged tool of radius " + core::list_text({e.enlarged_tip_radius}) +
                   " does not reach below the margin depth");
      core::ecerr(kErrorBandChord, "band chord");
    };
    {
      const float a = tip + tmax;
      check_chord(e.enlarged_tip_radius * e.enlarged_tip_radius - a * a);
    }
    {
      const float a = centre + tip + tmax;
      zsecmax(usibrut, scale, tip, w.xmin - a, w.xmax + a, w.ymin - a, w.ymax + a, safety);
    }
    if (o.flat_area) {
      centre += p(110);
      e.margin += 2.0f;
      e.enlarged_tip_radius += 2.0f;
      const float a = e.enlarged_tip_radius + centre;
      const float b = centre + tip + tmax;
      const float q = a * a - b * b;
      check_chord(q);
      e.band_chord = 2.0f * std::sqrt(q);
    }
    e.double_margin = 2.0f * e.margin;
    set_enlarged_tool(o, e);
    int slot = 0;
    enrout(o.enlarged_tip_radius, centre, 0.0f, 5, slot);
  }

  // The kernel and the band.
  ProjectionKernel* kp = nullptr;
  if (variant.default_capacities) {
    configure_kernel(variant.kernel);
    kp = &kernel();
  }
  if (!kp || !(kp->config() == variant.kernel)) kp = new ProjectionKernel(variant.kernel);  // lives for the run
  Band* const band = new Band(variant.band, *kp, variant.contact_model ? variant.contact_model() : nullptr);
  current_band() = band;  // lives for the run
  BandRun& run = band->run();
  run.direction = dir;
  run.tip_radius = tip;
  run.centre_offset = centre;
  run.tmax = tmax;
  run.scale = scale;
  run.config_value = config;
  run.usibrut = usibrut;
  run.nobordpiece = nobord;
  run.p9 = p(9);
  run.p110 = p(110);
  run.xmin = w.xmin;
  run.xmax = w.xmax;
  run.ymin = w.ymin;
  run.ymax = w.ymax;
  run.safety = safety;
  band->contacts().start(*band);

  // Window and sections.
  const float W = std::fmin(30.0f * std::fabs(step), 100.0f);
  float low = 99999.0f, high = -99999.0f;
  const float smin = dir == 0 ? w.xmin : w.ymin, smax = dir == 0 ? w.xmax : w.ymax;
  const float amin = dir == 0 ? w.ymin : w.xmin, amax = dir == 0 ? w.ymax : w.xmax;
  float pos = sign1 > 0 ? smin - step : smax - step;
  int count = truncated(std::fabs((smax - smin) / step));
  show_line("   ");
  {
    char text[core::kTexteWidth];
    int len = 0;
    core::chtxtg(dir == 0 ? 16 : 17, text, int(sizeof text), len);
    show_line(std::string(text, std::size_t(len < 0 ? 0 : len)));
  }
  show_line("   ");
  if (o.section) write_section_header(kSectionUnit, dir);
  if (count < 1) count = 1;
  core::gcompt_show(count, 0);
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

  StrategyArgs args;
  args.tolerance = p(9);
  args.orientation = sign2;
  args.floor = floor;
  args.level_step = p12;
  args.max_height = safety;
  args.second_gap = o.second_gap;

  // SectionLoop.
  int counter = 0;
  for (;;) {
    pos += step;
    if (!(low < pos && pos < high)) {
      if (sign1 > 0) {
        low = pos - 0.1f;
        high = low + W + 0.2f;
      } else {
        high = pos + 0.1f;
        low = high - W - 0.2f;
      }
      band->reload(low, high);
    }
    ++counter;
    core::gcompt_show(count, counter);
    bool done = false;
    if (section_at(pos, smin, smax, step, sign1, done))
      band->trtsec(pos, amin, amax, args);
    else if (done)
      break;
  }

  // End.
  if (o.debug && tool_slots) core::print_list({"nbinter", int(kp->height_queries())});
  if (!tool_slots) safety = run.safety;
  core::close_unit(kPassUnit);
  int ok = 0;
  zonedata::eczsec(n, safety, ok);
}

void finmain2(const ProgramVariant& variant) {
  finmain2_run(variant);
  core::finish_units();  // a write that fails at the last close leaves the trail
  core::finerr();
}

}  // namespace sweep
