// Scenario driver for the file-name search, for the cases whose traces matter:
// search [trace] <command> ...
//   resolve_f <out size> <name>        resolve_name_f into a buffer of <out size> bytes
//   resolve <capacity> <name>          resolve_name in place
//   search <name size> <list> <name>   search_dirs
//   exists <name>                      file_exists_f
// Prints "<status>|<buffer>|" on standard output (the whole fixed-length buffer, or the
// terminated text; "exists" prints only the status).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "core/ident.h"
#include "core/search.h"
#include "core/status.h"
#include "platform/process.h"

ZLM_IDENT("search.cpp ZLM")

namespace {

std::string status_text(core::FileStatus st) {
  if (st == core::ZF_OK) return "ZF_OK";
  const char* name = core::status_name(st);
  return name ? name : std::to_string(st);
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  if (arg < argc && std::string(argv[arg]) == "trace") {
    core::set_trace(1);
    ++arg;
  }
  if (arg >= argc) return 2;
  const std::string command = argv[arg++];
  const int left = argc - arg;
  core::FileStatus st = core::ZF_OK;
  std::string shown;
  if (command == "resolve_f" && left == 2) {
    const std::string name = argv[arg + 1];
    std::vector<char> out(std::size_t(std::atoi(argv[arg])), '#');
    core::resolve_name_f(name.data(), int(name.size()), out.data(), int(out.size()), st);
    shown.assign(out.begin(), out.end());
  } else if (command == "resolve" && left == 2) {
    const int capacity = std::atoi(argv[arg]);
    const std::string name = argv[arg + 1];
    std::vector<char> text(std::size_t(capacity) + 1, '#');
    std::memcpy(text.data(), name.c_str(), std::min(name.size() + 1, text.size()));
    st = core::resolve_name(text.data(), capacity);
    shown = text.data();
  } else if (command == "search" && left == 3) {
    const std::string list = argv[arg + 1];
    const std::string name = argv[arg + 2];
    std::vector<char> buffer(std::size_t(std::atoi(argv[arg])), ' ');
    std::memcpy(buffer.data(), name.data(), std::min(name.size(), buffer.size()));
    core::search_dirs(list.data(), int(list.size()), buffer.data(), int(buffer.size()), st);
    shown.assign(buffer.begin(), buffer.end());
  } else if (command == "exists" && left == 1) {
    const std::string name = argv[arg];
    core::file_exists_f(name.data(), int(name.size()), st);
    platform::write_stdout(status_text(st) + "\n");
    platform::exit_process(0);
  } else {
    return 2;
  }
  platform::write_stdout(status_text(st) + "|" + shown + "|\n");
  platform::exit_process(0);
}
