// The marker-text lister on any file, with and without a filter.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzzkit.h"
#include "platform/path.h"
#include "whatscan/scanner.h"

// The low bit of the first byte picks the filter argument, and the rest of the input is the file
// scanned.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::uint8_t mode = fuzzkit::head(data, size);
  const std::string path = platform::to_native(fuzzkit::memory_file(fuzzkit::rest(data, size)));
  // Opened on the first call and kept for the later ones.
  static std::FILE* sink = std::fopen("/dev/null", "w");
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return 0;
  fuzzkit::guarded([&] { whatscan::scan_stream(in, sink, (mode & 1) ? "ZLM" : ""); });
  // Placed after guarded() so that the stream is closed even when the scan ended through an
  // exception.
  std::fclose(in);
  return 0;
}
