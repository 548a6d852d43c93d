// The task demon end to end: `batchdemon` runs as a process in a fabricated installation
// against the test peer's rule-driven fake server (on a thread of the test), which logs every
// request and answers by its rules. The tasks are the installation's recording fake
// programs; they run until the file "go" appears in their zone (at most 30 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "batch/tests/installation.h"
#include "batch/tests/peer.h"
#include "core/ident.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/spawn.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("demon_test.cpp ZLM")

namespace {

using peer::RuleServer;
using Request = RuleServer::Request;

std::string local_name() { return peer::local_host(); }

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The deadline of a wait on an event: it only bounds a failure, so it is long; on the normal
// path the event comes far sooner, even on a loaded machine or under a sanitizer.
constexpr int kEventDeadlineMs = 60000;

// Polls the predicate every 50 ms until it holds or the deadline passes.
template <class Pred>
bool eventually(Pred pred, int timeout_ms = kEventDeadlineMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return pred();
    pause_ms(50);
  }
  return true;
}

// An installation with a client directory (its zlmconf is $ZLMCONF) and zones that carry
// their numbers.
class DemonInstallation : public batchtest::Installation {
 public:
  DemonInstallation() {
    EXPECT_TRUE(platform::make_directory(path("client")));
    EXPECT_TRUE(platform::make_directory(path("client/zlmconf")));
    EXPECT_TRUE(platform::make_directory(path("zones/z4")));
    for (int i = 1; i <= 4; ++i) put("zones/z" + std::to_string(i) + "/workzone.num", id(i) + "\r\n");
  }
  static std::string id(int zone) { return "0000002" + std::string(1, char('a' + zone - 1)); }
  std::string zsys(int zone) const { return sys("zones/z" + std::to_string(zone)); }
  std::string conf() const { return path("client/zlmconf"); }
  void go(int zone) const { put("zones/z" + std::to_string(zone) + "/go", ""); }
  std::string record(int zone, const std::string& program) const {
    return testkit::read_bytes(this->zone(zone) + "/" + program + ".rec");
  }
};

// One batchdemon process, its output going to a file of the installation.
class DemonRun {
 public:
  DemonRun(const DemonInstallation& inst, int port, const std::vector<std::string>& args,
           const std::vector<std::string>& extra = {}, const std::string& log_name = "demon.out")
      : log_(inst.path(log_name)) {
    std::vector<std::string> env = inst.env();
    env.push_back("ZLMCLIENT=" + inst.path("client"));
    env.push_back("ZLMCONF=" + inst.conf());
    env.push_back("ZLM_BATCH_SERVER=127.0.0.1:" + std::to_string(port));
    env.push_back("ZLM_BATCH_CLIENT=");
    env.push_back(batchtest::time_scale_env());
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > " + log_ + " 2>&1",
                                     testkit::bin("batchdemon")};
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = platform::start_child(argv, env, inst.path("work"));
  }
  ~DemonRun() {
    if (child_.pid > 0) {
      if (platform::process_alive(child_.pid) == 1) platform::kill_process(child_.pid);
      platform::wait_child(child_);
    }
  }
  long pid() const { return child_.pid; }
  std::string output() const { return testkit::read_bytes(log_); }
  // Waits until the text is in the output.
  bool wait_output(const std::string& text, int timeout_ms) const {
    return eventually([&] { return output().find(text) != std::string::npos; }, timeout_ms);
  }
  // The exit code, or -1 when the demon had to be killed.
  int wait_exit(int timeout_ms) {
    eventually([&] { return platform::process_alive(child_.pid) != 1; }, timeout_ms);
    bool killed = false;
    if (platform::process_alive(child_.pid) == 1) {
      platform::kill_process(child_.pid);
      killed = true;
    }
    const platform::RunResult r = platform::wait_child(child_);
    return killed ? -1 : r.exit_code;
  }

 private:
  std::string log_;
  platform::Child child_;
};

// A demon request's bytes as a demon sends them, written by hand.
std::string task_request(std::int32_t type, std::int32_t value, const std::string& cmd, const std::string& zone,
                         const std::string& id) {
  return peer::header(type, 1, local_name()) + peer::task_record(type, value, cmd, zone, id);
}

int count_of(const std::vector<Request>& log, std::int32_t type) {
  int n = 0;
  for (const Request& r : log) n += r.type == type;
  return n;
}

// Waits until n more requests of the type than the log holds now have come: the demon went
// through that many more passes.
bool wait_more(RuleServer& srv, std::int32_t type, int n, int timeout_ms) {
  const std::size_t at = srv.log().size();
  return srv.wait_for(
      [at, type, n](const std::vector<Request>& log) {
        int k = 0;
        for (std::size_t i = at; i < log.size(); ++i) k += log[i].type == type;
        return k >= n;
      },
      timeout_ms);
}

std::string shell_pid_of(const std::string& record) {
  const std::size_t at = record.find("shell ");
  if (at == std::string::npos) return {};
  return record.substr(at + 6, record.find('\n', at) - at - 6);
}

// --- the road of a task -----------------------------------------------------------------------

