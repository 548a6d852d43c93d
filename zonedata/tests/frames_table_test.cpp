// The frame table, which is process-wide: each test runs the scenario driver in a child
// process on a fresh table, in a temporary work zone, and checks what it prints.
// Coordinates are checked within 1e-4 (single-precision values of magnitude up to 100,
// matrices given with six decimals), matrices element by element within 1e-6.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("frames_table_test.cpp ZLM")

namespace {

constexpr double kTol = 1e-4;

// A view file (the frame loader takes its flag line as a title and ignores the window):
// matrix translating by (10, 0, 0), inverse by (-10, 0, 0).
const char kTranslationView[] =
    "  1\n"
    "  1.000000  0.000000  0.000000  10.000000\n"
    "  0.000000  1.000000  0.000000  0.000000\n"
    "  0.000000  0.000000  1.000000  0.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  1.000000  0.000000  0.000000  -10.000000\n"
    "  0.000000  1.000000  0.000000  0.000000\n"
    "  0.000000  0.000000  1.000000  0.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  -50.000000  50.000000\n"
    "  -20.000000  20.000000\n"
    "  0.000000  0.000000\n";

const char kIdentityView[] =
    "  0\r\n"
    "  1.000000  0.000000  0.000000  0.000000\r\n"
    "  0.000000  1.000000  0.000000  0.000000\r\n"
    "  0.000000  0.000000  1.000000  0.000000\r\n"
    "  0.000000  0.000000  0.000000  1.000000\r\n"
    "  1.000000  0.000000  0.000000  0.000000\r\n"
    "  0.000000  1.000000  0.000000  0.000000\r\n"
    "  0.000000  0.000000  1.000000  0.000000\r\n"
    "  0.000000  0.000000  0.000000  1.000000\r\n"
    "  0.000000  10.000000\r\n"
    "  0.000000  10.000000\r\n"
    "  0.000000  0.000000\r\n";

// The computation frame: a rotation of 30 degrees about z and a translation (5, -3, 2).
// Line i gives output coordinate i: coefficients of x, y, z and the translation.
const double kCalcul[4][4] = {
    {0.866025, -0.5, 0, 5}, {0.5, 0.866025, 0, -3}, {0, 0, 1, 2}, {0, 0, 0, 1}};
const double kCalculInv[4][4] = {
    {0.866025, 0.5, 0, -2.830127}, {-0.5, 0.866025, 0, 5.098076}, {0, 0, 1, -2}, {0, 0, 0, 1}};
const char kRotatedView[] =
    "  1\n"
    "  0.866025  -0.500000  0.000000  5.000000\n"
    "  0.500000  0.866025  0.000000  -3.000000\n"
    "  0.000000  0.000000  1.000000  2.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  0.866025  0.500000  0.000000  -2.830127\n"
    "  -0.500000  0.866025  0.000000  5.098076\n"
    "  0.000000  0.000000  1.000000  -2.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  0.000000  100.000000\n"
    "  0.000000  60.000000\n"
    "  0.000000  0.000000\n";

// A frame file for slot 4: x' = x + 1, y' = -z + 2, z' = y + 3, and its inverse.
const double kFrame4[4][4] = {{1, 0, 0, 1}, {0, 0, -1, 2}, {0, 1, 0, 3}, {0, 0, 0, 1}};
const double kFrame4Inv[4][4] = {{1, 0, 0, -1}, {0, 0, 1, -3}, {0, -1, 0, 2}, {0, 0, 0, 1}};
const char kFrame4File[] =
    "frame of the fixture\n"
    "1 0 0 1\n"
    "0 0 -1 2\n"
    "0 1 0 3\n"
    "0 0 0 1\n"
    "1 0 0 -1\n"
    "0 0 1 -3\n"
    "0 -1 0 2\n"
    "0 0 0 1\n";

// The zone's axis system (transfo.dat): a translation by (0, 0, 100).
const char kTransfo[] =
    "  1\n"
    "  1.000000  0.000000  0.000000  0.000000\n"
    "  0.000000  1.000000  0.000000  0.000000\n"
    "  0.000000  0.000000  1.000000  100.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  1.000000  0.000000  0.000000  0.000000\n"
    "  0.000000  1.000000  0.000000  0.000000\n"
    "  0.000000  0.000000  1.000000  -100.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n";

// p through a matrix given as lines (with translation, or without for a vector).
std::vector<double> through(const double l[4][4], const std::vector<double>& p, bool point = true) {
  std::vector<double> out(3);
  for (int i = 0; i < 3; ++i)
    out[std::size_t(i)] =
        l[i][0] * p[0] + l[i][1] * p[1] + l[i][2] * p[2] + (point ? l[i][3] : 0.0);
  return out;
}

std::vector<double> times(std::vector<double> v, double s) {
  for (double& x : v) x *= s;
  return v;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The numbers of an output line after its first `skip` words.
std::vector<double> numbers(const std::string& line, std::size_t skip) {
  std::vector<double> v;
  const std::vector<std::string> w = words(line);
  for (std::size_t i = skip; i < w.size(); ++i)
    if (w[i] != "in:" && w[i] != "out:" && w[i] != "/") v.push_back(std::stod(w[i]));
  return v;
}

std::string fmt(double v) {
  std::ostringstream o;
  o.precision(9);
  o << v;
  return o.str();
}

std::string triple(const std::vector<double>& p) {
  return fmt(p[0]) + " " + fmt(p[1]) + " " + fmt(p[2]);
}

void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tol,
                 const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

std::vector<double> identity16() {
  std::vector<double> m(16, 0.0);
  m[0] = m[5] = m[10] = m[15] = 1.0;
  return m;
}

class FrameTable : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& text) {
    ASSERT_TRUE(testkit::write_bytes(zone_.file(name), text));
  }
  std::string path(const std::string& name) const { return zone_.file(name); }

