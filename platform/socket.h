// Host layer: TCP stream sockets over IPv4 (BSD sockets, readiness waits with poll).
//
// A socket is a plain descriptor, -1 for none. Every socket made here is close-on-exec, so no
// task started later inherits it, and never one of the standard descriptors 0 to 2, so that a
// process started with a closed standard input never sees a socket where a test of "socket >
// 0" expects one. Sends never raise SIGPIPE: a send to a peer that has gone fails with the
// connection-reset error instead.
//
// A failed call records its reason: socket_last_error() is the reason of the last failed call
// as the Windows socket error number that the batch messages print (0 before any failure; a
// call that succeeds leaves it as it was), socket_error_text() the host's description of it. The numbers follow the
// Windows table (10000 plus the classic error number: EINTR 10004, EACCES 10013, EFAULT
// 10014, EINVAL 10022, EMFILE 10024, EWOULDBLOCK 10035, EINPROGRESS 10036, EALREADY 10037,
// ENOTSOCK 10038, EDESTADDRREQ 10039, EMSGSIZE 10040, EPROTOTYPE 10041, ENOPROTOOPT 10042,
// EPROTONOSUPPORT 10043, ESOCKTNOSUPPORT 10044, EOPNOTSUPP 10045, EPFNOSUPPORT 10046,
// EAFNOSUPPORT 10047, EADDRINUSE 10048, EADDRNOTAVAIL 10049, ENETDOWN 10050, ENETUNREACH
// 10051, ENETRESET 10052, ECONNABORTED 10053, ECONNRESET 10054, ENOBUFS 10055, EISCONN
// 10056, ENOTCONN 10057, ESHUTDOWN 10058, ETOOMANYREFS 10059, ETIMEDOUT 10060, ECONNREFUSED
// 10061, ELOOP 10062, ENAMETOOLONG 10063, EHOSTDOWN 10064, EHOSTUNREACH 10065); on this
// host EBADF is "not a socket" (10038), EPIPE a reset connection (10054), ENOMEM no buffer
// room (10055); any other host error keeps its own number (below 10000). A host name that
// cannot be resolved is 11001.
#pragma once

#include "platform/process.h"  // ignore_broken_pipe

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A new TCP stream socket; -1 on failure.
int socket_open();
// SO_REUSEADDR with the value 1.
bool socket_set_reuse_address(int s);
// SO_LINGER on with the given linger time.
bool socket_set_linger(int s, int seconds);
// SO_LINGER off: a close returns at once and the host delivers what is left in the background
// (an accepted socket would otherwise inherit the listening socket's linger).
bool socket_set_linger_off(int s);
// TCP keep-alive on: a peer silent for idle_s seconds is probed every interval_s seconds and
// the connection fails after `count` unanswered probes.
bool socket_set_keepalive(int s, int idle_s, int interval_s, int count);
// Non-blocking mode on or off.
bool socket_set_nonblocking(int s, bool on);
// Binds to every local IPv4 address and the port (0 to 65535; 0 lets the host choose).
bool socket_bind_any(int s, int port);
// The local port the socket is bound to; -1 on failure.
int socket_local_port(int s);
bool socket_listen(int s, int backlog);
// The longest queue of waiting connections the host lets a listening socket have.
int socket_max_backlog();
// A connection waiting on a listening socket (waits for one, unless the listening socket is
// non-blocking: then -1 with the would-block error when none waits); -1 on failure.
int socket_accept(int s);
// Binds to one local IPv4 address (host byte order) and the port (0: the host chooses).
bool socket_bind_ipv4(int s, std::uint32_t address, int port);
// The IPv4 address (host byte order) of the peer of a connected socket; nullopt when it
// cannot be read.
std::optional<std::uint32_t> socket_peer_ipv4(int s);
// True when the address is one of this host's own: a loopback address (127.0.0.0/8) or an
// address that a socket of this host can be bound to.
bool is_local_ipv4(std::uint32_t address);
// The dotted form of an address in host byte order ("127.0.0.1").
std::string ipv4_text(std::uint32_t address);

// The first IPv4 address of a host name or dotted address, in host byte order.
std::optional<std::uint32_t> resolve_ipv4(std::string_view host);
// Connects to the address and port (1 to 65535); waits for the outcome at most timeout_ms
// (negative: without limit). The connection is made without blocking and its outcome waited
// for with poll; on a time-out the call fails with ETIMEDOUT (10060) and the socket is left
// unusable (close it). The socket keeps its blocking mode.
inline constexpr std::int64_t kDefaultConnectTimeoutMs = 8000;
bool socket_connect(int s, std::uint32_t address, int port,
                    std::int64_t timeout_ms = kDefaultConnectTimeoutMs);

// One send call: the number of bytes the host accepted, -1 on failure. Flags as the host's
// send takes them (0 for none).
long long socket_send(int s, const void* buffer, std::size_t n, int flags);
// The send flag that takes only what fits at once instead of waiting for room.
int socket_flag_dont_wait();
// One receive call: the number of bytes received (0 when the peer has closed), -1 on failure.
long long socket_recv(int s, void* buffer, std::size_t n, int flags);

// Waits until the socket is readable (or has an error or end to report): 1, 0 when the
// time-out ran out, -1 on failure. A negative time-out waits without limit. Real time: the
// replaceable clock of clock.h does not shorten it.
int socket_wait_readable(int s, std::int64_t timeout_ms);
// The same for room to send.
int socket_wait_writable(int s, std::int64_t timeout_ms);

// One readiness wait over many sockets: each entry asks for reading and/or writing and gets
// what it may do now (`readable` also for an end or an error to report, `failed` for a
// descriptor that is not open). Returns the number of entries with something to report, 0
// when the time-out ran out, -1 on failure. A negative time-out waits without limit; an
// interrupted wait returns 0. Real time, as above.
struct SocketPoll {
  int socket = -1;
  bool want_read = false;
  bool want_write = false;
  bool readable = false;
  bool writable = false;
  bool failed = false;
};
int socket_poll(SocketPoll* entries, std::size_t n, std::int64_t timeout_ms);

bool socket_close(int s);

// Two connected local stream sockets (tests and fuzz targets that feed a reader of the
// wire from memory); false on failure.
bool socket_pair(int& a, int& b);

int socket_last_error();
std::string socket_error_text();
// The Windows socket error number of a host error number.
int socket_error_number(int host_error);

// The host's name as the host reports it; nullopt when it cannot be read.
std::optional<std::string> host_name();


}  // namespace platform
