/*
 * Draws a console progress bar by rewriting one line of stars. All calls share one state, so one
 * bar runs at a time, and after a full bar only a call with current 0 starts another.
 */
#include "core/progress.h"

#include <cstdint>
#include <string>

#include "core/ident.h"
#include "platform/process.h"

ZLM_IDENT("progress.cpp ZLM")

namespace core {

namespace {

struct BarState {
  int shown = 0;
  bool finished = false;
};

BarState& bar() {
  // Left alive on purpose, so code running at process exit can still use it.
  static BarState* state = new BarState;  // never destroyed
  return *state;
}

}  // namespace

void gcompt_show(int total, int current) {
  BarState& b = bar();
  std::int64_t t = total <= 0 ? 1 : total;
  // Widened first because current x 30 can overflow an int; 50 of 200 gives 1500 / 200 = 7 stars.
  std::int64_t q = std::int64_t(current) * kProgressStars / t;
  if (q < 0) q = -q;
  int n = q > kProgressStars ? kProgressStars : int(q);

  if (current == 0) {
    platform::write_stdout("\r 10-20-30-40-50-60-70-80-90-100%\n\n");
    b.shown = 0;
    b.finished = false;
  }
  if (b.finished) return;
  if (n > b.shown) {
    std::string line = "\r ";
    line.append(std::size_t(n), '*');
    line += '\r';
    platform::write_stdout(line);
    if (n == kProgressStars) {
      platform::write_stdout("\n\n");
      b.finished = true;
    } else {
      platform::flush_stdout();
    }
  }
  b.shown = n;
}

void gcompt_cr() {
  platform::write_stdout("\r");
  platform::flush_stdout();
}

void gcompt_cls() {
  platform::write_stdout("\x1b[2J\x1b[H");
  platform::flush_stdout();
}

}  // namespace core
