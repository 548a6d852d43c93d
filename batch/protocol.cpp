/*
 * Turns protocol headers and records into fixed byte layouts and back, and moves them over sockets
 * under a time limit. Both ways of receiving, from a socket or from bytes in memory, go through
 * one reader: it takes the header, learns the sender's byte order from the magic, picks the record
 * array from the type, and fills the one process-wide message that Get_Message hands out. That
 * message is overwritten by the next receive, so a caller must finish with it or copy it first.
 * Deadlines, the socket in transfer and the debug level are process-wide too. Failures come back
 * as ZF_ codes or short byte counts and are not thrown.
 */
#include "batch/protocol.h"

#include <cstring>
#include <new>
#include <string>

#include "batch/functions.h"
#include "batch/sockets.h"
#include "batch/timings.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/socket.h"

ZLM_IDENT("protocol.cpp ZLM")

namespace batch {

namespace {

// Process-wide state of the protocol.
BatchMessage g_received;
// Set while Send_Buffer or Receive_Buffer is in its loop and -1 otherwise, so Get_Current_Socket
// can tell which socket a transfer is busy with.
int g_current_socket = -1;
unsigned g_debug_level = 0;
int g_stall_seconds = 0;  // 0: the timing table's

// Read afresh at each use, so a change made by SetTransferStallLimit applies to the next wait,
// while a deadline that is already running keeps its moment.
int stall_seconds() { return g_stall_seconds > 0 ? g_stall_seconds : timings().stall_seconds; }

constexpr int kEmptyRetries = 10;

// --- integers and texts at offsets -----------------------------------------------------

void put32(unsigned char* out, std::size_t off, std::int32_t v, ByteOrder order) {
  // The shifts work on the unsigned form, so negative values such as the ZF_ codes keep their bit
  // pattern. The value 1 goes out as 01 00 00 00 in little order and as 00 00 00 01 in big order.
  std::uint32_t u = std::uint32_t(v);
  for (int i = 0; i < 4; ++i) {
    int shift = order == ByteOrder::little ? 8 * i : 8 * (3 - i);
    out[off + std::size_t(i)] = static_cast<unsigned char>((u >> shift) & 0xffu);
  }
}

std::int32_t get32(const unsigned char* in, std::size_t off, ByteOrder order) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) {
    int shift = order == ByteOrder::little ? 8 * i : 8 * (3 - i);
    // The byte is widened to unsigned before the shift; as a plain int, a byte of 0x80 or more
    // moved up by 24 would run into the sign bit.
    u |= std::uint32_t(in[off + std::size_t(i)]) << shift;
  }
  return std::int32_t(u);
}

template <std::size_t N>
void put_text(unsigned char* out, std::size_t off, const FixedText<N>& t) {
  // The whole field is copied, not just the text up to its terminator, because the fixed width is
  // what puts the next field at its offset.
  std::memcpy(out + off, t.bytes.data(), N);
}

template <std::size_t N>
void get_text(const unsigned char* in, std::size_t off, FixedText<N>& t) {
  std::memcpy(t.bytes.data(), in + off, N);
}

// The seven integers that open HostTaskRecord and ZoneTaskEntry.
template <class R>
void put_seven(const R& r, unsigned char* out, ByteOrder order) {
  // Seven integers of 4 bytes fill offsets 0 to 27, which is why the text fields of both record
  // kinds begin at 28. An integer added here would move every later field for both.
  put32(out, 0, r.state, order);
  put32(out, 4, r.priority, order);
  put32(out, 8, r.flags, order);
  put32(out, 12, r.value_a, order);
  put32(out, 16, r.value_b, order);
  put32(out, 20, r.submission_time, order);
  put32(out, 24, r.delayed_start, order);
}

template <class R>
void get_seven(const unsigned char* in, R& r, ByteOrder order) {
  r.state = get32(in, 0, order);
  r.priority = get32(in, 4, order);
  r.flags = get32(in, 8, order);
  r.value_a = get32(in, 12, order);
  r.value_b = get32(in, 16, order);
  r.submission_time = get32(in, 20, order);
  r.delayed_start = get32(in, 24, order);
}

// --- traces ------------------------------------------------------------------------------

void trace(unsigned bits, const std::string& text) { Debug_Trace(bits, text); }

// The version field as a text for the traces (at most its 4 bytes).
std::string version_text(const BatchHeader& h) { return h.version.str(); }

bool version_ok(const BatchHeader& h) {
  static const char expected[4] = {'0', '0', '2', '\0'};
  // All four bytes are compared, terminator included, so a field holding "002" followed by
  // anything but a zero byte does not match.
  return std::memcmp(h.version.bytes.data(), expected, 4) == 0;
}

