/*
 * Builds the request messages of the batch protocol and exchanges them with the batch server, one
 * connection per message. The Send_ functions fill a BatchMessage through New_Request, add task
 * records where the type needs them, and pass it to Client_Send_Message, which connects, sends
 * header and records, and reads the reply. The server's address is process-wide state, settled by
 * the first call that needs it and then fixed, so a caller that wants a particular server must
 * call Init_Server_Address before anything is sent. Some small memory and string helpers close the
 * file.
 */
#include "batch/requests.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "batch/functions.h"
#include "batch/sockets.h"
#include "core/environ.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"

ZLM_IDENT("requests.cpp ZLM")

namespace batch {

namespace {

// The server address, decided once per process.
std::string g_server_name;
// -1 means that the address is not decided yet; Init_Server_Address tests this value to let only
// the first decision count.
int g_server_port = -1;

// Covers the blank and the control characters from tab to carriage return, independent of the
// locale.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string cut(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, n < text.size() ? n : text.size()));
}

// The local host name, or "localhost" when there is none.
std::string local_or_localhost() {
  const char* name = GetLocalHostName(nullptr, 0);
  return name ? cut(name, kServerNameLength) : std::string("localhost");
}

void ensure_address() {
  if (g_server_port == -1) Init_Server_Address(nullptr, -1);
}

// Called after header and body have gone out, so a trace line stands for a request that was really
// sent. A type not listed leaves no line.
void send_trace(const BatchHeader& h) {
  switch (h.type) {
    case ZLM_CMD_EXECUTE: Debug_Trace(0x40, "(C) send ZLM_CMD_EXECUTE\n"); break;
    case ZLM_CMD_SUSPEND: Debug_Trace(0x40, "(C) send ZLM_CMD_SUSPEND\n"); break;
    case ZLM_CMD_RESUME: Debug_Trace(0x40, "(C) send ZLM_CMD_RESUME\n"); break;
    case ZLM_CMD_DEBUG: Debug_Trace(0x40, "(C) send ZLM_CMD_DEBUG\n"); break;
    case ZLM_CMD_LISTBYHOST: Debug_Trace(0x4, "(C) send ZLM_CMD_LISTBYHOST\n"); break;
    case ZLM_CMD_LISTBYZONE: Debug_Trace(0x4, "(C) send ZLM_CMD_LISTBYZONE\n"); break;
    case ZLM_CMD_KILLZONE: Debug_Trace(0x40, "(C) send ZLM_CMD_KILLZONE\n"); break;
    case ZLM_CMD_KILLDEMON: Debug_Trace(0x40, "(C) send ZLM_CMD_KILLDEMON\n"); break;
    case ZLM_CMD_KILLSERVER: Debug_Trace(0x40, "(C) send ZLM_CMD_KILLSERVER\n"); break;
    case ZLM_CMD_KILLALL: Debug_Trace(0x40, "(C) send ZLM_CMD_KILLALL\n"); break;
    case ZLM_CMD_LISTHOSTS: Debug_Trace(0x4, "(C) send ZLM_CMD_LISTHOSTS\n"); break;
    case ZLM_CMD_LISTZONES: Debug_Trace(0x4, "(C) send ZLM_CMD_LISTZONES\n"); break;
    case ZLM_CMD_ZONEONTOP: Debug_Trace(0x10, "(C) send ZLM_CMD_ZONEONTOP\n"); break;
    case ZLM_DMN_ASKSOMETHING: Debug_Trace(0x8, "(D) send ASKSOMETHING\n"); break;
    case ZLM_DMN_STARTING: Debug_Trace(0x80, "(D) send ZLM_DMN_STARTING\n"); break;
    case ZLM_DMN_ENDING: Debug_Trace(0x80, "(D) send ZLM_DMN_ENDING\n"); break;
    case ZLM_DMN_ENDTASK: Debug_Trace(0x80, "(D) send ZLM_DMN_ENDTASK\n"); break;
    case ZLM_DMN_ACKNOWLEDGE: Debug_Trace(0x8, "(D) send ZLM_DMN_ACKNOWLEDGE\n"); break;
    case ZLM_DMN_PING: Debug_Trace(0x8, "(D) send PING\n"); break;
    case ZLM_DMN_CHECKZONE: Debug_Trace(0x80, "(D) send ZLM_DMN_CHECKZONE\n"); break;
    case ZLM_DMN_REGISTER:
      Debug_Trace(0x80, core::format("(D) send %d ZLM_DMN_REGISTER\n", h.count));
      break;
    default: break;
  }
}

// The record bytes that a request of the message's type carries; false for a type that
// carries nothing known.
bool request_records(const BatchMessage& m, std::string& out) {
  // Header and records are both encoded in the native byte order; Client_Send_Message must use the
  // same order for the header as is used here.
  const ByteOrder order = NativeByteOrder();
  const int n = m.header.count;
  switch (m.header.type) {
    case ZLM_CMD_EXECUTE: out = EncodeArray(m.execute, n, order); return true;
    case ZLM_CMD_SUSPEND:
    case ZLM_CMD_RESUME:
    case ZLM_DMN_ACKNOWLEDGE:
    case ZLM_DMN_CHECKZONE:
    case ZLM_DMN_REGISTER:
      out = EncodeArray(m.task, n, order);
      return true;
    // One record is encoded whatever the header's count says.
    case ZLM_DMN_ENDTASK: out = EncodeArray(m.task, 1, order); return true;
    case ZLM_CMD_DEBUG:
    case ZLM_CMD_LISTBYHOST:
    case ZLM_CMD_LISTBYZONE:
    case ZLM_CMD_KILLZONE:
    case ZLM_CMD_KILLDEMON:
    case ZLM_CMD_ZONEONTOP:
      out = EncodeArray(m.host_zone, n, order);
      return true;
    case ZLM_CMD_KILLSERVER:
    case ZLM_CMD_KILLALL:
    case ZLM_CMD_LISTHOSTS:
    case ZLM_CMD_LISTZONES:
    case ZLM_DMN_ASKSOMETHING:
    case ZLM_DMN_STARTING:
    case ZLM_DMN_ENDING:
    case ZLM_DMN_PING:
      // These types consist of the header alone. For ZLM_DMN_STARTING the count is the number of
      // slots, not a number of records, so it must not be used to encode any.
      out.clear();
      return true;
    default: out.clear(); return false;
  }
}

int send_one_task(int type, int value, std::string_view cmd, std::string_view zone,
                  std::string_view id, int seconds) {
  BatchMessage m = New_Request(type, 1);
  m.task.push_back(MakeTaskRecord(type, value, cmd, zone, id));
  return Client_Send_Message(m, seconds);
}

}  // namespace

