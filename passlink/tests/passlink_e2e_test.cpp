// passlink end to end, as a process in a generated "plate and boss" work zone: a plate, a boss
// with walls, a decoy of state 2 and a ball tool of radius 2; passes reached by low, direct,
// clearance and group-change links, markers, a dropped short run and the run after it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "passlink/tests/link_fixtures.h"
#include "platform/fs.h"
#include "tools/zonegen/linkzone.h"

namespace {

constexpr double kSafe = 25.0;      // P18 5 + the safety height 20
constexpr double kApproach = 2.0;   // P20 1 raised to P19 2 by P28 = 201
constexpr double kArcR = 3.0;       // P36
constexpr double kPlateTool = 2.0;  // the pass height over the plate: the ball's radius
constexpr int RAPID = -1001, FEED = -1002, CUT = -1003, BREAK = -1004;

struct Line {
  double x, y, z;
  int code;
};

struct LinkRun {
  linkfix::Zone zone;
  platform::RunResult result;
  std::string text;
  std::vector<Line> lines;
};

LinkRun run_plate_boss(double p47, double p27) {
  LinkRun r;
  r.zone = linkfix::make_zone(linkfix::plate_boss_facets(), {}, linkfix::plate_boss_values(p47, p27),
                              linkfix::plate_boss_passes(), 20.0);
  r.result = testkit::run("passlink", {}, r.zone.result.environment, r.zone.zone());
  r.text = testkit::read_bytes(r.zone.tmp() + "/outil.res");
  // The lines after the header.
  const std::vector<std::string> lines = testkit::lines(r.text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto v = linkfix::numbers(lines[i]);
    if (v.size() == 4) r.lines.push_back({v[0], v[1], v[2], int(v[3])});
  }
  return r;
}

// The checks every run must pass: the program's end, the work files gone, the layout.
void check_run(const LinkRun& r) {
  EXPECT_EQ(r.result.exit_code, 0) << r.result.out << r.result.err;
  EXPECT_FALSE(testkit::exists(r.zone.tmp() + "/erreur.tmp")) << r.result.out;
  EXPECT_FALSE(testkit::exists(r.zone.tmp() + "/zlmcon.res"));
  EXPECT_FALSE(testkit::exists(r.zone.tmp() + "/zlmcon.tab"));
  // The safety height came from outil7.zma: stored under key 41 of the tool store, whose lock
  // is gone again.
  EXPECT_TRUE(testkit::exists(r.zone.zone() + "/outil7.inf"));
  EXPECT_FALSE(testkit::exists(r.zone.zone() + "/outil7.lck"));
  ASSERT_FALSE(r.text.empty());
  std::size_t pos = 0, n = 0;
  while (pos < r.text.size()) {
    const std::size_t end = r.text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "a line without CR LF at " << pos;
    EXPECT_EQ(end - pos, 36u) << "line " << n + 1;
    EXPECT_EQ(r.text.substr(pos, end - pos).find('\n'), std::string::npos);
    pos = end + 2;
    ++n;
  }
  EXPECT_EQ(n, r.lines.size() + 1);
  EXPECT_EQ(r.text.substr(0, 38), "      2.00         0         0     0\r\n");
}

// The records of the input passes, to tell cutting moves from links.
std::set<std::pair<long, long>> input_points(const linkfix::Zone& z) {
  float header = 0;
  std::vector<zonegen::PassPlan> passes;
  std::string error;
  zonegen::parse_passes(linkfix::plate_boss_passes(), z.cells, 2.0, 0.0, header, passes, error);
  std::set<std::pair<long, long>> s;
  for (const auto& p : passes)
    for (const auto& q : p.records) s.insert({std::lround(q.x * 1000), std::lround(q.y * 1000)});
  return s;
}

// Every move but those between two input records of one pass: sampled every 0.05, the tool
// never dips into the part (the decoy left out) by more than the tolerance of its kind.
void check_moves_clear_the_part(const LinkRun& r, const std::function<double(std::size_t)>& tolerance) {
  const auto inputs = input_points(r.zone);
  auto is_input = [&](const Line& l) { return inputs.count({std::lround(l.x * 1000), std::lround(l.y * 1000)}) > 0; };
  int checked = 0;
  for (std::size_t i = 1; i < r.lines.size(); ++i) {
    const Line& a = r.lines[i - 1];
    const Line& b = r.lines[i];
    if (a.code == BREAK || b.code == BREAK) continue;
    if (is_input(a) && is_input(b) && a.x == b.x && std::fabs(a.y - b.y) <= 5.0001 && b.code == CUT) continue;
    const double len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
    const int n = std::max(1, int(std::ceil(len / 0.05)));
    for (int k = 0; k <= n; ++k) {
      const double u = double(k) / n;
      const double x = a.x + u * (b.x - a.x), y = a.y + u * (b.y - a.y), z = a.z + u * (b.z - a.z);
      double ground = 0;
      if (!zonegen::reference_drop(r.zone.cells, 2.0, 0.0, x, y, ground)) continue;
      ASSERT_GE(z, ground - tolerance(i) - 0.0011) << "move " << i << " (line " << i + 2 << ") at " << x << " " << y;
    }
    ++checked;
  }
  EXPECT_GT(checked, 20);
  // The decoy (z = 30 over x below 30) never shows: below it, only the moves to the safe
  // height rise above the plate's heights.
  for (const Line& l : r.lines) {
    if (l.x < 32.0 && l.code != BREAK && std::fabs(l.z - kSafe) > 1e-3) {
      EXPECT_LT(l.z, 10.0);
    }
  }
}

// The lead arc of a flat pass end (y, 2) with its neighbour at y_neighbour.
std::vector<std::pair<double, double>> arc(double y, double y_neighbour, bool entry) {
  return linkfix::flat_arc(y, kPlateTool, y_neighbour > y, entry);
}

// Walks the expected tool path along the output.
class Expect {
 public:
  explicit Expect(const std::vector<Line>& lines) : lines_(lines) {}

