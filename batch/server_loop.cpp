#include "batch/server_loop.h"

#include <algorithm>
#include <string>
#include <vector>

#include "batch/saved_state.h"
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
  std::vector<char> in;       // the message so far (grown as its bytes come)
  std::size_t need = kHeaderSize;
  std::string out;            // the reply
  std::size_t sent = 0;
  std::int64_t deadline_ms = 0;
  std::int64_t opened_ms = 0;
  std::uint64_t pass = 0;     // the pass that accepted it
  // For the traces of the reply.
  int peer = -1;
  int type = 0;
  int count = 0;
  std::string host;
  bool trace_reply = false;
  // A message handled in this pass, answered once the pass is saved.
  bool answering = false;
  int made = 0;
  int message_type = 0;
  BatchMessage reply;
};

std::vector<Connection> g_connections;
// The stand-by messages posted since the last pass (Server_Post_Message), merged into the
// table between passes: a handler that posts one never adds to the table that the pass
// holds references into.
std::vector<Connection> g_posted;
// The stand-by messages posted during a pass, sent once its changes are saved.
std::vector<Connection> g_held;
int g_handled = 0;
std::uint64_t g_pass = 0;
bool g_listener_ready = false;
int g_listener = -1;

constexpr std::size_t kReadChunk = 65536;

std::int64_t now_ms() { return platform::monotonic_ms(); }
std::int64_t stall_ms() { return std::int64_t(GetTransferStallLimit()) * 1000; }

void close_connection(Connection& c) {
  if (c.fd >= 0) SockClose(c.fd);
  c.fd = -1;
  std::vector<char>().swap(c.in);
}

// What a connection's unfinished message holds.
std::size_t unfinished_bytes(const Connection& c) {
  return c.fd >= 0 && !c.writing && !c.in.empty() ? c.in.capacity() : 0;
}
std::size_t all_unfinished_bytes() {
  std::size_t n = 0;
  for (const Connection& c : g_connections) n += unfinished_bytes(c);
  return n;
}

// Past the cap on the bytes of unfinished messages, the oldest connection with one is closed
// until the rest fits; false when `current` (the connection just read) was closed.
bool keep_under_cap(const Connection& current) {
  std::size_t held = all_unfinished_bytes();
  bool current_open = true;
  while (held > kMaxUnfinishedBytes) {
    Connection* oldest = nullptr;
    for (Connection& c : g_connections)
      if (unfinished_bytes(c) && (!oldest || c.opened_ms < oldest->opened_ms)) oldest = &c;
    if (!oldest) break;
    BTRACE(kDebugErrors, "(S) connection %d from %s dropped : unfinished messages hold %lld bytes (at most %lld)\n",
           oldest->fd, platform::ipv4_text(oldest->address).c_str(), static_cast<long long>(held),
           static_cast<long long>(kMaxUnfinishedBytes));
    held -= unfinished_bytes(*oldest);
    if (oldest == &current) current_open = false;
    close_connection(*oldest);
  }
  return current_open;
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

// The message of a connection made whole: handled as the host program handles one, its answer
// kept until the pass is saved (answer_message). Returns false when the connection is done
// (closed or kept by the library).
bool handle_message(Connection& c) {
  Server_SetPeerAddress(c.address);
  const int r = Parse_Message(c.in.data(), c.in.size());
  std::vector<char>().swap(c.in);
  if (r == core::ZF_BADMODE) {
    Get_Message().header.type = ZLM_CMD_BADPROTOCOL;
  } else if (r < 0) {
    close_connection(c);
    return false;
  }
  ++g_handled;
  const int made = Server_Make_Message(c.fd, c.reply);
  if (made == 1) {  // kept for the stand-by: the library owns the socket now
    Free_Message(c.reply, 1);
    c.fd = -1;
    return false;
  }
  c.peer = Server().peer;
  c.host = Get_Message().header.host.str();
  c.message_type = Get_Message().header.type;
  c.made = made;
  c.answering = true;
  return true;
}

// Sends the answer of a message handled in the pass; `kept`: the pass's changes were saved
// (else an answer of a change is refused). False when the connection is done.
bool answer_message(Connection& c, bool kept) {
  c.answering = false;
  if (!kept && AnswersAChange(c.message_type)) c.made = Server_RefuseChange(c.message_type, c.host, c.made, c.reply);
  c.type = c.reply.header.type;
  c.count = c.reply.header.count;
  c.trace_reply = true;
  std::string bytes = EncodeServerMessage(c.reply);
  Free_Message(c.reply, 1);
  if (c.made == 2) Server_Request_End();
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
    // The buffer grows with what came, at most doubling and never past what the message
    // needs (never reserved for what the header claims before its bytes come).
    const std::size_t size = c.in.size() + std::size_t(r);
    if (size > c.in.capacity()) c.in.reserve(std::max(size, std::min(c.need, 2 * c.in.capacity())));
    c.in.insert(c.in.end(), buffer, buffer + r);
    if (c.in.size() == std::size_t(kHeaderSize) && c.need == std::size_t(kHeaderSize))
      c.need += std::size_t(MessageBodyBytes(reinterpret_cast<const unsigned char*>(c.in.data())));
    if (c.in.size() >= c.need) return handle_message(c);
    if (!keep_under_cap(c)) return false;
  }
}