TEST(BatchDemon, RoadOfTasks) {
  DemonInstallation inst;
  RuleServer srv;
  srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  srv.push(201, RuleServer::checkzone(inst.zsys(4), "0000009f"));  // another id
  srv.push(201, RuleServer::checkzone(inst.zsys(2), inst.id(2)));
  srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  srv.push(201, RuleServer::checkzone(inst.zsys(3), inst.id(3)));
  srv.push(209, RuleServer::execute("prog a1", inst.zsys(1), inst.id(1)));
  srv.push(209, RuleServer::ok(0));
  srv.push(209, RuleServer::execute("prog b2 \"x y\"", inst.zsys(2), inst.id(2)));
  srv.push(209, RuleServer::execute("prog again", inst.zsys(1), inst.id(1)));
  srv.push(209, RuleServer::execute("prog c3", inst.zsys(3), inst.id(3)));

  DemonRun demon(inst, srv.port(), {"3", "1"}, {"TASKPROG_WAIT=go"});
  ASSERT_TRUE(srv.wait_count(206, 3, 60000)) << demon.output();
  ASSERT_TRUE(srv.wait_count(209, 5, 1000));

  auto starting = srv.log_of(203);
  ASSERT_EQ(starting.size(), 1u);
  EXPECT_EQ(starting[0].count, 3);
  EXPECT_EQ(starting[0].host, local_name());
  EXPECT_EQ(starting[0].bytes, peer::header(203, 3, local_name()));

  auto checks = srv.log_of(209);
  EXPECT_EQ(checks[0].bytes, task_request(209, 1, "", inst.zsys(1), inst.id(1)));
  EXPECT_EQ(checks[1].bytes, task_request(209, 0, "", inst.zsys(4), "0000009f"));
  EXPECT_EQ(checks[2].task_value(), 1);

  auto acks = srv.log_of(206);
  ASSERT_EQ(acks.size(), 3u);
  EXPECT_EQ(testkit::hex(acks[0].bytes), testkit::hex(task_request(206, 0, "prog a1", inst.zsys(1), inst.id(1))));
  EXPECT_EQ(testkit::hex(acks[1].bytes),
            testkit::hex(task_request(206, 0, "prog b2 \"x y\"", inst.zsys(2), inst.id(2))));
  EXPECT_EQ(testkit::hex(acks[2].bytes), testkit::hex(task_request(206, 0, "prog c3", inst.zsys(3), inst.id(3))));
  EXPECT_NE(demon.output().find("(D) Can access to zone " + inst.zsys(1) + " [" + inst.id(1) + "]"), std::string::npos);
  EXPECT_NE(demon.output().find("(D) Cannot access to zone " + inst.zsys(4) + " [0000009f]"), std::string::npos);

  // Every slot busy: only pings.
  const std::size_t full_at = srv.log().size();
  ASSERT_TRUE(srv.wait_count(208, 2, 20000)) << demon.output();
  {
    auto log = srv.log();
    for (std::size_t i = full_at; i < log.size(); ++i) EXPECT_EQ(log[i].type, 208) << i;
  }

  // The children's records.
  const std::string exe = inst.exe("prog.exe");
  for (int z : {1, 2, 3}) {
    const std::string rec = inst.record(z, "prog");
    EXPECT_NE(rec.find("cwd: " + inst.zone(z) + "\n"), std::string::npos) << rec;
    EXPECT_NE(rec.find("ZLMZONE: " + inst.zone(z) + "/\n"), std::string::npos) << rec;
    EXPECT_NE(rec.find("session: leader\n"), std::string::npos) << rec;
  }
  EXPECT_EQ(batchtest::recorded_argv(inst.zone(1) + "/prog.rec"),
            std::vector<std::string>{"argv: [" + exe + "] [a1]"});
  EXPECT_EQ(batchtest::recorded_argv(inst.zone(2) + "/prog.rec"),
            std::vector<std::string>{"argv: [" + exe + "] [b2] [x y]"});
  EXPECT_EQ(batchtest::recorded_argv(inst.zone(3) + "/prog.rec"),
            std::vector<std::string>{"argv: [" + exe + "] [c3]"});

  // A slot frees: its end is reported and the asks come back.
  inst.go(1);
  ASSERT_TRUE(srv.wait_count(205, 1, 20000)) << demon.output();
  const std::size_t freed_at = srv.log().size();
  ASSERT_TRUE(srv.wait_for(
      [freed_at](const std::vector<Request>& log) {
        for (std::size_t i = freed_at; i < log.size(); ++i)
          if (log[i].type == 201) return true;
        return false;
      },
      20000));
  inst.go(2);
  inst.go(3);
  ASSERT_TRUE(srv.wait_count(205, 3, 30000)) << demon.output();
  ASSERT_TRUE(wait_more(srv, 201, 2, 20000)) << demon.output();  // a whole pass more: no report comes twice

  auto ends = srv.log_of(205);
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(testkit::hex(ends[0].bytes), testkit::hex(task_request(205, 0, "prog a1", inst.zsys(1), inst.id(1))));
  std::vector<std::string> later = {ends[1].bytes, ends[2].bytes};
  std::sort(later.begin(), later.end());
  std::vector<std::string> expected = {task_request(205, 0, "prog b2 \"x y\"", inst.zsys(2), inst.id(2)),
                                       task_request(205, 0, "prog c3", inst.zsys(3), inst.id(3))};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(later, expected);
  // The second task of z1 was never acknowledged and never run.
  EXPECT_EQ(count_of(srv.log(), 206), 3);
  EXPECT_EQ(batchtest::recorded_argv(inst.zone(1) + "/prog.rec").size(), 1u);

  // The end requested by the server.
  EXPECT_TRUE(testkit::exists(inst.conf() + "/demons.lst"));
  srv.set_default(201, RuleServer::killdemon(0, 0));
  EXPECT_EQ(demon.wait_exit(30000), 0);
  EXPECT_EQ(srv.count(204), 1);
  EXPECT_EQ(srv.log_of(204)[0].bytes, peer::header(204, 0, local_name()));
  const std::string out = demon.output();
  EXPECT_NE(out.find("\n\nEnd of batch demon requested for " + local_name() + "\n\n"), std::string::npos) << out;
  EXPECT_FALSE(testkit::exists(inst.conf() + "/demons.lst"));
  EXPECT_FALSE(testkit::exists(inst.conf() + "/demons.lck"));
}

// --- the server goes away and comes back --------------------------------------------------

