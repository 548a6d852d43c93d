// The per-sample query and the unit-step projection of the first-generation sweep.
//
// The query (FirstQuery) is that of the section sweep (sweep/strategies.h) on the
// first-generation kernel: when u passes the next coarse event actelem, listcer, actseg,
// listnk, else when it passes the next fine event actseg, listnk; then hautseg1, contelem1
// with the run's profile, (projection mode 4: kind := 0), choixz1 with the mini flag; the
// safety height of the arguments (max_height) rises with every sample's height. A path
// point keeps the kind of its sample.
#pragma once

#include "sweep/fin1/kernel1.h"
#include "sweep/strategies.h"

namespace sweep::fin1 {

class FirstQuery {
 public:
  FirstQuery(ProjectionKernel& k, StrategyArgs& a, const FirstProfile& profile, bool clear_kind)
      : k_(k), a_(a), profile_(profile), clear_kind_(clear_kind) {}
  // iniproj1 for the section of the arguments.
  void begin();
  void operator()(float u, Sample& s);
  ProjectionState& state() { return st_; }

 private:
  ProjectionKernel& k_;
  StrategyArgs& a_;
  const FirstProfile& profile_;
  bool clear_kind_;
  ProjectionState st_;
};

// The unit-step projection (projection modes 3 and 4) of the first-generation sweep, or the
// raw section in section mode: as projsimp, on FirstQuery.
void projsimp1(ProjectionKernel& k, StrategyArgs& a, const FirstProfile& profile);

// The adaptive projection (projection modes 1 and 2) of the first-generation sweep: the raw
// section in section mode (returns 0); otherwise the section set up (iniproj1), the
// adaptive walk (adaptive_walk1) from the start abscissa up to the end bound, with the debug
// flag the console line " sortie : " and the point count. Returns the path's point count.
int projsec1(ProjectionKernel& k, StrategyArgs& a, const FirstProfile& profile);

}  // namespace sweep::fin1
