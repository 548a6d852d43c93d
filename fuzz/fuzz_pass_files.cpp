// The pass file and the clearance map of the section sweep: record by record, and section
// by section with a small and a large point capacity.
#include <cstdint>
#include <string>

#include "core/fileunits.h"
#include "fuzz/fuzzkit.h"
#include "sweep/passfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::uint8_t mode = fuzzkit::head(data, size);
  const std::string& path = fuzzkit::memory_file(fuzzkit::rest(data, size));
  fuzzkit::guarded([&] {
    constexpr int kUnit = 45;
    core::FileStatus st = 0;
    if (core::open_unit(kUnit, path, core::segmented_input(sweep::kPathRecordMaxBytes), st) < 0) return;
    sweep::PathFileReader reader(kUnit);
    if (mode & 1) {
      sweep::PathRecord r;
      for (int i = 0; i < 100000 && reader.next_record(r, st) == 0; ++i) {
      }
    } else {
      sweep::PathSection s;
      const std::size_t capacity = (mode & 2) ? 4 : 100000;
      for (int i = 0; i < 10000; ++i) {
        const core::FileStatus got = reader.next_section(s, capacity, st);
        if (got != 0 && got != core::ZF_OVERFLOW) break;
      }
    }
    core::close_unit(kUnit);
  });
  return 0;
}
