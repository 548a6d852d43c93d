// Typed record files (sequential and direct, in both byte orders): every record read and
// taken apart with every kind of get.
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "zonedata/records.h"

namespace {

// The direct branch picks one by bits 3 to 5 of the mode through (mode >> 3) % 8, so the table
// must keep eight entries: mode 0x90 gives 18 % 8 = 2, "3R, 2I".
const char* const kLayouts[] = {"3R", "12R", "3R, 2I", "1I", "2D", "1S", "4W, 2L", "3C"};

// The remainder is taken of the whole mode byte, independently of the layout, so the gets may ask
// for other types than the record was declared with.
void take_apart(std::uint8_t mode) {
  std::int32_t i = 0;
  float r[4];
  double d[2];
  std::int16_t w[4];
  char text[40];
  switch (mode % 6) {
    case 0: zonedata::fb_get_i(i); zonedata::fb_get_r(r[0]); zonedata::fb_get_s(text, sizeof text); break;
    case 1: zonedata::fb_get_ra(4, r); zonedata::fb_get_da(2, d); break;
    case 2: zonedata::fb_get_wa(4, w); zonedata::fb_get_l(i); zonedata::fb_get_c(text, 8); break;
    case 3: zonedata::fb_get_s(text, 8); zonedata::fb_get_s(text, sizeof text); break;
    case 4: zonedata::fb_get_ca(text, sizeof text); zonedata::fb_get_d(d[0]); break;
    default: {
      std::int32_t a[3];
      zonedata::fb_get_ia(3, a);
      zonedata::fb_get_la(3, a);
      zonedata::fb_get_w(w[0]);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::uint8_t mode = fuzzkit::head(data, size);
  const std::string& path = fuzzkit::memory_file(fuzzkit::rest(data, size));
  fuzzkit::guarded([&] {
    int unit = 0;
    zonedata::FileStatus st = 0;
    if ((mode & 0x80) == 0) {
      zonedata::fb_open_seq(unit, path, zonedata::kModeRead, st);
      if (st < 0) return;
      for (int n = 0; n < 1000; ++n) {
        zonedata::FileStatus rs = 0;
        zonedata::fb_read(unit, rs);
        // Any negative status ends the sequential reading, before the gets are tried.
        if (rs < 0) break;
        take_apart(mode);
      }
    } else {
      zonedata::fb_open_direct(unit, path, zonedata::kModeRead, kLayouts[(mode >> 3) % 8], st);
      if (st < 0) return;
      for (int n = 0; n < 64; ++n) {
        zonedata::FileStatus rs = 0;
        // The last pass asks for record 1000000 in place of 63, a jump far beyond the records
        // before it.
        zonedata::fb_read_rec(unit, n == 63 ? 1000000 : n, rs);
        // End of file does not stop the loop: the gets still run after such a read, and the far
        // record is still reached.
        if (rs < 0 && rs != zonedata::FileStatus(core::ZF_EOF)) break;
        take_apart(mode);
      }
    }
    zonedata::fb_close(unit);
  });
  return 0;
}