void receive_trace(const BatchHeader& h) {
  const std::string host = h.host.str();
  const char* from = host.c_str();
  const int n = h.count;
  switch (h.type) {
    case ZLM_CMD_EXECUTE: trace(0x30, core::format("(?) recv %d ZLM_CMD_EXECUTE from %s\n", n, from)); break;
    case ZLM_CMD_SUSPEND: trace(0x10, core::format("(S) recv %d ZLM_CMD_SUSPEND from %s\n", n, from)); break;
    case ZLM_CMD_RESUME: trace(0x10, core::format("(S) recv %d ZLM_CMD_RESUME from %s\n", n, from)); break;
    case ZLM_CMD_DEBUG: trace(0x30, core::format("(S) recv %d ZLM_CMD_DEBUG from %s\n", n, from)); break;
    case ZLM_CMD_LISTBYHOST: trace(0x1, core::format("(S) recv %d ZLM_CMD_LISTBYHOST from %s\n", n, from)); break;
    case ZLM_CMD_LISTBYZONE: trace(0x1, core::format("(S) recv %d ZLM_CMD_LISTBYZONE from %s\n", n, from)); break;
    case ZLM_CMD_KILLZONE: trace(0x10, core::format("(S) recv %d ZLM_CMD_KILLZONE from %s\n", n, from)); break;
    case ZLM_CMD_KILLDEMON: trace(0x30, core::format("(?) recv %d ZLM_CMD_KILLDEMON from %s\n", n, from)); break;
    case ZLM_CMD_KILLSERVER: trace(0x10, core::format("(S) recv ZLM_CMD_KILLSERVER from %s\n", from)); break;
    case ZLM_CMD_KILLALL: trace(0x10, core::format("(S) recv ZLM_CMD_KILLALL from %s\n", from)); break;
    case ZLM_CMD_LISTHOSTS: trace(0x1, core::format("(S) recv ZLM_CMD_LISTHOSTS from %s\n", from)); break;
    case ZLM_CMD_LISTZONES: trace(0x1, core::format("(S) recv ZLM_CMD_LISTZONES from %s\n", from)); break;
    case ZLM_CMD_ZONEONTOP: trace(0x10, core::format("(S) recv %d ZLM_CMD_ZONEONTOP from %s\n", n, from)); break;
    case ZLM_REPLY_ERROR:
      // A count of ZF_BADMODE is the peer's report of a version mismatch; read_message prints its
      // own, longer text for that one, so it is left out here.
      if (n != core::ZF_BADMODE) trace(0x30, core::format("(?) recv UNKNOWN (%d) from %s\n", n, from));
      break;
    case ZLM_REPLY_EXECUTE: trace(0x30, core::format("(C) recv %d ZLM_REPLY_EXECUTE from %s\n", n, from)); break;
    case ZLM_REPLY_OK: trace(0x3, core::format("(?) recv OK from %s\n", from)); break;
    case ZLM_REPLY_LISTBYHOST: trace(0x1, core::format("(C) recv %d ZLM_REPLY_LISTBYHOST from %s\n", n, from)); break;
    case ZLM_REPLY_LISTBYZONE: trace(0x1, core::format("(C) recv %d ZLM_REPLY_LISTBYZONE from %s\n", n, from)); break;
    case ZLM_REPLY_KILLZONE: trace(0x10, core::format("(C) recv %d ZLM_REPLY_KILLZONE from %s\n", n, from)); break;
    case ZLM_REPLY_KILLTASK: trace(0x20, core::format("(D) recv %d ZLM_REPLY_KILLTASK from %s\n", n, from)); break;
    case ZLM_REPLY_LISTHOSTS: trace(0x1, core::format("(C) recv %d ZLM_REPLY_LISTHOSTS from %s\n", n, from)); break;
    case ZLM_REPLY_LISTZONES: trace(0x1, core::format("(C) recv %d ZLM_REPLY_LISTZONES from %s\n", n, from)); break;
    case ZLM_REPLY_CHECKZONE: trace(0x30, core::format("(D) recv %d ZLM_REPLY_CHECKZONE from %s\n", n, from)); break;
    case ZLM_REPLY_REGISTER: trace(0x20, core::format("(D) recv REGISTER from %s\n", from)); break;
    case ZLM_DMN_ASKSOMETHING: trace(0x2, core::format("(S) recv ASKSOMETHING from %s\n", from)); break;
    case ZLM_DMN_PING: trace(0x2, core::format("(S) recv PING from %s\n", from)); break;
    case ZLM_DMN_STARTING: trace(0x20, core::format("(S) recv ZLM_DMN_STARTING from %s : %d zones allowed\n", from, n)); break;
    case ZLM_DMN_ENDING: trace(0x20, core::format("(S) recv ZLM_DMN_ENDING from %s\n", from)); break;
    case ZLM_DMN_ENDTASK: trace(0x20, core::format("(S) recv %d ZLM_DMN_ENDTASK from %s\n", n, from)); break;
    case ZLM_DMN_CHECKZONE: trace(0x20, core::format("(S) recv %d ZLM_DMN_CHECKZONE from %s\n", n, from)); break;
    case ZLM_DMN_ACKNOWLEDGE: trace(0x2, core::format("(S) recv %d ZLM_DMN_ACKNOWLEDGE from %s\n", n, from)); break;
    case ZLM_DMN_REGISTER: trace(0x30, core::format("(S) recv %d ZLM_DMN_REGISTER from %s\n", n, from)); break;
    // Type 0 counts as a known type without records in kind_of, so such a message is read normally
    // and gets as far as this trace.
    case 0: trace(0xC00, core::format("(Lecture_Message) unknown type %d from %s\n", h.type, from)); break;
    default: break;
  }
}

