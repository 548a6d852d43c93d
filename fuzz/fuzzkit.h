// Support of the fuzz targets: every target feeds its input to a reader of outside input
// from memory (a file in memory, a local socket pair), never through the work zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace fuzzkit {

// Once per process: the end of the process becomes an exception that guarded() catches
// (a reader that stops the run with a fatal error or a run-time error is a normal end for
// a fuzz target), the standard output goes nowhere.
void initialise();

// Runs fn; false when it ended the process (the code of that end in *code).
template <class F>
bool guarded(F&& fn, int* code = nullptr);

// A file in memory holding the bytes; its path in system form. One per process, replaced
// by every call.
const std::string& memory_file(std::string_view bytes);
// A second one, for a target that reads two files.
const std::string& second_memory_file(std::string_view bytes);
// The content of the first file in memory now (after a reader that rewrites it).
std::string memory_file_content();

// A directory in memory (under /dev/shm) of this process, for the readers of fixed file
// names; created on first use, emptied of the given names on every call, removed with what
// is left in it when the process ends normally.
const std::string& memory_directory();
// The same, named by the process variable (set on the first call for it): $ZLMZONE,
// $ZLMTMPDIR, ...
const std::string& memory_directory_as(const char* variable);
// The same as the work zone: $ZLMZONE and the zone store's directory, the zone's units
// millimetres (set on the first call).
const std::string& zone_directory();
// Files of the directory in memory written from the bytes: each named file but the last from
// the bytes after its length (two bytes, little-endian, cut to what there is, see split),
// the last from the rest.
void write_split_files(std::string_view bytes, std::initializer_list<const char*> names);

// Closes every unit and record file that a reader left open (after an end through an
// exception above all).
void close_everything();

// The bytes split: the first byte (0 for empty input) and the rest.
inline std::uint8_t head(const std::uint8_t* data, std::size_t size) { return size ? data[0] : 0; }
inline std::string_view rest(const std::uint8_t* data, std::size_t size) {
  return size ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string_view();
}

// Takes a two-byte little-endian length off the front of the bytes: the length of the first
// of two files that follow (cut to what there is).
inline std::size_t split(std::string_view& bytes) {
  std::size_t n = 0;
  if (bytes.size() >= 2) n = std::uint8_t(bytes[0]) | std::size_t(std::uint8_t(bytes[1])) << 8;
  bytes.remove_prefix(bytes.size() >= 2 ? 2 : bytes.size());
  return n < bytes.size() ? n : bytes.size();
}

struct Ended {
  int code;
};

template <class F>
bool guarded(F&& fn, int* code) {
  try {
    fn();
  } catch (const Ended& e) {
    if (code) *code = e.code;
    close_everything();
    return false;
  }
  return true;
}

}  // namespace fuzzkit
