// The sweep input preparation program (sweepprep): prepmain, its main routine.
//
// prepmain takes no arguments. It reads the current operation's parameters ($TMP/outil.par)
// and the part entity base of the work zone and writes the section sweep's input files
// into $TMP (layouts in sweepprep/sweepfiles.h):
//   zlm1.tmp  one SweepElementRecord per patch or strip of the offset surface grids
//   zlm2.tmp  the offset grid points of those elements
//   ftp1.tmp  the boxes of the curve blocks of ftp2.tmp (record 1: the last record)
//   ftp2.tmp  the offset polyline curves and flat-area outlines (record 1: the last record)
//   para.tmp  the thickness range and the machining window
//   zlmlim.tmp the limit edges of outil<n>.bin (sweepprep/offsets.h, limbin)
//   u45.tmp, u46.tmp  flat-area outlines (flat-area variant)
//   sweep2.tmp        " force sweep2" (mode opt)
// and, with dbug.tmp in the working directory, the debug listing outil99.res there (the
// tool-path text layout: a header "(f10.3,2i10,i6)" of 2.000, 0, 0, 0, then every offset
// point with its code: -1010 a polyline point, -3 a grid point, 9999 a break and the end
// of each run or grid row).
//
// The run, in order:
//   start      "erreur.tmp" of the working directory deleted, the error trail started
//              (inierr 0: a trail left by a failed run stops this one); the flag files of
//              $TMP tested: nega.tmp (deleted), limdim.tmp (deleted), section.tmp,
//              usibrut.tmp, plat.tmp (deleted; with gap.tmp), then dbug.tmp of the working
//              directory; the parameters read; $TMP/sweep2.tmp deleted and, in mode opt
//              (strategy 402 with P(113) not 0), written again; the zone scale; the view
//              file outil<n>.mul loaded as the computation frame; outil<n>.bin and
//              $TMP/ebv.tmp tested.
//   window     the default window P(13) to P(16), or the view file's (lifenmul) unless
//              the operation is 950, ebv.tmp exists or the strategy is 204 or 207; the
//              centre offset, the envelope, the section-mode tool value and step, the
//              envelope widening of P(40) = 3, the widening by 1, the tool value with
//              P(10), section mode's unbounded window and the rewritten parameter file,
//              limdim.tmp's unbounded window, the limits (limbin), and ebv.tmp's window
//              P(13) - 1, P(14) + 1, P(15) - 1, P(16) + 1 over all of them.
//   entities   every kind-1 entity of state 1 (field 6 equal to 3 with $TMP/usibrut.tmp,
//              other than 3 without) whose box meets the window widened by its thickness,
//              the envelope and 2.0: its thickness enters the range, its flat outline is
//              looked for (flat-area variant), and its NormalFaceList is offset by tool
//              value plus thickness along the normals: grid sections cut into 11 x 11
//              patches and strips (grid_elements), polyline sections into curve blocks of
//              about 1000 records with their boxes.
//   end        para.tmp, the last record numbers into record 1 of ftp2.tmp and ftp1.tmp,
//              $TMP/ebv.tmp deleted, the trail ended (finerr).
//
// Numbered errors (ecerr: the report on the console and in $TMP/zlmerror.prg, erreur.tmp
// left behind, exit code 0):
//   11  "outil.par"   the parameters could not be read (P(1) = 0 after reading), P(2) is
//                     no operation number (not an integer, or below 0: no file is named
//                     from it), or, in section mode, could not be written back with the
//                     new step; the window the run keeps (the parameters' P(13) to P(16),
//                     or ebv.tmp's) is inverted (a minimum above its maximum)
//   11  "outil<n>.mul" the view file's window (lines 10 and 11) is inverted, or a line of
//                     it does not hold its two numbers (a line names it)
//   20  basepart.bas or basedim.bas: an entity record or an entity's box cannot be read
//   21  baseusis.bas: an entity's NormalFaceList cannot be read to its end (it runs past
//       the end of the file without its end record, a record cannot be read, or a grid size
//       or run count is out of bounds: a grid of fewer than 1 x 1 points, a negative run
//       count, a record number beyond the file)
//   22  basevisu.bas: a flat-area outline cannot be read to its end
//   23  outil<n>.bin: the limit file opened but holds no usable edge (no polyline of two
//       points), so it cannot restrict the window; or its limits lie beside the window,
//       which they restrict to nothing (para.tmp would hold an inverted window)
//  100  "zlm2" or "ftp2": a point or curve file would pass the largest record number
#pragma once

#include <vector>

namespace sweepprep {

inline constexpr int kErrorParameters = 11;
inline constexpr int kErrorPartBase = 20;
inline constexpr int kErrorNormalFaceList = 21;
inline constexpr int kErrorOutline = 22;
inline constexpr int kErrorLimits = 23;
inline constexpr int kErrorTableFull = 100;

// One element of an offset grid of nv rows of nu points (rows and columns numbered from 1),
// as written to zlm1.tmp and zlm2.tmp:
//   by rows    (full patches, the row strip): rows row0 .. row0 + ny - 1, and in each row
//              the columns col0 .. col0 + nx - 1, in increasing order;
//   by columns (the column strip): columns col0 .. col0 + ny - 1, and in each column the
//              rows row0 .. row0 + nx - 1.
struct GridElement {
  int nx = 0;  // points along the fast index
  int ny = 0;  // along the slow index
  int row0 = 1;
  int col0 = 1;
  bool by_columns = false;
};

// The elements of a grid in the order written: npv := (nv - 1) div 10, npu := (nu - 1) div
// 10; the npv x npu full patches of 11 x 11 points (first rows 1, 11, 21, ..., and inside
// each the first columns 1, 11, ...), neighbours sharing their border rows and columns;
// then, unless nv = 10 npv + 1, the row strip (rows 10 npv + 1 to nv, every column); then,
// when npv >= 1 and unless nu = 10 npu + 1, the column strip (columns 10 npu + 1 to nu,
// every row). nu and nv of 1 or more.
std::vector<GridElement> grid_elements(int nu, int nv);

// The section-mode step: 2 sqrt((tool + 0.01)^2 - tool^2), at least 0.2 (tool is the tool
// value after the section-mode rule, at least 1 when the tool value plus P(10) was below 1).
float section_step(float tool);

// The whole run; it returns after finerr (the caller ends the process).
void prepmain();

}  // namespace sweepprep