// --- the record arrays of a type -----------------------------------------------------------

enum class Kind { none, execute, task, host_zone, host_task, zone_listing, unknown };

// Decides which array a message type fills, and with it the sizes and limits used by
// Initialiser_Message, MaxRecordCount, MessageBodyBytes and read_message. A new type has to be
// entered here first: until then it is unknown and Initialiser_Message answers ZF_SYNTAX.
Kind kind_of(int type) {
  switch (type) {
    case 1: return Kind::execute;
    case 4: case 5: case 106: case 109: case 205: case 206: case 209: case 210: return Kind::task;
    case 7: case 8: case 9: case 10: case 11: case 16: case 101: case 107: case 108:
      return Kind::host_zone;
    case 103: return Kind::host_task;
    case 104: case 105: return Kind::zone_listing;
    case 0: case 12: case 13: case 14: case 15: case 100: case 102: case 110: case 201:
    case 203: case 204: case 208:
      return Kind::none;
    default: return Kind::unknown;
  }
}

// Where a message's bytes come from: a socket (each read a Receive_Buffer) or bytes already
// received.
struct Source {
  // Used only when bytes is null; otherwise reads are served from bytes, with at as the position
  // of the next unread byte.
  int socket = -1;
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  int read(void* buffer, int n);
};

// Reads n records of one kind into the array, decoding them in the sender's order. Returns
// false after a short read (with its trace).
//
// The records are read a slice at a time and the array grows with the records that came, never
// ahead of them by the count a header claims: a header alone holds no more than a slice.
constexpr std::size_t kReadSliceBytes = 64 * 1024;

