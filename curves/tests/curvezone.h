// A fabricated zone for the curve library's scenario drivers: a temporary folder with its
// $TMP, the driver run there as a child process, and what the error trail left behind.
#pragma once

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"

namespace curvetest {

class Zone {
 public:
  Zone() { platform::make_directory(dir.file("tmp")); }
  platform::RunResult run(const std::string& driver, const std::vector<std::string>& args) const {
    return testkit::run(driver, args, {"ZLMTMPDIR=" + dir.file("tmp"), "ZLMZONE=" + dir.path()}, dir.path());
  }
  bool trail_left() const { return testkit::exists(dir.file("tmp/erreur.tmp")); }
  std::string report() const { return testkit::read_bytes(dir.file("tmp/zlmerror.prg")); }
  testkit::TempDir dir;
};

// The console lines of errfat.
inline std::string fatal_lines(const std::string& routine, const std::string& message) {
  return "Fatal error in " + routine + " : \n" + message + "\nProgram terminated.\nStop - Program terminated.\n";
}

}  // namespace curvetest
