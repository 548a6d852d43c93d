// Receiving messages: hand-made message bytes written on a loopback socket and read by
// Lecture_Message (both byte orders, every record kind, zone normalisation, the version
// check, the framing faults and the bounds on counts), the received message's management
// and the send loop.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "batch/protocol.h"
#include "batch/tests/peer.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "tools/testkit/testkit.h"

// Drives the batch receive and send code over a peer::SocketPair: a typical test writes raw bytes
// at end a, calls Lecture_Message on end b, then looks at the result, the message and the bytes
// still unread. The received message is one process-wide object behind Get_Message, and the debug
// level and stall limit are global too, so tests reset or restore them. A receive takes the
// header, judges type and count, makes room for the records and then reads them. The type decides
// which records follow and whether the count is a number of records at all.
ZLM_IDENT("protocol_message_test.cpp ZLM")

namespace {

using peer::be32;
using peer::header;
using peer::hx;
using peer::image;
using peer::le32;

// The explicit length of 4 keeps the terminator in the string; built from the literal alone it
// would end after three characters.
const std::string kV2("002\0", 4);

// A big-endian header.
std::string be_header(std::int32_t type, std::int32_t count, const std::string& host) {
  return image(52, {{0, hx("52 4D 4C 5A")}, {4, be32(type)}, {8, be32(count)}, {12, kV2}, {16, host}});
}

// The message is shared by the whole process, so SetUp resets it before each test, while the
// socket pair is new for each test. m() refers to that one object: it stays usable over several
// read() calls, but a later message replaces the records it shows.
struct Received : ::testing::Test {
  peer::SocketPair pair;
  void SetUp() override {
    batch::Reset_Message();
    batch::Set_Debug_Level(0);
  }
  int read(int timeout = 3) { return batch::Lecture_Message(pair.b, timeout); }
  batch::BatchMessage& m() { return batch::Get_Message(); }
};

TEST_F(Received, BigEndianEndTaskIsReversedBackAndItsZoneNormalised) {
  std::string rec = image(1172, {{0, be32(205)},
                                 {4, be32(1)},
                                 {8, "contoursel"},
                                 {136, "/zones//z1/"},
                                 {1160, "0000002a"}});
  ASSERT_TRUE(pair.send_a(be_header(205, 1, "bigend") + rec));
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(m().header.type, 205);
  EXPECT_EQ(m().header.count, 1);
  EXPECT_EQ(m().header.host.view(), "bigend");
  ASSERT_EQ(m().task.size(), 1u);
  EXPECT_EQ(m().task[0].type, 205);
  EXPECT_EQ(m().task[0].value, 1);
  EXPECT_EQ(m().task[0].cmd.view(), "contoursel");
  // Each '/' becomes a backslash and the doubled one is folded into one, while the trailing
  // separator stays.
  EXPECT_EQ(m().task[0].zone.view(), "\\zones\\z1\\");
  EXPECT_EQ(m().task[0].id.view(), "0000002a");
  EXPECT_TRUE(m().execute.empty() && m().host_zone.empty() && m().zone_task.empty() &&
              m().host_task.empty());
}

TEST_F(Received, GarbageMagicReadsAsTheOtherOrder) {
  std::string h = be_header(102, 205, "x");
  h.replace(0, 4, "\x01\x02\x03\x04");
  ASSERT_TRUE(pair.send_a(h));
  // For type 102 the count of 205 is no number of records, and the header alone is the message.
  // Taken as records, it would make the receive wait for bytes that never come.
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(m().header.type, 102);
  EXPECT_EQ(m().header.count, 205);
}

TEST_F(Received, EveryRecordKindInBothOrders) {
  // All messages of both passes go over one connection, so reading one message too short or too
  // far would spoil the next header.
  for (bool big : {false, true}) {
    auto i32 = [&](std::int32_t v) { return big ? be32(v) : le32(v); };
    auto head = [&](std::int32_t type, std::int32_t count) {
      return big ? be_header(type, count, "srv") : header(type, count, "srv");
    };
    // An execution from the server: one ExecuteRecord.
    std::string exec = image(1256, {{0, i32(3)}, {4, i32(2)}, {8, i32(-7)}, {12, i32(8)},
                                    {16, i32(1700000000)}, {20, i32(60)}, {24, "task.exe a"},
                                    {152, "/w/z"}, {1176, "0000002a"}, {1185, "dA"},
                                    {1217, "log.txt"}});
    ASSERT_TRUE(pair.send_a(head(1, 1) + exec));
    ASSERT_EQ(read(), 0);
    ASSERT_EQ(m().execute.size(), 1u);
    const batch::ExecuteRecord& e = m().execute[0];
    EXPECT_EQ(e.priority, 3);
    EXPECT_EQ(e.flags, 2);
    EXPECT_EQ(e.value_a, -7);
    EXPECT_EQ(e.value_b, 8);
    EXPECT_EQ(e.submission_time, 1700000000);
    EXPECT_EQ(e.delayed_start, 60);
    EXPECT_EQ(e.cmd.view(), "task.exe a");
    EXPECT_EQ(e.zone.view(), "\\w\\z");
    EXPECT_EQ(e.id.view(), "0000002a");
    EXPECT_EQ(e.host.view(), "dA");
    EXPECT_EQ(e.logname.view(), "log.txt");

    // A host listing: two HostZoneRecords.
    std::string hz1 = image(1076, {{0, "dA"}, {32, ""}, {1056, "@@@@@@@@"}, {1068, i32(3)}, {1072, i32(20)}});
    std::string hz2 = image(1076, {{0, "dB"}, {32, "a\\\\b"}, {1056, "0000002b"}, {1068, i32(-1)}, {1072, i32(1)}});
    ASSERT_TRUE(pair.send_a(head(107, 2) + hz1 + hz2));
    ASSERT_EQ(read(), 0);
    ASSERT_EQ(m().host_zone.size(), 2u);
    EXPECT_TRUE(m().execute.empty());  // the previous message's records are gone
    EXPECT_EQ(m().host_zone[0].host.view(), "dA");
    EXPECT_EQ(m().host_zone[0].status, 3);
    EXPECT_EQ(m().host_zone[0].count, 20);
    EXPECT_EQ(m().host_zone[1].zone.view(), "a\\\\b");  // no '/': left alone
    EXPECT_EQ(m().host_zone[1].status, -1);
    EXPECT_EQ(m().host_zone[1].count, 1);

    // A host's task listing: HostTaskRecords.
    std::string ht = image(1192, {{0, i32(1)}, {4, i32(2)}, {8, i32(3)}, {12, i32(4)}, {16, i32(5)},
                                  {20, i32(6)}, {24, i32(7)}, {28, "cmd"}, {156, "/z//q"},
                                  {1180, "0000002c"}});
    ASSERT_TRUE(pair.send_a(head(103, 1) + ht));
    ASSERT_EQ(read(), 0);
    ASSERT_EQ(m().host_task.size(), 1u);
    const batch::HostTaskRecord& t = m().host_task[0];
    EXPECT_EQ(t.state, 1);
    EXPECT_EQ(t.priority, 2);
    EXPECT_EQ(t.flags, 3);
    EXPECT_EQ(t.value_a, 4);
    EXPECT_EQ(t.value_b, 5);
    EXPECT_EQ(t.submission_time, 6);
    EXPECT_EQ(t.delayed_start, 7);
    EXPECT_EQ(t.cmd.view(), "cmd");
    EXPECT_EQ(t.zone.view(), "\\z\\q");
    EXPECT_EQ(t.id.view(), "0000002c");

    // A zone listing: one HostZoneRecord, then the ZoneTaskEntries.
    std::string lead = image(1076, {{0, "dC"}, {32, "/z/5"}, {1056, "0000002d"}, {1068, i32(2)}, {1072, i32(0)}});
    std::string z1 = image(156, {{0, i32(1)}, {4, i32(9)}, {8, i32(0)}, {12, i32(1)}, {16, i32(2)},
                                 {20, i32(3)}, {24, i32(4)}, {28, "first"}});
    std::string z2 = image(156, {{0, i32(2)}, {4, i32(8)}, {28, "second"}});
    ASSERT_TRUE(pair.send_a(head(104, 2) + lead + z1 + z2));
    ASSERT_EQ(read(), 0);
    // The header's count of 2 covers only the entries. The leading HostZoneRecord comes on top, so
    // the message has 52 + 1076 + 2 * 156 = 1440 bytes.
    ASSERT_EQ(m().host_zone.size(), 1u);
    ASSERT_EQ(m().zone_task.size(), 2u);
    EXPECT_EQ(m().host_zone[0].zone.view(), "\\z\\5");
    EXPECT_EQ(m().host_zone[0].status, 2);
    EXPECT_EQ(m().zone_task[0].state, 1);
    EXPECT_EQ(m().zone_task[0].priority, 9);
    EXPECT_EQ(m().zone_task[0].delayed_start, 4);
    EXPECT_EQ(m().zone_task[0].cmd.view(), "first");
    EXPECT_EQ(m().zone_task[1].state, 2);
    EXPECT_EQ(m().zone_task[1].cmd.view(), "second");

    // A kill-zone reply without tasks still carries its leading record.
    ASSERT_TRUE(pair.send_a(head(105, 0) + lead));
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(m().host_zone.size(), 1u);
    EXPECT_TRUE(m().zone_task.empty());
    EXPECT_TRUE(pair.pending_b().empty());  // nothing more was read or left
  }
}

TEST_F(Received, VersionOtherThanTheOwnIsReadCompletelyThenRefused) {
  std::string rec = peer::task_record(209, 1, "", "/z", "0000002a");
  ASSERT_TRUE(pair.send_a(header(209, 1, "old", std::string("001\0", 4)) + rec));
  // The version is refused only after the record has been taken off the socket, so the stream
  // stands at a message boundary and the same connection can carry the next message.
  EXPECT_EQ(read(), core::ZF_BADMODE);
  ASSERT_EQ(m().task.size(), 1u);  // the records were read
  EXPECT_EQ(m().task[0].zone.view(), "\\z");
  EXPECT_TRUE(pair.pending_b().empty());
  // A version field of four characters without terminator is another version too.
  ASSERT_TRUE(pair.send_a(header(102, 0, "x", "0021")));
  // "0021" begins with the own version, so comparing only three characters would accept it.
  EXPECT_EQ(read(), core::ZF_BADMODE);
  // A time-out gives ZF_BUSY, whatever the previous message carried.
  EXPECT_EQ(read(0), core::ZF_BUSY);
  // The server's error reply -13.
  ASSERT_TRUE(pair.send_a(header(100, -13, "srv")));
  // The version of this reply is 002 and matches, so ZF_BADMODE comes here from type 100 with
  // count -13 alone.
  EXPECT_EQ(read(), core::ZF_BADMODE);
  EXPECT_EQ(m().header.version.view(), "002");
  // Another error reply is no failure of the receive.
  ASSERT_TRUE(pair.send_a(header(100, -21, "srv")));
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(m().header.count, -21);
}

// The framing faults, one message each on a fresh connection.
struct Fault {
  const char* what;
  std::string bytes;
  bool close_after;
  int expected;
  std::size_t left_unread;  // bytes the receiver must not have taken
};

TEST(BatchReceive, FramingFaultTable) {
  const std::string rec = peer::task_record(205, 0, "c", "z", "i");
  // A refused type or count must stop the receive right after the 52-byte header: for type 1 a
  // count of 0x7fffffff would mean 2147483647 * 1256 bytes, about 2.7 TB. The last column proves
  // it, with 1172 for one record left unread and 2344 for two. For a known type a zero or negative
  // count is no fault and gives 0. When type and version are both wrong, the version decides the
  // result.
  const Fault faults[] = {
      {"header then close", header(205, 1), true, core::ZF_READ, 0},
      {"half a header then close", header(201, 0).substr(0, 30), true, core::ZF_READ, 0},
      {"short record array then close", header(205, 1) + rec.substr(0, 100), true, core::ZF_READ, 0},
      {"unknown type 2", header(2, 1) + rec, false, core::ZF_SYNTAX, 1172},
      {"unknown type 207", header(207, 0), false, core::ZF_SYNTAX, 0},
      {"the mark 111", header(111, 1) + rec, false, core::ZF_SYNTAX, 1172},
      {"negative type", header(-5, 0), false, core::ZF_SYNTAX, 0},
      {"unknown type of another version", header(2, 0, "x", std::string("001\0", 4)), false,
       core::ZF_BADMODE, 0},
      {"type 0 with a count reads nothing", header(0, 5) + rec, false, 0, 1172},
      {"control record count above one", header(206, 2) + rec + rec, false, core::ZF_SYNTAX, 2344},
      {"slot list above 20", header(210, 21) + rec, false, core::ZF_SYNTAX, 1172},
      {"huge submission count", header(1, 0x7fffffff) + rec, false, core::ZF_SYNTAX, 1172},
      {"listing beyond the bound", header(103, 16385), false, core::ZF_SYNTAX, 0},
      {"negative count reads nothing", header(1, -4) + rec, false, 0, 1172},
      {"end task with count 0 reads no record", header(205, 0) + rec, false, 0, 1172},
  };
  for (const Fault& f : faults) {
    batch::Reset_Message();
    // Each row needs a new pair, since bytes that one row leaves unread would be taken for the
    // header of the next.
    peer::SocketPair pair;
    ASSERT_TRUE(pair.send_a(f.bytes)) << f.what;
    if (f.close_after) pair.close_a();
    EXPECT_EQ(batch::Lecture_Message(pair.b, 3), f.expected) << f.what;
    EXPECT_EQ(pair.pending_b(100).size(), f.left_unread) << f.what;
    // After a read fault the task array may already have room for the records, because it is sized
    // from the count before their bytes arrive. In the other rows no task record may appear.
    EXPECT_TRUE(batch::Get_Message().task.empty() || f.expected == core::ZF_READ) << f.what;
  }
}

TEST(BatchReceive, ShortHeaderLeavesTheHeaderAsFarAsRead) {
  batch::Reset_Message();
  batch::Get_Message().header.host.set("previous");
  peer::SocketPair pair;
  // These 20 bytes cover magic, type, count and version, 4 bytes each, and the first 4 of host.
  // They land over the old header, so "newc" replaces "prev" and "ious" stays behind.
  ASSERT_TRUE(pair.send_a(header(206, 1, "newcomer").substr(0, 20)));
  pair.close_a();
  EXPECT_EQ(batch::Lecture_Message(pair.b, 3), core::ZF_READ);
  EXPECT_EQ(batch::Get_Message().header.type, 206);
  EXPECT_EQ(batch::Get_Message().header.count, 1);
  EXPECT_EQ(batch::Get_Message().header.host.view(), "newcious");  // 4 new bytes, then the old
}

TEST(BatchReceive, SlotListAtItsBound) {
  batch::Reset_Message();
  peer::SocketPair pair;
  std::string msg = header(210, 20);
  for (int i = 0; i < 20; ++i) msg += peer::task_record(210, 0, "c" + std::to_string(i), "z", "");
  ASSERT_TRUE(pair.send_a(msg));
  // 20 is the largest slot list accepted; the fault table shows 21 being refused from the header
  // alone.
  EXPECT_EQ(batch::Lecture_Message(pair.b, 3), 0);
  ASSERT_EQ(batch::Get_Message().task.size(), 20u);
  EXPECT_EQ(batch::Get_Message().task[19].cmd.view(), "c19");
}

TEST(BatchReceive, AStalledPeerEndsTheMessageAsAShortOne) {
  batch::Reset_Message();
  batch::SetTransferStallLimit(1);  // real time: one second
  peer::SocketPair pair;
  ASSERT_TRUE(pair.send_a(header(205, 1) + std::string(10, 'x')));  // and then nothing
  // The socket stays open with 10 of the 1172 record bytes sent, so only the stall limit can end
  // the receive. The result is ZF_READ, as for a closed peer, and not the ZF_BUSY of a message
  // that never began.
  EXPECT_EQ(batch::Lecture_Message(pair.b, 3), core::ZF_READ);
  batch::SetTransferStallLimit(8);
  EXPECT_EQ(batch::GetTransferStallLimit(), 8);
}

TEST(BatchReceive, ATricklingPeerIsCutOffAtTheMessageDeadline) {
  // One byte every 20 ms: no single wait comes near the stall limit, but the whole message
  // (52 + 1172 bytes, some 25 seconds at that pace) cannot arrive within it.
  batch::Reset_Message();
  batch::SetTransferStallLimit(1);  // real time: one second for the whole message
  peer::SocketPair pair;
  const std::string msg = header(205, 1) + std::string(1172, 'x');
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> sent{0};
  std::thread trickle([&] {
    for (std::size_t i = 0; i < msg.size() && !stop; ++i) {
      if (!pair.send_a(msg.substr(i, 1))) break;
      sent = i + 1;
      platform::sleep_ms(20);
    }
  });
  EXPECT_EQ(batch::Lecture_Message(pair.b, 3), core::ZF_READ);
  // Taken before stop is set, because the trickle goes on sending until then.
  const std::size_t when_cut = sent;
  stop = true;
  // The thread holds pair, msg and both atomics by reference, so it has to be joined before they
  // go out of scope.
  trickle.join();
  batch::SetTransferStallLimit(8);
  // A quarter of 1224 is 306 bytes, which take some six seconds at 20 ms each, while a limit of
  // one second lets about 50 through. The wide gap leaves room for a slow machine.
  EXPECT_LT(when_cut, msg.size() / 4);
  // Received alone, a buffer has the same bound.
  batch::SetTransferStallLimit(1);
  peer::SocketPair second;
  stop = false;
  std::thread again([&] {
    for (int i = 0; i < 400 && !stop; ++i) {
      if (!second.send_a("y")) break;
      platform::sleep_ms(20);
    }
  });
  char buf[400];
  // The peer would need 8 seconds for 400 bytes. At the limit the call returns the number received
  // so far, about 50, and not an error code, so a caller has to compare the result with the size
  // it asked for.
  const int got = batch::Receive_Buffer(second.b, buf, int(sizeof buf), 0);
  stop = true;
  again.join();
  batch::SetTransferStallLimit(8);
  EXPECT_GT(got, 0);
  EXPECT_LT(got, 200);
}

TEST(BatchMessages, InitialiserAllocatesByTypeAndCount) {
  // Types 104 and 105 get one host_zone record whatever the count: 105 with 4 gives 1 + 4 records,
  // and 104 with -2 still gives 1. For type 1 a count of zero or less is accepted and gives no
  // records. Refused cases must leave all five arrays empty.
  struct Case {
    int type, count, result;
    std::size_t execute, task, host_zone, zone_task, host_task;
  } cases[] = {
      {1, 3, 0, 3, 0, 0, 0, 0},       {4, 1, 0, 0, 1, 0, 0, 0},      {210, 20, 0, 0, 20, 0, 0, 0},
      {7, 1, 0, 0, 0, 1, 0, 0},       {108, 5, 0, 0, 0, 5, 0, 0},    {103, 2, 0, 0, 0, 0, 0, 2},
      {104, 0, 0, 0, 0, 1, 0, 0},     {105, 4, 0, 0, 0, 1, 4, 0},    {104, -2, 0, 0, 0, 1, 0, 0},
      {102, 205, 0, 0, 0, 0, 0, 0},   {100, -13, 0, 0, 0, 0, 0, 0},  {1, 0, 0, 0, 0, 0, 0, 0},
      {1, -1, 0, 0, 0, 0, 0, 0},      {3, 1, core::ZF_SYNTAX, 0, 0, 0, 0, 0},
      {111, 0, core::ZF_SYNTAX, 0, 0, 0, 0, 0}, {205, 2, core::ZF_SYNTAX, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // This leaves two execute records behind, so each case, the refused ones included, also proves
    // that old records are freed first.
    batch::Initialiser_Message(1, 2, 0);  // something to free first
    EXPECT_EQ(batch::Initialiser_Message(c.type, c.count, 0), c.result) << c.type << " " << c.count;
    const batch::BatchMessage& m = batch::Get_Message();
    EXPECT_EQ(m.execute.size(), c.execute) << c.type;
    EXPECT_EQ(m.task.size(), c.task) << c.type;
    EXPECT_EQ(m.host_zone.size(), c.host_zone) << c.type;
    EXPECT_EQ(m.zone_task.size(), c.zone_task) << c.type;
    EXPECT_EQ(m.host_task.size(), c.host_task) << c.type;
  }
  // Allocated records are cleared.
  ASSERT_EQ(batch::Initialiser_Message(1, 1, 0), 0);
  EXPECT_EQ(batch::Get_Message().execute[0].cmd.view(), "");
  EXPECT_EQ(batch::Get_Message().execute[0].priority, 0);
}

TEST(BatchMessages, ResetFreeAndClear) {
  // m is the shared message and own, below, a private one: Reset_Message and Clear_Message work on
  // the shared one, Free_Message on the one it is given.
  batch::BatchMessage& m = batch::Get_Message();
  m.header.magic = 7;
  m.header.type = 201;
  m.header.count = 9;
  m.header.host.set("h");
  m.header.version.set("001");
  m.task.resize(2);
  batch::Reset_Message();
  EXPECT_EQ(m.header.magic, batch::MessageMagic());
  EXPECT_EQ(batch::MessageMagic(), 0x524D4C5A);
  EXPECT_EQ(m.header.type, 100);
  EXPECT_EQ(m.header.count, 0);
  EXPECT_EQ(m.header.host.view(), "");
  EXPECT_EQ(m.header.version.view(), "002");
  EXPECT_TRUE(m.task.empty());

  batch::BatchMessage own;
  own.header.type = 1;
  own.header.count = 2;
  own.header.host.set("x");
  own.execute.resize(2);
  // The second argument decides about the header: 0 frees the records only, 1 also sets type 100,
  // count 0 and an empty host.
  EXPECT_EQ(batch::Free_Message(own, 0), 0);
  EXPECT_TRUE(own.execute.empty());
  EXPECT_EQ(own.header.type, 1);  // without reset the header stays
  EXPECT_EQ(own.header.host.view(), "x");
  own.host_zone.resize(1);
  EXPECT_EQ(batch::Free_Message(own, 1), 0);
  EXPECT_TRUE(own.host_zone.empty());
  EXPECT_EQ(own.header.type, 100);
  EXPECT_EQ(own.header.count, 0);
  EXPECT_EQ(own.header.host.view(), "");

  m.header.type = 5;
  m.zone_task.resize(3);
  EXPECT_EQ(batch::Clear_Message(), 0);
  EXPECT_EQ(m.header.type, 100);
  EXPECT_TRUE(m.zone_task.empty());
}

TEST(BatchMessages, DebugLevelAndMask) {
  batch::Set_Debug_Level(0x805);
  EXPECT_EQ(batch::Get_Debug_Level(), 0x805u);
  EXPECT_EQ(batch::Debug_Mask(0x800), 0x800u);
  // The result is the common bits and not a plain yes or no: 0x805 and 0x0C00 share only 0x800.
  EXPECT_EQ(batch::Debug_Mask(0x0C00), 0x800u);
  EXPECT_EQ(batch::Debug_Mask(0x2), 0u);
  batch::Set_Debug_Level(0);
  EXPECT_EQ(batch::Debug_Mask(0xFFFFFFFFu), 0u);
}

TEST(BatchTransfer, SendAndReceiveBuffers) {
  peer::SocketPair pair;
  std::string big(200000, '\0');
  // As 7 is odd, the bytes run through all 256 values before they repeat, so a lost or doubled
  // piece shifts the pattern unless its length is a multiple of 256.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  EXPECT_EQ(batch::Send_Buffer(pair.a, big.data(), 0, 0, -2), 0);
  // More than the socket buffers hold: the peer reads while the sender sends.
  std::string got;
  std::thread reader([&] { got = peer::read_exactly(pair.b, big.size()); });
  EXPECT_EQ(batch::Send_Buffer(pair.a, big.data(), int(big.size()), 0, -2), int(big.size()));
  reader.join();
  // Compared as a bool, so that a failure does not print both 200000-byte strings.
  EXPECT_EQ(got == big, true);
  EXPECT_EQ(batch::Get_Current_Socket(), -1);

  ASSERT_TRUE(pair.send_a("abcdef"));
  char buf[6];
  EXPECT_EQ(batch::Receive_Buffer(pair.b, buf, 6, 0), 6);
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  EXPECT_EQ(batch::Receive_Buffer(pair.b, buf, 0, 0), 0);
  // A peer that closed: the bytes that came, after ten empty receives.
  ASSERT_TRUE(pair.send_a("ab"));
  pair.close_a();
  // A closed peer gives no error code here: two bytes out of six come back as a short count.
  EXPECT_EQ(batch::Receive_Buffer(pair.b, buf, 6, 0), 2);
}

TEST(BatchTransfer, SendToAClosedPeerStopsAtTheWriteError) {
  peer::SocketPair pair;
  pair.close_b();
  std::string data(4096, 'd');
  int total = 0;
  // The first sends can succeed, since the system takes the bytes before it learns that the peer
  // is gone. The loop therefore repeats until a send comes back short, and waits in between so
  // that the peer's reset can arrive.
  for (int i = 0; i < 50; ++i) {
    int r = batch::Send_Buffer(pair.a, data.data(), int(data.size()), 0, -2);
    total += r;
    if (r < int(data.size())) break;
    platform::socket_wait_readable(pair.a, 200);
  }
  // Fifty full sends would add up to 204800, so a smaller total means that one of them stopped
  // early.
  EXPECT_LT(total, 50 * 4096);
}

}  // namespace
