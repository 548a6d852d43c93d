// A fake program for the end-to-end tests of the batch system, installed as <name>.exe in
// the EXE folder and run by the demons as a task:
//   recorder <label> [<seconds> [child]]
// It appends to "recorder.rec" in its working directory (the work zone) the line
//   start <label> <host> <pid> <wall clock ms> erreur=<0|1> cwd=<working directory>
// (erreur=1 when the zone's $TMP, $ZLMTMP/<the zone number>, holds an erreur.tmp at the
// start), then, with "child", starts /bin/sleep for the same time in its own process group
// and appends "child <label> <pid>", waits the seconds, and appends
//   end <label> <pid> <wall clock ms>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/spawn.h"

ZLM_IDENT("recorder.cpp ZLM")

namespace {

long long wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void record(const std::string& line) {
  const std::string name = "recorder.rec";
  std::string text = platform::read_file(name).value_or("");
  platform::write_file(name, text + line + "\n");
}

bool error_trail_present() {
  std::optional<std::string> tmp = platform::get_env("ZLMTMP");
  std::string number = platform::read_file("workzone.num").value_or("");
  if (!tmp || number.size() < 8) return false;
  return platform::path_exists(*tmp + "/" + number.substr(0, 8) + "/erreur.tmp");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string label = args.empty() ? "-" : args[0];
  const int seconds = args.size() > 1 ? std::atoi(args[1].c_str()) : 0;
  const bool child = args.size() > 2 && args[2] == "child";
  const long pid = platform::process_id();
  record("start " + label + " " + platform::host_name().value_or("none") + " " +
         std::to_string(pid) + " " + std::to_string(wall_ms()) +
         " erreur=" + (error_trail_present() ? "1" : "0") +
         " cwd=" + platform::current_directory());
  if (child) {
    platform::SpawnRequest r;
    r.argv = {"/bin/sleep", std::to_string(seconds)};
    const long c = platform::spawn_process(r);
    record("child " + label + " " + std::to_string(c));
  }
  platform::sleep_ms(std::int64_t(seconds) * 1000);
  record("end " + label + " " + std::to_string(pid) + " " + std::to_string(wall_ms()));
  platform::exit_process(0);
}