int Init_Server_Address(const char* name, int port) {
  // Later calls return 0 too, but their name and port are ignored.
  if (g_server_port != -1) return 0;
  Reset_Message();
  // An explicit name comes first, then ZLM_BATCH_SERVER, then the local host. A port passed
  // without a name has no effect.
  if (name && *name) {
    g_server_name = cut(name, kServerNameLength);
    g_server_port = port == -1 ? kDefaultBatchPort : port;
  } else if (std::optional<std::string> v = core::get_variable("ZLM_BATCH_SERVER")) {
    std::string_view text = *v;
    std::size_t colon = text.find(':');
    // Without a colon the whole text is the host and the port stays at the default; "alpha:5000"
    // gives host "alpha" and port 5000.
    std::string_view host = text.substr(0, colon);
    g_server_port = kDefaultBatchPort;
    if (colon != std::string_view::npos) {
      long long p = DecimalValue(text.substr(colon + 1));
      // A value of 0 keeps the default port, and the clamp makes a larger number fit into an int.
      if (p != 0) g_server_port = int(std::clamp(p, -0x7fffffffLL, 0x7fffffffLL));
    }
    std::size_t start = 0;
    while (start < host.size() && is_blank(host[start])) ++start;
    g_server_name = cut(host.substr(start), kServerNameLength);
    if (g_server_name.empty()) g_server_name = "localhost";
    // "localhost", whether written in the variable or put in for an empty host, is replaced by the
    // machine's own name if it has one.
    if (g_server_name == "localhost") {
      if (const char* local = GetLocalHostName(nullptr, 0)) g_server_name = cut(local, kServerNameLength);
    }
  } else {
    g_server_name = local_or_localhost();
    g_server_port = kDefaultBatchPort;
  }
  Debug_Trace(kDebugErrors, core::format("\nServer Name : %s\nServer Port : %d\n\n",
                                         g_server_name.c_str(), g_server_port));
  return 0;
}

std::string Get_Server_Name() {
  if (g_server_name.empty()) Init_Server_Address(nullptr, -1);
  return g_server_name;
}

int Get_Server_Port() {
  ensure_address();
  return g_server_port;
}

// Turns the limit for the whole exchange into the time left for the reply. Elapsed time counts in
// full seconds: 10 with 3500 ms gone leaves 7. A spent limit still gives 1, as 10 with 12000 ms
// does, and -1 is passed on unchanged.
int ReplyWaitSeconds(int seconds, std::int64_t elapsed_ms) {
  if (seconds == -1) return -1;
  std::int64_t left = std::int64_t(seconds) - elapsed_ms / 1000;
  return left < 1 ? 1 : int(left);
}