  void line(int code, double x, double y, double z = NAN, double ztol = 0.001) {
    ASSERT_LT(at_, lines_.size()) << "the output ends early";
    const Line& l = lines_[at_];
    EXPECT_EQ(l.code, code) << "line " << at_ + 2;
    EXPECT_NEAR(l.x, x, 0.0015) << "line " << at_ + 2;
    EXPECT_NEAR(l.y, y, 0.0015) << "line " << at_ + 2;
    if (!std::isnan(z)) {
      EXPECT_NEAR(l.z, z, ztol) << "line " << at_ + 2;
    }
    ++at_;
  }
  const Line& peek() const { return lines_[at_]; }
  std::size_t at() const { return at_; }
  bool done() const { return at_ == lines_.size(); }

  // A pass piece of flat points at x from y0 to y1, step s, entered and left by arcs: the entry
  // arc (FEED, the first line given by the link before when `linked`), the first point FEED,
  // the others CUT, the exit arc CUT.
  void piece(double x, double y0, double y1, double s, bool linked) {
    const double dir = y1 > y0 ? 1 : -1;
    const auto in = arc(y0, y0 + dir * s, true);
    for (std::size_t i = linked ? 1 : 0; i < in.size(); ++i) line(FEED, x, in[i].first, in[i].second);
    line(FEED, x, y0, kPlateTool);
    std::vector<double> ys;
    for (double y = y0 + dir * s; dir * (y - y1) <= 1e-9; y += dir * s) ys.push_back(y);
    if (std::fabs(ys.empty() ? y0 - y1 : ys.back() - y1) > 1e-9) ys.push_back(y1);
    for (double y : ys) line(CUT, x, y);
    const double last = ys.back(), before = ys.size() > 1 ? ys[ys.size() - 2] : y0;
    for (const auto& p : arc(last, before, false)) line(CUT, x, p.first, p.second);
  }
  // The first point of the entry arc of a piece starting at (x, y0) towards y0 + dir.
  static std::pair<double, double> entry_start(double y0, double dir) { return arc(y0, y0 + dir, true)[0]; }
  static std::pair<double, double> exit_end(double y1, double dir) { return arc(y1, y1 - dir, false)[8]; }

  void direct(double ax, double ay, double az, double bx, double by, double bz) {
    const double h = std::max(az, bz) + 0.1;
    line(FEED, ax, ay, h);
    line(FEED, bx, by, h);
    line(FEED, bx, by, bz);
  }
  // A low link: profile points on the segment A-B at its samples (step 0.5), first at A and
  // last at B, then B itself.
  void low(double ax, double ay, double bx, double by, double bz, std::vector<std::size_t>& low_lines) {
    const double len = std::hypot(bx - ax, by - ay);
    const int m = int(len / 0.5) + 2;
    line(FEED, ax, ay);
    low_lines.push_back(at_ - 1);
    for (;;) {
      ASSERT_LT(at_, lines_.size());
      const Line& l = lines_[at_];
      ASSERT_EQ(l.code, FEED) << "line " << at_ + 2;
      const double t = ((l.x - ax) * (bx - ax) + (l.y - ay) * (by - ay)) / (len * len);
      EXPECT_NEAR(std::fabs((l.x - ax) * (by - ay) - (l.y - ay) * (bx - ax)) / len, 0.0, 0.002) << "line " << at_ + 2;
      EXPECT_NEAR(t * (m - 1), std::round(t * (m - 1)), 0.002) << "line " << at_ + 2;
      low_lines.push_back(at_);
      ++at_;
      if (std::fabs(t - 1.0) < 1e-4) break;
    }
    line(FEED, bx, by, bz);
  }
  void clearance(double ax, double ay, double bx, double by, double bz) {
    ASSERT_LT(at_, lines_.size());
    const double h = lines_[at_].z;
    EXPECT_LE(h, kSafe + 1e-4);
    line(RAPID, ax, ay, h);
    line(RAPID, bx, by, h);
    line(RAPID, bx, by);
    line(FEED, bx, by, bz);
  }
  void group(double ax, double ay, double bx, double by, double bz) {
    line(RAPID, ax, ay, kSafe);
    line(BREAK, 99999, 99999, 99999);
    line(RAPID, bx, by, kSafe);
    line(RAPID, bx, by, bz + kApproach);
    line(FEED, bx, by, bz);
  }

