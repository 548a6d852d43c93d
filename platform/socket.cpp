/*
 * Wraps the host's TCP calls so that a failure leaves a Windows-style error number behind. Calls
 * pass errno to failed, which stores it with its translation in two plain process-wide variables;
 * socket_last_error and socket_error_text read them, so ask before another call here fails. Timed
 * waits on one socket go through wait_for, which measures against a monotonic deadline, and
 * socket_connect builds on it to bound a connection attempt. A stream is opened, then bound and
 * listened on or connected, and the caller closes the descriptors it gets.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The last failure, kept until the next one (a call that succeeds leaves it, as the host's
// error number is left).
int g_last_error = 0;    // the Windows number
int g_last_errno = 0;    // the host's number behind it
// Set together with a g_last_errno of 0, because name lookup has no errno of its own;
// socket_error_text recognises the pair.
constexpr int kHostNotFound = 11001;

void succeeded() {}

void failed(int err) {
  g_last_errno = err;
  g_last_error = socket_error_number(err);
}

// Moves a new descriptor above the standard ones, keeping it close-on-exec.
int above_standard(int fd) {
  // A process whose standard input is closed can get 0 from socket(). The duplicate takes the
  // lowest free number from 3 up. On failure errno is left for the caller's check, saved across
  // the close that might change it.
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  ::close(fd);
  if (moved < 0) errno = err;
  return moved;
}

std::int64_t real_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int wait_for(int s, short events, std::int64_t timeout_ms) {
  // A fixed deadline keeps interrupted waits from adding up: each retry waits only for what is
  // left.
  std::int64_t deadline = timeout_ms < 0 ? -1 : real_ms() + timeout_ms;
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      std::int64_t left = deadline - real_ms();
      if (left < 0) left = 0;
      // poll takes an int of milliseconds, so a longer wait runs in slices of 0x7fffffff and the
      // check after a zero result starts the next one.
      wait = left > 0x7fffffff ? 0x7fffffff : int(left);
    }
    struct pollfd p = {s, events, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      failed(errno);
      return -1;
    }
    if (r == 0) {
      if (deadline >= 0 && real_ms() < deadline) continue;
      succeeded();
      return 0;
    }
    if (p.revents & POLLNVAL) {
      failed(EBADF);
      return -1;
    }
    // An error or hang-up also counts as ready, so the next read or write on the socket reports
    // it.
    succeeded();
    return 1;
  }
}

}  // namespace

int socket_error_number(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10038;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    // EAGAIN has the same value on Linux and is covered by this case.
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case EPIPE: return 10054;
    case ENOBUFS: return 10055;
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return e;
  }
}

int socket_open() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  fd = above_standard(fd);
  if (fd < 0) failed(errno);
  else succeeded();
  return fd;
}

bool socket_set_reuse_address(int s) {
  int one = 1;
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    failed(errno);
    return false;
  }
  succeeded();
  return true;
}

bool socket_set_linger(int s, int seconds) {
  struct linger l;
  // With seconds at 0, a close drops unsent data and resets the connection.
  l.l_onoff = 1;
  l.l_linger = seconds;
  if (::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
    failed(errno);
    return false;
  }
  succeeded();
  return true;
}

bool socket_set_linger_off(int s) {
  struct linger l;
  l.l_onoff = 0;
  l.l_linger = 0;
  if (::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
    failed(errno);
    return false;
  }
  succeeded();
  return true;
}

bool socket_set_keepalive(int s, int idle_s, int interval_s, int count) {
  const int on = 1;
  // The chain stops at the first failure, and options set before it stay set. With idle 60,
  // interval 10 and count 3, a dead peer is noticed after about 60 + 3 * 10 = 90 seconds.
  if (::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s) != 0 ||
      ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s) != 0 ||
      ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0) {
    failed(errno);
    return false;
  }
  succeeded();
  return true;
}

bool socket_set_nonblocking(int s, bool on) {
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0 || ::fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0) {
    failed(errno);
    return false;
  }
  succeeded();
  return true;
}

bool socket_bind_any(int s, int port) { return socket_bind_ipv4(s, INADDR_ANY, port); }

int socket_local_port(int s) {
  struct sockaddr_in a;
  socklen_t len = sizeof a;
  if (::getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &len) != 0) {
    failed(errno);
    return -1;
  }
  succeeded();
  return int(ntohs(a.sin_port));
}

int socket_max_backlog() { return SOMAXCONN; }

bool socket_listen(int s, int backlog) {
  if (::listen(s, backlog) != 0) {
    failed(errno);
    return false;
  }
  succeeded();
  return true;
}

int socket_accept(int s) {
  int fd;
  do {
    // The accepted socket takes neither close-on-exec nor, on Linux, non-blocking mode from the
    // listener, so the first is asked for here and the second is up to the caller.
    fd = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  fd = above_standard(fd);
  if (fd < 0) failed(errno);
  else succeeded();
  return fd;
}

namespace {
// An IPv4 socket address of an address and port in host byte order.
struct sockaddr_in ipv4_address(std::uint32_t address, int port) {
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  // The cast would turn 65536 into 0, so callers check the range first.
  a.sin_port = htons(std::uint16_t(port));
  return a;
}
}  // namespace

bool socket_bind_ipv4(int s, std::uint32_t address, int port) {
  if (port < 0 || port > 65535) {
    failed(EINVAL);
    return false;
  }
  struct sockaddr_in a = ipv4_address(address, port);
  if (::bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
    failed(errno);
    return false;
  }
  succeeded();
  return true;
}

std::optional<std::uint32_t> socket_peer_ipv4(int s) {
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  socklen_t n = sizeof a;
  if (::getpeername(s, reinterpret_cast<struct sockaddr*>(&a), &n) != 0 || a.sin_family != AF_INET) {
    failed(errno);
    return std::nullopt;
  }
  return ntohl(a.sin_addr.s_addr);
}

bool is_local_ipv4(std::uint32_t address) {
  if ((address >> 24) == 127) return true;
  if (address == 0 || address == 0xFFFFFFFFu) return false;
  // The probe binds a datagram socket to port 0, so it cannot clash with a port in use. A false
  // result also covers a probe socket that could not be made, and nothing is recorded as the last
  // error.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct sockaddr_in a = ipv4_address(address, 0);
  bool local = ::bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return local;
}

// The top byte comes first: 0xC0A80001 gives 192.168.0.1.
std::string ipv4_text(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<std::uint32_t> resolve_ipv4(std::string_view host) {
  std::string name(host);
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // Asking for AF_INET only is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) {
    if (list) ::freeaddrinfo(list);
    g_last_errno = 0;
    g_last_error = kHostNotFound;
    return std::nullopt;
  }
  std::uint32_t addr = ntohl(reinterpret_cast<struct sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(list);
  succeeded();
  return addr;
}

bool socket_connect(int s, std::uint32_t address, int port, std::int64_t timeout_ms) {
  if (port <= 0 || port > 65535) {
    failed(EINVAL);
    return false;
  }
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) {
    failed(errno);
    return false;
  }
  const bool was_blocking = (flags & O_NONBLOCK) == 0;
  if (was_blocking && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
    failed(errno);
    return false;
  }
  auto restore = [&] {
    if (was_blocking) ::fcntl(s, F_SETFL, flags);
  };
  struct sockaddr_in a = ipv4_address(address, port);
  if (::connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0) {
    restore();
    succeeded();
    return true;
  }
  // An interrupted connect carries on in the background, so EINTR is waited out like EINPROGRESS.
  if (errno != EINPROGRESS && errno != EINTR) {
    // Recorded before restore, whose fcntl could overwrite errno.
    failed(errno);
    restore();
    return false;
  }
  // The connection goes on: wait for its outcome, at most the time-out.
  const int w = wait_for(s, POLLOUT, timeout_ms);
  if (w <= 0) {
    // For -1 wait_for has already recorded the reason.
    if (w == 0) failed(ETIMEDOUT);
    restore();
    return false;
  }
  // Ready for writing only says the attempt is over. SO_ERROR holds its outcome, for example
  // ECONNREFUSED, recorded as 10061.
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  restore();
  if (err != 0) {
    failed(err);
    return false;
  }
  succeeded();
  return true;
}

long long socket_send(int s, const void* buffer, std::size_t n, int flags) {
  ssize_t r;
  do {
    // EINTR comes only when nothing was sent, so the retry repeats no bytes. A result below n is a
    // success too, and the caller has to send the rest.
    r = ::send(s, buffer, n, flags | MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  if (r < 0) failed(errno);
  else succeeded();
  return r;
}

int socket_flag_dont_wait() { return MSG_DONTWAIT; }

long long socket_recv(int s, void* buffer, std::size_t n, int flags) {
  ssize_t r;
  do {
    r = ::recv(s, buffer, n, flags);
  } while (r < 0 && errno == EINTR);
  if (r < 0) failed(errno);
  else succeeded();
  return r;
}

int socket_wait_readable(int s, std::int64_t timeout_ms) { return wait_for(s, POLLIN, timeout_ms); }

int socket_wait_writable(int s, std::int64_t timeout_ms) { return wait_for(s, POLLOUT, timeout_ms); }

int socket_poll(SocketPoll* entries, std::size_t n, std::int64_t timeout_ms) {
  std::vector<struct pollfd> fds(n);
  for (std::size_t i = 0; i < n; ++i) {
    short ev = 0;
    if (entries[i].want_read) ev |= POLLIN;
    if (entries[i].want_write) ev |= POLLOUT;
    fds[i] = {entries[i].socket, ev, 0};
    entries[i].readable = entries[i].writable = entries[i].failed = false;
  }
  const int wait = timeout_ms < 0 ? -1 : (timeout_ms > 0x7fffffff ? 0x7fffffff : int(timeout_ms));
  const int r = ::poll(fds.data(), nfds_t(n), wait);
  if (r < 0) {
    // Unlike wait_for this does not resume; the caller's loop decides whether to wait again.
    if (errno == EINTR) return 0;
    failed(errno);
    return -1;
  }
  int reported = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const short re = fds[i].revents;
    if (!re) continue;
    ++reported;
    if (re & POLLNVAL) {
      entries[i].failed = true;
      continue;
    }
    // An error or hang-up shows up as whichever operation was asked for, so the caller's next read
    // or write meets it; an entry that asked for neither gets failed instead.
    if (re & (POLLIN | POLLHUP | POLLERR)) entries[i].readable = entries[i].want_read;
    if (re & (POLLOUT | POLLHUP | POLLERR)) entries[i].writable = entries[i].want_write;
    if ((re & (POLLHUP | POLLERR)) && !entries[i].want_read && !entries[i].want_write) entries[i].failed = true;
  }
  succeeded();
  return reported;
}

bool socket_pair(int& a, int& b) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    failed(errno);
    return false;
  }
  a = fds[0];
  b = fds[1];
  succeeded();
  return true;
}

bool socket_close(int s) {
  // On Linux the descriptor is gone even after EINTR. A second close could hit a new descriptor
  // with the same number, so this counts as success.
  if (::close(s) != 0 && errno != EINTR) {
    failed(errno);
    return false;
  }
  succeeded();
  return true;
}

int socket_last_error() { return g_last_error; }

std::string socket_error_text() {
  if (g_last_error == kHostNotFound && g_last_errno == 0) return "Unknown host";
  // strerror needs the host's number, not the Windows one.
  return std::strerror(g_last_errno);
}

std::optional<std::string> host_name() {
  char buf[256];
  if (::gethostname(buf, sizeof buf - 1) != 0) {
    failed(errno);
    return std::nullopt;
  }
  // A name that was cut short may come without its terminator.
  buf[sizeof buf - 1] = '\0';
  succeeded();
  return std::string(buf);
}

}  // namespace platform