TEST(BatchDemon, ServerGoneMidRun) {
  DemonInstallation inst;
  RuleServer srv;
  srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  srv.push(201, RuleServer::checkzone(inst.zsys(2), inst.id(2)));
  srv.push(209, RuleServer::execute("prog a1", inst.zsys(1), inst.id(1)));
  srv.push(209, RuleServer::execute("sleep 120", inst.zsys(2), inst.id(2)));

  DemonRun demon(inst, srv.port(), {"3", "1"}, {"TASKPROG_WAIT=go"});
  ASSERT_TRUE(srv.wait_count(206, 2, 40000)) << demon.output();
  eventually([&] { return !shell_pid_of(inst.record(2, "zlmmain")).empty(); });
  const long shell = std::atol(shell_pid_of(inst.record(2, "zlmmain")).c_str());
  ASSERT_GT(shell, 0);

  // The server goes while the demon waits for its answer to an ask, so the demon finds it
  // gone in that very contact, and every later one fails until it comes back. Only then does
  // the task end: had it ended during an ask that was answered just before the server went,
  // the demon would have seen the end with the link up and tried to report it at once.
  srv.push(201, RuleServer::hold(RuleServer::ok(0)));
  ASSERT_TRUE(eventually([&] { return srv.held_count() == 1; })) << demon.output();
  srv.stop();
  inst.go(1);
  ASSERT_TRUE(demon.wait_output("(D) Fin de la tache 0 : attente de reconnection du serveur", kEventDeadlineMs))
      << demon.output();
  EXPECT_EQ(srv.count(205), 0);
  const std::size_t down_at = srv.log().size();

  ASSERT_TRUE(srv.start());
  ASSERT_TRUE(srv.wait_count(205, 1, 40000)) << demon.output();
  ASSERT_TRUE(wait_more(srv, 201, 2, 20000)) << demon.output();  // a whole pass after the report
  auto log = srv.log();
  // Back: STARTING first, then the one end report.
  std::size_t first_after = down_at;
  ASSERT_LT(first_after, log.size());
  EXPECT_EQ(log[first_after].type, 203);
  EXPECT_EQ(log[first_after].count, 3);
  EXPECT_EQ(count_of(log, 205), 1);
  EXPECT_EQ(srv.log_of(205)[0].bytes, task_request(205, 0, "prog a1", inst.zsys(1), inst.id(1)));
  // The other task went on.
  EXPECT_EQ(platform::process_alive(shell), 1);

  srv.set_default(201, RuleServer::killdemon(0, 0));
  EXPECT_EQ(demon.wait_exit(30000), 0);
  EXPECT_EQ(count_of(srv.log(), 205), 1);  // tasks closed by the end are not reported
  eventually([&] { return platform::process_alive(shell) != 1; });
  EXPECT_NE(platform::process_alive(shell), 1);
}

// The server asks for the slot list: one record per slot, an empty one for a free slot.
TEST(BatchDemon, RegisterListOnRequest) {
  DemonInstallation inst;
  RuleServer srv;
  srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  srv.push(209, RuleServer::execute("prog r1", inst.zsys(1), inst.id(1)));
  srv.push(201, RuleServer::register_request());
  DemonRun demon(inst, srv.port(), {"2", "1"}, {"TASKPROG_WAIT=go"});
  ASSERT_TRUE(srv.wait_count(210, 1, 30000)) << demon.output();
  auto reg = srv.log_of(210);
  EXPECT_EQ(reg[0].count, 2);
  EXPECT_EQ(testkit::hex(reg[0].bytes),
            testkit::hex(peer::header(210, 2, local_name()) +
                         peer::task_record(210, 0, "prog r1", inst.zsys(1), inst.id(1)) +
                         peer::task_record(210, 0, "", "", "")));
  const std::string out = demon.output();
  EXPECT_NE(out.find("Demon is requested to REGISTER\n\nMaking register list :\n\t[0] prog r1 in zone " +
                     inst.zsys(1) + " (" + inst.id(1) + ")\n\t[1] free slot\n"),
            std::string::npos)
      << out;
  inst.go(1);
  ASSERT_TRUE(srv.wait_count(205, 1, 30000));
  srv.set_default(201, RuleServer::killdemon(0, 0));
  EXPECT_EQ(demon.wait_exit(30000), 0);
}

// Every slot busy and the server gone: the failed ping is followed by STARTING on every
// later contact until the server answers again; then the pings go on.
TEST(BatchDemon, FailedPingLeadsToStarting) {
  DemonInstallation inst;
  RuleServer srv;
  srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  srv.push(209, RuleServer::execute("sleep 90", inst.zsys(1), inst.id(1)));
  DemonRun demon(inst, srv.port(), {"1"});
  ASSERT_TRUE(srv.wait_count(208, 1, 30000)) << demon.output();
  srv.stop();
  // Not a verbose trace: printed in any mode.
  ASSERT_TRUE(demon.wait_output("\n(D) Failed to reconnect with the server ! (error -14)\n\n", 60000))
      << demon.output();
  const std::size_t down_at = srv.log().size();
  ASSERT_TRUE(srv.start());
  ASSERT_TRUE(srv.wait_count(208, srv.count(208) + 1, 40000)) << demon.output();
  auto log = srv.log();
  ASSERT_GT(log.size(), down_at);
  EXPECT_EQ(log[down_at].type, 203);
  EXPECT_EQ(log[down_at].count, 1);
  EXPECT_EQ(count_of(log, 201), 1);  // never an ask while the slot is busy
  EXPECT_EQ(srv.count(205), 0);
  srv.set_default(208, RuleServer::killdemon(0, 0));
  EXPECT_EQ(demon.wait_exit(40000), 0);
}

