// The contact points of a first-generation band load: the rows of points that stand for
// the segments of $TMP/section.int and for the segments of the part-base entities.
//
// A segment of section.int becomes the points start + (k/m) D, k = 0 .. m, m := INT(|D| /
// step) + 1, of kind 3 and radius |tip radius + 0.05| (0.22 when that is below 0.2); only
// the points inside the widened box are kept: the first point outside after one inside ends
// the segment, and a segment that enters the box from outside keeps its inside points (so
// that the tool never cuts through it).
//
// A segment of a base entity (kind 4, 3 or 0, radius the entity's outer radius): when its
// 3-D length L is at most the long step, or its kind is 3, the q := INT(L / s) interior
// points start + (k/(q + 1)) D, k = 1 .. q, that lie in the widened box are added (s the
// section step, the short step for kind 3); a longer segment asks for a cross-section
// instead. Then its start point is added unless each coordinate lies within 0.01 of the
// last end point added, and its end point is added and becomes the last end point.
#pragma once

#include <array>

#include "sweep/fin1/contactpoints.h"
#include "sweep/fin1/toolsection.h"

namespace sweep::fin1 {

// The widened box of the band load in plan (bounds included).
struct PlanBox {
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  bool holds(float x, float y) const { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; }
};

// The points that one segment may make (section.int: m + 1; a base entity: q): a segment
// that would make more stops the run with error 100 ("section.int", or "basepart" for a
// base entity) before any of its points is added. 100000 points are 7 m of segment at the
// finest spacing of a tool (0.07) and 35 m at a ball of 3; a steep segment whose points all
// stand over one place would otherwise fill the band with points that no section can hold.
inline constexpr int kMaxSegmentPoints = 100000;

// The radius of the contact points of section.int segments.
float segment_point_radius(float tip_radius);

// The points of one section.int segment, stored from index `next` on (next moves on).
void section_segment_points(const std::array<float, 3>& a, const std::array<float, 3>& b, float step,
                            const PlanBox& box, float tip_radius, FirstContactPointTable& table, int& next);

// The running state of one base entity's points.
struct EntityPoints {
  int kind = 0;
  float radius = 0;             // the entity's outer radius
  SectionSteps steps;           // of the entity's parsect
  bool have_end = false;        // an end point was added
  std::array<float, 3> last{};  // the last end point added
};

// The points of one accepted segment of a base entity; returns true when the segment asks
// for a cross-section (its interior points are then not added).
bool entity_segment_points(EntityPoints& e, const std::array<float, 3>& a, const std::array<float, 3>& b,
                           const PlanBox& box, FirstContactPointTable& table, int& next);

}  // namespace sweep::fin1
