// The direct and sequential record files of the sweep input: zlm1 (elements) with the
// points of each element in zlm2, ftp1 and ftp2 (the boundary curves) with every box and
// block, zlmlim (limit edges) and para.tmp (the window). After the mode byte, two bytes
// (little-endian) give the length of the first file; the second file is the rest.
#include <cstdint>
#include <string>
#include <vector>

#include "core/fileunits.h"
#include "fuzz/fuzzkit.h"
#include "sweepprep/sweepfiles.h"

using sweepprep::SweepFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::uint8_t mode = fuzzkit::head(data, size);
  std::string_view bytes = fuzzkit::rest(data, size);
  const std::size_t cut = fuzzkit::split(bytes);
  const std::string& first = fuzzkit::memory_file(bytes.substr(0, cut));
  const std::string& second = fuzzkit::second_memory_file(bytes.substr(cut));
  fuzzkit::guarded([&] {
    constexpr int kA = 40, kB = 41;
    core::FileStatus st = 0;
    switch (mode % 4) {
      case 0: {  // zlm1 + zlm2
        if (sweepprep::open_sweep_file(kA, SweepFile::elements, first, st) < 0) return;
        if (sweepprep::open_sweep_file(kB, SweepFile::grid_points, second, st) < 0) return;
        std::vector<sweepprep::SweepGridPointRecord> points(4096);
        for (int i = 0; i < 1000; ++i) {
          sweepprep::SweepElementRecord e;
          if (sweepprep::read_element(kA, e, st) < 0) break;
          sweepprep::element_point_count(e);
          sweepprep::read_element_points(kB, e, points.data(), points.size(), st);
        }
        sweepprep::SweepGridPointRecord p;
        for (long long rec : {0LL, 1LL, 2LL, 1000000LL}) sweepprep::read_grid_point(kB, rec, p, st);
        break;
      }
      case 1: {  // ftp1 + ftp2
        if (sweepprep::open_sweep_file(kA, SweepFile::curve_boxes, first, st) < 0) return;
        if (sweepprep::open_sweep_file(kB, SweepFile::curve_points, second, st) < 0) return;
        sweepprep::CurveFiles curves;
        if (curves.open(kA, kB, st) < 0) break;
        std::vector<sweepprep::CurvePointRecord> out;
        for (long long k = 2; k <= curves.last_box() && k < 200; ++k) {
          sweepprep::CurveBoxRecord b;
          if (curves.read_box(k, b, st) < 0) continue;
          curves.read_block(b.start, out, 100000, st);
        }
        for (long long rec = 2; rec <= curves.last_point() && rec < 200; ++rec) {
          int m = 0;
          curves.read_count(rec, m, st);
          sweepprep::CurvePointRecord p;
          curves.read_point(rec, p, st);
        }
        break;
      }
      case 2: {  // zlmlim
        if (sweepprep::open_sweep_file(kA, SweepFile::limits, first, st) < 0) return;
        std::vector<sweepprep::LimitEdgeRecord> edges;
        sweepprep::read_limit_edges(kA, edges, st);
        sweepprep::read_limit_edges(kA, edges, st);
        break;
      }
      default: {  // para.tmp
        sweepprep::SweepWindowFile w;
        sweepprep::read_window_file(kA, first, w, st);
        break;
      }
    }
  });
  fuzzkit::close_everything();
  return 0;
}
