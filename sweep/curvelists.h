// Routines of the section sweep that work on the part base directly: the point lists of its
// entities, their mean plane, the contact groups made of them, and the operation's safety
// height.
//
// licourb (kind, &start, tolerance, &class, &zmax, points, &count)
//   Reads an entity's point list (kind 1 from baseusib.bas, any other from basevisu.bas)
//   from record start + 1 on, start advancing: x exactly 99998.0 ends the list, x of
//   90000.0 or more appends a break (99999.9921875 three times), any other point is brought
//   from frame slot 1 into the computation frame and appended. 100000 points stop the run
//   (error 100 "tab"). A record that cannot be read ends the list. class: 1 when the z range
//   is below the tolerance; 2 when the points lie within 0.05 of their mean plane and its
//   normal has |c| <= 0.1 (a vertical face); else 0 (1 stays when the plane test fails). A
//   start of 0 reads nothing: count 0, class 0.
// ajcycle (points, count, z value, &contact points, &elements, tip radius, centre offset,
//          &groups, slot, mode)
//   Adds the points as contact groups (group_list, sweep/band.h); mode 1 replaces every z
//   by the z value, any other mode adds it; each group's box widened by centre offset + tip
//   radius + 1.0.
// calplan   mean-plane normal from the centroid, the first point and the points of the
//           second half (normpl3); status 0 when found, 1 when not.
// normpl3   unit normal of the plane through three points, turned up: status 1, or -1 when
//           it was turned, 0 for points nearly aligned (|n| < 0.02) or too close.
// vecnorm   unit vector from P to Q and the plane constant -(d . P); status 0 when
//           |Q - P| < 0.0001.
// provec    cross product.
// zsecmax   the highest scale x thickness + tip radius + box zmax + 1.0 over the entities
//           of state 1 (field 6 = 3 with usibrut, else not 3) whose box in the computation
//           frame meets the window; -99999.0 when none.
// chevbox   2-D overlap of a box given by two corners (either order) and a window.
// lilimit, libordp  readers of "limit.res" and "bordproj.res" (first line skipped, then
//           lines of x, y, z until a read fails). Not called by the program.
#pragma once

#include <vector>

#include "sweep/band.h"

namespace sweep {

struct ListPoint {
  float x = 0, y = 0, z = 0;
};

// The break point of a list: 99999.0 with its seven lowest mantissa bits set.
float list_break();

void licourb(int kind, int& start, float tolerance, int& cls, float& zmax, std::vector<ListPoint>& points,
             int& count, int capacity = 100000);

// The class of a list read by licourb (zmin, zmax over its points).
int classify_list(const std::vector<ListPoint>& points, int count, float tolerance, float zmin, float zmax);

void ajcycle(const std::vector<ListPoint>& points, int count, float zvalue, GroupBuilder& groups, float tip_radius,
             float centre_offset, int slot, int mode);

void calplan(const std::vector<ListPoint>& points, int count, float& a, float& b, float& c, int& status);
void normpl3(const float p1[3], const float p2[3], const float p3[3], float n[3], int& status);
void vecnorm(const float p[3], const float q[3], float out[4], int& status);
void provec(const float u[3], const float v[3], float w[3]);

// The number of records of basepart.bas (0 when there is none; one that is there and cannot
// be read is error 100, see check_part_base), and whether entity
// record n is one the sweep takes: read, state (field 3) 1, and field 6 equal to 3 with the
// usibrut flag, other than 3 without. rec receives the record.
int part_base_records();
// A part-base read that failed (a negative status: a base file that is there and cannot be
// opened or read) is not taken for a missing entity: error 100 with the file's name.
void check_part_base(int status, const char* file);
bool sweep_entity(int n, bool usibrut, float rec[12]);

void zsecmax(bool usibrut, float scale, float tip_radius, float wx1, float wx2, float wy1, float wy2, float& height);
void chevbox(float ax, float ay, float bx, float by, float wx1, float wx2, float wy1, float wy2, int& flag);

void lilimit(int& done, std::vector<ListPoint>& points, int& count);
void libordp(int& done, std::vector<ListPoint>& points, int& count);

}  // namespace sweep
