// The pass files of passlink: the pass points $TMP/zlmfin.res (direct, 16-byte records) and
// the pass table $TMP/zlmfin.tab (text), taken through the pass preparation (the table read,
// the short runs dropped, every pass copied with or without its lead arcs into the work
// files, which are read back), the zone temporary directory being a directory in memory.
// After the mode byte, two bytes (little-endian) give the length of zlmfin.res; zlmfin.tab is
// the rest. The mode chooses the lead mode (bit 0: arcs), the link mode (bit 1), the poles
// (bit 2) and the short-run limit (bit 3).
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "passlink/lnkmain.h"
#include "passlink/passfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  fuzzkit::memory_directory_as("ZLMTMPDIR");
  const std::uint8_t mode = fuzzkit::head(data, size);
  fuzzkit::write_split_files(fuzzkit::rest(data, size), {"zlmfin.res", "zlmfin.tab"});
  passlink::LinkSettings& s = passlink::settings();
  static const bool tables = (passlink::fill_degree_tables(s), true);
  (void)tables;
  s.lead_mode = (mode & 1) ? 3 : 0;
  s.link_mode = (mode & 2) ? 1 : 0;
  s.poles = mode & 4;
  s.arc_radius = 1.0f;
  s.twice_p7 = 2.0f;
  s.debug = false;
  fuzzkit::guarded([&] {
    passlink::PassTable table;
    int count = 0;
    passlink::trtpas(table, count, (mode & 8) ? 5.0f : 0.0f);
  });
  fuzzkit::close_everything();
  return 0;
}