int Client_Send_Message(const BatchMessage& message, int seconds) {
  // The clock starts before the connection is made, so time spent connecting and sending is taken
  // off the wait for the reply.
  const std::int64_t t0 = platform::monotonic_ms();
  ensure_address();
  int s = SockConnect(g_server_name.c_str(), g_server_port, seconds);
  // A negative result is the error of the connection attempt and goes to the caller as it is;
  // there is no socket to close yet.
  if (s < 0) return s;

  unsigned char head[kHeaderSize];
  EncodeHeader(message.header, head, NativeByteOrder());
  std::string body;
  bool known;
  try {
    known = request_records(message, body);
  } catch (const std::bad_alloc&) {
    SockClose(s);
    return core::ZF_NOMEM;
  }
  // An unknown type is only traced; its header is still sent, with an empty body.
  if (!known) {
    Debug_Trace(0xC00, core::format("(Client_Send_Message) unknown type %d\n", message.header.type));
  }
  bool sent;
  {
    SendDeadline deadline;  // one bound for the whole message
    // A short count is a failure, and the body is not tried after a failed header. The braces end
    // the deadline's life here, before the reply is read.
    sent = Send_Buffer(s, head, kHeaderSize, 0, -2) == kHeaderSize &&
           Send_Buffer(s, body.data(), int(body.size()), 0, -2) == int(body.size());
  }
  if (!sent) {
    SockClose(s);
    return core::ZF_WRITE;
  }
  send_trace(message.header);

  int wait = ReplyWaitSeconds(seconds, platform::monotonic_ms() - t0);
  int result = Lecture_Message(s, wait);
  // The return value is then the open socket, which now belongs to the caller. Each other return
  // after a successful connection closes it first.
  if (result == core::ZF_BUSY) return s;  // stand-by: the caller waits on it
  SockClose(s);
  return result;
}

BatchMessage New_Request(int type, int count) {
  BatchMessage m;
  m.header.magic = MessageMagic();
  m.header.type = type;
  // The count is taken on trust: a caller whose type carries records must add as many to the
  // message as it announces here.
  m.header.count = count;
  m.header.version.set(kProtocolVersion);
  const char* host = GetLocalHostName(nullptr, 0);
  m.header.host.set(host ? host : "none");
  m.header.time = 0;
  return m;
}

int Send_Dmn_Starting(int slots, int seconds) {
  return Client_Send_Message(New_Request(ZLM_DMN_STARTING, slots), seconds);
}

int Send_Dmn_Ending(int seconds) { return Client_Send_Message(New_Request(ZLM_DMN_ENDING, 0), seconds); }

int Send_AskSomething(int seconds) {
  return Client_Send_Message(New_Request(ZLM_DMN_ASKSOMETHING, 0), seconds);
}

int Send_Ping(int seconds) { return Client_Send_Message(New_Request(ZLM_DMN_PING, 0), seconds); }

int Send_Dmn_EndTask(std::string_view cmd, std::string_view zone, std::string_view id, int seconds) {
  return send_one_task(ZLM_DMN_ENDTASK, 0, cmd, zone, id, seconds);
}

int Send_Dmn_Acknowledge(std::string_view cmd, std::string_view zone, std::string_view id,
                         int seconds) {
  return send_one_task(ZLM_DMN_ACKNOWLEDGE, 0, cmd, zone, id, seconds);
}

int Send_Dmn_CheckZone(std::string_view zone, std::string_view id, int reachable, int seconds) {
  // The task record's value field carries the answer, reduced to 1 or 0; the command stays empty.
  return send_one_task(ZLM_DMN_CHECKZONE, reachable ? 1 : 0, "", zone, id, seconds);
}

int Send_Dmn_Register(std::span<const std::string> cmds, std::span<const std::string> zones,
                      std::span<const std::string> ids, int n, int seconds) {
  BatchMessage m = New_Request(ZLM_DMN_REGISTER, n);
  try {
    for (int i = 0; i < n; ++i) {
      // The lists may be shorter than n: with n = 3 and two zones, the third record gets an empty
      // zone. So n records are built, matching the header's count.
      std::size_t k = std::size_t(i);
      m.task.push_back(MakeTaskRecord(ZLM_DMN_REGISTER, 0,
                                      k < cmds.size() ? cmds[k] : std::string_view(),
                                      k < zones.size() ? zones[k] : std::string_view(),
                                      k < ids.size() ? ids[k] : std::string_view()));
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory here ends the call before any connection is made.
    return core::ZF_NOMEM;
  }
  return Client_Send_Message(m, seconds);
}

// A size of 0 is raised to 1, so a null result means that memory ran out and not that nothing was
// asked for. Blocks are given back through Zero_Free.
void* Zero_Alloc(std::size_t n) { return std::calloc(n ? n : 1, 1); }

void Zero_Free(void* block) { std::free(block); }

char* Safe_Strcpy(char* target, std::size_t size, const char* source) {
  if (!target || !source || size == 0) return target;
  std::size_t n = std::strlen(source);
  // One byte is kept for the terminator: with size 4, "abcdef" becomes "abc". The copy uses
  // memmove, so source and target may overlap.
  if (n > size - 1) n = size - 1;
  std::memmove(target, source, n);
  target[n] = '\0';
  return target;
}

}  // namespace batch
