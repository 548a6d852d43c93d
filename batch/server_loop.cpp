#include "batch/server_loop.h"

#include <algorithm>
#include <string>
#include <vector>

#include "batch/server.h"
#include "batch/server_trace.h"
#include "batch/sockets.h"
#include "batch/timings.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/socket.h"

ZLM_IDENT("server_loop.cpp ZLM")

namespace batch {

namespace {

using server_trace::s;

struct Connection {
  int fd = -1;
  std::uint32_t address = 0;
  bool writing = false;
  bool started = false;       // a first byte has come
  std::string in;             // the message so far
  std::size_t need = kHeaderSize;
  std::string out;            // the reply
  std::size_t sent = 0;
  std::int64_t deadline_ms = 0;
  std::int64_t opened_ms = 0;
  // For the traces of the reply.
  int peer = -1;
  int type = 0;
  int count = 0;
  std::string host;
  bool trace_reply = false;
};

std::vector<Connection> g_connections;
// The stand-by messages posted since the last pass (Server_Post_Message), merged into the
// table between passes: a handler that posts one never adds to the table that the pass
// holds references into.
std::vector<Connection> g_posted;
int g_handled = 0;
bool g_listener_ready = false;
int g_listener = -1;

constexpr std::size_t kReadChunk = 65536;

std::int64_t now_ms() { return platform::monotonic_ms(); }
std::int64_t stall_ms() { return std::int64_t(GetTransferStallLimit()) * 1000; }

void close_connection(Connection& c) {
  if (c.fd >= 0) SockClose(c.fd);
  c.fd = -1;
}

enum class Sent { whole, pending, failed };

// Sends what the socket takes now: the whole reply, some of it (the rest waits for room),
// or a failure.
Sent send_now(Connection& c) {
  while (c.sent < c.out.size()) {
    const long long r = platform::socket_send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent,
                                              platform::socket_flag_dont_wait());
    if (r > 0) {
      c.sent += std::size_t(r);
      continue;
    }
    return r < 0 && SockLastError() == 10035 ? Sent::pending : Sent::failed;
  }
  return Sent::whole;
}

// send_now with the traces of the outcome; true when the connection is done (the reply whole
// or the socket failed).
bool push_out(Connection& c) {
  const Sent sent = send_now(c);
  if (sent == Sent::pending) return false;
  if (sent == Sent::failed && !c.trace_reply)
    BTRACE(kDebugErrors, "(S) stand-by message lost on socket %d [id %d]\n", c.fd, c.peer);
  if (sent == Sent::failed && c.trace_reply && c.sent < std::size_t(kHeaderSize)) TraceLostPeer(c.host, c.peer);
  if (c.trace_reply) TraceReplySent(c.type, c.count, c.host, sent == Sent::whole ? 0 : core::ZF_WRITE);
  return true;
}

// Starts sending a reply on the connection; false when it is already done (sent or lost).
bool start_reply(Connection& c, std::string bytes) {
  c.writing = true;
  c.out = std::move(bytes);
  c.sent = 0;
  c.deadline_ms = now_ms() + stall_ms();
  return !push_out(c);
}

// The message of a connection made whole: handled as the host program handles one.
// Returns false when the connection is done (closed or kept by the library).
bool handle_message(Connection& c) {
  Server_SetPeerAddress(c.address);
  const int r = Parse_Message(c.in.data(), c.in.size());
  std::string().swap(c.in);
  if (r == core::ZF_BADMODE) {
    Get_Message().header.type = ZLM_CMD_BADPROTOCOL;
  } else if (r < 0) {
    close_connection(c);
    return false;
  }
  BatchMessage reply;
  ++g_handled;
  const int made = Server_Make_Message(c.fd, reply);
  if (made == 1) {  // kept for the stand-by: the library owns the socket now
    c.fd = -1;
    return false;
  }
  c.peer = Server().peer;
  c.type = reply.header.type;
  c.count = reply.header.count;
  c.host = Get_Message().header.host.str();
  c.trace_reply = true;
  std::string bytes = EncodeServerMessage(reply);
  Free_Message(reply, 1);
  if (made == 2) Server_Request_End();
  if (!start_reply(c, std::move(bytes))) {
    close_connection(c);
    return false;
  }
  return true;
}

// Reads what waits on the connection; false when it is done.
bool read_some(Connection& c) {
  char buffer[kReadChunk];
  for (;;) {
    const std::size_t want = std::min(kReadChunk, c.need - c.in.size());
    const long long r = platform::socket_recv(c.fd, buffer, want, platform::socket_flag_dont_wait());
    if (r < 0 && SockLastError() == 10035) return true;  // nothing more now
    if (r <= 0) {  // closed or failed before the message was whole
      BTRACE(kDebugErrors, "(S) connection %d from %s ended after %d bytes\n", c.fd,
             platform::ipv4_text(c.address).c_str(), int(c.in.size()));
      close_connection(c);
      return false;
    }
    if (!c.started) {
      // From its first byte on the whole message must come within the stall limit.
      c.started = true;
      c.deadline_ms = now_ms() + stall_ms();
    }
    c.in.append(buffer, std::size_t(r));
    if (c.in.size() == std::size_t(kHeaderSize) && c.need == std::size_t(kHeaderSize)) {
      const long long body = MessageBodyBytes(reinterpret_cast<const unsigned char*>(c.in.data()));
      c.need += std::size_t(body);
      if (body > 0) c.in.reserve(c.need);
    }
    if (c.in.size() >= c.need) return handle_message(c);
  }
}

void accept_waiting(int listener) {
  for (int k = 0; k < kMaxConnections; ++k) {
    if (int(g_connections.size()) >= kMaxConnections) {
      // Room for the newcomer: the oldest connection that has sent nothing goes.
      auto idle = std::find_if(g_connections.begin(), g_connections.end(),
                               [](const Connection& c) { return !c.started && !c.writing; });
      if (idle == g_connections.end()) return;
      BTRACE(kDebugErrors, "(S) idle connection %d from %s closed for a new one\n", idle->fd,
             platform::ipv4_text(idle->address).c_str());
      close_connection(*idle);
      g_connections.erase(idle);
    }
    const int fd = platform::socket_accept(listener);
    if (fd < 0) return;  // none waits (or a failure the next pass sees again)
    const auto peer = platform::socket_peer_ipv4(fd);
    const std::uint32_t address = peer ? *peer : 0;
    if (!Server_IsAllowed(address)) {
      BTRACE(kDebugErrors, "(S) connection from %s refused\n", platform::ipv4_text(address).c_str());
      SockClose(fd);
      continue;
    }
    platform::socket_set_linger_off(fd);
    platform::socket_set_nonblocking(fd, true);
    Connection c;
    c.fd = fd;
    c.address = address;
    c.opened_ms = now_ms();
    c.deadline_ms = c.opened_ms + std::int64_t(timings().reply_seconds) * 1000;
    g_connections.push_back(std::move(c));
  }
}

}  // namespace

