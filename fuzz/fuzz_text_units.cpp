// Formatted text files of the unit layer: lines, edit-descriptor reads and list-directed
// reads of every kind of item.
#include <cstdint>
#include <string>

#include "core/fileunits.h"
#include "fuzz/fuzzkit.h"

namespace {
// The low part of the first input byte picks one of these eight, and only the two read_fmt cases
// of the target use the choice.
const char* const kFormats[] = {"(A)", "(I5)", "(3F10.3,I6)", "(E14.7)", "(f14.0)", "(A70,I2)",
                                "(2X,I3,1X,A8)", "(2I4,F8.2,A)"};
}

// The first byte steers the run and the rest becomes the file. mode % 8 picks the format and (mode
// / 8) % 4 the kind of read: 13 gives "(A70,I2)" read into the text item alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::uint8_t mode = fuzzkit::head(data, size);
  const std::string& path = fuzzkit::memory_file(fuzzkit::rest(data, size));
  fuzzkit::guarded([&] {
    constexpr int kUnit = 21;
    core::FileStatus st = 0;
    if (core::open_unit(kUnit, path, core::text_file(core::OpenStatus::old_file), st) < 0) return;
    const char* format = kFormats[mode % (sizeof kFormats / sizeof kFormats[0])];
    for (int i = 0; i < 10000; ++i) {
      std::int32_t a = 0, b = 0;
      float x = 0, y = 0;
      double d = 0;
      char text[80];
      std::string line;
      core::FileStatus got;
      switch ((mode / 8) % 4) {
        case 0: got = core::read_line(kUnit, line, st); break;
        case 1: got = core::read_fmt(kUnit, format, {core::Ref::text(text, sizeof text)}, st); break;
        case 2:
          got = core::read_fmt(kUnit, format, {&a, &x, &y, core::Ref::text(text, sizeof text), &b}, st);
          break;
        default: got = core::read_list(kUnit, {&a, &x, &d, core::Ref::text(text, 8), &b}, st); break;
      }
      // Syntax, overflow and type errors spoil one record only, so the loop goes on to the next;
      // another negative status, such as the end of the file, stops it.
      if (got < 0 && got != core::ZF_SYNTAX && got != core::ZF_OVERFLOW && got != core::ZF_TYPE) break;
    }
    core::close_unit(kUnit, core::CloseMode::keep, st);
  });
  return 0;
}
