// The NURBS net store: the control net of one NURBS surface, p x q poles, each with three
// coordinates and a weight. One net at a time, process-wide.
//
// Poles are numbered in the order they are read, k = 1..p*q. Poles 1 to 100000 stay in
// memory (x, y, z widened to double precision, the weight as read, single precision; a
// fixed table, so loading allocates nothing). A pole k beyond 100000 goes to the direct
// scratch file on unit 54, record k - 100000: 16 bytes, x at offset 0, y at 4, z at 8 and
// the weight at 12, each a 4-byte little-endian real, records numbered from 1, no header.
// The caller opens unit 54 as a direct file of 16-byte records before it loads a net of
// more than 100000 poles; the store never opens or closes it, and a net that fits in
// memory never touches it.
//
// The accessors address a pole by (i, j), i = 0..p-1 and j = 0..q-1, and find it at
// k = (j + origin - 1) * p + origin + i, the origin being 1 once a net is loaded, that is
// k = j * p + i + 1.
//
// Read errors, the end of an input file and errors of the scratch file end the run with the
// unit layer's run-time error (one standard-error line, exit code 1).
//
// An (i, j) outside the loaded net, or a coordinate number other than 1 to 3, would address
// memory outside the net's tables: it ends the run with the fatal report of a table
// overflow of the routine, "Table NurbsNet overflow, index=% > max=%" with i and p - 1 (or,
// for a good i, j and q - 1), or "Table coordinate overflow, index=% > max=%" with c and 3.
// A net with p <= 0 or q <= 0 holds no pole.
#pragma once

namespace curves {

constexpr int kNurbsMemoryPoles = 100000;
constexpr int kNurbsScratchUnit = 54;
constexpr int kNurbsScratchRecordLength = 16;

// Reads p*q lines of free-format text from the formatted unit, each with the four reals
// x, y, z and w, into the net.
void linurb(int p, int q, int unit);

// Reads p*q records of 16 bytes (x, y, z, w as 4-byte reals) from the direct unit: before
// each read the record counter is incremented and the record with that number is read, so
// the counter ends at its first value plus p*q.
void linurd(int p, int q, int unit, int& record);

// Coordinate c (1 = x, 2 = y, 3 = z) of pole (i, j), as a single real.
float crdnur(int i, int j, int c);
// The weight of pole (i, j).
float poinur(int i, int j);
// All four values of pole (i, j), as single reals.
void polnur(int i, int j, float& x, float& y, float& z, float& w);

// The dimensions of the loaded net (0, 0 before the first load).
int nurbs_net_p();
int nurbs_net_q();

}  // namespace curves