  // Runs the commands; every command prints one line.
  std::vector<std::string> run(const std::vector<std::string>& commands) {
    platform::RunResult r = testkit::run("zonedata_frames", commands,
                                         {"ZLMZONE=" + zone_.path(), "ZLMDATA=data"}, zone_.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    err_ = r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), commands.size()) << r.out;
    lines.resize(commands.size());
    return lines;
  }

  testkit::TempDir zone_;
  std::string err_;
};

TEST_F(FrameTable, TranslationViewAsCalcul) {
  put("outil1.mul", kTranslationView);
  auto out = run(
      {"set 3 " + path("outil1.mul"), "pt 1 0 0 0", "ptf 1 -10 0 0", "vec 1 1 2 3", "pt 3 4 5 6"});
  EXPECT_EQ(out[0], "set 0");
  expect_near(numbers(out[1], 1), {0, -10, 0, 0}, kTol, out[1]);
  expect_near(numbers(out[2], 1), {0, 0, 0, 0}, kTol, out[2]);
  expect_near(numbers(out[3], 1), {0, 1, 2, 3}, kTol, out[3]);  // vectors take no translation
  expect_near(numbers(out[4], 1), {0, 4, 5, 6}, kTol, out[4]);  // CALCUL to itself
  EXPECT_EQ(err_, "");
}

TEST_F(FrameTable, ScaledIdentityViewDoublesCoordinates) {
  put("outil1.mul", kIdentityView);  // CR LF lines are read as well
  auto out = run({"scaled 3 2.0 " + path("outil1.mul"), "pt 1 1 1 1", "ptf 1 2 2 2", "vec 1 1 0 -1",
                  "fsets 3 0.5 " + path("outil1.mul"), "pt 1 1 1 1"});
  EXPECT_EQ(out[0], "scaled 0");
  expect_near(numbers(out[1], 1), {0, 2, 2, 2}, kTol, out[1]);
  expect_near(numbers(out[2], 1), {0, 1, 1, 1}, kTol, out[2]);
  expect_near(numbers(out[3], 1), {0, 2, 0, -2}, kTol, out[3]);
  EXPECT_EQ(out[4], "fsets 3 0");
  expect_near(numbers(out[5], 1), {0, 0.5, 0.5, 0.5}, kTol, out[5]);
}

