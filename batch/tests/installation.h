// A fabricated installation for the task start tests, under a fresh temporary folder:
//   exe/       zlmmain.exe, zlmcmd01.exe, ttyrelay.exe, prog.exe, both.exe (fake programs)
//   exe2/      zlmmain.exe, other.exe
//   procdata/  proc.prc, both.prc
//   path/      tool.bat (a script that appends "bat <arguments>" to bat.rec)
//   zones/     z1, z2, z3
//   work/      the scenario driver's working directory
//   home/      config/environ.cfg naming env/ as the ENV list
// The fake programs are copies of the driver batch_taskprog (see its header for what they
// record). env() gives the driver the lists through the process environment, with ZLMCMD,
// ZLMZONE and the fake programs' switches removed.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "batch/timings.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"

namespace batchtest {

// The tests that run batchdemon and batchserver as processes run them on the protocol times
// divided by kTimeScale (ZLM_BATCH_TIME_SCALE); scaled() is the table those processes use.
inline constexpr int kTimeScale = 50;
inline std::string time_scale_env() { return std::string(batch::kTimeScaleVariable) + "=" + std::to_string(kTimeScale); }
inline const batch::Timings& scaled() {
  static const batch::Timings t = batch::ScaledTimings(kTimeScale);
  return t;
}

// The tests that need UTS name spaces (host names of their own for the demons) skip where
// none can be made; ZLM_TEST_REQUIRE_NAMESPACES=1 in the environment (.ci/run sets it: the
// CI hosts can make them) makes that want a failure, so that they cannot vanish from a run.
inline constexpr char kRequireNamespacesVariable[] = "ZLM_TEST_REQUIRE_NAMESPACES";
inline bool namespaces_required() { return platform::get_env(kRequireNamespacesVariable).value_or("") == "1"; }
#define ZLM_SKIP_WITHOUT_NAMESPACES(why)                                                         \
  do {                                                                                           \
    if (batchtest::namespaces_required())                                                        \
      FAIL() << (why) << " (" << batchtest::kRequireNamespacesVariable << "=1: no skip allowed)"; \
    GTEST_SKIP() << (why);                                                                       \
  } while (0)

class Installation {
 public:
  Installation() {
    for (const char* d : {"exe", "exe2", "procdata", "path", "zones", "zones/z1", "zones/z2", "zones/z3",
                          "work", "home", "home/config", "home/env"})
      EXPECT_TRUE(platform::make_directory(root_.file(d))) << d;
    for (const char* p : {"exe/zlmmain.exe", "exe/zlmcmd01.exe", "exe/ttyrelay.exe", "exe/prog.exe",
                          "exe/both.exe", "exe2/zlmmain.exe", "exe2/other.exe"})
      install_program(p);
    put("procdata/proc.prc", "procedure\r\n");
    put("procdata/both.prc", "procedure\r\n");
    script("path/tool.bat", "echo \"bat $*\" >> bat.rec\n");
    put("home/config/environ.cfg", "[path]\r\nENV = " + root_.sys() + "\\home\\env\r\n");
  }

  std::string path(const std::string& name) const { return root_.file(name); }
  std::string sys(const std::string& name) const {
    std::string s = root_.file(name);
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }
  std::string exe(const std::string& program) const { return path("exe/" + program); }
  std::string zone(int n) const { return path("zones/z" + std::to_string(n)); }

  // A fake program (a copy of batch_taskprog) at `name`.
  void install_program(const std::string& name) const {
    EXPECT_EQ(platform::run_capture({"/bin/cp", testkit::bin("batch_taskprog"), path(name)}).exit_code, 0)
        << name;
  }
  void put(const std::string& name, const std::string& bytes) const {
    EXPECT_TRUE(testkit::write_bytes(path(name), bytes)) << name;
  }
  // An executable shell script.
  void script(const std::string& name, const std::string& body) const {
    put(name, "#!/bin/sh\n" + body);
    EXPECT_EQ(platform::run_capture({"/bin/chmod", "+x", path(name)}).exit_code, 0) << name;
  }

  std::vector<std::string> env() const {
    return {"ZLMHOME=" + path("home"),
            "EXEPATH=" + path("exe"),
            "PROCDATAPATH=" + path("procdata"),
            "PATH=" + path("path") + ":/usr/bin:/bin",
            "ZLMBIN=" + path("exe"),
            "ENVPATH=",
            "ZLMCMD=",
            "ZLMZONE=",
            "TASKPROG_WAIT=",
            "TASKPROG_EXIT=",
            "TASKPROG_ECHO="};
  }

  // Runs the scenario driver in work/ with env() and the extra entries.
  platform::RunResult tasks(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> e = env();
    e.insert(e.end(), extra.begin(), extra.end());
    return testkit::run("batch_tasks", args, e, path("work"));
  }

 private:
  testkit::TempDir root_;
};

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The lines of `text` that start with `prefix`.
inline std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines(text))
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// The "argv:" lines of a fake program's record.
inline std::vector<std::string> recorded_argv(const std::string& record_file) {
  return lines_with(testkit::read_bytes(record_file), "argv: ");
}

}  // namespace batchtest
