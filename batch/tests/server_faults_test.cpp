// The batchserver program against hostile or failing surroundings: idle connections, a
// reader that stalls in a large reply, a task file that cannot be written and a link planted
// at an old temporary name. The times are the protocol's or shortened by
// ZLM_BATCH_TIME_SCALE, as each case says.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "batch/tests/peer.h"
#include "batch/tests/server_process.h"
#include "platform/socket.h"
#include "tools/testkit/testkit.h"
#include "core/ident.h"

ZLM_IDENT("server_faults_test.cpp 1.1 24/12/26 ZLM")

namespace {

using namespace serverproc;
using peer::header;

// The protocol times divided by 8: the first byte of a message waited for 2 s, a whole
// message (or reply) 1 s.
const std::string kScaled = "ZLM_BATCH_TIME_SCALE=8";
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
  // Within the one-message bound (8 s), not after the idle peers' time: at once.
  EXPECT_EQ(type_of(r), 107);
  EXPECT_LT(ms_since(t0), 9000);
  for (int s : idle) platform::socket_close(s);
  server.stop();
}

TEST_F(BatchServerFaults, AnIdlePeerIsClosedAtItsDeadline) {
  ServerProcess server(conf_.path(), port_, {}, {kScaled});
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
  ServerProcess server(conf_.path(), port_, {}, {kScaled, "ZLM_BATCH_CLIENT=2"});
  ASSERT_TRUE(server.ready());
  ASSERT_EQ(type_of(request(port_, header(203, 2, "fakedemon"))), 110);
  ASSERT_EQ(type_of(request(port_, header(210, 2, "fakedemon") + std::string(2 * peer::kTask, '\0'))), 102);
  // 6000 tasks of one zone, all for the demon: their listing is 7 MB, more than the host's
  // socket buffers hold.
  constexpr int kTasks = 6000;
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
  const std::string head = read_for(slow, peer::kHeader, 5000);
  ASSERT_EQ(type_of(head), 103);
  ASSERT_EQ(count_of(head), kTasks);
  // While it stalls, another client is answered.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(type_of(request(port_, header(14, 0, "client"), 0, 5000)), 107);
  EXPECT_LT(ms_since(t0), 900);  // before the slow reader's deadline (1 s) has passed
  // The slow reader is cut off at its deadline: what it can still read is far from whole.
  const auto t1 = std::chrono::steady_clock::now();
  while (ms_since(t1) < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string rest = read_for(slow, std::size_t(kTasks) * peer::kHostTask, 3000);
  EXPECT_LT(rest.size(), std::size_t(kTasks) * peer::kHostTask);
  platform::socket_close(slow);
  EXPECT_EQ(type_of(request(port_, header(14, 0, "client"))), 107);
  server.stop();
}

TEST_F(BatchServerFaults, AStandByDemonThatStopsReadingHoldsNoOne) {
  ServerProcess server(conf_.path(), port_, {}, {kScaled, "ZLM_BATCH_CLIENT=2"});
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

TEST_F(BatchServerFaults, AQueueThatCannotBeSavedIsReportedAndTheEndIsNotClean) {
  // The task file's temporary cannot be created (EACCES): by the fault switch, which holds
  // for root too, and by a folder without write permission for everyone else.
  const std::string name = "127.0.0.1." + std::to_string(port_);
  ServerProcess server(conf_.path(), port_, {},
                       {"ZLM_FAULT=open:1+:EACCES", "ZLM_FAULT_MATCH=" + name});
  ASSERT_TRUE(server.ready());
  ASSERT_EQ(::chmod(conf_.path().c_str(), 0500), 0);
  EXPECT_EQ(type_of(request(port_, header(1, 1, "client") + execute_record("job", kZone, kId))), 101);
  const auto out = server.stop();
  ::chmod(conf_.path().c_str(), 0700);
  EXPECT_NE(out.exit_code, 0);
  // The name (in system form) and the reason.
  const std::size_t at = out.out.find("the task queue could not be saved in ");
  ASSERT_NE(at, std::string::npos) << out.out;
  const std::string line = out.out.substr(at, out.out.find('\n', at) - at);
  EXPECT_NE(line.find(name + ": "), std::string::npos) << line;
  EXPECT_NE(line.find(std::strerror(EACCES)), std::string::npos) << line;
  EXPECT_NE(out.out.find("ending with the task queue unsaved"), std::string::npos) << out.out;
  EXPECT_FALSE(testkit::exists(task_file()));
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

}  // namespace
