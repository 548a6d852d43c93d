// The unit factors of a unit code, and the zone gap in the zone store (key 31), checked
// byte for byte against zone stores spelled out from the record layout. The unit code and
// the zone scale are cached per process: they are tested in child processes
// (zonelengths_process_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "core/ident.h"
#include "core/status.h"
#include "tools/testkit/testkit.h"
#include "zonedata/tests/store_fixtures.h"
#include "zonedata/zonestore.h"
#include "zonedata/zonelengths.h"

ZLM_IDENT("zonelengths_test.cpp ZLM")

using namespace zonedata;
using storefix::real_body;
using storefix::StoreFile;
using storefix::text_body;

namespace {

TEST(UnitCodes, FactorsAndCodes) {
  EXPECT_EQ(facode(2), 0.03937008f);
  EXPECT_EQ(facode(1), 1.0f);
  EXPECT_EQ(facode(0), 1.0f);
  EXPECT_EQ(facode(3), 1.0f);
  EXPECT_EQ(codunit(2), 2);
  EXPECT_EQ(codunit(1), 1);
  EXPECT_EQ(codunit(0), 1);
  EXPECT_EQ(codunit(-2), 1);
}

class ZoneGapTest : public ::testing::Test {
 protected:
  void SetUp() override { zone_dir_set(dir.path()); }
  void TearDown() override {
    zone_end();
    zone_dir_reset();
  }
  std::string inf() const { return testkit::read_bytes(dir.file("zone.inf")); }
  testkit::TempDir dir;
};

std::string gap_text(const std::string& start) { return start + std::string(60 - start.size(), ' '); }

TEST_F(ZoneGapTest, EcgapWritesTheTextOfKey31AndLigapReadsIt) {
  float gap = -1.0f;
  ligap(gap);
  EXPECT_EQ(gap, 0.0f) << "no record";
  EXPECT_FALSE(testkit::exists(dir.file("zone.inf")));

  ecgap(0.5f);
  EXPECT_EQ(inf(), StoreFile{}.add(text_body(' ', "31", gap_text("     0.500   gap"))).bytes())
      << testkit::hex(inf());
  ligap(gap);
  EXPECT_EQ(gap, 0.5f);

  // Written again: the record found is rewritten, nothing is appended.
  ecgap(-12.25f);
  EXPECT_EQ(inf(), StoreFile{}.add(text_body(' ', "31", gap_text("   -12.250   gap"))).bytes());
  ligap(gap);
  EXPECT_EQ(gap, -12.25f);
  EXPECT_FALSE(testkit::exists(dir.file("zone.lck")));
}

TEST_F(ZoneGapTest, EcgapAppendsAfterOtherRecords) {
  FileStatus st = 0;
  zone_put_ec(st, 2.0f);
  ASSERT_EQ(st, 1);
  ecgap(1.0f);
  EXPECT_EQ(inf(), StoreFile{}.add(real_body(' ', "EC", 2.0f)).add(text_body(' ', "31", gap_text("     1.000   gap"))).bytes());
}

TEST_F(ZoneGapTest, AGapTextThatIsNotANumberReadsZero) {
  FileStatus st = 0;
  zone_put_key(st, 31, "gap unknown");
  ASSERT_EQ(st, 1);
  float gap = -1.0f;
  ligap(gap);
  EXPECT_EQ(gap, 0.0f);
  // Any free-format number at the start of the text.
  st = 1;
  zone_put_key(st, 31, "  2.5E-1, more");
  ASSERT_EQ(st, 1);
  ligap(gap);
  EXPECT_EQ(gap, 0.25f);
}

}  // namespace
