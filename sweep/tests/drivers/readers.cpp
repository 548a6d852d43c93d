// The uncalled point-file readers of the curve lists, run in the working directory:
// prints "lilimit <done> <count>" and "libordp <done> <count>", then the points read.
#include <cstdio>
#include <vector>

#include "core/profile.h"
#include "platform/process.h"
#include "sweep/curvelists.h"

int main() {
  core::select_profile(core::Program::sweepfin2);
  std::vector<sweep::ListPoint> a, b;
  int da = -1, ca = -1, db = -1, cb = -1;
  sweep::lilimit(da, a, ca);
  std::printf("lilimit %d %d\n", da, ca);
  for (int i = 0; i < ca; ++i) std::printf("%g %g %g\n", double(a[i].x), double(a[i].y), double(a[i].z));
  std::fflush(stdout);
  sweep::libordp(db, b, cb);
  std::fflush(stdout);
  std::printf("libordp %d %d\n", db, cb);
  for (int i = 0; i < cb; ++i) std::printf("%g %g %g\n", double(b[i].x), double(b[i].y), double(b[i].z));
  platform::exit_process(0);
}
