// Scenario driver for the environment files and the zone temporary directory: runs its
// arguments one after the other in one process and prints one line per lookup.
//   early             the earlier build's environment traces and zone-file read text
//   trace             the trace switch on
//   var=NAME          "var NAME = '<value>' <source>" or "var NAME undefined"
//   path=NAME         the same for a path list ("path NAME ...")
//   expand=TEXT       "expand TEXT -> <status>|<result>|" (expand_path_f in 384 bytes,
//                     the result trimmed)
//   rmdir=PATH        removes the (empty) directory PATH
//   free              free_environ
//   appear=PATH=TEXT  when the next lock has been taken, writes TEXT (with "\r\n" after it)
//                     into PATH, as another process would; prints "lock <name> <seconds>"
//                     for every call of the lock callback
//   barrier=PATH      waits until PATH exists (exit code 3 when it does not come)
#include <string>

#include "core/environ.h"
#include "core/expand.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/lock.h"
#include "core/profile.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"

ZLM_IDENT("environ.cpp ZLM")

namespace {

std::string status_text(core::FileStatus st) {
  if (st == core::ZF_OK) return "ZF_OK";
  const char* name = core::status_name(st);
  return name ? name : std::to_string(st);
}

std::string g_appear_path;
std::string g_appear_text;

int on_lock(void*, const char* name, int seconds) {
  platform::write_stdout("lock " + std::string(name) + " " + std::to_string(seconds) + "\n");
  if (seconds <= 0 && !g_appear_path.empty()) {
    platform::write_file(g_appear_path, g_appear_text + "\r\n");
    g_appear_path.clear();
  }
  return 0;
}

bool starts(const std::string& text, const char* head, std::string& rest) {
  const std::string h(head);
  if (text.compare(0, h.size(), h) != 0) return false;
  rest = text.substr(h.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    std::string rest;
    if (a == "early") {
      core::Profile p = core::profile();
      p.early_environment_traces = true;
      p.early_zone_read_text = true;
      core::set_profile(p);
    } else if (a == "trace") {
      core::set_trace(1);
    } else if (starts(a, "var=", rest) || starts(a, "path=", rest)) {
      const bool var = a[0] == 'v';
      std::optional<std::string> value = var ? core::get_variable(rest) : core::get_path_list(rest);
      std::string line = std::string(var ? "var " : "path ") + rest;
      if (value) {
        std::string source;
        const int r = var ? core::variable_source(source, rest, *value)
                          : core::path_list_source(source, rest, *value);
        line += " = '" + *value + "' " + std::to_string(r) + " " + source;
      } else {
        line += " undefined";
      }
      platform::write_stdout(line + "\n");
    } else if (starts(a, "expand=", rest)) {
      char buffer[core::kEnvironBuffer];
      core::FileStatus st = core::ZF_OK;
      core::expand_path_f(rest.data(), int(rest.size()), buffer, core::kEnvironBuffer, st);
      platform::write_stdout("expand " + rest + " -> " + status_text(st) + "|" +
                             core::trimmed_string(buffer, core::kEnvironBuffer) + "|\n");
    } else if (starts(a, "rmdir=", rest)) {
      if (!platform::remove_directory(rest)) return 4;
    } else if (a == "free") {
      core::free_environ();
    } else if (starts(a, "appear=", rest)) {
      const std::size_t eq = rest.find('=');
      if (eq == std::string::npos) return 2;
      g_appear_path = rest.substr(0, eq);
      g_appear_text = rest.substr(eq + 1);
      core::Lock_Setcallback(on_lock, nullptr);
    } else if (starts(a, "barrier=", rest)) {
      int waited = 0;
      while (!platform::path_exists(rest)) {
        if (++waited > 20000) return 3;
        platform::sleep_ms(1);
      }
    } else {
      return 2;
    }
  }
  platform::exit_process(0);
}
