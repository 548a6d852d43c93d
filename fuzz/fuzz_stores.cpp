// The zone and tool information stores: a store file (in a directory in memory) read by
// every keyed get, then changed by a put and a delete, the user records walked, and loaded
// into the in-memory mode.
#include <cstdint>
#include <string>

#include "fuzz/fuzzkit.h"
#include "platform/fs.h"
#include "zonedata/toolstore.h"
#include "zonedata/zonestore.h"

namespace {

constexpr int kTool = 7;
// The keys a run reads, one per run (the mode's bits 1 to 4 choose): every kind and user
// records.
constexpr int kZoneKeys[] = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 0, 31, 99};
constexpr int kToolKeys[] = {101, 102, 103, 104, 105, 106, 0, 31, 99, 101, 104, 31, 0, 5, 55, 98};

void zone_run(std::uint8_t mode) {
  zonedata::FileStatus st = 0;
  char buf[300];
  const int key = kZoneKeys[(mode >> 1) % 16];
  zonedata::zone_get_key(st, key, buf, sizeof buf);
  int n = 0;
  for (int i = 0; i < 20 && n >= 0; ++i) zonedata::zone_next_key(n, key);
  if (mode & 0x20) {
    float scale = 0;
    zonedata::zone_get_ec(st, scale);
  }
  if (mode & 0x40) {
    zonedata::zone_put_key(st, key, "a user text");
    zonedata::zone_del_key(st, 105);
  }
  if (mode & 0x80) {
    zonedata::memzone_load(st);
    int position = 0;
    zonedata::memzone_get(position, key, buf, sizeof buf);
    zonedata::memzone_free(st);
  }
}

void tool_run(std::uint8_t mode) {
  zonedata::FileStatus st = 0;
  char buf[300];
  const int key = kToolKeys[(mode >> 1) % 16];
  zonedata::journal_get_key(kTool, st, key, buf, sizeof buf);
  int n = 0;
  for (int i = 0; i < 20 && n >= 0; ++i) zonedata::journal_next_key(kTool, n, key);
  if (mode & 0x20) {
    float x, y, zmax, zmin;
    std::int32_t type;
    zonedata::journal_get_pp(kTool, st, x, y, zmax, zmin, type);
  }
  if (mode & 0x40) {
    zonedata::journal_put_key(kTool, st, key == 101 ? 31 : key, "a user text");
    zonedata::journal_del_key(kTool, st, 104);
  }
  if (mode & 0x80) {
    zonedata::journal_mem_load(kTool, st);
    int position = 0;
    zonedata::journal_mem_get(position, key, buf, sizeof buf);
    zonedata::journal_mem_free(st);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::uint8_t mode = fuzzkit::head(data, size);
  const std::string& dir = fuzzkit::memory_directory();
  const bool tool = mode & 1;
  const std::string store = dir + (tool ? "/outil7.inf" : "/zone.inf");
  for (const char* lock : {"/zone.lck", "/outil7.lck"}) platform::remove_file(dir + lock);
  const std::string_view bytes = fuzzkit::rest(data, size);
  platform::write_file(store, bytes);
  fuzzkit::guarded([&] {
    zonedata::zone_dir_set(dir);
    if (tool) tool_run(mode);
    else zone_run(mode);
  });
  return 0;
}
