// The sweep input files: every file written by the writers equals a fixture made here from
// the layout tables (segmented framing and little-endian fields), and the readers read
// hand-made fixtures back field by field, bounds errors included.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/fileunits.h"
#include "sweepprep/sweepfiles.h"
#include "tools/testkit/testkit.h"
#include "tools/testkit/bytes.h"

using namespace sweepprep;
using core::FileStatus;

namespace {

// ---------------------------------------------------------------------------------------
// Fixture bytes, written from the layouts.

std::string I(int v) { return testkit::le_int(v); }
std::string R(float v) { return testkit::le_real(v); }
// Fills the unused tail of a direct-access record. The comparisons cover whole records, so these
// bytes have to be zero in the written files as well.
std::string zeros(std::size_t n) { return std::string(n, '\0'); }
// One record of at most 128 bytes in the segmented framing: L, data, L.
std::string seg(const std::string& data) {
  // A longer record would need more than one segment, and the 1 + data + 1 layout assumed here
  // would no longer hold. EXPECT is used because gtest's ASSERT macros can't appear in a function
  // that returns a value.
  EXPECT_LE(data.size(), 128u);
  return testkit::segmented_record(data);
}
// Frames the records one by one, then adds the lead byte and the end byte once around them. With
// no records the result is just those two bytes, which is not the same as the zero-length file
// that the writer leaves when it has no element.
std::string segfile(const std::vector<std::string>& records) {
  std::string framed;
  for (const std::string& r : records) framed += seg(r);
  return testkit::segmented_file(framed);
}

// Builds the 48 data bytes of one element: twelve fields of 4 bytes, in the order of the
// parameters. Tests that cut or patch a record count on this size and order.
std::string element_bytes(int nx, int ny, int first, int kind, float x0, float x1, float y0, float y1, float z0,
                          float z1, int r1 = 0, int r2 = 0) {
  return I(nx) + I(ny) + I(first) + I(kind) + R(x0) + R(x1) + R(y0) + R(y1) + R(z0) + R(z1) + I(r1) + I(r2);
}

// Gives each test its own directory object and closes the units afterwards. Units are addressed by
// number across the whole process, so one left open by a failed assertion would still be open when
// the next test starts.
class SweepFilesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The list has to hold each unit number used in this fixture's tests; add new numbers here.
    // TearDown runs before dir_ is destroyed, so the files are closed by then. The status is
    // ignored because many of these units were closed earlier or never opened.
    for (int u : {2, 20, 21, 29, 30, 35, 41, 42, 45, 46}) {
      FileStatus st;
      core::close_unit(u, core::CloseMode::keep, st);
    }
  }
  // The path handed to the code under test. bytes() and put() reach the same file through
  // dir_.file(), so a file can be prepared or inspected without going through the unit layer.
  std::string name(const char* file) const { return dir_.sys() + "\\" + file; }
  std::string bytes(const char* file) const { return testkit::read_bytes(dir_.file(file)); }
  // A failed ASSERT in a helper returns from the helper alone. The failure is recorded, but the
  // calling test carries on with whatever file is there.
  void put(const char* file, const std::string& b) { ASSERT_TRUE(testkit::write_bytes(dir_.file(file), b)); }
  testkit::TempDir dir_;
};

// ---------------------------------------------------------------------------------------
// Names and forms.

TEST(SweepFileNames, NamesInTheZoneTemporaryDirectory) {
  // The names come back with $TMP unexpanded. The tests below pass their own paths to create and
  // open, so they don't depend on these strings.
  EXPECT_STREQ(sweep_file_name(SweepFile::elements), "$TMP/zlm1.tmp");
  EXPECT_STREQ(sweep_file_name(SweepFile::grid_points), "$TMP/zlm2.tmp");
  EXPECT_STREQ(sweep_file_name(SweepFile::curve_boxes), "$TMP/ftp1.tmp");
  EXPECT_STREQ(sweep_file_name(SweepFile::curve_points), "$TMP/ftp2.tmp");
  EXPECT_STREQ(sweep_file_name(SweepFile::window), "$TMP/para.tmp");
  EXPECT_STREQ(sweep_file_name(SweepFile::limits), "$TMP/zlmlim.tmp");
  EXPECT_STREQ(sweep_file_name(SweepFile::force_sweep2), "$TMP/sweep2.tmp");
  EXPECT_STREQ(sweep_file_name(SweepFile::outline_u45), "$TMP/u45.tmp");
  EXPECT_STREQ(sweep_file_name(SweepFile::outline_u46), "$TMP/u46.tmp");
}

// These three files can be written but not read: opening one for reading is refused with
// ZF_BADMODE and the unit stays closed.
TEST_F(SweepFilesTest, FilesWithoutAReaderAreNotOpenedForReading) {
  FileStatus st;
  for (SweepFile f : {SweepFile::force_sweep2, SweepFile::outline_u45, SweepFile::outline_u46}) {
    EXPECT_EQ(open_sweep_file(30, f, name("x.tmp"), st), core::ZF_BADMODE);
    EXPECT_FALSE(core::unit_is_open(30));
  }
  // The refusal has to come before the file is touched. For the kinds that can be read, opening a
  // missing file creates it, so a late check would leave an empty x.tmp behind.
  EXPECT_FALSE(testkit::exists(dir_.file("x.tmp")));
}

