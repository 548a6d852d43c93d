// Offsets, limits and flat areas: the routines with which sweepprep turns part-base geometry
// into sweep input.
//
//   offnorm   moves a surface point to where the tool's reference point sits when the tool
//             touches the surface there;
//   limbin    reads the operation's limit polylines (outil<n>.bin, with lipolyb and boxpoly),
//             writes their edges to $TMP/zlmlim.tmp and restricts the machining window;
//   detplat   recognises a flat face (flat-area variant) and writes its outline to
//             $TMP/u46.tmp and, raised by the gap, as a curve block of $TMP/ftp2.tmp with
//             its always-selected box in $TMP/ftp1.tmp;
//   lifenmul  reads the machining window from the operation's view file (outil<n>.mul).
//
// Terms: the tool value already includes P(10) (the stock); the centre offset is P(4) minus
// the tool value; t is the entity's thickness (zone scale x entity field 7); the envelope
// is centre offset + tool value + P(10). Frame slot 1 is the CAD frame; the computation
// frame is CALCUL (slot 3), loaded from the view file by the program before these run.
//
// Units used (the program opens the curve and outline files; the routines open their own):
//   15  outil<n>.bin, segmented, read (limbin, lipolyb)
//   30  $TMP/zlmlim.tmp, segmented, written (limbin, boxpoly)
//   41  $TMP/ftp1.tmp, 42 $TMP/ftp2.tmp, 46 $TMP/u46.tmp (detplat)
//
// Capacities. The limit polyline buffer (15000 points in the earlier build), the outline
// buffer of detplat (100000 points) and the table of flat heights (9999 heights) grow as
// needed here, so that no polyline, outline or face is cut short. An outline that never
// meets its list end, and a limit file without a single usable edge, are refused with a
// status (see limbin and detplat) instead of being read past the base's records or turning
// the window inside out; the program makes a numbered error of them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/status.h"

