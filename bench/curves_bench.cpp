// Speed of the curve discretiser on the linking curve's file (a four-pole Bezier written,
// read and discretised per link, as the linking does) and on a long B-spline. Prints
// microseconds per file (elapsed and processor time) and points per
// second of processor time.
//
//   curves_bench [rounds]     (default 2000)
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/fileunits.h"
#include "curves/discretise.h"

namespace {

void write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::exit(2);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void run(const char* what, const std::string& path, int rounds, bool rewrite, const std::string& text) {
  std::unique_ptr<float[][3]> pts(new float[30000][3]);
  long long points = 0;
  auto t0 = std::chrono::steady_clock::now();
  const std::clock_t c0 = std::clock();
  for (int r = 0; r < rounds; ++r) {
    if (rewrite) write_text(path, text);
    int count = 0, status = 0;
    curves::trtcrv(1.0f, path, 30000, pts.get(), count, 0.005f, status);
    if (status != 0) std::exit(3);
    points += count;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
  std::printf("%-28s %10.1f us per file (%8.1f us processor time) %12.0f points/s\n", what, 1e6 * s / rounds,
              1e6 * cpu / rounds, double(points) / cpu);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::string dir = "/tmp";
  const std::string link = "4, 0, 1, 0.0\r\n0.0, 0.0, 5.0\r\n0.0, 1.5, 5.8\r\n4.0, 1.5, 5.8\r\n4.0, 3.0, 5.0\r\n";
  run("link curve (write + read)", dir + "/curves_bench_poles.tmp", rounds, true, link);
  std::string spline = "200 1 9 0.0\r\n";
  for (int k = 0; k < 200; ++k)
    spline += std::to_string(k) + " " + std::to_string(5 * std::sin(k * 0.3)) + " 0 1\r\n";
  spline += "3\r\n0\r\n0 197\r\n0\r\n0\r\n0\r\n";
  write_text(dir + "/curves_bench_spline.dat", spline);
  run("B-spline of 200 points", dir + "/curves_bench_spline.dat", std::max(1, rounds / 20), false, spline);
  std::remove((dir + "/curves_bench_poles.tmp").c_str());
  std::remove((dir + "/curves_bench_spline.dat").c_str());
  return 0;
}
