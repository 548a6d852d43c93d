// The batch message protocol: the messages that the batch server, the task demons and the
// submission clients exchange over TCP. Every message is a 52-byte BatchHeader followed by
// zero or more fixed-size records whose kind and number follow from the header's type and
// count.
//
// Integers on the wire are 32-bit two's complement in the sender's byte order; the magic
// tells the order: a little-endian sender writes the bytes "ZLMR", a big-endian one "RMLZ".
// A receiver takes any magic other than its own for the other order and reverses the header's
// type and count and the integer fields of the records (never the magic itself or the header
// time). Texts are fixed-width byte arrays holding a terminated text padded with zero bytes; a
// writer clears a record before filling it. Records are encoded and decoded field by field at
// their offsets (never by copying a structure), in either byte order.
//
// Layouts (offset:size):
//   BatchHeader     52   0:4 magic, 4:4 type, 8:4 count, 12:4 version ("002" and its
//                        terminator), 16:32 host, 48:4 time
//   ExecuteRecord 1256   0:4 priority, 4:4 flags, 8:4 value A, 12:4 value B, 16:4 submission
//                        time, 20:4 delayed start, 24:128 cmd, 152:1024 zone, 1176:9 id,
//                        1185:32 host, 1217:39 logname
//   TaskRecord    1172   0:4 type, 4:4 value, 8:128 cmd, 136:1024 zone, 1160:12 id
//   HostZoneRecord 1076  0:32 host, 32:1024 zone, 1056:12 id, 1068:4 status, 1072:4 count
//   HostTaskRecord 1192  0:4 state, 4:4 priority, 8:4 flags, 12:4 value A, 16:4 value B,
//                        20:4 submission time, 24:4 delayed start, 28:128 cmd, 156:1024 zone,
//                        1180:12 id
//   ZoneTaskEntry  156   the seven integers of HostTaskRecord at 0 to 27, then 28:128 cmd
//
// The process holds one received message, which every Lecture_Message fills; readers use its
// arrays directly and must not keep references across the next receive. Traces go to standard
// output when the process-wide debug level shares a bit with the trace's mask.
//
// Bounds. A text read from the wire is taken up to its first zero byte and never beyond its
// field. A count read from the wire is checked against the most records its type can carry
// before anything is allocated (one record for the commands and demon messages that name one
// task, host or zone; kMaxTaskSlots for a demon's slot list; kMaxListRecords for submissions
// and listings): a larger or a negative-sized request is refused with ZF_SYNTAX and no record is
// read. One message, sent or received, must go whole within GetTransferStallLimit() seconds
// (8 unless set): a peer that takes or gives its bytes slower ends the transfer as a short
// one, so that a stalled or trickling peer never holds a party longer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

// ---------------------------------------------------------------------------------------
// Types, flags, states, debug bits

enum BatchMessageType : std::int32_t {
  ZLM_CMD_EXECUTE = 1,
  ZLM_CMD_SUSPEND = 4,
  ZLM_CMD_RESUME = 5,
  ZLM_CMD_DEBUG = 7,
  ZLM_CMD_LISTBYHOST = 8,
  ZLM_CMD_LISTBYZONE = 9,
  ZLM_CMD_KILLZONE = 10,
  ZLM_CMD_KILLDEMON = 11,
  ZLM_CMD_KILLSERVER = 12,
  ZLM_CMD_KILLALL = 13,
  ZLM_CMD_LISTHOSTS = 14,
  ZLM_CMD_LISTZONES = 15,
  ZLM_CMD_ZONEONTOP = 16,
  ZLM_REPLY_ERROR = 100,
  ZLM_REPLY_EXECUTE = 101,
  ZLM_REPLY_OK = 102,
  ZLM_REPLY_LISTBYHOST = 103,
  ZLM_REPLY_LISTBYZONE = 104,
  ZLM_REPLY_KILLZONE = 105,
  ZLM_REPLY_KILLTASK = 106,
  ZLM_REPLY_LISTHOSTS = 107,
  ZLM_REPLY_LISTZONES = 108,
  ZLM_REPLY_CHECKZONE = 109,
  ZLM_REPLY_REGISTER = 110,
  ZLM_CMD_BADPROTOCOL = 111,  // the server's mark for another protocol version; never sent
  ZLM_DMN_ASKSOMETHING = 201,
  ZLM_DMN_STARTING = 203,
  ZLM_DMN_ENDING = 204,
  ZLM_DMN_ENDTASK = 205,
  ZLM_DMN_ACKNOWLEDGE = 206,
  ZLM_DMN_PING = 208,
  ZLM_DMN_CHECKZONE = 209,
  ZLM_DMN_REGISTER = 210,
};

