/*
 * Splits a contour, fed point by point, where its edges cross the limit contours, and passes each
 * piece to emit. Call start, then point for each vertex, then end_contour. The stretch before the
 * first cut is held back, because the contour may have begun in the middle of a piece; end_contour
 * joins it to the last piece when the ends meet.
 */
#include "contoursel/cutting.h"

#include "core/ident.h"
#include "core/trail.h"

ZLM_IDENT("cutting.cpp ZLM")

namespace contoursel {

ContourCutter::ContourCutter(const LimitTables& limits, Sink sink, void* context)
    : limits_(limits), sink_(sink), context_(context) {}

void ContourCutter::start(bool cut) {
  cut_ = cut;
  count_ = 0;
  held_ = 0;
  second_ = false;
  z_ = 0;
  previous_ = {};
}

void ContourCutter::point(float x, float y, float z) {
  if (count_ >= kContourPoints) core::ecerr(kTableFull, kContourName);
  x_[count_] = x;
  y_[count_] = y;
  ++count_;
  z_ = z;
  if (!cut_) return;
  if (count_ >= 2) cut_edge({x, y});
  // Moved on only after cut_edge, which needs the old value as the edge's start.
  previous_ = {x, y};
}

void ContourCutter::cut_edge(Pt current) {
  const int n = coupelim(limits_, previous_, current, cuts_);
  if (n == 0) return;
  // The cuts come in the order of the limit points; the walk follows the edge.
  sort_cuts_along_edge(cuts_, previous_);
  CutWalk walk;
  if (n > 1) walk = ordcoup(cuts_, previous_);
  const float first_x = cuts_.x[walk.first];
  const float first_y = cuts_.y[walk.first];
  if (held_ == 0) {
    // The first cut of the contour: its start up to the cut is held back.
    for (int i = 0; i + 1 < count_; ++i) {
      if (i >= kHeldPoints) core::ecerr(kTableFull, kHeldName);
      held_x_[i] = x_[i];
      held_y_[i] = y_[i];
    }
    if (count_ - 1 >= kHeldPoints) core::ecerr(kTableFull, kHeldName);
    // The cut replaces the edge's end point: with A, B, C and a cut P on B-C, the held piece is A,
    // B, P.
    held_x_[count_ - 1] = first_x;
    held_y_[count_ - 1] = first_y;
    held_ = count_;
  } else {
    second_ = true;
    x_[count_ - 1] = first_x;
    y_[count_ - 1] = first_y;
    emit(count_, x_, y_);
  }
  if (n > 1) {
    // Emits the stretches between neighbouring cuts as two-point pieces; loop_end is included, so
    // loop_end + step must still index a cut.
    for (int i = walk.loop_start;; i += walk.step) {
      const float px[2] = {cuts_.x[i], cuts_.x[i + walk.step]};
      const float py[2] = {cuts_.y[i], cuts_.y[i + walk.step]};
      emit(2, px, py);
      if (i == walk.loop_end) break;
    }
  }
  x_[0] = cuts_.x[walk.last];
  y_[0] = cuts_.y[walk.last];
  x_[1] = current.x;
  y_[1] = current.y;
  count_ = 2;
}

void ContourCutter::end_contour() {
  if (count_ > 0) {
    if (held_ == 0) {
      emit(count_, x_, y_);
    } else {
      float d = dist2({x_[count_ - 1], y_[count_ - 1]}, {held_x_[0], held_y_[0]});
      // Needs cuts on at least two edges. Q, D, A with A, B, P held becomes Q, D, A, B, P, the
      // repeated A dropped.
      if (second_ && d <= kJoinDistance) {
        // The piece without its last point, followed by the held-back piece.
        int n = count_ - 1;
        for (int i = 0; i < held_; ++i) {
          if (n >= kContourPoints) core::ecerr(kTableFull, kContourName);
          x_[n] = held_x_[i];
          y_[n] = held_y_[i];
          ++n;
        }
        emit(n, x_, y_);
      } else {
        emit(count_, x_, y_);
        emit(held_, held_x_, held_y_);
      }
    }
  }
  count_ = 0;
  held_ = 0;
  second_ = false;
}

}  // namespace contoursel