// A point carried from slot 4 to CALCUL (rotated, translated, scaled by 2) and back, in
// both orders of loading (slot 4 before CALCUL gets its composites when CALCUL loads).
TEST_F(FrameTable, RotationAndScaleRoundTrip) {
  put("outil1.mul", kRotatedView);
  put("frame4.dat", kFrame4File);
  const std::vector<std::vector<double>> points = {
      {0, 0, 0}, {1, 2, 3}, {-40.5, 12.25, 7}, {100, -60, 33}};
  for (int order = 0; order < 2; ++order) {
    std::vector<std::string> cmds;
    const std::string calcul = "scaled 3 2 " + path("outil1.mul");
    const std::string four = "set 4 " + path("frame4.dat");
    if (order == 0) {
      cmds = {calcul, four};
    } else {
      cmds = {four, "pt 4 1 1 1", calcul};
    }
    for (const auto& p : points) {
      cmds.push_back("pt 4 " + triple(p));
      cmds.push_back("vec 4 " + triple(p));
      cmds.push_back("pt 1 " + triple(p));
    }
    auto out = run(cmds);
    std::size_t k = 2;
    if (order == 0) {
      EXPECT_EQ(out[0], "scaled 0");
      EXPECT_EQ(out[1], "set 0");
    } else {
      EXPECT_EQ(out[0], "set 0");
      EXPECT_EQ(words(out[1])[1], "-1") << "no composites before CALCUL is loaded";
      EXPECT_EQ(out[2], "scaled 0");
      k = 3;
    }
    std::vector<std::vector<double>> calc;
    for (const auto& p : points) {
      const auto want_pt = times(through(kCalculInv, through(kFrame4, p)), 2.0);
      const auto want_vec = times(through(kCalculInv, through(kFrame4, p, false), false), 2.0);
      const auto want_cad = times(through(kCalculInv, p), 2.0);
      auto got = numbers(out[k], 1);
      expect_near(got, {0, want_pt[0], want_pt[1], want_pt[2]}, kTol, out[k]);
      calc.push_back({got[1], got[2], got[3]});
      expect_near(numbers(out[k + 1], 1), {0, want_vec[0], want_vec[1], want_vec[2]}, kTol,
                  out[k + 1]);
      expect_near(numbers(out[k + 2], 1), {0, want_cad[0], want_cad[1], want_cad[2]}, kTol,
                  out[k + 2]);
      k += 3;
    }
    // And back from CALCUL to slot 4, singly and counted, the in/out copies included.
    std::vector<std::string> cmds2 = {calcul, four};
    std::string counted = "ptsf 4 " + std::to_string(points.size());
    for (const auto& q : calc) {
      cmds2.push_back("ptf 4 " + triple(q));
      counted += " " + triple(q);
    }
    cmds2.push_back(counted);
    cmds2.push_back("fptf 4 " + triple(calc[1]));
    auto out2 = run(cmds2);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto& p = points[i];
      expect_near(numbers(out2[2 + i], 1), {0, p[0], p[1], p[2]}, kTol, out2[2 + i]);
    }
    std::vector<double> all = {0};
    for (const auto& p : points) all.insert(all.end(), p.begin(), p.end());
    expect_near(numbers(out2[2 + points.size()], 1), all, kTol, out2[2 + points.size()]);
    expect_near(numbers(out2.back(), 1),
                {0, calc[1][0], calc[1][1], calc[1][2], points[1][0], points[1][1], points[1][2]},
                kTol, out2.back());
  }
}

