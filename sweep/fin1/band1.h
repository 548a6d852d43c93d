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
// (mkcer); intcourb; the crossing count checked; then the strategy of the projection mode:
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

#include "sweep/band.h"
#include "sweep/fin1/bandpoints.h"
#include "sweep/fin1/contactpoints.h"
#include "sweep/fin1/kernel1.h"
#include "sweep/fin1/toolsection.h"

namespace sweep::fin1 {

inline constexpr int kErrorRebuildArea = 100;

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
  std::vector<ContactPoint> spilled_;  // a chunk of the points in bil.tmp, per section
};

}  // namespace sweep::fin1
