// The batch server: a library of operations driven by a host program. It keeps the queue of
// submitted tasks (waitlist.h), knows the task demons that are connected, gives each work zone
// to one demon (server_zones.h), hands tasks to demons one zone at a time and answers the
// clients' commands.
//
// The host program:
//   1. Server_Init once: the listening socket (0 or more) or a failure.
//   2. For every connection waiting on the listening socket: Server_Accept gives the
//      connection with its message read (or a failure: nothing to answer), then
//      Server_Make_Message (socket, reply):
//        0  send the reply with Server_Send_Message, which closes the socket;
//        1  the library keeps the socket for stand-by: neither answer nor close it;
//        2  an end was requested: send the reply as for 0 and begin ending;
//        <0 the stand-by could not be entered: the reply may be sent as for 0.
//      Free the reply's records with Free_Message (reply, reset) after sending.
//   3. Server_StandBy regularly (at least once every few seconds).
//   4. While ending: keep serving until Server_Timeout returns 1, then Server_End.
//
// Changes. A message whose answer tells the peer that the queue changed (a submission, a
// suspend, resume, zone kill or zone on top, a task given on a zone check, acknowledged or
// ended) is answered as done only once the task file holds the change: the saved state and
// the group commit of the messages of one pass are those of saved_state.h.
//
// Peers. The address of the connection being handled is noted by Server_Accept. A demon is
// bound to the address it registered from: a demon message naming it from another address is
// refused (ZLM_REPLY_ERROR, kRefusedPeer). KILLSERVER, KILLALL and DEBUG are taken from a
// local address or an administrator address only, KILLDEMON also from the named demon's own
// address. Connections from addresses outside the allowed networks (when any are set) are
// closed unread.
//
// Times stored or sent (submission and start times, holds, the header time) are
// platform::wall_seconds; elapsed time (the demons' contact intervals and silences, the end
// wait) is platform::monotonic_ms in whole seconds, so a step of the wall clock never makes a
// demon look down. Tests replace both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/protocol.h"
#include "batch/timings.h"
#include "batch/waitlist.h"

namespace batch {

inline constexpr int kMaxDemons = 32;
inline constexpr int kMaxZones = 640;
inline constexpr int kDefaultZonesAllowed = 20;
// The server's times (a new demon's interval, the down grace, the stand-by answer, the end
// wait and the holds) are those of the timing table, batch/timings.h.
// The status of a message refused for its peer address.
inline constexpr int kRefusedPeer = -13;
// The status of a change refused because the task file could not take it (the change is
// undone: the queue stays the one the file holds). The client library reports -13 as the
// outcome of the request.
inline constexpr int kUnsavedStatus = -13;

// ZoneCheck values.
enum : unsigned char { kCheckUnknown = 0, kCheckOk = 1, kCheckInvalid = 2 };

struct DemonEntry {
  std::string host;        // empty: a free entry
  int standby = -1;        // the kept request connection; -1 none
  int nb_used = 0;         // zones attributed to the demon
  int zones_allowed = kDefaultZonesAllowed;
  int killdemon = 0;       // 0 none, 1 requested, -1 the end message was sent
  wtask* offered = nullptr;
  std::int64_t last_contact = 0;
  int interval = timings().initial_interval_seconds;
  std::uint32_t address = 0;  // the peer address it registered from (host order); 0 unknown
  bool registered() const { return !host.empty(); }
};

struct ZoneUsage {
  std::string zone;                // empty: a free entry
  std::optional<std::string> cmd;  // the command attributed with the zone
  std::string id;
  int demon = -1;
  int sent = 0;
  int kill = 0;
  wtask* run_wtask = nullptr;
  bool used() const { return !zone.empty(); }
};

// The server's process-wide state.
struct ServerState {
  DemonEntry demons[kMaxDemons];
  ZoneUsage zones[kMaxZones];
  unsigned char zone_check[kMaxDemons][kMaxZones] = {};
  int listen_socket = -1;
  int unhandled = 0;
  bool end_flag = false;
  std::int64_t end_wait_start = 0;
  std::int64_t last_command = 0;
  int peer = -1;                   // traces: -1 a client, a demon index, -3 unregistered
  std::uint32_t peer_address = 0;  // the address of the connection being handled
};
ServerState& Server();

// Access policy: networks ("a.b.c.d" or "a.b.c.d/n") from which connections are taken
// (none set: every peer) and administrator addresses. Returns false for a malformed entry.
bool Server_Allow(std::string_view network);
bool Server_Admin(std::string_view network);
void Server_ClearAccess();
bool Server_HasAllowList();
bool Server_IsAllowed(std::uint32_t address);
bool Server_IsAdmin(std::uint32_t address);
// The address of the connection being handled (Server_Accept notes it).
void Server_SetPeerAddress(std::uint32_t address);

int Server_Init();
int Server_Accept(int listen_socket);
int Server_Make_Message(int socket, BatchMessage& reply);
int Server_Send_Message(int socket, BatchMessage& reply);
int Server_StandBy();
int Server_Timeout();
void Server_Request_End();
int Server_End(int listen_socket);
int IsDemonMessage(int type);

// The answer to a change whose pass could not be saved: ZLM_REPLY_ERROR with kUnsavedStatus
// (reported on standard error and under 0x800); a socket kept for the stand-by (result 1)
// stays kept. Returns the message's new result.
int Server_RefuseChange(int type, const std::string& host, int result, BatchMessage& reply);

// The dispatchers (Server_Make_Message calls them).
int Server_Client_Command(int socket, BatchMessage& reply);
int Server_Demon_Message(int socket, BatchMessage& reply);

// The contact estimate of a demon after a message at `now`.
int NextInterval(int interval, std::int64_t dt);

// Writes a message on a socket (header and the records of its type) within one send
// deadline; true when it all went.
bool WriteMessage(int socket, const BatchMessage& message, int peer);
// The bytes of a message as the server sends it.
std::string EncodeServerMessage(const BatchMessage& message);
// The traces of a reply sent (r: 0 or ZF_WRITE) and of a peer lost while sending to it.
void TraceReplySent(int type, int count, const std::string& host, int r);
void TraceLostPeer(const std::string& host, int peer);

// Appends the text to the trace file batch.dbg while it is open (debug bit 0x2000).
void Server_TraceFile(const std::string& text);

// The debug dumps of a zone and of a host (the texts the debug command prints).
std::string DumpZone(std::string_view zone, std::string_view id);
std::string DumpHost(std::string_view host);

// Stops the tasks of a demon found down or ending: its queued tasks that are not Paused, its
// offered task and the running tasks of its zones become Stopped until now + 60, the last two
// back at the head of the queue.
void StopDemonTasks(int demon);

}  // namespace batch