// TaskFlags: the bits of the ExecuteRecord flags.
enum TaskFlags : std::int32_t {
  kTaskMinimised = 0x01,    // start the task's window minimised
  kTaskLogFile = 0x02,      // logname is a log file in the zone (else a display name)
  kTaskQueuePaused = 0x04,  // queue the task as Paused
  kTaskQueueStopped = 0x08, // queue the task as Stopped
  kTaskZoneOnTop = 0x10,    // set by the server on the tasks of a zone put on top
};

// TaskState (names: TaskStateName, functions.h).
enum TaskState : std::int32_t {
  kTaskNone = 0,
  kTaskRunning = 1,
  kTaskReady = 2,
  kTaskFinished = 3,
  kTaskStopped = 4,
  kTaskPaused = 5,
  kTaskDelayed = 6,
};

// BatchDebugMask bits.
enum : unsigned {
  kDebugListingsReceived = 0x1,   // listing requests received and listing replies
  kDebugAsks = 0x2,               // asks, pings and acknowledges received
  kDebugListingsSent = 0x4,       // listing commands and replies sent
  kDebugStandBy = 0x8,            // stand-by traffic
  kDebugControl = 0x10,           // suspend, resume, kill and zone-on-top traffic
  kDebugDemonReceived = 0x20,     // demon messages received
  kDebugClientSent = 0x40,        // client commands sent
  kDebugDemonSent = 0x80,         // demon messages and dispatch replies sent
  kDebugAcknowledge = 0x200,      // acknowledges
  kDebugAttribution = 0x400,      // zone attribution and waiting zones
  kDebugErrors = 0x800,           // errors, addresses and protocol faults
  kDebugIntervals = 0x1000,       // demons' contact intervals
  kDebugTraceFile = 0x2000,       // the server's trace file
};

// The magic: the constant whose little-endian bytes are "ZLMR".
inline constexpr std::int32_t kMessageMagic = 0x524D4C5A;
inline constexpr const char* kProtocolVersion = "002";

// Record sizes on the wire.
inline constexpr int kHeaderSize = 52;
inline constexpr int kExecuteRecordSize = 1256;
inline constexpr int kTaskRecordSize = 1172;
inline constexpr int kHostZoneRecordSize = 1076;
inline constexpr int kHostTaskRecordSize = 1192;
inline constexpr int kZoneTaskEntrySize = 156;

// The most records a received message may carry (see Bounds above).
inline constexpr int kMaxTaskSlots = 20;
inline constexpr int kMaxListRecords = 16384;

// ---------------------------------------------------------------------------------------
// Fixed-width texts

// A text field of N bytes: a terminated text padded with zero bytes. Reading stops at the
// first zero byte or at the end of the field; writing cuts the text to N - 1 bytes and clears
// the rest.
template <std::size_t N>
struct FixedText {
  std::array<char, N> bytes{};

  std::string_view view() const {
    const void* z = std::memchr(bytes.data(), 0, N);
    std::size_t n = z ? std::size_t(static_cast<const char*>(z) - bytes.data()) : N;
    return std::string_view(bytes.data(), n);
  }
  std::string str() const { return std::string(view()); }
  bool empty() const { return bytes[0] == '\0'; }
  void set(std::string_view text) {
    bytes.fill('\0');
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n > 0) std::memcpy(bytes.data(), text.data(), n);
  }
  void clear() { bytes.fill('\0'); }
  bool operator==(std::string_view text) const { return view() == text; }
  static constexpr std::size_t size() { return N; }
};

// ---------------------------------------------------------------------------------------
// Header and records

struct BatchHeader {
  std::int32_t magic = kMessageMagic;
  std::int32_t type = 0;
  std::int32_t count = 0;
  FixedText<4> version;
  FixedText<32> host;
  std::int32_t time = 0;
};

