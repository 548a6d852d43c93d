// whatscan [input file [filter]]: lists the identification texts embedded in a file (the
// standard input by default), optionally only those that contain the filter.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/guarded_main.h"
#include "core/ident.h"
#include "whatscan/scanner.h"

ZLM_IDENT("whatscan.cpp ZLM")

namespace {

// Writes `text`, a colon, a blank and the description of `error` to standard error.
void report(int error, const std::string& text) {
  errno = error;
  std::perror(text.c_str());
}

int run(int argc, char* argv[], const std::string& program) {
  std::FILE* in = stdin;
  std::string name;
  if (argc > 1) {
    name = argv[1];
    in = std::fopen(argv[1], "rb");
    if (!in) {
      const int error = errno;
      report(error, program + " : Error opening input file '" + name + "'");
      std::exit(1);
    }
  }
  const std::string filter = argc > 2 ? argv[2] : "";

  int code = 0;
  const whatscan::ScanResult scan = whatscan::scan_stream(in, stdout, filter);
  switch (scan.end) {
    case whatscan::ScanEnd::kEndOfInput:
      break;
    case whatscan::ScanEnd::kReadError:
      // Reported rather than taken for the end of the input, so that an unreadable input
      // (a folder, a device fault) does not pass for one holding no texts.
      report(scan.error, argc > 1
                             ? program + " : Error reading input file '" + name + "'"
                             : program + " : Error reading standard input");
      code = 1;
      break;
    case whatscan::ScanEnd::kWriteError:
      report(scan.error, program + " : Error writing standard output");
      code = 1;
      break;
  }
  if (in != stdin) std::fclose(in);
  return code;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string program = argc > 0 && argv[0] ? argv[0] : "whatscan";
  // A failed allocation is reported as the other failures are: one line, exit code 1.
  const int code = core::guarded_main([&] { return run(argc, argv, program); },
                                      [&](const char* what) {
                                        std::fprintf(stderr, "%s : not enough memory (%s)\n", program.c_str(), what);
                                        return 1;
                                      });
  std::exit(code);
}