 private:
  const std::vector<Line>& lines_;
  std::size_t at_ = 0;
};

TEST(PasslinkPlateAndBoss, LeadArcsAndTheFirstFormOfMarkerLinks) {
  LinkRun r = run_plate_boss(3, 1);
  check_run(r);
  ASSERT_GT(r.lines.size(), 100u);
  Expect e(r.lines);
  std::vector<std::size_t> low_lines;
  const double za = kPlateTool + kArcR - kArcR * std::sqrt(0.5);  // an arc's far end
  auto S = [](double y0, double dir) { return Expect::entry_start(y0, dir); };
  auto X = [](double y1, double dir) { return Expect::exit_end(y1, dir); };
  // Start at the entry arc of the first pass: safe height, approach, the point.
  e.line(RAPID, 10, S(5, 1).first, kSafe);
  e.line(RAPID, 10, S(5, 1).first, za + kApproach);
  e.line(FEED, 10, S(5, 1).first, za);
  e.piece(10, 5, 55, 5, true);
  // Pass 2, 4 away: the low link over the plate.
  e.low(10, X(55, 1).first, 14, S(55, -1).first, za, low_lines);
  e.piece(14, 55, 5, 5, true);
  // Pass 3, 2 away: the direct link.
  e.direct(14, X(5, -1).first, za, 16, S(5, 1).first, za);
  e.piece(16, 5, 55, 5, true);
  // The run after the dropped short run (x = 32) is the nearest: a clearance link.
  e.clearance(16, X(55, 1).first, 32, S(50, 1).first, za);
  e.piece(32, 50, 50.5, 0.5, true);
  // Over the boss: a clearance link to its start.
  e.clearance(32, X(50.5, 1).first, 50, S(55, -1).first, za);
  // Its heights over the boss from the reference drop.
  {
    const auto in = arc(55, 50, true);
    for (std::size_t i = 1; i < in.size(); ++i) e.line(FEED, 50, in[i].first, in[i].second);
    for (double y = 55; y >= 5; y -= 5) {
      double ground = 0;
      ASSERT_TRUE(zonegen::reference_drop(r.zone.cells, 2.0, 0.0, 50, y, ground));
      e.line(y == 55 ? FEED : CUT, 50, y, ground);
    }
    for (const auto& p : arc(5, 10, false)) e.line(CUT, 50, p.first, p.second);
  }
  // Pass 5, 4 away at its start: the low link; its marker around the boss gives a clearance
  // link over the boss (the two arcs accepted: code 0, no poles).
  e.low(50, X(5, -1).first, 54, S(5, 1).first, za, low_lines);
  e.piece(54, 5, 15, 5, true);
  {
    const std::size_t at = e.at();
    e.clearance(54, X(15, 1).first, 54, S(45, 1).first, za);
    // Over the boss with the tool enlarged by the allowance + 2: 10 + 6, within the margin.
    EXPECT_NEAR(r.lines[at].z, 16.0, 0.065);
  }
  e.piece(54, 45, 55, 5, true);
  // Pass 6 across the boss's side: a clearance link; its two markers joined by direct links.
  e.clearance(54, X(55, 1).first, 70, S(5, 1).first, za);
  e.piece(70, 5, 6, 1, true);
  e.direct(70, X(6, 1).first, za, 70, S(7.5, 1).first, za);
  e.piece(70, 7.5, 10, 2.5, true);
  e.direct(70, X(10, 1).first, za, 70, S(13, 1).first, za);
  e.piece(70, 13, 25, 4, true);
  // Group 1: the group change, then the end at the safe height.
  e.group(70, X(25, 1).first, 90, S(5, 1).first, za);
  e.piece(90, 5, 55, 5, true);
  e.line(RAPID, 90, X(55, 1).first, kSafe);
  EXPECT_TRUE(e.done()) << "more lines than expected from line " << e.at() + 2;
  // Low links are checked against the reduction tolerance, every other move against 0.003.
  std::set<std::size_t> low(low_lines.begin(), low_lines.end());
  check_moves_clear_the_part(r, [&](std::size_t i) { return low.count(i) ? 0.1 : 0.003; });
}

TEST(PasslinkPlateAndBoss, CurveLinkWritesItsPolesAndFollowsTheCurve) {
  LinkRun r = run_plate_boss(99, 1);
  check_run(r);
  // The second marker of the pass at x = 70 (its pieces' ends 1.24 apart, below D / 2): the
  // poles of the arcs around it, the tangents 3 long (the pieces' starts 3 apart).
  const std::string poles = testkit::read_bytes(r.zone.tmp() + "/poles.tmp");
  std::istringstream in(poles);
  std::vector<std::vector<double>> rows;
  for (std::string l; std::getline(in, l);) {
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), '\r');
    rows.push_back(linkfix::numbers(l));
  }
  ASSERT_EQ(rows.size(), 5u) << poles;
  EXPECT_EQ(rows[0], (std::vector<double>{4, 0, 1, 0}));
  const double t = 3 * std::sqrt(0.5), e0 = 10 + 3 * std::sqrt(0.5), s3 = 13 - 3 * std::sqrt(0.5);
  const double zf = 2 + 3 - 3 * std::sqrt(0.5);
  const std::vector<std::vector<double>> want = {{70, e0, zf}, {70, e0 + t, zf + t}, {70, s3 - t, zf + t}, {70, s3, zf}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rows[std::size_t(i + 1)][std::size_t(k)], want[std::size_t(i)][std::size_t(k)], 1e-5);
  // In the tool path: the exit arc's end, then the curve's points FEED up to P3.
  std::size_t at = 0;
  for (std::size_t i = 0; i < r.lines.size(); ++i)
    if (std::fabs(r.lines[i].x - 70) < 1e-3 && std::fabs(r.lines[i].y - e0) < 1e-3 && r.lines[i].code == CUT) at = i;
  ASSERT_GT(at, 0u);
  std::size_t k = at + 1;
  while (k < r.lines.size() && !(std::fabs(r.lines[k].y - s3) < 1e-3 && std::fabs(r.lines[k].z - zf) < 1e-3)) {
    EXPECT_EQ(r.lines[k].code, FEED) << "line " << k + 2;
    EXPECT_GT(r.lines[k].z, zf - 1e-3) << "line " << k + 2;
    ++k;
  }
  ASSERT_LT(k, r.lines.size());
  EXPECT_EQ(r.lines[k].code, FEED);
  EXPECT_GE(k - at, 3u);
}

