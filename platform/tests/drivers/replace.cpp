// Scenario driver of the safe file replacement: replaces a file while the process may write
// no more than a few bytes into any file (the host refuses the rest), so the write of the
// temporary fails.
//
//   platform_replace <target> <bytes>   exit 0 when the replacement failed (and says why),
//                                       1 when it succeeded
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fs.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{16, 16};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
  const std::string bytes(std::size_t(std::atoi(argv[2])), 'n');
  if (platform::replace_file(argv[1], bytes)) return 1;
  std::printf("failed: %s\n", platform::last_error_text().c_str());
  return 0;
}
