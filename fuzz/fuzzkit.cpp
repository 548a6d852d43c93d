#include "fuzz/fuzzkit.h"

#include <cstdio>
#include <memory>

#include "core/units.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "zonedata/records.h"

namespace fuzzkit {

namespace {

void throwing_exit(int code) { throw Ended{code}; }

platform::MemoryFile& file(int which) {
  static platform::MemoryFile* files[2] = {new platform::MemoryFile(), new platform::MemoryFile()};
  return *files[which];
}

}  // namespace

void initialise() {
  static bool done = false;
  if (done) return;
  done = true;
  platform::set_exit_hook(throwing_exit);
  std::freopen("/dev/null", "w", stdout);
}

const std::string& memory_file(std::string_view bytes) {
  file(0).set(bytes);
  return file(0).path();
}

const std::string& second_memory_file(std::string_view bytes) {
  file(1).set(bytes);
  return file(1).path();
}

std::string memory_file_content() { return file(0).get(); }

const std::string& memory_directory() {
  static std::string* dir = nullptr;
  if (!dir) {
    dir = new std::string("/dev/shm/zlmfuzz-" + std::to_string(platform::process_id()));
    platform::make_directory(*dir);
  }
  return *dir;
}

void close_everything() {
  zonedata::fb_close_all();
  core::close_all_units();
}

}  // namespace fuzzkit