TEST_F(SweepFilesTest, FormsOfTheOpenedUnits) {
  FileStatus st;
  // The record lengths follow from the layouts: 12 is three 4-byte values, and 30 is six reals
  // (24), one integer (4) and two bytes of padding. Sequential units report 0.
  struct Case {
    SweepFile f;
    core::Access access;
    core::Form form;
    int recl;
  } cases[] = {{SweepFile::elements, core::Access::sequential, core::Form::unformatted, 0},
               {SweepFile::grid_points, core::Access::direct, core::Form::unformatted, 12},
               {SweepFile::curve_boxes, core::Access::direct, core::Form::unformatted, 30},
               {SweepFile::curve_points, core::Access::direct, core::Form::unformatted, 12},
               {SweepFile::window, core::Access::sequential, core::Form::formatted, 0},
               {SweepFile::limits, core::Access::sequential, core::Form::unformatted, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(create_sweep_file(30, c.f, name("f.tmp"), st), 0) << sweep_file_error();
    core::UnitInfo info = core::inquire_unit(30);
    EXPECT_EQ(info.access, c.access);
    EXPECT_EQ(info.form, c.form);
    EXPECT_EQ(info.record_length, c.recl);
    // The next case creates its file on the same unit, so the unit must be free again.
    core::close_unit(30);
  }
}

// ---------------------------------------------------------------------------------------
// $TMP/zlm1.tmp

TEST_F(SweepFilesTest, ElementFileMatchesTheLayout) {
  FileStatus st;
  ASSERT_EQ(create_sweep_file(2, SweepFile::elements, name("zlm1.tmp"), st), 0) << sweep_file_error();
  // Element a has 11 x 11 = 121 points starting at grid record 1, so element b starts at record
  // 122.
  SweepElementRecord a{11, 11, 1, 0, -1.0f, 11.0f, -1.0f, 11.0f, 1.0f, 3.0f, 0, 0};
  SweepElementRecord b{25, 5, 122, 0, 0.5f, 26.25f, -3.0f, 7.0f, -2.5f, 4.0f, 0, 0};
  EXPECT_EQ(write_element(2, a, st), 0);
  // The overload without a status must write the same bytes as the one with it. Most writers are
  // tested in both forms this way.
  write_element(2, b);
  // Close the unit before reading the file back, since the comparison needs the finished file with
  // its end byte.
  core::close_unit(2);
  // Comparing hex text keeps a failure message readable, which raw binary strings would not be.
  EXPECT_EQ(testkit::hex(bytes("zlm1.tmp")),
            testkit::hex(segfile({element_bytes(11, 11, 1, 0, -1, 11, -1, 11, 1, 3),
                                  element_bytes(25, 5, 122, 0, 0.5f, 26.25f, -3, 7, -2.5f, 4)})));
  // 52 bytes per element: 48, the data, 48; plus the lead and end bytes.
  EXPECT_EQ(bytes("zlm1.tmp").size(), 1 + 2 * 50 + 1u);
}

TEST_F(SweepFilesTest, NoElementGivesAnEmptyFile) {
  FileStatus st;
  // Content that is already there must be gone after create, even though no record is written
  // afterwards.
  put("zlm1.tmp", "old content");
  ASSERT_EQ(create_sweep_file(2, SweepFile::elements, name("zlm1.tmp"), st), 0);
  core::close_unit(2);
  EXPECT_TRUE(testkit::exists(dir_.file("zlm1.tmp")));
  // With no record written, the lead and end bytes are left out too, so the file has zero length.
  // The reader has to take that as a plain end of file and not as broken framing.
  EXPECT_EQ(bytes("zlm1.tmp"), "");
  ASSERT_EQ(open_sweep_file(20, SweepFile::elements, name("zlm1.tmp"), st), 0);
  SweepElementRecord r;
  EXPECT_EQ(read_element(20, r, st), core::ZF_EOF);
  EXPECT_EQ(st, core::ZF_EOF);
}

// Opening for reading creates a missing element file, so a caller can't tell a missing file from
// one without elements: both give ZF_EOF at the first read.
TEST_F(SweepFilesTest, MissingElementFileIsCreatedEmptyAndHoldsNoRecord) {
  FileStatus st;
  ASSERT_EQ(open_sweep_file(20, SweepFile::elements, name("zlm1.tmp"), st), 0);
  SweepElementRecord r;
  EXPECT_EQ(read_element(20, r, st), core::ZF_EOF);
  core::close_unit(20);
  EXPECT_TRUE(testkit::exists(dir_.file("zlm1.tmp")));
  EXPECT_EQ(bytes("zlm1.tmp"), "");
}

TEST_F(SweepFilesTest, ElementReaderReadsHandMadeRecordsFieldByField) {
  put("zlm1.tmp", segfile({element_bytes(11, 5, 243, 0, -1.5f, 2.5f, 3.0f, 4.0f, -5.0f, 6.0f, 7, 8),
                           element_bytes(3, 2, 1, 3, 0, 1, 0, 1, 0, 1) + "tail",  // longer record
                           element_bytes(2, 2, 5, 0, 0, 1, 0, 1, 0, 1)}));
  FileStatus st;
  ASSERT_EQ(open_sweep_file(20, SweepFile::elements, name("zlm1.tmp"), st), 0);
  SweepElementRecord r;
  ASSERT_EQ(read_element(20, r, st), 0) << sweep_file_error();
  EXPECT_EQ(r.nx, 11);
  EXPECT_EQ(r.ny, 5);
  EXPECT_EQ(r.first, 243);
  EXPECT_EQ(r.kind, 0);
  // A stored kind of 0 is reported as 4, while a non-zero kind such as the 3 in the next record
  // comes back unchanged. Use element_kind() instead of the raw field when choosing by kind.
  EXPECT_EQ(element_kind(r), 4);
  EXPECT_EQ(r.xmin, -1.5f);
  EXPECT_EQ(r.xmax, 2.5f);
  EXPECT_EQ(r.ymin, 3.0f);
  EXPECT_EQ(r.ymax, 4.0f);
  EXPECT_EQ(r.zmin, -5.0f);
  EXPECT_EQ(r.zmax, 6.0f);
  EXPECT_EQ(r.reserved1, 7);
  EXPECT_EQ(r.reserved2, 8);
  // nx times ny: 11 x 5 = 55.
  EXPECT_EQ(element_point_count(r), 55);
  ASSERT_EQ(read_element(20, r, st), 0);
  EXPECT_EQ(r.nx, 3);
  EXPECT_EQ(element_kind(r), 3);
  ASSERT_EQ(read_element(20, r, st), 0);  // the tail of the longer record was passed
  EXPECT_EQ(r.first, 5);
  EXPECT_EQ(read_element(20, r, st), core::ZF_EOF);
}

TEST_F(SweepFilesTest, ElementReaderReportsShortBrokenAndImpossibleRecords) {
  // A valid record that the framing cases cut or patch, so that the damage is the one thing wrong
  // with them.
  const std::string good = element_bytes(11, 11, 1, 0, 0, 1, 0, 1, 0, 1);
  // The count cases sit at the edge of 32-bit integers. 65536 x 65536 is 2^32, which wraps to 0 in
  // 32 bits, so the check needs wider arithmetic. Two points starting at record 2147483647 would
  // end at 2147483648, one more than an int can hold.
  struct Case {
    const char* what;
    std::string file;
    FileStatus want;
    bool decoded;  // the record read whole (its counts refused), not the unit layer's failure
  } cases[] = {
      {"short record", segfile({good.substr(0, 40)}), core::ZF_OVERFLOW, false},
      {"empty record", segfile({std::string(), good}), core::ZF_OVERFLOW, false},
      {"nx 0", segfile({element_bytes(0, 11, 1, 0, 0, 1, 0, 1, 0, 1)}), core::ZF_READ, true},
      {"ny negative", segfile({element_bytes(11, -2, 1, 0, 0, 1, 0, 1, 0, 1)}), core::ZF_READ, true},
      {"first 0", segfile({element_bytes(11, 11, 0, 0, 0, 1, 0, 1, 0, 1)}), core::ZF_READ, true},
      // 65536 x 65536 points from record 1 pass the largest record number.
      {"too many points", segfile({element_bytes(65536, 65536, 1, 0, 0, 1, 0, 1, 0, 1)}), core::ZF_READ, true},
      {"last point beyond", segfile({element_bytes(1, 2, 2147483647, 0, 0, 1, 0, 1, 0, 1)}), core::ZF_READ, true},
      {"closing byte changed",
       [&] {
         std::string f = segfile({good});
         // Index 50 is the closing length byte: one lead byte, one opening length byte, then 48
         // data bytes. It now says 47 where the opening byte says 48, and the reader must notice
         // the mismatch.
         f[1 + 1 + 48] = 47;
         return f;
       }(),
       core::ZF_READ, false},
      {"first byte", "\x4C" + seg(good) + "\x82", core::ZF_READ, false},
      {"cut inside a record", segfile({good}).substr(0, 30), core::ZF_READ, false},
      {"the end mark in place of a record's length byte", "\x4B\x82" + seg(good).substr(1) + "\x82", core::ZF_READ,
       false},
      {"a byte after the end mark", segfile({}) + "\x4B", core::ZF_READ, false},
      // The layout's 48 bytes, rounded up to the segment that holds them, bound a record.
      {"a record of 129 bytes", testkit::segmented_file(std::vector<std::string>{good + std::string(81, '\0')}),
       core::ZF_READ, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("zlm1.tmp", c.file);
    FileStatus st;
    ASSERT_EQ(open_sweep_file(20, SweepFile::elements, name("zlm1.tmp"), st), 0);
    SweepElementRecord r;
    // Starts as the opposite of the expected value, so a reader that never sets the flag fails the
    // check below.
    bool decoded = !c.decoded;
    EXPECT_EQ(read_element(20, r, st, &decoded), c.want);
    EXPECT_EQ(st, c.want);
    EXPECT_EQ(decoded, c.decoded);
    EXPECT_FALSE(sweep_file_error().empty());
    // When the record could not be read whole, the error comes from the unit layer, whose message
    // has to name the file.
    if (!c.decoded) {
      EXPECT_NE(core::last_unit_error().find("zlm1.tmp"), std::string::npos) << core::last_unit_error();
    }
    // Frees unit 20 so that the next case can rewrite and reopen the same file.
    core::close_unit(20);
  }
  // An impossible record is delivered as read, and the next record is readable.
  put("zlm1.tmp", segfile({element_bytes(0, 11, 1, 0, 0, 1, 0, 1, 0, 1), element_bytes(2, 3, 4, 0, 0, 1, 0, 1, 0, 1)}));
  FileStatus st;
  ASSERT_EQ(open_sweep_file(20, SweepFile::elements, name("zlm1.tmp"), st), 0);
  SweepElementRecord r;
  // The refused record has still been consumed: its fields are filled in and the file stands at
  // the next record. A caller can therefore report the bad values and go on.
  EXPECT_EQ(read_element(20, r, st), core::ZF_READ);
  EXPECT_EQ(r.nx, 0);
  EXPECT_EQ(r.ny, 11);
  EXPECT_EQ(element_point_count(r), 0);
  EXPECT_EQ(read_element(20, r, st), 0);
  EXPECT_EQ(element_point_count(r), 6);
}

// ---------------------------------------------------------------------------------------
// $TMP/zlm2.tmp

TEST_F(SweepFilesTest, GridPointFileMatchesTheLayout) {
  FileStatus st;
  // A direct-access file has no framing. Record n starts at byte (n - 1) * 12, so the expected
  // bytes are simply the reals one after the other.
  ASSERT_EQ(create_sweep_file(35, SweepFile::grid_points, name("zlm2.tmp"), st), 0);
  EXPECT_EQ(write_grid_point(35, 1, {0.0f, 0.0f, 2.0f}, st), 0);
  write_grid_point(35, 2, {1.0f, 0.0f, 2.0f});
  write_grid_point(35, 3, {-0.5f, 10.25f, -3.0f});
  core::close_unit(35);
  EXPECT_EQ(testkit::hex(bytes("zlm2.tmp")),
            testkit::hex(R(0) + R(0) + R(2) + R(1) + R(0) + R(2) + R(-0.5f) + R(10.25f) + R(-3)));
}

TEST_F(SweepFilesTest, ElementPointsAreReadByRecordNumber) {
  std::string f;
  // Record k holds (k, 10k, -k), so a value read back tells which record it came from and an
  // offset by one shows at once.
  for (int k = 1; k <= 8; ++k) f += R(float(k)) + R(float(10 * k)) + R(float(-k));
  put("zlm2.tmp", f);
  FileStatus st;
  ASSERT_EQ(open_sweep_file(21, SweepFile::grid_points, name("zlm2.tmp"), st), 0);

  SweepGridPointRecord p;
  ASSERT_EQ(read_grid_point(21, 5, p, st), 0);
  EXPECT_EQ(p.x, 5.0f);
  EXPECT_EQ(p.y, 50.0f);
  EXPECT_EQ(p.z, -5.0f);
  // A number below 1 is a bad request and gives ZF_READ. Number 9 in a file of 8 records is a
  // valid number past the end and gives ZF_EOF.
  EXPECT_EQ(read_grid_point(21, 0, p, st), core::ZF_READ);
  EXPECT_EQ(read_grid_point(21, -3, p, st), core::ZF_READ);
  EXPECT_EQ(read_grid_point(21, 9, p, st), core::ZF_EOF);

  // 3 x 2 = 6 points from record 3 on, so the last one is record 8, the final record of the file.
  SweepElementRecord e{3, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // records 3 .. 8
  SweepGridPointRecord pts[6];
  ASSERT_EQ(read_element_points(21, e, pts, 6, st), 0) << sweep_file_error();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(pts[i].x, float(3 + i));
    EXPECT_EQ(pts[i].y, float(10 * (3 + i)));
    EXPECT_EQ(pts[i].z, float(-(3 + i)));
  }
  // Too small a table: nothing is read.
  SweepGridPointRecord small[5] = {};
  // The table has 5 places for 6 points. The size is checked before the first read, which the
  // untouched small[0] confirms.
  EXPECT_EQ(read_element_points(21, e, small, 5, st), core::ZF_OVERFLOW);
  EXPECT_EQ(small[0].x, 0.0f);
  // The file ends before the element's last point.
  e.first = 4;
  // Six points from record 4 reach record 9, but the file has 8 records.
  EXPECT_EQ(read_element_points(21, e, pts, 6, st), core::ZF_EOF);
  // An element that names no points.
  e.nx = 0;
  EXPECT_EQ(read_element_points(21, e, pts, 6, st), core::ZF_READ);
}

// ---------------------------------------------------------------------------------------
// $TMP/ftp1.tmp and $TMP/ftp2.tmp

std::string box_bytes(float x0, float x1, float y0, float y1, float z0, float z1, int start) {
  // Six reals, the start number and two bytes of padding make the 30-byte record.
  return R(x0) + R(x1) + R(y0) + R(y1) + R(z0) + R(z1) + I(start) + zeros(2);
}
// A count shares the file with the points, so its 4 bytes are padded to the 12 of a point record.
// Nothing in the record itself says which of the two it is; a reader knows from its position.
std::string count_bytes(int m) { return I(m) + zeros(8); }
std::string point_bytes(float x, float y, float z) { return R(x) + R(y) + R(z); }

// The worked block: one run of three points after record 1, closed by a count 0, then a
// flat-area outline of one run with a break.
std::string ftp2_fixture() {
  // Record 1 holds the number of the last record, itself included. In the second block the run
  // count 2 covers the break record as well as the one real point, so a count is a number of
  // records, not of points.
  return I(10) + zeros(8) +                                                  // record 1: last = 10
         count_bytes(3) + point_bytes(0, 0, 1) + point_bytes(1, 0, 1) + point_bytes(1, 1, 1.5f) +  // 2..5
         count_bytes(0) +                                                    // 6
         count_bytes(2) + point_bytes(99999, 99999, 99999) + point_bytes(5, 6, 7.1f) +  // 7..9
         count_bytes(0);                                                     // 10
}
std::string ftp1_fixture() {
  // The 3 is the number of the last box record, which makes two boxes. A box's start is the number
  // of the record just before its block: 1 for the block whose first count is record 2, and 6 for
  // the one that begins at record 7.
  return I(3) + zeros(26) + box_bytes(-0.2f, 1.2f, -0.2f, 1.2f, 0.8f, 1.7f, 1) +
         box_bytes(-99999, 99999, -99999, 99999, -99999, 99999, 6);
}

TEST_F(SweepFilesTest, CurveFilesMatchTheLayout) {
  FileStatus st;
  ASSERT_EQ(create_sweep_file(41, SweepFile::curve_boxes, name("ftp1.tmp"), st), 0);
  ASSERT_EQ(create_sweep_file(42, SweepFile::curve_points, name("ftp2.tmp"), st), 0);
  // As sweepprep writes: the blocks, then record 1 of each file at the end.
  EXPECT_EQ(write_curve_count(42, 2, 3, st), 0);
  EXPECT_EQ(write_curve_point(42, 3, {0, 0, 1}, st), 0);
  write_curve_point(42, 4, {1, 0, 1});
  write_curve_point(42, 5, {1, 1, 1.5f});
  write_curve_count(42, 6, 0);
  // The box goes into record 2 of its own file, and its start value 1 means that the block begins
  // at record 2 of the points file.
  EXPECT_EQ(write_curve_box(41, 2, {-0.2f, 1.2f, -0.2f, 1.2f, 0.8f, 1.7f, 1}, st), 0);
  // The second block follows directly on the closing count in record 6, so its box gets the start
  // value 6.
  write_curve_count(42, 7, 2);
  write_curve_point(42, 8, {99999, 99999, 99999});
  write_curve_point(42, 9, {5, 6, 7.1f});
  write_curve_count(42, 10, 0);
  write_curve_box(41, 3, {-99999, 99999, -99999, 99999, -99999, 99999, 6});
  // Record 1 can be filled in last because the file is direct-access. The number it needs is known
  // only once the final block is written.
  EXPECT_EQ(write_last_record(42, 10, st), 0);
  write_last_record(41, 3);
  core::close_unit(41);
  core::close_unit(42);
  // The writers must reproduce the same fixtures that the reader tests start from, which ties both
  // directions to one layout.
  EXPECT_EQ(testkit::hex(bytes("ftp1.tmp")), testkit::hex(ftp1_fixture()));
  EXPECT_EQ(testkit::hex(bytes("ftp2.tmp")), testkit::hex(ftp2_fixture()));
}

TEST_F(SweepFilesTest, TheWorkedBlockOfOneRun) {
  // A block of one run of three points followed by the closing count 0, after record 1:
  // records 2 (count 3), 3-5 (points), 6 (count 0); its box starts after record 1, and record
  // 1 then holds 6.
  FileStatus st;
  ASSERT_EQ(create_sweep_file(41, SweepFile::curve_boxes, name("ftp1.tmp"), st), 0);
  ASSERT_EQ(create_sweep_file(42, SweepFile::curve_points, name("ftp2.tmp"), st), 0);
  write_curve_count(42, 2, 3);
  write_curve_point(42, 3, {0, 0, 1});
  write_curve_point(42, 4, {1, 0, 1});
  write_curve_point(42, 5, {1, 1, 1.5f});
  write_curve_count(42, 6, 0);
  write_curve_box(41, 2, {-0.2f, 1.2f, -0.2f, 1.2f, 0.8f, 1.7f, 1});
  write_last_record(42, 6);
  write_last_record(41, 2);
  core::close_unit(41);
  core::close_unit(42);
  EXPECT_EQ(testkit::hex(bytes("ftp2.tmp")),
            testkit::hex(I(6) + zeros(8) + count_bytes(3) + point_bytes(0, 0, 1) + point_bytes(1, 0, 1) +
                         point_bytes(1, 1, 1.5f) + count_bytes(0)));
  EXPECT_EQ(testkit::hex(bytes("ftp1.tmp")),
            testkit::hex(I(2) + zeros(26) + box_bytes(-0.2f, 1.2f, -0.2f, 1.2f, 0.8f, 1.7f, 1)));
}

// With no blocks, record 1 is itself the last record of each file, so both hold 1 and the box
// count, last_box() - 1, is 0.
TEST_F(SweepFilesTest, NoCurveBlockLeavesOneInRecordOne) {
  FileStatus st;
  ASSERT_EQ(create_sweep_file(41, SweepFile::curve_boxes, name("ftp1.tmp"), st), 0);
  ASSERT_EQ(create_sweep_file(42, SweepFile::curve_points, name("ftp2.tmp"), st), 0);
  write_last_record(42, 1);
  write_last_record(41, 1);
  core::close_unit(41);
  core::close_unit(42);
  EXPECT_EQ(testkit::hex(bytes("ftp1.tmp")), testkit::hex(I(1) + zeros(26)));
  EXPECT_EQ(testkit::hex(bytes("ftp2.tmp")), testkit::hex(I(1) + zeros(8)));
  ASSERT_EQ(open_sweep_file(41, SweepFile::curve_boxes, name("ftp1.tmp"), st), 0);
  ASSERT_EQ(open_sweep_file(42, SweepFile::curve_points, name("ftp2.tmp"), st), 0);
  CurveFiles cf;
  ASSERT_EQ(cf.open(41, 42, st), 0) << sweep_file_error();
  EXPECT_EQ(cf.last_box(), 1);
  EXPECT_EQ(cf.last_point(), 1);
  EXPECT_EQ(cf.box_count(), 0);
  CurveBoxRecord b;
  // Record 2 lies past the last record that record 1 names, so the request is refused as ZF_READ
  // rather than reported as an end of file.
  EXPECT_EQ(cf.read_box(2, b, st), core::ZF_READ);
}

TEST_F(SweepFilesTest, CurveReaderReadsHandMadeFilesFieldByField) {
  put("ftp1.tmp", ftp1_fixture());
  put("ftp2.tmp", ftp2_fixture());
  FileStatus st;
  ASSERT_EQ(open_sweep_file(41, SweepFile::curve_boxes, name("ftp1.tmp"), st), 0);
  ASSERT_EQ(open_sweep_file(42, SweepFile::curve_points, name("ftp2.tmp"), st), 0);
  // CurveFiles works on two units that are already open. Its open() takes the last record numbers
  // from record 1 of each file, and the later range checks rest on them.
  CurveFiles cf;
  EXPECT_FALSE(cf.is_open());
  ASSERT_EQ(cf.open(41, 42, st), 0) << sweep_file_error();
  EXPECT_TRUE(cf.is_open());
  EXPECT_EQ(cf.last_box(), 3);
  EXPECT_EQ(cf.last_point(), 10);
  EXPECT_EQ(cf.box_count(), 2);

  CurveBoxRecord b;
  ASSERT_EQ(cf.read_box(2, b, st), 0) << sweep_file_error();
  EXPECT_EQ(b.xmin, -0.2f);
  EXPECT_EQ(b.xmax, 1.2f);
  EXPECT_EQ(b.ymin, -0.2f);
  EXPECT_EQ(b.ymax, 1.2f);
  EXPECT_EQ(b.zmin, 0.8f);
  EXPECT_EQ(b.zmax, 1.7f);
  EXPECT_EQ(b.start, 1);
  ASSERT_EQ(cf.read_box(3, b, st), 0);
  // A flat-area outline has no real bounds. Its box spans -99999 to 99999, so a very low xmin is
  // enough to recognise it.
  EXPECT_LT(b.xmin, -90000.0f);  // a flat-area outline
  EXPECT_EQ(b.zmax, 99999.0f);
  EXPECT_EQ(b.start, 6);

  // Random access by record number.
  int m = -1;
  ASSERT_EQ(cf.read_count(2, m, st), 0);
  EXPECT_EQ(m, 3);
  CurvePointRecord p;
  ASSERT_EQ(cf.read_point(5, p, st), 0);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 1.0f);
  EXPECT_EQ(p.z, 1.5f);
  EXPECT_FALSE(is_marker(p));
  ASSERT_EQ(cf.read_point(8, p, st), 0);
  EXPECT_TRUE(is_marker(p));
  ASSERT_EQ(cf.read_count(6, m, st), 0);
  EXPECT_EQ(m, 0);

  // Whole blocks in the curve-point buffer's form.
  std::vector<CurvePointRecord> buf = {{7, 7, 7}};
  // The argument is a box's start value, so reading begins at the record after it. Start 1 gives
  // records 2 to 6: a count, three points and the closing count, five entries in total.
  ASSERT_EQ(cf.read_block(1, buf, 100, st), 0) << sweep_file_error();
  ASSERT_EQ(buf.size(), 1 + 5u);
  // In the buffer a count is stored as a point entry with the number in x and zero in y. Counts
  // and points then share one array, and a user of it has to step from count to count.
  EXPECT_EQ(buf[1].x, 3.0f);  // count entry
  EXPECT_EQ(buf[1].y, 0.0f);
  EXPECT_EQ(buf[2].z, 1.0f);
  EXPECT_EQ(buf[4].z, 1.5f);
  EXPECT_EQ(buf[5].x, 0.0f);  // the closing count
  // Records 7 to 10 add four entries behind the six already there: the count 2, the break, one
  // point and the closing 0.
  ASSERT_EQ(cf.read_block(6, buf, 100, st), 0);
  ASSERT_EQ(buf.size(), 6 + 4u);
  EXPECT_EQ(buf[6].x, 2.0f);
  EXPECT_TRUE(is_marker(buf[7]));
  EXPECT_EQ(buf[8].z, 7.1f);
  EXPECT_EQ(buf[9].x, 0.0f);
  // A block that does not fit: the buffer is left as it was.
  std::vector<CurvePointRecord> small;
  // The first block needs five entries and the limit is four, so nothing is appended. With a limit
  // of exactly five, the call below succeeds.
  EXPECT_EQ(cf.read_block(1, small, 4, st), core::ZF_OVERFLOW);
  EXPECT_TRUE(small.empty());
  EXPECT_EQ(cf.read_block(1, small, 5, st), 0);
  EXPECT_EQ(small.size(), 5u);
}

TEST_F(SweepFilesTest, CurveReaderChecksEveryNumberAgainstTheLastRecord) {
  put("ftp1.tmp", ftp1_fixture());
  put("ftp2.tmp", ftp2_fixture());
  FileStatus st;
  ASSERT_EQ(open_sweep_file(41, SweepFile::curve_boxes, name("ftp1.tmp"), st), 0);
  ASSERT_EQ(open_sweep_file(42, SweepFile::curve_points, name("ftp2.tmp"), st), 0);
  CurveFiles cf;
  CurveBoxRecord b;
  // Units 41 and 42 are open at this point, but the object has not read the last record numbers
  // yet, so it refuses to read.
  EXPECT_EQ(cf.read_box(2, b, st), core::ZF_NOTOPEN);  // not opened yet
  ASSERT_EQ(cf.open(41, 42, st), 0);
  // Valid box numbers here are 2 and 3: record 1 holds the last record number, and 4 is past it.
  EXPECT_EQ(cf.read_box(1, b, st), core::ZF_READ);
  EXPECT_EQ(cf.read_box(4, b, st), core::ZF_READ);
  int m;
  CurvePointRecord p;
  EXPECT_EQ(cf.read_count(1, m, st), core::ZF_READ);
  EXPECT_EQ(cf.read_count(11, m, st), core::ZF_READ);
  EXPECT_EQ(cf.read_point(11, p, st), core::ZF_READ);
  EXPECT_EQ(cf.read_point(0, p, st), core::ZF_READ);
  std::vector<CurvePointRecord> buf;
  // A start of 0 would take record 1 for a count, and a start of 10 would begin at record 11, past
  // the last record. Both are refused and the buffer stays empty.
  EXPECT_EQ(cf.read_block(0, buf, 100, st), core::ZF_READ);
  EXPECT_EQ(cf.read_block(10, buf, 100, st), core::ZF_READ);
  EXPECT_TRUE(buf.empty());
  // A point record read as a count: 99999.0's bits are far beyond the last record.
  EXPECT_EQ(cf.read_count(8, m, st), core::ZF_READ);
}

TEST_F(SweepFilesTest, CurveReaderReportsMalformedFiles) {
  // Two ways to run out are kept apart. A count of 3 in record 2 needs records 3 to 5, so a last
  // record of 4 gives ZF_READ. If record 1 promises 40 but the file stops after record 3, the
  // numbers pass the check and the read itself meets the end, giving ZF_EOF. open() does not
  // compare the promised number with the file size.
  struct Case {
    const char* what;
    std::string ftp1, ftp2;
    FileStatus open;   // of CurveFiles::open
    FileStatus box;    // read_box(2)
    FileStatus block;  // read_block(1)
  } cases[] = {
      {"ftp2 record 1 below 1", ftp1_fixture(), I(0) + ftp2_fixture().substr(4), core::ZF_READ, 0, 0},
      {"ftp1 record 1 negative", I(-4) + ftp1_fixture().substr(4), ftp2_fixture(), core::ZF_READ, 0, 0},
      {"empty ftp1", "", ftp2_fixture(), core::ZF_EOF, 0, 0},
      // A record the file holds only in part is no end of the file: a read error.
      {"ftp1 shorter than a record", I(1), ftp2_fixture(), core::ZF_READ, 0, 0},
      {"box start beyond the points", I(2) + zeros(26) + box_bytes(0, 1, 0, 1, 0, 1, 10), ftp2_fixture(), 0,
       core::ZF_READ, 0},
      {"box start 0", I(2) + zeros(26) + box_bytes(0, 1, 0, 1, 0, 1, 0), ftp2_fixture(), 0, core::ZF_READ, 0},
      {"count running past the last record", ftp1_fixture(), I(4) + zeros(8) + count_bytes(3) + point_bytes(0, 0, 0),
       0, 0, core::ZF_READ},
      {"negative count", ftp1_fixture(), I(10) + zeros(8) + count_bytes(-1) + ftp2_fixture().substr(24), 0, 0,
       core::ZF_READ},
      {"block without its closing count", ftp1_fixture(),
       I(5) + zeros(8) + count_bytes(1) + point_bytes(0, 0, 0) + count_bytes(1) + point_bytes(1, 1, 1), 0, 0,
       core::ZF_READ},
      {"last record beyond the file", ftp1_fixture(), I(40) + ftp2_fixture().substr(4), 0, 0, 0},
      {"last record beyond the file, block cut", ftp1_fixture(),
       I(40) + zeros(8) + count_bytes(3) + point_bytes(0, 0, 1), 0, 0, core::ZF_EOF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("ftp1.tmp", c.ftp1);
    put("ftp2.tmp", c.ftp2);
    FileStatus st;
    ASSERT_EQ(open_sweep_file(41, SweepFile::curve_boxes, name("ftp1.tmp"), st), 0);
    ASSERT_EQ(open_sweep_file(42, SweepFile::curve_points, name("ftp2.tmp"), st), 0);
    CurveFiles cf;
    EXPECT_EQ(cf.open(41, 42, st), c.open);
    // The box and block results mean something only after a successful open; the rows that fail to
    // open carry 0 there as filler.
    if (c.open == 0) {
      CurveBoxRecord b;
      EXPECT_EQ(cf.read_box(2, b, st), c.box);
      std::vector<CurvePointRecord> buf;
      EXPECT_EQ(cf.read_block(1, buf, 1000, st), c.block);
      if (c.block != 0) {
        // A block that fails halfway must not leave its first entries in the buffer.
        EXPECT_TRUE(buf.empty());
        EXPECT_FALSE(sweep_file_error().empty());
      }
    } else {
      EXPECT_FALSE(cf.is_open());
    }
    core::close_unit(41);
    core::close_unit(42);
  }
}

// ---------------------------------------------------------------------------------------
// $TMP/para.tmp

TEST_F(SweepFilesTest, WindowFileMatchesTheLayout) {
  FileStatus st;
  ASSERT_EQ(create_sweep_file(30, SweepFile::window, name("para.tmp"), st), 0);
  // The first two values, tmin and tmax, form the first line, and the x and y bounds form the
  // second. This window has tmin above tmax and is written as it stands: the writer does not check
  // the order.
  EXPECT_EQ(write_window(30, {99999.0f, -99999.0f, -99998.0f, 99998.0f, 0.5f, 20.0f}, st), 0);
  core::close_unit(30);
  // Reals are written with seven significant digits, so the number of decimals shrinks as the
  // value grows: 0.5000000, 20.00000, 99999.00. The small value 1e-3 further down switches to
  // exponent form.
  EXPECT_EQ(bytes("para.tmp"), " 99999.00 -99999.00\r\n -99998.00 99998.00 0.5000000 20.00000\r\n");

  ASSERT_EQ(create_sweep_file(30, SweepFile::window, name("para.tmp"), st), 0);
  write_window(30, {0.0f, 0.1f, 0.0f, 10.0f, -1.0f, 1e-3f});
  core::close_unit(30);
  EXPECT_EQ(bytes("para.tmp"), " 0.000000 0.1000000\r\n 0.000000 10.00000 -1.000000 0.1000000E-02\r\n");

  SweepWindowFile w;
  // Unlike the other readers, this one opens and closes the unit itself, so the unit must be
  // closed again afterwards, on failures too.
  ASSERT_EQ(read_window_file(2, name("para.tmp"), w, st), 0) << sweep_file_error();
  EXPECT_FALSE(core::unit_is_open(2));
  EXPECT_EQ(w.tmin, 0.0f);
  EXPECT_EQ(w.tmax, 0.1f);
  EXPECT_EQ(w.xmin, 0.0f);
  EXPECT_EQ(w.xmax, 10.0f);
  EXPECT_EQ(w.ymin, -1.0f);
  EXPECT_EQ(w.ymax, 1e-3f);
}

TEST_F(SweepFilesTest, WindowReaderReadsHandMadeFiles) {
  // The reader takes free-form numbers: commas, blanks or both as separators, integers, exponents,
  // and lines that end in a bare line feed. It also accepts a tmax below tmin.
  put("para.tmp", "  0.25,-2\n 0 20 , -5.5 1e2\n");
  SweepWindowFile w;
  FileStatus st;
  ASSERT_EQ(read_window_file(2, name("para.tmp"), w, st), 0) << sweep_file_error();
  EXPECT_EQ(w.tmin, 0.25f);
  EXPECT_EQ(w.tmax, -2.0f);
  EXPECT_EQ(w.xmin, 0.0f);
  EXPECT_EQ(w.xmax, 20.0f);
  EXPECT_EQ(w.ymin, -5.5f);
  EXPECT_EQ(w.ymax, 100.0f);

  // Known values put into w before the failing reads. If xmax still holds 4 after one of them, the
  // fields of the second line were not overwritten.
  SweepWindowFile untouched{1, 2, 3, 4, 5, 6};
  w = untouched;
  EXPECT_EQ(read_window_file(2, name("missing.tmp"), w, st), core::ZF_NOTFOUND);
  // A missing window file is an error and is not created, in contrast to the element and limit
  // files.
  EXPECT_FALSE(testkit::exists(dir_.file("missing.tmp")));
  EXPECT_EQ(w.xmax, 4.0f);

  put("para.tmp", " 0 0\n");
  // The first line is complete but the second is missing, so the file ends too early. A word in
  // place of a number, as in the case below, gives ZF_READ instead.
  EXPECT_EQ(read_window_file(2, name("para.tmp"), w, st), core::ZF_EOF);
  EXPECT_EQ(w.xmax, 4.0f);
  EXPECT_FALSE(core::unit_is_open(2));

  put("para.tmp", " 0 0\n 0 window 0 10\n");
  EXPECT_EQ(read_window_file(2, name("para.tmp"), w, st), core::ZF_READ);
  EXPECT_EQ(w.xmax, 4.0f);
  EXPECT_FALSE(sweep_file_error().empty());
  EXPECT_FALSE(core::unit_is_open(2));
}

// ---------------------------------------------------------------------------------------
// $TMP/zlmlim.tmp

TEST_F(SweepFilesTest, LimitFileMatchesTheLayout) {
  FileStatus st;
  ASSERT_EQ(create_sweep_file(30, SweepFile::limits, name("zlmlim.tmp"), st), 0);
  EXPECT_EQ(write_limit_edge(30, {0, 0, 10, 0}, st), 0);
  write_limit_edge(30, {10, 0, 10, 5.5f});
  // The arguments are xmin, xmax, ymin, ymax. The writer turns them into four edge records that
  // run round the rectangle from (xmin, ymin) and close there: (-1,-2), (11,-2), (11,7.5),
  // (-1,7.5) and back.
  EXPECT_EQ(write_limit_rectangle(30, -1, 11, -2, 7.5f, st), 0);
  core::close_unit(30);
  auto edge = [](float a, float b, float c, float d) { return R(a) + R(b) + R(c) + R(d); };
  EXPECT_EQ(testkit::hex(bytes("zlmlim.tmp")),
            testkit::hex(segfile({edge(0, 0, 10, 0), edge(10, 0, 10, 5.5f), edge(-1, -2, 11, -2), edge(11, -2, 11, 7.5f),
                                  edge(11, 7.5f, -1, 7.5f), edge(-1, 7.5f, -1, -2)})));
}

TEST_F(SweepFilesTest, LimitReaderReadsEveryRecordAtEachCall) {
  auto edge = [](float a, float b, float c, float d) { return R(a) + R(b) + R(c) + R(d); };
  put("zlmlim.tmp", segfile({edge(1, 2, 3, 4), edge(-5, 6.5f, 7, -8)}));
  FileStatus st;
  ASSERT_EQ(open_sweep_file(29, SweepFile::limits, name("zlmlim.tmp"), st), 0);
  // The second pass uses the same open unit and must find both edges again, so each call starts
  // from the beginning of the file. The dummy edge has to vanish: the result replaces the vector's
  // content, whereas read_block appends.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<LimitEdgeRecord> edges = {{9, 9, 9, 9}};
    ASSERT_EQ(read_limit_edges(29, edges, st), 0) << sweep_file_error();
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].x1, 1.0f);
    EXPECT_EQ(edges[0].y1, 2.0f);
    EXPECT_EQ(edges[0].x2, 3.0f);
    EXPECT_EQ(edges[0].y2, 4.0f);
    EXPECT_EQ(edges[1].x1, -5.0f);
    EXPECT_EQ(edges[1].y1, 6.5f);
    EXPECT_EQ(edges[1].x2, 7.0f);
    EXPECT_EQ(edges[1].y2, -8.0f);
  }
  core::close_unit(29);

  // A short record ends the reading; the edges before it are kept.
  put("zlmlim.tmp", segfile({edge(1, 2, 3, 4), edge(1, 2, 3, 4).substr(0, 12), edge(5, 6, 7, 8)}));
  ASSERT_EQ(open_sweep_file(29, SweepFile::limits, name("zlmlim.tmp"), st), 0);
  std::vector<LimitEdgeRecord> edges;
  // The 12-byte record is too short for an edge's 16 bytes. Reading stops there, so the valid
  // third record is not delivered either.
  EXPECT_EQ(read_limit_edges(29, edges, st), core::ZF_OVERFLOW);
  EXPECT_EQ(edges.size(), 1u);
  core::close_unit(29);

  // A missing file is created empty and holds no edge.
  ASSERT_EQ(open_sweep_file(29, SweepFile::limits, name("none.tmp"), st), 0);
  // Reaching the end is the normal finish here and gives 0. The vector still held an edge from the
  // call before, so this also shows that it is cleared.
  EXPECT_EQ(read_limit_edges(29, edges, st), 0);
  EXPECT_TRUE(edges.empty());
  core::close_unit(29);
  EXPECT_EQ(bytes("none.tmp"), "");

  LimitEdgeRecord e;
  put("zlmlim.tmp", segfile({edge(1, 2, 3, 4)}));
  ASSERT_EQ(open_sweep_file(29, SweepFile::limits, name("zlmlim.tmp"), st), 0);
  EXPECT_EQ(read_limit_edge(29, e, st), 0);
  EXPECT_EQ(e.y2, 4.0f);
  // The single-edge reader goes forward one record per call and passes the end of the file on to
  // its caller as ZF_EOF.
  EXPECT_EQ(read_limit_edge(29, e, st), core::ZF_EOF);
}