namespace sweepprep {

using core::FileStatus;

// Units of these routines.
// The largest magnitude of a real that the run takes in (a parameter, a point, a normal, a
// limit point, a window bound, the gap): the offsets, boxes, envelope and section step
// (a square) computed from such values stay finite. A value beyond it, or one that is not
// finite, is refused with the error of its input before it is used.
inline constexpr float kLargestInput = 1.0e15f;

inline constexpr int kLimitInputUnit = 15;   // outil<n>.bin
// The data bytes of a record of outil<n>.bin: a limit point x, y, w (reals).
inline constexpr std::size_t kLimitPointBytes = 12;
inline constexpr int kLimitOutputUnit = 30;  // $TMP/zlmlim.tmp
inline constexpr int kCurveBoxUnit = 41;     // $TMP/ftp1.tmp
inline constexpr int kCurvePointUnit = 42;   // $TMP/ftp2.tmp
inline constexpr int kOutlineUnit = 46;      // $TMP/u46.tmp

// ---------------------------------------------------------------------------------------
// offnorm (zone scale, point, normal, tool value, centre offset, t): updates the point and
// the normal in place.
//  1. off := t + tool value.
//  2. A break (x or z above 90000) is left as it is, normal included.
//  3. The point goes from slot 1 into the computation frame (trfcal); the normal goes into
//     it as a direction (frame_vector_to_f, slot 1) and is divided by the zone scale.
//  4. |nz| < 0.001: the normal becomes (0, 0, 0) when |nz| < 0.0001 or sqrt(nx^2 + ny^2) >
//     0.99999; otherwise, when nx is negative, nx and ny change sign.
//  5. nz negative: the whole normal changes sign.
//  6. (x, y, z) += off (nx, ny, nz); the normal is not brought back to unit length.
//  7. Centre offset c not 0: h := sqrt(nx^2 + ny^2); when h > 0.0025, (x, y) += c (nx, ny) / h.
void offnorm(float scale, float& x, float& y, float& z, float& nx, float& ny, float& nz, float tool,
             float centre, float t);

// ---------------------------------------------------------------------------------------
// The limit polylines.

// The polyline buffer of lipolyb: the points (x, y, w) of the polyline read last, count of
// them (positions 1 .. count are x[0 .. count - 1]). Process-wide; it grows as needed.
struct PolylineBuffer {
  std::vector<float> x, y, w;
  int count = 0;
};
const PolylineBuffer& polyline_buffer();

// Reads one polyline from the segmented file open on `handle` into the buffer: count := 0;
// records (x, y, w) go to positions 1, 2, ...; a record whose x is above 90000 ends the
// polyline (it is not counted); otherwise count := its position. The end of the file (its
// end mark, or a file of no bytes) sets end_flag to 1; otherwise it is left as it was. Any
// other read failure (a file cut short of its end mark or inside a record, a broken
// segment, a record shorter than three reals) ends the run with the unit layer's run-time
// error naming the file: the earlier build took it for the end and lost the limits after it.
void lipolyb(int handle, int& end_flag);

// For each pair of consecutive points i, i + 1 of the buffer whose x are both 90000 or
// less: both points widen the box (xmin, xmax, ymin, ymax) and the edge (x_i, y_i, x_i+1,
// y_i+1) is written to unit 30 as one limit-edge record. Returns the number of edges
// written (the earlier build returned nothing; limbin counts them).
int boxpoly(float& xmin, float& xmax, float& ymin, float& ymax);

// The status limbin returns for a limit file that opened but holds no usable edge (no
// polyline of two points or more): the window is then left as it was and no limit
// rectangle is written ($TMP/zlmlim.tmp stays, empty). The earlier build went on with the
// empty box (99999, -99999, ...) and turned the window inside out.
inline constexpr FileStatus kNoLimitEdge = core::ZF_EOF;

// limbin (n, window, envelope, nega flag):
//  1. box := (99999, -99999, 99999, -99999); $TMP/zlmlim.tmp is deleted.
//  2. outil<n>.bin (nomout) is opened on unit 15, status old; when that fails its status
//     is returned at once (the window unchanged, no zlmlim.tmp).
//  3. $TMP/zlmlim.tmp is created on unit 30.
//  4. lipolyb until the end flag; after each polyline of at least one point, boxpoly.
//  5. (no edge at all: units 15 and 30 closed, kNoLimitEdge returned, nothing else.)
//  6. nega: the box widened by the envelope on all four sides, its four edges written
//     counter-clockwise from (xmin, ymin), the window := box widened by 2.
//  7. Units 15 and 30 closed.
//  8. The window restricted: window xmin - 2 < box xmin gives window xmin := box xmin - 2;
//     the same for ymin; window xmax + 2 > box xmax gives window xmax := box xmax + 2; the
//     same for ymax.
// Returns 0 when done.
FileStatus limbin(int n, float& xmin, float& xmax, float& ymin, float& ymax, float envelope, bool nega);

// ---------------------------------------------------------------------------------------
// Flat areas.

// The flat heights found so far in the run, in the order found (process-wide; empty at the
// start of the run).
const std::vector<float>& flat_heights();

// detplat (entity field 8, tool value, t, gap, P(9), flat flag, ftp2 counter, ftp1
// counter), for a selected entity that meets the window:
//  1. r := field 8 rounded to the nearest integer, minus 1; flat := 0; h0 := tool value + t.
//  2. r > 0 (the entity has a basevisu.bas list; r of 0 or less means none and nothing
//     more happens: the earlier build read record 0 for an entity without a list): the list
//     is read (liptv) from record r + 1 until a record whose x is 99998; a record with x
//     above 90000 is stored as the break (99999.99, 99999.99, 99999.99); every other point
//     goes from slot 1 into the computation frame (frame_point_to_f) and is stored. The
//     buffer holds this entity's points only.
//  3. zmin, zmax: the lowest and highest z of the stored points whose z is below 90000.
//  4. |zmin - zmax| >= P(9): not flat, return.
//  5. The first height H of the table with |zmax - H| < P(9) becomes zmax; without one,
//     zmax is added to the table. flat := 1.
//  6. Unit 46 (u46.tmp): each stored point as "(3f10.3,i6)": z of 90000 or more as the
//     marker line (99999, 99999, 99999, 9999), else (x, y, zmax + h0, -1003); then one
//     marker line more.
//  7. Unit 41 (ftp1): the ftp1 counter grows by 1 and that record gets the box (-99999,
//     99999, -99999, 99999, -99999, 99999) with the ftp2 counter as its start.
//  8. Unit 42 (ftp2): a count record of the stored points; each stored point, (99999,
//     99999, 99999) when its z or x is above 90000, else (x, y, gap + zmax + h0); a count
//     record 0. The ftp2 counter follows the records written.
// Returns 0, or the failing read's status (ZF_EOF for a list that runs past the end of
// basevisu.bas without its end record, ZF_NOTOPEN when the base is not open, ZF_READ for
// a record number beyond the record range), in which case nothing is written.
FileStatus detplat(float field8, float tool, float t, float gap, float p9, int& flat, int& ftp2, int& ftp1);

// ---------------------------------------------------------------------------------------
// lifenmul (n, window): a free unit (iunlib) and the zone scale (liech); outil<n>.mul is
// opened (opensq, read); when it does not open the window is left as it is. Nine lines are
// skipped; line 10 gives xmin, xmax and line 11 ymin, ymax (free format); all four are
// multiplied by the zone scale; the file is closed.
//   read       both lines held their two numbers: the window is the view's;
//   absent     the file does not open or ends before line 10: the window is left as it is;
//   not_whole  line 10 or 11 does not hold its two numbers (one number, a word, a value
//              beyond the 4-byte range, line 11 missing after line 10): the window is left as
//              it is and `why` tells the line. A window of which a part would be the view's
//              and a part not (or a number of line 11 taken for xmax) is no window.
// A value beyond what the computation can carry is the unit layer's run-time error.
enum class ViewWindow { read, absent, not_whole };
ViewWindow lifenmul(int n, float& xmin, float& xmax, float& ymin, float& ymax, std::string* why = nullptr);

}  // namespace sweepprep