// Accepts every connection that waits, as far as the table has room, and reads at once what
// each has sent, into `fresh` (a burst of clients is served in the pass that takes it: their
// messages are handled, saved and answered with the pass's others). At most a full backlog and
// a table a pass, so that clients that keep coming never hold the loop. Nothing is removed from
// the table here (the pass holds its places): a connection closed for room is only closed.
void accept_waiting(int listener, std::vector<Connection>& fresh) {
  const int most = platform::socket_max_backlog() + kMaxConnections;
  const auto open = [](const Connection& c) { return c.fd >= 0; };
  for (int k = 0; k < most; ++k) {
    const auto held = std::count_if(g_connections.begin(), g_connections.end(), open) +
                      std::count_if(fresh.begin(), fresh.end(), open);
    if (held >= kMaxConnections) {
      // Room for the newcomer: the oldest connection silent for the idle grace goes (one
      // accepted in this pass never); without one the newcomers wait in the backlog.
      const std::int64_t silent_since = now_ms() - kIdleGraceMs;
      auto idle = std::find_if(g_connections.begin(), g_connections.end(), [&](const Connection& c) {
        return c.fd >= 0 && !c.started && !c.writing && c.pass < g_pass && c.opened_ms <= silent_since;
      });
      if (idle == g_connections.end()) return;
      BTRACE(kDebugErrors, "(S) idle connection %d from %s closed for a new one\n", idle->fd,
             platform::ipv4_text(idle->address).c_str());
      close_connection(*idle);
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
    c.pass = g_pass;
    fresh.push_back(std::move(c));
    // Handling a message adds nothing to the table (posted messages wait in g_posted).
    if (!read_some(fresh.back())) close_connection(fresh.back());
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
  ++g_pass;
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

  // Every message that is ready is handled, the pass is saved once, then answered.
  Server_BeginPass();
  const int before = g_handled;
  std::vector<bool> done(polled, false);
  for (std::size_t i = 0; i < polled; ++i) {
    Connection& c = g_connections[i];
    const platform::SocketPoll& p = polls[i + 1];
    if (c.fd < 0) {  // closed in this pass (the cap on unfinished messages)
      done[i] = true;
      continue;
    }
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
  // The newcomers, in the same pass.
  std::vector<Connection> fresh;
  if (polls[0].readable) accept_waiting(listener, fresh);
  const bool saved = Server_EndPass();
  for (std::size_t i = 0; i < polled; ++i) {
    Connection& c = g_connections[i];
    if (!done[i] && c.fd >= 0 && c.answering && !answer_message(c, saved)) done[i] = true;
  }
  for (Connection& c : fresh)
    if (c.fd >= 0 && c.answering) answer_message(c, saved);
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
  kept.reserve(g_connections.size() + fresh.size());
  for (std::size_t i = 0; i < g_connections.size(); ++i)
    if ((i >= polled || !done[i]) && g_connections[i].fd >= 0) kept.push_back(std::move(g_connections[i]));
  for (Connection& c : fresh)
    if (c.fd >= 0) kept.push_back(std::move(c));
  g_connections.swap(kept);
  merge_posted();
  return g_handled - before;
}

namespace {
// Sends a posted message now; false when the socket failed at once.
bool send_posted(Connection c) {
  c.deadline_ms = now_ms() + stall_ms();
  const Sent sent = send_now(c);
  if (sent == Sent::pending) {  // the rest goes on the next passes
    g_posted.push_back(std::move(c));
    return true;
  }
  SockClose(c.fd);
  return sent == Sent::whole;
}
}  // namespace

bool Server_Post_Message(int socket, const BatchMessage& message, int peer, const std::string& lost_trace) {
  Connection c;
  c.fd = socket;
  c.peer = peer;
  platform::socket_set_nonblocking(socket, true);
  c.writing = true;
  c.out = EncodeServerMessage(message);
  if (Server_InPass()) {  // sent once the pass is saved
    c.host = lost_trace;
    g_held.push_back(std::move(c));
    return true;
  }
  return send_posted(std::move(c));
}

void Server_ReleasePosts(bool send) {
  std::vector<Connection> held;
  held.swap(g_held);
  for (Connection& c : held) {
    if (send) {
      const std::string lost = c.host;
      c.host.clear();
      if (!send_posted(std::move(c)) && !lost.empty()) Debug_Trace(0xFFF, lost);
      continue;
    }
    // Not sent: the socket goes back to its demon's stand-by (the next stand-by pass answers).
    DemonEntry* d = c.peer >= 0 && c.peer < kMaxDemons ? &Server().demons[c.peer] : nullptr;
    if (d && d->registered() && d->standby < 0) d->standby = c.fd;
    else SockClose(c.fd);
  }
}

int Server_OpenConnections() { return int(g_connections.size() + g_posted.size()); }

std::size_t Server_UnfinishedBytes() { return all_unfinished_bytes(); }

int Server_PendingReplies() {
  const auto writing = [](const Connection& c) { return c.writing; };
  return int(std::count_if(g_connections.begin(), g_connections.end(), writing) +
             std::count_if(g_posted.begin(), g_posted.end(), writing));
}

void Server_CloseConnections() {
  for (Connection& c : g_connections) close_connection(c);
  for (Connection& c : g_posted) close_connection(c);
  for (Connection& c : g_held) close_connection(c);
  g_connections.clear();
  g_posted.clear();
  g_held.clear();
  g_listener_ready = false;
  g_listener = -1;
}

}  // namespace batch
