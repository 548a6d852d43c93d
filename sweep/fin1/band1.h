// The band and the per-section driver of the first-generation sweep: its contact model.
//
// At the start of the run (start): the section steps of the tool (parsect with the tip
// radius, the centre offset and thickness 0), the one tool profile of the run (from that
// outer radius and the centre offset), the angle table of the cross-sections (tabangl with
// angsect (tmax + tip radius + centre offset, tau), tau 0.005, 0.002 when the tool reach is
// below 3.0, 0.2 with $TMP/usibrut.tmp) and the flat radius (centre offset + 0.012, 0
// without a centre offset).
//
// Band load (load), after the grid elements, with the box widened by the band allowance:
//   - the contact-point count is reset (next free index 1);
//   - $TMP/section.int (a missing file reads as empty): every segment that chevseg
//     accepts becomes a row of contact points of kind 3 (section_segment_points) spaced by
//     the section step of the last parsect made;
//   - the part-base entities (band_entity): kind 4 for machining lists, 3 for
//     visualisation lists, 0 when the thickness is 0; parsect (tip radius, centre offset,
//     thickness) per entity; the safety height raised to the entity box's zmax + outer
//     radius; the points of each run of the list made segments, offered to chevseg, and
//     turned into contact points (entity_segment_points) or, when too long, into a
//     cross-section element;
//   - a cross-section element is stored (sectout appends its two copies after the loaded
//     grid points, the element is a two-row grid of kind 0; a segment without a frame is
//     dropped) while the grid load limit minus three times the angle count exceeds the grid
//     points loaded; once it does not, this one and every later one is deferred (its box is
//     that of the segment's ends widened by the flat radius plus the corner radius; the
//     entry keeps the ends and the corner radius).
//
// Per section (drive): intlim; every element whose box holds the position and overlaps the
// window is cut by intgrille, grid elements with kind 4 (reread into the reread area when
// their points were not loaded), stored cross-sections with kind 0, deferred ones after
// their two copies are rebuilt by sectout after the grid load limit (a cross-section whose
// copies do not fit there stops the run with error 100 "sect"), and only when the copies'
// box holds the position and overlaps the window; the candidates from every contact point
// (mkcer; the points indexed along the sweep axis at the band load, ContactPointIndex, so
// that a section visits those within reach only, in index order); intcourb; the crossing count checked; then the strategy of the projection mode:
// modes 1 and 2 the adaptive projection (projsec1) followed by the pass writer (ecpass1)
// or the corner post-processing (concoin_with on FirstCornerOps), modes 3 and 4 the
// unit-step projection (projsimp1). The safety height of the run rises with every sample.
//
// Debug flag: "debut inter surface" with the element count and the element memory
// capacity + 1; "debut inter c " with the number of deferred cross-sections when the first
// is reached; "debut des ce" with the contact-point count (next free index); "debut des
// ftp fin des npc" with the crossing count and the candidate count.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "sweep/band.h"
#include "sweep/fin1/bandpoints.h"
#include "sweep/fin1/contactpoints.h"
#include "sweep/fin1/kernel1.h"
#include "sweep/fin1/toolsection.h"

namespace sweep::fin1 {

inline constexpr int kErrorRebuildArea = 100;

// The contact points of a band load indexed along the sweep axis, as the band's elements
// are: made once per band load (the points beyond the table's memory read from bil.tmp
// then, once), so that a section visits only the points whose reach may hold its position,
// in the order of their indices, as a scan of the whole table would. A point's reach along
// the axis is rho := r (c <= 0) or r + c (c > 0) about its coordinate a on the axis; the
// axis is cut into buckets (a quarter of the median rho wide, 0.5 at least, 4096 at most)
// and each bucket lists, ascending, the points whose reach (widened for rounding)
// overlaps it. A section takes the points of the bucket of its position, merged with
// those taken at every section: a or rho not finite, rho above twice the median rho and 1
// more, or a outside the band. A position beyond the buckets takes the whole table. mkcer
// still makes its own test of each point taken.
class ContactPointIndex {
 public:
  // Points 1 .. last of the table, for sections across `direction` with the centre offset c,
  // in the band [low, high] along the axis.
  void build(const FirstContactPointTable& table, int last, int direction, float c, float low, float high);
  // The points that may give candidates at the position, ascending by index.
  std::span<const ContactPoint> near(float position);
  int count() const { return last_; }
  int direction() const { return direction_; }
  float centre_offset() const { return c_; }
  float low() const { return low_; }
  float high() const { return high_; }

 private:
  const ContactPoint& point(int index) const {
    return index <= int(held_.size()) ? held_[std::size_t(index - 1)] : spilled_[std::size_t(index) - held_.size() - 1];
  }
  std::span<const ContactPoint> held_;  // 1 .. memory, in the table
  std::vector<ContactPoint> spilled_;   // memory + 1 .. last, read from bil.tmp
  std::vector<int> start_;              // bucket b: entries_[start_[b] .. start_[b + 1])
  std::vector<int> entries_;
  std::vector<int> always_;             // taken at every section
  std::vector<ContactPoint> gathered_;
  std::vector<float> work_;
  double origin_ = 0, width_ = 1;
  int buckets_ = 0;
  int last_ = 0;
  int direction_ = 0;
  float c_ = 0, low_ = 0, high_ = 0;
};

class FirstContactModel : public ContactModel {
 public:
  void start(Band& band) override;
  void load(Band& band, float low, float high) override;
  void section(Band& band, float position, float wmin, float wmax, int& candidates) override;
  bool drive(Band& band, float position, float wmin, float wmax, StrategyArgs& args) override;

 private:
  void segments(Band& band, const float w[6], const PlanBox& box);
  void base_curves(Band& band, const float w[6], const PlanBox& box);
  void cross_section(Band& band, const EntityPoints& e, const std::array<float, 3>& a,
                     const std::array<float, 3>& b);
  void cut_elements(Band& band, float position, float wmin, float wmax, int& crossings);
  void candidates(Band& band, float position, int& count);
  void dispproj(Band& band, StrategyArgs& args);

  SectionSteps steps_;  // of the parsect made last
  FirstProfile profile_;
  AngleTable angles_;
  float flat_ = 0.0f;
  std::unique_ptr<FirstContactPointTable> points_;
  int next_ = 1;
  int grid_elements_ = 0;
  int first_deferred_ = 0;  // the first deferred cross-section (0: none)
  ContactPointIndex index_;  // of the points of the band load
};

}  // namespace sweep::fin1
