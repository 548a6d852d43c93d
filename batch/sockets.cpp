#include "batch/sockets.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "batch/timings.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/socket.h"

ZLM_IDENT("sockets.cpp ZLM")

namespace batch {

namespace {

bool g_started = false;
std::string g_host_cache;  // empty until the first successful query

// A connection attempt gets at least this long, even at the end of its time.
constexpr std::int64_t kShortestConnectMs = 100;
// Keep-alive of a connection made here: probed after a minute of silence, every 10 s, given
// up after 3 probes unanswered (a host's liveness, not a protocol time).
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 3;
constexpr int kHostNameLimit = 128;

// One line on standard error: the label, ": " and the host's text for the last error.
void report(const char* label) {
  platform::write_stderr(std::string(label) + ": " + platform::socket_error_text() + "\n");
}

bool set_options(int s) {
  return platform::socket_set_reuse_address(s) && platform::socket_set_linger(s, timings().linger_seconds);
}

void copy_name(char* buffer, int size, const std::string& name) {
  if (!buffer || size <= 0) return;
  std::size_t n = name.size() < std::size_t(size - 1) ? name.size() : std::size_t(size - 1);
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
}

}  // namespace

int SockStartup() {
  g_started = true;
  return 0;
}

int SockCleanup(int socket) {
  if (!g_started) return core::ZF_NOTOPEN;
  if (socket != -1) platform::socket_close(socket);
  g_started = false;
  return 0;
}

const char* GetLocalHostName(char* buffer, int size) {
  if (size > kHostNameLimit) size = kHostNameLimit;
  if (g_host_cache.empty()) {
    if (!g_started) SockStartup();
    std::optional<std::string> name = platform::host_name();
    if (!name || name->empty()) {
      copy_name(buffer, size, "none");
      return nullptr;
    }
    std::string cut = name->substr(0, name->find('.'));
    if (cut.size() > std::size_t(kHostNameCacheLength)) cut.resize(kHostNameCacheLength);
    if (cut.empty()) {
      copy_name(buffer, size, "none");
      return nullptr;
    }
    g_host_cache = cut;
  }
  copy_name(buffer, size, g_host_cache);
  return g_host_cache.c_str();
}

std::string LocalHostName() {
  const char* name = GetLocalHostName(nullptr, 0);
  return name ? std::string(name) : std::string("none");
}

int SockWaitReadable(int socket, int seconds) {
  return platform::socket_wait_readable(socket, seconds < 0 ? -1 : std::int64_t(seconds) * 1000);
}

int SockWaitReadableMs(int socket, std::int64_t ms) {
  return platform::socket_wait_readable(socket, ms < 0 ? -1 : ms);
}

int SockSend(int socket, const void* buffer, int n, int flags) {
  long long r = platform::socket_send(socket, buffer, n > 0 ? std::size_t(n) : 0, flags);
  if (r < 0) {
    PrintWsaError(SockLastError(), "send");
    return core::ZF_WRITE;
  }
  return int(r);
}

int SockRecv(int socket, void* buffer, int n, int flags) {
  long long r = platform::socket_recv(socket, buffer, n > 0 ? std::size_t(n) : 0, flags);
  if (r < 0) {
    PrintWsaError(SockLastError(), "recv");
    return core::ZF_READ;
  }
  return int(r);
}

std::string WsaErrorText(int error, const char* direction) {
  std::string line;
  switch (error) {
    case 10004: line = "WSAEINTR\n"; break;
    case 10013: line = "WSAEACCES\n"; break;
    case 10014: line = "WSAEFAULT\n"; break;
    case 10022: line = "WSAEINVAL\n"; break;
    case 10035: line = "WSAEWOULDBLOCK\n"; break;
    case 10036: line = "WSAEINPROGRESS\n"; break;
    case 10038: line = "WSAENOTSOCK\n"; break;
    case 10040: line = "WSAEMSGSIZE\n"; break;
    case 10045: line = "WSAEOPNOTSUPP\n"; break;
    case 10050: line = "WSAENETDOWN\n"; break;
    case 10052: line = "WSAENETRES\n"; break;
    case 10053: line = "WSAECONNABORTED\n"; break;
    case 10054: line = "WSAECONNRESET\n"; break;
    case 10055: line = "WSAENOBUFS\n"; break;
    case 10057: line = "WSAENOTCONN\n"; break;
    case 10058: line = "WSAESHUTDOWN\n"; break;
    case 10093: line = "WSANOTINITIALISED\n"; break;
    default: line = core::format("Unknown WSA error %d\n", error); break;
  }
  return core::format("Socket error (%s) : ", direction ? direction : "") + line;
}

void PrintWsaError(int error, const char* direction) { platform::write_stderr(WsaErrorText(error, direction)); }

int SockLastError() { return platform::socket_last_error(); }

int SockClose(int socket) {
  if (socket == -1) return 0;
  return platform::socket_close(socket) ? 0 : -1;
}

int SockListen(int port) {
  SockStartup();
  // A server must not be ended by a peer that goes while it writes to it.
  platform::ignore_broken_pipe();
  int s = platform::socket_open();
  if (s < 0) {
    report("(server) socket ");
    return core::ZF_NOTOPEN;
  }
  if (!set_options(s)) {
    report("(server) setsockopt ");
    platform::socket_close(s);
    return -1;
  }
  // A port that the host cannot bind as asked is bound as the host reads it, so that the
  // bound port differs and the result is the mismatch below.
  if (!platform::socket_bind_any(s, port & 0xffff)) {
    report("(server) bind ");
    platform::socket_close(s);
    return core::ZF_OPEN;
  }
  int bound = platform::socket_local_port(s);
  if (bound < 0) {
    report("(server) getsockname ");
    platform::socket_close(s);
    return core::ZF_NOTFOUND;
  }
  int result = 0;
  if (bound != port) result = core::ZF_BADUNIT;
  // The longest backlog the host allows: a burst of clients waits there until the server
  // takes it, rather than being turned away.
  else if (!platform::socket_listen(s, platform::socket_max_backlog())) result = -1;
  if (result != 0) {
    report("(server) listen ");
    platform::socket_close(s);
    return result;
  }
  return s;
}

int SockConnect(const char* host, int port, int seconds) {
  // A port above 65535 would be cut to another one: refused like a port of 0.
  if (!host || !*host || port <= 0 || port > 65535) return core::ZF_SYNTAX;
  SockStartup();
  std::optional<std::uint32_t> address = platform::resolve_ipv4(host);
  if (!address) return core::ZF_NOTFOUND;
  // "Without limit" is bounded too: by the longest wait of the demon on its server.
  if (seconds == -1) seconds = timings().stand_by_limit_seconds;
  std::int64_t start = platform::monotonic_ms();
  for (;;) {
    int s = platform::socket_open();
    if (s < 0) return core::ZF_NOTOPEN;
    if (!set_options(s)) {
      report("(client) setsockopt ");
      platform::socket_close(s);
      return core::ZF_TYPE;
    }
    // Each attempt is bounded: by the reply time of a request, and by what is left of
    // `seconds`. A kept connection is probed by keep-alive, so that a server host gone
    // without a word ends a stand-by as a lost link.
    std::int64_t attempt_ms = std::int64_t(timings().reply_seconds) * 1000;
    const std::int64_t left = std::int64_t(seconds) * 1000 - (platform::monotonic_ms() - start);
    attempt_ms = std::min(attempt_ms, std::max<std::int64_t>(left, kShortestConnectMs));
    if (platform::socket_connect(s, *address, port, attempt_ms)) {
      platform::socket_set_keepalive(s, kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds, kKeepAliveProbes);
      return s;
    }
    platform::socket_close(s);
    if (platform::monotonic_ms() - start >= std::int64_t(seconds) * 1000) return core::ZF_OPEN;
    platform::sleep_ms(timings().connect_retry_ms);
  }
}

}  // namespace batch
