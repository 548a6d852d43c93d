/*
 * Gives readers that want a path or a directory their input from memory, and turns a process exit
 * into an exception. initialise() comes first in a target, since it installs the hook whose Ended
 * exception guarded() catches. The two memory files, the directory and the set of variables live
 * for the whole process and are reused from one input to the next. The directory functions build
 * on each other: zone_directory() calls memory_directory_as(), which calls memory_directory().
 */
#include "fuzz/fuzzkit.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "core/fileunits.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "zonedata/records.h"
#include "zonedata/zonestore.h"

namespace fuzzkit {

namespace {

void throwing_exit(int code) { throw Ended{code}; }

platform::MemoryFile& file(int which) {
  // Allocated once and never deleted, so the files outlast static destruction; which must be 0 or
  // 1.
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

namespace {

// Null until memory_directory() is first called.
std::string* g_directory = nullptr;

// Removes the directory in memory and what the readers left in it (one level of folders).
void remove_directory_tree(const std::string& dir, int depth) {
  if (const auto names = platform::list_directory(dir)) {
    for (const std::string& n : *names) {
      if (n == "." || n == "..") continue;
      const std::string path = dir + "/" + n;
      // With depth 1 a folder inside is emptied by a call at depth 0, where each entry goes to
      // remove_file.
      if (depth > 0 && platform::is_directory(path)) remove_directory_tree(path, depth - 1);
      else platform::remove_file(path);
    }
  }
  platform::remove_directory(dir);
}

void remove_memory_directory() {
  if (g_directory) remove_directory_tree(*g_directory, 1);
}

}  // namespace

const std::string& memory_directory() {
  if (!g_directory) {
    g_directory = new std::string("/dev/shm/zlmfuzz-" + std::to_string(platform::process_id()));
    platform::make_directory(*g_directory);
    std::atexit(remove_memory_directory);
  }
  return *g_directory;
}

const std::string& memory_directory_as(const char* variable) {
  static std::set<std::string>* set = new std::set<std::string>();
  const std::string& dir = memory_directory();
  // insert() reports true only for a name not seen before, so each variable is set once.
  if (set->insert(variable).second) platform::set_env(variable, dir);
  return dir;
}

const std::string& zone_directory() {
  // The static initialiser runs the set-up on the first call alone.
  static const std::string* dir = [] {
    const std::string& d = memory_directory_as("ZLMZONE");
    platform::set_env("ZLMUNITS", "mm");
    zonedata::zone_dir_set(d);
    return &d;
  }();
  return *dir;
}

void write_split_files(std::string_view bytes, std::initializer_list<const char*> names) {
  const std::string& dir = memory_directory();
  std::size_t left = names.size();
  for (const char* name : names) {
    // Every name but the last takes a length first. With two names and the bytes 3, 0, a, b, c, d,
    // e, the first file gets abc and the last gets de.
    const std::size_t n = --left ? split(bytes) : bytes.size();
    platform::write_file(dir + "/" + name, bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
}

void close_everything() {
  zonedata::fb_close_all();
  core::close_all_units();
}

}  // namespace fuzzkit
