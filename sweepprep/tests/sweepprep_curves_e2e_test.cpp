// sweepprep run as a process: polyline sections in curve blocks (a section longer than 1000
// records split, a block outside the window overwritten, breaks, kind-3 runs), flat-area
// outlines in u45.tmp and u46.tmp, and mode opt.
#include <gtest/gtest.h>

#include <string>

#include "sweepprep/tests/prep_fixtures.h"
#include "sweepprep/tests/prep_zone.h"

using namespace prepfix;
using testkit::hex;

namespace {

std::string cnt(int m) { return I(m) + zeros(8); }
std::string p3(float x, float y, float z) { return R(x) + R(y) + R(z); }
std::string box(float x0, float x1, float y0, float y1, float z0, float z1, int start) {
  return direct(R(x0) + R(x1) + R(y0) + R(y1) + R(z0) + R(z1) + I(start), 30);
}
const std::string kBreak = p3(99999, 99999, 99999);

TEST(SweepprepCurves, LongSectionSplitAndDroppedBlockOverwritten) {
  WorkZone z;
  z.standard_params();
  z.view(1, 0, 10, 0, 10);
  z.part(
      "entity 1 1 0 0\nbox 0 10 0 10 0 0\nusis\n"
      // A kind-2 section of four runs of 400 points (x = i / 64): 1203 records after the
      // first three runs, so the fourth starts a new block.
      "rec 2 0 0\n"
      "run2 400 0 0.015625 1 0\nrun2 400 0 0.015625 2 0\nrun2 400 0 0.015625 3 0\nrun2 400 0 0.015625 4 0\n"
      "rec 0 0 0\n"
      // A section outside the window: dropped.
      "rec 2 0 0\nrun2 3 500 1 5 0\nrec 0 0 0\n"
      // A kind-3 section: one normal for the run, a break inside it.
      "rec 3 0 0\nrec 3 0 0\nrec 0 0 1\nrec 1 1 0\nrec 99999 99999 99999\nrec 2 2 0\nrec 0 0 0\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  // Every point raised by tool value + stock = 2.5.
  std::string ftp2 = cnt(1612);
  for (int y = 1; y <= 3; ++y) {
    ftp2 += cnt(400);
    for (int i = 0; i < 400; ++i) ftp2 += p3(float(i) / 64, float(y), 2.5f);
  }
  ftp2 += cnt(0);  // record 1205: the first block ends; the second starts after it
  ftp2 += cnt(400);
  for (int i = 0; i < 400; ++i) ftp2 += p3(float(i) / 64, 4, 2.5f);
  ftp2 += cnt(0);  // record 1607
  // The dropped block's records 1608 .. 1612 are overwritten by the kind-3 section's.
  ftp2 += cnt(3) + p3(1, 1, 2.5f) + kBreak + p3(2, 2, 2.5f) + cnt(0);
  const std::string got2 = z.tmp("ftp2.tmp");
  ASSERT_EQ(got2.size(), ftp2.size());
  EXPECT_TRUE(got2 == ftp2);

  const float xmax = 399.0f / 64;
  EXPECT_EQ(hex(z.tmp("ftp1.tmp")),
            hex(direct(I(4), 30) + box(0 - 0.2f, xmax + 0.2f, 1 - 0.2f, 3 + 0.2f, 2.5f - 0.2f, 2.5f + 0.2f, 1) +
                box(0 - 0.2f, xmax + 0.2f, 4 - 0.2f, 4 + 0.2f, 2.5f - 0.2f, 2.5f + 0.2f, 1205) +
                box(1 - 0.2f, 2 + 0.2f, 1 - 0.2f, 2 + 0.2f, 2.5f - 0.2f, 2.5f + 0.2f, 1607)));
  EXPECT_EQ(z.tmp("zlm1.tmp"), "");
}

// In a turned view every point of a kind-3 run moves along the same normal, carried into
// the computation frame once per point; a section kind above 3 has no normal: its points
// are carried into the computation frame but not offset.
TEST(SweepprepCurves, KindThreeRunInATurnedView) {
  WorkZone z;
  z.standard_params();
  const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, -10, 0, 1};
  const float inv[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  const float w[6] = {0, 20, -20, 0, 0, 0};
  z.put_zone("outil1.mul", view_file(m, inv, w));
  z.part(
      "entity 1 1 0 0\nbox 1 4 2 2 3 3\nusis\n"
      "rec 3 0 0\nrec 3 0 0\nrec 0.6 0 0.8\nrec 1 2 3\nrec 2 2 3\nrec 3 2 3\nrec 0 0 0\n"
      "rec 5 0 0\nrec 1 0 0\nrec 4 2 3\nrec 0 0 0\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // (x, 2, 3) -> (12, -x, 3); the normal (0, -0.6, 0.8); raised by 2.5.
  const std::string got = z.tmp("ftp2.tmp");
  const std::string want = cnt(9) + cnt(3) + p3(12, -1 - 1.5f, 5) + p3(12, -2 - 1.5f, 5) + p3(12, -3 - 1.5f, 5) +
                           cnt(0) + cnt(1) + p3(12, -4, 3) + cnt(0);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t rec = 0; rec < want.size() / 12; ++rec)
    EXPECT_EQ(hex(got.substr(rec * 12, 12)), hex(want.substr(rec * 12, 12))) << "record " << rec + 1;
  EXPECT_EQ(z.tmp("para.tmp"), " 0.000000 0.000000\r\n 0.000000 20.00000 -20.00000 0.000000\r\n");
}

const std::string kFlatEntity =
    "entity 1 1 0 0.5\nbox 0 10 0 10 5 5\nvisu 0 0 5 10 0 5 10 10 5 0 10 5\nusis\ngrid 2 2 0 10 0 10 5\n";

// plat.tmp with gap.tmp: the outline at its flat height + tool value + t in u46.tmp, and
// raised by the gap as a curve block with the always-selected box.
TEST(SweepprepCurves, FlatAreaOutline) {
  WorkZone z;
  // P(110) 1 joins the centre offset: the envelope 1 + 2 + 0.5 shows in the P(40) widening.
  z.standard_params({{9, 0.01}, {110, 1}, {40, 3}});
  z.view(1, 0, 10, 0, 10);
  z.part(kFlatEntity);
  z.flag("plat.tmp");
  z.put_tmp("gap.tmp", " 0.25\r\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(z.in_tmp("plat.tmp"));
  EXPECT_EQ(z.tmp("u45.tmp"), "     0.000         0         0     0\r\n");
  EXPECT_EQ(z.tmp("u46.tmp"), "     0.000         0         0     0\r\n" + point_line(0, 0, 8, -1003) +
                                  point_line(10, 0, 8, -1003) + point_line(10, 10, 8, -1003) +
                                  point_line(0, 10, 8, -1003) + point_line(99999, 99999, 99999, 9999));
  EXPECT_EQ(hex(z.tmp("ftp1.tmp")), hex(direct(I(2), 30) + box(-99999, 99999, -99999, 99999, -99999, 99999, 1)));
  const float zc = 0.25f + 5.0f + 3.0f;  // gap + flat height + tool value + t
  EXPECT_EQ(hex(z.tmp("ftp2.tmp")),
            hex(cnt(7) + cnt(4) + p3(0, 0, zc) + p3(10, 0, zc) + p3(10, 10, zc) + p3(0, 10, zc) + cnt(0)));
  EXPECT_EQ(z.tmp("para.tmp"), " 0.5000000 0.5000000\r\n -3.500000 13.50000 -3.500000 13.50000\r\n");
  // The grid: a row strip of 2 x 2 raised by 3.
  const std::string zlm2 = z.tmp("zlm2.tmp");
  ASSERT_EQ(zlm2.size(), 4u * 12);
  EXPECT_EQ(get_r(zlm2, 8), 8.0f);
}

// Mode opt: sweep2.tmp written again, the flat-area variant with the gap 0.03, and the
// copy of P(110) set to 0.
TEST(SweepprepCurves, ModeOpt) {
  WorkZone z;
  z.standard_params({{9, 0.01}, {110, 7}, {40, 3}, {28, 402}, {113, 1}});
  z.view(1, 0, 10, 0, 10);
  z.part(kFlatEntity);
  z.put_tmp("sweep2.tmp", "old\r\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(0, 10), " mode opt\n") << r.out;
  EXPECT_EQ(z.tmp("sweep2.tmp"), " force sweep2\r\n");
  EXPECT_EQ(z.tmp("u45.tmp"), "     0.000         0         0     0\r\n");
  const float zc = 0.03f + 5.0f + 3.0f;
  EXPECT_EQ(hex(z.tmp("ftp2.tmp")),
            hex(cnt(7) + cnt(4) + p3(0, 0, zc) + p3(10, 0, zc) + p3(10, 10, zc) + p3(0, 10, zc) + cnt(0)));
  // Envelope 0 + 2 + 0.5: P(110) did not join the centre offset.
  EXPECT_EQ(z.tmp("para.tmp"), " 0.5000000 0.5000000\r\n -2.500000 12.50000 -2.500000 12.50000\r\n");
}

// Without mode opt an old sweep2.tmp is removed.
TEST(SweepprepCurves, NoModeOptRemovesSweep2) {
  WorkZone z;
  z.standard_params({{28, 402}});
  z.view(1, 0, 10, 0, 10);
  z.put_tmp("sweep2.tmp", "old\r\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(z.in_tmp("sweep2.tmp"));
  EXPECT_EQ(r.out.find("mode opt"), std::string::npos);
  EXPECT_FALSE(z.in_tmp("u45.tmp"));
}

}  // namespace
