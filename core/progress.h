// The console progress bar of the long computation programs, on standard output.
//
// A bar is up to 30 stars under the scale " 10-20-30-40-50-60-70-80-90-100%". The bar keeps,
// process-wide, the number of stars shown and a finished flag: the flag is set when the bar
// reaches 30 stars and cleared by a call with current 0, which starts a new bar; while it is
// set, nothing is written.
#pragma once

namespace core {

// The number of stars of a full bar.
constexpr int kProgressStars = 30;

// Shows progress of current out of total (a total of 0 or less counts as 1):
//  1. n = |current x 30 / total| in 64-bit integer arithmetic, at most 30;
//  2. current 0: writes "\r 10-20-30-40-50-60-70-80-90-100%\n\n", clears the finished flag
//     and counts the bar shown so far as 0 stars;
//  3. unless finished, when n is larger than the stars shown: writes "\r " + n stars + "\r",
//     then "\n\n" and sets the finished flag when n is 30, or flushes standard output
//     otherwise;
//  4. unless finished, n becomes the number shown (also when it is smaller than before).
void gcompt_show(int total, int current);

// Writes a carriage return and flushes standard output.
void gcompt_cr();

// Clears the console: writes the terminal's clear-screen sequence ("\x1b[2J\x1b[H") and
// flushes standard output.
void gcompt_cls();

}  // namespace core