template <class R>
bool read_array(Source& from, std::vector<R>& records, std::size_t count, ByteOrder order) {
  records.clear();
  if (count == 0) return true;
  // The null pointer only carries the record type, to select the matching WireSize.
  const std::size_t size = std::size_t(WireSize(static_cast<const R*>(nullptr)));
  const std::size_t total = size * count;
  // With records of 1000 bytes a slice holds 65536 / 1000 = 65 of them, so a count of 100 is read
  // as 65 and then 35. The fallback to 1 keeps the loop moving should a record ever be larger than
  // a slice.
  const std::size_t per_slice = kReadSliceBytes / size > 0 ? kReadSliceBytes / size : 1;
  std::string buf;
  std::size_t got_total = 0;
  while (records.size() < count) {
    const std::size_t k = per_slice < count - records.size() ? per_slice : count - records.size();
    buf.resize(k * size);
    const int got = from.read(buf.data(), int(k * size));
    if (got > 0) got_total += std::size_t(got);
    // A slice that came short is dropped whole, even if it holds some complete records, while the
    // records of earlier slices stay in the array. After false the array must therefore not be
    // taken for the full list.
    if (got != int(k * size)) {
      trace(kDebugErrors, core::format("recu %d / %d octets\n", int(got_total), int(total)));
      return false;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(buf.data());
    for (std::size_t i = 0; i < k; ++i) {
      records.emplace_back();
      Decode(p + i * size, records.back(), order);
    }
  }
  return true;
}

template <std::size_t N>
void normalise_zone(FixedText<N>& zone) {
  // A zone without a slash is left exactly as received, and so is one that NormalizePath refuses;
  // a failure here does not fail the message.
  if (!HasSlash(zone.view())) return;
  std::string z = zone.str();
  if (NormalizePath(z, kZonePathLimit) == 0) zone.set(z);
}

// ZoneTaskEntry has no zone field, so the zone_task array needs no pass: the zone of such a
// listing is in its single host_zone record.
void normalise_zones(BatchMessage& m) {
  for (ExecuteRecord& r : m.execute) normalise_zone(r.zone);
  for (TaskRecord& r : m.task) normalise_zone(r.zone);
  for (HostZoneRecord& r : m.host_zone) normalise_zone(r.zone);
  for (HostTaskRecord& r : m.host_task) normalise_zone(r.zone);
}

// The moment (monotonic milliseconds) by which the message or buffer being received must
// be whole; -1 when none is being received.
std::int64_t g_receive_deadline = -1;
// The same for the message being sent.
std::int64_t g_send_deadline = -1;

// Holds a receive deadline of the stall limit from now, unless one is running already (the
// records of a message share the deadline of its header).
class ReceiveDeadline {
 public:
  // Only the object that found no deadline running sets one, and only that object clears it. If an
  // inner Receive_Buffer cleared the deadline of Lecture_Message, each further slice would start
  // with a full new limit.
  ReceiveDeadline() : own_(g_receive_deadline < 0) {
    if (own_) g_receive_deadline = platform::monotonic_ms() + std::int64_t(stall_seconds()) * 1000;
  }
  ~ReceiveDeadline() {
    if (own_) g_receive_deadline = -1;
  }
  ReceiveDeadline(const ReceiveDeadline&) = delete;
  ReceiveDeadline& operator=(const ReceiveDeadline&) = delete;

 private:
  bool own_;
};

// Waits up to the stall limit for the socket to be ready, and a transfer no longer than the
// deadline of its message; false when it stays blocked.
bool ready(int socket, bool to_send) {
  // The wait is the smaller of the stall limit and what is left of the deadline: with a limit of
  // 30 s and 18 s already used up, the socket is given 12 s.
  std::int64_t ms = std::int64_t(stall_seconds()) * 1000;
  const std::int64_t deadline = to_send ? g_send_deadline : g_receive_deadline;
  if (deadline >= 0) {
    const std::int64_t left = deadline - platform::monotonic_ms();
    // Once the deadline has passed the transfer ends even if the socket is ready at this moment;
    // this is what stops a peer that keeps delivering a few bytes.
    if (left <= 0) return false;
    if (left < ms) ms = left;
  }
  int r = to_send ? platform::socket_wait_writable(socket, ms)
                  : platform::socket_wait_readable(socket, ms);
  return r != 0;  // an error is left to the transfer call, which reports it
}

}  // namespace

// --- encoding ------------------------------------------------------------------------------

ByteOrder NativeByteOrder() {
  const std::uint32_t one = 1;
  unsigned char b;
  // Copies the byte at the lowest address of the value 1: it is 1 where the low byte comes first
  // and 0 where the high byte does.
  std::memcpy(&b, &one, 1);
  return b == 1 ? ByteOrder::little : ByteOrder::big;
}

ByteOrder OtherByteOrder(ByteOrder order) {
  return order == ByteOrder::little ? ByteOrder::big : ByteOrder::little;
}

void EncodeHeader(const BatchHeader& h, unsigned char* out, ByteOrder order) {
  std::memset(out, 0, kHeaderSize);
  put32(out, 0, h.magic, order);
  put32(out, 4, h.type, order);
  put32(out, 8, h.count, order);
  put_text(out, 12, h.version);
  put_text(out, 16, h.host);
  put32(out, 48, h.time, order);
}

ByteOrder DecodeHeader(const unsigned char* in, BatchHeader& h) {
  const ByteOrder native = NativeByteOrder();
  h.magic = get32(in, 0, native);
  // The magic is read in native order; if it equals kMessageMagic the sender has the same order,
  // and any other value selects the reverse one. The returned order must be used for the records
  // that follow. h.magic keeps the native reading, so after a reversed message it holds the
  // swapped value.
  const ByteOrder order = h.magic == kMessageMagic ? native : OtherByteOrder(native);
  h.type = get32(in, 4, order);
  h.count = get32(in, 8, order);
  get_text(in, 12, h.version);
  get_text(in, 16, h.host);
  h.time = get32(in, 48, native);  // never reversed
  return order;
}

