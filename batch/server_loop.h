// The batch server's connections, served without waiting on one peer while another is ready:
// one readiness wait (poll) over the listening socket and every open connection, each
// connection with its own deadline.
//
// A connection accepted must bring its first byte within the reply time of the timing table
// and its whole message within the stall limit from that byte; its reply must go whole
// within the stall limit. A peer that misses its deadline is a lost peer: its connection is
// closed (traced under 0x800) and the others are served meanwhile, so that idle or stalled
// peers never add up and a request is answered within the one-message bounds however many
// of them are open. At most kMaxConnections connections are read at once; past that the
// oldest one that has sent nothing for kIdleGraceMs is closed to make room (when none has,
// the newcomers wait in the listening socket's backlog, whose length is the host's longest,
// for a later pass: a burst of clients that connect before they ask is served, none of them
// closed for another). Each pass accepts every connection waiting, as far as there is room,
// and reads at once what each newcomer has sent. Accepted sockets linger not: a close never blocks the server.
//
// Receiving. A message's buffer grows with the bytes that come, never with the count its
// header claims. The buffers of the messages not yet whole, all connections together, hold
// at most kMaxUnfinishedBytes: past it the oldest connection with an unfinished message is
// closed (traced under 0x800).
//
// The stand-by messages the server sends on a demon's kept socket go the same way
// (Server_Post_Message): written at once when the socket takes them, else finished by the
// next passes within their deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "batch/protocol.h"

namespace batch {

inline constexpr int kMaxConnections = 64;
// How long an accepted connection may stay silent before it may be closed to make room.
inline constexpr std::int64_t kIdleGraceMs = 1000;
// The bytes the unfinished messages of all connections may hold together: room for three of
// the largest messages at once.
inline constexpr std::size_t kMaxUnfinishedBytes = 64u << 20;
static_assert(kMaxUnfinishedBytes >=
              3 * (std::size_t(kHeaderSize) + std::size_t(kMaxListRecords) * std::size_t(kExecuteRecordSize)));

// One pass: waits at most wait_ms for something to do, then accepts what waits on the
// listening socket, reads what has come, handles every message made whole (the host
// program's rules: an answer, a socket kept for the stand-by, an end requested), sends what
// can go and closes what has missed its deadline. Returns the number of messages handled.
int Server_Serve(int listen_socket, std::int64_t wait_ms);
// Sends the message on the socket and closes it once sent (or lost); false when the socket
// fails at once. The peer number serves the traces. Within a pass the message is held until
// the pass is saved (true); `lost_trace` is then traced under 0xFFF if the socket fails at once.
bool Server_Post_Message(int socket, const BatchMessage& message, int peer, const std::string& lost_trace = {});
// Within a pass (saved_state.h) a posted message is held, and Server_EndPass releases it:
// sent when `send`, else its socket goes back to the demon's stand-by (or is closed).
void Server_ReleasePosts(bool send);
// The connections open now (being read or answered), and those of them being answered.
int Server_OpenConnections();
int Server_PendingReplies();
// The bytes the buffers of the unfinished messages hold now.
std::size_t Server_UnfinishedBytes();
// Closes every open connection.
void Server_CloseConnections();

}  // namespace batch