TEST(PasslinkPlateAndBoss, VariantsClearThePartAndMatchTheirGoldenFiles) {
  struct Variant {
    double p47, p27;
    const char* golden;
  };
  const Variant variants[] = {
      {3, 1, "plate_boss_p47_3_p27_1.res"},
      {0, 1, "plate_boss_p47_0_p27_1.res"},
      {99, 1, "plate_boss_p47_99_p27_1.res"},
      {3, 2, "plate_boss_p47_3_p27_2.res"},
      {99, 2, "plate_boss_p47_99_p27_2.res"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.golden);
    LinkRun r = run_plate_boss(v.p47, v.p27);
    check_run(r);
    // Low links hold their profile within the reduction tolerance; the other moves lie on the
    // part at most.
    check_moves_clear_the_part(r, [&](std::size_t i) {
      const Line& l = r.lines[i];
      return l.code == FEED && l.z < 4.0 ? 0.1 : 0.003;
    });
    const std::string path = std::string(ZLM_SOURCE_DIR) + "/passlink/tests/fixtures/" + v.golden;
    if (std::getenv("ZLM_UPDATE_GOLDEN")) testkit::write_bytes(path, r.text);
    const std::string golden = testkit::read_bytes(path);
    ASSERT_FALSE(golden.empty()) << path;
    std::istringstream a(golden), b(r.text);
    std::string la, lb;
    int n = 0;
    while (std::getline(a, la)) {
      ++n;
      ASSERT_TRUE(std::getline(b, lb)) << "the output ends at line " << n;
      const auto va = linkfix::numbers(la), vb = linkfix::numbers(lb);
      ASSERT_EQ(va.size(), vb.size()) << "line " << n;
      for (std::size_t k = 0; k < va.size(); ++k) EXPECT_NEAR(va[k], vb[k], 0.0015) << "line " << n;
    }
    EXPECT_FALSE(std::getline(b, lb)) << "more lines than the golden file";
  }
}

}  // namespace