struct ExecuteRecord {
  std::int32_t priority = 0;
  std::int32_t flags = 0;
  std::int32_t value_a = 0;
  std::int32_t value_b = 0;
  std::int32_t submission_time = 0;
  std::int32_t delayed_start = 0;
  FixedText<128> cmd;
  FixedText<1024> zone;
  FixedText<9> id;
  FixedText<32> host;
  FixedText<39> logname;
};

struct TaskRecord {
  std::int32_t type = 0;
  std::int32_t value = 0;
  FixedText<128> cmd;
  FixedText<1024> zone;
  FixedText<12> id;
};

// A TaskRecord with its fields, each text cut to its field.
TaskRecord MakeTaskRecord(int type, int value, std::string_view cmd, std::string_view zone,
                          std::string_view id);

struct HostZoneRecord {
  FixedText<32> host;
  FixedText<1024> zone;
  FixedText<12> id;
  std::int32_t status = 0;
  std::int32_t count = 0;
};

struct HostTaskRecord {
  std::int32_t state = 0;
  std::int32_t priority = 0;
  std::int32_t flags = 0;
  std::int32_t value_a = 0;
  std::int32_t value_b = 0;
  std::int32_t submission_time = 0;
  std::int32_t delayed_start = 0;
  FixedText<128> cmd;
  FixedText<1024> zone;
  FixedText<12> id;
};

struct ZoneTaskEntry {
  std::int32_t state = 0;
  std::int32_t priority = 0;
  std::int32_t flags = 0;
  std::int32_t value_a = 0;
  std::int32_t value_b = 0;
  std::int32_t submission_time = 0;
  std::int32_t delayed_start = 0;
  FixedText<128> cmd;
};

// The in-memory message: the header and five record arrays, each empty when absent. A message
// uses the array of its type (types 104 and 105: one HostZoneRecord and the ZoneTaskEntry
// array).
struct BatchMessage {
  BatchHeader header;
  std::vector<ExecuteRecord> execute;
  std::vector<TaskRecord> task;
  std::vector<HostZoneRecord> host_zone;
  std::vector<ZoneTaskEntry> zone_task;
  std::vector<HostTaskRecord> host_task;
};

// ---------------------------------------------------------------------------------------
// Encoding

enum class ByteOrder { little, big };
ByteOrder NativeByteOrder();
ByteOrder OtherByteOrder(ByteOrder order);

// The wire size of a record kind.
inline constexpr int WireSize(const ExecuteRecord*) { return kExecuteRecordSize; }
inline constexpr int WireSize(const TaskRecord*) { return kTaskRecordSize; }
inline constexpr int WireSize(const HostZoneRecord*) { return kHostZoneRecordSize; }
inline constexpr int WireSize(const HostTaskRecord*) { return kHostTaskRecordSize; }
inline constexpr int WireSize(const ZoneTaskEntry*) { return kZoneTaskEntrySize; }

// Writes the header's 52 bytes with every integer in the given order (as a sender of that
// order writes them).
void EncodeHeader(const BatchHeader& header, unsigned char* out, ByteOrder order);
// Reads 52 header bytes by the receiving rule: the magic and the time as native integers, the
// type and the count reversed when the magic is not the native one. Returns the order of the
// sender's records (the native one, or the other when the magic differs).
ByteOrder DecodeHeader(const unsigned char* in, BatchHeader& header);

void Encode(const ExecuteRecord& r, unsigned char* out, ByteOrder order);
void Encode(const TaskRecord& r, unsigned char* out, ByteOrder order);
void Encode(const HostZoneRecord& r, unsigned char* out, ByteOrder order);
void Encode(const HostTaskRecord& r, unsigned char* out, ByteOrder order);
void Encode(const ZoneTaskEntry& r, unsigned char* out, ByteOrder order);
void Decode(const unsigned char* in, ExecuteRecord& r, ByteOrder order);
void Decode(const unsigned char* in, TaskRecord& r, ByteOrder order);
void Decode(const unsigned char* in, HostZoneRecord& r, ByteOrder order);
void Decode(const unsigned char* in, HostTaskRecord& r, ByteOrder order);
void Decode(const unsigned char* in, ZoneTaskEntry& r, ByteOrder order);

