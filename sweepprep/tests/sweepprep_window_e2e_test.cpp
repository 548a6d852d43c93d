// sweepprep's machining window, run as a process: the view file or the parameters, the
// envelope widening, section mode, limdim.tmp, the limit polylines with and without
// nega.tmp, and ebv.tmp over all of them. The window is read back from line 2 of para.tmp.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sweepprep/tests/prep_fixtures.h"
#include "sweepprep/tests/prep_zone.h"
#include "tools/testkit/fault_sweep.h"

using namespace prepfix;
using testkit::hex;

namespace {

std::string pt(float x, float y) { return R(x) + R(y) + R(0); }
std::string edge(float x1, float y1, float x2, float y2) { return R(x1) + R(y1) + R(x2) + R(y2); }

// outil1.bin: the square 0..20 x 0..10.
const std::string kSquare = segfile({pt(0, 0), pt(20, 0), pt(20, 10), pt(0, 10), pt(0, 0)});
const std::vector<std::string> kSquareEdges = {edge(0, 0, 20, 0), edge(20, 0, 20, 10), edge(20, 10, 0, 10),
                                               edge(0, 10, 0, 0)};

std::string line2(const std::string& para) {
  const std::size_t a = para.find("\r\n");
  if (a == std::string::npos) return "(no line 2)";
  return para.substr(a + 2);
}

struct WindowCase {
  const char* what;
  std::map<int, double> params;  // over the standard ones, whose window is 2..8
  std::vector<const char*> flags;
  bool bin;
  const char* window;  // line 2 of para.tmp
};

TEST(SweepprepWindow, Rules) {
  const WindowCase cases[] = {
      {"the view file's window", {}, {}, false, " 0.000000 10.00000 0.000000 10.00000\r\n"},
      {"operation 950 keeps the parameters' window", {{2, 950}}, {}, false, " 2.000000 8.000000 2.000000 8.000000\r\n"},
      {"strategy 204 keeps the parameters' window", {{28, 204}}, {}, false, " 2.000000 8.000000 2.000000 8.000000\r\n"},
      {"strategy 207 keeps the parameters' window", {{28, 207}}, {}, false, " 2.000000 8.000000 2.000000 8.000000\r\n"},
      {"ebv.tmp keeps the parameters' window", {}, {"ebv.tmp"}, false, " 2.000000 8.000000 2.000000 8.000000\r\n"},
      // Centre offset 3 - 2 = 1; envelope 1 + 2 + 0.5.
      {"P(40) = 3 widens by the envelope", {{40, 3}, {4, 3}}, {}, false,
       " -3.500000 13.50000 -3.500000 13.50000\r\n"},
      {"section mode: unbounded", {}, {"section.tmp"}, false, " -99998.00 99998.00 -99998.00 99998.00\r\n"},
      {"section mode with ebv.tmp: the parameters' window", {}, {"section.tmp", "ebv.tmp"}, false,
       " 2.000000 8.000000 2.000000 8.000000\r\n"},
      {"limdim.tmp without a limit file: no change", {}, {"limdim.tmp"}, false,
       " 0.000000 10.00000 0.000000 10.00000\r\n"},
      // Unbounded, then restricted to the square's box widened by 2.
      {"limdim.tmp with a limit file", {}, {"limdim.tmp"}, true, " -1.000000 21.00000 -1.000000 11.00000\r\n"},
      {"section mode restricted by the limits", {}, {"section.tmp"}, true,
       " -1.000000 21.00000 -1.000000 11.00000\r\n"},
      // -1 .. 11 from the view: xmin and ymin within 2 of the box go out to -2, ymax to 12,
      // xmax stays.
      {"the limits restrict the window", {}, {}, true, " -1.000000 10.00000 -1.000000 11.00000\r\n"},
      // The box widened by the envelope 2.5, then by 2.
      {"nega.tmp: the limits' box and the envelope", {}, {"nega.tmp"}, true,
       " -3.500000 23.50000 -3.500000 13.50000\r\n"},
      {"ebv.tmp wins over the limits", {}, {"nega.tmp", "ebv.tmp"}, true, " 2.000000 8.000000 2.000000 8.000000\r\n"},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.what);
    WorkZone z;
    std::map<int, double> p = {{13, 2}, {14, 8}, {15, 2}, {16, 8}};
    for (const auto& [k, v] : c.params) p[k] = v;
    z.standard_params(p);
    z.view(1, 0, 10, 0, 10);
    z.view(950, 0, 10, 0, 10);
    for (const char* f : c.flags) z.flag(f);
    if (c.bin) z.put_zone("outil1.bin", kSquare);
    auto r = z.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(line2(z.tmp("para.tmp")), c.window);
    EXPECT_FALSE(z.in_tmp("ebv.tmp"));
    EXPECT_EQ(z.in_tmp("zlmlim.tmp"), c.bin);
  }
}

