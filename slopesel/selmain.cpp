// The slope selection program: the main routine.
#include "slopesel/selmain.h"

#include <cmath>
#include <string>

#include "core/numeric.h"
#include "core/channels.h"
#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/progress.h"
#include "core/search.h"
#include "core/toolname.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "slopesel/clearmap.h"
#include "zonedata/params.h"
#include "zonedata/zonelengths.h"

ZLM_IDENT("selmain.cpp ZLM")

namespace slopesel {

namespace {

constexpr int kParameters = zonedata::kParameterCount;
constexpr int kParameterText = zonedata::kParameterText;

using core::tool_file;

// The full native path of a system name, to tell whether two names are one file.
std::string full_path(const std::string& name) {
  std::string p = platform::resolve(name);
  if (p.empty() || p[0] != '/') p = platform::to_native(platform::current_directory()) + "/" + p;
  return p;
}

void console(const std::string& line) {
  platform::write_stdout(line + "\n");
  platform::flush_stdout();
}

[[noreturn]] void broken_pass_file() { core::ecerr(kErrorPassFile, sweep::pass_file_error()); }

// A value of the pass file that is not finite, or too large for the resampling: the pass
// file's read error.
[[noreturn]] void unusable_value(const char* what, core::Items values) {
  core::unit_run_time_error(kPassUnit, "read", std::string(what) + core::list_text(values) + " is not a usable value");
}

}  // namespace

int lipass(float V, sweep::PathFileReader& reader, InputPass& in, NeighbourSections& nb, ClearanceMap& map,
           float& w) {
  FileStatus st = 0;
  sweep::PathRecord r;
  if (reader.next_record(r, st) < 0) {
    if (st == core::ZF_EOF) return -1;
    broken_pass_file();
  }
  w = r.position;
  if (!core::finite_within(w, kLargestInput)) unusable_value("a pass coordinate", {w});
  in.clear();
  for (;;) {
    if (reader.next_record(r, st) < 0) broken_pass_file();
    if (r.kind == sweep::PathRecordKind::end) break;
    if (!core::finite_within(r.point.u, kLargestInput) || !core::finite_within(r.point.value, kLargestInput))
      unusable_value("a pass point", {r.point.u, r.point.value});
    float z = r.point.value;
    if (z > V - 1.0f) z = V + 1.0f;
    in.append(r.point.u, z);
  }
  if (in.count > 1) {
    const int s = map.numsec(w);
    nb.clear();
    nb.copy_section(0, map, s - 1);
    nb.copy_section(1, map, s + 1);
  }
  return in.count;
}

void openusi(int n, int unit) {
  const std::string name = tool_file(n, ".usi");
  int ierr = 0;
  core::openuf(unit, name, 1, ierr, sweep::kPathRecordMaxBytes);
  if (!core::unit_is_open(unit)) core::open_unit(unit, name, core::segmented_input(sweep::kPathRecordMaxBytes));
}

void selmain() {
  core::inierr(0);

  // The parameters first, so that a pass file that is the output itself is refused before
  // the output is created.
  static float P[kParameters];
  static char texts[kParameters * kParameterText];
  zonedata::liout(P, texts, kParameterText);
  // The operation number names the pass file: a value that is not an integer of the int
  // range makes the set as unusable as one that could not be read.
  int n = 0;
  bool usable = P[0] != 0.0f && zonedata::param_int(P, 2, n);
  if (usable && !core::names_files(n)) {
    core::ecmess("outil.par: parameter 2 =" + core::list_text({P[1]}) + " is not an operation number (0 or above)");
    usable = false;
  }
  if (usable) {
    if (full_path(tool_file(n, ".usi")) == full_path(core::resolved_name(kOutputName)))
      core::ecerr(kErrorSameFile, "outil.usi: the passes to select are the output file");
  }

  int ierr = 0;
  core::openuf(kOutputUnit, kOutputName, 2, ierr);
  NeighbourSections& nb = neighbour_sections();
  nb.open_overflow();

  if (!usable) {
    console("erreur opening file outil.dat or outil.par");
    core::plain_stop();
  }
  // The reals of the run: beyond kLargestInput the lengths, squared radii and slopes would
  // not stay finite. Refused as a set that could not be read, with a line naming the value.
  for (int k : {3, 7, 9, 10, 18, 20, 45, 113}) {
    if (core::finite_within(P[k - 1], kLargestInput)) continue;
    core::ecmess("outil.par: parameter " + std::to_string(k) + " =" + core::list_text({P[k - 1]}) +
                 " is beyond what the computation can carry");
    console("erreur opening file outil.dat or outil.par");
    core::plain_stop();
  }
  const float H0 = P[17];

  ClearanceMap& map = clearance_map();
  const int count = inidega(n, kPassUnit, H0);

  float safety = 0.0f;
  int found = 0;
  zonedata::lizsec(kSafetyUnit, n, safety, found);
  core::close_unit(kSafetyUnit);

  ModeFiles modes;
  modes.optimisation = core::exfich("$TMP/modopt.tmp");
  modes.finishing = core::exfich("$TMP/modfin.tmp");
  modes.flat = core::exfich("$TMP/modpla.tmp");

  openusi(n, kPassUnit);
  sweep::PathFileReader reader(kPassUnit);
  sweep::PathFileHeader header;
  FileStatus st = 0;
  if (reader.read_header(header, st) < 0) {
    if (st == core::ZF_EOF) core::unit_run_time_error(kPassUnit, "read", "end of file: no header record");
    sweep::pass_file_run_time_error(kPassUnit);
  }
  sweep::write_path_header(kOutputUnit, header.tool_value, header.direction);

  Selection sel = configure(P, modes);
  apply_safety_height(sel, found != 0, safety);

  core::gcompt_show(count, 0);
  InputPass& in = input_pass();
  ResampledPass& rp = resampled_pass();
  for (int k = 1; k <= count; ++k) {
    core::gcompt_show(count, k);
    float w = 0.0f;
    const int points = lipass(sel.V, reader, in, nb, map, w);
    if (points < 0) core::plain_stop();
    if (points <= 1) {
      write_empty_pass(kOutputUnit, w);
      continue;
    }
    echpass(in, sel.S, sel.H, rp);
    marqpente(rp, sel.H, sel.T);
    select3d(rp, w, sel, nb);
    filter_runs(rp, sel.L);
    filter_gaps(rp, sel.G);
    mark_bounds(rp);
    write_pass(kOutputUnit, rp, w, sel.H);
  }

  // The output, the overflow files and the map's scratch reach the disk before the trail
  // ends: a write that fails there leaves the trail (run-time error, exit code 1).
  core::finish_units();
  core::finerr();
  console(std::string(71, ' '));
  console(std::string(51, ' '));
}

}  // namespace slopesel
