// Scenario driver for the curve entity file readers, run as a small computation program in
// a fabricated zone ($TMP from the environment): curveread <road> <file>. It starts the
// error trail, prints "started", reads the whole file, prints what it read and ends
// normally with "ended".
//   disc     the discretiser road: trtcrv (scale 1, tolerance 0.005, 30000 points); prints
//            the status and the count
//   block    the block-store road on unit 21: whole curve entities (licrba) until the end
//            of the file; prints each reference and its block type (0 for an external
//            curve); every block freed after it
//   surface  surface entities (lisrfe) on unit 21 until the end of the file; prints each
//            block address and type, then frees it
//   hole     the block road with a free hole of 10 words at the start of the store, below
//            the guard block that follows it
//   bspline  the block-store road's B-spline reader before any discretisation (plain mode
//            off): prints the range and the knots
#include <memory>
#include <string>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "curves/blockstore.h"
#include "curves/curveeval.h"
#include "curves/curvefile.h"
#include "curves/discretise.h"
#include "platform/process.h"

ZLM_PROGRAM_IDENT("curveread.cpp ZLM")

using namespace curves;

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 3) return 2;
  const std::string road = argv[1];
  core::inierr(0);
  platform::write_stdout("started\n");
  if (road == "disc") {
    std::unique_ptr<float[][3]> pts(new float[30000][3]);
    int count = 0, status = 0;
    trtcrv(1.0f, argv[2], 30000, pts.get(), count, 0.005f, status);
    core::print_list({"status", status, "count", count});
  } else {
    core::open_unit(21, argv[2], core::text_file(core::OpenStatus::old_file));
    if (road == "hole") {
      int hole, guard;
      allblc(10, hole);
      allblc(5, guard);
      relblc(hole);
    }
    if (road == "block" || road == "hole") {
      for (;;) {
        int n, m, type, eof;
        float value;
        litete(21, n, m, type, value, eof);
        if (eof) break;
        int ref;
        licrbd(21, n, m, type, value, ref);
        core::print_list({"curve", ref, ref > 0 ? typblc(ref) : 0});
        if (ref > 0) libcrb(ref);
      }
    } else if (road == "surface") {
      for (int id = 1;; ++id) {
        int address, eof;
        lisrfe(21, id, address, eof);
        if (eof) break;
        core::print_list({"surface", address, typblc(address)});
        libblc(address);
      }
    } else if (road == "bspline") {
      int n, m, type, eof;
      float value, a, b;
      litete(21, n, m, type, value, eof);
      libspl(21, false, n, reader_splines(), a, b);
      core::print_list({"range", a, b});
      const SplineTable& s = reader_splines();
      for (int i = 0; i <= s.n + s.p; ++i) core::print_list({s.knot[i]});
    } else {
      return 2;
    }
    core::close_unit(21);
  }
  platform::write_stdout("ended\n");
  core::finerr();
  return 0;
}
