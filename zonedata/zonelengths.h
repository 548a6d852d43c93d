// Units, zone scale, zone gap and safety height of a work zone, and the zone's optional
// 3x3 transformation transfrm.dat.
//
// Unit code: 1 millimetre, 2 inch. Unit factor: 1.0 for millimetres, 0.03937008 for inches.
// The zone's unit code comes from the variable ZLMUNITS: it is 2 when "$ZLMUNITS", expanded
// into 200 characters, is exactly "inch" (as written; trailing blanks ignored), else 1 (an
// unset variable therefore means millimetres, after the expansion's "Undefined variable"
// warning).
//
// Zone scale: the value of the first EC record of the zone store (zonedata/zonestore.h); 1.0
// when the zone has none, when the read fails or when the value is not greater than 0.
//
// The unit code and the zone scale are determined together on first use and kept for the
// life of the process: later changes of ZLMUNITS or of zone.inf are not seen.
//
// Zone gap: the text of keyed record 31 of the zone store, 60 characters whose first number
// (free format) is the gap, written as "(f10.3,a20)" with the value and "   gap" left-aligned
// in its 20 characters, the rest blank: ecgap(0.5) stores "     0.500   gap" and 44 blanks.
// No record, or a text that does not start with a number, gives 0.0. The gap is read anew
// at every call.
//
// Safety height (SafetyHeightFile): the highest Z of the tool path of operation n, kept in
// two places:
//   - outil<n>.zma, the tool file name of the operation (core/toolname.h, nomout) with the
//     suffix ".zma": one text line holding the value in free format (" 25.00000");
//   - key 41 of the operation's tool store (zonedata/toolstore.h): a 40-character text, the
//     value in free format followed by "   outil.zma" (" 25.00000   outil.zma" and blanks).
// eczsec writes both; lizsec reads key 41 and falls back to the file (with a console warning,
// then storing the value back under key 41).
//
// transfrm.dat ($ZLMZONE/transfrm.dat, free-format text): a first record holding an integer
// flag (the transformation is active only when it is 1), three records with the rows of a
// 3x3 matrix A, three records with the rows of a 3x3 matrix B (its inverse). Points are row
// vectors: p' = p x A (x' = x a11 + y a21 + z a31, and so on). The transformation is inactive
// until chtrf loads a flag of 1, and stays so until trfoff (or a chtrf that fails or finds
// another flag).
//
// The frame transfers of points and boxes (trfcal, trfrep, trfbox, trfadd) are in
// zonedata/transfer.h.
#pragma once

#include <string>

#include "core/status.h"

namespace zonedata {

using core::FileStatus;

constexpr int kUnitMillimetre = 1;
constexpr int kUnitInch = 2;
constexpr float kInchFactor = 0.03937008f;

constexpr int kGapText = 60;          // the text of key 31
constexpr int kSafetyHeightText = 40;  // the text of key 41
constexpr int kGapKey = 31;
constexpr int kSafetyHeightKey = 41;

// The safety height file of operation n (SafetyHeightFile): the resolved tool file name
// outil<n>.zma.
std::string SafetyHeightFile(int n);

constexpr int kTransformHandle = 33;   // the file handle on which chtrf reads transfrm.dat

// ---- units and zone scale ----

// The zone's unit code and zone scale, determined on the first call and cached.
void chunit(int& code, float& scale);
// One of the two.
void liunit(int& code);
void liech(float& scale);

// The unit factor of a code: 0.03937008 for 2, 1.0 for anything else.
float facode(int code);
// 2 for 2, 1 for anything else.
int codunit(int code);
// The unit factor of the zone's unit code divided by the zone scale.
void facunit(float& factor);

// ---- zone gap ----

// The gap of key 31 (0.0 when there is none).
void ligap(float& value);
// Writes the gap text under key 31: rewriting the record found there, or appending one. A
// put that the zone store refuses (its lock not taken, the store not to be opened or
// written) ends the run with the unit layer's run-time error naming zone.inf and the
// store's status (exit code 1), as eczsec does for key 41.
void ecgap(float value);

// ---- safety height ----

// Writes the safety height of operation n into outil<n>.zma (on a free file handle) and under
// key 41 of tool store n (rewriting the record found there, else a put with the store's
// not-found status, which reuses a free record or appends). The two never disagree after a
// failure, and key 41, which every reader takes first, never holds an older value than the
// file:
//   1. the .zma's new line goes to a temporary beside it: one that cannot be written (refused,
//      a full disk) ends the run with the unit layer's run-time error naming the file,
//          File error on file "\zone\outil7.zma": write: <reason>
//      (exit code 1), nothing else touched;
//   2. key 41 is put: a put that the store refuses (its lock outil<n>.lck not to be taken,
//      ZF_BUSY; the store not to be opened or written) ends the run with the run-time error
//      naming the store and its status,
//          File error on file "\zone\outil7.inf": write: key 41 cannot be stored: its lock
//          "\zone\outil7.lck" cannot be taken (status -24, ZF_BUSY)
//      the temporary dropped and the old .zma left as it was;
//   3. the temporary is synced and renamed over the .zma: when that fails, key 41 is put back
//      as it was (its old text, or the record freed, or the store removed when there was
//      none) and the run ends with the .zma's run-time error.
// ok is 1 whenever eczsec returns.
void eczsec(int n, float value, int& ok);

// Reads the safety height of operation n: key 41 of its tool store first (the first number
// of the text; a text that does not read as a number counts as no record); otherwise
// outil<n>.zma opened for reading on file handle `handle`, announced on the console by four
// lines
//     (blank)
//      !!! attention vous utilisez outil.zma !!!
//     <the file's expanded name>
//     (blank)
// then read as one free-format number (a file that does not hold one ends the process with
// the unit layer's run-time error, exit code 1) and stored back with eczsec, whose failures
// end the run as they do there; found is then eczsec's ok. found is 0 when neither exists.
// The operation searched: an operation number above 1000 is reduced modulo 10000 (20005 is
// searched as 5). An operation of 10000 or more is first searched under its full number
// (its own tool store and .zma name, where eczsec stores it) and only then under the
// reduced one. The earlier build of the reader (core::profile().early_safety_height)
// searches the number unreduced only.
void lizsec(int handle, int n, float& value, int& found);

// ---- transfrm.dat ----

// Loads $ZLMZONE/transfrm.dat (resolved with resolve_name_f) on file handle 33. Returns 0, or
// the status of the failed open or read; the transformation is then inactive.
FileStatus chtrf();
// p x A (trfdir) or p x B (trfinv); a plain copy while the transformation is inactive.
void trfdir(float x, float y, float z, float& xo, float& yo, float& zo);
void trfinv(float x, float y, float z, float& xo, float& yo, float& zo);
// Switches the transformation off.
void trfoff();
// Whether it is active (for the tests and diagnostics).
bool trf_active();

}  // namespace zonedata
