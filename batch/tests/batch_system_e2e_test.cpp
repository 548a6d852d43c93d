// The batch system end to end: batchserver on loopback, three batchdemon processes, each in
// a UTS name space of its own (so that each has a host name of its own: dA, dB, dC), and the
// client library through its scenario driver. The work zones are made by zonegen in one
// installation; the demons run the real sweepprep in them, and a recording fake program
// (batch_recorder, installed as fake.exe).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/tests/installation.h"
#include "batch/tests/server_process.h"
#include "core/ident.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/spawn.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("batch_system_e2e_test.cpp ZLM")

namespace {

using batchtest::lines;
using batchtest::lines_with;

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The listing lines of a driver's output: "hostzone <host>|<zone>|<id> <status> <count>".
struct HostZoneLine {
  std::string host, zone, id;
  int status = 0, count = 0;
};
std::vector<HostZoneLine> host_zones(const std::string& out) {
  std::vector<HostZoneLine> v;
  for (const std::string& l : lines_with(out, "hostzone ")) {
    HostZoneLine h;
    const std::string rest = l.substr(9);
    const std::size_t b1 = rest.find('|'), b2 = rest.find('|', b1 + 1);
    const std::size_t sp = rest.rfind(' '), sp2 = rest.rfind(' ', sp - 1);
    h.host = rest.substr(0, b1);
    h.zone = rest.substr(b1 + 1, b2 - b1 - 1);
    h.id = rest.substr(b2 + 1, sp2 - b2 - 1);
    h.status = std::stoi(rest.substr(sp2 + 1, sp - sp2 - 1));
    h.count = std::stoi(rest.substr(sp + 1));
    v.push_back(h);
  }
  return v;
}

// The files of a folder (no sub-folders), by name.
std::map<std::string, std::string> folder_files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& n : platform::list_directory(dir).value_or(std::vector<std::string>{})) {
    if (n == "." || n == "..") continue;
    if (platform::is_directory(dir + "/" + n)) continue;
    out[n] = testkit::read_bytes(dir + "/" + n);
  }
  return out;
}

long long mtime_ms(const std::string& path) {
  auto info = platform::stat_path(path);
  return info ? info->mtime * 1000 + info->mtime_ns / 1000000 : -1;
}

class BatchSystem : public ::testing::Test {
 protected:
  static constexpr const char* kHosts[3] = {"dA", "dB", "dC"};

  void SetUp() override {
    auto probe = platform::run_capture({"/usr/bin/unshare", "--uts", "/bin/true"});
    if (probe.exit_code != 0)
      ZLM_SKIP_WITHOUT_NAMESPACES("UTS name spaces cannot be made here (unshare --uts: " + probe.err +
                                  "); the demons need host names of their own");
    for (const char* d : {"home", "exe", "procdata", "work", "ref", "reftmp"})
      ASSERT_TRUE(platform::make_directory(root_.file(d))) << d;
    home_ = root_.file("home");

    // Three zones of one installation, each with its own number and surface.
    const char* surfaces[3] = {"plane,x=0,y=0,lx=20,ly=12,z=0,step=1,thickness=0.25",
                               "sphere,r=30,half=12,step=2",
                               "wave,x=0,y=0,lx=24,ly=24,z=0,amp=2,step=2"};
    const char* numbers[3] = {"b1", "b2", "b3"};
    for (int i = 0; i < 3; ++i) {
      zones_.push_back(root_.file("z" + std::to_string(i + 1)));
      auto g = testkit::run("zonegen", {"--home", home_, "--zone", zones_[std::size_t(i)],
                                        "--zone-number", numbers[i], "--radius", "2",
                                        "--surface", surfaces[i]});
      ASSERT_EQ(g.exit_code, 0) << g.out << g.err;
      env_.clear();
      for (const std::string& l : lines(g.out))
        if (!l.empty() && l.rfind("ZLMZONE=", 0) != 0) env_.push_back(l);
      std::string number = testkit::read_bytes(zones_.back() + "/workzone.num");
      numbers_.push_back(number.substr(0, 8));
    }
    for (const std::string& e : env_)
      if (e.rfind("ZLMTMP=", 0) == 0) tmp_root_ = e.substr(7);
      else if (e.rfind("ZLMCONF=", 0) == 0) conf_ = e.substr(8);
    ASSERT_FALSE(tmp_root_.empty());
    ASSERT_FALSE(conf_.empty());

    // The programs the tasks name.
    ASSERT_EQ(platform::run_capture({"/bin/ln", "-s", testkit::bin("sweepprep"),
                                     root_.file("exe/sweepprep.exe")})
                  .exit_code,
              0);
    ASSERT_EQ(platform::run_capture({"/bin/cp", testkit::bin("batch_recorder"),
                                     root_.file("exe/fake.exe")})
                  .exit_code,
              0);

    // The reference: sweepprep run directly on a copy of each zone, with another ZLMTMP.
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string ref = root_.file("ref/z" + std::to_string(i + 1));
      ASSERT_EQ(platform::run_capture({"/bin/cp", "-a", zones_[i], ref}).exit_code, 0);
      ASSERT_EQ(platform::run_capture({"/bin/cp", "-a", tmp_root_ + "/" + numbers_[i],
                                       root_.file("reftmp/" + numbers_[i])})
                    .exit_code,
                0);
      std::vector<std::string> env = env_;
      env.push_back("ZLMTMP=" + root_.file("reftmp"));
      env.push_back("ZLMZONE=" + ref);
      auto r = testkit::run("sweepprep", {}, env, ref);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }

