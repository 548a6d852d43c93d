// Scenario driver of the host layer's test switches: file calls under the fault of its
// environment (ZLM_FAULT), the exit hook, the exit code of lost output and files in memory. Prints one line per call.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/testing.h"

namespace {

void out(const std::string& s) { platform::write_stdout(s + "\n"); }

std::string outcome(bool ok) {
  return ok ? "ok" : std::string("fail ") + std::to_string(platform::last_error_code());
}

struct Ended {
  int code;
};
void throwing_exit(int code) { throw Ended{code}; }

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 2 ? argv[2] : ".";
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "files") {
    for (int i = 1; i <= 3; ++i) {
      const std::string name = dir + "/f" + std::to_string(i);
      platform::File f = platform::File::open(name, platform::open_write | platform::open_create);
      out("open " + std::to_string(i) + " " + outcome(f.is_open()));
      if (!f.is_open()) continue;
      out("write " + outcome(f.write("abcdef", 6) == 6));
      out("pwrite " + outcome(f.pwrite("gh", 2, 6) == 2));
      out("sync " + outcome(f.sync()));
      f.close();
      platform::File r = platform::File::open(name, platform::open_read);
      char buf[8];
      long long n = r.read(buf, 8);
      out("read " + (n < 0 ? outcome(false) : std::to_string(n)));
      n = r.pread(buf, 8, 0);
      out("pread " + (n < 0 ? outcome(false) : std::to_string(n)));
      out("rename " + outcome(platform::rename_path(name, name + "r")));
      out("unlink " + outcome(platform::remove_file(name + "r")));
    }
    return 0;
  }
  if (scenario == "exit") {
    platform::set_exit_hook(throwing_exit);
    try {
      platform::exit_process(7);
    } catch (const Ended& e) {
      out("kept after exit " + std::to_string(e.code));
    }
    platform::set_exit_hook(nullptr);
    platform::exit_process(3);
  }
  if (scenario == "failedexit") {
    // An exit routine finds lost output; the process ends with the code given as argv[2]
    // and a later routine still runs.
    platform::at_exit([] { out("last routine"); });
    platform::at_exit([] {
      out("lost output");
      platform::mark_exit_failed();
    });
    platform::exit_process(std::atoi(dir.c_str()));
  }
  if (scenario == "memory") {
    platform::MemoryFile m;
    out(std::string("memory ") + (m.ok() && m.set("line one\r\nline two") ? "set" : "failed"));
    auto content = platform::read_file(m.path());
    out("read back " + std::to_string(content ? content->size() : 0));
    platform::File f = platform::File::open(m.path(), platform::open_write);
    out("overwrite " + outcome(f.is_open() && f.pwrite("LINE", 4, 0) == 4));
    out("now " + m.get().substr(0, 8));
    return 0;
  }
  return 2;
}
