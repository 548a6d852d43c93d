// The cell base of passlink: base.dim (cells), base.res (facet values) and the part base's
// basepart.bas (the cells' entities), in either byte order, in a zone directory in memory;
// loaded, every cell and facet walked, and with the mode's bit 0 the tool set up and heights
// asked over every cell's box. After the mode byte, two bytes (little-endian) give the
// length of base.dim, two more after it that of base.res; basepart.bas is the rest.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzkit.h"
#include "passlink/cellbase.h"
#include "zonedata/partbase.h"

namespace {

constexpr int kMostCells = 200;

void walk_cells() {
  const int n = passlink::cell_records();
  std::vector<float> points;
  for (int k = 2; k <= n && k < kMostCells; ++k) {
    int first = 0, end = 0, w10 = 0, entity = 0;
    float box[6], thickness = 0;
    passlink::licel(k, first, end, box, thickness, w10, entity);
    int index = first;
    while (first > 0 && index < end) {
      int count = 0;
      float normal[3];
      passlink::lipol(points, count, index, normal);
      if (count == 0) break;
    }
  }
}

// One height over the first cell's box centre and a profile of a few samples across it
// (the queries are dear: a few keep the runs fast).
void ask_heights(std::uint8_t mode) {
  passlink::iniout(2.0f + float(mode >> 4), float((mode >> 1) & 7), 7);
  if (passlink::cell_records() < 2) return;
  int first = 0, end = 0, w10 = 0, entity = 0;
  float b[6], thickness = 0;
  passlink::licel(2, first, end, b, thickness, w10, entity);
  float height = 0;
  int status = 0;
  passlink::calhpt(0.5f * (b[0] + b[1]), 0.5f * (b[2] + b[3]), 0.1f, height, status);
  // Short profiles, and those too long to count (refused); the lengths between take long
  // without being wrong.
  const float extent = std::fabs(b[1] - b[0]) + std::fabs(b[3] - b[2]);
  if (extent > 2000.0f && extent < 1e12f) return;
  std::vector<passlink::Point3> profile;
  int count = 0;
  // The fine step only where it makes more samples per chunk than an int counts (refused):
  // on shorter profiles it asks for a hundred million points, which are all made.
  const float step = (mode & 0x40) && extent >= 100.0f ? 1e-8f : std::max(0.5f, extent / 4.0f);
  passlink::calprf(b[0], b[2], b[1], b[3], 0.0f, step, profile, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  fuzzkit::zone_directory();
  const std::uint8_t mode = fuzzkit::head(data, size);
  fuzzkit::write_split_files(fuzzkit::rest(data, size), {"base.dim", "base.res", "basepart.bas"});
  passlink::reset_cellbase();
  fuzzkit::guarded([&] {
    int status = 1;
    passlink::inibase(31, 32, status);
    if (status != 0) return;
    walk_cells();
    if (mode & 1) ask_heights(mode);
  });
  zonedata::ferall();
  fuzzkit::close_everything();
  return 0;
}