    port_ = serverproc::free_port();
    env_.push_back("ZLM_BATCH_SERVER=127.0.0.1:" + std::to_string(port_));
    env_.push_back("ZLM_BATCH_CLIENT=3");
    env_.push_back(batchtest::time_scale_env());
    env_.push_back("EXEPATH=" + root_.file("exe"));
    env_.push_back("PROCDATAPATH=" + root_.file("procdata"));
    env_.push_back("ZLMZONE=");
  }

  void TearDown() override {
    // Whatever is left of the system, and of the tasks it started, ends here.
    for (long pid : started_)
      if (platform::process_alive(pid) == 1) platform::kill_process(pid);
    for (const std::string& z : zones_)
      for (const std::string& l : lines(testkit::read_bytes(z + "/recorder.rec"))) {
        auto w = words(l);
        if (w.size() >= 4 && w[0] == "start") platform::kill_process(std::stol(w[3]));
        if (w.size() >= 3 && w[0] == "child") platform::kill_process(std::stol(w[2]));
      }
  }

  // Starts a program in work/ with the system's environment; it is ended at the end of the
  // test when it still runs.
  platform::Child start(const std::vector<std::string>& argv) {
    platform::Child c = platform::start_child(argv, env_, root_.file("work"));
    started_.push_back(c.pid);
    return c;
  }

  platform::RunResult client(const std::vector<std::string>& args) {
    return testkit::run("batch_client", args, env_, root_.file("work"));
  }

  // Waits at most `seconds` for the process to end; its exit code, or -1 when it still runs.
  static int wait_end(platform::Child& c, int seconds) {
    for (int i = 0; i < seconds * 10 && platform::process_alive(c.pid) == 1; ++i) pause_ms(100);
    if (platform::process_alive(c.pid) == 1) return -1;
    return platform::wait_child(c).exit_code;
  }

  std::string log(const std::string& name) const { return testkit::read_bytes(root_.file("work/" + name)); }
  std::string logs() const {
    std::string s;
    for (const char* n : {"server.log", "dA.log", "dB.log", "dC.log"})
      s += std::string("--- ") + n + "\n" + log(n);
    return s;
  }
  std::string tmp(std::size_t zone) const { return tmp_root_ + "/" + numbers_[zone]; }
  std::string sys(const std::string& path) const {
    std::string s = path;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
  }

  testkit::TempDir root_;
  std::string home_, tmp_root_, conf_;
  std::vector<std::string> zones_, numbers_, env_;
  std::vector<long> started_;
  int port_ = -1;
};