TEST_F(FrameTable, CompositesAreTheProductsOfTheMatrices) {
  put("outil1.mul", kRotatedView);
  put("frame4.dat", kFrame4File);
  auto out = run({"set 3 " + path("outil1.mul"), "set 4 " + path("frame4.dat"), "to 4", "from 4",
                  "fmto 4", "slot 3"});
  // toCalcul = matrix x CALCUL.inverse: with row vectors, element (i, j) of the matrix is
  // coefficient i of output coordinate j, that is line j, column i of the fixtures.
  std::vector<double> to(16), from(16);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double a = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        a += kFrame4[k][i] * kCalculInv[j][k];
        b += kCalcul[k][i] * kFrame4Inv[j][k];
      }
      to[std::size_t(4 * i + j)] = a;
      from[std::size_t(4 * i + j)] = b;
    }
  std::vector<double> want_to = {0};
  want_to.insert(want_to.end(), to.begin(), to.end());
  std::vector<double> want_from = {0};
  want_from.insert(want_from.end(), from.begin(), from.end());
  expect_near(numbers(out[2], 1), want_to, 1e-6, out[2]);
  expect_near(numbers(out[3], 1), want_from, 1e-6, out[3]);
  expect_near(numbers(out[4], 1), want_to, 1e-6, out[4]);
  // CALCUL itself: defined and loaded, not the identity; with matrices given to six
  // decimals its own composite misses the identity by about 2e-6 in the translation, which
  // the fuzzy comparison (relative for elements of 1e-6 and more) does not take as 0.
  EXPECT_EQ(words(out[5])[1], "3") << out[5];
}

TEST_F(FrameTable, MarkerRules) {
  put("outil1.mul", kTranslationView);
  auto out =
      run({"set 3 " + path("outil1.mul"), "pt 1 99999 0 0", "pt 1 90000 0 0", "pt 1 90000.01 5 5",
           "vec 1 99999 1 1", "ptf 1 99999 0 0", "pts 1 4 1 0 0 90000 0 0 2 0 0 99998 7 7",
           "ptsf 1 2 90000 1 1 -10 1 1", "fpts 1 3 1 1 1 90000 1 1 3 3 3"});
  expect_near(numbers(out[1], 1), {0, 99999, 0, 0}, kTol, out[1]);
  expect_near(numbers(out[2], 1), {0, 89990, 0, 0}, kTol, out[2]);  // not above the limit
  expect_near(numbers(out[3], 1), {0, 90000.01f, 5, 5}, kTol, out[3]);
  expect_near(numbers(out[5], 1), {0, 99999, 0, 0}, kTol, out[5]);
  expect_near(numbers(out[6], 1), {0, -9, 0, 0, 90000, 0, 0, -8, 0, 0, 99998, 7, 7}, kTol, out[6]);
  expect_near(numbers(out[7], 1), {0, 90000, 1, 1, 0, 1, 1}, kTol, out[7]);
  expect_near(numbers(out[8], 1), {0, -9, 1, 1, 90000, 1, 1, -7, 3, 3}, kTol, out[8]);
  // The vector marker is left alone as well (a vector takes no translation anyway, so
  // check with a rotation).
  put("outil2.mul", kRotatedView);
  auto rot = run({"set 3 " + path("outil2.mul"), "vec 1 99999 1 1", "vecs 1 2 90000 1 1 1 0 0",
                  "vec 1 90000 0 0"});
  expect_near(numbers(rot[1], 1), {0, 99999, 1, 1}, kTol, rot[1]);
  expect_near(numbers(rot[2], 1), {0, 90000, 1, 1, 0.866025, -0.5, 0}, kTol, rot[2]);
  expect_near(numbers(rot[3], 1), {0, 90000 * 0.866025, -45000, 0}, 0.1, rot[3]);
}

