// The keyed get of a number and the key rules, which the zone store and the tool stores
// share and differ in: each number kind of both stores read from a hand-made store into a
// buffer of exactly its length and of its length + 1 (the tool stores want the one byte
// more, the zone store does not), and the key after the last named kind (113 names the
// selected user code in the zone store, 107 is refused by a tool store).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/status.h"
#include "tools/testkit/testkit.h"
#include "zonedata/tests/store_fixtures.h"
#include "zonedata/toolstore.h"
#include "zonedata/zonestore.h"

ZLM_IDENT("store_keys_test.cpp ZLM")

using namespace zonedata;
using namespace core;
using storefix::int_body;
using storefix::pair_body;
using storefix::point_body;
using storefix::real_body;
using storefix::StoreFile;
using storefix::text_body;

namespace {

class StoreKeys : public ::testing::Test {
 protected:
  void SetUp() override { zone_dir_set(dir.path()); }
  void TearDown() override {
    journal_end();
    zone_end();
    zone_dir_reset();
  }
  testkit::TempDir dir;
};

std::string bytes_of(std::int32_t a) { return std::string(reinterpret_cast<const char*>(&a), 4); }
std::string bytes_of(float a) { return std::string(reinterpret_cast<const char*>(&a), 4); }

// The host-order bytes a keyed get gives.
std::string memory_bytes(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

using KeyedGet = std::function<int(FileStatus&, int, char*, int)>;

struct NumberCase {
  const char* what;
  const char* file;      // the store's file in the zone
  std::string store;     // its bytes
  KeyedGet get;
  int key;
  int record;            // the record the get finds
  std::string value;     // the bytes it copies
  int spare;             // the bytes the store wants beyond the value
};

TEST_F(StoreKeys, ANumberIsReadIntoItsLengthInTheZoneStoreAndIntoOneByteMoreInAToolStore) {
  const std::string zone = StoreFile{}
                               .add(text_body(' ', "PJ", "project"))
                               .add(int_body(' ', "CN", -7))
                               .add(real_body(' ', "EC", 2.5f))
                               .add(pair_body(' ', "RE", 11, -12))
                               .bytes();
  const std::string tool = StoreFile{}
                               .add(point_body(' ', 3, 1.5f, -2.25f, 30.0f, -4.0f))
                               .add(pair_body(' ', "CR", 8, 9))
                               .bytes();
  const KeyedGet zone_get = [](FileStatus& st, int key, char* b, int size) { return zone_get_key(st, key, b, size); };
  const KeyedGet tool_get = [](FileStatus& st, int key, char* b, int size) {
    return journal_get_key(7, st, key, b, size);
  };
  const std::vector<NumberCase> cases = {
      {"zone CN", "zone.inf", zone, zone_get, 105, 2, bytes_of(std::int32_t(-7)), 0},
      {"zone EC", "zone.inf", zone, zone_get, 106, 3, bytes_of(2.5f), 0},
      {"zone RE", "zone.inf", zone, zone_get, 110, 4, memory_bytes({bytes_of(11), bytes_of(-12)}), 0},
      {"tool PP", "outil7.inf", tool, tool_get, 101, 1,
       memory_bytes({bytes_of(1.5f), bytes_of(-2.25f), bytes_of(30.0f), bytes_of(-4.0f), bytes_of(3)}), 1},
      {"tool CR", "outil7.inf", tool, tool_get, 106, 2, memory_bytes({bytes_of(8), bytes_of(9)}), 1},
  };
  for (const NumberCase& c : cases) {
    ASSERT_TRUE(testkit::write_bytes(dir.file(c.file), c.store));
    const int length = int(c.value.size());
    for (int size : {length - 1, length, length + 1}) {
      SCOPED_TRACE(std::string(c.what) + ", a buffer of " + std::to_string(size));
      char buffer[32];
      std::memset(buffer, '#', sizeof buffer);
      FileStatus st = 0;
      const int got = c.get(st, c.key, buffer, size);
      if (size >= length + c.spare) {
        EXPECT_EQ(got, length);
        EXPECT_EQ(st, c.record);
        EXPECT_EQ(testkit::hex(std::string(buffer, std::size_t(length))), testkit::hex(c.value));
      } else {
        EXPECT_EQ(got, 0);
        EXPECT_EQ(st, ZF_TOOSMALL);
        // A tool store clears the buffer first, the zone store leaves it as it was.
        const char left = c.spare ? '\0' : '#';
        EXPECT_EQ(std::string(buffer, std::size_t(size)), std::string(std::size_t(size), left));
      }
      // The byte after the buffer is never written.
      EXPECT_EQ(buffer[size], '#');
    }
    // Nothing was written to the store.
    EXPECT_EQ(testkit::read_bytes(dir.file(c.file)), c.store);
  }
}

TEST_F(StoreKeys, TheKeyAfterTheLastNamedKindNamesTheSelectedUserCodeInTheZoneStoreAndIsRefusedInAToolStore) {
  const std::string store = StoreFile{}
                                .add(text_body(' ', "31", "gap"))
                                .add(text_body(' ', "41", "height"))
                                .add(text_body(' ', "07", "seven"))
                                .bytes();
  ASSERT_TRUE(testkit::write_bytes(dir.file("zone.inf"), store));
  ASSERT_TRUE(testkit::write_bytes(dir.file("outil7.inf"), store));

  char text[64];
  FileStatus st = 0;
  EXPECT_EQ(zone_get_key(st, 41, text, int(sizeof text)), 6);  // selects the code 41
  EXPECT_EQ(st, 2);
  st = 0;
  EXPECT_EQ(zone_get_key(st, 113, text, int(sizeof text)), 6);
  EXPECT_EQ(st, 2);
  EXPECT_STREQ(text, "height");

  st = 0;
  EXPECT_EQ(journal_get_key(7, st, 41, text, int(sizeof text)), 6);
  EXPECT_EQ(st, 2);
  // 107 refused in the get, the put and the delete, the store untouched; a negative key too.
  for (int key : {107, -2}) {
    SCOPED_TRACE(key);
    st = 0;
    EXPECT_EQ(journal_get_key(7, st, key, text, int(sizeof text)), 0);
    EXPECT_EQ(st, ZF_SYNTAX);
    st = 0;
    journal_put_key(7, st, key, "x");
    EXPECT_EQ(st, ZF_SYNTAX);
    st = 0;
    journal_del_key(7, st, key);
    EXPECT_EQ(st, ZF_SYNTAX);
  }
  // The user code 07 is there all the same: a user key finds it.
  st = 0;
  EXPECT_EQ(journal_get_key(7, st, 7, text, int(sizeof text)), 5);
  EXPECT_EQ(st, 3);
  EXPECT_STREQ(text, "seven");
  st = 0;
  EXPECT_EQ(zone_get_key(st, -2, text, int(sizeof text)), 0);
  EXPECT_EQ(st, ZF_SYNTAX);
  EXPECT_EQ(testkit::read_bytes(dir.file("outil7.inf")), store);
  EXPECT_EQ(testkit::read_bytes(dir.file("zone.inf")), store);
}

}  // namespace
