// contoursel: sorts closed contours into those inside a set of limit contours and those
// outside.
//
// Files, all in $TMP (segmented files of 4-byte reals and integers unless told otherwise):
//   c0          read: a header record (its first 4 bytes read, not used), then one record
//               (x, y, z) per contour point; x > 98000 and y > 98000 ends a contour
//   mini.tmp    read: with zlmmin.tmp one extra leading record (4 bytes read), one leading
//               record (x, y) not used, then (x, y) per limit point; x >= 99998 closes the
//               current limit contour
//   inter.tmp   created anew: (99999.0, 99999.0, 99999.0, 9999), then per contour or piece
//   exter.tmp   inside (inter) or outside (exter) one (x, y, z, run number) per point and the
//               separator (99999.0, 99999.0, 99999.0, 9999)
//   compt.tmp   text, read and rewritten: the run number, one free-format integer; the
//               records carry the number read, the file then holds the number + 1
//               (replaced whole through a temporary: old or new, never lost)
//   limprj.tmp  flag: cut the contours at the limit contours
//   zlmmin.tmp  flag: mini.tmp has the extra leading record
//   zlmnbc.tmp  deleted at the end of a run in which nothing was classified inside
// One console line per contour or piece classified (classify.h).
#pragma once

namespace contoursel {

// The main routine (the program's main has filled ProgramIdent): starts the error trail,
// runs the job and ends the trail.
void selcont();

// The job: reads $TMP/c0 and classifies its contours.
//   An empty run (no header record, or no $TMP/c0): $TMP/inter.tmp with its first record
//   only, no $TMP/exter.tmp (one left by an earlier run is deleted), $TMP/mini.tmp and
//   $TMP/compt.tmp untouched.
//   Points after the last end record are dropped. Only the end of $TMP/c0 or $TMP/mini.tmp
//   ends its reading: a record that does not read (a file cut short of its end mark or
//   inside a record, a broken segment, a record shorter than its points) ends the run with
//   the unit layer's run-time error naming the file (exit code 1, the trail left), never a
//   run with contours or limits lost.
void tricont();

// Creates the outputs and, in a run that is not empty, reads the limit contours and the run
// number. A missing $TMP/mini.tmp ends the run with the unit layer's run-time error naming
// the file (exit code 1), as do a mini.tmp without its leading record(s) and a compt.tmp
// that does not begin with an integer.
void inisel(bool empty);

// Deletes $TMP/zlmnbc.tmp when nothing was classified inside; closes the outputs.
void finsel(bool empty);

}  // namespace contoursel
