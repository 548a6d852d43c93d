// The receive traces (in a child, whose standard output is captured): every type's text under
// its bits, for a set of debug levels, and the fault traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/tests/peer.h"
#include "core/ident.h"
#include "tools/testkit/testkit.h"

// Feeds hand-built messages to a child driver and compares its whole output with text written out
// here. One table pairs the bytes of each message with the debug bits that reveal it and the line
// it then prints; the first test sends the table as a single stream, once per level. The second
// test sends short, mismatched or refused messages one case at a time. Both go through the same
// two helpers, one to run the driver and one to drop its first line, whose socket number can
// differ between runs.
ZLM_IDENT("protocol_trace_test.cpp ZLM")

namespace {

using peer::header;

struct Traced {
  std::string message;  // header and records
  // A mask: the text is expected when at least one of these bits is in the level, not only when
  // all are.
  unsigned bits;
  std::string text;
};


// Record bodies are all zeros, since the traces show only header fields. Count and body size are
// given separately because they do not always agree: type 105 has count 0 yet carries 1076 bytes,
// type 203 has count 4 and no body, and type 104 has one 1076-byte block before its 156-byte
// entries.
std::vector<Traced> every_type() {
  const std::string H = "hX";
  auto m = [&](int type, int count, std::size_t body) { return header(type, count, H) + std::string(body, '\0'); };
  return {
      {m(1, 2, 2 * 1256), 0x30, "(?) recv 2 ZLM_CMD_EXECUTE from hX\n"},
      {m(4, 1, 1172), 0x10, "(S) recv 1 ZLM_CMD_SUSPEND from hX\n"},
      {m(5, 1, 1172), 0x10, "(S) recv 1 ZLM_CMD_RESUME from hX\n"},
      {m(7, 1, 1076), 0x30, "(S) recv 1 ZLM_CMD_DEBUG from hX\n"},
      {m(8, 1, 1076), 0x1, "(S) recv 1 ZLM_CMD_LISTBYHOST from hX\n"},
      {m(9, 1, 1076), 0x1, "(S) recv 1 ZLM_CMD_LISTBYZONE from hX\n"},
      {m(10, 1, 1076), 0x10, "(S) recv 1 ZLM_CMD_KILLZONE from hX\n"},
      {m(11, 1, 1076), 0x30, "(?) recv 1 ZLM_CMD_KILLDEMON from hX\n"},
      {m(12, 1, 0), 0x10, "(S) recv ZLM_CMD_KILLSERVER from hX\n"},
      {m(13, 1, 0), 0x10, "(S) recv ZLM_CMD_KILLALL from hX\n"},
      {m(14, 1, 0), 0x1, "(S) recv ZLM_CMD_LISTHOSTS from hX\n"},
      {m(15, 1, 0), 0x1, "(S) recv ZLM_CMD_LISTZONES from hX\n"},
      {m(16, 1, 1076), 0x10, "(S) recv 1 ZLM_CMD_ZONEONTOP from hX\n"},
      {m(100, -21, 0), 0x30, "(?) recv UNKNOWN (-21) from hX\n"},
      {m(101, 3, 3 * 1076), 0x30, "(C) recv 3 ZLM_REPLY_EXECUTE from hX\n"},
      {m(102, 205, 0), 0x3, "(?) recv OK from hX\n"},
      {m(103, 2, 2 * 1192), 0x1, "(C) recv 2 ZLM_REPLY_LISTBYHOST from hX\n"},
      {m(104, 2, 1076 + 2 * 156), 0x1, "(C) recv 2 ZLM_REPLY_LISTBYZONE from hX\n"},
      {m(105, 0, 1076), 0x10, "(C) recv 0 ZLM_REPLY_KILLZONE from hX\n"},
      {m(106, 1, 1172), 0x20, "(D) recv 1 ZLM_REPLY_KILLTASK from hX\n"},
      {m(107, 2, 2 * 1076), 0x1, "(C) recv 2 ZLM_REPLY_LISTHOSTS from hX\n"},
      {m(108, 1, 1076), 0x1, "(C) recv 1 ZLM_REPLY_LISTZONES from hX\n"},
      {m(109, 1, 1172), 0x30, "(D) recv 1 ZLM_REPLY_CHECKZONE from hX\n"},
      {m(110, 1, 0), 0x20, "(D) recv REGISTER from hX\n"},
      {m(201, 0, 0), 0x2, "(S) recv ASKSOMETHING from hX\n"},
      {m(203, 4, 0), 0x20, "(S) recv ZLM_DMN_STARTING from hX : 4 zones allowed\n"},
      {m(204, 0, 0), 0x20, "(S) recv ZLM_DMN_ENDING from hX\n"},
      {m(205, 1, 1172), 0x20, "(S) recv 1 ZLM_DMN_ENDTASK from hX\n"},
      {m(206, 1, 1172), 0x2, "(S) recv 1 ZLM_DMN_ACKNOWLEDGE from hX\n"},
      {m(208, 0, 0), 0x2, "(S) recv PING from hX\n"},
      {m(209, 1, 1172), 0x20, "(S) recv 1 ZLM_DMN_CHECKZONE from hX\n"},
      {m(210, 3, 3 * 1172), 0x30, "(S) recv 3 ZLM_DMN_REGISTER from hX\n"},
      {m(0, 7, 0), 0xC00, "(Lecture_Message) unknown type 0 from hX\n"},
  };
}

// The level reaches the driver in decimal and the message as hex text.
platform::RunResult receive(const std::string& bytes, unsigned level, bool close_after) {
  return testkit::run("batch_protocol", {std::to_string(level), close_after ? "close" : "open"}, {},
                      {}, testkit::hex(bytes));
}

// The output after the driver's first line ("socket <n>").
std::string after_socket_line(const std::string& out, int* socket = nullptr) {
  std::size_t nl = out.find('\n');
  // The number starts at index 7, just past "socket ", and stoi stops at the newline. Without that
  // prefix the caller's value is left as it was.
  if (socket && out.rfind("socket ", 0) == 0) *socket = std::stoi(out.substr(7));
  return nl == std::string::npos ? std::string() : out.substr(nl + 1);
}

TEST(BatchTraces, EveryReceivedTypeUnderItsBits) {
  std::vector<Traced> all = every_type();
  std::string stream;
  // The messages follow each other with no separator, so a wrong body size in the table would
  // shift every later header.
  for (const Traced& t : all) stream += t.message;
  for (unsigned level : {0x0u, 0x1u, 0x2u, 0x3u, 0x10u, 0x20u, 0x30u, 0x400u, 0x800u, 0xFFFFu}) {
    std::string expected;
    // The result line comes at every level, the trace only on a shared bit: at 0x20, type 1 (0x30)
    // prints both, type 4 (0x10) just "result 0".
    for (const Traced& t : all) expected += ((t.bits & level) ? t.text : "") + std::string("result 0\n");
    auto r = receive(stream, level, false);
    EXPECT_EQ(r.exit_code, 0);
    // The level appears in decimal on failure, so 0x800 reads as 2048.
    EXPECT_EQ(after_socket_line(r.out), expected) << "level " << level;
  }
}

TEST(BatchTraces, FaultTraces) {
  const std::string rec = std::string(1172, '\0');
  int s = -1;
  // A short header: the receive loop's ten empty results, then the header trace.
  auto r = receive(header(201, 0).substr(0, 30), 0x800, true);
  std::string out = after_socket_line(r.out, &s);
  // 30 is what was sent, 52 the full header size.
  EXPECT_EQ(out, "\n\n(Receive) unknown error on socket " + std::to_string(s) +
                     " : received 30 bytes [retry = 10]\n\nrecu 30 / 52 octets\nresult -25\n");
  // Nothing under other bits.
  r = receive(header(201, 0).substr(0, 30), 0x7FF, true);
  // 0x7FF sets every bit below 0x800, which shows that this one bit governs the fault text; the
  // result code stays.
  EXPECT_EQ(after_socket_line(r.out), "result -25\n");
  // Short records.
  r = receive(header(205, 1) + rec.substr(0, 100), 0x800, true);
  out = after_socket_line(r.out, &s);
  // The byte count starts afresh for the records: 100 of 1172, without the 52 header bytes already
  // read.
  EXPECT_EQ(out, "\n\n(Receive) unknown error on socket " + std::to_string(s) +
                     " : received 100 bytes [retry = 10]\n\nrecu 100 / 1172 octets\nresult -25\n");
  // Another protocol version, and the server's version error.
  r = receive(header(209, 1, "old", std::string("001\0", 4)) + rec + header(100, -13, "srv"), 0x800,
              false);
  // The second message is still understood after the first is rejected, so the rejected one's
  // record must be sent in full and consumed. Its own version matches; the -13 comes from its
  // count field.
  EXPECT_EQ(after_socket_line(r.out),
            "\nProtocol version error : server version is 002, received a 001 version\n\n"
            "result -13\n"
            "(?) recv PROTOCOL version error !\nlocal protocol is 002, received a server protocol "
            "version 002\n\nresult -13\n");
  // An unknown type is told whatever the level.
  r = receive(header(3, 0), 0, false);
  EXPECT_EQ(after_socket_line(r.out), "(Initialiser_Message) : unknown type 3\nresult -31\n");
  // A count beyond its type's bound, under 0x800.
  r = receive(header(206, 5), 0, false);
  // No records follow the header, so the refusal rests on the count alone. The level changes the
  // trace, not the -31.
  EXPECT_EQ(after_socket_line(r.out), "result -31\n");
  r = receive(header(206, 5), 0x800, false);
  EXPECT_EQ(after_socket_line(r.out),
            "(Initialiser_Message) : 5 records of type 206 refused\nresult -31\n");
}

}  // namespace