TEST(SweepprepWindow, LimitEdgesAndTheNegaRectangle) {
  WorkZone z;
  z.standard_params();
  z.view(1, 0, 10, 0, 10);
  z.flag("nega.tmp");
  z.put_zone("outil1.bin", kSquare);
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::string> edges = kSquareEdges;
  for (const std::string& e : {edge(-2.5f, -2.5f, 22.5f, -2.5f), edge(22.5f, -2.5f, 22.5f, 12.5f),
                               edge(22.5f, 12.5f, -2.5f, 12.5f), edge(-2.5f, 12.5f, -2.5f, -2.5f)})
    edges.push_back(e);
  EXPECT_EQ(hex(z.tmp("zlmlim.tmp")), hex(segfile(edges)));
  EXPECT_FALSE(z.in_tmp("nega.tmp"));
}

// Section mode: the tool value, centre offset and stock become 0 (points offset by the
// thickness alone), P(7) takes the step 2 sqrt(2.01^2 - 2^2) = 0.40050 and the parameter
// file is written back.
TEST(SweepprepWindow, SectionModeRewritesTheStep) {
  WorkZone z;
  z.standard_params({{7, 1.5}});
  z.view(1, 0, 10, 0, 10);
  z.flag("section.tmp");
  z.part("entity 1 1 0 0.25\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 0 1 0 1 0\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string par = z.tmp("outil.par");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < par.size();) {
    std::size_t e = par.find("\r\n", at);
    if (e == std::string::npos) break;
    lines.push_back(par.substr(at, e - at));
    at = e + 2;
  }
  ASSERT_EQ(lines.size(), 140u);
  EXPECT_EQ(lines[6].substr(0, 14), "       0.40050");
  EXPECT_EQ(lines[2].substr(0, 14), "       2.00000");  // the tool value as read
  EXPECT_EQ(lines[9].substr(0, 14), "       0.50000");  // the stock as read
  EXPECT_EQ(lines[13].substr(0, 14), "      10.00000");
  EXPECT_TRUE(z.in_tmp("section.tmp"));
  const std::string zlm2 = z.tmp("zlm2.tmp");
  ASSERT_EQ(zlm2.size(), 121u * 12);
  for (std::size_t i = 0; i < 121; ++i) EXPECT_EQ(get_r(zlm2, 12 * i + 8), 0.25f);
  EXPECT_EQ(z.tmp("para.tmp"), " 0.2500000 0.2500000\r\n -99998.00 99998.00 -99998.00 99998.00\r\n");
}

// A limit file without a usable edge cannot restrict the window: a numbered error.
TEST(SweepprepWindow, LimitFileWithoutAnEdgeStopsTheRun) {
  WorkZone z;
  z.standard_params();
  z.view(1, 0, 10, 0, 10);
  z.put_zone("outil1.bin", segfile({pt(1, 1), pt(99999, 0), pt(5, 5)}));
  auto r = z.run();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" Error number   23 : "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("outil1.bin: no limit edge\n"), std::string::npos) << r.out;
  EXPECT_TRUE(z.in_tmp("erreur.tmp"));
  EXPECT_FALSE(z.in_tmp("para.tmp"));
}

