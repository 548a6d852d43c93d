// View and axis-system files by path: the writers against hand-made fixture bytes, the
// readers on those fixtures (LF and CR LF), and every failure status. These routines keep
// no state, so they run in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ident.h"
#include "core/status.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"
#include "zonedata/filekinds.h"

ZLM_IDENT("filekinds_files_test.cpp ZLM")

using namespace zonedata;

namespace {

// A view whose matrix is not the identity; its values are chosen so that "%f" has to round
// (1234.5678 is 1234.5677490... in single precision, 0.1234565 is 0.1234565004...).
ViewFile sample_view() {
  ViewFile v{};
  const float matrix[16] = {0.5f, -0.25f, 0, 0, 0.25f, 0.5f,   0,   0,
                            0,    0,      1, 0, 12.5f, -3.75f, 100, 1};
  const float inverse[16] = {2, 1, 0, 0, -1, 2, 0, 0, 0, 0, 1, 0, 1234.5678f, 0.1f, -1e-7f, 1};
  const float window[6] = {-50, 150.25f, -20, 80.125f, 7, 0.1234565f};
  std::copy(matrix, matrix + 16, v.matrix.m);
  std::copy(inverse, inverse + 16, v.inverse.m);
  std::copy(window, window + 6, v.window);
  return v;
}

// Line i of a matrix holds m[i], m[i+4], m[i+8], m[i+12].
const char kSampleView[] =
    "  1\n"
    "  0.500000  0.250000  0.000000  12.500000\n"
    "  -0.250000  0.500000  0.000000  -3.750000\n"
    "  0.000000  0.000000  1.000000  100.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  2.000000  -1.000000  0.000000  1234.567749\n"
    "  1.000000  2.000000  0.000000  0.100000\n"
    "  0.000000  0.000000  1.000000  -0.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  -50.000000  150.250000\n"
    "  -20.000000  80.125000\n"
    "  7.000000  0.123457\n";

const char kIdentityView[] =
    "  0\n"
    "  1.000000  0.000000  0.000000  0.000000\n"
    "  0.000000  1.000000  0.000000  0.000000\n"
    "  0.000000  0.000000  1.000000  0.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  1.000000  0.000000  0.000000  0.000000\n"
    "  0.000000  1.000000  0.000000  0.000000\n"
    "  0.000000  0.000000  1.000000  0.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  0.000000  200.000000\n"
    "  0.000000  100.000000\n"
    "  0.000000  0.000000\n";

// The first nine lines of the sample view.
std::string sample_axis_text() {
  const std::string view = kSampleView;
  std::size_t at = 0;
  for (int i = 0; i < 9; ++i) at = view.find('\n', at) + 1;
  return view.substr(0, at);
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Every value to six decimals (what the file keeps).
void expect_view_near(const ViewFile& got, const ViewFile& want) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(got.matrix.m[i], want.matrix.m[i], 5e-7 + 1e-7 * std::abs(want.matrix.m[i]))
        << "matrix " << i;
    EXPECT_NEAR(got.inverse.m[i], want.inverse.m[i], 5e-7 + 1e-7 * std::abs(want.inverse.m[i]))
        << "inverse " << i;
  }
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(got.window[i], want.window[i], 5e-7 + 1e-7 * std::abs(want.window[i]))
        << "window " << i;
}

ViewFile filled(float value) {
  ViewFile v;
  for (int i = 0; i < 16; ++i) v.matrix.m[i] = v.inverse.m[i] = value;
  for (float& x : v.window) x = value;
  return v;
}

TEST(ViewFiles, WriterMatchesTheFixture) {
  testkit::TempDir dir;
  EXPECT_EQ(write_view(dir.file("v.trn"), sample_view()), core::ZF_OK);
  EXPECT_EQ(testkit::read_bytes(dir.file("v.trn")), kSampleView)
      << testkit::hex(testkit::read_bytes(dir.file("v.trn")));
  ViewFile id{};
  matrix_identity(id.matrix);
  matrix_identity(id.inverse);
  id.window[1] = 200;
  id.window[3] = 100;
  EXPECT_EQ(write_view(dir.file("id.trn"), id), core::ZF_OK);
  EXPECT_EQ(testkit::read_bytes(dir.file("id.trn")), kIdentityView);
  // A matrix within the fuzzy comparison of the identity is written with the flag 0.
  id.matrix.m[12] = 5e-7f;
  EXPECT_EQ(write_view(dir.file("near.trn"), id), core::ZF_OK);
  EXPECT_EQ(testkit::read_bytes(dir.file("near.trn")).substr(0, 4), "  0\n");
}

TEST(ViewFiles, ReaderTakesLfAndCrLf) {
  testkit::TempDir dir;
  for (const std::string& text : {std::string(kSampleView), crlf(kSampleView)}) {
    ASSERT_TRUE(testkit::write_bytes(dir.file("v.trn"), text));
    ViewFile v = filled(-1);
    EXPECT_EQ(read_view(dir.file("v.trn"), v), core::ZF_OK);
    expect_view_near(v, sample_view());
    EXPECT_EQ(v.inverse.m[12], 1234.567749f);
  }
}

