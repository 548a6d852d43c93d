// A fake program of the installation, copied by the tests under the names of the programs
// that the task starts run (zlmmain.exe, zlmcmd01.exe, ttyrelay.exe, any <name>.exe).
//
// Every start appends a record to "<name>.rec" in its working directory (the name without
// its directory and ".exe"):
//   argv: [arg0] [arg1] ...
//   cwd: <working directory, native form>
//   ZLMZONE: <value, or (unset)>
//   sigpipe: default | ignored
//   session: leader | member          (whether the program leads its own session)
//   stdin: <what standard input is>
//   end
// then writes "<name>: out" on standard output and "<name>: err" on standard error.
//
// As zlmmain, with "exec <option> <interpreter> /C <text>" it runs the interpreter with "-c"
// and the text (with "exec <option> <interpreter>" the interpreter alone) in its own session
// (the task's), appends "shell <pid>" to its record and ends with the interpreter's
// exit code. As ttyrelay it appends every line of its standard input to "ttyrelay.out"
// until the line "@KILL@", then appends "killed". Otherwise, from the environment:
//   TASKPROG_ECHO=1     copies standard input to standard output line by line until the
//                       end of input or the line "@KILL@"
//   TASKPROG_WAIT=name  waits until the file "name" exists in the working directory
//   TASKPROG_EXIT=n     ends with exit code n (default 0)
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/ident.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/spawn.h"

ZLM_IDENT("taskprog.cpp ZLM")

namespace {

std::string program_name(std::string arg0) {
  const std::size_t slash = arg0.find_last_of("/\\");
  if (slash != std::string::npos) arg0 = arg0.substr(slash + 1);
  if (arg0.size() > 4 && arg0.compare(arg0.size() - 4, 4, ".exe") == 0) arg0.resize(arg0.size() - 4);
  return arg0;
}

void append(const std::string& file, const std::string& text) {
  platform::File f = platform::File::open(file, platform::open_write | platform::open_create | platform::open_append);
  if (f.is_open()) f.write(text.data(), text.size());
}

// The value after "<key>:" in /proc/self/status.
std::string status_field(const std::string& key) {
  const std::string status = platform::read_file("/proc/self/status").value_or("");
  const std::size_t at = status.find(key + ":");
  if (at == std::string::npos) return {};
  std::size_t from = at + key.size() + 1;
  while (from < status.size() && (status[from] == ' ' || status[from] == '\t')) ++from;
  return status.substr(from, status.find('\n', from) - from);
}

bool leads_session() {
  const std::string stat = platform::read_file("/proc/self/stat").value_or("");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  // ") S ppid pgrp session ..."
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = close + 2; i < stat.size(); ++i) {
    if (stat[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += stat[i];
    }
  }
  return fields.size() > 3 && fields[3] == std::to_string(platform::process_id());
}

// One line of standard input, without its line end; false at the end of input.
bool read_line(std::string& line) {
  line.clear();
  char c;
  while (true) {
    const long long n = platform::read_descriptor(0, &c, 1);
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    line += c;
  }
}

void say(const std::string& text) {
  platform::write_stdout(text);
  platform::flush_stdout();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const std::string name = program_name(args[0]);
  const std::string cwd = platform::to_native(platform::current_directory());
  const std::string record = cwd + "/" + name + ".rec";

  std::string text = "argv:";
  for (const std::string& a : args) text += " [" + a + "]";
  text += "\ncwd: " + cwd + "\n";
  text += "ZLMZONE: " + platform::get_env("ZLMZONE").value_or("(unset)") + "\n";
  // Before anything else here could change it: SIGPIPE is signal 13, bit 12 of the mask.
  const unsigned long long ignored = std::strtoull(status_field("SigIgn").c_str(), nullptr, 16);
  text += std::string("sigpipe: ") + ((ignored >> 12) & 1 ? "ignored" : "default") + "\n";
  text += std::string("session: ") + (leads_session() ? "leader" : "member") + "\n";
  const platform::RunResult link =
      platform::run_capture({"/bin/readlink", "/proc/" + std::to_string(platform::process_id()) + "/fd/0"});
  text += "stdin: " + link.out;
  text += "end\n";
  append(record, text);
  say(name + ": out\n");
  platform::write_stderr(name + ": err\n");

  if (name == "zlmmain" && args.size() >= 4 && args[1] == "exec") {
    platform::SpawnRequest shell;
    shell.argv = {args[3]};
    if (args.size() >= 6 && args[4] == "/C") shell.argv = {args[3], "-c", args[5]};
    shell.input = 0;
    const long pid = platform::spawn_process(shell);
    if (pid < 0) platform::exit_process(127);
    append(record, "shell " + std::to_string(pid) + "\n");
    const platform::ExitStatus end = platform::wait_process(pid);
    platform::exit_process(end.exited ? end.code : 128 + end.signal);
  }
  if (name == "ttyrelay") {
    std::string line;
    while (read_line(line)) {
      if (line == "@KILL@") {
        append(cwd + "/ttyrelay.out", "killed\n");
        platform::exit_process(0);
      }
      append(cwd + "/ttyrelay.out", line + "\n");
    }
    append(cwd + "/ttyrelay.out", "end of input\n");
    platform::exit_process(0);
  }
  if (platform::get_env("TASKPROG_ECHO")) {
    std::string line;
    while (read_line(line) && line != "@KILL@") say(line + "\n");
  }
  if (std::optional<std::string> wait = platform::get_env("TASKPROG_WAIT")) {
    for (int i = 0; i < 3000 && !platform::path_exists(cwd + "/" + *wait); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::optional<std::string> code = platform::get_env("TASKPROG_EXIT");
  platform::exit_process(code ? std::atoi(code->c_str()) : 0);
}