void Encode(const ExecuteRecord& r, unsigned char* out, ByteOrder order) {
  // Clearing first means that bytes no field covers go out as zero and not as leftovers of the
  // caller's memory. The output must have room for the full record size; the other Encode
  // functions work the same way.
  std::memset(out, 0, kExecuteRecordSize);
  put32(out, 0, r.priority, order);
  put32(out, 4, r.flags, order);
  put32(out, 8, r.value_a, order);
  put32(out, 12, r.value_b, order);
  put32(out, 16, r.submission_time, order);
  put32(out, 20, r.delayed_start, order);
  // The offsets from here on are the widths added up: 24 + 128 = 152, + 1024 = 1176, + 9 = 1185, +
  // 32 = 1217. The id's odd width leaves the host unaligned, which the byte copies do not mind.
  // Changing a width means moving all later offsets here and in Decode together.
  put_text(out, 24, r.cmd);
  put_text(out, 152, r.zone);
  put_text(out, 1176, r.id);
  put_text(out, 1185, r.host);
  put_text(out, 1217, r.logname);
}

void Decode(const unsigned char* in, ExecuteRecord& r, ByteOrder order) {
  r.priority = get32(in, 0, order);
  r.flags = get32(in, 4, order);
  r.value_a = get32(in, 8, order);
  r.value_b = get32(in, 12, order);
  r.submission_time = get32(in, 16, order);
  r.delayed_start = get32(in, 20, order);
  get_text(in, 24, r.cmd);
  get_text(in, 152, r.zone);
  get_text(in, 1176, r.id);
  get_text(in, 1185, r.host);
  get_text(in, 1217, r.logname);
}

TaskRecord MakeTaskRecord(int type, int value, std::string_view cmd, std::string_view zone,
                          std::string_view id) {
  TaskRecord r;
  r.type = type;
  r.value = value;
  r.cmd.set(cmd);
  r.zone.set(zone);
  r.id.set(id);
  return r;
}

void Encode(const TaskRecord& r, unsigned char* out, ByteOrder order) {
  std::memset(out, 0, kTaskRecordSize);
  put32(out, 0, r.type, order);
  put32(out, 4, r.value, order);
  put_text(out, 8, r.cmd);
  put_text(out, 136, r.zone);
  put_text(out, 1160, r.id);
}

void Decode(const unsigned char* in, TaskRecord& r, ByteOrder order) {
  r.type = get32(in, 0, order);
  r.value = get32(in, 4, order);
  get_text(in, 8, r.cmd);
  get_text(in, 136, r.zone);
  get_text(in, 1160, r.id);
}

void Encode(const HostZoneRecord& r, unsigned char* out, ByteOrder order) {
  std::memset(out, 0, kHostZoneRecordSize);
  put_text(out, 0, r.host);
  put_text(out, 32, r.zone);
  put_text(out, 1056, r.id);
  put32(out, 1068, r.status, order);
  put32(out, 1072, r.count, order);
}

void Decode(const unsigned char* in, HostZoneRecord& r, ByteOrder order) {
  get_text(in, 0, r.host);
  get_text(in, 32, r.zone);
  get_text(in, 1056, r.id);
  r.status = get32(in, 1068, order);
  r.count = get32(in, 1072, order);
}

void Encode(const HostTaskRecord& r, unsigned char* out, ByteOrder order) {
  std::memset(out, 0, kHostTaskRecordSize);
  put_seven(r, out, order);
  put_text(out, 28, r.cmd);
  put_text(out, 156, r.zone);
  put_text(out, 1180, r.id);
}

void Decode(const unsigned char* in, HostTaskRecord& r, ByteOrder order) {
  get_seven(in, r, order);
  get_text(in, 28, r.cmd);
  get_text(in, 156, r.zone);
  get_text(in, 1180, r.id);
}

void Encode(const ZoneTaskEntry& r, unsigned char* out, ByteOrder order) {
  std::memset(out, 0, kZoneTaskEntrySize);
  put_seven(r, out, order);
  put_text(out, 28, r.cmd);
}

void Decode(const unsigned char* in, ZoneTaskEntry& r, ByteOrder order) {
  get_seven(in, r, order);
  get_text(in, 28, r.cmd);
}

// --- the received message -------------------------------------------------------------------

std::int32_t MessageMagic() { return kMessageMagic; }

// Gives a reference to the single received message, not a copy; Lecture_Message, Parse_Message,
// Initialiser_Message and Clear_Message all change what it refers to.
BatchMessage& Get_Message() { return g_received; }

// Releases the records and, when reset is non-zero, also puts the header back to an empty error
// reply. With reset 0 the header stays, which read_message relies on: it has just decoded the
// header when the old arrays are dropped.
int Free_Message(BatchMessage& m, int reset) {
  // Swapping with empty arrays gives the memory back.
  std::vector<ExecuteRecord>().swap(m.execute);
  std::vector<TaskRecord>().swap(m.task);
  std::vector<HostZoneRecord>().swap(m.host_zone);
  std::vector<ZoneTaskEntry>().swap(m.zone_task);
  std::vector<HostTaskRecord>().swap(m.host_task);
  if (reset) {
    m.header.version.set(kProtocolVersion);
    m.header.type = ZLM_REPLY_ERROR;
    m.header.host.clear();
    m.header.count = 0;
  }
  return 0;
}

