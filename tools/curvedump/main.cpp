// curvedump <file> [scale [tolerance [capacity]]]
// Discretises the curve entity file (trtcrv; scale 1, tolerance 0.005 and capacity 3000 by
// default) and prints "status <s> count <n>", then the points, one per line, as
// "(3F14.6)". Runs as a computation program: the error trail is started first (in the
// zone's $TMP) and ended normally after the points, so a read error of the file leaves it
// behind with its report.
#include <cstdlib>
#include <memory>
#include <string>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "curves/discretise.h"

ZLM_PROGRAM_IDENT("curvedump.cpp ZLM")

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 2) return 2;
  const float scale = argc > 2 ? std::strtof(argv[2], nullptr) : 1.0f;
  const float tolerance = argc > 3 ? std::strtof(argv[3], nullptr) : 0.005f;
  const int capacity = argc > 4 ? std::atoi(argv[4]) : 3000;
  if (capacity < 1) return 2;
  core::inierr(0);
  std::unique_ptr<float[][3]> points(new float[static_cast<std::size_t>(capacity)][3]);
  int count = 0, status = 0;
  curves::trtcrv(scale, argv[1], capacity, points.get(), count, tolerance, status);
  core::print_fmt("(A,I2,A,I6)", {"status", status, " count", count});
  for (int i = 0; i < count; ++i) {
    const float* p = points[i];
    core::print_fmt("(3F14.6)", {p[0], p[1], p[2]});
  }
  core::finerr();
  return 0;
}