// ---------------------------------------------------------------------------------------
// The files without a reader.

TEST_F(SweepFilesTest, ForceSweep2File) {
  put("sweep2.tmp", "old old old\r\n");
  FileStatus st;
  // One call does the whole job: it replaces the old file, writes the line and closes the unit, so
  // the caller has no unit to release.
  ASSERT_EQ(write_force_sweep2(30, name("sweep2.tmp"), st), 0) << sweep_file_error();
  EXPECT_FALSE(core::unit_is_open(30));
  EXPECT_EQ(bytes("sweep2.tmp"), " force sweep2\r\n");
}

TEST_F(SweepFilesTest, OutlineFiles) {
  FileStatus st;
  ASSERT_EQ(create_sweep_file(45, SweepFile::outline_u45, name("u45.tmp"), st), 0);
  EXPECT_EQ(write_outline_header(45, st), 0);
  core::close_unit(45);
  // The header has fixed columns: a real of width 10 with three decimals, two integers of width 10
  // and one of width 6.
  EXPECT_EQ(bytes("u45.tmp"), "     0.000         0         0     0\r\n");

  ASSERT_EQ(create_sweep_file(46, SweepFile::outline_u46, name("u46.tmp"), st), 0);
  write_outline_header(46);
  // A point line has three reals of width 10 and ends in the code -1003. A marker line has
  // 99999.000 in the three coordinates and ends in 9999.
  EXPECT_EQ(write_outline_point(46, 12.5f, 3.0f, 4.25f, st), 0);
  write_outline_marker(46);
  write_outline_point(46, -0.5f, 100.0f, 4.25f);
  EXPECT_EQ(write_outline_marker(46, st), 0);
  core::close_unit(46);
  EXPECT_EQ(bytes("u46.tmp"),
            "     0.000         0         0     0\r\n"
            "    12.500     3.000     4.250 -1003\r\n"
            " 99999.000 99999.000 99999.000  9999\r\n"
            "    -0.500   100.000     4.250 -1003\r\n"
            " 99999.000 99999.000 99999.000  9999\r\n");
}