void Reset_Message() {
  // Free_Message leaves the magic alone even on a reset, so it is set here; Clear_Message does the
  // rest without this step.
  g_received.header.magic = kMessageMagic;
  Free_Message(g_received, 1);
}

int Clear_Message() { return Free_Message(g_received, 1); }

// Gives the largest count a header may claim for a type: -1 for an unknown type and 0 for one
// without records. For a zone listing the count covers the task entries only, not the host_zone
// record in front of them.
int MaxRecordCount(int type) {
  switch (kind_of(type)) {
    case Kind::unknown: return -1;
    case Kind::none: return 0;
    default: break;
  }
  switch (type) {
    case ZLM_CMD_EXECUTE:
    case ZLM_REPLY_EXECUTE:
    case ZLM_REPLY_LISTBYHOST:
    case ZLM_REPLY_LISTBYZONE:
    case ZLM_REPLY_KILLZONE:
    case ZLM_REPLY_LISTHOSTS:
    case ZLM_REPLY_LISTZONES:
      return kMaxListRecords;
    case ZLM_DMN_REGISTER: return kMaxTaskSlots;
    default: return 1;  // one task, host or zone
  }
}

int Initialiser_Message(int type, int count, int reset) {
  // The old records go before the type and count are checked, so a refused call also leaves the
  // message without records.
  Free_Message(g_received, reset);
  const Kind kind = kind_of(type);
  if (kind == Kind::unknown) {
    platform::write_stdout(core::format("(Initialiser_Message) : unknown type %d\n", type));
    return core::ZF_SYNTAX;
  }
  // For a type without records the count is not held against a limit, which leaves the header
  // field free to carry some other value.
  if (kind == Kind::none) return 0;
  // A negative count is treated as no records and does not raise an error.
  const std::size_t n = count > 0 ? std::size_t(count) : 0;
  if (count > MaxRecordCount(type)) {
    trace(kDebugErrors, core::format("(Initialiser_Message) : %d records of type %d refused\n",
                                     count, type));
    return core::ZF_SYNTAX;
  }
  try {
    switch (kind) {
      case Kind::execute: g_received.execute.resize(n); break;
      case Kind::task: g_received.task.resize(n); break;
      case Kind::host_zone: g_received.host_zone.resize(n); break;
      case Kind::host_task: g_received.host_task.resize(n); break;
      case Kind::zone_listing:
        // A listing has one host_zone record however many task entries follow, so even a count of
        // 0 leaves one element here.
        g_received.host_zone.resize(1);
        g_received.zone_task.resize(n);
        break;
      default: break;
    }
  } catch (const std::bad_alloc&) {
    // The arrays may be partly sized when memory runs out, so all are released; the header is
    // kept.
    Free_Message(g_received, 0);
    return core::ZF_NOMEM;
  }
  return 0;
}

// --- transfers --------------------------------------------------------------------------------

SendDeadline::SendDeadline() : own_(g_send_deadline < 0) {
  // Works as ReceiveDeadline does for receiving: a caller that holds a SendDeadline across several
  // Send_Buffer calls gives them one common limit, whereas a lone Send_Buffer gets a limit of its
  // own.
  if (own_) g_send_deadline = platform::monotonic_ms() + std::int64_t(stall_seconds()) * 1000;
}

SendDeadline::~SendDeadline() {
  if (own_) g_send_deadline = -1;
}

// Returns the number of bytes sent. Any result below n means the transfer was given up after a
// time-out, an error or too many empty tries, so callers have to compare it with n; part of the
// data may already be on its way.
int Send_Buffer(int socket, const void* buffer, int n, int flags, int peer) {
  if (n <= 0) return 0;
  SendDeadline deadline;
  g_current_socket = socket;
  const char* p = static_cast<const char*>(buffer);
  // The empty counter is not set back after progress: ten calls that moved nothing end the
  // transfer even if successful ones lie between them.
  int sent = 0, empty = 0;
  while (sent < n) {
    if (!ready(socket, true)) {
      trace(kDebugErrors, core::format("\n\n(Send) time-out on socket %d [id %d] : sent %d bytes\n\n",
                                       socket, peer, sent));
      break;
    }
    // A writable socket may have room for only part of the data. Without the no-wait flag the call
    // could block for the rest, past the deadline that ready() checks; with it, the loop goes back
    // to ready() after each piece.
    int r = SockSend(socket, p + sent, n - sent, flags | platform::socket_flag_dont_wait());
    if (r > 0) {
      sent += r;
    } else if (r == core::ZF_WRITE) {
      trace(kDebugErrors, core::format("\n\n(Send) signal error on socket %d [id %d] : sent %d bytes\n\n",
                                       socket, peer, sent));
      break;
    } else if (++empty >= kEmptyRetries) {
      trace(kDebugErrors,
            core::format("\n\n(Send) unknown error on socket %d [id %d] : sent %d bytes [retry = %d]\n\n",
                         socket, peer, sent, kEmptyRetries));
      break;
    }
  }
  g_current_socket = -1;
  return sent;
}

