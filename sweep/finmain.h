// The section-sweep finishing program (sweepfin2): finmain2, its main routine.
//
// finmain2 takes no arguments. It reads the operation's parameters and the sweep's
// prepared input files, decides the strategy variant, opens every output, then sweeps
// section planes across the machining window: at each position it makes sure the band of
// geometry around it is loaded, has the section processed (trtsec, sweep/band.h) and steps
// on until the window's far edge. At the end it stores the operation's safety height (the
// value zsecmax gave before the sweep) and ends the error trail.
//
// The run, in order (in finmain.cpp one step each: start, read_parameters,
// derive_switches, open_outputs, tool_and_window, kernel_and_band, section_loop, end):
//   start      inierr 0; " *******  function sweepfin2 ********"
//   flags      $TMP/usibrut.tmp (kept), nobordpiece.tmp (deleted), plat.tmp (deleted; gap
//              0.03 or gap.tmp, second gap 0 or gap2.tmp, ZLM_TEST_PLAN "on": the test
//              flag), dbug.tmp of the working directory (kept; the identification text is
//              shown), $TMP/zlmlim.tmp opened on unit 29, ebv.tmp, section.tmp, apr.tmp
//              (deleted), dega.tmp (kept)
//   parameters $TMP/outil.par; ?CFG/config.zlm (the first number of its second line; a
//              missing or short file gives 0 with a warning), ?CFG/zmini.opt
//   switches   mode opt, the mini flag, sweep mode, projection mode (202: 3, 203: 4, 601: 2,
//              else 1), the view outil<n>.mul as the computation frame, the floor height,
//              the ebv.tmp rule, the centre offset, the signs of the sweep mode
//   outputs    outil<n>.usi deleted; 601: with con3d.tmp t1.res/t2.res on unit 12 and
//              outil<n>.usiNEW on unit 10, without it outil<n>.usiNEW on unit 12; others
//              outil<n>.usi on unit 10; section.res on unit 57 (section mode); dega.res on
//              unit 55 unless dega.tmp
//   tool       tip radius P(3) + P(10) (clamped at 0 after the reach), $TMP/para.tmp,
//              margins, the enlarged tool, the safety height (zsecmax), slot 1
//   sweep      the band width W = min(30 |step|, 100), the first position, the labels, the
//              direct files (zlm2 21, ftp1 41, ftp2 42, ftp3 43, tec 18, bil 19, cer 28),
//              the section loop with its end rule (its steps walked before it: a sweep
//              that would not end is error 12)
//   end        "nbinter" (debug), unit 10 closed, eczsec, finerr
//
// Every real read from outside is checked before any loop over it (finmain.cpp, "Values
// read from outside"): lengths and coordinates finite and within 90000, the grid of
// zlm1.tmp/zlm2.tmp within 1e6.
//
// Numbered errors (the report on the console and in $TMP/zlmerror.prg, erreur.tmp left
// behind, exit code 0):
//   11  "para.tmp : no thing to  do"   $TMP/para.tmp cannot be opened
//   11  "outil.par"                    a parameter read as a length (P(3), P(4), P(9),
//                                      P(10), P(17) from -90000 up, P(110)) not a number
//                                      within 90000, or P(12), P(113) not finite; P(2)
//                                      below 0 (it names no file); a non-zero P(4) below
//                                      the tool value (a negative centre offset); a line
//                                      names the parameter and its value
//   12  "step"                         the step between sections (P(7), or the ebv.tmp
//                                      value) is below 0.0001 or above 90000, makes more
//                                      than 10^7 sections across the window, or does not
//                                      carry the position to the far edge in single
//                                      precision (pos + step == pos, or a rounding that
//                                      never ends the sweep): the sweep could not advance
//   13  "band chord"                   the enlarged tool does not reach below the margin
//                                      depth (a thickness range so negative that the chord
//                                      would be no number)
//  100  the tables and inputs ("lr", "tab", "sortie", "zlm1", "zlm2", "ftp", "ftp2", ...);
//       a value of para.tmp, gap.tmp, gap2.tmp, config.zlm, zlm1.tmp, zlm2.tmp or
//       section.int outside its range (the word is the file's, a line names the value);
//       a para.tmp window that is inverted or not given whole; a part-base entity whose
//       list field names no record ("basepart.bas")
// A run that does not end well removes the pass file it created (outil<n>.usi or
// outil<n>.usiNEW) at the end of its process: a run stopped before it opened its outputs
// keeps the earlier one, any later stop leaves none.
//  500  a bad limit contour
// A left-over outil<n>.usiNEW of strategy 601 stops the run with the unit layer's run-time
// error (exit code 1, the message names the file), and so does a record of zlm1.tmp or
// section.int that does not read (a file cut short or broken, a short or empty element
// record, an end mark that bytes follow, a record longer than the layout's), before any
// section is computed: only the end mark ends those files.
#pragma once

#include <functional>
#include <memory>

#include "sweep/band.h"
#include "sweep/kernel.h"

namespace sweep {

inline constexpr int kErrorNoWindow = 11;
inline constexpr int kErrorParameters = 11;
inline constexpr int kErrorStep = 12;
inline constexpr int kErrorBandChord = 13;

// The start-up differences of a build of the sweep, and its capacities.
struct ProgramVariant {
  const char* banner = "*******  function sweepfin2 ********";  // null: no banner line
  bool flat_area_variant = true;  // plat.tmp, gap.tmp, gap2.tmp and ZLM_TEST_PLAN consulted
  bool mode_opt = true;           // operation parameter 113 read (mode opt)
  bool mode_line = false;         // the console line "$$$ ", projection mode, "@@@", mini flag
  bool default_capacities = true; // the process-wide kernel, made with `kernel` when it is
                                  // not made yet; else one with `kernel`
  KernelConfig kernel;
  // With band.tool_slots false there are no margins, no enlarged tool, no band chord, no
  // zsecmax and no "nbinter" line: the safety height starts at -99999.0 in BandRun::safety,
  // the contact model sets its tool up (ContactModel::start) and raises it, and its value
  // at the end is stored.
  BandConfig band;
  // The contact model of the band (null: contact groups and elements).
  std::function<std::unique_ptr<ContactModel>()> contact_model;
};

// The run up to the safety height stored (eczsec), without finerr: the tests and the
// benchmark call it in process.
void finmain2_run(const ProgramVariant& variant = {});

// The whole run: finmain2_run, then finerr.
void finmain2(const ProgramVariant& variant = {});

// The positions of the section loop over [wmin, wmax] along the sweep for a signed step and
// the first pass sign, in the order processed (the end rule). For the tests.
std::vector<float> section_positions(float wmin, float wmax, float step, int first_sign);

}  // namespace sweep