TEST_F(SweepFilesTest, WritersReportTheUnitLayersStatus) {
  FileStatus st;
  // No file is open on unit 20 in this test, so the write is refused, and the status is both
  // returned and stored in st.
  EXPECT_EQ(write_element(20, {}, st), core::ZF_NOTOPEN);
  EXPECT_EQ(st, core::ZF_NOTOPEN);
  EXPECT_FALSE(sweep_file_error().empty());
  ASSERT_EQ(create_sweep_file(41, SweepFile::curve_boxes, name("ftp1.tmp"), st), 0);
  // Block and box records begin at 2, since record 1 belongs to write_last_record. Without this
  // check a wrong number would overwrite the value that the reader's range checks depend on.
  EXPECT_EQ(write_curve_box(41, 1, {}, st), core::ZF_OVERFLOW);  // record 1 holds the count
  ASSERT_EQ(create_sweep_file(42, SweepFile::curve_points, name("ftp2.tmp"), st), 0);
  EXPECT_EQ(write_curve_count(42, 1, 3, st), core::ZF_OVERFLOW);
  EXPECT_EQ(write_curve_point(42, 0, {}, st), core::ZF_OVERFLOW);
  core::close_unit(41);
  core::close_unit(42);
  // The refused writes left no bytes behind, so the number is checked before anything reaches the
  // file.
  EXPECT_EQ(bytes("ftp1.tmp"), "");
  EXPECT_EQ(bytes("ftp2.tmp"), "");
  // A text unit cannot take an unformatted record.
  ASSERT_EQ(create_sweep_file(30, SweepFile::window, name("para.tmp"), st), 0);
  EXPECT_EQ(write_limit_edge(30, {}, st), core::ZF_BADMODE);
}

}  // namespace
