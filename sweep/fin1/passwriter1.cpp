/*
 * Thins a path twice around the clearance output and then writes the pass; the corner variant
 * works on a copy, leaving its caller's points unreduced.
 */
#include "sweep/fin1/passwriter1.h"

#include "core/ident.h"

ZLM_IDENT("passwriter1.cpp ZLM")

namespace sweep::fin1 {

void ecpass1(PathPointTable& t, float position, int orientation, float tolerance, float level_step,
             bool corner_output) {
  if (t.count > PathPointTable::kCapacity) path_table_overflow(t.count);
  redpoly1(t, 0.001f, 2.0f);
  if (!corner_output) ecdega(t, position);
  // Both forms give 0.004 at the switch; above it the tolerance grows at half the rate, so 0.01
  // becomes 0.007.
  redpoly1(t, tolerance < 0.004f ? tolerance : tolerance * 0.5f + 0.002f, level_step);
  ecpass(t, position, orientation);
}

void FirstCornerOps::pass(const PathPointTable& t, float position) {
  static PathPointTable copy;  // 20000 points: kept off the stack
  copy.count = t.count;
  for (int i = 1; i <= t.count; ++i) {
    copy.point(i) = t.point(i);
    copy.kind(i) = t.kind(i);
  }
  ecpass1(copy, position, 1, 0.0f, 0.0f, true);
}

}  // namespace sweep::fin1
