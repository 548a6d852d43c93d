// The contour files of contoursel: the contours ($TMP/c0) classified against the limit
// contours ($TMP/mini.tmp), with and without the cutting flag, the zone temporary
// directory being a directory in memory. After the mode byte, two bytes (little-endian)
// give the length of c0; mini.tmp is the rest.
#include <cstdint>
#include <string>

#include "contoursel/contoursel.h"
#include "fuzz/fuzzkit.h"
#include "platform/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::string& dir = fuzzkit::memory_directory_as("ZLMTMPDIR");
  const std::uint8_t mode = fuzzkit::head(data, size);
  fuzzkit::write_split_files(fuzzkit::rest(data, size), {"c0", "mini.tmp"});
  for (const char* flag : {"/limprj.tmp", "/zlmmin.tmp"}) platform::remove_file(dir + flag);
  if (mode & 1) platform::write_file(dir + "/limprj.tmp", "");
  if (mode & 2) platform::write_file(dir + "/zlmmin.tmp", "");
  fuzzkit::guarded([&] { contoursel::tricont(); });
  fuzzkit::close_everything();
  return 0;
}
