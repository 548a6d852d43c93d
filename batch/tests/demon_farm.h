// Support for the end-to-end tests of the batch server with real task demons: an installation
// with work zones and a recording task, the batchserver program, and batchdemon processes,
// each in a UTS namespace of its own (unshare --uts) so that each has a host name of its own
// while all share the loopback.
//
// The task "record <tag> [seconds]" is a batch file found along PATH. Run in its zone it
// appends to the zone's runs.log "start <tag> <host name> <ns>", sleeps (0.5 s by default),
// then appends "end <tag> <host name> <ns>"; it also writes "group <tag> <process group>" so
// that a test can end the task with its demon.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/tests/installation.h"
#include "batch/tests/server_process.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/spawn.h"
#include "tools/testkit/testkit.h"

namespace demonfarm {

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Whether this host can make UTS namespaces (the tests run as root on CI and must).
inline std::string namespaces_unavailable() {
  const auto r = platform::run_capture({"/bin/sh", "-c", "unshare --uts sh -c 'hostname nsprobe && hostname'"});
  if (r.exit_code == 0 && r.out == "nsprobe\n") return "";
  return "unshare --uts cannot be used here (exit " + std::to_string(r.exit_code) + "): " + r.err;
}

class Farm : public batchtest::Installation {
 public:
  explicit Farm(int zones = 4) : zones_(zones) {
    for (int i = 1; i <= zones; ++i) {
      const std::string dir = "zones/z" + std::to_string(i);
      if (!platform::is_directory(path(dir))) {
        EXPECT_TRUE(platform::make_directory(path(dir)));
      }
      put(dir + "/workzone.num", id(i) + "\r\n");
    }
    script("path/record.bat",
           "echo \"group $1 $(cut -d' ' -f5 /proc/$$/stat)\" >> runs.log\n"
           "echo \"start $1 $(hostname) $(date +%s%N)\" >> runs.log\n"
           "sleep ${2:-0.5}\n"
           "echo \"end $1 $(hostname) $(date +%s%N)\" >> runs.log\n");
    EXPECT_TRUE(platform::make_directory(path("server")));
  }
  static std::string id(int zone) { return "000000" + std::string(1, char('a' + zone - 1)) + "1"; }
  std::string zsys(int zone) const { return sys("zones/z" + std::to_string(zone)); }
  std::string runs(int zone) const { return testkit::read_bytes(this->zone(zone) + "/runs.log"); }
  // The lines of a zone's log that start with the word.
  std::vector<std::vector<std::string>> entries(int zone, const std::string& word) const {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : batchtest::lines(runs(zone))) {
      std::istringstream in(line);
      std::vector<std::string> f;
      std::string w;
      while (in >> w) f.push_back(w);
      if (!f.empty() && f[0] == word) out.push_back(f);
    }
    return out;
  }
  int zones() const { return zones_; }

  // Starts a demon named `host` with `slots` task slots on the server's port.
  long start_demon(const std::string& host, int port, int slots) {
    const std::string client = path("client-" + host);
    platform::make_directory(client);
    platform::make_directory(client + "/zlmconf");
    std::vector<std::string> env = this->env();
    env.push_back("ZLMCLIENT=" + client);
    env.push_back("ZLMCONF=" + client + "/zlmconf");
    env.push_back("ZLM_BATCH_SERVER=127.0.0.1:" + std::to_string(port));
    env.push_back("ZLM_BATCH_CLIENT=");
    env.push_back(batchtest::time_scale_env());
    const std::string log = path("demon-" + host + ".out");
    demons_[host] = platform::start_child(
        {"/bin/sh", "-c",
         "exec unshare --uts sh -c 'hostname \"$0\" && exec \"$1\" \"$2\"' " + host + " '" +
             testkit::bin("batchdemon") + "' " + std::to_string(slots) + " > '" + log + "' 2>&1"},
        env, path("work"));
    return demons_[host].pid;
  }
  std::string demon_output(const std::string& host) const { return testkit::read_bytes(path("demon-" + host + ".out")); }
  // Ends a demon with SIGKILL.
  void kill_demon(const std::string& host) {
    auto it = demons_.find(host);
    if (it == demons_.end() || it->second.pid <= 0) return;
    platform::run_capture({"/bin/sh", "-c", "kill -9 " + std::to_string(it->second.pid)});
    platform::wait_child(it->second);
  }
  // Waits for every demon to end by itself (within the time), then ends the others.
  void end_demons(int wait_ms) {
    for (auto& [host, child] : demons_) {
      if (child.pid <= 0) continue;
      for (int w = 0; w < wait_ms && platform::process_alive(child.pid) == 1; w += 100) pause_ms(100);
      if (platform::process_alive(child.pid) == 1) kill_demon(host);
      else platform::wait_child(child);
    }
  }
  ~Farm() { end_demons(0); }

 private:
  int zones_;
  std::map<std::string, platform::Child> demons_;
};

// Waits until the condition holds (checked every 200 ms), at most `seconds`.
template <class F>
bool wait_for(int seconds, F condition) {
  for (int i = 0; i < seconds * 5; ++i) {
    if (condition()) return true;
    pause_ms(200);
  }
  return condition();
}

}  // namespace demonfarm
