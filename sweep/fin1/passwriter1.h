// The pass writer of the first-generation sweep, and the outputs of its corner
// post-processing.
//
// ecpass1 (table, position, orientation, P(9), P(12)) finishes and writes the path of the
// table: more than 20000 points is the path table's overflow report ("sortie"); redpoly1
// (0.001, 2.0); the clearance path (ecdega) unless $TMP/con3d.tmp is in force, so that the
// adaptive projection writes clearance paths too; redpoly1 again with length limit P(12)
// and tolerance P(9) when it is below 0.004, else P(9)/2 + 0.002; then the pass as ecpass
// writes it (leading and trailing marker points trimmed, reversed for orientation -1,
// nothing below two points). There is no level splitting.
//
// FirstCornerOps hands the corner post-processing (concoin_with) the first-generation
// reduction, and writes its pass with $TMP/con3d.tmp through ecpass1 with tolerance 0 and
// length limit 0, forwards, on a copy of the path (the corners are found on the path as the
// post-processing left it).
#pragma once

#include "sweep/fin1/adaptive1.h"
#include "sweep/passfiles.h"

namespace sweep::fin1 {

void ecpass1(PathPointTable& t, float position, int orientation, float tolerance, float level_step,
             bool corner_output);

struct FirstCornerOps {
  void reduce(PathPointTable& t, float tolerance, float length_limit) { redpoly1(t, tolerance, length_limit); }
  void clearance(const PathPointTable& t, float position) { ecdega(t, position); }
  void pass(const PathPointTable& t, float position);
  void corner(float position, float u, float z, float factor) { write_corner(kCornerUnit, position, u, z, factor); }
  void end() { write_corner_end(kCornerUnit); }
};

}  // namespace sweep::fin1