TEST_F(FrameTable, ThreeByThreeFileHasNoTranslation) {
  put("outil1.mul", kIdentityView);
  put("f3.dat",
      "a frame in the 3x3 form\n"
      "1 0 0\n"
      "0 0 -1\n"
      "0 1 0\n"
      "1 0 0\n"
      "0 0 1\n"
      "0 -1 0\n");
  // The first 4x4 line with only three numbers sends the reader to the 3x3 form; a view
  // file whose inverse lines are short is read the same way (the translation is dropped).
  put("short.dat",
      "title\n"
      "1 0 0 7\n"
      "0 1 0 8\n"
      "0 0 1 9\n"
      "0 0 0 1\n"
      "1 0 0\n"
      "0 1 0\n"
      "0 0 1\n"
      "0 0 0 1\n");
  auto out = run({"set 3 " + path("outil1.mul"), "set 4 " + path("f3.dat"), "slot 4", "pt 4 1 2 3",
                  "set 5 " + path("short.dat"), "slot 5", "read3 6 " + path("f3.dat"), "slot 6"});
  EXPECT_EQ(out[1], "set 0");
  const std::vector<double> want_m = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  const std::vector<double> want_i = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  auto slot = numbers(out[2].substr(out[2].find('|') + 1), 0);
  ASSERT_EQ(slot.size(), 64u) << out[2];
  expect_near(std::vector<double>(slot.begin(), slot.begin() + 16), want_m, 1e-6, "matrix");
  expect_near(std::vector<double>(slot.begin() + 16, slot.begin() + 32), want_i, 1e-6, "inverse");
  EXPECT_EQ(words(out[2])[1], "3") << out[2];  // defined and loaded, not the identity
  expect_near(numbers(out[3], 1), {0, 1, -3, 2}, kTol, out[3]);
  EXPECT_EQ(out[4], "set 0");
  auto slot5 = numbers(out[5].substr(out[5].find('|') + 1), 0);
  ASSERT_EQ(slot5.size(), 64u);
  expect_near(std::vector<double>(slot5.begin(), slot5.begin() + 16), identity16(), 1e-6, "slot 5");
  EXPECT_EQ(words(out[5])[1], "15") << out[5];  // its composite with CALCUL is the identity
  EXPECT_EQ(out[6], "read3 0");
  EXPECT_EQ(words(out[7])[1], "2") << "read_frame3 alone does not define the slot";
  EXPECT_EQ(err_, "");
}

TEST_F(FrameTable, UnreadableFramesFailWithTheirMessages) {
  put("outil1.mul", kIdentityView);
  put("cut.dat", "title\n1 0 0 0\n0 1 0 0\n");
  const std::string dir = path("sub");
  ASSERT_TRUE(platform::make_directory(dir));
  auto out = run({"set 3 " + path("outil1.mul"), "set 4 " + path("cut.dat"), "slot 4", "pt 4 1 1 1",
                  "set 5 " + path("missing.dat"), "set 6 " + dir, "fset 0 " + path("missing.dat"),
                  "fset 0 CAD"});
  EXPECT_EQ(out[1], "set -1");
  EXPECT_EQ(words(out[2])[1], "0") << "neither defined nor loaded: " << out[2];
  EXPECT_EQ(words(out[3])[1], "-1");
  EXPECT_EQ(out[4], "set -1");
  EXPECT_EQ(out[5], "set -1");
  EXPECT_EQ(out[6], "fset 4 -1");
  EXPECT_EQ(out[7], "fset 4 0") << "a slot that failed to load is still free";
  // The missing file is silent; the short file and the directory give one message each.
  EXPECT_EQ(err_, "read error " + path("cut.dat") + "\ncannot open " + dir + "\n");
}

TEST_F(FrameTable, FrameSetSlotRules) {
  auto out = run({"fset 0 CAD", "fset 0 CAO", "fset 0 CAD", "fset 0 MACHINE", "fset 0 CAD",
                  "fset 0 CAD", "fset 1 CAD", "fset 1 " + path("nothing"), "slot 4", "slot 5",
                  "fset 6 CAD", "fset 0 ~128", "fset 9 CAD", "fset 0 ~127", "fsets 0 2 CAD"});
  EXPECT_EQ(out[0], "fset 4 0");
  EXPECT_EQ(out[1], "fset 5 0");
  EXPECT_EQ(out[2], "fset 6 0");
  EXPECT_EQ(out[3], "fset 7 0");
  EXPECT_EQ(out[4], "fset 8 0");
  EXPECT_EQ(out[5], "fset 9 -1");
  EXPECT_EQ(out[6], "fset 1 777") << "slot 1 cannot be redefined; the status stays";
  EXPECT_EQ(out[7], "fset 1 777");
  EXPECT_EQ(out[8].substr(0, out[8].find('|') + 1), "slot 7 CAD|");
  EXPECT_EQ(out[9].substr(0, out[9].find('|') + 1), "slot 7 CAO|");
  EXPECT_EQ(out[10], "fset 6 0") << "an explicit slot may be redefined";
  EXPECT_EQ(out[11], "fset 0 -1") << "a name of 128 characters is refused";
  EXPECT_EQ(out[12], "fset 9 -1");
  EXPECT_EQ(out[13], "fset 9 -1") << "no free slot left";
  EXPECT_EQ(out[14], "fsets 9 -1");
}

