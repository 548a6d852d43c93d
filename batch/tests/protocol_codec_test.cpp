// The wire layouts: for the header and every record kind, a fixture written by hand from the
// layout tables in both byte orders is decoded field by field, and the encoding of the same
// values gives the fixture back.
#include <gtest/gtest.h>

#include <string>

#include "batch/protocol.h"
#include "batch/tests/peer.h"
#include "core/ident.h"
#include "tools/testkit/testkit.h"

// Checks batch::Encode and batch::Decode against fixed byte offsets, with no socket and no state
// shared between tests. Each record test keeps one set of values and loops over both byte orders:
// image() puts the bytes at their offsets, Decode must give the values, and encoded() must turn
// the values into the same bytes. Both directions are held against the fixture and not against
// each other, since an offset wrong in both would survive a plain round trip. The last tests take
// overlong and unterminated texts, and arrays padded up to a count.
ZLM_IDENT("protocol_codec_test.cpp ZLM")

namespace {

using batch::ByteOrder;
using peer::hx;
using peer::image;

// The pointer goes into the string's own storage, so it holds only while s lives and is not
// changed.
const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Encodes r into a buffer of size bytes, which must be the record's full wire size because Encode
// is given no length. A byte that Encode skips stays 55 and shows in the hex comparison, so
// padding and the tail behind a short text are checked too.
template <class R>
std::string encoded(const R& r, ByteOrder order, std::size_t size) {
  std::string out(size, '\x55');  // whatever was there before
  batch::Encode(r, reinterpret_cast<unsigned char*>(out.data()), order);
  return out;
}

// --- header ------------------------------------------------------------------------------

TEST(BatchCodec, HeaderLittleEndian) {
  // An ask from demon "hA".
  const std::string fixture = image(52, {{0, hx("5A 4C 4D 52")},
                                         {4, hx("C9 00 00 00")},
                                         {8, hx("00 00 00 00")},
                                         {12, hx("30 30 32 00")},
                                         {16, hx("68 41")},
                                         {48, hx("00 F1 53 65")}});
  batch::BatchHeader h;
  // Read as a little-endian integer, 5A 4C 4D 52 is 0x524D4C5A, and that magic is what selects
  // ByteOrder::little. In the same way 00 F1 53 65 is 0x6553F100, which is 1700000000.
  EXPECT_EQ(batch::DecodeHeader(u(fixture), h), ByteOrder::little);
  EXPECT_EQ(h.magic, 0x524D4C5A);
  EXPECT_EQ(h.type, 201);
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(h.version.view(), "002");
  EXPECT_EQ(h.host.view(), "hA");
  EXPECT_EQ(h.time, 1700000000);

  batch::BatchHeader w;
  w.magic = batch::kMessageMagic;
  w.type = batch::ZLM_DMN_ASKSOMETHING;
  w.count = 0;
  w.version.set("002");
  w.host.set("hA");
  w.time = 1700000000;
  std::string out(52, '\x55');
  batch::EncodeHeader(w, reinterpret_cast<unsigned char*>(out.data()), ByteOrder::little);
  EXPECT_EQ(testkit::hex(out), testkit::hex(fixture));
}

TEST(BatchCodec, HeaderBigEndianIsReadByTheReceivingRule) {
  // A big-endian sender: magic "RMLZ", type 205, count -13; its time is never reversed.
  const std::string fixture = image(52, {{0, hx("52 4D 4C 5A")},
                                         {4, hx("00 00 00 CD")},
                                         {8, hx("FF FF FF F3")},
                                         {12, "002"},
                                         {16, "bigendian"},
                                         {48, hx("00 00 01 02")}});
  batch::BatchHeader h;
  // DecodeHeader takes no order argument: it derives the order from the magic and returns it,
  // whereas Decode has to be told the order of a record.
  EXPECT_EQ(batch::DecodeHeader(u(fixture), h), ByteOrder::big);
  EXPECT_EQ(h.magic, 0x5A4C4D52);  // kept as read
  EXPECT_EQ(h.type, 205);
  EXPECT_EQ(h.count, -13);
  EXPECT_EQ(h.host.view(), "bigendian");
  // Bytes 00 00 01 02 give 0x02010000 on a little-endian host; reversed they would give
  // 0x00000102. The header's time thus differs from submission_time in the records, which is
  // reversed like the other integers.
  EXPECT_EQ(h.time, 0x02010000);  // read natively

  // The same header written by a big-endian sender.
  batch::BatchHeader w;
  // The magic is not set here: the header's default must already be the message magic, or the
  // first four bytes would not match. EncodeHeader does write the time in the sender's order,
  // 0x102 as 00 00 01 02, so decoding these bytes does not give back the time that was encoded.
  w.type = 205;
  w.count = -13;
  w.version.set("002");
  w.host.set("bigendian");
  w.time = 0x00000102;
  std::string out(52, '\0');
  batch::EncodeHeader(w, reinterpret_cast<unsigned char*>(out.data()), ByteOrder::big);
  EXPECT_EQ(testkit::hex(out), testkit::hex(fixture));

  // A garbage magic is taken for the other order as well.
  std::string garbage = fixture;
  garbage.replace(0, 4, "XXXX");
  EXPECT_EQ(batch::DecodeHeader(u(garbage), h), ByteOrder::big);
  EXPECT_EQ(h.type, 205);
}

// --- ExecuteRecord -------------------------------------------------------------------------

batch::ExecuteRecord execute_values() {
  // The values make a mixed-up field or order visible: the integers all differ, value_b has four
  // different bytes and value_a is negative, which checks the sign.
  batch::ExecuteRecord r;
  r.priority = 7;
  r.flags = 0x12;
  r.value_a = -2;
  r.value_b = 0x01020304;
  r.submission_time = 1700000000;
  r.delayed_start = 3600;
  r.cmd.set("contoursel");
  r.zone.set("\\zones\\z1");
  r.id.set("0000002a");
  r.host.set("hA");
  r.logname.set("run.log");
  return r;
}

std::string execute_fixture(bool big) {
  // cmd takes 128 bytes from 24 up to 152, zone 1024 up to 1176, id 9 up to 1185, host 32 up to
  // 1217 and logname 39 up to 1256. Texts are the same in both orders; only the six integers
  // before them change.
  return image(1256, {{0, big ? hx("00 00 00 07") : hx("07 00 00 00")},
                      {4, big ? hx("00 00 00 12") : hx("12 00 00 00")},
                      {8, big ? hx("FF FF FF FE") : hx("FE FF FF FF")},
                      {12, big ? hx("01 02 03 04") : hx("04 03 02 01")},
                      {16, big ? hx("65 53 F1 00") : hx("00 F1 53 65")},
                      {20, big ? hx("00 00 0E 10") : hx("10 0E 00 00")},
                      {24, "contoursel"},
                      {152, "\\zones\\z1"},
                      {1176, "0000002a"},
                      {1185, "hA"},
                      {1217, "run.log"}});
}

void expect_execute(const batch::ExecuteRecord& r) {
  EXPECT_EQ(r.priority, 7);
  EXPECT_EQ(r.flags, 0x12);
  EXPECT_EQ(r.value_a, -2);
  EXPECT_EQ(r.value_b, 0x01020304);
  EXPECT_EQ(r.submission_time, 1700000000);
  EXPECT_EQ(r.delayed_start, 3600);
  EXPECT_EQ(r.cmd.view(), "contoursel");
  EXPECT_EQ(r.zone.view(), "\\zones\\z1");
  EXPECT_EQ(r.id.view(), "0000002a");
  EXPECT_EQ(r.host.view(), "hA");
  EXPECT_EQ(r.logname.view(), "run.log");
}

TEST(BatchCodec, ExecuteRecordBothOrders) {
  for (bool big : {false, true}) {
    ByteOrder order = big ? ByteOrder::big : ByteOrder::little;
    std::string fixture = execute_fixture(big);
    // A fresh record for each order keeps the values of the first pass from hiding a field that
    // the second pass fails to decode.
    batch::ExecuteRecord r;
    batch::Decode(u(fixture), r, order);
    expect_execute(r);
    EXPECT_EQ(testkit::hex(encoded(execute_values(), order, 1256)), testkit::hex(fixture));
  }
}

// --- TaskRecord ----------------------------------------------------------------------------

std::string task_fixture(bool big) {
  // The id field has 12 bytes here, from 1160 up to 1172, against 9 in ExecuteRecord, so the same
  // kind of eight-character id gets a different padding.
  return image(1172, {{0, big ? hx("00 00 00 CD") : hx("CD 00 00 00")},
                      {4, big ? hx("00 00 00 01") : hx("01 00 00 00")},
                      {8, "sweepprep"},
                      {136, "\\z\\2"},
                      {1160, "0000002b"}});
}

TEST(BatchCodec, TaskRecordBothOrders) {
  batch::TaskRecord w;
  w.type = 205;
  w.value = 1;
  w.cmd.set("sweepprep");
  w.zone.set("\\z\\2");
  w.id.set("0000002b");
  for (bool big : {false, true}) {
    ByteOrder order = big ? ByteOrder::big : ByteOrder::little;
    std::string fixture = task_fixture(big);
    batch::TaskRecord r;
    batch::Decode(u(fixture), r, order);
    EXPECT_EQ(r.type, 205);
    EXPECT_EQ(r.value, 1);
    EXPECT_EQ(r.cmd.view(), "sweepprep");
    EXPECT_EQ(r.zone.view(), "\\z\\2");
    EXPECT_EQ(r.id.view(), "0000002b");
    EXPECT_EQ(testkit::hex(encoded(w, order, 1172)), testkit::hex(fixture));
  }
}

// --- HostZoneRecord ------------------------------------------------------------------------

TEST(BatchCodec, HostZoneRecordBothOrders) {
  // Here the texts come first and the integers last: host fills 0 to 31, zone 32 to 1055 and id
  // 1056 to 1067, then come status and count. A status of -24 is 0xFFFFFFE8, so its little-endian
  // bytes are E8 FF FF FF.
  batch::HostZoneRecord w;
  w.host.set("demonB");
  w.zone.set("\\zones\\z3");
  w.id.set("@@@@@@@@");
  w.status = -24;
  w.count = 3;
  for (bool big : {false, true}) {
    ByteOrder order = big ? ByteOrder::big : ByteOrder::little;
    std::string fixture = image(1076, {{0, "demonB"},
                                       {32, "\\zones\\z3"},
                                       {1056, "@@@@@@@@"},
                                       {1068, big ? hx("FF FF FF E8") : hx("E8 FF FF FF")},
                                       {1072, big ? hx("00 00 00 03") : hx("03 00 00 00")}});
    batch::HostZoneRecord r;
    batch::Decode(u(fixture), r, order);
    EXPECT_EQ(r.host.view(), "demonB");
    EXPECT_EQ(r.zone.view(), "\\zones\\z3");
    EXPECT_EQ(r.id.view(), "@@@@@@@@");
    EXPECT_EQ(r.status, -24);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(testkit::hex(encoded(w, order, 1076)), testkit::hex(fixture));
  }
}

// --- HostTaskRecord and ZoneTaskEntry --------------------------------------------------------

TEST(BatchCodec, HostTaskRecordBothOrders) {
  // Seven integers take 28 bytes, which puts cmd at 28, zone at 156 and the 12-byte id at 1180.
  // The delayed_start of 90000 is 0x15F90 and needs more than two bytes; a 16-bit read would give
  // 24464.
  batch::HostTaskRecord w;
  w.state = 2;
  w.priority = 5;
  w.flags = 0x0a;
  w.value_a = 11;
  w.value_b = 12;
  w.submission_time = 1700000000;
  w.delayed_start = 90000;
  w.cmd.set("passlink");
  w.zone.set("\\z4");
  w.id.set("0000002c");
  for (bool big : {false, true}) {
    ByteOrder order = big ? ByteOrder::big : ByteOrder::little;
    std::string fixture = image(1192, {{0, big ? hx("00 00 00 02") : hx("02 00 00 00")},
                                       {4, big ? hx("00 00 00 05") : hx("05 00 00 00")},
                                       {8, big ? hx("00 00 00 0A") : hx("0A 00 00 00")},
                                       {12, big ? hx("00 00 00 0B") : hx("0B 00 00 00")},
                                       {16, big ? hx("00 00 00 0C") : hx("0C 00 00 00")},
                                       {20, big ? hx("65 53 F1 00") : hx("00 F1 53 65")},
                                       {24, big ? hx("00 01 5F 90") : hx("90 5F 01 00")},
                                       {28, "passlink"},
                                       {156, "\\z4"},
                                       {1180, "0000002c"}});
    batch::HostTaskRecord r;
    batch::Decode(u(fixture), r, order);
    EXPECT_EQ(r.state, 2);
    EXPECT_EQ(r.priority, 5);
    EXPECT_EQ(r.flags, 0x0a);
    EXPECT_EQ(r.value_a, 11);
    EXPECT_EQ(r.value_b, 12);
    EXPECT_EQ(r.submission_time, 1700000000);
    EXPECT_EQ(r.delayed_start, 90000);
    EXPECT_EQ(r.cmd.view(), "passlink");
    EXPECT_EQ(r.zone.view(), "\\z4");
    EXPECT_EQ(r.id.view(), "0000002c");
    EXPECT_EQ(testkit::hex(encoded(w, order, 1192)), testkit::hex(fixture));
  }
}

TEST(BatchCodec, ZoneTaskEntryBothOrders) {
  // The entry has the same seven integers and cmd as HostTaskRecord but ends after cmd, at 28 +
  // 128 = 156, with no zone or id of its own.
  batch::ZoneTaskEntry w;
  w.state = 6;
  w.priority = 9;
  w.flags = 4;
  // The largest 32-bit value and -1 test the sign bit from both sides; -1 is FF FF FF FF in either
  // order, so its fixture line needs no choice.
  w.value_a = 0x7fffffff;
  w.value_b = -1;
  w.submission_time = 1;
  w.delayed_start = 86400;
  w.cmd.set("slopesel");
  for (bool big : {false, true}) {
    ByteOrder order = big ? ByteOrder::big : ByteOrder::little;
    std::string fixture = image(156, {{0, big ? hx("00 00 00 06") : hx("06 00 00 00")},
                                      {4, big ? hx("00 00 00 09") : hx("09 00 00 00")},
                                      {8, big ? hx("00 00 00 04") : hx("04 00 00 00")},
                                      {12, big ? hx("7F FF FF FF") : hx("FF FF FF 7F")},
                                      {16, hx("FF FF FF FF")},
                                      {20, big ? hx("00 00 00 01") : hx("01 00 00 00")},
                                      {24, big ? hx("00 01 51 80") : hx("80 51 01 00")},
                                      {28, "slopesel"}});
    batch::ZoneTaskEntry r;
    batch::Decode(u(fixture), r, order);
    EXPECT_EQ(r.state, 6);
    EXPECT_EQ(r.priority, 9);
    EXPECT_EQ(r.flags, 4);
    EXPECT_EQ(r.value_a, 0x7fffffff);
    EXPECT_EQ(r.value_b, -1);
    EXPECT_EQ(r.submission_time, 1);
    EXPECT_EQ(r.delayed_start, 86400);
    EXPECT_EQ(r.cmd.view(), "slopesel");
    EXPECT_EQ(testkit::hex(encoded(w, order, 156)), testkit::hex(fixture));
  }
}

// --- texts -----------------------------------------------------------------------------------

TEST(BatchCodec, TextsAreBoundedByTheirFieldsAndCutWhenWritten) {
  // A cmd field of 128 bytes without a terminator reads as 128 characters, never more.
  std::string fixture = image(1172, {{8, std::string(128, 'c')}, {136, "zone"}});
  batch::TaskRecord r;
  // zone starts right behind cmd at 136, so a reader that went on looking for a terminator would
  // return the 128 c's followed by "zone".
  batch::Decode(u(fixture), r, ByteOrder::little);
  EXPECT_EQ(r.cmd.view(), std::string(128, 'c'));
  EXPECT_EQ(r.zone.view(), "zone");
  // An id of 12 bytes without a terminator.
  fixture = image(1172, {{1160, "0123456789AB"}});
  batch::Decode(u(fixture), r, ByteOrder::little);
  EXPECT_EQ(r.id.view(), "0123456789AB");
  // Writing cuts to the field less its terminator and clears what a longer text left.
  batch::ExecuteRecord e;
  // id has 9 bytes in ExecuteRecord, so set() keeps eight of the ten characters and leaves one
  // byte for the terminator.
  e.id.set("0123456789");
  EXPECT_EQ(e.id.view(), "01234567");
  e.logname.set(std::string(50, 'l'));
  EXPECT_EQ(e.logname.view().size(), 38u);
  // The shorter text must clear the whole field: otherwise 36 of the 38 l's would still stand
  // behind the new terminator and go out on the wire.
  e.logname.set("x");
  std::string out = encoded(e, ByteOrder::little, 1256);
  EXPECT_EQ(out.substr(1217, 39), std::string("x") + std::string(38, '\0'));
}

TEST(BatchCodec, ArraysPadMissingRecordsWithClearedOnes) {
  std::vector<batch::TaskRecord> one(1);
  one[0].type = 205;
  one[0].cmd.set("a");
  // EncodeArray sizes its result by the count and not by the vector: one record with a count of 2
  // gives 2344 bytes, the second half all zero.
  std::string out = batch::EncodeArray(one, 2, ByteOrder::little);
  ASSERT_EQ(out.size(), 2u * 1172u);
  EXPECT_EQ(testkit::hex(out.substr(0, 1172)),
            testkit::hex(image(1172, {{0, hx("CD 00 00 00")}, {8, "a"}})));
  EXPECT_EQ(out.substr(1172), std::string(1172, '\0'));
  // Zero and negative counts give no bytes even though the vector holds a record.
  EXPECT_TRUE(batch::EncodeArray(one, 0, ByteOrder::little).empty());
  EXPECT_TRUE(batch::EncodeArray(one, -3, ByteOrder::little).empty());
}

}  // namespace
