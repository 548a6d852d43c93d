// The socket layer: loopback traffic, the connection retries and their time-out on a replaced
// clock, the failure codes, the error names, and (in a child) the started flag, the reports,
// the host name cache and the descriptors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batch/sockets.h"
#include "batch/tests/installation.h"
#include "batch/timings.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("sockets_test.cpp ZLM")

namespace {

int free_port() {
  int s = platform::socket_open();
  EXPECT_TRUE(platform::socket_bind_any(s, 0));
  int port = platform::socket_local_port(s);
  platform::socket_close(s);
  return port;
}

// The replaced clock: every sleep advances it, and may run an action at a given sleep.
std::int64_t g_now = 0;
std::vector<std::int64_t> g_sleeps;
int g_act_at = -1;
void (*g_action)() = nullptr;
std::int64_t fake_now() { return g_now; }
void fake_sleep(std::int64_t ms) {
  g_sleeps.push_back(ms);
  g_now += ms;
  if (int(g_sleeps.size()) == g_act_at && g_action) g_action();
  if (g_sleeps.size() > 1000) std::abort();  // a retry loop that never ends
}
const platform::ClockHooks kFakeClock{fake_now, fake_sleep};

struct FakeClock {
  FakeClock() {
    g_now = 500000;
    g_sleeps.clear();
    g_act_at = -1;
    g_action = nullptr;
    platform::set_clock_hooks(&kFakeClock);
  }
  ~FakeClock() { platform::set_clock_hooks(nullptr); }
};

TEST(BatchSockets, LoopbackListenConnectWaitSendReceive) {
  int port = free_port();
  int l = batch::SockListen(port);
  ASSERT_GE(l, 3);
  int c = batch::SockConnect("127.0.0.1", port, 3);
  ASSERT_GE(c, 3);
  int a = platform::socket_accept(l);
  ASSERT_GE(a, 3);
  EXPECT_EQ(batch::SockWaitReadable(a, 0), 0);  // a poll: nothing yet
  EXPECT_EQ(batch::SockSend(c, "0123456789", 10, 0), 10);
  EXPECT_EQ(batch::SockWaitReadable(a, -1), 1);
  char buf[32] = {};
  EXPECT_EQ(batch::SockRecv(a, buf, 4, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(batch::SockRecv(a, buf, sizeof buf, 0), 6);
  EXPECT_EQ(batch::SockSend(a, "back", 4, 0), 4);
  EXPECT_EQ(batch::SockWaitReadable(c, 3), 1);
  EXPECT_EQ(batch::SockRecv(c, buf, sizeof buf, 0), 4);
  EXPECT_EQ(batch::SockClose(c), 0);
  EXPECT_EQ(batch::SockWaitReadable(a, 3), 1);
  EXPECT_EQ(batch::SockRecv(a, buf, sizeof buf, 0), 0);  // the peer has closed
  batch::SockClose(a);
  batch::SockClose(l);
  EXPECT_EQ(batch::SockClose(-1), 0);
}

TEST(BatchSockets, ConnectionTimesOutAfterOneSecondRetries) {
  int port = free_port();  // nothing listens there
  FakeClock clock;
  EXPECT_EQ(batch::SockConnect("127.0.0.1", port, 3), core::ZF_OPEN);
  // Attempts at 0, 1, 2 and 3 seconds: three pauses of a second.
  EXPECT_EQ(g_sleeps, (std::vector<std::int64_t>{1000, 1000, 1000}));
  g_sleeps.clear();
  EXPECT_EQ(batch::SockConnect("127.0.0.1", port, 0), core::ZF_OPEN);
  EXPECT_TRUE(g_sleeps.empty());
}

int g_late_listener = -1;
int g_late_port = -1;
void open_late_listener() { g_late_listener = batch::SockListen(g_late_port); }

TEST(BatchSockets, ConnectionWithoutLimitKeepsTrying) {
  g_late_port = free_port();
  FakeClock clock;
  g_act_at = 6;  // the server comes up during the sixth pause
  g_action = open_late_listener;
  int c = batch::SockConnect("127.0.0.1", g_late_port, -1);
  EXPECT_GE(c, 3);
  EXPECT_EQ(g_sleeps.size(), 6u);
  ASSERT_GE(g_late_listener, 3);
  batch::SockClose(c);
  batch::SockClose(g_late_listener);
}

TEST(BatchSockets, ConnectionWithoutLimitEndsAtTheStandByLimit) {
  const int port = free_port();  // nothing listens there
  FakeClock clock;
  const std::int64_t t0 = g_now;
  EXPECT_EQ(batch::SockConnect("127.0.0.1", port, -1), core::ZF_OPEN);
  const std::int64_t limit_ms = std::int64_t(batch::timings().stand_by_limit_seconds) * 1000;
  EXPECT_GE(g_now - t0, limit_ms);
  EXPECT_LT(g_now - t0, limit_ms + batch::timings().connect_retry_ms);
  EXPECT_FALSE(g_sleeps.empty());
}

TEST(BatchSockets, ConnectionFaultsWithoutTheNetwork) {
  FakeClock clock;
  EXPECT_EQ(batch::SockConnect(nullptr, 3602, 3), core::ZF_SYNTAX);
  EXPECT_EQ(batch::SockConnect("", 3602, 3), core::ZF_SYNTAX);
  EXPECT_EQ(batch::SockConnect("127.0.0.1", 0, 3), core::ZF_SYNTAX);
  EXPECT_EQ(batch::SockConnect("127.0.0.1", -5, 3), core::ZF_SYNTAX);
  // A port that does not fit in 16 bits would reach another one.
  EXPECT_EQ(batch::SockConnect("127.0.0.1", 65536 + 80, 3), core::ZF_SYNTAX);
  // A name that cannot be resolved (a label over 63 characters is refused on this host).
  EXPECT_EQ(batch::SockConnect((std::string(64, 'h') + ".invalid").c_str(), 3602, 3),
            core::ZF_NOTFOUND);
  EXPECT_TRUE(g_sleeps.empty());
}

TEST(BatchSockets, ListeningPortMustBeTheOneAskedFor) {
  EXPECT_EQ(batch::SockListen(0), core::ZF_BADUNIT);  // the host chose another port
  int port = free_port();
  EXPECT_EQ(batch::SockListen(port + 65536), core::ZF_BADUNIT);  // bound as `port`
  int s = batch::SockListen(port);  // and the port is free again
  EXPECT_GE(s, 3);
  batch::SockClose(s);
}

TEST(BatchSockets, ErrorNames) {
  struct Case {
    int error;
    const char* line;
  } cases[] = {{10004, "WSAEINTR\n"},       {10013, "WSAEACCES\n"},
               {10014, "WSAEFAULT\n"},      {10022, "WSAEINVAL\n"},
               {10035, "WSAEWOULDBLOCK\n"}, {10036, "WSAEINPROGRESS\n"},
               {10038, "WSAENOTSOCK\n"},    {10040, "WSAEMSGSIZE\n"},
               {10045, "WSAEOPNOTSUPP\n"},  {10050, "WSAENETDOWN\n"},
               {10052, "WSAENETRES\n"},     {10053, "WSAECONNABORTED\n"},
               {10054, "WSAECONNRESET\n"},  {10055, "WSAENOBUFS\n"},
               {10057, "WSAENOTCONN\n"},    {10058, "WSAESHUTDOWN\n"},
               {10093, "WSANOTINITIALISED\n"}, {10061, "Unknown WSA error 10061\n"},
               {5, "Unknown WSA error 5\n"}};
  for (const Case& c : cases) {
    EXPECT_EQ(batch::WsaErrorText(c.error, "send"), std::string("Socket error (send) : ") + c.line);
    EXPECT_EQ(batch::WsaErrorText(c.error, "recv"), std::string("Socket error (recv) : ") + c.line);
  }
}

TEST(BatchSockets, LocalHostNameIsCutAtTheFirstDot) {
  std::string host = platform::host_name().value_or("");
  ASSERT_FALSE(host.empty());
  std::string expected = host.substr(0, host.find('.'));
  EXPECT_EQ(batch::LocalHostName(), expected);
  char buf[128];
  EXPECT_STREQ(batch::GetLocalHostName(buf, sizeof buf), expected.c_str());
  EXPECT_STREQ(buf, expected.c_str());
}

// --- in a child -----------------------------------------------------------------------

TEST(BatchSockets, StartedFlag) {
  auto r = testkit::run("batch_sockets", {"startup"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "cleanup-before-start -12\nstartup 0\nstartup-again 0\ncleanup 0\n"
            "cleanup-again -12\n");
}

TEST(BatchSockets, SendToAClosedPeerGivesTheWriteErrorWithoutSigpipe) {
  auto r = testkit::run("batch_sockets", {"closed-peer"});
  // A SIGPIPE would have ended the child with 128 + 13.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("send -26\nlast-error 10054\n"), std::string::npos) << r.out;
  // The report goes to standard error.
  EXPECT_EQ(r.err.rfind("Socket error (send) : WSAECONNRESET\n", 0), 0u) << r.err;
  EXPECT_EQ(r.out.find("Socket error"), std::string::npos) << r.out;
  // After the reset, the receive reports the error too (or the end, 0).
  EXPECT_TRUE(r.out.find("recv -25\n") != std::string::npos ||
              r.out.find("recv 0\n") != std::string::npos)
      << r.out;
}

TEST(BatchSockets, ListenReports) {
  auto r = testkit::run("batch_sockets", {"listen"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "port-0 -11\nfree-port-is-socket 1\nsame-port -14\n");
  EXPECT_EQ(r.err, "(server) listen : Success\n(server) bind : Address already in use\n");
}

TEST(BatchSockets, SendAndReceiveErrorReports) {
  auto r = testkit::run("batch_sockets", {"bad-socket"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "send -26\nrecv -25\n");
  EXPECT_EQ(r.err, "Socket error (send) : WSAENOTSOCK\nSocket error (recv) : WSAENOTSOCK\n");
}

TEST(BatchSockets, NoSocketOnAStandardDescriptorAndNoneInherited) {
  // The child starts with its standard input closed.
  auto r = platform::run_capture(
      {"/bin/sh", "-c", "exec \"$0\" descriptors <&-", testkit::bin("batch_sockets")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out.rfind("listen ", 0), 0u) << r.out;
  int listen_fd = std::stoi(r.out.substr(7));
  std::size_t at = r.out.find("connect ");
  ASSERT_NE(at, std::string::npos);
  int connect_fd = std::stoi(r.out.substr(at + 8));
  EXPECT_GE(listen_fd, 3);
  EXPECT_GE(connect_fd, 3);
  EXPECT_NE(r.out.find("\nclosed\nclosed\n"), std::string::npos) << r.out;
}

TEST(BatchSockets, HostNameCachedUpToItsFirstDot) {
  // A host of its own, named with a domain part, in a new name space.
  auto probe = platform::run_capture({"/usr/bin/unshare", "--uts", "/bin/true"});
  if (probe.exit_code != 0) ZLM_SKIP_WITHOUT_NAMESPACES("no UTS name spaces here: " + probe.err);
  auto r = platform::run_capture({"/usr/bin/unshare", "--uts", "/bin/sh", "-c",
                                  "hostname alpha.beta.gamma && exec \"$0\" hostname",
                                  testkit::bin("batch_sockets")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "name alpha alpha\nsmall alp\nafter alpha alpha\nhost renamed.host\n");
}

}  // namespace
