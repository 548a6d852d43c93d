// Scenario driver for the tool file names, which depend on the process environment:
//   toolname <cur|early> <step>...
// with each step "<what>:<n>:<suffix>" where what is
//   nomout | nomouts   the fixed-length forms into an 80-byte buffer: prints the result
//                      without its trailing blanks, then "|" when the rest is all blanks
//                      ("#" otherwise)
//   path               crenom_path: prints the terminated result and "|"
//   file               tool_file: prints the name and "|"
//   expand             expand_path_f of the suffix text (n unused): prints the status, a
//                      blank, the result without its trailing blanks and "|"
// one line per step. "early" selects the profile of the earlier tool file names.
#include <cstring>
#include <string>

#include "core/expand.h"
#include "core/ident.h"
#include "core/profile.h"
#include "core/strings.h"
#include "core/toolname.h"
#include "platform/process.h"

ZLM_IDENT("toolname.cpp ZLM")

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  core::Profile p;
  p.nomouts = std::string(argv[1]) == "early";
  core::set_profile(p);
  std::string out;
  for (int i = 2; i < argc; ++i) {
    std::string step = argv[i];
    auto c1 = step.find(':');
    auto c2 = step.find(':', c1 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos) return 2;
    std::string what = step.substr(0, c1);
    int n = std::stoi(step.substr(c1 + 1, c2 - c1 - 1));
    std::string suffix = step.substr(c2 + 1);
    if (what == "file") {
      out += core::tool_file(n, suffix) + "|\n";
      continue;
    }
    if (what == "path") {
      out += std::string(core::crenom_path(n, suffix.c_str())) + "|\n";
      continue;
    }
    if (what == "expand") {
      char text[200];
      core::FileStatus status = core::ZF_OK;
      core::expand_path_f(suffix.data(), int(suffix.size()), text, 200, status);
      out += std::to_string(status) + " " + std::string(text, std::size_t(core::lgchai(text, 200))) +
             "|\n";
      continue;
    }
    char buffer[80];
    std::memset(buffer, '#', sizeof buffer);
    if (what == "nomout") core::nomout(n, buffer, 80, suffix);
    else if (what == "nomouts") core::nomouts(n, buffer, 80, suffix);
    else return 2;
    int len = core::lgchai(buffer, 80);
    bool padded = true;
    for (int k = len; k < 80; ++k) padded = padded && buffer[k] == ' ';
    out += std::string(buffer, std::size_t(len)) + (padded ? "|\n" : "#\n");
  }
  platform::write_stdout(out);
  platform::exit_process(0);
}
