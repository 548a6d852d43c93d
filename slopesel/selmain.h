// The slope selection program (slopesel): selmain, its main routine.
//
// slopesel keeps the steep portions (or, in the flat-area mode, the flat ones) of the passes
// of a section-sweep operation and writes them as the pass file $TMP/outil.usi. It takes no
// arguments: the operation parameters ($TMP/outil.par), the safety height of the operation,
// three flag files and the working directory's dbug.dat set it.
//
// Files:
//   outil<n>.usi     the operation's passes (sweep/passfiles.h), unit 13, n = P(2)
//   $TMP/dega.res    the clearance map (slopesel/clearmap.h); one pass is processed per map
//                    section
//   $TMP/outil.usi   the output, unit 45, a segmented file created anew:
//                      header      the input's header (real tool value; int direction)
//                      pass start  real w
//                      kept point  real u; real z                  (0 or more)
//                      GapRecord   real u of the point just before a run; real 99999.0
//                                  (before every run of a pass but the first)
//                      pass end    real 99999.0; real 99999.0      (two fields)
//   $TMP/zlmdv3.tmp  the neighbour points beyond memory (direct, record length 8), made
//                    anew at start and left at the end
//   $TMP/dega.new    the map points beyond memory (direct, record length 12)
//   $TMP/modopt.tmp, $TMP/modfin.tmp, $TMP/modpla.tmp
//                    the optimisation, finishing and flat-area modes (existence only; never
//                    deleted here)
//
// The run:
//   start  the error trail started (inierr 0); the parameters read; $TMP/outil.usi created
//          and zlmdv3.tmp made anew; without parameters (P(1) = 0) the console line
//          "erreur opening file outil.dat or outil.par" and the plain stop (erreur.tmp
//          left), likewise for an operation number that is no integer of the int range
//          or is below 0 (a line names it: no file is named from it); the clearance map loaded (inidega); the safety height; the mode files;
//          outil<n>.usi opened and its header copied; the progress bar at 0.
//   passes for every map section k: the progress bar at k; the next pass read (lipass);
//          fewer than two points: the start and end records alone; otherwise resampled,
//          flagged by slope, tested in 3-D, filtered, bounded and written.
//   end    finerr (erreur.tmp deleted), then two console lines of 71 and 51 blanks.
//
// Stops:
//   - the pass file ends before every map section had its pass: the plain stop
//     ("Stop - Program terminated."), with the trail left started;
//   - a missing or empty outil<n>.usi: the unit layer's run-time error naming the file
//     (exit code 1, erreur.tmp left);
//   - the numbered errors of slopesel/clearmap.h: 31 a pass file that breaks off inside a
//     pass or breaks its layout; 32 an operation whose pass file is $TMP/outil.usi itself
//     (operation 0): refused before the output is created, so that the passes are not
//     destroyed before they are read; 33 a point of dega.new that cannot be read back; 100 a
//     full table.
#pragma once

#include "sweep/passfiles.h"
#include "slopesel/selection.h"

namespace slopesel {

inline constexpr int kPassUnit = 13;
inline constexpr int kOutputUnit = 45;
inline constexpr int kSafetyUnit = 3;
inline constexpr const char* kOutputName = "$TMP/outil.usi";

// lipass: reads the next pass: its coordinate w (records whose first value is above
// 90000.0 are passed over) and its points up to the pass end record into the input table,
// every height above V - 1 read as V + 1; with more than one point the two map sections
// next to section numsec(w) go into the neighbour table. Returns the number of points, or
// -1 at the end of the file.
int lipass(float V, sweep::PathFileReader& reader, InputPass& in, NeighbourSections& nb, ClearanceMap& map,
           float& w);

// openusi: opens outil<n>.usi on the unit (openuf); a missing file ends the run with the
// unit layer's run-time error naming it.
void openusi(int n, int unit);

// The whole run; it returns after the normal end (the caller ends the process).
void selmain();

}  // namespace slopesel
