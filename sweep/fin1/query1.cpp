/*
 * Answers one height query per abscissa and drives the two projections with it. A query reads the
 * state that begin prepares, so the set-up precedes the first sample, and a sample can raise the
 * safety height kept in the shared arguments.
 */
#include "sweep/fin1/query1.h"

#include "core/ident.h"
#include "core/fileunits.h"
#include "sweep/fin1/adaptive1.h"

ZLM_IDENT("query1.cpp ZLM")

namespace sweep::fin1 {

void FirstQuery::begin() {
  iniproj1(k_, a_.sections, a_.candidates, a_.position, st_, a_.emax, a_.emin, a_.wmin, a_.wmax);
}

void FirstQuery::operator()(float u, Sample& s) {
  const SweepOptions& o = k_.options();
  k_.advance_lists(st_, a_.centre_offset, u);
  s.u = u;
  s.end = 0.0f;
  s.index = 0;
  hautseg1(k_, st_.fine, u, s.h, s.forbidden, s.kind, o.clearance_off != 0);
  // Starts from the height hautseg1 left, so a contact point replaces h and kind only when
  // strictly higher.
  contelem1(k_, profile_, u, a_.centre_offset, st_.near, s.h, s.kind);
  // Cleared before choixz1, so a sample of kind 3 is not blanked to 99999.0 as a wall.
  if (clear_kind_) s.kind = 0;
  choixz1(s.h, a_.floor, s.c, a_.max_height, s.kind, s.forbidden, u, a_.emax, a_.emin, o.mini);
  s.path_kind = std::int16_t(s.kind);
}

void projsimp1(ProjectionKernel& k, StrategyArgs& a, const FirstProfile& profile) {
  FirstQuery q(k, a, profile, k.options().projection_mode == kProjectionUnitStep);
  projsimp_with(k, a, q);
}

int projsec1(ProjectionKernel& k, StrategyArgs& a, const FirstProfile& profile) {
  const SweepOptions& o = k.options();
  if (o.section) {
    section_output(k, a);
    return 0;
  }
  FirstQuery q(k, a, profile, o.projection_mode == kProjectionUnitStep);
  q.begin();
  PathPointTable& t = k.paths();
  adaptive_walk1(q, t, q.state().u, q.state().end_bound);
  if (o.debug) core::print_list({" sortie : ", t.count});
  return t.count;
}

}  // namespace sweep::fin1