// A window that the run would keep inverted (its minimum above its maximum) or not given
// whole is refused with the numbered error and a line naming it, before any output is
// written: the sweep would otherwise end well with an empty tool path. A window that the run
// replaces (section mode) is not looked at.
TEST(SweepprepWindow, InvertedOrPartialWindowsAreRefused) {
  // outil1.mul with line `line` (1-based) replaced.
  auto view_with_line = [](int line, const std::string& text) {
    std::string v = identity_view(0, 10, 0, 10);
    std::size_t at = 0;
    for (int i = 1; i < line; ++i) at = v.find('\n', at) + 1;
    const std::size_t end = v.find('\n', at);
    return v.replace(at, end - at, text);
  };
  struct Case {
    const char* what;
    std::map<int, double> params;
    std::vector<const char*> flags;
    std::string view;  // outil1.mul
    bool bin;          // outil1.bin: the square 40..60 x 0..10, beside the window
    int error;         // 0: the run ends well
    const char* line;  // a text of the console naming the window
  } cases[] = {
      {"the view's window x from 60 to 0", {}, {}, identity_view(60, 0, 0, 10), false, 11,
       "outil1.mul: the window x from 60.00000 to 0.000000 is inverted"},
      {"the view's window y from 10 to 0", {}, {}, identity_view(0, 10, 10, 0), false, 11,
       "outil1.mul: the window y from 10.00000 to 0.000000 is inverted"},
      {"a view line 10 holding one number", {}, {}, view_with_line(10, "  5.000000"), false, 11,
       "outil1.mul: the window is not given whole: line 10 \"  5.000000\" does not hold its two numbers"},
      {"a view line 11 holding one number", {}, {}, view_with_line(11, "  5.000000"), false, 11,
       "outil1.mul: the window is not given whole: line 11 \"  5.000000\" does not hold its two numbers"},
      {"P(14) = -1 where the parameters' window is kept", {{14, -1}, {28, 204}}, {}, identity_view(0, 10, 0, 10),
       false, 11, "outil.par: parameters 13 to 16: the window x from 0.000000 to -1.000000 is inverted"},
      {"P(16) = -1 with ebv.tmp", {{16, -1}}, {"ebv.tmp"}, identity_view(0, 10, 0, 10), false, 11,
       "outil.par: parameters 13 to 16: the window y from 0.000000 to -1.000000 is inverted"},
      {"no view file and P(14) = -1", {{14, -1}}, {}, "", false, 11,
       "outil.par: parameters 13 to 16: the window x from 0.000000 to -1.000000 is inverted"},
      {"limits beside the window", {}, {}, identity_view(0, 10, 0, 10), true, 23,
       "the window restricted by the limits of"},
      {"section mode replaces an inverted view window", {}, {"section.tmp"}, identity_view(60, 0, 0, 10), false, 0,
       ""},
      {"P(14) = -1 under the view's window", {{14, -1}}, {}, identity_view(0, 10, 0, 10), false, 0, ""},
      {"a window of no width", {}, {}, identity_view(5, 5, 0, 10), false, 0, ""},
  };
  const std::string beside = segfile({pt(40, 0), pt(60, 0), pt(60, 10), pt(40, 10), pt(40, 0)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkZone z;
    z.standard_params(c.params);
    if (!c.view.empty()) z.put_zone("outil1.mul", c.view);
    for (const char* f : c.flags) z.flag(f);
    if (c.bin) z.put_zone("outil1.bin", beside);
    auto r = z.run();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    if (c.error == 0) {
      EXPECT_FALSE(z.in_tmp("erreur.tmp")) << r.out;
      EXPECT_TRUE(z.in_tmp("para.tmp"));
      continue;
    }
    char number[40];
    std::snprintf(number, sizeof number, " Error number %4d : ", c.error);
    EXPECT_NE(r.out.find(number), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_TRUE(z.in_tmp("erreur.tmp"));
    EXPECT_FALSE(z.in_tmp("para.tmp"));
  }
}

// An operation number below 0 names no file: refused with the parameter error before any
// file of the operation is looked for.
TEST(SweepprepWindow, OperationNumbersBelowZeroAreRefused) {
  for (double n : {-1.0, -10000.0, -2147483648.0}) {
    SCOPED_TRACE(n);
    WorkZone z;
    z.standard_params({{2, n}});
    z.view(1, 0, 10, 0, 10);
    auto r = z.run();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Error number   11 : outil.par"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("outil.par: parameter 2 = "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" is not an operation number (0 or above)"), std::string::npos) << r.out;
    EXPECT_TRUE(z.in_tmp("erreur.tmp"));
    EXPECT_FALSE(z.in_tmp("para.tmp"));
    for (const auto& [path, bytes] : testkit::folder_files(z.zone_dir().path()))
      EXPECT_TRUE(path.find("outil-") == std::string::npos && path.find(".-") == std::string::npos) << path;
  }
}

}  // namespace
