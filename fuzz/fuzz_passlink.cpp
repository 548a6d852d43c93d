// passlink whole, in this process: its main routine (lnkmain: the parameter set, the cell
// base, the safety height, the pass preparation and the linking) on a small work zone in a
// directory in memory, which is also the zone temporary directory. After the mode byte, the
// files $TMP/outil.par, $TMP/zlmfin.res, $TMP/zlmfin.tab, base.dim and base.res, each after
// its length (two bytes, little-endian), then basepart.bas (the rest). The mode's bit 0 puts
// the debug switch $TMP/dbug.dat in the zone, bit 1 leaves out the safety height outil7.zma
// (else 20), bit 2 the view outil7.mul (else the identity). Every run starts from an empty
// directory; an end of the run through the error trail or a run-time error is a normal end.
#include <cstdint>
#include <string>

#include "core/profile.h"
#include "fuzz/fuzzkit.h"
#include "passlink/lnkmain.h"
#include "platform/fs.h"
#include "zonedata/partbase.h"

namespace {

const char kIdentityView[] =
    "  0\n"
    "  1.000000  0.000000  0.000000  0.000000\n"
    "  0.000000  1.000000  0.000000  0.000000\n"
    "  0.000000  0.000000  1.000000  0.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  1.000000  0.000000  0.000000  0.000000\n"
    "  0.000000  1.000000  0.000000  0.000000\n"
    "  0.000000  0.000000  1.000000  0.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  -100.000000  100.000000\n  -100.000000  100.000000\n  -100.000000  100.000000\n";

// Removes what the last run left (its results, work files, stores, locks and trail).
void empty_directory(const std::string& dir) {
  if (const auto names = platform::list_directory(dir)) {
    for (const std::string& n : *names)
      if (n != "." && n != "..") platform::remove_file(dir + "/" + n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzkit::initialise();
  static const bool profile = (core::select_profile(core::Program::passlink), true);
  (void)profile;
  const std::string& dir = fuzzkit::zone_directory();
  fuzzkit::memory_directory_as("ZLMTMPDIR");
  empty_directory(dir);
  const std::uint8_t mode = fuzzkit::head(data, size);
  fuzzkit::write_split_files(fuzzkit::rest(data, size),
                             {"outil.par", "zlmfin.res", "zlmfin.tab", "base.dim", "base.res", "basepart.bas"});
  if (mode & 1) platform::write_file(dir + "/dbug.dat", "");
  if (!(mode & 2)) platform::write_file(dir + "/outil7.zma", "20.0\r\n");
  if (!(mode & 4)) platform::write_file(dir + "/outil7.mul", kIdentityView);
  fuzzkit::guarded([] { passlink::lnkmain(); });
  zonedata::ferall();
  fuzzkit::close_everything();
  return 0;
}
