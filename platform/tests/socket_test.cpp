// Host sockets: loopback traffic, readiness waits, the Windows error numbers, descriptors kept
// off 0 to 2 and closed on exec, and sends to a departed peer without SIGPIPE.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/socket.h"

namespace {

// A listening socket on a port the host chose.
struct Listener {
  int fd = -1;
  int port = -1;
  // A gtest ASSERT cannot be used in a constructor, so a failed step is only recorded and the test
  // goes on with whatever fd and port hold.
  Listener() {
    fd = platform::socket_open();
    EXPECT_GE(fd, 3);
    EXPECT_TRUE(platform::socket_set_reuse_address(fd));
    // Port 0 asks the host for a free port, so tests never compete for a fixed number. The number
    // exists only after the bind, which is why it is read back on the next line.
    EXPECT_TRUE(platform::socket_bind_any(fd, 0));
    port = platform::socket_local_port(fd);
    EXPECT_GT(port, 0);
    EXPECT_TRUE(platform::socket_listen(fd, 5));
  }
  ~Listener() { platform::socket_close(fd); }
};

// Returns a connected socket that the caller must close. The host completes the connection into
// the listener's queue, so one thread can connect first and accept afterwards without blocking
// itself.
int connect_to(int port) {
  int s = platform::socket_open();
  auto a = platform::resolve_ipv4("127.0.0.1");
  EXPECT_TRUE(a);
  EXPECT_TRUE(platform::socket_connect(s, *a, port));
  return s;
}

TEST(Socket, WindowsErrorNumbers) {
  // Several host errors may share one Windows number: ENOTSOCK and EBADF both give 10038,
  // ECONNRESET and EPIPE both 10054. EIO, the last row, has no counterpart in the table and comes
  // back unchanged.
  struct Case {
    int err, wsa;
  } cases[] = {{0, 0},
               {EINTR, 10004},
               {EACCES, 10013},
               {EFAULT, 10014},
               {EINVAL, 10022},
               {EAGAIN, 10035},
               {EWOULDBLOCK, 10035},
               {EINPROGRESS, 10036},
               {ENOTSOCK, 10038},
               {EBADF, 10038},
               {EMSGSIZE, 10040},
               {EOPNOTSUPP, 10045},
               {EADDRINUSE, 10048},
               {ENETDOWN, 10050},
               {ENETRESET, 10052},
               {ECONNABORTED, 10053},
               {ECONNRESET, 10054},
               {EPIPE, 10054},
               {ENOBUFS, 10055},
               {ENOMEM, 10055},
               {ENOTCONN, 10057},
               {ESHUTDOWN, 10058},
               {ETIMEDOUT, 10060},
               {ECONNREFUSED, 10061},
               {EHOSTUNREACH, 10065},
               {EIO, EIO}};
  for (const Case& c : cases) EXPECT_EQ(platform::socket_error_number(c.err), c.wsa) << c.err;
}

TEST(Socket, LoopbackTrafficAndWaits) {
  Listener l;
  int c = connect_to(l.port);
  int a = platform::socket_accept(l.fd);
  ASSERT_GE(a, 3);
  EXPECT_EQ(platform::socket_wait_readable(a, 0), 0);  // nothing yet: a poll
  EXPECT_EQ(platform::socket_wait_writable(c, 0), 1);
  EXPECT_EQ(platform::socket_send(c, "hello", 5, 0), 5);
  // A wait of -1 has no limit. It returns here because five bytes were already sent from the other
  // end.
  EXPECT_EQ(platform::socket_wait_readable(a, -1), 1);
  char buf[16] = {};
  EXPECT_EQ(platform::socket_recv(a, buf, sizeof buf, 0), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  platform::socket_close(c);
  EXPECT_EQ(platform::socket_wait_readable(a, 1000), 1);  // the end is readable
  // Zero marks the orderly end of the stream, as distinct from -1 for an error.
  EXPECT_EQ(platform::socket_recv(a, buf, sizeof buf, 0), 0);
  platform::socket_close(a);
}

TEST(Socket, ResolveAndRefusedConnection) {
  EXPECT_EQ(platform::resolve_ipv4("127.0.0.1"), std::optional<std::uint32_t>(0x7f000001u));
  EXPECT_EQ(platform::resolve_ipv4("localhost"), std::optional<std::uint32_t>(0x7f000001u));
  // A label longer than 63 characters is refused before any lookup leaves the host.
  EXPECT_FALSE(platform::resolve_ipv4(std::string(64, 'x') + ".invalid"));
  // A failed lookup reports through the same call as a failed socket operation, but with a number
  // that is not in the table above.
  EXPECT_EQ(platform::socket_last_error(), 11001);
  EXPECT_FALSE(platform::resolve_ipv4(""));
  int port;
  {
    // The inner scope closes the listener before the connect below, which leaves a port number
    // that was just valid and that nobody listens on now.
    Listener l;
    port = l.port;
  }
  int s = platform::socket_open();
  EXPECT_FALSE(platform::socket_connect(s, 0x7f000001u, port));
  EXPECT_EQ(platform::socket_last_error(), 10061);
  // The number is the Windows one, while the text is the host's own for the same error.
  EXPECT_EQ(platform::socket_error_text(), std::string(strerror(ECONNREFUSED)));
  EXPECT_FALSE(platform::socket_connect(s, 0x7f000001u, 0));
  // 65536 does not fit a 16-bit port and would be cut to 0, so it has to be refused before any
  // conversion.
  EXPECT_FALSE(platform::socket_connect(s, 0x7f000001u, 65536));
  platform::socket_close(s);
}

TEST(Socket, NeverAStandardDescriptorAndClosedOnExec) {
  int saved[3];
  // The copies are placed at 10 or above so that they leave 0 to 2 free once the originals are
  // closed.
  for (int i = 0; i < 3; ++i) saved[i] = ::fcntl(i, F_DUPFD_CLOEXEC, 10);
  // The host hands out the lowest free number, so with 0 to 2 closed an unguarded socket call
  // would get one of them.
  for (int i = 0; i < 3; ++i) ::close(i);
  int s = platform::socket_open();
  Listener l;
  int c = connect_to(l.port);
  int a = platform::socket_accept(l.fd);
  // The streams come back before the checks below, so their failure messages can be printed. dup2
  // does not pass on close-on-exec, so the restored streams reach the shell again.
  for (int i = 0; i < 3; ++i) ::dup2(saved[i], i);
  for (int i = 0; i < 3; ++i) ::close(saved[i]);
  for (int fd : {s, l.fd, c, a}) {
    EXPECT_GE(fd, 3);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
  }
  // A started program does not see them.
  std::string probe;
  // Redirecting from a number that is not open fails, which makes the shell print "closed" for
  // that socket.
  for (int fd : {s, c, a})
    probe += "(true <&" + std::to_string(fd) + ") 2>/dev/null && echo open || echo closed; ";
  platform::RunResult r = platform::run_capture({"/bin/sh", "-c", probe});
  EXPECT_EQ(r.out, "closed\nclosed\nclosed\n");
  // While a descriptor that is not closed on exec is seen (the probe works).
  int plain = ::dup(c);
  // dup clears close-on-exec on the copy, so the same connection does reach the shell under this
  // number.
  r = platform::run_capture({"/bin/sh", "-c", "(true <&" + std::to_string(plain) + ") && echo open"});
  EXPECT_EQ(r.out, "open\n");
  ::close(plain);
  for (int fd : {s, c, a}) platform::socket_close(fd);
}

TEST(Socket, SendToADepartedPeerFailsWithoutSigpipe) {
  struct sigaction old, dfl;
  // The default action is set explicitly: were SIGPIPE already ignored in this process, the test
  // would pass without proving anything.
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, &old);  // a SIGPIPE would end the test process
  Listener l;
  int c = connect_to(l.port);
  int a = platform::socket_accept(l.fd);
  platform::socket_close(a);
  long long r = 0;
  int error = 0;
  // The first send after the peer's close can still succeed, since the reset only comes back in
  // answer to it. The loop repeats until a send fails, for at most 50 rounds of 200 ms.
  for (int i = 0; i < 50 && r >= 0; ++i) {
    r = platform::socket_send(c, "x", 1, 0);
    // Read straight after the send, before the wait below can replace the error.
    error = platform::socket_last_error();
    platform::socket_wait_readable(c, 200);  // the peer's reset arrives
  }
  EXPECT_EQ(r, -1);
  EXPECT_EQ(error, 10054);
  platform::socket_close(c);
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(Socket, BrokenPipeIgnoredOnRequest) {
  struct sigaction old, now;
  ::sigaction(SIGPIPE, nullptr, &old);
  platform::ignore_broken_pipe();
  ::sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(Socket, HostName) {
  auto name = platform::host_name();
  ASSERT_TRUE(name);
  char buf[256];
  ASSERT_EQ(::gethostname(buf, sizeof buf), 0);
  EXPECT_EQ(*name, std::string(buf));
}

}  // namespace

namespace {

TEST(Socket, PeerAddressOfAConnectionFromABoundSource) {
  Listener l;
  int c = platform::socket_open();
  ASSERT_TRUE(platform::socket_bind_ipv4(c, 0x7f000002u, 0));  // 127.0.0.2
  ASSERT_TRUE(platform::socket_connect(c, 0x7f000001u, l.port));
  int a = platform::socket_accept(l.fd);
  ASSERT_GE(a, 3);
  auto peer = platform::socket_peer_ipv4(a);
  ASSERT_TRUE(peer);
  EXPECT_EQ(*peer, 0x7f000002u);
  EXPECT_EQ(platform::ipv4_text(*peer), "127.0.0.2");
  platform::socket_close(c);
  platform::socket_close(a);
  int unconnected = platform::socket_open();
  EXPECT_FALSE(platform::socket_peer_ipv4(unconnected));
  platform::socket_close(unconnected);
}

TEST(Socket, LocalAddresses) {
  EXPECT_TRUE(platform::is_local_ipv4(0x7f000001u));
  EXPECT_TRUE(platform::is_local_ipv4(0x7f0000feu));
  EXPECT_FALSE(platform::is_local_ipv4(0xC6336407u));  // 198.51.100.7, a documentation address
  EXPECT_FALSE(platform::is_local_ipv4(0));
}

TEST(Socket, AConnectToAListenerThatTakesNoMoreEndsAtItsTimeOut) {
  // A listener with a full queue that never accepts: the host drops further connection
  // attempts, so one of them must end with the time-out instead of blocking.
  int l = platform::socket_open();
  ASSERT_TRUE(platform::socket_bind_ipv4(l, 0x7f000001u, 0));
  const int port = platform::socket_local_port(l);
  ASSERT_TRUE(platform::socket_listen(l, 0));
  std::vector<int> open;
  bool timed_out = false;
  // The host may still queue a connection or so with a backlog of 0, so the first attempts can
  // succeed. Sixteen attempts bound the search for the one that times out.
  for (int i = 0; i < 16 && !timed_out; ++i) {
    int s = platform::socket_open();
    open.push_back(s);
    if (!platform::socket_connect(s, 0x7f000001u, port, 200)) {
      EXPECT_EQ(platform::socket_last_error(), 10060);
      timed_out = true;
    }
  }
  EXPECT_TRUE(timed_out);
  // A connection made keeps its blocking mode.
  EXPECT_EQ(::fcntl(open.front(), F_GETFL) & O_NONBLOCK, 0);
  for (int s : open) platform::socket_close(s);
  platform::socket_close(l);
}

TEST(Socket, OnePollTellsWhichSocketsAreReadyAndOptionsApply) {
  int a1, b1, a2, b2;
  ASSERT_TRUE(platform::socket_pair(a1, b1));
  ASSERT_TRUE(platform::socket_pair(a2, b2));
  ASSERT_EQ(platform::socket_send(b2, "x", 1, 0), 1);
  platform::SocketPoll p[2];
  p[0].socket = a1;
  p[0].want_read = true;
  p[1].socket = a2;
  p[1].want_read = true;
  EXPECT_EQ(platform::socket_poll(p, 2, 1000), 1);
  EXPECT_FALSE(p[0].readable);
  EXPECT_TRUE(p[1].readable);
  p[0].want_write = true;
  // The byte in a2 was never read, so that socket is still ready and counts along with the now
  // writable a1.
  EXPECT_EQ(platform::socket_poll(p, 2, 0), 2);
  EXPECT_TRUE(p[0].writable);
  EXPECT_EQ(platform::socket_poll(p, 1, 0) >= 0, true);
  ASSERT_TRUE(platform::socket_set_nonblocking(a1, true));
  char c;
  // Nothing was ever sent to a1, so in blocking mode this call would wait forever.
  EXPECT_EQ(platform::socket_recv(a1, &c, 1, 0), -1);
  EXPECT_EQ(platform::socket_last_error(), 10035);
  ASSERT_TRUE(platform::socket_set_nonblocking(a1, false));
  EXPECT_EQ(::fcntl(a1, F_GETFL) & O_NONBLOCK, 0);
  for (int s : {a1, b1, a2, b2}) platform::socket_close(s);
  Listener l;
  int c2 = connect_to(l.port);
  EXPECT_TRUE(platform::socket_set_keepalive(c2, 30, 10, 3));
  EXPECT_TRUE(platform::socket_set_linger_off(c2));
  platform::socket_close(c2);
}

}  // namespace
