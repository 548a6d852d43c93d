// Scenario driver for the fatal reports of the projection kernel, run as a small
// computation program in a fabricated zone ($TMP from the environment): kernel <scenario>
//   ncerm    1001 candidates 0.1 apart and room for 30 active ones: the band is halved down
//            to 1.5625 and the run stops
//   nk       ten candidates in the fine band and room for three near ones
//   lr       a section table of capacity 5 filled by the limit intervals and grid cuts
//   nsdr     a contact segment table of capacity 2 offered three segments
//   lim500   a limit file whose one edge crosses the section: an odd count even with the
//            wider tolerance
//   configure  the process kernel's capacities set before first use, then refused: prints
//            the two answers and the capacities of the kernel made, ends with exit code 0
// Each other scenario ends through the error trail; reaching the end prints "not stopped"
// and ends with exit code 3.
#include <memory>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "platform/process.h"
#include "sweep/contact.h"
#include "sweep/crossings.h"
#include "sweep/kernel.h"
#include "sweepprep/sweepfiles.h"

ZLM_PROGRAM_IDENT("kernel.cpp ZLM")

using namespace sweep;

namespace {

struct Rig {
  explicit Rig(const KernelConfig& c)
      : tools(new ToolTable()), paths(new PathPointTable()), kernel(new ProjectionKernel(c, tools, &options, paths)) {}
  ToolTable* tools;
  SweepOptions options;
  PathPointTable* paths;
  ProjectionKernel* kernel;
};

KernelConfig small() {
  KernelConfig c;
  c.sections = 1000;
  c.section_storage = 1000;
  c.active_sections = 1000;
  c.segments = 1000;
  c.candidate_memory = 5000;
  c.active_candidates = 5000;
  c.near_candidates = 5000;
  c.examined = 1000;
  return c;
}

void write_limits(const std::vector<sweepprep::LimitEdgeRecord>& edges) {
  core::FileStatus st = 0;
  if (sweepprep::create_sweep_file(30, sweepprep::SweepFile::limits, st) < 0) platform::exit_process(4);
  for (const auto& e : edges) sweepprep::write_limit_edge(30, e);
  core::close_unit(30);
  if (sweepprep::open_sweep_file(kLimitUnit, sweepprep::SweepFile::limits, st) < 0) platform::exit_process(4);
}

}  // namespace

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 2) return 2;
  const std::string what = argv[1];
  core::inierr(0);
  if (what == "ncerm") {
    KernelConfig c = small();
    c.active_candidates = 30;
    Rig rig(c);
    for (int k = 1; k <= 1001; ++k) rig.kernel->candidates().put(k, Candidate{float(k - 1) * 0.1f, 0.0f, 0.0f, 0.0f, k});
    int live = 1001, active = 0;
    float next = 0.0f;
    rig.kernel->listcer(0.0f, 0.0f, 50.0f, live, next, active);
  } else if (what == "nk") {
    KernelConfig c = small();
    c.near_candidates = 3;
    Rig rig(c);
    for (int k = 1; k <= 10; ++k) rig.kernel->candidates().put(k, Candidate{1.0f + 0.1f * float(k), 0.0f, 0.5f, 0.0f, k});
    ProjectionState st;
    float emax = 10.0f, emin = 0.0f;
    rig.kernel->iniproj(0, 10, 0.0f, st, emax, emin, 0.0f, 10.0f);
    rig.kernel->advance_lists(st, 0.0f, 0.0f);
  } else if (what == "lr") {
    KernelConfig c = small();
    c.sections = 5;
    c.section_storage = 5;
    Rig rig(c);
    write_limits({{-1, 2, 10, 2}, {-1, 6, 10, 6}});  // two crossings: two intervals
    int count = 0;
    float emin = 0.0f, emax = 0.0f;
    rig.kernel->intlim(2.0f, 0.0f, 10.0f, emin, emax, 0, count);
    platform::write_stdout("intervals " + std::to_string(count) + "\n");
    std::vector<float> x = {1, 3, 1, 3, 1, 3, 1, 3}, u = {0, 0, 1, 1, 2, 2, 3, 3}, z(8, 0.0f);
    rig.kernel->intgrille(2, 4, 1, 100, 2.0f, x, u, z, count);  // three cuts: the fifth entry stops the run
  } else if (what == "nsdr") {
    KernelConfig c = small();
    c.segments = 2;
    Rig rig(c);
    rig.options.band_chord = 1.0f;
    rig.options.double_margin = 0.1f;
    rig.kernel->bandsec(0.0f, 0.0f, 2.0f, 0.0f, 10.0f);
    rig.kernel->bandelem(0.0f, 0.0f, 1.0f, 3, -2.0f, 12.0f);
    int count = 0;
    for (int i = 0; i < 3; ++i) {
      rig.kernel->clipsdr(count, 0.0f, float(i), 0.0f, 0.0f, float(i) + 0.5f, 0.0f, 2);
      platform::write_stdout("segments " + std::to_string(rig.kernel->segments().count) + "\n");
    }
  } else if (what == "configure") {
    KernelConfig c = small();
    c.sections = 7;
    c.fine_sections = 4;
    const bool first = configure_kernel(c);
    ProjectionKernel& k = kernel();
    KernelConfig other = c;
    other.sections = 9;
    const bool second = configure_kernel(other);
    platform::write_stdout(std::to_string(first) + " " + std::to_string(second) + " " +
                           std::to_string(k.sections().capacity()) + " " + std::to_string(kernel().config().fine_sections) +
                           "\n");
    platform::exit_process(0);
  } else if (what == "lim500") {
    Rig rig(small());
    write_limits({{0, 3, 10, 3}});
    int count = 0;
    float emin = 0.0f, emax = 0.0f;
    rig.kernel->intlim(5.0f, 0.0f, 10.0f, emin, emax, 0, count);
  } else {
    return 2;
  }
  platform::write_stdout("not stopped\n");
  platform::exit_process(3);
}