// A task whose zone cannot be entered is acknowledged once and reported ended at once.
TEST(BatchDemon, UnstartableTaskIsReportedEndedOnce) {
  DemonInstallation inst;
  RuleServer srv;
  const std::string missing = inst.sys("zones/none");
  srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  srv.push(209, RuleServer::execute("prog x", missing, inst.id(1)));
  DemonRun demon(inst, srv.port(), {"1", "1"});
  ASSERT_TRUE(srv.wait_count(205, 1, 30000)) << demon.output();
  ASSERT_TRUE(srv.wait_count(201, 3, 30000)) << demon.output();  // a few passes more
  EXPECT_EQ(srv.count(206), 1);
  EXPECT_EQ(srv.count(205), 1);
  EXPECT_EQ(srv.log_of(205)[0].bytes, task_request(205, 0, "prog x", missing, inst.id(1)));
  EXPECT_NE(demon.output().find("Execution tache 0 : cmd = prog x, zone = " + missing + ", retval = -1\n"),
            std::string::npos)
      << demon.output();
  srv.set_default(201, RuleServer::killdemon(0, 0));
  EXPECT_EQ(demon.wait_exit(30000), 0);
}

// --- malformed replies ----------------------------------------------------------------------

TEST(BatchDemon, MalformedRepliesAreSurvived) {
  struct Case {
    const char* what;
    std::string reply;  // the answer to the first ask, on its kept connection
    std::string trace;
  };
  const std::vector<Case> cases = {
      {"unknown type", peer::header(3, 0, "fakesrv"), "Traiter_Message (sd = "},
      {"count over its bound", peer::header(109, 2, "fakesrv") + peer::task_record(109, 0, "", "z", "i") +
                                   peer::task_record(109, 0, "", "z", "i"),
       ") : retval = -31\n"},
      {"execute without its record", peer::header(1, 0, "fakesrv"),
       "(Demon) ZLM_CMD_EXECUTE message without its record : ignored\n"},
      {"header then close", peer::header(109, 1, "fakesrv"), ") : retval = -25\n"},
      {"kill task without its record", peer::header(106, 0, "fakesrv"),
       "(Demon) ZLM_REPLY_KILLTASK message without its record : ignored\n"},
      {"kill demon without its record", peer::header(11, 0, "fakesrv"),
       "(Demon) ZLM_CMD_KILLDEMON message without its record : ignored\n"},
      {"zone check without its record", peer::header(109, 0, "fakesrv"),
       "(Demon) ZLM_REPLY_CHECKZONE message without its record : ignored\n"},
  };
  std::vector<std::unique_ptr<DemonInstallation>> insts;
  std::vector<std::unique_ptr<RuleServer>> servers;
  std::vector<std::unique_ptr<DemonRun>> demons;
  for (const Case& c : cases) {
    insts.push_back(std::make_unique<DemonInstallation>());
    servers.push_back(std::make_unique<RuleServer>());
    DemonInstallation& inst = *insts.back();
    RuleServer& srv = *servers.back();
    // Answered a second after the demon's reply wait: the demon stands by for it.
    srv.push(201, RuleServer::later(RuleServer::raw(c.reply), batchtest::scaled().reply_seconds * 1000 + 1000));
    srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
    srv.push(203, RuleServer::ok(0));
    srv.push(203, RuleServer::checkzone(inst.zsys(1), inst.id(1)));  // after a lost link
    srv.push(209, RuleServer::execute("prog later", inst.zsys(1), inst.id(1)));
    demons.push_back(std::make_unique<DemonRun>(inst, srv.port(), std::vector<std::string>{"1", "1"}));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    RuleServer& srv = *servers[i];
    DemonRun& demon = *demons[i];
    ASSERT_TRUE(srv.wait_count(205, 1, 60000)) << demon.output();
    const std::string out = demon.output();
    EXPECT_NE(out.find("Le demon entre en stand-by\n"), std::string::npos) << out;
    EXPECT_NE(out.find(cases[i].trace), std::string::npos) << out;
    // The request after the malformed reply, then a task that ran.
    auto log = srv.log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1].type, 201);
    EXPECT_TRUE(log[2].type == 201 || log[2].type == 203) << log[2].type;
    EXPECT_EQ(batchtest::recorded_argv(insts[i]->zone(1) + "/prog.rec"),
              std::vector<std::string>{"argv: [" + insts[i]->exe("prog.exe") + "] [later]"});
    srv.set_default(201, RuleServer::killdemon(0, 0));
    srv.set_default(203, RuleServer::killdemon(0, 0));
  }
  EXPECT_NE(demons[3]->output().find("\n(D) Lost connection with server ! [ZF_READ]\n"), std::string::npos);
  for (auto& d : demons) EXPECT_EQ(d->wait_exit(30000), 0);
}

