// The socket layer of the batch parties: starting and stopping the sockets library, the
// local host name, the server's listening socket, a connecting socket with retries, single
// send and receive calls that map errors to FileStatus codes and print the error's name, and
// a readability wait with a time-out. Message framing lies above it (protocol.h).
//
// Sockets are plain descriptors of the host layer (platform/socket.h), -1 for none; every
// socket is close-on-exec and never a standard descriptor. Every socket made here gets
// SO_REUSEADDR (1), then SO_LINGER (on, 2 seconds).
//
// The sockets library needs no start on this host: SockStartup only keeps the started flag
// that SockCleanup tests, so the start-up failure reports never occur.
//
// Connection retries wait with platform::sleep_ms and count their time-out on
// platform::monotonic_ms, so tests replace both (platform::set_clock_hooks).
#pragma once

#include <cstdint>
#include <string>

namespace batch {

// The default port of the batch server.
inline constexpr int kDefaultBatchPort = 3602;
// The longest local host name kept (without its terminator).
inline constexpr int kHostNameCacheLength = 127;

// Starts the sockets library once per process; 0.
int SockStartup();
// ZF_NOTOPEN (-12) when not started; otherwise closes the socket unless it is -1, clears the
// started flag and returns 0.
int SockCleanup(int socket);

// The local host name cut at its first '.', cached at the first call (at most 127
// characters) and never refreshed. Copies it into the buffer (at most size - 1 characters,
// always terminated; the size is limited to 128) and returns the cache; when the host name
// cannot be read, copies "none" and returns nullptr (the next call tries again). A null buffer
// or a size of 0 only fills the cache.
const char* GetLocalHostName(char* buffer, int size);
// The same as a text: the cached name, or "none".
std::string LocalHostName();

// Waits until the socket is readable; seconds < 0 waits without limit. 1 readable, 0 time-out,
// -1 error.
int SockWaitReadable(int socket, int seconds);
// The same in milliseconds (the waits of the timing table).
int SockWaitReadableMs(int socket, std::int64_t ms);

// One send call: the number of bytes accepted, or ZF_WRITE (-26) after the error report for
// "send".
int SockSend(int socket, const void* buffer, int n, int flags);
// One receive call: the number of bytes received (0 when the peer has closed), or ZF_READ
// (-25) after the error report for "recv".
int SockRecv(int socket, void* buffer, int n, int flags);

// Prints on standard error "Socket error (%s) : " with the direction, then the error's line:
// "WSAEINTR\n" (10004), "WSAEACCES\n" (10013), "WSAEFAULT\n" (10014), "WSAEINVAL\n" (10022),
// "WSAEWOULDBLOCK\n" (10035), "WSAEINPROGRESS\n" (10036), "WSAENOTSOCK\n" (10038),
// "WSAEMSGSIZE\n" (10040), "WSAEOPNOTSUPP\n" (10045), "WSAENETDOWN\n" (10050),
// "WSAENETRES\n" (10052), "WSAECONNABORTED\n" (10053), "WSAECONNRESET\n" (10054),
// "WSAENOBUFS\n" (10055), "WSAENOTCONN\n" (10057), "WSAESHUTDOWN\n" (10058),
// "WSANOTINITIALISED\n" (10093), any other "Unknown WSA error %d\n".
void PrintWsaError(int error, const char* direction);
// The text PrintWsaError prints.
std::string WsaErrorText(int error, const char* direction);

// The last socket error (the Windows number, platform/socket.h).
int SockLastError();
// Closes the socket (nothing for -1); 0, or -1 when the close failed.
int SockClose(int socket);

// The server's listening socket on the port, bound to every local address, with the longest
// backlog the host allows (SOMAXCONN); or
// ZF_NOTOPEN (-12, no socket), -1 (options refused or listen failed), ZF_OPEN (-14, bind
// failed), ZF_NOTFOUND (-21, the bound address cannot be read) or ZF_BADUNIT (-11, the bound
// port differs from the one asked for, as for port 0 or one outside 1 to 65535). Each
// failure is reported on standard error as "<label>: <the host's error text>" with the
// labels "(server) socket ", "(server) setsockopt ", "(server) bind ", "(server)
// getsockname ", "(server) listen ". A listening process ignores SIGPIPE from then on.
int SockListen(int port);

// A socket connected to the host and port: ZF_SYNTAX (-31) for no host or a port outside 1
// to 65535 (without touching the network); ZF_NOTFOUND (-21) when the host cannot be
// resolved (the first IPv4 address is used); then attempts every second: ZF_NOTOPEN (-12)
// when no socket can be made, ZF_TYPE (-33) when the options are refused (reported as
// "(client) setsockopt "), ZF_OPEN (-14) when an attempt fails once `seconds` have passed
// since the first one. seconds = -1 retries for the demon's stand-by limit (the timing
// table's, 300 s), never for ever. Each attempt is
// bounded by the reply time of the timing table and by the time left (at least 0.1 s); a
// connection made gets TCP keep-alive.
int SockConnect(const char* host, int port, int seconds);

}  // namespace batch
