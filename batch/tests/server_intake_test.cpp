// What the batch server takes in: headers that claim the largest message and send nothing
// hold no more than their bytes, in the reading loop as in the parse of a message; the
// unfinished messages of all connections together stay under their cap, the oldest one
// dropped with a trace line past it; and a burst of 800 clients at once is answered, or
// refused by the allow list, each within the transfer bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/server_loop.h"
#include "batch/tests/installation.h"
#include "batch/tests/peer.h"
#include "batch/tests/server_kit.h"
#include "batch/tests/server_process.h"
#include "core/status.h"
#include "platform/process.h"
#include "platform/socket.h"

namespace {

using namespace serverkit;
using Clock = std::chrono::steady_clock;

// The header of the largest submission: every record the protocol allows, none sent.
std::string largest_header(const std::string& host) {
  return peer::header(batch::ZLM_CMD_EXECUTE, batch::kMaxListRecords, host);
}
constexpr std::size_t kLargestBody = std::size_t(batch::kMaxListRecords) * peer::kExecute;

// Sends what the socket takes now; the bytes sent.
std::size_t send_some(int s, const char* bytes, std::size_t n) {
  const long long r = platform::socket_send(s, bytes, n, platform::socket_flag_dont_wait());
  return r > 0 ? std::size_t(r) : 0;
}

// True when the peer has closed (or reset) the connection, having sent nothing.
bool closed_by_peer(int s) {
  if (platform::socket_wait_readable(s, 0) != 1) return false;
  char c;
  return platform::socket_recv(s, &c, 1, platform::socket_flag_dont_wait()) <= 0;
}

class BatchServerIntake : public ServerTest {
 protected:
  void TearDown() override {
    for (int s : clients_) platform::socket_close(s);
    batch::Server_CloseConnections();
    ServerTest::TearDown();
  }
  int connect() {
    const int s = serverproc::connect_to(batch::Get_Server_Port());
    EXPECT_GE(s, 0);
    clients_.push_back(s);
    return s;
  }
  std::vector<int> clients_;
};

TEST_F(BatchServerIntake, SixtyFourHeadersThatClaimTheLargestMessageHoldOnlyTheirBytes) {
  for (int k = 0; k < batch::kMaxConnections; ++k)
    ASSERT_TRUE(peer::send_all(connect(), largest_header("claimer" + std::to_string(k))));
  for (int pass = 0; pass < 400 && batch::Server_OpenConnections() < batch::kMaxConnections; ++pass)
    batch::Server_Serve(listener_, 5);
  for (int pass = 0; pass < 20; ++pass) batch::Server_Serve(listener_, 5);
  ASSERT_EQ(batch::Server_OpenConnections(), batch::kMaxConnections);
  // Each holds its header (and what a buffer's growth adds), not the 20 MB it claims.
  EXPECT_LE(batch::Server_UnfinishedBytes(), std::size_t(batch::kMaxConnections) * 2 * peer::kHeader);
  for (int s : clients_) EXPECT_FALSE(closed_by_peer(s));
}

TEST_F(BatchServerIntake, AHeaderAloneIsParsedWithoutTheArraysItClaims) {
  struct Case {
    int type;
    int count;
    std::size_t record;
  } cases[] = {{batch::ZLM_CMD_EXECUTE, batch::kMaxListRecords, peer::kExecute},
               {batch::ZLM_REPLY_LISTBYHOST, batch::kMaxListRecords, 0},
               {batch::ZLM_REPLY_LISTBYZONE, batch::kMaxListRecords, 0}};
  for (const Case& c : cases) {
    // The header and one record's bytes: the message is short, and what was read holds no
    // more than a slice of records.
    const std::string bytes = peer::header(c.type, c.count, "claimer") + std::string(peer::kExecute, '\0');
    EXPECT_EQ(batch::Parse_Message(bytes.data(), bytes.size()), core::ZF_READ) << c.type;
    batch::BatchMessage& m = batch::Get_Message();
    const std::size_t held = m.execute.capacity() * sizeof(batch::ExecuteRecord) +
                             m.host_task.capacity() * sizeof(batch::HostTaskRecord) +
                             m.zone_task.capacity() * sizeof(batch::ZoneTaskEntry) +
                             m.host_zone.capacity() * sizeof(batch::HostZoneRecord);
    EXPECT_LE(held, std::size_t(256) * 1024) << c.type;
    batch::Clear_Message();
  }
  // A whole message still reads whole.
  std::string whole = peer::header(batch::ZLM_CMD_EXECUTE, 3, "client");
  for (int k = 0; k < 3; ++k)
    whole += serverproc::execute_record("c" + std::to_string(k), "\\z\\a", "00000001");
  ASSERT_EQ(batch::Parse_Message(whole.data(), whole.size()), 0);
  ASSERT_EQ(batch::Get_Message().execute.size(), 3u);
  EXPECT_EQ(batch::Get_Message().execute[2].cmd.str(), "c2");
}

TEST_F(BatchServerIntake, PastTheCapTheOldestUnfinishedMessageIsDropped) {
  // Four peers each send most of the largest message: three fit under the cap, the fourth
  // brings the sum over it, and the oldest is dropped.
  const std::size_t part = kLargestBody * 9 / 10;
  ASSERT_LT(3 * (peer::kHeader + part), batch::kMaxUnfinishedBytes);
  ASSERT_GT(4 * (peer::kHeader + part), batch::kMaxUnfinishedBytes);
  const std::string body(part, 'x');
  std::vector<std::string> wire;
  for (int k = 0; k < 4; ++k) {
    wire.push_back(largest_header("big" + std::to_string(k)) + body);
    connect();
    // In order: each accepted in a pass of its own, the first the oldest.
    for (int pass = 0; pass < 200 && batch::Server_OpenConnections() < k + 1; ++pass) batch::Server_Serve(listener_, 5);
    ASSERT_EQ(batch::Server_OpenConnections(), k + 1);
  }
  batch::Set_Debug_Level(batch::kDebugErrors);
  testing::internal::CaptureStdout();
  std::vector<std::size_t> sent(4, 0);
  std::size_t most_held = 0;
  for (int pass = 0; pass < 20000; ++pass) {
    bool more = false;
    for (std::size_t k = 0; k < 4; ++k) {
      if (sent[k] < wire[k].size()) {
        sent[k] += send_some(clients_[k], wire[k].data() + sent[k], std::min<std::size_t>(wire[k].size() - sent[k], 1 << 20));
        more = more || sent[k] < wire[k].size();
      }
    }
    batch::Server_Serve(listener_, 0);
    most_held = std::max(most_held, batch::Server_UnfinishedBytes());
    if (!more && batch::Server_OpenConnections() <= 3 && pass > 50) break;
    if (closed_by_peer(clients_[0])) sent[0] = wire[0].size();  // dropped: nothing more goes
  }
  const std::string out = testing::internal::GetCapturedStdout();
  batch::Set_Debug_Level(0);
  EXPECT_LE(most_held, batch::kMaxUnfinishedBytes);
  EXPECT_EQ(batch::Server_OpenConnections(), 3);
  EXPECT_TRUE(closed_by_peer(clients_[0]) || sent[0] == wire[0].size());
  for (std::size_t k = 1; k < 4; ++k) EXPECT_FALSE(closed_by_peer(clients_[k])) << k;
  EXPECT_NE(out.find("dropped : unfinished messages hold"), std::string::npos) << out;
  EXPECT_LE(batch::Server_UnfinishedBytes(), 3 * (peer::kHeader + kLargestBody));
}

// --- the server program ----------------------------------------------------------------------

// A /proc/<pid>/status figure in kB; -1 when absent.
long status_kb(long pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

class BatchServerBurst : public ::testing::Test {
 protected:
  testkit::TempDir conf_;
  int port_ = serverproc::free_port();
};

TEST_F(BatchServerBurst, SixtyFourClaimingHeadersLeaveTheServerProcessSmall) {
  serverproc::ServerProcess server(conf_.path(), port_);
  ASSERT_TRUE(server.ready());
  const long before = status_kb(server.pid(), "VmData");
  ASSERT_GT(before, 0);
  std::vector<int> claimers;
  for (int k = 0; k < batch::kMaxConnections - 1; ++k) {
    const int s = serverproc::connect_to(port_);
    ASSERT_GE(s, 0);
    claimers.push_back(s);
    ASSERT_TRUE(peer::send_all(s, largest_header("claimer")));
  }
  // Still answering, with the claimers open.
  EXPECT_EQ(serverproc::type_of(serverproc::request(port_, peer::header(batch::ZLM_CMD_LISTHOSTS, 0, "probe"))),
            batch::ZLM_REPLY_LISTHOSTS);
  const long after = status_kb(server.pid(), "VmData");
  // The claims add up to 1.3 GB; what the server holds for them stays far below its cap.
  EXPECT_LT(after - before, long(batch::kMaxUnfinishedBytes / 1024)) << before << " kB -> " << after << " kB";
  for (int s : claimers) platform::socket_close(s);
}

TEST_F(BatchServerBurst, EightHundredClientsAtOnceAreEachAnsweredOrRefused) {
  constexpr int kClients = 800;
  ASSERT_TRUE(platform::raise_open_file_limit(kClients + 256));
  // Addresses in 127.0.0.0/30 are served; 127.0.0.5 and up are outside the allowed network.
  serverproc::ServerProcess server(conf_.path(), port_, {"--allow", "127.0.0.0/30"});
  bool up = false;
  for (int i = 0; i < 600 && !up; ++i) {
    up = serverproc::type_of(serverproc::request(port_, peer::header(batch::ZLM_CMD_LISTHOSTS, 0, "probe"),
                                                 kLoopback)) == batch::ZLM_REPLY_LISTHOSTS;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(up);
  struct Client {
    int socket = -1;
    bool allowed = false;
    Clock::time_point sent;
    std::string got;
    bool ended = false;
    double seconds = 0;
  };
  std::vector<Client> clients(kClients);
  const std::string ask = peer::header(batch::ZLM_CMD_LISTHOSTS, 0, "burst");
  // All connect first (far more than the server reads at once), then all ask.
  for (int k = 0; k < kClients; ++k) {
    Client& c = clients[std::size_t(k)];
    c.allowed = k % 4 != 3;
    c.socket = serverproc::connect_to(port_, c.allowed ? kLoopback : 0x7f000005u);
    ASSERT_GE(c.socket, 0) << "client " << k;
  }
  for (int k = 0; k < kClients; ++k) {
    Client& c = clients[std::size_t(k)];
    c.sent = Clock::now();
    // A refused client may find its connection closed already.
    if (!peer::send_all(c.socket, ask)) {
      EXPECT_FALSE(c.allowed) << "client " << k;
    }
  }
  // Every client waits for its answer (or its close) at most the first-byte wait and the
  // transfer bound of the server's timings.
  const auto& t = batchtest::scaled();
  const double bound = t.reply_seconds + t.stall_seconds;
  const auto until = Clock::now() + std::chrono::milliseconds(int(bound * 1000) + 2000);
  int open = kClients;
  while (open > 0 && Clock::now() < until) {
    std::vector<platform::SocketPoll> polls;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < clients.size(); ++i)
      if (!clients[i].ended) {
        polls.push_back({clients[i].socket, true});
        which.push_back(i);
      }
    platform::socket_poll(polls.data(), polls.size(), 50);
    for (std::size_t j = 0; j < polls.size(); ++j) {
      if (!polls[j].readable && !polls[j].failed) continue;
      Client& c = clients[which[j]];
      char buf[4096];
      const long long r = platform::socket_recv(c.socket, buf, sizeof buf, platform::socket_flag_dont_wait());
      if (r > 0) c.got.append(buf, std::size_t(r));
      if (r == 0 || (r < 0 && polls[j].failed) || c.got.size() >= peer::kHeader) {
        c.ended = true;
        c.seconds = std::chrono::duration<double>(Clock::now() - c.sent).count();
        --open;
      }
    }
  }
  int answered = 0, refused = 0;
  double slowest = 0;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const Client& c = clients[i];
    ASSERT_TRUE(c.ended) << "client " << i << " got neither an answer nor a close";
    if (c.allowed) {
      EXPECT_EQ(serverproc::type_of(c.got), batch::ZLM_REPLY_LISTHOSTS) << "client " << i;
      ++answered;
    } else {
      EXPECT_EQ(c.got, "") << "client " << i;
      ++refused;
    }
    EXPECT_LE(c.seconds, bound) << "client " << i;
    slowest = std::max(slowest, c.seconds);
    platform::socket_close(c.socket);
  }
  EXPECT_EQ(answered, 600);
  EXPECT_EQ(refused, 200);
  RecordProperty("slowest_seconds", std::to_string(slowest));
}

}  // namespace
