// The tool-path text file: its header, then every point line.
#include <cstdint>
#include <string>

#include "core/fileunits.h"
#include "fuzz/fuzzkit.h"
#include "passlink/toolpath.h"

// The whole input is the file here, with no mode byte taken off. lihres opens the handle and reads
// the header, and its flag of -1 ends the run before a point is asked for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::string& path = fuzzkit::memory_file(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzzkit::guarded([&] {
    constexpr int kHandle = 30;
    float value = 0;
    int flag = 0;
    passlink::lihres(kHandle, path, value, flag);
    if (flag == -1) return;
    for (int i = 0; i < 100000; ++i) {
      float x, y, z;
      int code;
      // Only the end of the file leaves the loop early; lines refused for another reason are
      // passed over, up to the bound.
      if (passlink::liores(kHandle, x, y, z, code) == core::ZF_EOF) break;
    }
    core::close_unit(kHandle);
  });
  return 0;
}
