// The process-wide switches and values of the section sweep.
//
// The main program sets them once, before the first section, from the flag files, the
// operation's parameters and the tool; the band load, the per-section routines and the
// projection kernel read them. Switches are 4-byte integers (0 off; the mini flag may hold
// another value read from the parameters, and counts as set when it is not 0), values
// 4-byte reals.
#pragma once

namespace sweep {

// The strategy code (StrategyCode): operation parameter 28 truncated. The codes named here
// are those that change the run; every other code sweeps in projection mode 1.
enum StrategyCode : int {
  kStrategyAdaptive = 201,   // the adaptive projection
  kStrategyStep = 202,       // the step projection
  kStrategyUnitStep = 203,   // the unit-step projection
  kStrategyFloorA = 204,     // with ?CFG/zmini.opt: no contact gives the floor height
  kStrategyFloorB = 207,     // likewise
  kStrategyOneWay = 401,     // forces sweep mode 1
  kStrategyModeOpt = 402,    // forces sweep mode 1; mode opt with parameter 113
  kStrategyCorner = 601,     // the adaptive projection and the corner post-processing
};

// The projection mode (ProjectionMode), from the strategy code.
enum ProjectionMode : int {
  kProjectionAdaptive = 1,
  kProjectionCorner = 2,
  kProjectionStep = 3,
  kProjectionUnitStep = 4,
};
constexpr ProjectionMode projection_mode_of(int strategy) {
  switch (strategy) {
    case kStrategyStep: return kProjectionStep;
    case kStrategyUnitStep: return kProjectionUnitStep;
    case kStrategyCorner: return kProjectionCorner;
    default: return kProjectionAdaptive;
  }
}

// The sweep mode (SweepMode): the integer part of operation parameter 21, which sets the signs
// of the step and of the passes; any other value changes nothing, as mode 1.
enum SweepMode : int {
  kSweepSame = 1,          // nothing changes
  kSweepAlternate = 2,     // direction 1: step and first sign negated; direction 0: second sign
  kSweepReversed = 3,      // step and both signs negated
  kSweepAlternateOther = 4 // direction 0: step and first sign negated; direction 1: second sign
};
constexpr bool forces_sweep_mode_1(int strategy) { return strategy == kStrategyOneWay || strategy == kStrategyModeOpt; }

struct SweepOptions {
  int debug = 0;            // dbug.tmp exists in the working directory
  int projection_mode = kProjectionAdaptive;  // ProjectionMode, from the strategy code
  int mini = 0;             // no contact gives the floor height instead of a gap
  int corner_output = 0;    // strategy code 601 with $TMP/con3d.tmp
  int flat_area = 0;        // $TMP/plat.tmp existed at start
  int MODE_OPT = 0;         // mode opt: strategy code 402 with parameter 113 not 0
  int section = 0;          // $TMP/section.tmp existed at start
  int apr = 0;              // $TMP/apr.tmp existed at start: no boundary intervals
  int clearance_off = 0;    // $TMP/dega.tmp exists: no clearance map
  int test = 0;             // flat-area test switch

  float gap = 0.0f;                  // flat-area variant: added to the floor and flat curves
  float second_gap = 0.0f;           // flat-area variant: handed to the flat-area projection
  float tool_reach = 0.0f;           // centre offset + tip radius, before the tip radius is
                                     // clamped at 0 (the kernel's step)
  float margin = 0.0f;               // vertical margin of the enlarged tool
  float enlarged_tip_radius = 0.0f;  // tip radius of the tool that collects the geometry:
                                     // the reach of every candidate when slot 1's centre
                                     // offset is positive
  float band_chord = 0.0f;           // twice the half-chord of the enlarged tool at the margin
                                     // depth: the longest spacing of the candidates along a
                                     // contact segment
  float double_margin = 0.0f;        // twice the margin: below this length a contact segment
                                     // gives one candidate
};

// The options of the run (made on first use, all 0 but the projection mode 1; never
// destroyed).
SweepOptions& sweep_options();

// The enlarged tool of the main program, from the tip radius (already clamped at 0), the
// centre offset and the largest thickness tmax, in float:
//   a := centre offset + tip radius + tmax; margin := 0.05 (a < 5), 0.5 (a < 10), 1.0
//   (a < 20), else 3.0; enlarged tip radius := margin + tip radius + tmax, and while it is
//   below 2.0 the margin grows by 0.1 and it is made again; band chord :=
//   2 sqrt(enlarged tip radius^2 - (tip radius + tmax)^2); double margin := 2 margin.
// The flat-area variant adjusts these values further (the main program's business).
struct EnlargedTool {
  float margin = 0.0f;
  float enlarged_tip_radius = 0.0f;
  float band_chord = 0.0f;
  float double_margin = 0.0f;
};
EnlargedTool enlarged_tool(float tip_radius, float centre_offset, float tmax);

// Copies the four values into the options.
void set_enlarged_tool(SweepOptions& o, const EnlargedTool& e);

}  // namespace sweep
