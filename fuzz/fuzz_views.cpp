// View, axis-system and frame files (text matrices and windows).
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "zonedata/filekinds.h"
#include "zonedata/frames.h"

// The first byte modulo 4 picks one reader and the rest is its file, so 6 goes to read_frame3.
// Results are dropped: what counts is that the reader returns or ends through the exit hook, which
// guarded() absorbs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::uint8_t mode = fuzzkit::head(data, size);
  const std::string& path = fuzzkit::memory_file(fuzzkit::rest(data, size));
  fuzzkit::guarded([&] {
    switch (mode % 4) {
      case 0: {
        zonedata::ViewFile view{};
        zonedata::read_view(path, view);
        break;
      }
      case 1: {
        zonedata::AxisSystemFile axes{};
        zonedata::read_axis_system(path, axes);
        break;
      }
      case 2: zonedata::read_frame3(path, 3); break;
      default: zonedata::read_frame4(path, 3); break;
    }
  });
  return 0;
}
