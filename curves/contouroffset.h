// Offsetting of closed plane contours.
//
// cur11s offsets a set of closed contours by a distance d and returns the boundary of the
// offset region: each contour is moved by d to its left, its corners on that side are
// rounded with arcs, the parts of the offset that come closer than d to the contour are cut
// away, and the offset contours are merged where they cross. For an outer boundary drawn
// counter-clockwise with islands drawn clockwise inside it, the boundary shrinks by d and
// the islands grow by d.
//
// Point lists are parallel arrays of single reals pointing at element 1 (X(i) is x[i - 1]).
// A point whose x is at least 99990 separates contours; the outputs write the separator as
// (99999, 99999). Results of a size that only the input bounds (the offset of one contour,
// the merged result) are returned in vectors, which grow as needed.
//
// Work tables (process-wide, fixed, reused by every call), and how they end when full:
//   the current input contour    20000 points   "nb > 20000 in cur11s"
//   the raw offset with its tags 20000 points   more than 19950: "mb > 20000"
//   the pieces of one offset     500            "n > 500"
//   the result store             20000 points, 500 pieces: "m > 20000"
//   the merge's sub-pieces       20000 points, 2000 sub-pieces: the table check's fatal
//                                report ("Table split points overflow, ...", "Table split
//                                pieces overflow, ...")
//   the samples of a corner arc  999            sampling stops there
// A contour that cannot be closed stops the program with "no closing contour". Every stop
// writes its text and a line end on the console and ends the run with exit code 0, without
// the error trail's normal end (curves::console_stop).
#pragma once

#include <vector>

namespace curves {

constexpr int kContourPoints = 20000;   // the current input contour
constexpr int kRawOffsetPoints = 20000; // the raw offset
constexpr int kRawOffsetLimit = 19950;  // more raw points than this stop the program
constexpr int kOffsetPieces = 500;      // pieces of one contour's offset
constexpr int kStorePoints = 20000;     // the result store
constexpr int kStorePieces = 500;
constexpr int kSplitPoints = 20000;     // the merge's sub-pieces
constexpr int kSplitPieces = 2000;
constexpr int kArcSamples = 999;        // kept samples of one corner arc
constexpr int kArcPoints = kArcSamples + 2;

// The offset region's boundary of the contours X, Y (n values, each contour followed by a
// separator; a contour without a separator after it is not processed): closed contours,
// each followed by (99999, 99999) when there are several, a single contour without one; m
// values in xo, yo. Consecutive equal points count once; a contour whose ends are less than
// 0.2 apart is closed by its first point, one whose ends are 0.2 or more apart stops the
// program. A counter-clockwise contour whose offset vanishes makes the whole result empty
// (m = 0), a clockwise one contributes nothing. When the merge of the offsets fails, the
// whole offset is made again with d + 0.05; a second failure stops the program. A distance
// of 0 or less gives m = 0.
void cur11s(float d, int n, const float* x, const float* y, int& m, std::vector<float>& xo, std::vector<float>& yo);

// The offset of one contour P(1..n) with orientation o (1: its inside lies to its left) by
// d to its left: closed contours, each followed by a separator, r values (0 when the offset
// vanished). Nothing happens, r and the outputs are left as they are, unless d > 0. When a
// chain of the offset cannot be closed the offset is made again once with d + 0.05; a
// second failure stops the program with "no closing contour".
void offcon(int o, float d, int n, const float* x, const float* y, int& r, std::vector<float>& xo,
            std::vector<float>& yo);

// The merge of k closed contours stored one after the other in X, Y (m points, contour j
// ending at point ends(j)): each contour is split where it crosses another; a piece of a
// counter-clockwise contour is kept when as many counter-clockwise as clockwise other
// contours contain it, a piece of a clockwise contour when more counter-clockwise ones do;
// the kept pieces are chained into closed contours, each followed by a separator. One
// contour is copied unchanged (without a separator). fail = 1 when a chain cannot be
// closed (the output then holds what was chained so far).
void mrgcon(int m, int k, const float* x, const float* y, const int* ends, int& r, std::vector<float>& xo,
            std::vector<float>& yo, int& fail);

// The orientation of a contour: 1 when its inside lies to its left, -1 otherwise. A d that
// is not positive is set to 0.2; the midpoints of segments offset by min(0.1 d, 1) to their
// left are tested (every segment, or every trunc(0.1 n)-th one above 50 points; segments
// shorter than 0.1 are passed over): -1 when fewer fall inside than outside, else 1.
int oripol(int n, const float* x, const float* y, float& d);

// The points of the arc from A to B around the centre K with radius r, in the short turn
// from A to B: A, the samples of the circle taken every 2 acos(1 - tol/r) that lie on the
// arc (at most 999), from the one nearest to A, then B; n points (A and B alone when A, B
// and K are collinear). When r < tol, tol is set to r. The arrays hold kArcPoints points.
void arccor(float& tol, float kx, float ky, float r, float ax, float ay, float bx, float by, int& n, float* x,
            float* y);

// Whether the contour comes nearer to Q than d - 1.2 tol (within that in x and in y too):
// hit = 1 and H the contour point found on the first such segment (its foot, or its first
// point where Q has no foot on it), else hit = 0 and H = (10000000, 10000000).
void prxcon(float tol, int n, const float* x, const float* y, float qx, float qy, float d, int& hit, float& hx,
            float& hy);

// Whether the contour enters the band of half-width d - 0.02 around the chord AB (flag 1),
// and amin, the smallest angle between the chord and the contour's segments. A chord
// shorter than min(0.1 d, 1) is not tested (flag 0, amin = 100).
void chdval(int& flag, float d, int n, const float* x, const float* y, float ax, float ay, float bx, float by,
            float& amin);

// Whether point i of V(1..r) comes back within 0.05 of one of the w segments before it
// (or, near the start of the list, of those at its end): loop = 1.
void lopchk(int r, int w, const float* x, const float* y, int i, int& loop);

// Sorts the points by increasing distance from P (straight insertion; equal distances keep
// their order).
void triprx(float px, float py, int n, float* x, float* y);

// What the last cur11s call did beyond its result, for the tests: how often a chain of an
// offset could not be closed (each made the offset again with 0.05 more) and whether the
// merge failed once (the whole offset made again with 0.05 more).
struct OffsetTrace {
  int chain_retries = 0;
  int merge_retries = 0;
};
const OffsetTrace& last_offset_trace();

}  // namespace curves
