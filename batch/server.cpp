/*
 * Turns one received batch message into one answer and keeps the server's tables in step with it.
 * A connection is accepted and read into the buffer behind Get_Message(), then the message goes by
 * its number to the client switch or to the demon handler table, which change the shared g_state
 * and fill the reply that is sent back. A handler's result steers what follows: 0 leaves a reply
 * to send, 1 keeps the socket for a demon on stand-by, 2 reports an accepted request to end the
 * server. Kept sockets are served later by the stand-by pass, which also finds silent demons.
 * Start-up must come first, since it empties the tables and takes the port before it loads the
 * saved tasks, and the shutdown saves the queue before it empties them again.
 */
#include "batch/server.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "batch/functions.h"
#include "batch/saved_state.h"
#include "batch/requests.h"
#include "batch/server_loop.h"
#include "batch/server_trace.h"
#include "batch/server_zones.h"
#include "batch/sockets.h"
#include "core/hooks.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "core/ident.h"

ZLM_IDENT("server.cpp ZLM")

namespace batch {

namespace {

ServerState g_state;
// Opened and closed by debug_command as the kDebugTraceFile bit changes, and closed by Server_End.
// Server_TraceFile drops its text while the file is not open.
platform::File g_trace_file;

struct Network {
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
};
// The two lists read differently when empty: no entry in g_allow lets every peer connect, while no
// entry in g_admin adds no administrator beyond the machine's own addresses.
std::vector<Network> g_allow;
std::vector<Network> g_admin;

using server_trace::elapsed_now;
using server_trace::name_of;
using server_trace::now;
using server_trace::s;
void trace_file(const std::string& text) { Server_TraceFile(text); }

// A network as "a.b.c.d" or "a.b.c.d/n": exactly four dotted numbers of 0 to 255 (one to
// three digits each) and an optional prefix length of 0 to 32; anything else is none.
std::optional<Network> parse_network(std::string_view text) {
  std::string_view address = text;
  int bits = 32;
  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    const std::string_view b = text.substr(slash + 1);
    // The limits on length and digits come before std::stoi, which would throw on an empty or
    // non-numeric text. "/" and "/+8" are refused here, "/33" by the range test below.
    if (b.empty() || b.size() > 2 || b.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    bits = std::stoi(std::string(b));
    if (bits > 32) return std::nullopt;
    address = text.substr(0, slash);
  }
  std::uint32_t a = 0;
  int parts = 0;
  std::size_t pos = 0;
  for (;;) {
    // Takes one number per turn, up to the next dot or the end of the text. An empty piece, as in
    // "10..1.2", is refused by the test below.
    const std::size_t end = address.find('.', pos);
    const std::string_view p = address.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const int v = std::stoi(std::string(p));
    if (v > 255) return std::nullopt;
    a = (a << 8) | std::uint32_t(v);
    // The fourth number ends the address: a dot after it (with or without more) is refused.
    if (++parts == 4) {
      if (end != std::string_view::npos) return std::nullopt;
      break;
    }
    // The text ended before the fourth number, as in "10.1.2", so it is no address.
    if (end == std::string_view::npos) return std::nullopt;
    pos = end + 1;
  }
  Network n;
  // A shift of a 32-bit value by 32 is undefined in C++, so the prefix length 0 gets its mask
  // directly. With 24 bits the shift is by 8 and the mask 0xFFFFFF00.
  n.mask = bits == 0 ? 0 : (0xFFFFFFFFu << (32 - bits));
  // Clearing the host bits here is what the comparison in in() relies on; an address kept with
  // them would match nothing under a shorter mask.
  n.address = a & n.mask;
  return n;
}

bool in(const std::vector<Network>& list, std::uint32_t a) {
  for (const Network& n : list)
    if ((a & n.mask) == n.address) return true;
  return false;
}

// A peer whose commands may end the server, every demon or set the debug level.
bool is_admin_peer() {
  // An address of 0 means that Server_Accept could not read the peer's address, so it is not put
  // to the local address test.
  const std::uint32_t a = g_state.peer_address;
  return (a && platform::is_local_ipv4(a)) || in(g_admin, a);
}

void error(BatchMessage& reply, int status) {
  // An error reply has no field of its own for the status: it travels in the header's count.
  reply.header.type = ZLM_REPLY_ERROR;
  reply.header.count = status;
}

void make_register(BatchMessage& reply) {
  reply.header.type = ZLM_REPLY_REGISTER;
  reply.header.count = 1;
}

BatchMessage new_reply(int type, int count) { return New_Request(type, count); }

void reset_tables() {
  ServerState& st = g_state;
  // The socket and the offered task must go before the entry is overwritten, because the
  // assignment below drops the handle and the pointer they are reached by. A standby of -1 means
  // that no socket is kept.
  for (DemonEntry& d : st.demons) {
    if (d.standby >= 0) SockClose(d.standby);
    FreeTask(d.offered);
    d = DemonEntry{};
  }
  for (int z = 0; z < kMaxZones; ++z) FreeZoneEntry(z);
  // Zero is the value that both dumps pass over as "nothing known", so no demon starts with a
  // result for a zone.
  std::memset(st.zone_check, 0, sizeof st.zone_check);
  FreeWaitList();
  InitWaitingZones();
  st.unhandled = 0;
  st.end_flag = false;
  st.end_wait_start = 0;
  st.peer = -1;
}

}  // namespace

ServerState& Server() { return g_state; }

void server_trace::end_message() {
  // The budget is copied and reset before the closing line is traced, so the next message starts
  // with a full budget and the line itself is not counted against the old one.
  TaskTraceBudget& b = task_budget();
  const TaskTraceBudget was = b;
  b = TaskTraceBudget{};
  if (was.left_masks && was.left_out > 0)
    Debug_Trace(was.left_masks, core::format("(S) traces of %d more tas%s left out\n", was.left_out,
                                             was.left_out == 1 ? "k" : "ks"));
}

void Server_TraceFile(const std::string& text) {
  if (Debug_Mask(kDebugTraceFile) && g_trace_file.is_open()) g_trace_file.write(text.data(), text.size());
}

bool Server_Allow(std::string_view network) {
  // A text that parse_network refuses leaves the list as it was and is reported by false.
  auto n = parse_network(network);
  if (!n) return false;
  g_allow.push_back(*n);
  return true;
}
bool Server_Admin(std::string_view network) {
  auto n = parse_network(network);
  if (!n) return false;
  g_admin.push_back(*n);
  return true;
}
void Server_ClearAccess() {
  g_allow.clear();
  g_admin.clear();
}
bool Server_HasAllowList() { return !g_allow.empty(); }
bool Server_IsAllowed(std::uint32_t a) { return g_allow.empty() || in(g_allow, a); }
bool Server_IsAdmin(std::uint32_t a) { return in(g_admin, a); }
void Server_SetPeerAddress(std::uint32_t a) { g_state.peer_address = a; }

int NextInterval(int d, std::int64_t dt) {
  // Moves a demon's expected interval towards the time dt just measured. From half of d upwards it
  // is their average rounded up: d = 10 and dt = 20 give 31 / 2 = 15.
  if (2 * dt >= d) return int((d + dt + 1) / 2);
  // A short gap takes off only half of itself, so one quick contact does not halve the interval: d
  // = 10 and dt = 2 give 10 - 1 = 9, and dt = 0 leaves 10.
  return int(d - (dt + 1) / 2);
}

// --- the host program's operations --------------------------------------------------------------

int Server_Init() {
  Init_Server_Address(nullptr, -1);
  SockStartup();
  reset_tables();
  // Must follow reset_tables, since the image of the saved state is taken from the tables as they
  // are at this moment, and precede the load, whose tasks come on top of it.
  ResetSavedState();
  const int sock = SockListen(Get_Server_Port());
  g_state.listen_socket = sock;
  // Without the port the start ends here, before the save folders and the task file are touched.
  // Another server may be using them.
  if (sock < 0) return sock;
  // A save cut short by the end of an earlier server leaves its private folder. Removed only
  // once this server holds the port (the folder's name holds it), so never a live server's.
  RemoveStaleSaveFolders();
  if (TaskFileExists()) {
    // The load runs between the same two calls as a message, so the traces about its tasks share
    // one budget and those left out are counted in one line.
    server_trace::begin_message();
    const int n = LoadTaskFile();
    server_trace::end_message();
    if (n > 0)
      BPRINT("\n\nServer loaded %d tas%s from %s !\n\n", n, n == 1 ? "k" : "ks", TaskFileName().c_str());
  }
  return sock;
}

int Server_Accept(int listen_socket) {
  // Returns the socket with a message ready in Get_Message(), or a negative status. On the
  // failures after this point the socket has been closed already, so the caller has nothing to
  // release.
  const int fd = platform::socket_accept(listen_socket);
  if (fd < 0) return core::ZF_NOTOPEN;
  const auto peer = platform::socket_peer_ipv4(fd);
  // Kept in g_state because the rights checks of the handlers read it later. It holds the address
  // of the last accepted peer until the next accept or Server_SetPeerAddress.
  g_state.peer_address = peer ? *peer : 0;
  // Tested before anything is read, so a refused peer cannot hold the server for the time a
  // message is allowed to take.
  if (!Server_IsAllowed(g_state.peer_address)) {
    BTRACE(kDebugErrors, "(S) connection from %s refused\n", platform::ipv4_text(g_state.peer_address).c_str());
    SockClose(fd);
    return core::ZF_OPEN;
  }
  const int r = Lecture_Message(fd, timings().reply_seconds);
  // This failure keeps the socket open so that the peer gets an answer. The type is replaced by
  // one that Server_Client_Command answers with ZF_BADMODE.
  if (r == core::ZF_BADMODE) {
    Get_Message().header.type = ZLM_CMD_BADPROTOCOL;
    return fd;
  }
  if (r < 0) {
    SockClose(fd);
    return r;
  }
  return fd;
}

// The range decides the routing in Server_Make_Message: a demon message numbered outside 201 to
// 210 would reach the client switch instead of the handler table.
int IsDemonMessage(int type) { return type >= 201 && type <= 210 ? 1 : 0; }

int Server_Make_Message(int socket, BatchMessage& reply) {
  Free_Message(reply, 1);
  // The reply starts as an error with status 0, so a handler that returns without filling it does
  // not answer OK by accident.
  reply = new_reply(ZLM_REPLY_ERROR, 0);
  // The value -1 stands for a client. Server_Demon_Message replaces it by the demon's index, or by
  // -3 for a peer that is no registered demon, and TraceLostPeer words its line by it.
  g_state.peer = -1;
  server_trace::begin_message();
  const int type = Get_Message().header.type;
  // Handed alone (not within a pass of the host program's loop), the message is a pass.
  const bool own_pass = !Server_InPass();
  // Does nothing when the caller's loop has a pass open, so the message then joins that pass and
  // its change is saved with the others.
  Server_BeginPass();
  Server_NoteMessage(type);
  int result = IsDemonMessage(type) ? Server_Demon_Message(socket, reply) : Server_Client_Command(socket, reply);
  // The order of the tests matters: Server_EndPass runs only for a pass opened here, as ending the
  // loop's pass would save and post too early. A failed save turns the reply into an error only
  // for messages that answer a change.
  if (own_pass && !Server_EndPass() && AnswersAChange(type))
    result = Server_RefuseChange(type, Get_Message().header.host.str(), result, reply);
  server_trace::end_message();
  return result;
}

int Server_RefuseChange(int type, const std::string& host, int result, BatchMessage& reply) {
  // The type and host come as arguments instead of from Get_Message(), so the function also serves
  // when that buffer holds another message by now.
  BTRACE(kDebugErrors, "(S) message %d from %s refused : the task queue could not be saved (change undone)\n", type,
         s(host));
  platform::write_stderr("batch server: message " + std::to_string(type) + " from " + host +
                         " answered with error " + std::to_string(kUnsavedStatus) +
                         ": the task queue could not be saved, the change is undone\n");
  if (result == 1) return 1;  // a socket kept for the stand-by stays kept: the stand-by pass answers
  // The reply built for the change is released first, since the arrays it holds describe something
  // that was undone. The new one carries only the status, and the result becomes 0 so that it is
  // sent.
  Free_Message(reply, 0);
  reply = new_reply(ZLM_REPLY_ERROR, kUnsavedStatus);
  reply.header.time = std::int32_t(g_state.last_command);
  return 0;
}

std::string EncodeServerMessage(const BatchMessage& m) {
  const ByteOrder order = NativeByteOrder();
  // The header comes first at its fixed size, and WriteMessage depends on this layout when it
  // splits the bytes again.
  std::string bytes(std::size_t(kHeaderSize), '\0');
  EncodeHeader(m.header, reinterpret_cast<unsigned char*>(bytes.data()), order);
  // For types with a body, count must be the number of records in the matching array. For types
  // that are a header alone it may carry a status instead, which is why it is read only in the
  // cases that append records.
  const int n = m.header.count;
  switch (m.header.type) {
    case 1: bytes += EncodeArray(m.execute, n, order); break;
    case 11: case 101: case 107: case 108: bytes += EncodeArray(m.host_zone, n, order); break;
    case 103: bytes += EncodeArray(m.host_task, n, order); break;
    // These two carry one leading host_zone record that count does not include: a count of 3 means
    // one host_zone record followed by three zone_task records.
    case 104: case 105:
      bytes += EncodeArray(m.host_zone, 1, order);
      bytes += EncodeArray(m.zone_task, n, order);
      break;
    case 106: case 109: bytes += EncodeArray(m.task, n, order); break;
    case 100: case 102: case 110: break;
    // An unknown type is traced but still encoded, as its header alone.
    default:
      BTRACE(0xC00, "(Server_Send_Message) unknown type %d\n", m.header.type);
      break;
  }
  return bytes;
}

void TraceLostPeer(const std::string& host, int peer) {
  // Here -1 is a client, -3 a demon without an entry, and another value the index of a registered
  // demon.
  if (peer == -1) BTRACE(0xFFF, "(S) Lost connection with client %s\n", s(host));
  else BTRACE(0xFFF, "(S) Lost connection with demon %s [%sregistered]\n", s(host), peer == -3 ? "not " : "");
}

bool WriteMessage(int socket, const BatchMessage& m, int peer) {
  const std::string bytes = EncodeServerMessage(m);
  SendDeadline deadline;  // one bound for the whole message
  // The header goes out on its own, so a peer that has gone is noticed before the body is tried. A
  // partial write counts as a failure, because the peer could not make out the rest.
  if (Send_Buffer(socket, bytes.data(), kHeaderSize, 0, peer) != kHeaderSize) {
    TraceLostPeer(Get_Message().header.host.str(), peer);
    return false;
  }
  // A message without records gives a body of 0 bytes, and the comparison then holds when
  // Send_Buffer returns 0.
  const int body = int(bytes.size()) - kHeaderSize;
  return Send_Buffer(socket, bytes.data() + kHeaderSize, body, 0, peer) == body;
}

void TraceReplySent(int type, int count, const std::string& host, int r) {
  // Traces only. Each line has its own mask, so a debug level can show, say, the task traffic
  // without the lists; r is 0 or ZF_WRITE.
  switch (type) {
    case ZLM_CMD_EXECUTE: BTRACE(0x80, "(S) send ZLM_CMD_EXECUTE to %s [%d]\n", s(host), r); break;
    case ZLM_CMD_KILLDEMON: BTRACE(0x80, "(S) send ZLM_CMD_KILLDEMON to %s [%d]\n", s(host), r); break;
    case ZLM_REPLY_EXECUTE: BTRACE(0x40, "(S) send ZLM_REPLY_EXECUTE to %s [%d]\n", s(host), r); break;
    case ZLM_REPLY_OK: BTRACE(0xC, "(S) send OK to %s\n", s(host)); break;
    case ZLM_REPLY_LISTBYHOST: BTRACE(0x4, "(S) send ZLM_REPLY_LISTBYHOST to %s [%d]\n", s(host), r); break;
    case ZLM_REPLY_LISTBYZONE: BTRACE(0x4, "(S) send ZLM_REPLY_LISTBYZONE to %s [%d]\n", s(host), r); break;
    case ZLM_REPLY_LISTHOSTS: BTRACE(0x4, "(S) send ZLM_REPLY_LISTHOSTS to %s [%d]\n", s(host), r); break;
    case ZLM_REPLY_LISTZONES: BTRACE(0x4, "(S) send ZLM_REPLY_LISTZONES to %s [%d]\n", s(host), r); break;
    case ZLM_REPLY_KILLZONE: BTRACE(0x40, "(S) send ZLM_REPLY_KILLZONE to %s [%d]\n", s(host), r); break;
    case ZLM_REPLY_KILLTASK: BTRACE(0x8, "(S) send %d ZLM_REPLY_KILLTASK to %s [%d]\n", count, s(host), r); break;
    case ZLM_REPLY_CHECKZONE: BTRACE(0x80, "(S) send %d ZLM_REPLY_CHECKZONE to %s [%d]\n", count, s(host), r); break;
    case ZLM_REPLY_REGISTER: BTRACE(0xC0, "(S) send ZLM_REPLY_REGISTER to %s\n", s(host)); break;
    default: BTRACE(0xC0, "(S) send UNKNOWN to %s\n", s(host)); break;
  }
}

int Server_Send_Message(int socket, BatchMessage& reply) {
  // The trace host and the peer kind are taken from Get_Message() and g_state as they stand at the
  // call. The socket is closed whether or not the write succeeded, so the caller must not use it
  // again.
  const bool ok = WriteMessage(socket, reply, g_state.peer);
  TraceReplySent(reply.header.type, reply.header.count, Get_Message().header.host.str(), ok ? 0 : core::ZF_WRITE);
  SockClose(socket);
  return ok ? 0 : core::ZF_WRITE;
}

// --- client commands ------------------------------------------------------------------------------

namespace {

void debug_command(const HostZoneRecord& r) {
  // The record's status field carries the wanted level. The trace file is brought in line with it
  // first, then the level is set, then the zone or host named in the record is dumped to standard
  // output.
  const unsigned level = unsigned(r.status);
  if (g_trace_file.is_open() && !(level & kDebugTraceFile)) g_trace_file.close();
  unsigned new_level = level;
  if (!g_trace_file.is_open() && (level & kDebugTraceFile)) {
    g_trace_file = platform::File::open("batch.dbg", platform::open_write | platform::open_create |
                                                       platform::open_append | platform::open_private);
    if (!g_trace_file.is_open()) {
      BPRINT("\n\tFAILED to create debug file %s !\n\n", "batch.dbg");
      // When the file cannot be opened its bit is taken out of the new level, so the level does
      // not announce a trace file that is not there. The other bits still take effect.
      new_level &= ~unsigned(kDebugTraceFile);
    }
  }
  BPRINT("Debug Level : %lu -> %lu\n", static_cast<unsigned long>(Get_Debug_Level()),
        static_cast<unsigned long>(new_level));
  Set_Debug_Level(new_level);
  if (!r.zone.empty()) platform::write_stdout(DumpZone(r.zone.view(), r.id.view()));
  else platform::write_stdout(DumpHost(r.host.view()));
  BPRINT("\n");
  if (CountWaitingZones() > 0) {
    BPRINT("Unregistered Zones (%d) :\n", CountWaitingZones());
    std::string id;
    int listed = 0;
    // The walk goes on from the zone and id that the last call gave back, so both must stay
    // unchanged between turns. The loop counts all zones but prints only the first kTracedTasks.
    for (auto z = NextWaitingZone(nullptr, id); z; z = NextWaitingZone(&*z, id))
      if (listed++ < server_trace::kTracedTasks) BPRINT("\t%s [%s]\n", z->c_str(), id.c_str());
    if (listed > server_trace::kTracedTasks) BPRINT("\t(%d more)\n", listed - server_trace::kTracedTasks);
    BPRINT("\n");
  }
}

// The record a command needs, or nullptr after the error reply.
template <class R>
const R* first_record(const std::vector<R>& records, BatchMessage& reply) {
  // The count comes from the peer's header and the vector from what was decoded, so both must show
  // a record. The pointer returned leads into the current message and is good only as long as that
  // message is.
  if (Get_Message().header.count < 1 || records.empty()) {
    error(reply, core::ZF_SYNTAX);
    return nullptr;
  }
  return &records.front();
}

}  // namespace

int Server_Client_Command(int /*socket*/, BatchMessage& reply) {
  ServerState& st = g_state;
  // This local name hides the function in() above, so a network test in this function has to go
  // through is_admin_peer().
  BatchMessage& in = Get_Message();
  const int type = in.header.type;
  int result = 0;
  switch (type) {
    case ZLM_CMD_EXECUTE: {
      // Set before the command is checked, so a refused command counts as activity as well. The
      // debug and list commands leave the time alone, and the reply still reports it.
      st.last_command = now();
      if (in.header.count < 1 || in.execute.empty()) {
        error(reply, core::ZF_SYNTAX);
        break;
      }
      UnhandledZones();
      const int r = QueueTasks(reply);
      if (r < 0) {
        // QueueTasks works directly on the reply, so whatever it had put there is released before
        // the error takes its place.
        Free_Message(reply, 0);
        error(reply, r);
      }
      break;
    }
    case ZLM_CMD_SUSPEND:
    case ZLM_CMD_RESUME: {
      st.last_command = now();
      const TaskRecord* r = first_record(in.task, reply);
      if (!r) break;
      const std::string cmd = r->cmd.str(), zone = r->zone.str(), id = r->id.str();
      const int x = type == ZLM_CMD_SUSPEND ? SuspendTask(cmd, zone, id) : ResumeTask(cmd, zone, id);
      // A failure ends the command here, so the zone's tasks are paused or released only after the
      // first call has accepted the request.
      if (x < 0) {
        error(reply, x);
        break;
      }
      if (type == ZLM_CMD_SUSPEND) PauseZoneTasks(zone, id, cmd);
      else UnpauseZoneTasks(zone, id, cmd);
      reply.header.type = ZLM_REPLY_OK;
      break;
    }
    case ZLM_CMD_DEBUG: {
      const HostZoneRecord* r = first_record(in.host_zone, reply);
      if (!r) break;
      // Tested after the record, so a message without one is answered with ZF_SYNTAX whoever sent
      // it.
      if (!is_admin_peer()) {
        error(reply, kRefusedPeer);
        break;
      }
      debug_command(*r);
      reply.header.type = ZLM_REPLY_OK;
      break;
    }
    case ZLM_CMD_LISTBYHOST: {
      const HostZoneRecord* r = first_record(in.host_zone, reply);
      if (r) ListTaskByHost(r->host.view(), reply);
      break;
    }
    case ZLM_CMD_LISTBYZONE: {
      const HostZoneRecord* r = first_record(in.host_zone, reply);
      if (r) ListTaskByZone(r->zone.view(), r->id.view(), 1, reply);
      break;
    }
    case ZLM_CMD_KILLZONE: {
      st.last_command = now();
      const HostZoneRecord* r = first_record(in.host_zone, reply);
      if (!r) break;
      // A status other than 0 in the record is passed on as a flag. DeleteZone fills the reply
      // itself, so no OK is set here.
      DeleteZone(r->zone.view(), r->id.view(), r->status != 0, reply);
      break;
    }
    case ZLM_CMD_KILLDEMON: {
      st.last_command = now();
      const HostZoneRecord* r = first_record(in.host_zone, reply);
      if (!r) break;
      const int d = FindDemon(r->host.view());
      // An unknown host must be turned away before the next test, which uses d as an index.
      if (d < 0) {
        error(reply, core::ZF_NOTFOUND);
        break;
      }
      // Besides an administrator, a peer at the demon's own registered address may stop that
      // demon.
      if (!is_admin_peer() && st.peer_address != st.demons[d].address) {
        error(reply, kRefusedPeer);
        break;
      }
      // Only a mark: the demon is told when it next asks for work or pings, or by Server_StandBy
      // when its socket is kept. The mark then becomes -1, meaning that it has been told.
      st.demons[d].killdemon = 1;
      reply.header.type = ZLM_REPLY_OK;
      break;
    }
    case ZLM_CMD_KILLSERVER:
    case ZLM_CMD_KILLALL:
      st.last_command = now();
      if (!is_admin_peer()) {
        error(reply, kRefusedPeer);
        break;
      }
      // Nothing stops here. Server_Timeout reads the flag and decides when the wait for the demons
      // is over.
      st.end_flag = true;
      // A demon already at -1 has been sent its order, and setting it back to 1 would send the
      // order a second time.
      if (type == ZLM_CMD_KILLALL)
        for (DemonEntry& d : st.demons)
          if (d.registered() && d.killdemon != -1) d.killdemon = 1;
      reply.header.type = ZLM_REPLY_OK;
      result = 2;
      break;
    case ZLM_CMD_LISTHOSTS: Make_DemonList(reply); break;
    case ZLM_CMD_LISTZONES: Make_ZoneList(reply); break;
    case ZLM_CMD_ZONEONTOP: {
      st.last_command = now();
      const HostZoneRecord* r = first_record(in.host_zone, reply);
      if (!r) break;
      ZoneOnTop(r->zone.view(), r->id.view());
      UnhandledZones();
      reply.header.type = ZLM_REPLY_OK;
      break;
    }
    case ZLM_CMD_BADPROTOCOL:
      // The type comes from Server_Accept, which sets it when the message could not be read in a
      // known form.
      error(reply, core::ZF_BADMODE);
      st.peer = -3;
      break;
    default:
      BTRACE(0xC00, "(Server_Make_Message) unknown type %d sent by %s\n", type, in.header.host.str().c_str());
      error(reply, core::ZF_SYNTAX);
      st.peer = -3;
      break;
  }
  reply.header.time = std::int32_t(st.last_command);
  return result;
}

// --- demon messages -----------------------------------------------------------------------------

void StopDemonTasks(int demon) {
  // Puts what a lost or leaving demon had in hand back in the queue, held as stopped for a time.
  // The queued tasks are walked first, before the offered and running ones are pushed, so the walk
  // does not meet those again.
  ServerState& st = g_state;
  DemonEntry& d = st.demons[demon];
  // One moment is taken for all the tasks: at 1000 with a hold of 300 seconds they all carry a
  // restart time of 1300.
  const std::int64_t restart = now() + timings().stop_hold_seconds;
  server_trace::TaskTraces traces;
  for (wtask* p = NextHostTask(d.host, nullptr); p; p = NextHostTask(d.host, p)) {
    traces.next();
    // A paused task keeps its state, because marking it stopped would replace the pause with a
    // hold that ends by itself.
    if (p->state == kTaskPaused) continue;
    BTRACE(0xF0, "STOPPING task '%s' in zone %s [%s] (demon %s)\n", s(p->cmd), s(p->zone), s(p->id), s(d.host));
    p->state = kTaskStopped;
    p->restart_time = restart;
  }
  if (wtask* o = d.offered) {
    // The demon's pointer is cleared before the task is pushed, so the task has one holder at a
    // time. The running tasks below are treated in the same way.
    d.offered = nullptr;
    BTRACE(0xF0, "STOPPING active task '%s' in zone %s [%s] (demon %s)\n", s(o->cmd), s(o->zone), s(o->id), s(d.host));
    o->state = kTaskStopped;
    o->restart_time = restart;
    PushTask(o);
  }
  for (ZoneUsage& u : st.zones) {
    if (!u.used() || u.demon != demon || !u.run_wtask) continue;
    wtask* t = u.run_wtask;
    u.run_wtask = nullptr;
    BTRACE(0xF0, "STOPPING running task '%s' in zone %s [%s] (demon %s)\n", s(t->cmd), s(t->zone), s(t->id), s(d.host));
    t->state = kTaskStopped;
    t->restart_time = restart;
    t->held_running = false;
    PushTask(t);
  }
}

namespace {

// The offered task or a new one for the demon: CHECKZONE for its zone, else the stand-by.
int GiveTaskOrStandBy(int socket, const std::string& host, int d, BatchMessage& reply) {
  DemonEntry& e = g_state.demons[d];
  // A task already offered comes before a new one, so a demon that asks again without having
  // acknowledged is led back to the same task.
  wtask* t = e.offered;
  if (!t) {
    t = GetTaskForHost(host);
    // The last argument is 0 here and 1 in Dmn_CheckZone, where the command really goes out. Until
    // then the task stays in the queue and is not yet offered.
    if (t) SetZoneUsage(t->zone, t->id, &t->cmd, 0);
  }
  if (t) {
    Make_CheckZone(reply, t->zone, t->id);
    return 0;
  }
  const int r = SetDemonSocket(host, socket);
  if (r < 0) {
    BTRACE(0xF0, "(S) Demon %s asked something, but failed to enter stand-by (error %d)\n", s(host), r);
    reply.header.type = ZLM_REPLY_OK;
    // The reply is an OK whose count holds the negative error, and the same value is returned.
    reply.header.count = r;
    return r;
  }
  BTRACE(0xF, "(S) No task for demon %s : stand-by mode\n", s(host));
  // Tells the caller to keep the socket open: there is no reply to send now, and Server_StandBy
  // will use the socket later.
  return 1;
}

bool holds_sent_zone(int d) {
  for (const ZoneUsage& u : g_state.zones)
    if (u.used() && u.demon == d && u.sent) return true;
  return false;
}

int Dmn_CheckZone(int socket, const std::string& host, int d, BatchMessage& reply) {
  // Works in two steps: it first stores what the demon reports about the zones it tested, then
  // picks a task and answers by what is now known of that task's zone.
  ServerState& st = g_state;
  BatchMessage& in = Get_Message();
  // The smaller of the announced and the decoded number is used, so a count larger than the array
  // cannot lead past its end.
  const int n = std::min<int>(in.header.count, int(in.task.size()));
  // Remembers the zones reported as reachable even when no entry could be made for them, since the
  // task chosen below may lie in one of them.
  std::vector<std::pair<std::string, std::string>> reachable;
  server_trace::TaskTraces traces;
  for (int k = 0; k < n; ++k) {
    traces.next();
    const TaskRecord& r = in.task[std::size_t(k)];
    const std::string zone = r.zone.str(), id = r.id.str();
    if (zone.empty()) continue;
    const bool ok = r.value == 1;
    if (ok) reachable.emplace_back(zone, id);
    int z = FindZone(zone, id);
    if (z < 0) {
      // A zone without an entry needs one before a result can be stored. A reachable zone is asked
      // for this host by name, another is left to the general choice; if that gives a different
      // demon, this report has no place and is skipped.
      const int a = ok ? AttributeZoneToHost(host, zone, id) : AttributeZone(zone, id, nullptr);
      if (a != d) {
        BTRACE(0xC00, "(S) Zone %s attributed to host %s has no number (%d)\n", s(zone), s(host), a);
        continue;
      }
      z = FindZone(zone, id);
      if (z < 0) continue;
    }
    st.zone_check[d][z] = ok ? kCheckOk : kCheckInvalid;
    BTRACE(kDebugErrors, "Demon %s checked zone %s [%s] : %s\n", s(host), s(zone), s(id), ok ? "OK" : "INVALID");
  }
  DemonEntry& e = st.demons[d];
  // The choice is made after the results are stored, so the check just reported can already decide
  // it.
  wtask* t = e.offered ? e.offered : GetTaskForHost(host);
  if (!t) {
    const int r = SetDemonSocket(host, socket);
    if (r < 0) return r;
    BTRACE(0xF, "(S) No task for checking demon %s ?! Stand-by mode\n", s(host));
    return 1;
  }
  // The task's zone need not be among those just reported, so it may still have no entry.
  int z = FindZone(t->zone, t->id);
  if (z < 0) {
    bool reach = false;
    for (const auto& [zone, id] : reachable) reach = reach || (zone == t->zone && SameZoneId(id, t->id));
    const int a = reach ? AttributeZoneToHost(host, t->zone, t->id) : AttributeZone(t->zone, t->id, nullptr);
    // A negative value means that nobody could take the zone, another index that a different demon
    // did. Either way this demon gets a plain OK and no command.
    if (a != d) {
      if (a < 0) BTRACE(0xF, "Demon %s is checking zone %s [%s], which cannot be attributed\n", s(host), s(t->zone), s(t->id));
      else BTRACE(0xF, "Demon %s is checking zone %s [%s], which has been attributed to %s\n", s(host), s(t->zone),
             s(t->id), s(st.demons[a].host));
      reply.header.type = ZLM_REPLY_OK;
      return 0;
    }
    BTRACE(0xF, "Zone %s [%s] attributed to %s : asking for a check\n", s(t->zone), s(t->id), s(host));
    Make_CheckZone(reply, t->zone, t->id);
    return 0;
  }
  // A reference into the table, because the last branch corrects the stored value through it.
  unsigned char& check = st.zone_check[d][z];
  if (check == kCheckOk) {
    BTRACE(0xF, "Zone %s [%s] is OK for %s : giving command %s\n", s(t->zone), s(t->id), s(host), s(t->cmd));
    Make_Execute(reply, *t);
    SetZoneUsage(t->zone, t->id, &t->cmd, 1);
    // A task fresh from the queue moves to the demon's offered slot, so it cannot be given to a
    // second demon. One already offered stays there and is simply sent again.
    if (t != e.offered) {
      UnlinkTask(t);
      e.offered = t;
    }
  } else if (check == kCheckInvalid) {
    BTRACE(0xF, "Zone %s [%s] is INVALID for %s : modify command %s\n", s(t->zone), s(t->id), s(host), s(t->cmd));
    // An offered task goes back to the queue first, so that the demon no longer holds it when its
    // zone is given to another.
    if (t == e.offered) {
      e.offered = nullptr;
      PushTask(t);
    }
    // Copies, because ModifyAttribution receives the task and the names are still needed after it.
    const std::string zone = t->zone, id = t->id;
    ModifyAttribution(t, zone, id, host);
    // When no demon is known to reach the zone, it is pushed back so that the zones behind it get
    // their turn.
    if (FindCheckedDemon(zone, id) < 0) PushZoneBack(zone, id);
    reply.header.type = ZLM_REPLY_OK;
  } else if (check == kCheckUnknown) {
    BTRACE(0xF, "Zone %s [%s] is UNKNOWN for %s : asking for a check (cmd %s)\n", s(t->zone), s(t->id), s(host), s(t->cmd));
    Make_CheckZone(reply, t->zone, t->id);
  } else {
    BTRACE(0xF, "Invalid ZoneCheck value (%d) in zone %s [%s] for %s : auto-correction\n", int(check), s(t->zone),
      s(t->id), s(host));
    // With the value back at unknown, the next time this task comes up the demon is asked for a
    // check.
    check = kCheckUnknown;
    reply.header.type = ZLM_REPLY_OK;
  }
  return 0;
}

void Dmn_Acknowledge(const std::string& host, int d, const TaskRecord& r, BatchMessage& reply) {
  // Settles which task the demon means and makes it the zone's running task. Contradictions with
  // the tables are answered by a request to register; otherwise the task is looked for in the
  // offered slot, then as the running one, then in the queue, and at last it is made again from
  // the record.
  ServerState& st = g_state;
  const std::string cmd = r.cmd.str(), zone = r.zone.str(), id = r.id.str();
  trace_file(core::format("Task '%s' in zone '%s' running on %s\n\n", s(cmd), s(zone), s(host)));
  if (d < 0) {
    BTRACE(0x600, "Unknown demon %s acknowledging command %s (%s, %s)\n", s(host), s(cmd), s(zone), s(id));
    make_register(reply);
    return;
  }
  DemonEntry& e = st.demons[d];
  const int z = FindZone(zone, id);
  // Zone, id and command must all match the offered task. A demon that acknowledges something else
  // is out of step with the server, and its offered task is left in place.
  if (e.offered && !(e.offered->zone == zone && SameZoneId(e.offered->id, id) && e.offered->cmd == cmd)) {
    BTRACE(0x600, "Demon %s acknowledging a different command (%s in %s, %s)\n", s(host), s(cmd), s(zone), s(id));
    make_register(reply);
    return;
  }
  // After this test an acknowledge without an offered task has z >= 0, which the branches below
  // rely on when they index the zones.
  if (!e.offered && z < 0) {
    BTRACE(0x600, "Demon %s acknowledging command %s (unregistered zone %s, %s)\n", s(host), s(cmd), s(zone), s(id));
    make_register(reply);
    return;
  }
  if (z >= 0 && st.zones[z].run_wtask &&
      !(st.zones[z].run_wtask->cmd == cmd && SameZoneId(st.zones[z].run_wtask->id, id))) {
    const wtask* run = st.zones[z].run_wtask;
    BTRACE(0x600, "Demon %s acknowledging command %s (%s, %s)\n\tbut run_wtask is different : cmd %s in zone %s [%s]\n",
      s(host), s(cmd), s(zone), s(id), s(run->cmd), s(run->zone), s(run->id));
    make_register(reply);
    return;
  }
  wtask* t = nullptr;
  if (e.offered) {
    t = e.offered;
    e.offered = nullptr;
    // The zone has lost its entry since the task was offered, so there is nowhere to record it as
    // running. The task is freed and the demon still gets its OK.
    if (z < 0) {
      BTRACE(0x600, "UNREGISTERED zone %s [%s] (task %s) on demon %s !\n", s(zone), s(id), s(cmd), s(host));
      FreeTask(t);
      reply.header.type = ZLM_REPLY_OK;
      return;
    }
    BTRACE(0x600, "Demon %s has received command %s (%s, %s)\n", s(host), s(cmd), s(zone), s(id));
  } else if (st.zones[z].run_wtask) {
    t = st.zones[z].run_wtask;
    BTRACE(0x600, "Demon %s acknowledging running command %s (%s, %s)\n", s(host), s(cmd), s(zone), s(id));
  } else if ((t = FindTask(cmd, zone, id)) != nullptr) {
    // Taken out of the queue before it becomes the running task, or it would be given out again
    // while it runs.
    UnlinkTask(t);
    BTRACE(0x600, "Demon %s acknowledged command %s (%s, %s) found in the WaitList\n", s(host), s(cmd), s(zone), s(id));
  } else {
    // The demon runs something the server has no trace of, so the task is rebuilt from the record
    // with this host for both host arguments.
    t = NewTaskFromRecord(r, host, host);
    if (!t) {
      BTRACE(0x600, "Demon %s acknowledged unknown command %s (%s, %s) : failed to re-create it\n", s(host), s(cmd),
        s(zone), s(id));
      make_register(reply);
      return;
    }
    BTRACE(0x600, "Demon %s acknowledged unknown command %s (%s, %s) : re-created by the server\n", s(host), s(cmd),
      s(zone), s(id));
  }
  // The branches above all end with a task held by neither the queue nor the offered slot, so the
  // zone becomes its holder here. The time is that of the acknowledge, not of the offer.
  t->state = kTaskRunning;
  t->time = now();
  t->held_running = false;
  st.zones[z].run_wtask = t;
  reply.header.type = ZLM_REPLY_OK;
}

void Dmn_EndTask(const std::string& host, int d, const TaskRecord& r, BatchMessage& reply) {
  const std::string cmd = r.cmd.str(), zone = r.zone.str(), id = r.id.str();
  trace_file(core::format("Task '%s' in zone '%s' terminated\n\n", s(cmd), s(zone)));
  // A task that ends while it is still offered to its demon has run all the same (its
  // acknowledge was refused, as when the queue could not be saved): it ends here, never to be
  // given again.
  if (d >= 0) {
    DemonEntry& e = g_state.demons[d];
    if (e.offered && e.offered->cmd == cmd && e.offered->zone == zone && SameZoneId(e.offered->id, id)) {
      BTRACE(0xC00, "Demon %s has finished offered task '%s' in zone %s [%s]\n", s(host), s(cmd), s(zone), s(id));
      FreeTask(e.offered);
      e.offered = nullptr;
    }
  }
  // A task that StopDemonTasks had put back in the queue may have gone on running on its demon.
  // Its end removes that copy, which would otherwise restart after the hold.
  for (wtask* p = NextZoneTask(zone, id, nullptr); p; p = NextZoneTask(zone, id, p)) {
    if (p->cmd != cmd || p->state != kTaskStopped) continue;
    BTRACE(0xC00, "Demon %s has finished STOPPED task '%s' in zone %s [%s]\n", s(host), s(cmd), s(zone), s(id));
    UnlinkTask(p);
    FreeTask(p);
    // Needed after FreeTask: the next step of the loop would start from the freed task. So one
    // report ends at most one stopped task.
    break;
  }
  ReleaseZone(zone, id);
  if (d < 0) {
    BTRACE(0xC00, "Restarting STOPPED tasks attributed to unregistered demon %s :\n", s(host));
    server_trace::TaskTraces traces;
    // The demon is alive after all, so its stopped tasks need not wait out their hold: they go
    // back to ready or delayed at once, with the restart time cleared.
    for (wtask* p = NextHostTask(host, nullptr); p; p = NextHostTask(host, p)) {
      traces.next();
      if (p->state != kTaskStopped) continue;
      ReadyOrDelayed(p);
      p->restart_time = 0;
      BTRACE(0xC00, "\ttask '%s' in zone %s [%s] reactivated\n", s(p->cmd), s(p->zone), s(p->id));
    }
    make_register(reply);
  } else {
    DetachHeldZone(zone, id);
    reply.header.type = ZLM_REPLY_OK;
    // The count repeats the message's own type, which sets this OK apart from the others.
    reply.header.count = ZLM_DMN_ENDTASK;
  }
}

// One demon message being handled: its socket, the demon's host name and entry (or -1
// for an unknown demon), the message and the reply.
struct DemonCall {
  int socket;
  // The host, the message and the reply are references to objects of Server_Demon_Message and its
  // caller, so a call must not be kept after its handler returns.
  const std::string& host;
  int d;
  const BatchMessage& in;
  BatchMessage& reply;
};

int Demon_Asking_Something(DemonCall& c) {
  ServerState& st = g_state;
  UnhandledZones();
  if (c.d < 0) {
    make_register(c.reply);
    return 0;
  }
  DemonEntry& e = st.demons[c.d];
  // An order to end comes before new work. A demon at -1 that still asks is told again, with an
  // extra trace line.
  if (e.killdemon) {
    if (e.killdemon == -1)
      BTRACE(0xFFF, "\n\nDemon_Asking_Something : demon %s has killdemon == -1 !\n", s(c.host));
    Make_KillDemon(c.reply, c.host, 0, 0);
    e.killdemon = -1;
    return 0;
  }
  return GiveTaskOrStandBy(c.socket, c.host, c.d, c.reply);
}

int Dmn_Starting(DemonCall& c) {
  ServerState& st = g_state;
  const int n = c.in.header.count;
  if (c.d >= 0) {
    BTRACE(0xA00, "\nDemon %s is coming back !\n\n", s(c.host));
    // A demon that restarts while it held a zone reports what it runs.
    if (holds_sent_zone(c.d) || st.demons[c.d].offered) make_register(c.reply);
    else c.reply.header.type = ZLM_REPLY_OK;
  } else if (AcceptDemon(c.host)) {
    // Called with -1 to make the entry without keeping a socket. The value returned is the new
    // entry's index, or a negative error.
    const int d = SetDemonSocket(c.host, -1);
    if (d < 0) {
      error(c.reply, d);
      return 0;
    }
    // The count carries the number of zones the demon will take, held between 1 and kMaxTaskSlots:
    // 0 becomes 1, and a larger number becomes the maximum.
    st.demons[d].zones_allowed = n >= 1 && n <= kMaxTaskSlots ? n : (n < 1 ? 1 : kMaxTaskSlots);
    st.peer = d;
    make_register(c.reply);
  } else {
    // No entry could be accepted, so the demon is told to end, with ZF_BUSY and the number of
    // demons as the reason.
    Make_KillDemon(c.reply, c.host, core::ZF_BUSY, CountDemons());
    return 0;
  }
  // Reached by a returning demon and by a newly accepted one; the refused cases have returned
  // above.
  RestartDemonTasks(c.host);
  return 0;
}

int Dmn_Ending(DemonCall& c) {
  ServerState& st = g_state;
  // Must come before RemoveHost, because it finds the offered and running tasks through the
  // demon's entry and index.
  if (c.d >= 0) StopDemonTasks(c.d);
  const int r = RemoveHost(c.host);
  if (r < 0) error(c.reply, r);
  else c.reply.header.type = ZLM_REPLY_OK;
  ForgetHost(c.host);
  // The index set at the start of the message no longer names a demon, so the peer counts as
  // unregistered from here on.
  st.peer = -3;
  SaveTaskFile();
  return 0;
}

int Dmn_EndTask(DemonCall& c) {
  // Only checks that there is a record, then calls the longer function of the same name. Without
  // one, first_record has already written the error.
  if (const TaskRecord* r = first_record(c.in.task, c.reply)) Dmn_EndTask(c.host, c.d, *r, c.reply);
  return 0;
}

int Dmn_Acknowledge(DemonCall& c) {
  if (const TaskRecord* r = first_record(c.in.task, c.reply)) Dmn_Acknowledge(c.host, c.d, *r, c.reply);
  return 0;
}

int Dmn_Ping(DemonCall& c) {
  ServerState& st = g_state;
  if (c.d < 0) {
    make_register(c.reply);
    return 0;
  }
  DemonEntry& e = st.demons[c.d];
  // The order to end the demon comes before any kill of a single task, and both before the plain
  // OK. A ping gets one reply, so a second pending request waits for the next ping.
  if (e.killdemon) {
    Make_KillDemon(c.reply, c.host, 0, 0);
    e.killdemon = -1;
    return 0;
  }
  const int z = FindKillRequest(c.d);
  if (z >= 0) {
    ZoneUsage& u = st.zones[z];
    Make_KillTask(c.reply, u);
    // Cleared once it is in the reply, so that the same task is not killed again at the next ping.
    u.kill = 0;
    return 0;
  }
  c.reply.header.type = ZLM_REPLY_OK;
  return 0;
}

int Dmn_CheckZone(DemonCall& c) {
  if (c.d < 0) {
    BTRACE(kDebugErrors, "(DMNCHECKZONE) Asking demon %s to register\n", s(c.host));
    make_register(c.reply);
    return 0;
  }
  if (!first_record(c.in.task, c.reply)) return 0;
  return Dmn_CheckZone(c.socket, c.host, c.d, c.reply);
}

int Dmn_Register(DemonCall& c) {
  ServerState& st = g_state;
  Dmn_Register(c.reply, c.host);
  // The demon is looked up again because registering may have made its entry, while the peer value
  // set before the handler ran was found without it.
  st.peer = FindDemon(c.host) >= 0 ? FindDemon(c.host) : -3;
  return 0;
}

// The demon messages and their handlers.
struct DemonHandler {
  int type;
  int (*handle)(DemonCall&);
};
// A new demon message needs a line here and a number inside the range of IsDemonMessage; without a
// line it is answered as an unknown type.
constexpr DemonHandler kDemonHandlers[] = {
    {ZLM_DMN_ASKSOMETHING, Demon_Asking_Something},
    {ZLM_DMN_STARTING, Dmn_Starting},
    {ZLM_DMN_ENDING, Dmn_Ending},
    {ZLM_DMN_ENDTASK, Dmn_EndTask},
    {ZLM_DMN_ACKNOWLEDGE, Dmn_Acknowledge},
    {ZLM_DMN_PING, Dmn_Ping},
    {ZLM_DMN_CHECKZONE, Dmn_CheckZone},
    {ZLM_DMN_REGISTER, Dmn_Register},
};

}  // namespace

int Server_Demon_Message(int socket, BatchMessage& reply) {
  ServerState& st = g_state;
  BatchMessage& in = Get_Message();
  const int type = in.header.type;
  const std::string host = in.header.host.str();
  int d = FindDemon(host);
  st.peer = d >= 0 ? d : -3;
  if (host.empty()) {
    error(reply, core::ZF_SYNTAX);
    st.peer = -3;
    return 0;
  }
  // A demon is known by the address it registered from.
  if (d >= 0 && st.demons[d].address && st.demons[d].address != st.peer_address) {
    BTRACE(kDebugErrors, "(S) message %d for demon %s from %s refused (registered from %s)\n", type, s(host),
      platform::ipv4_text(st.peer_address).c_str(), platform::ipv4_text(st.demons[d].address).c_str());
    // Refused before the contact time is updated, so a message from another address does not count
    // as a sign of life from the demon.
    error(reply, kRefusedPeer);
    st.peer = -3;
    return 0;
  }
  if (d >= 0) {
    DemonEntry& e = st.demons[d];
    const std::int64_t t = elapsed_now();
    const std::int64_t dt = t - e.last_contact;
    const int before = e.interval;
    // Must be worked out from the old last_contact, which the next line replaces. The interval
    // learned here is what Server_StandBy later measures the demon's silence against.
    e.interval = NextInterval(e.interval, dt);
    e.last_contact = t;
    BTRACE(kDebugIntervals, "Demon %s : dT = %d, [%d -> %d]\n", s(host), int(dt), before, e.interval);
  }
  // Pings are left out because they come without any work being asked for, and would make an idle
  // server look active.
  if (type != ZLM_DMN_PING) st.last_command = now();
  DemonCall call{socket, host, d, in, reply};
  for (const DemonHandler& h : kDemonHandlers)
    if (h.type == type) return h.handle(call);
  BTRACE(0xC00, "(Server_Make_Message) unknown type %d sent by %s\n", type, s(host));
  error(reply, core::ZF_SYNTAX);
  st.peer = -3;
  return 0;
}

// --- the stand-by pass ----------------------------------------------------------------------------

int Server_StandBy() {
  // Goes once over the demons and does at most one thing for each: declare it down, or use its
  // kept socket for an order to end, a task kill, a zone check or a closing OK, in that order.
  // Returns the number of messages that were accepted for posting.
  ServerState& st = g_state;
  int sent = 0;
  server_trace::begin_message();
  // Closes the trace budget on leaving the function, after the last trace of the loop.
  struct EndTraces {
    ~EndTraces() { server_trace::end_message(); }
  } end_traces;
  // A save that failed is tried again first (the demons found down below are saved as they
  // are found: no peer is told of that change, so it is kept when it cannot be saved).
  if (TaskFileSaveFailed()) Server_SaveChanges();
  for (int i = 0; i < kMaxDemons; ++i) {
    DemonEntry& d = st.demons[i];
    if (!d.registered()) continue;
    const std::int64_t t = elapsed_now();
    const std::int64_t silent = t - d.last_contact;
    if (d.standby < 0) {
      // Only a demon without a kept socket can be found down this way. With an interval of 60 and
      // a grace of 30 seconds, 90 seconds of silence are still accepted and 91 are not.
      if (silent != 0 && silent > d.interval + timings().down_grace_seconds) {
        BTRACE(0xFFF, "\n\nDemon %s is probably down : not connected since %d seconds\n\n", s(d.host), int(silent));
        // A copy, because RemoveHost takes away the entry that d refers to. The tasks are stopped
        // before that, as they are found through the entry.
        const std::string host = d.host;
        StopDemonTasks(i);
        RemoveHost(host);
        Server_SaveChanges();
        st.last_command = now();
      }
      continue;
    }
    if (d.killdemon) {
      BatchMessage m = new_reply(0, 0);
      Make_KillDemon(m, d.host, 0, 0);
      if (Server_Post_Message(d.standby, m, i)) {
        BTRACE(0x80, "(S) send ZLM_CMD_KILLDEMON to %s (stand-by)\n", s(d.host));
        ++sent;
      } else {
        // Kept in French: the rest of the suite reads this line as it is.
        BTRACE(0xFFF, "(S) Detection du crash d'un demon en stand by : %s [SockHeader -> %d / %d sent]\n", s(d.host), 0,
          kHeaderSize);
      }
      // The socket was handed to Server_Post_Message, so the entry lets go of it whether or not
      // the post succeeded. Keeping the number could later write to a socket that belongs to
      // another peer.
      d.standby = -1;
      d.killdemon = -1;
      // The demon was silent by design while on stand-by. Without a fresh contact time the next
      // pass, finding no socket, would count all those seconds and could declare it down.
      d.last_contact = t;
      continue;
    }
    const int kz = FindKillRequest(i);
    if (kz >= 0) {
      ZoneUsage& u = st.zones[kz];
      BatchMessage m = new_reply(0, 0);
      Make_KillTask(m, u);
      if (Server_Post_Message(d.standby, m, i)) {
        BTRACE(0x80, "(S) send ZLM_REPLY_KILLTASK [zone %s, cmd %s] to %s (stand-by)\n", s(u.zone), s(*u.cmd), s(d.host));
        ++sent;
      } else {
        // Kept in French: the rest of the suite reads this line as it is.
        BTRACE(0xFFF, "(S) Detection du crash du demon %s [REPLY_KILLTASK]\n", s(d.host));
      }
      d.standby = -1;
      u.kill = 0;
      continue;
    }
    wtask* task = d.offered;
    if (!task) {
      task = GetTaskForHost(d.host);
      if (task) SetZoneUsage(task->zone, task->id, &task->cmd, 0);
    }
    if (task) {
      BatchMessage m = new_reply(0, 0);
      // Like a demon that asks for itself, one on stand-by is first sent a check of the zone; the
      // command follows when it reports back.
      Make_CheckZone(m, task->zone, task->id);
      if (Server_Post_Message(d.standby, m, i)) {
        BTRACE(0x80, "(S) send ZLM_REPLY_CHECKZONE to %s (stand-by)\n", s(d.host));
        ++sent;
      }
      d.standby = -1;
      st.last_command = now();
      continue;
    }
    // Nothing to give: after stand_by_answer_seconds the wait is closed with an OK, so the demon
    // has an answer and the socket is not held without end.
    if (silent >= timings().stand_by_answer_seconds) {
      BatchMessage m = new_reply(ZLM_REPLY_OK, 1);
      const int sock = d.standby;
      if (Server_Post_Message(sock, m, i)) {
        BTRACE(0x8, "sending OK to end standby [closing socket %d after %d seconds]\n", sock, int(silent));
        ++sent;
      } else {
        BTRACE(0xFFF, "failed to send OK ! [demon crashed ?] - socket %d closed after %d seconds\n", sock, int(silent));
      }
      d.standby = -1;
      d.last_contact = t;
    }
  }
  return sent;
}

int Server_Timeout() {
  ServerState& st = g_state;
  if (!st.end_flag) {
    // Clears the start of the wait, so that a later request to end is timed from its own
    // beginning.
    st.end_wait_start = 0;
    return 0;
  }
  const std::int64_t t = elapsed_now();
  if (!st.end_wait_start) st.end_wait_start = t;
  // The wait lasts as long as the slowest registered demon's interval, but not less than the
  // minimum, and is then capped: a minimum of 20, intervals of 45 and 90 and a cap of 60 give 60
  // seconds.
  int limit = timings().end_wait_min_seconds;
  for (const DemonEntry& d : st.demons)
    if (d.registered() && d.interval > limit) limit = d.interval;
  if (limit > timings().initial_interval_seconds) limit = timings().initial_interval_seconds;
  const std::int64_t waited = t - st.end_wait_start;
  if (waited <= limit) {
    // Within the limit the server waits only for demons marked to end, whether already told (-1)
    // or not yet (1). When only the server was asked to end, unmarked demons do not hold it back.
    for (const DemonEntry& d : st.demons)
      if (d.registered() && d.killdemon != 0) return 0;
    return 1;
  }
  BTRACE(kDebugErrors, "(S) Server ending : timeout (%d secs) reached !\n", int(waited));
  for (const DemonEntry& d : st.demons)
    if (d.registered()) BTRACE(kDebugErrors, "\tdemon %s did not answer in time\n", s(d.host));
  return 1;
}

// Has the same effect as an accepted ZLM_CMD_KILLSERVER, for the host program itself; no demon is
// marked.
void Server_Request_End() { g_state.end_flag = true; }

int Server_End(int listen_socket) {
  Server_CloseConnections();
  Free_Message(Get_Message(), 0);
  const int r = SockCleanup(listen_socket);
  g_state.listen_socket = -1;
  // Must run before reset_tables, which frees the very tasks being saved. A failure is reported on
  // the error output, and the shutdown goes on.
  const int n = SaveTaskFile();
  if (n > 0) BPRINT("\nSaving %d tas%s in %s before ending\n", n, n == 1 ? "k" : "ks", TaskFileName().c_str());
  if (n < 0) platform::write_stderr("batch server: ending with the task queue unsaved\n");
  reset_tables();
  // reset_tables leaves the entries at their initial values, so the allowed number of zones is put
  // back to the default by hand.
  for (DemonEntry& d : g_state.demons) d.zones_allowed = kDefaultZonesAllowed;
  g_state.end_flag = false;
  g_trace_file.close();
  return r;
}

// --- dumps ------------------------------------------------------------------------------------------

std::string DumpZone(std::string_view zone_v, std::string_view id_v) {
  ServerState& st = g_state;
  const std::string zone(zone_v), id(id_v);
  std::string out = core::format("\nDEBUG zone %s :\n", s(zone));
  const int z = FindZone(zone, id);
  // Both texts carry their own blanks, since the formats below put nothing between the zone name
  // and the word that follows.
  const char* waiting = IsWaitingZone(zone, id) ? " " : " not ";
  if (z < 0) {
    out += core::format("\tzone %s [%s] is not attributed !\n", s(zone), s(id));
    out += core::format("\t%s%sfound in the waiting zones's list\n", s(zone), waiting);
    return out;
  }
  const ZoneUsage& u = st.zones[z];
  if (u.demon < 0) {
    out += core::format("\tzone %s [%s] registered, but not attributed\n", s(zone), s(id));
    out += core::format("\t%s%sfound in the waiting zones's list\n", s(zone), waiting);
  } else {
    out += core::format("\tzone %s [%s] attributed to %s\n", s(zone), s(id), s(st.demons[u.demon].host));
    out += core::format("\t\t%s%sfound in the waiting zones's list\n", s(zone), waiting);
  }
  // The running task is preferred because it has a state to show; a command without one means that
  // the zone is claimed but nothing was acknowledged.
  if (u.run_wtask)
    out += core::format("\ttask running : %s - %s (sent = %d, kill = %d)\n", s(u.run_wtask->cmd),
                        name_of(u.run_wtask->state), u.sent, u.kill);
  else if (u.cmd)
    out += core::format("\ttask active : %s (sent = %d, kill = %d)\n", s(*u.cmd), u.sent, u.kill);
  else
    out += core::format("\tno task info (sent = %d, kill = %d)\n", u.sent, u.kill);
  // At most the traced tasks of a message, then the count of the others.
  int listed = 0, left = 0;
  for (wtask* p = NextZoneTask(zone, id, nullptr); p; p = NextZoneTask(zone, id, p)) {
    if (listed++ < server_trace::kTracedTasks)
      out += core::format("\t\t%s - %s [%s]\n", s(p->cmd), name_of(p->state), s(p->demon_host));
    else
      ++left;
  }
  if (left) out += core::format("\t\t(%d more tas%s)\n", left, left == 1 ? "k" : "ks");
  // Reads one column of the table, the results of all demon slots for this zone. A slot can hold a
  // result while no demon is registered in it, hence the "unknown demon".
  for (int i = 0; i < kMaxDemons; ++i) {
    const unsigned char c = st.zone_check[i][z];
    if (!c) continue;
    out += core::format("%s %s access this workzone\n",
                        st.demons[i].registered() ? s(st.demons[i].host) : "unknown demon",
                        c == kCheckOk ? "can" : "cannot");
  }
  return out;
}

std::string DumpHost(std::string_view host_v) {
  ServerState& st = g_state;
  const std::string host(host_v);
  std::string out = core::format("\nDEBUG host %s :\n", s(host));
  const int d = FindDemon(host);
  if (d < 0) return out + core::format("\tdemon %s is not registered !\n", s(host));
  const DemonEntry& e = st.demons[d];
  out += core::format("\t%s (demon %d) : %d / %d zones used, killdemon = %d\n", s(host), d, e.nb_used,
                      e.zones_allowed, e.killdemon);
  // The two endings share the letters "onnected": the argument supplies "c" or "not c", depending
  // on whether a stand-by socket is kept.
  out += core::format("\t%sonnected since %d seconds\n", e.standby < 0 ? "not c" : "c", int(elapsed_now() - e.last_contact));
  if (e.offered)
    out += core::format("\twaiting for demon to acknowledge cmd %s on zone %s [%s] : status %s\n", s(e.offered->cmd),
                        s(e.offered->zone), s(e.offered->id), name_of(e.offered->state));
  int listed = 0, left = 0;
  for (const ZoneUsage& u : st.zones) {
    if (!u.used() || u.demon != d) continue;
    // At most the traced tasks of a message, then the count of the other zones.
    if (listed++ >= server_trace::kTracedTasks) {
      ++left;
      continue;
    }
    if (u.run_wtask)
      out += core::format("\tzone %s [%s] : run_wtask = %s (cmd = %s), sent = %d, kill = %d, status %s\n", s(u.zone),
                          s(u.id), s(u.run_wtask->cmd), u.cmd ? u.cmd->c_str() : "none", u.sent, u.kill,
                          name_of(u.run_wtask->state));
    else if (u.cmd)
      out += core::format("\tzone %s [%s] : cmd = %s, sent = %d, kill = %d [%c]\n", s(u.zone), s(u.id),
                          u.cmd->c_str(), u.sent, u.kill, IsZoneUsed(int(&u - st.zones)) ? 'U' : '-');
    else
      out += core::format("\tzone %s [%s] : no task info (sent = %d, kill = %d)\n", s(u.zone), s(u.id), u.sent,
                          u.kill);
  }
  if (left) out += core::format("\t(%d more zone%s)\n", left, left == 1 ? "" : "s");
  // The counters start again, so the checked zones have their own limit and the zones listed above
  // do not use it up.
  listed = left = 0;
  for (int z = 0; z < kMaxZones; ++z) {
    const unsigned char c = st.zone_check[d][z];
    if (!c) continue;
    if (listed++ >= server_trace::kTracedTasks) {
      ++left;
      continue;
    }
    // The result is stored by zone index, so it can outlast the entry; an unused entry has no name
    // to show and is printed as question marks.
    const ZoneUsage& u = st.zones[z];
    out += core::format("Checked zone %s [%s] : %s access it\n", u.used() ? s(u.zone) : "???",
                        u.used() ? s(u.id) : "???", c == kCheckOk ? "can" : "cannot");
  }
  if (left) out += core::format("(%d more checked zone%s)\n", left, left == 1 ? "" : "s");
  return out;
}

}  // namespace batch
