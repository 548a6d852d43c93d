// Scenario driver for the geometry routines that end the run or write on the console,
// run as a small computation program in a fabricated zone ($TMP from the environment):
// geometry <scenario>. Every scenario starts the error trail first and prints "started".
//   mespol5001   mespol on 5001 points
//   mespol5000   mespol on a circle of 5000 points, prints its clearance, ends normally
//   chemin301    chemin on 301 points
//   chemin300    chemin on 300 points one apart, prints the length, ends normally
//   curup2       writes the cursor-up line, ends normally
//   redang       redang on a zigzag that no tolerance can bring below its table
#include <cmath>
#include <vector>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "curves/geometry.h"
#include "platform/process.h"

ZLM_PROGRAM_IDENT("geometry.cpp ZLM")

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 2) return 2;
  const std::string what = argv[1];
  core::inierr(0);
  platform::write_stdout("started\n");
  using namespace curves;
  if (what == "mespol5001" || what == "mespol5000") {
    const int n = what == "mespol5001" ? 5001 : 5000;
    const auto sz = static_cast<std::size_t>(n);
    std::vector<float> x(sz), y(sz);
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * M_PI * i / (n - 1);
      x[static_cast<std::size_t>(i)] = static_cast<float>(10.0 * std::cos(a));
      y[static_cast<std::size_t>(i)] = static_cast<float>(10.0 * std::sin(a));
    }
    x.back() = x.front();
    y.back() = y.front();
    float px, py, dmax;
    mespol(n, x.data(), y.data(), px, py, dmax);
    core::print_fmt("(F8.3)", {dmax});
  } else if (what == "chemin301" || what == "chemin300") {
    const int n = what == "chemin301" ? 301 : 300;
    const auto sz = static_cast<std::size_t>(n);
    std::vector<float> x(sz), y(sz, 0.0f), z(sz, 0.0f);
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = static_cast<float>(i);
    std::vector<int> path(sz);
    float length;
    chemin(1.5f, 2.0f, n, x.data(), y.data(), z.data(), path.data(), length);
    core::print_fmt("(F8.1,2I5)", {length, path.front(), path.back()});
  } else if (what == "curup2") {
    curup2();
  } else if (what == "redang") {
    const int n = 30000;
    const auto sz = static_cast<std::size_t>(n);
    std::vector<float> x(sz), y(sz), z(sz, 0.0f);
    for (int i = 0; i < n; ++i) {
      x[static_cast<std::size_t>(i)] = static_cast<float>(i);
      y[static_cast<std::size_t>(i)] = static_cast<float>(i % 2);
    }
    std::vector<float> xo(kRedangPoints), yo(kRedangPoints), zo(kRedangPoints);
    int m;
    redang(0.001f, n, x.data(), y.data(), z.data(), m, xo.data(), yo.data(), zo.data());
  } else {
    return 2;
  }
  platform::write_stdout("ended\n");
  core::finerr();
  platform::exit_process(0);
}
