// Scenario driver for the directory services, for the cases that depend on the current
// directory: dirs <cur|early> <command> [path]
//   list <path>    prints "count <n>" and then every name of dir_list(path), one a line
//   exists <path>  prints file_exists(path)
//   mkdirs <path>  prints make_directories(path)
//   cwd            prints the current directory and its last component as "<dir>|<last>",
//                  or "refused|<buffer>" when cwd_basename refuses it
#include <string>

#include "core/dirs.h"
#include "core/ident.h"
#include "core/profile.h"
#include "platform/process.h"

ZLM_IDENT("dirs.cpp ZLM")

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  core::Profile p;
  p.early_matcher = std::string(argv[1]) == "early";
  core::set_profile(p);
  const std::string cmd = argv[2];
  const char* path = argc > 3 ? argv[3] : nullptr;
  std::string out;
  if (cmd == "list") {
    core::DirList* list = core::dir_list(path);
    out = "count " + std::to_string(core::dir_list_count(list)) + "\n";
    while (const char* name = core::dir_list_next(list)) out += std::string(name) + "\n";
    core::dir_list_free(list);
  } else if (cmd == "exists") {
    out = std::to_string(core::file_exists(path)) + "\n";
  } else if (cmd == "mkdirs") {
    out = std::to_string(core::make_directories(path)) + "\n";
  } else if (cmd == "cwd") {
    char buffer[128];
    buffer[0] = 'x';
    buffer[1] = 0;
    char* last = core::cwd_basename(buffer);
    out = (last ? std::string(buffer) + "|" + last : "refused|" + std::string(buffer)) + "\n";
  } else {
    return 2;
  }
  platform::write_stdout(out);
  platform::exit_process(0);
}
