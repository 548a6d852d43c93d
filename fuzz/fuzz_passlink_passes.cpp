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
#include "platform/env.h"
#include "platform/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::string& dir = fuzzkit::memory_directory();
  static const bool env_set = (platform::set_env("ZLMTMPDIR", dir), true);
  (void)env_set;
  const std::uint8_t mode = fuzzkit::head(data, size);
  std::string_view bytes = fuzzkit::rest(data, size);
  const std::size_t cut = fuzzkit::split(bytes);
  platform::write_file(dir + "/zlmfin.res", bytes.substr(0, cut));
  platform::write_file(dir + "/zlmfin.tab", bytes.substr(cut));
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