namespace {
// The posted messages join the table (only between the steps of a pass that hold no
// reference into it).
void merge_posted() {
  for (Connection& c : g_posted) g_connections.push_back(std::move(c));
  g_posted.clear();
}
}  // namespace

int Server_Serve(int listener, std::int64_t wait_ms) {
  if (listener != g_listener || !g_listener_ready) {
    g_listener = listener;
    g_listener_ready = platform::socket_set_nonblocking(listener, true);
  }
  merge_posted();
  std::vector<platform::SocketPoll> polls(g_connections.size() + 1);
  polls[0].socket = listener;
  polls[0].want_read = true;
  std::int64_t wait = wait_ms;
  const std::int64_t t0 = now_ms();
  for (std::size_t i = 0; i < g_connections.size(); ++i) {
    const Connection& c = g_connections[i];
    polls[i + 1].socket = c.fd;
    polls[i + 1].want_read = !c.writing;
    polls[i + 1].want_write = c.writing;
    wait = std::min(wait, std::max<std::int64_t>(0, c.deadline_ms - t0));
  }
  const std::size_t polled = g_connections.size();
  if (platform::socket_poll(polls.data(), polls.size(), wait) < 0) return 0;

  const int before = g_handled;
  std::vector<bool> done(polled, false);
  for (std::size_t i = 0; i < polled; ++i) {
    Connection& c = g_connections[i];
    const platform::SocketPoll& p = polls[i + 1];
    if (p.failed) {
      close_connection(c);
      done[i] = true;
      continue;
    }
    if (!c.writing && p.readable) {
      if (!read_some(c)) done[i] = true;
    } else if (c.writing && p.writable) {
      if (push_out(c)) {
        close_connection(c);
        done[i] = true;
      }
    }
  }
  // Deadlines.
  const std::int64_t t = now_ms();
  for (std::size_t i = 0; i < polled; ++i) {
    Connection& c = g_connections[i];
    if (done[i] || c.fd < 0 || t < c.deadline_ms) continue;
    if (c.writing) {
      BTRACE(kDebugErrors, "\n\n(Send) time-out on socket %d [id %d] : sent %d bytes\n\n", c.fd, c.peer,
             int(c.sent));
      if (c.trace_reply) {
        if (c.sent < std::size_t(kHeaderSize)) TraceLostPeer(c.host, c.peer);
        TraceReplySent(c.type, c.count, c.host, core::ZF_WRITE);
      }
    } else {
      BTRACE(kDebugErrors, "(S) connection %d from %s closed : %s in time (%d bytes)\n", c.fd,
             platform::ipv4_text(c.address).c_str(), c.started ? "message not whole" : "nothing received",
             int(c.in.size()));
    }
    close_connection(c);
    done[i] = true;
  }
  std::vector<Connection> kept;
  kept.reserve(g_connections.size());
  for (std::size_t i = 0; i < g_connections.size(); ++i)
    if ((i >= polled || !done[i]) && g_connections[i].fd >= 0) kept.push_back(std::move(g_connections[i]));
  g_connections.swap(kept);
  merge_posted();
  if (polls[0].readable) accept_waiting(listener);
  return g_handled - before;
}

bool Server_Post_Message(int socket, const BatchMessage& message, int peer) {
  Connection c;
  c.fd = socket;
  c.peer = peer;
  platform::socket_set_nonblocking(socket, true);
  c.writing = true;
  c.out = EncodeServerMessage(message);
  c.deadline_ms = now_ms() + stall_ms();
  const Sent sent = send_now(c);
  if (sent == Sent::pending) {  // the rest goes on the next passes
    g_posted.push_back(std::move(c));
    return true;
  }
  SockClose(socket);
  return sent == Sent::whole;
}

int Server_OpenConnections() { return int(g_connections.size() + g_posted.size()); }

int Server_PendingReplies() {
  const auto writing = [](const Connection& c) { return c.writing; };
  return int(std::count_if(g_connections.begin(), g_connections.end(), writing) +
             std::count_if(g_posted.begin(), g_posted.end(), writing));
}

void Server_CloseConnections() {
  for (Connection& c : g_connections) close_connection(c);
  for (Connection& c : g_posted) close_connection(c);
  g_connections.clear();
  g_posted.clear();
  g_listener_ready = false;
  g_listener = -1;
}

}  // namespace batch
