// Parameter files: a set read from a file in both builds of the reader, then written back
// and read again.
#include <cstdint>
#include <string>

#include "core/profile.h"
#include "fuzz/fuzzkit.h"
#include "zonedata/params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  const std::uint8_t mode = fuzzkit::head(data, size);
  const std::string& path = fuzzkit::memory_file(fuzzkit::rest(data, size));
  fuzzkit::guarded([&] {
    core::Profile p = core::profile();
    p.early_parameter_reader = (mode & 1) != 0;
    core::set_profile(p);
    static zonedata::OperationParameters set;
    zonedata::lioutf(path, set);
    if (mode & 2) {
      const std::string& copy = fuzzkit::second_memory_file("");
      zonedata::ecoutf(copy, set);
      zonedata::lioutf(copy, set);
    }
  });
  return 0;
}
