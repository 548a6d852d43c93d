// Scenario driver for the limits of the first-generation kernel, run as a small computation
// program in a fabricated zone ($TMP from the environment): fin1kernel <scenario>
//   ncerm   100 candidates 1.0 apart and room for 30 active ones, without band halving: the
//           first sweep stops the run
//   lpoint  six section segments in the fine band and a fine-list limit of 5
//   cer     five contact points made candidates with 3 positions in memory: positions 3 to
//           5 go to $TMP/cer.tmp; prints "done"
//   bil     four contact points in a table of 2 in memory: points 3 and 4 go to
//           $TMP/bil.tmp and are read back; prints them
// A scenario meant to stop that reaches its end prints "not stopped" and ends with exit
// code 3.
#include <cstdio>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "platform/process.h"
#include "core/search.h"
#include "sweep/fin1/contactpoints.h"
#include "sweep/fin1/kernel1.h"
#include "sweep/tests/kernel_fixture.h"

ZLM_PROGRAM_IDENT("fin1kernel.cpp ZLM")

using namespace sweep;
using namespace sweep::fin1;

namespace {

// The first-generation kernel with small capacities.
KernelConfig small() {
  KernelConfig c = kerneltest::small_config();
  c.fine_sections = kFineListLimit;
  c.halve_candidate_band = false;
  return c;
}

using kerneltest::Rig;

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
    for (int k = 1; k <= 100; ++k) rig.kernel->candidates().put(k, Candidate{float(k - 1), 0.0f, 0.0f, 0.0f, 4});
    int live = 100, active = 0;
    float next = 0.0f;
    rig.kernel->listcer(0.0f, 0.0f, 50.0f, live, next, active);
  } else if (what == "lpoint") {
    KernelConfig c = small();
    c.fine_sections = 5;
    Rig rig(c);
    int count = 0;
    for (int i = 0; i < 6; ++i) rig.kernel->sections().append(count, 0.2f * float(i), 1.0f, 2.0f, 1.0f, 100, 0.0f);
    rig.kernel->orseg(count);
    int live = count, fine = 0;
    float next = 0.0f;
    rig.kernel->actseg(0.5f, 3.0f, live, next, fine);
  } else if (what == "cer") {
    KernelConfig c = small();
    c.candidate_memory = 3;
    Rig rig(c);
    open_candidate_file();
    const std::vector<ContactPoint> pts = {{1.0f, 10.0f, 0.5f, 1.0f, 4},  {1.5f, 11.0f, 1.5f, 1.0f, 3},
                                           {0.5f, 12.0f, 2.5f, 0.5f, 0},  {1.25f, -3.0f, -1.0f, 0.75f, 4},
                                           {0.75f, 14.0f, 4.5f, 2.0f, 3}};
    int count = 0;
    mkcer(*rig.kernel, 0.0f, pts, 1.0f, 0, count);
    core::close_unit(kCandidateUnit);
    std::printf("done %d\n", count);
    return 0;
  } else if (what == "bil") {
    core::open_unit(kContactPointUnit, core::resolved_name("$TMP/bil.tmp"),
                    core::direct_file(kContactPointRecordLength, core::OpenStatus::unknown));
    FirstContactPointTable t(2, kContactPointUnit);
    const ContactPoint pts[4] = {
        {1.0f, 2.0f, 3.0f, 0.5f, 4}, {4.0f, 5.0f, 6.0f, 0.25f, 3}, {-1.5f, 2.5f, 0.0f, 0.22f, 3}, {8.0f, -2.0f, 1.0f, 1.0f, 0}};
    for (int k = 1; k <= 4; ++k) t.put(k, pts[k - 1]);
    for (int k = 1; k <= 4; ++k) {
      const ContactPoint p = t.get(k);
      std::printf("%d %g %g %g %g %d\n", k, double(p.x), double(p.y), double(p.z), double(p.r), int(p.kind));
    }
    core::close_unit(kContactPointUnit);
    return 0;
  } else {
    return 2;
  }
  std::printf("not stopped\n");
  return 3;
}
