// The inside/outside classification of a contour or piece by scan lines through sample
// points, and the writing of classified contours.
#pragma once

#include "contoursel/geometry.h"

namespace contoursel {

// The hits of one sample: the line x = xs gives the sorted crossing ordinates c1 < c2 < ...
// and the sample scores one when ys lies strictly between c1 and c2, or c3 and c4, ...; the
// line y = ys is tested in the same way with xs. 0, 1 or 2. A crossing left without a
// partner (an odd count: an open or touching limit contour) pairs with nothing.
int sample_hits(const LimitTables& limits, float xs, float ys);

// The judgement of a contour of n points.
//   n of 21 or less: every edge is sampled with decseg at the step length / 4 (threshold
//   3 x (n - 1)), or for n of 2 or less at length / 11 (threshold 15);
//   n of 22 or more: the points 2, 2 + stride, ... up to point n - 1 (1-based), the stride
//   being (n - 2) / 10, threshold 10.
// Inside when the hits reach the threshold.
struct Verdict {
  int samples = 0;
  int hits = 0;
  int threshold = 0;
  bool inside = false;
};
Verdict judge(const LimitTables& limits, int n, const float* x, const float* y);

// The run's outputs: the units of $TMP/inter.tmp and $TMP/exter.tmp, the run number that
// every record carries and the counts of contours and pieces classified inside and
// outside. Process-wide.
struct RunOutputs {
  int inter_unit = 0;
  int exter_unit = 0;
  int run_number = 0;
  int inside = 0;
  int outside = 0;
};
RunOutputs& run_outputs();
// The limit contours of the run. Process-wide.
LimitTables& run_limits();

// The separator record that follows every contour in the outputs, and their first record:
// (99999.0, 99999.0, 99999.0, 9999).
inline constexpr float kSeparatorValue = 99999.0f;
inline constexpr int kSeparatorCode = 9999;

// Classifies the contour or piece of n points at height z against the run's limit contours
// and writes it: inside, the inside count + 1, the console line "(1X,' ( ): ',I4)" with that
// count and every point as (x, y, z, run number) to $TMP/inter.tmp, then the separator;
// outside, the same with "(1X,' ) (: ',I4)", the outside count and $TMP/exter.tmp.
void classcont(int n, float z, const float* x, const float* y);

}  // namespace contoursel