// A server that answers every check with another check: the chain stops at its depth.
TEST(BatchDemon, EndlessReplyChainStops) {
  DemonInstallation inst;
  RuleServer srv;
  srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  srv.set_default(209, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  DemonRun demon(inst, srv.port(), {"1", "1"});
  ASSERT_TRUE(demon.wait_output("(Demon) Reply chain deeper than 16 : reply ignored\n", 30000)) << demon.output();
  ASSERT_TRUE(srv.wait_count(201, 2, 20000));
  EXPECT_EQ(srv.count(209), 16);
  srv.set_default(201, RuleServer::killdemon(0, 0));
  EXPECT_EQ(demon.wait_exit(30000), 0);
}

// --- kills and ends ---------------------------------------------------------------------------

TEST(BatchDemon, KillTaskEndsOnlyTheMatchingCommand) {
  DemonInstallation inst;
  RuleServer srv;
  srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  srv.push(209, RuleServer::execute("sleep 60", inst.zsys(1), inst.id(1)));
  srv.push(208, RuleServer::killtask("prog other", inst.zsys(1), inst.id(1)));
  srv.push(208, RuleServer::killtask("sleep 60", inst.zsys(2), inst.id(2)));  // another zone
  DemonRun demon(inst, srv.port(), {"1", "1"});
  ASSERT_TRUE(srv.wait_count(208, 2, 30000)) << demon.output();
  eventually([&] { return !shell_pid_of(inst.record(1, "zlmmain")).empty(); });
  const long shell = std::atol(shell_pid_of(inst.record(1, "zlmmain")).c_str());
  ASSERT_GT(shell, 0);
  ASSERT_TRUE(demon.wait_output("\t--> Task 'sleep 60' in zone " + inst.zsys(2) + " not found !\n", kEventDeadlineMs));
  EXPECT_NE(demon.output().find("\t--> Failed to kill task 'prog other' in zone " + inst.zsys(1) +
                                " : current task is 'sleep 60' !\n"),
            std::string::npos);
  EXPECT_EQ(platform::process_alive(shell), 1);
  EXPECT_EQ(srv.count(205), 0);

  srv.push(208, RuleServer::killtask("sleep 60", inst.zsys(1), inst.id(1)));
  ASSERT_TRUE(srv.wait_count(205, 1, 30000)) << demon.output();
  // The whole group was gone before the report.
  EXPECT_NE(platform::process_alive(shell), 1);
  EXPECT_EQ(srv.log_of(205)[0].bytes, task_request(205, 0, "sleep 60", inst.zsys(1), inst.id(1)));
  EXPECT_NE(demon.output().find("Killing task 'sleep 60' in zone " + inst.zsys(1) + "\n"), std::string::npos);
  ASSERT_TRUE(wait_more(srv, 201, 2, 20000)) << demon.output();  // a whole pass after the report
  EXPECT_EQ(srv.count(205), 1);
  srv.set_default(201, RuleServer::killdemon(0, 0));
  EXPECT_EQ(demon.wait_exit(30000), 0);
}

TEST(BatchDemon, RejectedByTheServer) {
  DemonInstallation inst;
  RuleServer srv;
  srv.push(203, RuleServer::killdemon(-24, 1));
  DemonRun demon(inst, srv.port(), {"2", "1"});
  EXPECT_EQ(demon.wait_exit(30000), 0);
  const std::string out = demon.output();
  EXPECT_NE(out.find("\n\nConnexion to batch server 127.0.0.1 was rejected\n"
                     "\t(the batch demon is already running on host 127.0.0.1)\n\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(srv.count(204), 0);
  EXPECT_EQ(srv.count(201), 0);
  EXPECT_FALSE(testkit::exists(inst.conf() + "/demons.lst"));

  RuleServer many;
  many.push(203, RuleServer::killdemon(-24, 3));
  DemonRun second(inst, many.port(), {"1"}, {"ZLM_BATCH_CLIENT=3"}, "second.out");
  EXPECT_EQ(second.wait_exit(30000), 0);
  EXPECT_NE(second.output().find("\n\nConnexion to batch server 127.0.0.1 was rejected\n"
                                 "\t(there are already 3 demons connected to the server)\n\n"),
            std::string::npos)
      << second.output();
}

TEST(BatchDemon, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int slots;
    bool verbose;
  } cases[] = {
      {{}, 1, false}, {{"0"}, 1, false}, {{"50"}, 20, false}, {{"2", "1"}, 2, true}, {{"2", "1", "x"}, 2, true},
      {{"3", "0"}, 3, false},
  };
  DemonInstallation inst;
  RuleServer srv;
  srv.set_default(203, RuleServer::killdemon(0, 0));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    DemonRun demon(inst, srv.port(), c.args, {}, "run" + std::to_string(n) + ".out");
    EXPECT_EQ(demon.wait_exit(30000), 0);
    auto starting = srv.log_of(203);
    ASSERT_EQ(starting.size(), std::size_t(n + 1));
    EXPECT_EQ(starting.back().count, c.slots);
    const std::string out = demon.output();
    EXPECT_EQ(out.find("Demon received a KILLDEMON message [status 0]\n") != std::string::npos, c.verbose) << out;
    EXPECT_NE(out.find("End of batch demon requested for "), std::string::npos);
    ++n;
  }
  EXPECT_EQ(srv.count(204), n);
}

// A demon that cannot enter its configuration directory does not start: the reason on
// standard error, exit code 1, no request to the server, no record in the registry.
TEST(BatchDemon, NoConfigurationDirectoryIsAStartError) {
  DemonInstallation inst;
  RuleServer srv;
  srv.set_default(203, RuleServer::killdemon(0, 0));
  const struct {
    const char* what;
    std::vector<std::string> env;
    std::string message;
  } cases[] = {
      {"missing", {"ZLMCLIENT=" + inst.path("none")},
       "batchdemon : cannot enter the directory " + inst.path("none") + "/zlmconf (No such file or directory)\n"},
      {"undefined", {"ZLMCLIENT="},
       "batchdemon : cannot enter the directory $ZLMCLIENT/zlmconf (an undefined variable in its name)\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DemonRun demon(inst, srv.port(), {"1", "1"}, c.env, "nodir" + std::to_string(n++) + ".out");
    EXPECT_EQ(demon.wait_exit(30000), 1);
    EXPECT_NE(demon.output().find(c.message), std::string::npos) << demon.output();
    EXPECT_EQ(demon.output().find("End of batch demon"), std::string::npos) << demon.output();
  }
  EXPECT_EQ(srv.log().size(), 0u);
  EXPECT_FALSE(testkit::exists(inst.conf() + "/demons.lst"));
}

// --- the registry of two demons -----------------------------------------------------------

TEST(BatchDemon, TwoDemonsInTheRegistry) {
  DemonInstallation inst;
  RuleServer a, b;
  DemonRun da(inst, a.port(), {"1"}, {}, "a.out");
  ASSERT_TRUE(a.wait_count(201, 1, 20000));
  DemonRun db(inst, b.port(), {"1"}, {}, "b.out");
  ASSERT_TRUE(b.wait_count(201, 1, 20000));

  const std::string file = testkit::read_bytes(inst.conf() + "/demons.lst");
  ASSERT_EQ(file.size(), 498u);
  for (int k = 0; k < 2; ++k) {
    const std::string rec = file.substr(std::size_t(k) * 249, 249);
    const bool is_a = peer::text_at(rec, 37, 5) == std::to_string(a.port());
    const std::string start = peer::text_at(rec, 178, 20);
    const std::string expected =
        peer::demon_record(local_name(), std::to_string(is_a ? a.port() : b.port()),
                           std::to_string(is_a ? da.pid() : db.pid()), start, start, "Running");
    EXPECT_EQ(testkit::hex(rec), testkit::hex(expected)) << k;
    EXPECT_EQ(start.size(), 10u);
  }

  a.set_default(201, RuleServer::killdemon(0, 0));
  EXPECT_EQ(da.wait_exit(30000), 0);
  const std::string left = testkit::read_bytes(inst.conf() + "/demons.lst");
  ASSERT_EQ(left.size(), 498u);
  int used = 0;
  for (int k = 0; k < 2; ++k) {
    const std::string rec = left.substr(std::size_t(k) * 249, 249);
    if (rec[0] == '\0') {
      EXPECT_EQ(rec, std::string(249, '\0'));
    } else {
      ++used;
      EXPECT_EQ(peer::text_at(rec, 37, 5), std::to_string(b.port()));
    }
  }
  EXPECT_EQ(used, 1);
  b.set_default(201, RuleServer::killdemon(0, 0));
  EXPECT_EQ(db.wait_exit(30000), 0);
  EXPECT_FALSE(testkit::exists(inst.conf() + "/demons.lst"));
  EXPECT_FALSE(testkit::exists(inst.conf() + "/demons.lck"));
}

// --- the demon's state, in a driver process ---------------------------------------------------

TEST(BatchDemonState, IdlePauseOnAReplacedClock) {
  const platform::RunResult r = testkit::run("batch_demon", {"idle"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "2000 x600\n4000 x2\n0 x1\n2000 x1\nidle 1 activity 0\n");
}

TEST(BatchDemonState, WaitSeconds) {
  const platform::RunResult r = testkit::run("batch_demon", {"wait"}, {}, {}, "typed\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "slept 3000\n\n\n\tAppuyer sur <RETURN>\nreturned\n");
}

TEST(BatchDemonState, ActiveList) {
  const platform::RunResult r = testkit::run("batch_demon", {"active"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "free 0\n"
            "Creation tache active 0 : cmd = p1, zone = \\z1, nbcli : 0 -> 1\n"
            "create 0\n"
            "Creation tache active 1 : cmd = p2, zone = \\z2, nbcli : 1 -> 2\n"
            "create 1\n"
            "zone free 0 1 1\n"
            "find 1 -1\n"
            "slot 1 p2 \\z2 00000002 log.txt 2 1234 0 2\n"
            "Suppression tache active 0 : cmd = p1, zone = \\z1, nbcli : 2 -> 1\n"
            "slot 0 none 2 -1 -1 used 1\n"
            "free 0\n"
            "Creation tache active 0 : cmd = p3, zone = \\z3, nbcli : 1 -> 2\n"
            "create 0\n"
            "Creation tache active 2 : cmd = p4, zone = \\z4, nbcli : 2 -> 3\n"
            "create 2\n"
            "(Demon) Erreur de gestion de la liste active\n"
            "create -31\n"
            "Suppression tache active 1 : cmd = p2, zone = \\z2, nbcli : 3 -> 2\n"
            "\nMaking register list :\n"
            "\t[0] p3 in zone \\z3 (00000003)\n"
            "\t[1] free slot\n"
            "\t[2] p4 in zone \\z4 (00000004)\n"
            "register 0\n"
            "[p3|\\z3|00000003]\n"
            "[||]\n"
            "[p4|\\z4|00000004]\n"
            "after free 0\n");
}

// A server that keeps the request open and never answers: the stand-by ends at its limit and
// the link counts as lost (on the shortened times: the reply wait is 2 s).
TEST(BatchDemonState, StandByHasALimit) {
  RuleServer srv;
  srv.set_default(201, RuleServer::hold(RuleServer::ok(1)));
  const auto t0 = std::chrono::steady_clock::now();
  const platform::RunResult r =
      testkit::run("batch_demon", {"standby", "2"},
                   {"ZLM_BATCH_SERVER=127.0.0.1:" + std::to_string(srv.port()), batchtest::time_scale_env()});
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Le demon entre en stand-by\n(D) Stand-by longer than 2 seconds : connection closed\n"
                       "\n(D) Lost connection with server ! [ZF_READ]\n\nFin du stand-by\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("result -25\nlink_lost 1\n"), std::string::npos) << r.out;
  // The reply wait, then the stand-by of 2 s.
  EXPECT_GE(ms, (batchtest::scaled().reply_seconds + 2) * 1000 - 100);
  EXPECT_LT(ms, 30000);
  EXPECT_EQ(srv.count(201), 1);
  srv.release();
}

TEST(BatchDemonState, PipedTaskInputAndOutput) {
  DemonInstallation inst;
  const platform::RunResult r = testkit::run("batch_demon", {"piped", inst.zone(1)},
                                             [&] {
                                               auto e = inst.env();
                                               e.push_back("TASKPROG_ECHO=1");
                                               return e;
                                             }(),
                                             inst.path("work"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  for (const std::string& l : batchtest::lines(r.out))
    if (l.rfind("ttyrelay: ", 0) != 0) lines.push_back(l);  // the relay's own start line
  ASSERT_EQ(lines.size(), 8u) << r.out;
  EXPECT_EQ(lines[0], "before -43");
  EXPECT_EQ(lines[1], "child 0");
  EXPECT_EQ(lines[2], "outside -43 -43");
  EXPECT_EQ(lines[3], "send 6");
  EXPECT_NE(lines[4], "blocks 0");
  EXPECT_EQ(lines[5], "send 6");
  EXPECT_NE(lines[6], "drained 0");
  EXPECT_EQ(lines[7], "none left 0 0");
  eventually([&] { return testkit::read_bytes(inst.zone(1) + "/ttyrelay.out").find("again") != std::string::npos; });
  const std::string relayed = testkit::read_bytes(inst.zone(1) + "/ttyrelay.out");
  EXPECT_NE(relayed.find("hello\n"), std::string::npos) << relayed;
  EXPECT_NE(relayed.find("again\n"), std::string::npos) << relayed;
}

// --- faults of the link, on shortened times ------------------------------------------------

// On the shortened times every demon of these tests runs on (batchtest::scaled()): a reply
// waited for 2 s, a pass pause of 40 ms.

void term(long pid) { platform::run_capture({"/bin/sh", "-c", "kill -TERM " + std::to_string(pid)}); }

TEST(BatchDemonFaults, SigtermEndsTheDemonAsAKilldemonDoes) {
  DemonInstallation inst;
  RuleServer srv;
  srv.push(201, RuleServer::checkzone(inst.zsys(2), inst.id(2)));
  srv.push(209, RuleServer::execute("sleep 120", inst.zsys(2), inst.id(2)));
  DemonRun demon(inst, srv.port(), {"2", "1"});
  ASSERT_TRUE(srv.wait_count(206, 1, 20000)) << demon.output();
  eventually([&] { return !shell_pid_of(inst.record(2, "zlmmain")).empty(); });
  const long shell = std::atol(shell_pid_of(inst.record(2, "zlmmain")).c_str());
  ASSERT_GT(shell, 0);
  ASSERT_TRUE(testkit::exists(inst.conf() + "/demons.lst"));
  term(demon.pid());
  EXPECT_EQ(demon.wait_exit(20000), 0) << demon.output();
  // ENDING sent, the record cleared, the running task ended, not reported as ended.
  EXPECT_EQ(srv.count(204), 1);
  EXPECT_EQ(srv.log_of(204)[0].bytes, peer::header(204, 0, local_name()));
  EXPECT_FALSE(testkit::exists(inst.conf() + "/demons.lst"));
  EXPECT_EQ(srv.count(205), 0);
  eventually([&] { return platform::process_alive(shell) != 1; });
  EXPECT_NE(platform::process_alive(shell), 1);
  const std::string out = demon.output();
  EXPECT_NE(out.find("End of batch demon requested for " + local_name()), std::string::npos) << out;
}

TEST(BatchDemonFaults, ASilentServerLeavesTheDemonWatchingAndItsEndOfTaskArrivesLater) {
  DemonInstallation inst;
  RuleServer srv;
  srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  srv.push(209, RuleServer::execute("prog a1", inst.zsys(1), inst.id(1)));
  DemonRun demon(inst, srv.port(), {"1", "1"}, {"TASKPROG_WAIT=go"});
  ASSERT_TRUE(srv.wait_count(206, 1, 20000)) << demon.output();
  // From now on the server accepts every request and answers none.
  for (const std::int32_t type : {201, 203, 205, 206, 208, 210}) srv.set_default(type, RuleServer::hold(RuleServer::ok()));
  ASSERT_TRUE(srv.wait_for([](const std::vector<Request>& log) { return count_of(log, 208) + count_of(log, 203) >= 1; },
                           20000));
  inst.go(1);  // the task ends while the server is silent
  // The demon is not frozen: it sees the end and keeps trying to reach the server.
  ASSERT_TRUE(demon.wait_output("(D) Fin de la tache 0", 20000)) << demon.output();
  ASSERT_TRUE(srv.wait_count(203, 2, 20000)) << demon.output();
  // The server answers again: the end of the task reaches it.
  srv.clear_log();
  srv.set_default(203, RuleServer::ok());
  srv.set_default(205, RuleServer::ok(205));
  srv.set_default(201, RuleServer::ok());
  srv.set_default(208, RuleServer::ok());
  srv.set_default(210, RuleServer::ok());
  srv.release();
  ASSERT_TRUE(srv.wait_count(205, 1, 20000)) << demon.output();
  EXPECT_EQ(srv.log_of(205).back().bytes, task_request(205, 0, "prog a1", inst.zsys(1), inst.id(1)));
  EXPECT_EQ(batchtest::recorded_argv(inst.zone(1) + "/prog.rec").size(), 1u);  // run once
  srv.set_default(201, RuleServer::killdemon(0, 0));
  EXPECT_EQ(demon.wait_exit(20000), 0) << demon.output();
}

TEST(BatchDemonFaults, AnAcknowledgeWithoutAnswerLeavesTheTaskReadyAndItIsRetried) {
  DemonInstallation inst;
  RuleServer srv;
  srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  srv.push(209, RuleServer::execute("prog a1", inst.zsys(1), inst.id(1)));
  srv.push(206, RuleServer::hold(RuleServer::ok()));  // the first acknowledge gets no answer
  DemonRun demon(inst, srv.port(), {"2", "1"});
  ASSERT_TRUE(srv.wait_count(206, 2, 30000)) << demon.output();
  // The task starts only after the acknowledge that was answered, and runs once.
  eventually([&] { return !batchtest::recorded_argv(inst.zone(1) + "/prog.rec").empty(); });
  EXPECT_EQ(batchtest::recorded_argv(inst.zone(1) + "/prog.rec").size(), 1u);
  auto acks = srv.log_of(206);
  EXPECT_EQ(acks[0].bytes, acks[1].bytes);
  // A link lost on the way: the demon came back with STARTING between the two.
  EXPECT_TRUE(srv.wait_for(
      [](const std::vector<Request>& log) {
        bool seen_ack = false;
        for (const Request& r : log) {
          if (r.type == 206) seen_ack = true;
          else if (seen_ack && r.type == 203) return true;
        }
        return false;
      },
      1000));
  srv.release();
  srv.set_default(201, RuleServer::killdemon(0, 0));
  EXPECT_EQ(demon.wait_exit(20000), 0) << demon.output();
}

// The server answers -13 to a change it could not save (it undid it). An end of task so
// answered is kept and reported again on a later pass, with the link up, until it is taken,
// and never again after that: whether the task ended by itself or was killed by the server.
TEST(BatchDemonFaults, AnEndOfTaskTheServerCouldNotSaveIsReportedAgainUntilTaken) {
  struct Case {
    const char* what;
    std::string cmd;
    std::string program;  // the fake program that records the run
    bool killed;          // by the server; else it ends by itself
  };
  const Case cases[] = {
      {"ended by itself", "prog a1", "prog", false},
      {"killed by the server", "sleep 60", "zlmmain", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DemonInstallation inst;
    RuleServer srv;
    srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
    srv.push(209, RuleServer::execute(c.cmd, inst.zsys(1), inst.id(1)));
    srv.push(205, RuleServer::error(-13));  // the first two reports are not taken
    srv.push(205, RuleServer::error(-13));
    DemonRun demon(inst, srv.port(), {"1", "1"}, {"TASKPROG_WAIT=go"});
    ASSERT_TRUE(srv.wait_count(206, 1, 30000)) << demon.output();
    ASSERT_TRUE(eventually([&] { return !batchtest::recorded_argv(inst.zone(1) + "/" + c.program + ".rec").empty(); }))
        << demon.output();
    if (c.killed)
      srv.push(208, RuleServer::killtask(c.cmd, inst.zsys(1), inst.id(1)));
    else
      inst.go(1);
    ASSERT_TRUE(srv.wait_count(205, 3, 30000)) << demon.output();
    ASSERT_TRUE(wait_more(srv, 201, 2, 20000)) << demon.output();  // whole passes after the taken one
    const auto ends = srv.log_of(205);
    ASSERT_EQ(ends.size(), 3u);
    for (const Request& r : ends) EXPECT_EQ(r.bytes, task_request(205, 0, c.cmd, inst.zsys(1), inst.id(1)));
    // Answered each time: the link stayed up, no STARTING again.
    EXPECT_EQ(srv.count(203), 1);
    // The slot stayed held until the end was taken: no ask between the acknowledge and the
    // last report.
    const auto log = srv.log();
    std::size_t ack = log.size(), last_end = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i].type == 206 && ack == log.size()) ack = i;
      if (log[i].type == 205) last_end = i;
    }
    for (std::size_t i = ack; i < last_end; ++i) EXPECT_NE(log[i].type, 201) << i;
    const std::string out = demon.output();
    const std::string refused = "(D) End of task 0 refused by the server [error -13] : reported again later\n";
    int n = 0;
    for (std::size_t at = out.find(refused); at != std::string::npos; at = out.find(refused, at + 1)) ++n;
    EXPECT_EQ(n, 2) << out;
    // The slot freed once, after the report taken.
    EXPECT_EQ(out.find("Suppression tache active 0"), out.rfind("Suppression tache active 0")) << out;
    EXPECT_GT(out.find("Suppression tache active 0"), out.rfind(refused)) << out;
    EXPECT_EQ(batchtest::recorded_argv(inst.zone(1) + "/" + c.program + ".rec").size(), 1u);  // run once
    srv.set_default(201, RuleServer::killdemon(0, 0));
    EXPECT_EQ(demon.wait_exit(20000), 0) << demon.output();
    EXPECT_EQ(srv.count(205), 3);
  }
}

// An acknowledge answered -13 (not saved on the server): the task stays ready, unstarted, is
// acknowledged again on a later pass and runs once, after the acknowledge that was taken.
TEST(BatchDemonFaults, AnAcknowledgeTheServerCouldNotSaveLeavesTheTaskReady) {
  DemonInstallation inst;
  RuleServer srv;
  srv.push(201, RuleServer::checkzone(inst.zsys(1), inst.id(1)));
  srv.push(209, RuleServer::execute("prog a1", inst.zsys(1), inst.id(1)));
  srv.push(206, RuleServer::error(-13));
  srv.push(206, RuleServer::error(-13));
  srv.push(206, RuleServer::hold(RuleServer::ok()));  // held while the test looks
  DemonRun demon(inst, srv.port(), {"1", "1"}, {"TASKPROG_WAIT=go"});
  ASSERT_TRUE(srv.wait_count(206, 3, 30000)) << demon.output();
  ASSERT_TRUE(eventually([&] { return srv.held_count() == 1; })) << demon.output();
  EXPECT_FALSE(testkit::exists(inst.zone(1) + "/prog.rec"));  // not started after a refusal
  srv.release();
  ASSERT_TRUE(eventually([&] { return !batchtest::recorded_argv(inst.zone(1) + "/prog.rec").empty(); }))
      << demon.output();
  inst.go(1);
  ASSERT_TRUE(srv.wait_count(205, 1, 30000)) << demon.output();
  EXPECT_EQ(batchtest::recorded_argv(inst.zone(1) + "/prog.rec").size(), 1u);
  const auto acks = srv.log_of(206);
  for (const Request& r : acks) EXPECT_EQ(r.bytes, task_request(206, 0, "prog a1", inst.zsys(1), inst.id(1)));
  EXPECT_EQ(srv.log_of(205).front().bytes, task_request(205, 0, "prog a1", inst.zsys(1), inst.id(1)));
  srv.set_default(201, RuleServer::killdemon(0, 0));
  EXPECT_EQ(demon.wait_exit(20000), 0) << demon.output();
}

}  // namespace
