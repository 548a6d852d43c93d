// The readers of the pass file and the clearance map: what the writers wrote, hand-made
// files, and files that break the layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/status.h"
#include "core/fileunits.h"
#include "sweep/passfiles.h"
#include "sweep/tests/passfiles_bytes.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("passfiles_reader_test.cpp ZLM")

using namespace sweep;
using namespace passbytes;

namespace {

// Differs from the units of the writers, 10 for the passes and 55 for the clearance map.
constexpr int kUnit = 31;

// A file in a fresh folder, opened for reading on kUnit.
class Input {
 public:
  explicit Input(const std::string& bytes) {
    EXPECT_TRUE(testkit::write_bytes(dir_.file("in.usi"), bytes));
    open();
  }
  Input() = default;
  // This body runs before dir_ is destroyed, so the file is closed while its folder object still
  // exists. It also frees kUnit for the next Input, which the loop over the layout cases relies
  // on.
  ~Input() { core::close_unit(kUnit); }
  void open() {
    FileStatus st;
    EXPECT_EQ(core::open_unit(kUnit, name(), core::segmented_file(core::OpenStatus::old_file), st), 0)
        << core::last_unit_error();
  }
  std::string name() const { return dir_.sys() + "\\in.usi"; }

 private:
  testkit::TempDir dir_;
};

// Points are held as pairs because pairs compare with ==, which lets a test check a whole section
// in one expectation.
struct Section {
  float position;
  std::vector<std::pair<float, float>> points;
};

// Reads every section; the status that ended the reading is returned in `end`.
std::vector<Section> read_all(PathFileReader& r, FileStatus& end, std::size_t max_points = 1000) {
  std::vector<Section> out;
  // One object serves all the calls, so a section without points must come back empty and not with
  // the points of the one before.
  PathSection s;
  FileStatus st;
  // Any status other than 0 ends the loop, an error as well as the end of the file; callers
  // therefore compare `end` with ZF_EOF to know that the whole file was read.
  while (r.next_section(s, max_points, st) == 0) {
    Section x{s.position, {}};
    for (const PathRecordPoint& p : s.points) x.points.push_back({p.u, p.value});
    out.push_back(x);
  }
  end = st;
  return out;
}

TEST(PathFileReaderTest, ReadsBackWhatTheWritersWrote) {
  testkit::TempDir dir;
  const std::string name = dir.sys() + "\\outil3.usi";
  FileStatus st;
  ASSERT_EQ(create_pass_output(kPassUnit, name, true, st), 0) << pass_file_error();
  write_path_header(kPassUnit, 4.5f, 1);
  auto t = std::make_unique<PathPointTable>();
  t->append(0.0f, 1.0f, 0);
  // A marker height between usable points is kept by ecpass. The reader must return it as a point
  // and not end the section there, since its first value is 1.0.
  t->append(1.0f, 99999.0f, 0);
  t->append(2.0f, 3.0f, 0);
  // Orientation -1 writes the points last to first, hence the order 2, 1, 0 expected below.
  ecpass(*t, 10.0f, -1);
  t->clear();
  ecpass(*t, 11.0f, 1);  // writes nothing
  write_path_start(kPassUnit, 12.0f);  // a section without points, as the step writer leaves it
  write_path_end(kPassUnit);
  t->append(5.0f, -2.0f, 0);
  t->append(6.0f, -2.5f, 0);
  ecpass(*t, 13.0f, 1);
  core::close_unit(kPassUnit);

  ASSERT_EQ(core::open_unit(kUnit, name, core::segmented_file(core::OpenStatus::old_file), st), 0);
  PathFileReader r(kUnit);
  FileStatus end;
  std::vector<Section> s = read_all(r, end);
  EXPECT_EQ(end, core::ZF_EOF);
  EXPECT_EQ(r.header().tool_value, 4.5f);
  EXPECT_EQ(r.header().direction, 1);
  // Three and not four: the empty path at 11.0 left no start record, while the bare start and end
  // at 12.0 count as a section.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].position, 10.0f);
  EXPECT_EQ(s[0].points, (std::vector<std::pair<float, float>>{{2.0f, 3.0f}, {1.0f, 99999.0f}, {0.0f, 1.0f}}));
  EXPECT_EQ(s[1].position, 12.0f);
  EXPECT_TRUE(s[1].points.empty());
  EXPECT_EQ(s[2].position, 13.0f);
  EXPECT_EQ(s[2].points, (std::vector<std::pair<float, float>>{{5.0f, -2.0f}, {6.0f, -2.5f}}));
  // Past the end, the end again.
  PathSection more;
  EXPECT_EQ(r.next_section(more, 10, st), core::ZF_EOF);
  core::close_unit(kUnit);
}

TEST(PathFileReaderTest, ClearanceMapRecordByRecord) {
  testkit::TempDir dir;
  const std::string name = dir.sys() + "\\dega.res";
  FileStatus st;
  ASSERT_EQ(create_pass_output(kClearanceUnit, name, true, st), 0) << pass_file_error();
  write_path_header(kClearanceUnit, -1.0f, 0);
  auto t = std::make_unique<PathPointTable>();
  // The clearances are 0, 1 and 4. The middle point lies 2 / sqrt(20), about 0.45, from the chord
  // of the other two, more than the 0.2 the writer tolerates, so all three points are written.
  for (int i = 0; i < 3; ++i) t->append(float(i), 0.0f, float(i) * float(i));
  ecdega(*t, 2.5f);
  core::close_unit(kClearanceUnit);

  ASSERT_EQ(core::open_unit(kUnit, name, core::segmented_file(core::OpenStatus::old_file), st), 0);
  PathFileReader r(kUnit);
  PathRecord rec;
  std::vector<PathRecordKind> kinds;
  std::vector<float> values;
  while (r.next_record(rec, st) == 0) {
    kinds.push_back(rec.kind);
    switch (rec.kind) {
      case PathRecordKind::header: values.push_back(rec.header.tool_value); break;
      case PathRecordKind::start: values.push_back(rec.position); break;
      // An end record fills the same two fields as a point, so its 99999.0 values close the list
      // below; only the kind tells the two apart.
      case PathRecordKind::point:
      case PathRecordKind::end:
        values.push_back(rec.point.u);
        values.push_back(rec.point.value);
        break;
    }
  }
  EXPECT_EQ(st, core::ZF_EOF);
  using K = PathRecordKind;
  EXPECT_EQ(kinds, (std::vector<K>{K::header, K::start, K::point, K::point, K::point, K::end}));
  EXPECT_EQ(values, (std::vector<float>{-1.0f, 2.5f, 0, 0, 1, 1, 2, 4, 99999.0f, 99999.0f}));
  core::close_unit(kUnit);
}

TEST(PathFileReaderTest, HandMadeFileInTheSlopeSelectionsReading) {
  // Between sections a record whose first value is above 90000.0 is passed over; a start
  // record may hold more than its value; an end record with two fields also ends a
  // section; a record longer than a point gives its first two values.
  std::string bytes = file(header(2.0f, 1) + real_record({99999.0f, 99999.0f}) + real_record({1.5f, 7.0f}) +
                           point(0.0f, 1.0f) + real_record({0.5f, 2.0f, 123.0f}) + point(99999.0f, 99999.0f) +
                           start(-3.0f) + point(4.0f, 5.0f) + kEnd);
  Input in(bytes);
  PathFileReader r(kUnit);
  FileStatus end;
  std::vector<Section> s = read_all(r, end);
  EXPECT_EQ(end, core::ZF_EOF);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].position, 1.5f);
  EXPECT_EQ(s[0].points, (std::vector<std::pair<float, float>>{{0.0f, 1.0f}, {0.5f, 2.0f}}));
  EXPECT_EQ(s[1].position, -3.0f);
  EXPECT_EQ(s[1].points, (std::vector<std::pair<float, float>>{{4.0f, 5.0f}}));
}