// n records of an array, encoded one after the other; where the array holds fewer, cleared
// records stand for the missing ones. Nothing for n <= 0.
template <class R>
std::string EncodeArray(const std::vector<R>& records, int n, ByteOrder order) {
  if (n <= 0) return std::string();
  const int size = WireSize(static_cast<const R*>(nullptr));
  std::string out(std::size_t(n) * std::size_t(size), '\0');
  const R empty{};
  for (int i = 0; i < n; ++i) {
    const R& r = std::size_t(i) < records.size() ? records[std::size_t(i)] : empty;
    Encode(r, reinterpret_cast<unsigned char*>(out.data()) + std::size_t(i) * std::size_t(size),
           order);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// The received message and its management

// The native magic value.
std::int32_t MessageMagic();

// The received message.
BatchMessage& Get_Message();
// The received message: native magic, version "002", type ZLM_REPLY_ERROR, count 0, an empty
// host, no records.
void Reset_Message();
// Frees the message's record arrays; with reset also version "002", type ZLM_REPLY_ERROR, an
// empty host and count 0. Returns 0.
int Free_Message(BatchMessage& message, int reset);
// Free_Message of the received message with reset.
int Clear_Message();
// Frees the received message's arrays (Free_Message with the given reset), then allocates,
// zero-filled, the arrays that the type and count require. An unknown type prints
// "(Initialiser_Message) : unknown type %d\n" whatever the debug level and returns ZF_SYNTAX
// (-31); a count beyond the bound of the type returns ZF_SYNTAX after a trace under 0x800; a
// failed allocation ZF_NOMEM (-41), nothing allocated.
int Initialiser_Message(int type, int count, int reset);
// The most records a received message of the type may carry; -1 for a type that a receiver
// refuses.
int MaxRecordCount(int type);

// ---------------------------------------------------------------------------------------
// Transfers

// Sends n bytes with repeated single sends: returns the number sent (n on success). The peer
// number serves the traces only (a server's demon index, -1 a client, -3 an unregistered
// demon; -2 from the other senders). The bytes must all go within the stall limit, or within
// the deadline of the message when a SendDeadline is held (a peer that takes them slower is
// a lost peer: the send ends short).
int Send_Buffer(int socket, const void* buffer, int n, int flags, int peer);
// Holds one send deadline of the stall limit from now for every Send_Buffer of one message
// (its header and its records), unless one is held already.
class SendDeadline {
 public:
  SendDeadline();
  ~SendDeadline();
  SendDeadline(const SendDeadline&) = delete;
  SendDeadline& operator=(const SendDeadline&) = delete;

 private:
  bool own_;
};
// Receives n bytes with repeated single receives: returns the number received. A peer that
// has closed makes it stop after ten empty receives; the bytes must all arrive within the
// stall limit (the deadline of the message when the buffer is part of one).
int Receive_Buffer(int socket, void* buffer, int n, int flags);
// Waits for one message (time-out in seconds, negative: without limit) and reads it into the
// received message; once its first byte is readable, the whole message (header and records)
// must arrive within the stall limit (8 seconds unless set), for replies and for the reads
// of a server alike, or it is a short one. Returns 0, ZF_BUSY (-24, nothing readable in time), ZF_READ (-25: wait error,
// short header or records), ZF_SYNTAX (-31, unknown type or a count out of bounds), ZF_NOMEM
// (-41) or -13 (another protocol version, or the peer's error reply -13; the records have been
// read).
int Lecture_Message(int socket, int timeout);
// The same reading from bytes already received (a whole message gathered by a reader that
// waits on many connections at once): the same results, a short one for missing bytes.
int Parse_Message(const void* bytes, std::size_t n);
// The bytes that follow a 52-byte header as its sender sends them: its records, or nothing
// for a message that carries none or that a receiver refuses before reading any (an unknown
// type, a count beyond the bound).
long long MessageBodyBytes(const unsigned char* head);
// The socket of the transfer in progress, -1 when none.
int Get_Current_Socket();

// The longest a peer may keep a transfer within one message waiting, and the longest the
// receiving of one whole message may take (seconds; the timing table's stall, 8, until set).
void SetTransferStallLimit(int seconds);
int GetTransferStallLimit();

// ---------------------------------------------------------------------------------------
// Debug level

void Set_Debug_Level(unsigned level);
unsigned Get_Debug_Level();
// The level AND the bits.
unsigned Debug_Mask(unsigned bits);
// Prints the text on standard output when the level shares a bit with the mask.
void Debug_Trace(unsigned bits, const std::string& text);

}  // namespace batch
