// The contour being read and its cutting at the limit contours.
//
// Points come one by one; an end record ends the contour. Without cutting the contour is
// handed to the sink whole at its end. With cutting, every edge from the second point of
// the current piece on is cut at the limit contours (coupelim), the cuts walked along the
// edge:
//   - at the first cut of a contour, the piece so far without its last point, followed by
//     the first cut point, is held back;
//   - at every later cut the second-cut flag is set, the last point of the piece becomes
//     the first cut point and the piece goes to the sink;
//   - with several cuts on the edge, every two successive cut points go to the sink as a
//     piece of two points;
//   - the piece restarts with the last cut point and the current point.
// At the end of the contour, with a held-back piece: when the second-cut flag is set and the
// piece's last point lies within 0.1 of the first held-back point, the piece without its
// last point followed by the held-back piece goes to the sink as one; otherwise the piece,
// then the held-back piece. Every piece carries the z of the last point read.
//
// Tables: the current piece holds 200,000 points (ecerr 100 "TABLEAU cont" beyond, also
// when a joined piece would pass it), the held-back piece 50,000 (ecerr 100
// "TABLEAU debut cont"). Nothing is allocated once the cutter exists.
#pragma once

#include "contoursel/geometry.h"

namespace contoursel {

inline constexpr int kContourPoints = 200000;
inline constexpr int kHeldPoints = 50000;
inline constexpr const char* kContourName = "TABLEAU cont";
inline constexpr const char* kHeldName = "TABLEAU debut cont";
// The largest distance between the end of a contour and its start at which the last and
// the held-back pieces are joined.
inline constexpr float kJoinDistance = 0.1f;

class ContourCutter {
 public:
  // Receives a piece of n points at height z.
  using Sink = void (*)(void* context, int n, float z, const float* x, const float* y);

  ContourCutter(const LimitTables& limits, Sink sink, void* context);

  // Back to the start state; `cut` asks for the cutting at the limit contours.
  void start(bool cut);
  // A point record.
  void point(float x, float y, float z);
  // An end record.
  void end_contour();

  int point_count() const { return count_; }
  int held_count() const { return held_; }
  bool second_cut() const { return second_; }

 private:
  void cut_edge(Pt current);
  void emit(int n, const float* x, const float* y) { sink_(context_, n, z_, x, y); }

  const LimitTables& limits_;
  Sink sink_;
  void* context_;
  bool cut_ = false;
  float x_[kContourPoints];
  float y_[kContourPoints];
  int count_ = 0;
  float z_ = 0;
  float held_x_[kHeldPoints];
  float held_y_[kHeldPoints];
  int held_ = 0;
  Pt previous_;
  bool second_ = false;
  Cuts cuts_;
};

}  // namespace contoursel