TEST(PathFileReaderTest, HeaderAlone) {
  Input in(file(header(3.0f, 0)));
  PathFileReader r(kUnit);
  PathFileHeader h;
  FileStatus st;
  ASSERT_EQ(r.read_header(h, st), 0);
  EXPECT_EQ(h.tool_value, 3.0f);
  EXPECT_EQ(h.direction, 0);
  PathSection s;
  // read_header has taken the only record, so next_section must not look for a header again. In
  // the other tests next_section is called first and reads the header itself.
  EXPECT_EQ(r.next_section(s, 10, st), core::ZF_EOF);
  EXPECT_EQ(st, core::ZF_EOF);
}

TEST(PathFileReaderTest, BoundsAndLayoutErrors) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t max_points;
    std::vector<FileStatus> statuses;  // of successive next_section calls
  };
  // After an error inside a section the reader goes on to that section's end record. With the
  // 4-byte point, start(2) stands where a point is due and gives ZF_OVERFLOW; point(0, 0) and kEnd
  // are passed over, the next call returns the section at 3, and the one after finds the end. If
  // reading resumed right at the fault, point(0, 0) would be taken for a start and one section too
  // many would come back. The unequal length bytes are 4 before the data and 5 after.
  const std::vector<Case> cases = {
      {"no record at all", file(""), 10, {core::ZF_EOF}},
      {"an empty file", "", 10, {core::ZF_EOF}},
      {"a header of 4 bytes", file(start(1.0f)), 10, {core::ZF_OVERFLOW}},
      {"a start of 2 bytes", file(header(1, 0) + record("ab")), 10, {core::ZF_OVERFLOW}},
      {"a point of 4 bytes", file(header(1, 0) + start(1) + start(2) + point(0, 0) + kEnd + start(3) + kEnd), 10,
       {core::ZF_OVERFLOW, 0, core::ZF_EOF}},
      {"the file ends inside a section", file(header(1, 0) + start(1) + point(0, 0)), 10, {core::ZF_READ, core::ZF_EOF}},
      {"more points than the capacity",
       file(header(1, 0) + start(1) + point(0, 0) + point(1, 1) + point(2, 2) + kEnd + start(2) + point(0, 0) + kEnd), 2,
       {core::ZF_OVERFLOW, 0, core::ZF_EOF}},
      {"a closing length byte that differs", "\x4B" + header(1, 0) + std::string("\x04\x00\x00\x80\x3f\x05", 6) + "\x82",
       10, {core::ZF_READ}},
      {"a first byte other than 0x4B", "\x4C" + header(1, 0) + "\x82", 10, {core::ZF_READ}},
  };
  for (const Case& c : cases) {
    Input in(c.bytes);
    PathFileReader r(kUnit);
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      PathSection s;
      // Preset to a value other than 0, so that the comparison with the returned status shows that
      // success is stored too.
      FileStatus st = 1;
      FileStatus got = r.next_section(s, c.max_points, st);
      EXPECT_EQ(got, c.statuses[i]) << c.what << ", call " << i + 1 << ": " << pass_file_error();
      EXPECT_EQ(st, got) << c.what;
      if (c.statuses[i] < 0) {
        EXPECT_FALSE(pass_file_error().empty()) << c.what;
      }
    }
  }
}

TEST(PathFileReaderTest, CapacityKeepsTheFirstPoints) {
  Input in(file(header(1, 0) + start(1) + point(0, 0) + point(1, 1) + point(2, 2) + kEnd));
  PathFileReader r(kUnit);
  PathSection s;
  FileStatus st;
  // The third point exceeds the capacity of 2, yet the position and the points that fitted are
  // still handed over.
  EXPECT_EQ(r.next_section(s, 2, st), core::ZF_OVERFLOW);
  EXPECT_EQ(s.position, 1.0f);
  ASSERT_EQ(s.points.size(), 2u);
  EXPECT_EQ(s.points[1].u, 1.0f);
  EXPECT_NE(pass_file_error().find("more than 2 points"), std::string::npos) << pass_file_error();
  // The rest of the section has been passed over, so a further call would begin with a start
  // record.
  EXPECT_FALSE(r.inside_section());
}

TEST(PathFileReaderTest, ReaderOnAUnitThatIsNotOpen) {
  // No Input is made here, and the tests above close kUnit when they finish, so nothing is open on
  // it.
  PathFileReader r(kUnit);
  PathFileHeader h;
  FileStatus st;
  EXPECT_EQ(r.read_header(h, st), core::ZF_NOTOPEN);
}

}  // namespace
