// Scenario driver for the block store and the evaluators' ends of the run, run as a small
// computation program in a fabricated zone ($TMP from the environment):
// curvestore <scenario>. Every scenario starts the error trail and prints "started"; one
// that does not stop prints "ended" and ends normally.
//   alltyp-full   arc blocks until the store is full
//   catblc        merges two blocks that are not neighbours
//   libblc-seg    frees a segment block by type
//   nested        frees a composite holding a composite
//   btbtyp        the type at address 0
//   chktpb        an arc checked as a frame
//   simple        lbcsmp on a frame block
//   dump          a small store listed in full and briefly, one block, written and read
//                 back on a unit
//   evcrb         evaluates a frame block as a curve
//   evccmp        a composite past its end
//   crbxyz        the external curve of type 22
//   evsurf        a segment evaluated as a surface
//   crtmax        an axis of length 1.01
//   crtmax-ok     an axis of length 1 within 1e-6 and a zero angle
//   calpoc        the discretiser's point of a type without an evaluator
//   noroff        the offset surface's normal with no base surface behind the hook
//   dscrb-mode    the sampler asked for a mode other than 0
#include <string>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "curves/blockstore.h"
#include "curves/curveeval.h"
#include "curves/discretise.h"
#include "curves/surfaces.h"
#include "platform/process.h"

ZLM_PROGRAM_IDENT("curvestore.cpp ZLM")

using namespace curves;

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 2) return 2;
  const std::string what = argv[1];
  core::inierr(0);
  platform::write_stdout("started\n");
  int a = 0, b = 0;
  float p[3];
  if (what == "alltyp-full") {
    for (int k = 0; k < 1000; ++k) alltyp(kBlockArc, a);
  } else if (what == "catblc") {
    allblc(5, a);
    allblc(5, b);
    int c;
    allblc(5, c);
    catblc(a, c);
  } else if (what == "libblc-seg") {
    alltyp(kBlockSegment, a);
    libblc(a);
  } else if (what == "nested") {
    allblc(7, a);
    setblkw(a, 1, 15.0f);
    setblkw(a, 4, 1.0f);
    allblc(4, b);
    setblkw(b, 1, 15.0f);
    setblkw(a, 5, static_cast<float>(b - a));
    libblc(a);
  } else if (what == "btbtyp") {
    btbtyp(0);
  } else if (what == "chktpb") {
    alltyp(kBlockArc, a);
    chktpb(a, kBlockFrame);
  } else if (what == "simple") {
    alltyp(kBlockFrame, a);
    lbcsmp(a);
  } else if (what == "dump") {
    alltyp(kBlockSegment, a);
    for (int k = 2; k <= 9; ++k) setblkw(a, k, static_cast<float>(k) * 1.5f);
    alltyp(kBlockFrame, b);
    relblc(a);
    alltyp(kBlockArc, a);
    dmppil("*brief");
    dmppil("full");
    dmpblc(a);
    core::open_unit(20, "blocks.txt", core::text_file(core::OpenStatus::replace));
    ecrblc(20, a);
    int comp;
    allblc(10, comp);
    setblkw(comp, 1, 15.0f);
    setblkw(comp, 4, 2.0f);
    ecrblc(20, comp);
    core::rewind_unit(20);
    int back, cback;
    libloc(20, back, kBlockArc);
    libloc(20, cback, kBlockComposite);
    core::close_unit(20);
    dmpblc(back);
    core::print_list({cback, typblc(cback), blkw(cback, 4)});
  } else if (what == "evcrb") {
    alltyp(kBlockFrame, a);
    evcrb(a, 0.5f, p);
  } else if (what == "evccmp") {
    allblc(7, a);
    setblkw(a, 1, 15.0f);
    setblkw(a, 4, 1.0f);
    setblkw(a, 5, -6.0f);
    setblkw(a, 7, 1.0f);
    reader_poles().n = 1;
    evccmp(a, 1.0001f, p);
    core::print_fmt("(a)", {"within"});
    evccmp(a, 1.25f, p);
  } else if (what == "crbxyz") {
    crbxyz(22, 0.5f, p);
  } else if (what == "evsurf") {
    alltyp(kBlockSegment, a);
    evsurf(a, 0.0f, 0.0f, true, true, p);
  } else if (what == "crtmax" || what == "crtmax-ok") {
    const float k[3] = {1.0f, 2.0f, 3.0f};
    const float n[3] = {0.6f, 0.8f, what == "crtmax" ? 0.1417745f : 0.0f};
    float f[12];
    crtmax(k, n, 0.0f, f);
    ecrfrm("crtmax", f);
  } else if (what == "noroff") {
    OffsetSurfaceSettings& o = offset_surface_settings();
    o.umax = o.vmax = 1.0f;
    o.nu = o.nv = 4;
    o.d = 1.0f;
    float nr[4] = {9, 9, 9, 9};
    noroff(1, nr);
    evoff(1, 0.5f, 0.5f, p);
    core::print_list({nr[0], nr[1], nr[2], p[0], p[1], p[2]});
  } else if (what == "dscrb-mode") {
    dscrb(4, 6, 1, nullptr);
  } else if (what == "calpoc") {
    calpoc(27, 0.5f, p);
  } else {
    return 2;
  }
  platform::write_stdout("ended\n");
  core::finerr();
  return 0;
}