TEST_F(FrameTable, BeforeCalculIsLoaded) {
  put("frame4.dat", kFrame4File);
  auto out = run({"to 1", "from 1", "to 0", "to 9", "fmto 2", "set 4 " + path("frame4.dat"), "to 4",
                  "pt 1 1 2 3", "pts 1 1 1 2 3", "vec 4 1 2 3", "fpt 4 1 2 3", "fvecs 1 1 4 5 6",
                  "slot 3"});
  std::vector<double> id = {-1};
  const auto i16 = identity16();
  id.insert(id.end(), i16.begin(), i16.end());
  expect_near(numbers(out[0], 1), id, 0, out[0]);
  expect_near(numbers(out[1], 1), id, 0, out[1]);
  std::vector<double> untouched(17, 7.0);
  untouched[0] = -1;
  expect_near(numbers(out[2], 1), untouched, 0, out[2]);
  expect_near(numbers(out[3], 1), untouched, 0, out[3]);
  expect_near(numbers(out[4], 1), id, 0, out[4]);
  EXPECT_EQ(out[5], "set 0");
  expect_near(numbers(out[6], 1), id, 0, out[6]);
  expect_near(numbers(out[7], 1), {-1, 1, 2, 3}, 0, out[7]);
  expect_near(numbers(out[8], 1), {-1, 1, 2, 3}, 0, out[8]);
  expect_near(numbers(out[9], 1), {-1, 1, 2, 3}, 0, out[9]);
  expect_near(numbers(out[10], 1), {-1, 1, 2, 3, 1, 2, 3}, 0, out[10]);
  expect_near(numbers(out[11], 1), {-1, 4, 5, 6}, 0, out[11]);
  EXPECT_EQ(out[12].substr(0, out[12].find('|') + 1), "slot 1 CALCUL|");
}

TEST_F(FrameTable, MachineFrameFromTheZoneAxisSystem) {
  put("transfo.dat", kTransfo);
  put("outil1.mul", kTranslationView);
  auto out = run({"slot 2", "update 2", "slot 2", "set 3 " + path("outil1.mul"), "slot 2",
                  "pt 2 0 0 0", "load 5 MACHINE", "update 5", "pt 5 1 1 1", "slot 5"});
  EXPECT_EQ(out[0].substr(0, out[0].find('|') + 1), "slot 5 MACHINE|");
  EXPECT_EQ(out[2].substr(0, out[2].find('|') + 1), "slot 5 MACHINE|")
      << "an update of slot 2 itself does not load it";
  // Loaded on the first update of another slot, named as before, not the identity.
  EXPECT_EQ(out[4].substr(0, out[4].find('|') + 1), "slot 3 MACHINE|");
  expect_near(numbers(out[5], 1), {0, -10, 0, 100}, kTol, out[5]);
  EXPECT_EQ(out[6], "load 0");
  expect_near(numbers(out[8], 1), {0, -9, 1, 101}, kTol, out[8]);
  EXPECT_EQ(out[9].substr(0, out[9].find('|') + 1), "slot 3 |");
}

