// The element entries of the first-generation band in tec.tmp: a stored cross-section in
// the grid layout with kind 0, a deferred one with its segment's ends and corner radius
// (the record layout by hand).
#include <gtest/gtest.h>

#include <string>

#include "core/fileunits.h"
#include "sweep/band.h"
#include "sweep/tests/passfiles_bytes.h"
#include "tools/testkit/testkit.h"

namespace {

using namespace sweep;

std::string R(float v) { return passbytes::real(v); }
std::string I(int v) { return passbytes::integer(v); }

// Writes one entry of each form, compares the raw bytes with records assembled by hand, then reads
// both back through the table.
TEST(FirstBandElements, StoredAndDeferredCrossSectionsInTecTmp) {
  testkit::TempDir dir;
  const std::string tec = dir.file("tec.tmp");
  constexpr int kUnit = 118;
  core::open_unit(kUnit, tec, core::direct_file(kElementRecordLength, core::OpenStatus::unknown));
  // With no entries held in memory, the first append already goes to the file, and positions 1 and
  // 2 become its first two records.
  ElementTable t(0, kUnit);
  ElementEntry stored;
  stored.xmin = 4.9f, stored.xmax = 5.1f, stored.ymin = -15.1f, stored.ymax = -4.9f;
  stored.nx = 38, stored.ny = 2, stored.grid_index = 26, stored.kind = 0;
  ElementEntry deferred;
  deferred.segment_form = true;
  // The box is the segment widened by 5.5 on each side: x from 5 - 5.5 = -0.5 to 50 + 5.5 = 55.5,
  // y from -15.5 to -4.5 around -10.
  deferred.xmin = -0.5f, deferred.xmax = 55.5f, deferred.ymin = -15.5f, deferred.ymax = -4.5f;
  deferred.from[0] = 5, deferred.from[1] = -10, deferred.from[2] = 30;
  deferred.to[0] = 50, deferred.to[1] = -10, deferred.to[2] = 31.5f;
  deferred.radius = 5.012f;
  EXPECT_EQ(t.append(stored), 1);
  EXPECT_EQ(t.append(deferred), 2);
  // The bytes are read through the path while the unit is still open, so buffered records must
  // reach the file first.
  core::flush_unit(kUnit);
  const std::string bytes = testkit::read_bytes(tec);
  ASSERT_EQ(bytes.size(), 2u * 48u);
  const std::string stored_rec = R(4.9f) + R(5.1f) + R(-15.1f) + R(-4.9f) + I(38) + I(2) + I(26) + I(0) + I(0) +
                                 I(0) + I(0) + std::string(4, '\0');
  const std::string deferred_rec = R(-0.5f) + R(55.5f) + R(-15.5f) + R(-4.5f) + R(5) + R(-10) + R(30) + R(50) +
                                   R(-10) + R(31.5f) + R(5.012f) + std::string(4, '\0');
  EXPECT_EQ(testkit::hex(bytes.substr(0, 48)), testkit::hex(stored_rec));
  EXPECT_EQ(testkit::hex(bytes.substr(48, 48)), testkit::hex(deferred_rec));
  // Neither record holds a mark of its form, so the caller passes true to have the values decoded
  // as a segment.
  const ElementEntry back = t.get(2, false, true);
  EXPECT_TRUE(back.segment_form);
  EXPECT_EQ(back.from[1], -10.0f);
  EXPECT_EQ(back.to[2], 31.5f);
  EXPECT_EQ(back.radius, 5.012f);
  EXPECT_EQ(back.xmax, 55.5f);
  const ElementEntry grid = t.get(1, false);
  EXPECT_EQ(grid.nx, 38);
  EXPECT_EQ(grid.ny, 2);
  EXPECT_EQ(grid.grid_index, 26);
  core::close_unit(kUnit);
}

}  // namespace