TEST_F(BatchSystem, ThreeDemonsRunSweepprepAndAFakeProgramInThreeZones) {
  // The server, taking loopback peers only, then the demons, each with 2 task slots and its
  // own host name.
  platform::Child server = start({"/bin/sh", "-c", "exec \"$0\" --allow 127.0.0.0/8 > server.log 2>&1",
                                  testkit::bin("batchserver")});
  ASSERT_GT(server.pid, 0);
  std::vector<platform::Child> demons;
  for (const char* h : kHosts)
    demons.push_back(start({"/usr/bin/unshare", "--uts", "/bin/sh", "-c",
                            "hostname \"$1\" && exec \"$0\" 2 > \"$1.log\" 2>&1",
                            testkit::bin("batchdemon"), h}));
  for (const platform::Child& d : demons) ASSERT_GT(d.pid, 0);

  // The three demons are connected.
  std::set<std::string> listed;
  for (int i = 0; i < 300 && listed.size() < 3; ++i) {
    if (i) pause_ms(100);
    listed.clear();
    for (const HostZoneLine& h : host_zones(client({"wait=2", "hosts"}).out)) listed.insert(h.host);
  }
  ASSERT_EQ(listed, (std::set<std::string>{"dA", "dB", "dC"})) << logs();
  EXPECT_EQ(client({"is-demon", "-"}).out, "demon 1\n");
  EXPECT_EQ(client({"is-demon", "dB"}).out, "demon 1\n");
  EXPECT_EQ(client({"is-demon", "dX"}).out, "demon 0\n");

  // In each zone sweepprep, then a fake program that lasts 3 seconds, in one submission.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string zone = "zone=" + zones_[i];
    auto r = client({"submit", "cmd=sweepprep", zone, "flags=2", "log=task.log", "--",
                     "cmd=fake second" + std::to_string(i + 1) + " 3", zone, "flags=2",
                     "log=task.log"});
    EXPECT_EQ(lines_with(r.out, "reply ").size(), 1u) << r.out;
    EXPECT_EQ(r.out.rfind("outcome 0\nreply 101 2 ", 0), 0u) << r.out;
    // The second task waits in the queue behind the first.
    r = client({"by-zone", zones_[i]});
    const std::string second = " fake second" + std::to_string(i + 1) + " 3";
    bool queued = false;
    for (const std::string& l : lines_with(r.out, "entry 2 "))  // Ready
      queued |= l.size() > second.size() &&
                l.compare(l.size() - second.size(), second.size(), second) == 0;
    EXPECT_TRUE(queued) << r.out;
  }

  // While the tasks run: the three demons with the zones they use (their slots allowed), and
  // a zone whose task runs on one of them.
  std::map<std::string, int> most_used;
  bool running_zone = false;
  for (int i = 0; i < 200 && !(running_zone && !most_used.empty()); ++i) {
    if (i) pause_ms(100);
    auto hosts = host_zones(client({"wait=2", "hosts"}).out);
    ASSERT_EQ(hosts.size(), 3u) << logs();
    std::set<std::string> demons_listed;
    for (const HostZoneLine& h : hosts) {
      demons_listed.insert(h.host);
      EXPECT_EQ(h.count, 2) << h.host;
      EXPECT_GE(h.status, 0) << h.host;
      EXPECT_LE(h.status, 2) << h.host;
      if (h.status > 0) most_used[h.host] = std::max(most_used[h.host], h.status);
    }
    EXPECT_EQ(demons_listed, (std::set<std::string>{"dA", "dB", "dC"}));
    for (const HostZoneLine& z : host_zones(client({"wait=2", "zones"}).out))
      if (z.status == 2) {
        running_zone = true;
        EXPECT_TRUE(demons_listed.count(z.host)) << z.host;
      }
  }
  EXPECT_FALSE(most_used.empty()) << logs();
  EXPECT_TRUE(running_zone) << logs();

  // The client sees every task end: no zone with a task and no task on any demon.
  bool idle = false;
  for (int i = 0; i < 600 && !idle; ++i) {
    if (i) pause_ms(100);
    idle = true;
    for (const HostZoneLine& z : host_zones(client({"wait=2", "zones"}).out))
      idle &= z.status == 1 || z.status == 6;
    for (const char* h : kHosts)
      idle &= lines_with(client({"wait=2", "by-host", h}).out, "hosttask ").empty();
  }
  ASSERT_TRUE(idle) << logs();

  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("zone " + std::to_string(i + 1));
    // sweepprep's files in $TMP are those of the direct run.
    const auto made = folder_files(tmp(i));
    const auto expected = folder_files(root_.file("reftmp/" + numbers_[i]));
    EXPECT_GT(expected.count("zlm1.tmp"), 0u);
    for (const auto& [name, bytes] : expected) {
      ASSERT_EQ(made.count(name), 1u) << name;
      EXPECT_TRUE(made.at(name) == bytes) << name << " differs";
    }
    EXPECT_EQ(made.size(), expected.size());
    EXPECT_EQ(made.count("erreur.tmp"), 0u);
    // The second task started once sweepprep had ended (its error trail gone: the last
    // change of $TMP), and ran to its end.
    const std::string rec = testkit::read_bytes(zones_[i] + "/recorder.rec");
    auto starts = lines_with(rec, "start second" + std::to_string(i + 1) + " ");
    ASSERT_EQ(starts.size(), 1u) << rec;
    auto w = words(starts[0]);
    ASSERT_GE(w.size(), 7u);
    EXPECT_EQ(w[5], "erreur=0");
    EXPECT_EQ(w[6], "cwd=" + sys(zones_[i]));
    EXPECT_TRUE(std::set<std::string>(std::begin(kHosts), std::end(kHosts)).count(w[2])) << w[2];
    EXPECT_GT(std::stoll(w[4]), mtime_ms(tmp(i))) << rec;
    EXPECT_EQ(lines_with(rec, "end second" + std::to_string(i + 1) + " ").size(), 1u) << rec;
  }

  // Kill zone with kill, on a long task that has a child: its process group ends.
  auto r = client({"submit", "cmd=fake long 120 child", "zone=" + zones_[0], "flags=2",
                   "log=task.log"});
  EXPECT_EQ(r.out.rfind("outcome 0\nreply 101 1 ", 0), 0u) << r.out;
  long task = -1, child = -1;
  for (int i = 0; i < 300 && child < 0; ++i) {
    if (i) pause_ms(100);
    const std::string rec = testkit::read_bytes(zones_[0] + "/recorder.rec");
    for (const std::string& l : lines_with(rec, "start long ")) task = std::stol(words(l)[3]);
    for (const std::string& l : lines_with(rec, "child long ")) child = std::stol(words(l)[2]);
  }
  ASSERT_GT(child, 0) << logs();
  EXPECT_EQ(platform::process_alive(task), 1);
  EXPECT_EQ(platform::process_alive(child), 1);
  r = client({"kill-zone", zones_[0], "1"});
  EXPECT_EQ(r.out.rfind("outcome 0\nreply 105 ", 0), 0u) << r.out;
  // The reply lists the zone and the task it kills.
  auto killed = host_zones(r.out);
  ASSERT_EQ(killed.size(), 1u) << r.out;
  EXPECT_EQ(killed[0].zone, sys(zones_[0]));
  EXPECT_EQ(killed[0].id, numbers_[0]);
  EXPECT_EQ(lines_with(r.out, "entry ").size(), 1u) << r.out;
  EXPECT_NE(r.out.find(" fake long 120 child\n"), std::string::npos) << r.out;
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    if (i) pause_ms(100);
    ended = platform::process_alive(task) != 1 && platform::process_alive(child) != 1;
  }
  EXPECT_TRUE(ended) << logs();
  EXPECT_TRUE(lines_with(testkit::read_bytes(zones_[0] + "/recorder.rec"), "end long").empty());

  // Kill all: every demon ends with exit code 0, then the server; nothing is left.
  r = client({"kill-server", "all"});
  EXPECT_EQ(r.out.rfind("outcome 0\n", 0), 0u) << r.out;
  for (std::size_t i = 0; i < demons.size(); ++i)
    EXPECT_EQ(wait_end(demons[i], 60), 0) << kHosts[i] << "\n" << logs();
  EXPECT_EQ(wait_end(server, 60), 0) << logs();
  EXPECT_FALSE(testkit::exists(conf_ + "/demons.lst"));
  EXPECT_FALSE(testkit::exists(conf_ + "/demons.lck"));
  for (const auto& [name, bytes] : folder_files(conf_))
    EXPECT_EQ(name, "workzone.num") << "left in $ZLMCONF";
}

}  // namespace

