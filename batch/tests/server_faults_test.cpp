// The batchserver program against hostile or failing surroundings: idle connections, a
// reader that stalls in a large reply, a stand-by demon that reads nothing, a task file that
// cannot be written, a link planted at an old temporary name and kills at random moments.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "batch/saved_state.h"
#include "batch/tests/peer.h"
#include "batch/tests/server_process.h"
#include "platform/socket.h"
#include "tools/testkit/testkit.h"
#include "core/ident.h"

ZLM_IDENT("server_faults_test.cpp ZLM")

namespace {

using namespace serverproc;
using peer::header;

// The server processes run on the shortened times of the test kit (batchtest::scaled()):
// the first byte of a message waited for 2 s, a whole message (or reply) 1 s.
const std::string kZone = "\\zones\\a";
const std::string kId = "0000000A";

std::int64_t ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

// True once the server has closed the connection (an end or a reset), within wait_ms.
bool closed_by_server(int s, int wait_ms) {
  char buf[65536];
  const auto t0 = std::chrono::steady_clock::now();
  while (ms_since(t0) < wait_ms) {
    if (platform::socket_wait_readable(s, 100) != 1) continue;
    if (platform::socket_recv(s, buf, sizeof buf, 0) <= 0) return true;
  }
  return false;
}

// The state of the server's end of a loopback connection, from the host's TCP table: the
// entry whose local port is the server's and whose remote port is the client's. "01" is an
// open connection; after the server's close it goes to the closing states or away ("").
std::string server_end_state(int server_port, int client_port) {
  std::istringstream table(testkit::read_bytes("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);  // the titles
  const auto port_of = [](const std::string& address) {
    const std::size_t colon = address.find(':');
    return colon == std::string::npos ? -1 : int(std::stol(address.substr(colon + 1), nullptr, 16));
  };
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    if (port_of(local) == server_port && port_of(remote) == client_port) return state;
  }
  return "";
}

// Polls the condition every 50 ms until it holds, at most `wait_ms`.
template <class F>
bool eventually(F condition, int wait_ms) {
  const auto t0 = std::chrono::steady_clock::now();
  while (!condition()) {
    if (ms_since(t0) >= wait_ms) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class BatchServerFaults : public ::testing::Test {
 protected:
  testkit::TempDir conf_;
  int port_ = free_port();
  std::string task_file() const { return conf_.file("127.0.0.1." + std::to_string(port_)); }
};

TEST_F(BatchServerFaults, IdleConnectionsDoNotDelayARequest) {
  ServerProcess server(conf_.path(), port_);
  ASSERT_TRUE(server.ready());
  // Five peers that send nothing and one that stops within its header.
  std::vector<int> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(connect_to(port_));
  idle.push_back(connect_to(port_));
  ASSERT_TRUE(peer::send_all(idle.back(), header(14, 0, "half").substr(0, 20)));
  for (int s : idle) ASSERT_GE(s, 0);
  const auto t0 = std::chrono::steady_clock::now();
  const std::string r = request(port_, header(14, 0, "client"), 0, 9000);
  // Within the one-message bound (the first-byte wait), not after the six idle peers' waits
  // one after another: at once.
  EXPECT_EQ(type_of(r), 107);
  EXPECT_LT(ms_since(t0), std::int64_t(batchtest::scaled().reply_seconds) * 1000);
  for (int s : idle) platform::socket_close(s);
  server.stop();
}

TEST_F(BatchServerFaults, AnIdlePeerIsClosedAtItsDeadline) {
  ServerProcess server(conf_.path(), port_, {}, {});
  ASSERT_TRUE(server.ready());
  const int idle = connect_to(port_);
  const int trickle = connect_to(port_);
  ASSERT_TRUE(peer::send_all(trickle, header(14, 0, "slow").substr(0, 10)));
  // Nothing read, nothing answered: both closed (2 s for a first byte, 1 s for a message).
  EXPECT_TRUE(closed_by_server(idle, 8000));
  EXPECT_TRUE(closed_by_server(trickle, 8000));
  platform::socket_close(idle);
  platform::socket_close(trickle);
  EXPECT_EQ(type_of(request(port_, header(14, 0, "client"))), 107);
  server.stop();
}

TEST_F(BatchServerFaults, AReaderThatStallsInALargeListingIsCutOffWhileOthersAreServed) {
  ServerProcess server(conf_.path(), port_, {}, {"ZLM_BATCH_CLIENT=2"});
  ASSERT_TRUE(server.ready());
  ASSERT_EQ(type_of(request(port_, header(203, 2, "fakedemon"))), 110);
  ASSERT_EQ(type_of(request(port_, header(210, 2, "fakedemon") + std::string(2 * peer::kTask, '\0'))), 102);
  // 4000 tasks of one zone, all for the demon: their listing is 4.8 MB, more than the host's
  // socket buffers hold (a loopback sender's buffer grows to at most 4 MiB, the slow reader's
  // window is a few KB). The server queues each task of a submission with walks over the
  // queue, so the cost of this step grows with the square of the count: no more than needed.
  constexpr int kTasks = 4000;
  std::string submission = header(1, kTasks, "client");
  for (int i = 0; i < kTasks; ++i) submission += execute_record("job " + std::to_string(i), kZone, kId);
  const std::string queued = request(port_, submission, 0, 30000);
  ASSERT_EQ(type_of(queued), 101);
  ASSERT_EQ(text_at(queued, 52, 32), "fakedemon");

  // The slow reader: a small window, one read of a few bytes, then nothing.
  int slow = platform::socket_open();
  const int small = 4096;
  ASSERT_EQ(::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  ASSERT_TRUE(platform::socket_connect(slow, 0x7f000001u, port_));
  ASSERT_TRUE(peer::send_all(slow, header(8, 1, "client") + peer::host_zone_record("fakedemon", "", "", 0, 0)));
  const int slow_port = platform::socket_local_port(slow);
  const std::string head = read_for(slow, peer::kHeader, 5000);
  ASSERT_EQ(type_of(head), 103);
  ASSERT_EQ(count_of(head), kTasks);
  ASSERT_EQ(server_end_state(port_, slow_port), "01");
  // While it stalls, another client is answered, before the slow reader's deadline (1 s)
  // has passed: the server still holds the slow reader's connection open.
  EXPECT_EQ(type_of(request(port_, header(14, 0, "client"), 0, 5000)), 107);
  EXPECT_EQ(server_end_state(port_, slow_port), "01");
  // The slow reader is cut off at its deadline: the server closes its end, and what the
  // reader can still read is far from whole.
  EXPECT_TRUE(eventually([&] { return server_end_state(port_, slow_port) != "01"; }, 60000));
  const std::string rest = read_for(slow, std::size_t(kTasks) * peer::kHostTask, 3000);
  EXPECT_LT(rest.size(), std::size_t(kTasks) * peer::kHostTask);
  platform::socket_close(slow);
  EXPECT_EQ(type_of(request(port_, header(14, 0, "client"))), 107);
  server.stop();
}

TEST_F(BatchServerFaults, AStandByDemonThatStopsReadingHoldsNoOne) {
  ServerProcess server(conf_.path(), port_, {}, {"ZLM_BATCH_CLIENT=2"});
  ASSERT_TRUE(server.ready());
  ASSERT_EQ(type_of(request(port_, header(203, 2, "fakedemon"))), 110);
  ASSERT_EQ(type_of(request(port_, header(210, 2, "fakedemon") + std::string(2 * peer::kTask, '\0'))), 102);
  // The demon asks, is kept in stand-by and never reads.
  int standby = connect_to(port_);
  ASSERT_TRUE(peer::send_all(standby, header(201, 0, "fakedemon")));
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(type_of(request(port_, header(14, 0, "client"), 0, 5000)), 107);
    EXPECT_LT(ms_since(t0), 900);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Its stand-by is ended by the server (OK, then closed) though it reads nothing meanwhile.
  EXPECT_EQ(type_of(read_for(standby, peer::kHeader, 8000)), 102);
  EXPECT_TRUE(closed_by_server(standby, 8000));
  platform::socket_close(standby);
  server.stop();
}

TEST_F(BatchServerFaults, AQueueThatCannotBeSavedRefusesTheChangeAndSaysWhy) {
  // The task file's temporary cannot be created (EACCES): by the fault switch, which holds
  // for root too, and by a folder without write permission for everyone else.
  const std::string name = "127.0.0.1." + std::to_string(port_);
  ServerProcess server(conf_.path(), port_, {},
                       {"ZLM_FAULT=open:1+:EACCES", "ZLM_FAULT_MATCH=" + name});
  ASSERT_TRUE(server.ready());
  ASSERT_EQ(::chmod(conf_.path().c_str(), 0500), 0);
  // The submission is refused (the client library's outcome -13) and nothing of it is queued.
  const std::string refused = request(port_, header(1, 1, "client") + execute_record("job", kZone, kId));
  EXPECT_EQ(type_of(refused), 100);
  EXPECT_EQ(count_of(refused), -13);
  EXPECT_EQ(count_of(request(port_, header(15, 0, "client"))), 0);
  const auto out = server.stop();
  ::chmod(conf_.path().c_str(), 0700);
  // Nothing was lost: the end is clean.
  EXPECT_EQ(out.exit_code, 0) << out.out;
  // The name (in system form) and the reason.
  const std::size_t at = out.out.find("the task queue could not be saved in ");
  ASSERT_NE(at, std::string::npos) << out.out;
  const std::string line = out.out.substr(at, out.out.find('\n', at) - at);
  EXPECT_NE(line.find(name + ": "), std::string::npos) << line;
  EXPECT_NE(line.find(std::strerror(EACCES)), std::string::npos) << line;
  EXPECT_NE(out.out.find("message 1 from client answered with error -13"), std::string::npos) << out.out;
  EXPECT_FALSE(testkit::exists(task_file()));
}

TEST_F(BatchServerFaults, AChangeNoPeerWasToldOfThatCannotBeSavedMakesTheEndUnclean) {
  // The first save goes through, every later one fails: a demon's end stops its task (no one
  // is told of that change but the demon), so the queue at the end is not the one on disk.
  const std::string name = "127.0.0.1." + std::to_string(port_);
  ServerProcess server(conf_.path(), port_, {}, {"ZLM_BATCH_CLIENT=2", "ZLM_FAULT=write:2+:ENOSPC", "ZLM_FAULT_MATCH=" + name});
  ASSERT_TRUE(server.ready());
  ASSERT_EQ(type_of(request(port_, header(203, 1, "fakedemon"))), 110);
  ASSERT_EQ(type_of(request(port_, header(210, 1, "fakedemon") + std::string(peer::kTask, '\0'))), 102);
  ASSERT_EQ(type_of(request(port_, header(1, 1, "client") + execute_record("job", kZone, kId))), 101);
  EXPECT_EQ(type_of(request(port_, header(204, 0, "fakedemon"))), 102);
  const auto out = server.stop();
  EXPECT_NE(out.exit_code, 0) << out.out;
  EXPECT_NE(out.out.find("ending with the task queue unsaved"), std::string::npos) << out.out;
  // What was answered is on disk (in the change log beside the file: the end's save failed).
  const std::string bytes = batch::StoredTaskFile(task_file());
  ASSERT_EQ(bytes.size(), 1292u);
  EXPECT_EQ(text_at(bytes, 0, 128), "job");
}

TEST_F(BatchServerFaults, AFullTaskFileFolderGetsErrorAnswersAndLosesNoAnsweredTaskAcrossAKill) {
  // The disk fills at the fourth save: eight submissions of 40 tasks each, the first three
  // queued and saved, the others refused.
  const std::string name = "127.0.0.1." + std::to_string(port_);
  std::set<std::string> answered, refused;
  {
    ServerProcess server(conf_.path(), port_, {}, {"ZLM_FAULT=write:4+:ENOSPC", "ZLM_FAULT_MATCH=" + name});
    ASSERT_TRUE(server.ready());
    for (int k = 0; k < 8; ++k) {
      std::string submission = header(1, 40, "client");
      std::vector<std::string> cmds;
      for (int i = 0; i < 40; ++i) {
        cmds.push_back("job " + std::to_string(k) + "." + std::to_string(i));
        submission += execute_record(cmds.back(), "\\zones\\z" + std::to_string(k), "");
      }
      const std::string r = request(port_, submission);
      if (k < 3) {
        EXPECT_EQ(type_of(r), 101) << k;
        EXPECT_EQ(count_of(r), 40) << k;
      } else {
        EXPECT_EQ(type_of(r), 100) << k;
        EXPECT_EQ(count_of(r), -13) << k;
      }
      (type_of(r) == 101 ? answered : refused).insert(cmds.begin(), cmds.end());
    }
    // The queue the server holds is the one on disk.
    const std::string zones = request(port_, header(15, 0, "client"));
    EXPECT_EQ(count_of(zones), 3);
    // The client library reports the refusal as the outcome of its request.
    const platform::RunResult client =
        testkit::run("batch_client", {"submit", "cmd=late", "zone=" + conf_.path()},
                     {"ZLM_BATCH_SERVER=127.0.0.1:" + std::to_string(port_)}, conf_.path());
    EXPECT_EQ(client.out, "outcome -13\n");
    server.stop(9);
  }
  ASSERT_EQ(answered.size(), 120u);
  ServerProcess again(conf_.path(), port_);
  ASSERT_TRUE(again.ready());
  const auto out = again.stop();
  EXPECT_EQ(out.exit_code, 0) << out.out;
  EXPECT_NE(out.out.find("Server loaded 120 tasks from "), std::string::npos) << out.out;
  std::set<std::string> saved;
  const std::string file = testkit::read_bytes(task_file());
  ASSERT_EQ(file.size() % 1292, 0u);
  for (std::size_t at = 0; at < file.size(); at += 1292) saved.insert(text_at(file, at, 128));
  EXPECT_EQ(saved, answered);
}

TEST_F(BatchServerFaults, ALinkAtTheOldTemporaryNameIsNotFollowed) {
  const std::string victim = conf_.file("victim");
  ASSERT_TRUE(testkit::write_bytes(victim, "keep me"));
  ASSERT_EQ(::symlink(victim.c_str(), (task_file() + ".new").c_str()), 0);
  ServerProcess server(conf_.path(), port_);
  ASSERT_TRUE(server.ready());
  ASSERT_EQ(type_of(request(port_, header(1, 1, "client") + execute_record("job", kZone, kId))), 101);
  const auto out = server.stop();
  EXPECT_EQ(out.exit_code, 0) << out.out;
  EXPECT_EQ(testkit::read_bytes(victim), "keep me");
  struct stat st;
  ASSERT_EQ(::lstat((task_file() + ".new").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(task_file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string bytes = testkit::read_bytes(task_file());
  ASSERT_EQ(bytes.size(), 1292u);
  EXPECT_EQ(text_at(bytes, 0, 128), "job");
}

// The server was gone: it closed the connection without a reply, or nothing listened any more.
bool server_gone(const std::string& reply) { return reply.empty() || reply == kNoConnection; }

// A demon spoken by hand: its requests, each answered or not (an empty reply: the server was
// gone before it answered).
struct HandDemon {
  int port;
  std::string host = "fakedemon";
  std::string ask() const { return request(port, header(201, 0, host), 0, 4000); }
  std::string task(std::int32_t type, std::int32_t value, const std::string& cmd, const std::string& zone,
                   const std::string& id) const {
    return request(port, header(type, 1, host) + peer::task_record(type, value, cmd, zone, id), 0, 4000);
  }
  // STARTING, then the register list of one free slot when it is asked for; true once known.
  bool start() const {
    const std::string r = request(port, header(203, 1, host), 0, 4000);
    if (type_of(r) == 102) return true;
    if (type_of(r) != 110) return false;
    return type_of(request(port, header(210, 1, host) + std::string(peer::kTask, '\0'), 0, 4000)) == 102;
  }
};

TEST_F(BatchServerFaults, ASubmissionStormKilledAtRandomKeepsEveryAnsweredTaskOnceAndWhole) {
  // Four clients submit one task at a time while the server is killed at a random moment of
  // its passes (within a log append, a save of the plain file at its start, or between); each
  // round restarts on what the last one left.
  std::mutex mutex;
  std::set<std::string> sent, answered;
  int next = 0;
  std::mt19937 random(20261226u);
  for (int round = 0; round < 6; ++round) {
    ServerProcess server(conf_.path(), port_);
    ASSERT_TRUE(server.ready()) << round;
    std::atomic<bool> going{true};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
      clients.emplace_back([&, c] {
        while (going) {
          std::string cmd;
          {
            std::lock_guard<std::mutex> lock(mutex);
            cmd = "storm " + std::to_string(next++);
            sent.insert(cmd);
          }
          const std::string zone = "\\zones\\s" + std::to_string(c);
          const std::string r = request(port_, header(1, 1, "client") + execute_record(cmd, zone, ""), 0, 4000);
          if (type_of(r) == 101 && count_of(r) == 1) {
            std::lock_guard<std::mutex> lock(mutex);
            answered.insert(cmd);
          }
          if (server_gone(r)) return;
        }
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 300));
    platform::run_capture({"/bin/sh", "-c", "kill -KILL " + std::to_string(server.pid())});
    going = false;
    for (std::thread& t : clients) t.join();
    server.wait();
  }
  ASSERT_GT(answered.size(), 40u);
  // A last server ends cleanly: the plain file holds the queue, the log is gone.
  ServerProcess server(conf_.path(), port_);
  ASSERT_TRUE(server.ready());
  const auto out = server.stop();
  EXPECT_EQ(out.exit_code, 0) << out.out;
  EXPECT_FALSE(testkit::exists(batch::ChangeLogName(task_file())));
  const std::string file = testkit::read_bytes(task_file());
  ASSERT_EQ(file.size() % 1292, 0u);
  std::map<std::string, int> saved;
  for (std::size_t at = 0; at < file.size(); at += 1292) {
    const std::string cmd = text_at(file, at, 128);
    ++saved[cmd];
    // Whole: a record of a task that was sent, with its zone and client.
    EXPECT_TRUE(sent.count(cmd)) << cmd;
    EXPECT_EQ(text_at(file, at + 128, 1024).substr(0, 8), "\\zones\\s") << cmd;
    EXPECT_EQ(text_at(file, at + 1197, 32), "client") << cmd;
  }
  for (const auto& [cmd, n] : saved) EXPECT_EQ(n, 1) << cmd << " is queued twice";
  for (const std::string& cmd : answered) EXPECT_TRUE(saved.count(cmd)) << cmd << " was answered as queued but is lost";
}

TEST_F(BatchServerFaults, AServerKilledAtAnyMomentKeepsEveryAnsweredTaskAndRunsNoneTwice) {
  const std::vector<std::string> env = {"ZLM_BATCH_CLIENT=2"};
  std::map<std::string, int> answered_submission;  // cmd -> 1 when its submission was answered
  std::map<std::string, int> ended;                 // cmd -> ends answered
  std::set<std::string> maybe_ended;                // an end sent as the server went
  std::mt19937 random(20261224u);
  int next = 0;
  HandDemon demon{port_};
  // One step of the demon: ask, check, take the task, acknowledge it, end it. False when the
  // server stopped answering on the way.
  auto run_one = [&](bool& idle) {
    idle = false;
    std::string r = demon.ask();
    for (int k = 0; k < 4 && type_of(r) == 109; ++k) {
      const std::string zone = text_at(r, 52 + 136, 1024), id = text_at(r, 52 + 1160, 12);
      r = demon.task(209, 1, "", zone, id);
    }
    if (server_gone(r)) return false;
    if (type_of(r) == 110) return demon.start();
    if (type_of(r) != 1) {
      idle = type_of(r) == 102;
      return true;
    }
    const std::string cmd = text_at(r, 52 + 24, 128), zone = text_at(r, 52 + 152, 1024), id = text_at(r, 52 + 1176, 9);
    if (type_of(demon.task(206, 0, cmd, zone, id)) != 102) return false;
    const std::string end = demon.task(205, 0, cmd, zone, id);
    if (end.empty()) {
      maybe_ended.insert(cmd);
      return false;
    }
    if (end == kNoConnection) return false;  // never reached the server
    if (type_of(end) == 102) ++ended[cmd];
    return true;
  };
  for (int round = 0; round < 10; ++round) {
    ServerProcess server(conf_.path(), port_, {}, env);
    ASSERT_TRUE(server.ready()) << round;
    ASSERT_TRUE(demon.start()) << round;
    // The kill comes at a random moment of the traffic below.
    const int after_ms = int(random() % 400) + 20;
    std::thread killer([&server, after_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
      platform::run_capture({"/bin/sh", "-c", "kill -KILL " + std::to_string(server.pid())});
    });
    for (bool going = true; going;) {
      if (random() % 2) {
        const std::string cmd = "task " + std::to_string(next++);
        const std::string zone = "\\zones\\k" + std::to_string(next % 3);
        const std::string r = request(port_, header(1, 1, "client") + execute_record(cmd, zone, ""), 0, 4000);
        if (type_of(r) == 101) answered_submission[cmd] = 1;
        going = !server_gone(r);
      } else {
        bool idle = false;
        going = run_one(idle);
      }
    }
    killer.join();
    server.wait();
  }
  // A last server runs what is left until the demon is given nothing more.
  ServerProcess server(conf_.path(), port_, {}, env);
  ASSERT_TRUE(server.ready());
  ASSERT_TRUE(demon.start());
  int idle_asks = 0;
  for (int k = 0; k < 400 && idle_asks < 2; ++k) {
    bool idle = false;
    ASSERT_TRUE(run_one(idle));
    idle_asks = idle ? idle_asks + 1 : 0;
  }
  EXPECT_EQ(idle_asks, 2);
  const auto out = server.stop();
  EXPECT_EQ(out.exit_code, 0) << out.out;
  // What is still queued (a task held after a restart waits out its hold) is in the task file.
  std::set<std::string> queued;
  const std::string file = testkit::read_bytes(task_file());
  ASSERT_EQ(file.size() % 1292, 0u);
  for (std::size_t at = 0; at < file.size(); at += 1292) queued.insert(text_at(file, at, 128));
  ASSERT_FALSE(answered_submission.empty());
  for (const auto& [cmd, n] : ended) {
    EXPECT_LE(n, 1) << cmd << " ran twice";
    EXPECT_FALSE(queued.count(cmd)) << cmd << " ended and is queued again";
  }
  for (const auto& [cmd, one] : answered_submission)
    EXPECT_TRUE(ended.count(cmd) || maybe_ended.count(cmd) || queued.count(cmd)) << cmd << " was answered but is lost";
}

}  // namespace