// Returns the number of bytes received; below n the buffer is filled only up to that point and the
// rest is untouched. It gives up under the same conditions as Send_Buffer.
int Receive_Buffer(int socket, void* buffer, int n, int flags) {
  if (n <= 0) return 0;
  ReceiveDeadline deadline;
  g_current_socket = socket;
  char* p = static_cast<char*>(buffer);
  int got = 0, empty = 0;
  while (got < n) {
    if (!ready(socket, false)) {
      trace(kDebugErrors,
            core::format("\n\n(Receive) time-out on socket %d : received %d bytes\n\n", socket, got));
      break;
    }
    int r = SockRecv(socket, p + got, n - got, flags);
    if (r > 0) {
      got += r;
    } else if (r == core::ZF_READ) {
      trace(kDebugErrors,
            core::format("\n\n(Receive) signal error on socket %d : received %d bytes\n\n", socket, got));
      break;
    } else if (++empty >= kEmptyRetries) {
      trace(kDebugErrors,
            core::format("\n\n(Receive) unknown error on socket %d : received %d bytes [retry = %d]\n\n",
                         socket, got, kEmptyRetries));
      break;
    }
  }
  g_current_socket = -1;
  return got;
}

namespace {

int Source::read(void* buffer, int n) {
  if (!bytes) return Receive_Buffer(socket, buffer, n, 0);
  // Near the end of the bytes a read gives less than asked, as a broken connection would: with 10
  // bytes left, a request for 40 returns 10 and the next one 0. The callers then report a short
  // read in both cases. n must not be negative.
  const std::size_t left = size - at;
  const std::size_t k = std::size_t(n) < left ? std::size_t(n) : left;
  if (k) std::memcpy(buffer, bytes + at, k);
  at += k;
  return int(k);
}

// The message from its source into the received message, by the rules of Lecture_Message.
int read_message(Source& from) {
  BatchHeader& h = g_received.header;
  unsigned char head[kHeaderSize];
  // A short header leaves the received one changed as far as it was read.
  EncodeHeader(h, head, NativeByteOrder());
  int got = from.read(head, kHeaderSize);
  if (got < kHeaderSize) {
    // The order of the sender is not settled by a short header, so everything is read back in
    // native order, the one used to prefill head; bytes that did not arrive thus give the old
    // values again.
    const ByteOrder native = NativeByteOrder();
    h.magic = get32(head, 0, native);
    h.type = get32(head, 4, native);
    h.count = get32(head, 8, native);
    get_text(head, 12, h.version);
    get_text(head, 16, h.host);
    h.time = get32(head, 48, native);
    trace(kDebugErrors, core::format("recu %d / %d octets\n", got, kHeaderSize));
    return core::ZF_READ;
  }
  const ByteOrder order = DecodeHeader(head, h);

  // The type and count checked as for Initialiser_Message, but nothing sized by the count:
  // the arrays grow with the records read.
  int result = Initialiser_Message(h.type, h.count > 0 && h.count <= MaxRecordCount(h.type) ? 0 : h.count, 0);
  // An acceptable count was passed above as 0, so that nothing is reserved on the word of a
  // header; one over the limit was passed as it is, to be traced and refused with ZF_SYNTAX.
  // h.count itself is unchanged.
  if (result == 0) {
    const std::size_t n = h.count > 0 ? std::size_t(h.count) : 0;
    bool whole = true;
    try {
      switch (kind_of(h.type)) {
        case Kind::execute: whole = read_array(from, g_received.execute, n, order); break;
        case Kind::task: whole = read_array(from, g_received.task, n, order); break;
        case Kind::host_zone: whole = read_array(from, g_received.host_zone, n, order); break;
        case Kind::host_task: whole = read_array(from, g_received.host_task, n, order); break;
        case Kind::zone_listing:
          // The host_zone record comes before the entries on the wire. The && keeps that order and
          // skips the entries when the first record is already short.
          whole = read_array(from, g_received.host_zone, 1, order) &&
                  read_array(from, g_received.zone_task, n, order);
          break;
        default: break;
      }
    } catch (const std::bad_alloc&) {
      Free_Message(g_received, 0);
      result = core::ZF_NOMEM;
    }
    // A lack of memory takes precedence over a short read. After either, or after a refused count,
    // the source may stand in the middle of the message, so the next bytes need not be a header.
    if (result == 0 && !whole) result = core::ZF_READ;
    if (result == 0) {
      // Zones are rewritten only once everything has arrived, so callers that get 0 see normalised
      // paths while a broken message keeps the raw ones.
      normalise_zones(g_received);
      receive_trace(h);
      if (h.type == ZLM_REPLY_ERROR && h.count == core::ZF_BADMODE) {
        trace(kDebugErrors,
              core::format("(?) recv PROTOCOL version error !\nlocal protocol is %s, received a server "
                           "protocol version %s\n\n",
                           kProtocolVersion, version_text(h).c_str()));
        result = core::ZF_BADMODE;
      }
    }
  }
  // The version is checked last and replaces any other result, so a peer of another version that
  // sends an unknown type is reported as ZF_BADMODE and not ZF_SYNTAX. When the peer itself
  // reported the mismatch, the second trace is skipped. Records that were read stay in the
  // message.
  if (result != core::ZF_BADMODE && !version_ok(h)) {
    trace(kDebugErrors,
          core::format("\nProtocol version error : server version is %s, received a %s version\n\n",
                       kProtocolVersion, version_text(h).c_str()));
    result = core::ZF_BADMODE;
  }
  return result;
}

}  // namespace

