// The rule-driven fake server of the test peer, driven by raw loopback connections: the
// reply rules, the hold, the log, and a stop and a restart on the same port.
#include <gtest/gtest.h>

#include <chrono>

#include <string>

#include "batch/tests/peer.h"
#include "core/ident.h"
#include "platform/socket.h"

ZLM_IDENT("peer_test.cpp ZLM")

namespace {

using peer::RuleServer;

// One request on a fresh connection: returns the socket (still open) or -1.
int send_request(int port, const std::string& bytes) {
  int s = platform::socket_open();
  if (s < 0) return -1;
  if (!platform::socket_connect(s, 0x7f000001u, port)) {
    platform::socket_close(s);
    return -1;
  }
  peer::send_all(s, bytes);
  return s;
}

// Everything the server sends until it closes.
std::string reply_of(int s) {
  std::string out;
  char buf[4096];
  while (platform::socket_wait_readable(s, 5000) == 1) {
    long long r = platform::socket_recv(s, buf, sizeof buf, 0);
    if (r <= 0) break;
    out.append(buf, std::size_t(r));
  }
  platform::socket_close(s);
  return out;
}

std::string ask(const std::string& host = "dA") { return peer::header(201, 0, host); }

TEST(BatchPeer, RulesOneShotsThenDefaultThenOk) {
  RuleServer server;
  server.set_default(201, RuleServer::ok(1));
  server.push(201, RuleServer::checkzone("\\z\\1", "0000002a"));
  server.push(201, RuleServer::killdemon(-24, 3));

  std::string r1 = reply_of(send_request(server.port(), ask()));
  std::string r2 = reply_of(send_request(server.port(), ask()));
  std::string r3 = reply_of(send_request(server.port(), ask()));
  std::string r4 = reply_of(send_request(server.port(), peer::header(208, 0, "dA")));
  std::string r5 = reply_of(send_request(server.port(),
                                         peer::header(205, 0, "dA") + peer::task_record(205, 0, "c", "z", "i")));

  ASSERT_EQ(r1.size(), peer::kHeader + peer::kTask);
  EXPECT_EQ(peer::le32_at(r1, 4), 109);
  EXPECT_EQ(peer::text_at(r1, peer::kHeader + 136, 1024), "\\z\\1");
  EXPECT_EQ(peer::text_at(r1, peer::kHeader + 1160, 12), "0000002a");
  ASSERT_EQ(r2.size(), peer::kHeader + peer::kHostZone);
  EXPECT_EQ(peer::le32_at(r2, 4), 11);
  EXPECT_EQ(peer::le32_at(r2, peer::kHeader + 1068), -24);
  EXPECT_EQ(peer::le32_at(r2, peer::kHeader + 1072), 3);
  EXPECT_EQ(r3, peer::header(102, 1, "fakesrv"));
  EXPECT_EQ(r4, peer::header(102, 0, "fakesrv"));
  EXPECT_EQ(r5, peer::header(102, 205, "fakesrv"));

  auto log = server.log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].type, 201);
  EXPECT_EQ(log[0].host, "dA");
  EXPECT_EQ(log[4].type, 205);
  EXPECT_EQ(log[4].task_cmd(), "c");
  EXPECT_EQ(log[4].task_zone(), "z");
  EXPECT_EQ(log[4].task_id(), "i");
  EXPECT_EQ(log[4].bytes.size(), peer::kHeader + peer::kTask);
  EXPECT_EQ(server.count(201), 3);
}

TEST(BatchPeer, HeldReplyGoesOnReleaseAndStopClosesHeldConnections) {
  RuleServer server;
  server.push(201, RuleServer::hold(RuleServer::ok(1)));
  server.push(201, RuleServer::hold(RuleServer::ok(1)));
  int s = send_request(server.port(), ask());
  ASSERT_TRUE(server.wait_count(201, 1, 5000));
  EXPECT_EQ(platform::socket_wait_readable(s, 300), 0);  // nothing yet
  EXPECT_EQ(server.held_count(), 1);
  server.release();
  EXPECT_EQ(reply_of(s), peer::header(102, 1, "fakesrv"));

  // A held connection is closed without a reply when the server stops.
  int t = send_request(server.port(), ask());
  ASSERT_TRUE(server.wait_count(201, 2, 5000));
  const int port = server.port();
  server.stop();
  EXPECT_FALSE(server.running());
  EXPECT_EQ(reply_of(t), "");
  EXPECT_EQ(send_request(port, ask()), -1);  // nobody listens

  // Back on the same port, with its rules and its log.
  ASSERT_TRUE(server.start());
  EXPECT_EQ(server.port(), port);
  EXPECT_EQ(reply_of(send_request(port, ask())), peer::header(102, 0, "fakesrv"));
  EXPECT_EQ(server.count(201), 3);
}

TEST(BatchPeer, DelayedReplyAndRawBytes) {
  RuleServer server;
  server.push(208, RuleServer::later(RuleServer::ok(0), 400));
  server.push(208, RuleServer::raw(peer::header(109, 1, "x")));  // a header, then the close
  // The reply comes no sooner than its delay after the request (a bound that load can only
  // make safer: a slow machine delays it further).
  const auto t0 = std::chrono::steady_clock::now();
  int s = send_request(server.port(), peer::header(208, 0, "dA"));
  EXPECT_EQ(reply_of(s), peer::header(102, 0, "fakesrv"));
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(), 400);
  EXPECT_EQ(reply_of(send_request(server.port(), peer::header(208, 0, "dA"))), peer::header(109, 1, "x"));
  auto log = server.log_of(208);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_LE(log[0].at_ms, log[1].at_ms);
}

TEST(BatchPeer, ExecuteRecordLayout) {
  const std::string r = peer::execute_record("prog a", "\\z1", "0000002a", "log.txt", 2, 5, 77, "cli");
  ASSERT_EQ(r.size(), peer::kExecute);
  EXPECT_EQ(peer::le32_at(r, 0), 5);
  EXPECT_EQ(peer::le32_at(r, 4), 2);
  EXPECT_EQ(peer::le32_at(r, 16), 77);
  EXPECT_EQ(peer::text_at(r, 24, 128), "prog a");
  EXPECT_EQ(peer::text_at(r, 152, 1024), "\\z1");
  EXPECT_EQ(peer::text_at(r, 1176, 9), "0000002a");
  EXPECT_EQ(peer::text_at(r, 1185, 32), "cli");
  EXPECT_EQ(peer::text_at(r, 1217, 39), "log.txt");
}

}  // namespace
