// Segmented files (the sequential unformatted files of the unit layer): every record read
// whole, as bytes and decoded into items, then the file read again after a rewind. The mode
// byte: bits 0-1 the items of the second reading; bit 2 a bound of the unit's records (the
// longest record of a layout, 16 x bits 3-7 + 1 bytes), else the default bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fileunits.h"
#include "fuzz/fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::uint8_t mode = fuzzkit::head(data, size);
  const std::string& path = fuzzkit::memory_file(fuzzkit::rest(data, size));
  fuzzkit::guarded([&] {
    constexpr int kUnit = 20;
    core::FileStatus st = 0;
    const core::OpenOptions spec = mode & 4 ? core::segmented_input(std::size_t(mode >> 3) * 16 + 1)
                                            : core::segmented_file(core::OpenStatus::old_file);
    if (core::open_unit(kUnit, path, spec, st) < 0) return;
    std::string bytes;
    for (int i = 0; i < 10000 && core::read_record_bytes(kUnit, bytes, st) == 0; ++i) {
    }
    core::rewind_unit(kUnit, st);
    for (int i = 0; i < 10000; ++i) {
      std::int32_t n = 0;
      float r[3] = {};
      double d = 0;
      char text[12];
      core::FileStatus got;
      switch (mode % 4) {
        case 0: got = core::read_record(kUnit, {&n, &r[0], &r[1], &r[2]}, st); break;
        case 1: got = core::read_record(kUnit, {&d, &n}, st); break;
        case 2: got = core::read_record(kUnit, {core::Ref::text(text, sizeof text), &n}, st); break;
        default: {
          std::int32_t buf[6];
          got = core::read_record_bytes(kUnit, buf, sizeof buf, st);
          break;
        }
      }
      if (got != 0) break;
    }
    core::close_unit(kUnit, core::CloseMode::keep, st);
  });
  return 0;
}