int Lecture_Message(int socket, int timeout) {
  // Any negative timeout becomes -1. This wait is apart from the stall limit, which starts only
  // when the socket has something to read.
  int w = SockWaitReadable(socket, timeout < 0 ? -1 : timeout);
  // ZF_BUSY means that nothing came in time: no byte was taken and the received message is as
  // before, so the call can be repeated.
  if (w == 0) return core::ZF_BUSY;
  if (w < 0) return core::ZF_READ;
  // From its first byte on, the whole message must arrive within the stall limit: a peer
  // that trickles its bytes cannot hold the reader longer.
  ReceiveDeadline deadline;
  Source from;
  from.socket = socket;
  return read_message(from);
}

// Reads a message that is already in memory, by the same checks and with the same result codes.
// Too few bytes give ZF_READ, and bytes beyond the end of the message are ignored.
int Parse_Message(const void* bytes, std::size_t n) {
  Source from;
  from.bytes = static_cast<const unsigned char*>(bytes);
  from.size = n;
  return read_message(from);
}

// Works out from a header of kHeaderSize bytes how much record data its count stands for. It
// decodes into a header of its own, so the received message is not disturbed.
long long MessageBodyBytes(const unsigned char* head) {
  BatchHeader h;
  DecodeHeader(head, h);
  const Kind kind = kind_of(h.type);
  if (kind == Kind::unknown || kind == Kind::none || h.count <= 0) return 0;
  if (h.count > MaxRecordCount(h.type)) return 0;  // refused before any record is read
  const long long n = h.count;
  switch (kind) {
    case Kind::execute: return n * kExecuteRecordSize;
    case Kind::task: return n * kTaskRecordSize;
    case Kind::host_zone: return n * kHostZoneRecordSize;
    case Kind::host_task: return n * kHostTaskRecordSize;
    // A listing of 3 tasks is one host_zone record followed by 3 task entries.
    case Kind::zone_listing: return kHostZoneRecordSize + n * kZoneTaskEntrySize;
    default: return 0;
  }
}

int Get_Current_Socket() { return g_current_socket; }

// Values below 1 are raised to 1 because 0 stands for the timing table's limit; after the first
// call the table's value is therefore no longer used.
void SetTransferStallLimit(int seconds) { g_stall_seconds = seconds < 1 ? 1 : seconds; }
int GetTransferStallLimit() { return stall_seconds(); }

// --- debug level -------------------------------------------------------------------------------

void Set_Debug_Level(unsigned level) { g_debug_level = level; }
unsigned Get_Debug_Level() { return g_debug_level; }
// One shared bit is enough for a trace to appear: a level of 0x10 prints texts marked 0x30 or
// 0x10, but not those marked 0x20.
unsigned Debug_Mask(unsigned bits) { return g_debug_level & bits; }

void Debug_Trace(unsigned bits, const std::string& text) {
  if (Debug_Mask(bits)) platform::write_stdout(text);
}

}  // namespace batch