TEST_F(FrameTable, MachineFrameWithoutAxisSystemIsTheIdentity) {
  put("outil1.mul", kTranslationView);
  auto out = run({"set 3 " + path("outil1.mul"), "slot 2", "pt 2 0 0 0", "load 5 MACHINE", "slot 5",
                  "set 6 CAO", "slot 6"});
  // Named after the axis-system file that was looked for (the expanded system form).
  std::string sys = zone_.sys() + "\\transfo.dat";
  EXPECT_EQ(out[1].substr(0, out[1].find('|') + 1), "slot 7 " + sys + "|");
  expect_near(numbers(out[2], 1), {0, -10, 0, 0}, kTol, out[2]);
  EXPECT_EQ(out[4].substr(0, out[4].find('|') + 1), "slot 7 MACHINE|");
  EXPECT_EQ(out[6].substr(0, out[6].find('|') + 1), "slot 7 CAO|");
}

TEST_F(FrameTable, MachineFrameFromAnOverriddenAxisSystemName) {
  // The directory configuration set names the zone's axis-system file elsewhere.
  ASSERT_TRUE(platform::make_directory(path("axes")));
  put("axes/machine.dat", kTransfo);
  put("transfo.dat", kFrame4File);  // not looked at
  put("zlmfiles.cfg", "[Zelmor files names]\nZELMOR_AXIS_SYSTEM = $ZLMZONE/axes/machine.dat\n");
  put("outil1.mul", kTranslationView);
  auto out = run({"loaddirs zlmfiles.cfg " + zone_.path(), "set 3 " + path("outil1.mul"), "slot 2",
                  "pt 2 0 0 0"});
  EXPECT_EQ(out[0], "loaddirs 0");
  EXPECT_EQ(out[2].substr(0, out[2].find('|') + 1), "slot 3 MACHINE|");
  expect_near(numbers(out[3], 1), {0, -10, 0, 100}, kTol, out[3]);
}

TEST_F(FrameTable, MatricesGivenDirectly) {
  // Slot 4 from 32 values (a translation by (1, 2, 3)), then CALCUL from the same values:
  // the slot's composite becomes the identity.
  const std::string m =
      "1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1 "
      "1 0 0 0 0 1 0 0 0 0 1 0 -1 -2 -3 1";
  auto out = run({"mats 4 " + m, "pt 4 0 0 0", "set 3 CAD", "pt 4 0 0 0", "slot 4", "mats 3 " + m,
                  "pt 4 5 5 5", "slot 4", "pt 1 0 0 0", "mats 0 " + m, "mats 9 " + m});
  EXPECT_EQ(out[0], "mats 0");
  expect_near(numbers(out[1], 1), {-1, 0, 0, 0}, 0, out[1]);
  expect_near(numbers(out[3], 1), {0, 1, 2, 3}, kTol, out[3]);
  EXPECT_EQ(words(out[4])[1], "3") << out[4];
  expect_near(numbers(out[6], 1), {0, 5, 5, 5}, kTol, out[6]);
  EXPECT_EQ(words(out[7])[1], "11") << out[7];
  expect_near(numbers(out[8], 1), {0, -1, -2, -3}, kTol, out[8]);
  EXPECT_EQ(out[9], "mats -1");
  EXPECT_EQ(out[10], "mats -1");
}

TEST_F(FrameTable, CountedCopiesPastTheSixteenBitCount) {
  // 40000 triples (i mod 100, 1, 2) through frame_points_to_f: every one is carried, not
  // only the first 32767 (the counted routine takes a 16-bit count).
  put("outil1.mul", kTranslationView);
  auto out = run({"set 3 " + path("outil1.mul"), "fptsgen 1 40000"});
  auto v = numbers(out[1], 1);
  const int picked[] = {0, 1, 32766, 32767, 32768, 39999};
  ASSERT_EQ(v.size(), 1u + 3 * std::size(picked)) << out[1];
  EXPECT_EQ(v[0], 0);
  for (std::size_t k = 0; k < std::size(picked); ++k) {
    const int i = picked[k];
    EXPECT_NEAR(v[1 + 3 * k], double(i % 100) - 10.0, kTol) << i;
    EXPECT_NEAR(v[2 + 3 * k], 1.0, kTol) << i;
    EXPECT_NEAR(v[3 + 3 * k], 2.0, kTol) << i;
  }
}

}  // namespace
