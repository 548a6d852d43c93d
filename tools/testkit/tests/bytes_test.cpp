// The fixture byte builders against bytes written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/testkit/bytes.h"
#include "tools/testkit/testkit.h"

namespace {

using namespace std::string_literals;

// The s suffix matters in these literals: it keeps the zero bytes, where a plain C string would
// end at the first one.
TEST(TestkitBytes, ItemsInEitherOrder) {
  EXPECT_EQ(testkit::le32(0x01020304u), "\x04\x03\x02\x01"s);
  EXPECT_EQ(testkit::be32(0x01020304u), "\x01\x02\x03\x04"s);
  EXPECT_EQ(testkit::le_int(-2), "\xfe\xff\xff\xff"s);
  EXPECT_EQ(testkit::le_real(1.0f), "\x00\x00\x80\x3f"s);
  // 99999.0f has the bit pattern 0x47c34f80, stored lowest byte first.
  EXPECT_EQ(testkit::le_reals({99999.0f, -1.0f}), "\x80\x4f\xc3\x47\x00\x00\x80\xbf"s);
  const std::string b = "\x9f\x86\x01\x00\x00\x00\x80\x3f"s;
  EXPECT_EQ(testkit::get_le_int(b, 0), 99999);
  EXPECT_EQ(testkit::get_le_real(b, 4), 1.0f);
}

TEST(TestkitBytes, SegmentedFramingBothWays) {
  // The literal is split because a hex escape takes in every hex digit after it, and a and b are
  // such digits.
  EXPECT_EQ(testkit::segmented_record("ab"), "\x02" "ab" "\x02"s);
  EXPECT_EQ(testkit::segmented_record(""), "\x00\x00"s);
  const std::string long_record(130, 'x');
  const std::string framed = testkit::segmented_record(long_record);
  // 130 bytes are one full segment of 128 between 0x81 marks and a last one of 2 between its
  // lengths.
  EXPECT_EQ(framed, "\x81" + std::string(128, 'x') + "\x81" + "\x02xx\x02");
  const std::string file = testkit::segmented_file(std::vector<std::string>{"ab", long_record});
  EXPECT_EQ(file, "\x4b\x02" "ab" "\x02" + framed + "\x82");
  std::vector<std::string> records;
  std::string why;
  ASSERT_TRUE(testkit::segmented_records(file, records, why)) << why;
  EXPECT_EQ(records, (std::vector<std::string>{"ab", long_record}));
  // In turn: nothing at all, no end mark, lengths 2 and 3 that disagree, a byte after the end
  // mark, 0x83 as a length, and a continued record whose last segment is absent.
  for (const std::string& broken : {""s, "\x4b"s, "\x4b\x02" "ab" "\x03\x82"s, "\x4b\x82\x00"s, "\x4b\x83\x82"s,
                                    "\x4b\x81" + std::string(128, 'x') + "\x81\x82"}) {
    EXPECT_FALSE(testkit::segmented_records(broken, records, why)) << testkit::hex(broken);
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