TEST(ViewFiles, IdentityRoundTrip) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::write_bytes(dir.file("id.trn"), kIdentityView));
  ViewFile v = filled(-1);
  ASSERT_EQ(read_view(dir.file("id.trn"), v), core::ZF_OK);
  ViewFile want{};
  matrix_identity(want.matrix);
  matrix_identity(want.inverse);
  want.window[1] = 200;
  want.window[3] = 100;
  expect_view_near(v, want);
  EXPECT_EQ(write_view(dir.file("again.trn"), v), core::ZF_OK);
  EXPECT_EQ(testkit::read_bytes(dir.file("again.trn")), kIdentityView);
}

TEST(ViewFiles, TruncatedViewKeepsWhatWasRead) {
  testkit::TempDir dir;
  const std::string full = kSampleView;
  // Ends after its matrix lines (the flag line and four matrix lines).
  std::size_t at = 0;
  for (int i = 0; i < 5; ++i) at = full.find('\n', at) + 1;
  ASSERT_TRUE(testkit::write_bytes(dir.file("cut.trn"), full.substr(0, at)));
  ViewFile v = filled(-1);
  EXPECT_EQ(read_view(dir.file("cut.trn"), v), core::ZF_READ);
  EXPECT_EQ(v.matrix.m[12], 12.5f);
  EXPECT_EQ(v.matrix.m[1], -0.25f);
  EXPECT_EQ(v.inverse.m[0], -1.0f) << "nothing read past the end";
  // A window line with one number: the number that did read is kept.
  std::string short_window = full.substr(0, full.rfind("  7.000000")) + "  7.000000\n";
  ASSERT_TRUE(testkit::write_bytes(dir.file("win.trn"), short_window));
  v = filled(-1);
  EXPECT_EQ(read_view(dir.file("win.trn"), v), core::ZF_READ);
  EXPECT_EQ(v.window[3], 80.125f);
  EXPECT_EQ(v.window[4], 7.0f);
  EXPECT_EQ(v.window[5], -1.0f);
  // A matrix line that does not give four numbers.
  std::string bad = full;
  bad.replace(bad.find("  0.000000  0.000000  1.000000  100.000000"), 42,
              "  0.000000  0.000000  x  100.000000");
  ASSERT_TRUE(testkit::write_bytes(dir.file("bad.trn"), bad));
  v = filled(-1);
  EXPECT_EQ(read_view(dir.file("bad.trn"), v), core::ZF_READ);
  // A flag line longer than 127 characters: its rest is taken as the first matrix line.
  ASSERT_TRUE(
      testkit::write_bytes(dir.file("long.trn"), "  1" + std::string(130, ' ') + full.substr(3)));
  v = filled(-1);
  EXPECT_EQ(read_view(dir.file("long.trn"), v), core::ZF_READ);
  ASSERT_TRUE(
      testkit::write_bytes(dir.file("fits.trn"), "  1" + std::string(124, ' ') + full.substr(3)));
  EXPECT_EQ(read_view(dir.file("fits.trn"), v), core::ZF_OK);
}

TEST(ViewFiles, MissingUnopenableAndUnwritable) {
  testkit::TempDir dir;
  ViewFile v = filled(-1);
  EXPECT_EQ(read_view(dir.file("none.trn"), v), core::ZF_NOTFOUND);
  EXPECT_EQ(v.matrix.m[0], -1.0f);
  ASSERT_TRUE(platform::make_directory(dir.file("sub")));
  EXPECT_EQ(read_view(dir.file("sub"), v), core::ZF_READ);  // exists, cannot be opened
  EXPECT_EQ(write_view(dir.file("no/such/dir/v.trn"), sample_view()), core::ZF_WRITE);
  EXPECT_EQ(write_view(dir.file("sub"), sample_view()), core::ZF_WRITE);
  AxisSystemFile a;
  EXPECT_EQ(read_axis_system(dir.file("none.ref"), a), core::ZF_NOTFOUND);
  EXPECT_EQ(write_axis_system(dir.file("no/such/a.ref"), a), core::ZF_WRITE);
}

TEST(AxisSystemFiles, WriterAndReaderOnTheFixture) {
  testkit::TempDir dir;
  const ViewFile sample = sample_view();
  AxisSystemFile a{sample.matrix, sample.inverse};
  EXPECT_EQ(write_axis_system(dir.file("a.ref"), a), core::ZF_OK);
  EXPECT_EQ(testkit::read_bytes(dir.file("a.ref")), sample_axis_text());
  ASSERT_TRUE(testkit::write_bytes(dir.file("b.ref"), crlf(sample_axis_text())));
  AxisSystemFile b;
  for (int i = 0; i < 16; ++i) b.matrix.m[i] = b.inverse.m[i] = -1;
  EXPECT_EQ(read_axis_system(dir.file("b.ref"), b), core::ZF_OK);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(b.matrix.m[i], a.matrix.m[i], 1e-6) << i;
    EXPECT_NEAR(b.inverse.m[i], a.inverse.m[i], 2e-4) << i;
  }
  // A whole view file reads as an axis system (its window lines are not looked at).
  ASSERT_TRUE(testkit::write_bytes(dir.file("v.trn"), kSampleView));
  AxisSystemFile c;
  EXPECT_EQ(read_axis_system(dir.file("v.trn"), c), core::ZF_OK);
  EXPECT_EQ(c.inverse.m[12], 1234.567749f);
  // Eight lines only.
  const std::string text = sample_axis_text();
  ASSERT_TRUE(testkit::write_bytes(
      dir.file("cut.ref"), text.substr(0, text.rfind("  0.000000  0.000000  0.000000  1.000000"))));
  EXPECT_EQ(read_axis_system(dir.file("cut.ref"), c), core::ZF_READ);
}

}  // namespace
