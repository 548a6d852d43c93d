// Scenario driver for the stops of the contour offsetting, run as a small computation
// program in a fabricated zone ($TMP from the environment): contouroffset <scenario>.
// Every scenario starts the error trail first and prints "started"; one that comes back
// prints its count of values and "ended" and ends the trail normally.
//   gap          a square whose last point lies 0.3 from its first
//   gapok        the same square with a gap of 0.1
//   contour      a contour of 20000 points
//   raw          a contour of 9990 points, whose raw offset exceeds 19950 points
//   store        70 islands of 350 points, whose offsets fill the result store
//   storepieces  500 small square islands: 500 pieces in the result store
//   pieces       a comb of 510 fingers joined by a base too thin for the offset
//   split N      a pocket with N overlapping islands of 350 points: their crossings
//                overflow the merge's table of sub-piece points when N is large enough
//   splitpieces  a pocket with 200 unit-square islands 2 apart, whose offsets all cross
//                their neighbours: more sub-pieces than the merge's table holds
//   chains       three lobes joined by necks 1.97 and 2.07 wide, offset by 1: a chain of
//                the offset cannot be closed at 1, nor at 1.05
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "curves/contouroffset.h"
#include "platform/process.h"

ZLM_PROGRAM_IDENT("contouroffset.cpp ZLM")

namespace {

std::vector<float> xs, ys;

void add(double x, double y) {
  xs.push_back(static_cast<float>(x));
  ys.push_back(static_cast<float>(y));
}
void separator() { add(99999, 99999); }

// A circle of n points (closed by its first point), counter-clockwise or clockwise.
void circle(double cx, double cy, double r, int n, bool ccw) {
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n * (ccw ? 1 : -1);
    add(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  add(cx + r, cy);
  separator();
}

}  // namespace

int main(int argc, char** argv) {
  zlm_fill_program_ident();
  if (argc < 2) return 2;
  const std::string what = argv[1];
  core::inierr(0);
  platform::write_stdout("started\n");
  float d = 1;
  if (what == "gap" || what == "gapok") {
    const double g = what == "gap" ? 0.3 : 0.1;
    add(0, 0);
    add(10, 0);
    add(10, 10);
    add(0, 10);
    add(0, g);
    separator();
  } else if (what == "contour") {
    circle(0, 0, 100, 20000, true);
  } else if (what == "raw") {
    circle(0, 0, 100, 9989, true);
  } else if (what == "store") {
    for (int i = 0; i < 70; ++i) circle(30.0 * (i % 10), 30.0 * (i / 10), 10, 350, false);
  } else if (what == "storepieces") {
    for (int i = 0; i < 500; ++i) {
      const double x = 5.0 * (i % 25), y = 5.0 * (i / 25);
      add(x, y);
      add(x, y + 1);
      add(x + 1, y + 1);
      add(x + 1, y);
      add(x, y);
      separator();
    }
  } else if (what == "pieces") {
    // Fingers 3 wide, walls 0.5 thick, on a base 1.5 high, offset by 1.
    const int fingers = 510;
    const double pitch = 3.5, width = fingers * pitch - 0.5;
    add(0, 0);
    add(width, 0);
    add(width, 6);
    for (int f = fingers - 1; f >= 1; --f) {
      const double x = f * pitch;  // the right end of the wall left of finger f
      add(x, 6);
      add(x, 1.5);
      add(x - 0.5, 1.5);
      add(x - 0.5, 6);
    }
    add(0, 6);
    add(0, 0);
    separator();
  } else if (what == "split") {
    const int islands = argc > 2 ? std::stoi(argv[2]) : 0;
    add(-20, -20);
    add(200, -20);
    add(200, 200);
    add(-20, 200);
    add(-20, -20);
    separator();
    for (int i = 0; i < islands; ++i) circle(12.0 * (i % 8), 12.0 * (i / 8), 10, 350, false);
  } else if (what == "splitpieces") {
    add(-20, -20);
    add(100, -20);
    add(100, 100);
    add(-20, 100);
    add(-20, -20);
    separator();
    for (int i = 0; i < 200; ++i) {
      const double x = 2.0 * (i % 20), y = 2.0 * (i / 20);
      add(x, y);
      add(x, y + 1);
      add(x + 1, y + 1);
      add(x + 1, y);
      add(x, y);
      separator();
    }
  } else if (what == "chains") {
    const double w1 = 1.97, w2 = 2.07, l = 13;
    const double pts[][2] = {{0, 0},           {10, 0},          {10, 5 - w1 / 2},     {l, 5 - w1 / 2},
                             {l, 0},           {l + 10, 0},      {l + 10, 5 - w2 / 2}, {2 * l, 5 - w2 / 2},
                             {2 * l, 0},       {2 * l + 10, 0},  {2 * l + 10, 10},     {2 * l, 10},
                             {2 * l, 5 + w2 / 2}, {l + 10, 5 + w2 / 2}, {l + 10, 10},  {l, 10},
                             {l, 5 + w1 / 2},  {10, 5 + w1 / 2}, {10, 10},             {0, 10},
                             {0, 0}};
    for (const auto& p : pts) add(p[0], p[1]);
    separator();
  } else {
    return 2;
  }
  int m = 0;
  std::vector<float> xo, yo;
  curves::cur11s(d, static_cast<int>(xs.size()), xs.data(), ys.data(), m, xo, yo);
  core::print_fmt("(I0)", {m});
  platform::write_stdout("ended\n");
  core::finerr();
  platform::exit_process(0);
}
