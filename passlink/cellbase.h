// The cell base and the tool-height queries of passlink.
//
// The part comes as planar facets grouped into boxed cells, in two typed direct record files
// of the work zone:
//   base.dim, descriptor "15R": record 1 word 1 = N, the number of records; records 2 to N
//     are the cells: w1 first value index in base.res, w2 the index just after its last
//     value (both packed record numbers: when negative, the second word is w12 or w13),
//     w3..w8 the box xmin, xmax, ymin, ymax, zmin, zmax (CAD frame), w9 the thickness,
//     w10 carried along, w11 the part entity of the cell;
//   base.res, descriptor "1R": one real per record. A cell's values are facets, each the
//     count m, the normal (nx, ny, nz) and m points (x, y, z), the ring closed (its first
//     point repeated at the end); a point whose x exceeds 90000 is a marker.
// Everything is held in memory: the cells with their box, thickness (times the zone scale)
// and decoded indices, and every value. A cell whose part entity is not in state 1 is
// disabled (its first index is 0). The facets are transformed once into the CALCUL frame
// (frame slot 3, the operation's view with the zone scale) when the tool is set up.
//
// A height is that of the corner-circle centre of the tool (corner radius R = r +
// enlargement + the cell's thickness, flat radius e) positioned from above: facet interiors
// offset by the tool give section segments along the query's section line, facet edges
// sampled into spheres (or torus elements) give the contacts with edges and corners; the
// height is the highest of all, -99999 when nothing lies under the tool.
//
// The work tables hold at most 20000 section segments and 150000 contact elements; a query
// that would exceed either writes a console line ("ncermax " for the elements, "nsegmax "
// for the segments) and reports the overflow. With more than 19000 segments held, the
// operator is asked to go on (one line read when the standard input is a terminal, at most
// once per query).
#pragma once

#include <string>
#include <vector>

namespace passlink {

inline constexpr float kNothingUnder = -99999.0f;  // no facet under the tool
inline constexpr int kMaxSegments = 20000;
inline constexpr int kSegmentPause = 19000;
inline constexpr int kMaxElements = 150000;
inline constexpr float kDefaultMargin = 0.06f;
// A profile holds at most this many points: one that would hold more (its ends too far apart
// for its step) writes the console line "nptmax " and reports the overflow (count 0), as a
// full table does.
inline constexpr int kMaxProfilePoints = 1000000;

struct Point3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// ---- Loading -----------------------------------------------------------------------------

// inibase: opens $ZLMZONE/base.dim and base.res on the two units and loads the base; the
// entity records come from the part base. status 0, or 1 after the console report: the
// three lines and the operator pause when a file is missing or N < 2; one line naming the
// cell when a cell's counts or indices do not fit the files or its entity cannot be read.
void inibase(int dim_handle, int res_handle, int& status);

// Every box, thickness (times the zone scale), normal and point of the cells is finite and
// within the values passlink carries (kValueLimit, passlink/lnkmain.h): a base holding one
// that is not fails the loading with a console line naming the cell and the value.

// After iniout: false, with the reason, when a facet point, normal or cell box taken into
// the query frame (the view with the zone scale) is not a value passlink carries.
bool query_frame_carried(std::string& reason);

// The number of records N of base.dim as loaded (cells 2 to N); 0 before loading.
int cell_records();

// licel: cell k (2 to N): first (0 when disabled) and end index, box, thickness (zone
// units), w10, entity. A cell outside 2 to N gives first = end = 0.
void licel(int cell, int& first, int& end, float box[6], float& thickness, int& w10, int& entity);
// lipol: reads the facet at value `index` (its points, flat x, y, z, and its normal in the
// CAD frame) and advances index past it. count 0 when no facet fits there.
void lipol(std::vector<float>& points, int& count, int& index, float normal[3]);
// lival, livali: value `index` (1-based), as a real and truncated; 0 outside the values.
void lival(float& value, int index);
void livali(int& value, int index);

// ---- Tool set-up and margin --------------------------------------------------------------

// iniout: keeps the corner radius and torus offset, loads the view (livue), transforms the
// facets into the query frame and builds the spatial index over them (none when the frame
// takes a value beyond those passlink carries: the queries then scan every cell and facet).
void iniout(float corner_radius, float torus_offset, int operation);
// livue: frame slot 3 from the operation's view file (earlier tool file name, ".mul") with
// the zone scale.
void livue(int operation);
void setmrg(float margin);
float section_margin();

// ---- Queries -----------------------------------------------------------------------------

// calhpt: tool height at (x, y); status 1 (height -99999) after a table overflow.
void calhpt(float x, float y, float enlargement, float& height, int& status);
// calprf: tool-height profile from (x1, y1) to (x2, y2); count 0 after an overflow.
void calprf(float x1, float y1, float x2, float y2, float enlargement, float step, std::vector<Point3>& points,
            int& count);
// calzmx: the highest height of the profile, samples with nothing under the tool counting as
// the default; the default for an empty profile.
void calzmx(float x1, float y1, float x2, float y2, float& height, float dflt, float enlargement, float step,
            std::vector<Point3>& work);
// chkbas: accepts (1) or refuses (0) a low-link profile of n points and shapes it.
void chkbas(float safe, std::vector<Point3>& points, int n, int& accepted, int flag);
// chkbs2: the variant that raises only the inner heights, to the lower end's height, after
// the checks, and then adds 0.1 to them.
void chkbs2(float safe, std::vector<Point3>& points, int n, int& accepted, int flag);

// ---- Frames ------------------------------------------------------------------------------

// A segment frame: across = dy x - dx y, along = dx x + dy y, z unchanged; `none` leaves a
// point unchanged (across = x, along = y).
struct LocalFrame {
  bool none = true;
  float dx = 0.0f, dy = 1.0f;
};
void creloc(float x1, float y1, float x2, float y2, LocalFrame& frame);
void trfloc(const LocalFrame& frame, const float in[3], float out[3]);
void triloc(const LocalFrame& frame, const float in[3], float out[3]);
// trfvue / trivue: a point / a direction from the CAD frame into the query frame.
void trfvue(const float in[3], float out[3]);
void trivue(const float in[3], float out[3]);
// boxvue: the box (xmin, xmax, ymin, ymax, zmin, zmax) of a box's corners taken through the
// frame (four corners, all eight when one of the four changes its z by more than 0.001).
void boxvue(const float box[6], const LocalFrame& frame, float out[6]);
// boxmaj: widens a box to hold the point.
void boxmaj(float box[6], const float p[3]);
void cpypt(const float in[3], float out[3]);
void setpt(float x, float y, float z, float out[3]);

// ---- Query pieces (exposed for their tests) ----------------------------------------------

struct SectionSegment {
  float t1, z1, t2, z2;
};
// intsgl: the crossing of the edge a-b (across, along, z) with the line across = c.
bool intsgl(const float a[3], const float b[3], float c, float& t, float& z);
// intpol: the section segments of a ring (flat across, along, z) with the line across = c.
void intpol(const std::vector<float>& ring, float c, std::vector<SectionSegment>& out);
// hausec: the highest section segment height at abscissa t (-99999 when none spans it).
float hausec(const std::vector<SectionSegment>& segments, float t);
// The parts calcer cuts an edge into at a sampling step: floor(length / step) + 1 in float
// (length the float root of the squared length l2), at most 1000000 (at least -1000000 for a
// step that is not positive, which calcer never has). EdgeCuts holds, for the step, the
// squared lengths between which the count is certain without the root.
struct EdgeCuts {
  float step = 1.0f;
  float lo[3] = {}, hi[3] = {};
};
EdgeCuts edge_cuts(float step);
int edge_parts(float l2, const EdgeCuts& cuts);

// ---- Routines with no caller in the program ---------------------------------------------

// ecbase: a dump of the base as the tool-path file outil900.res (header 2, 0): every facet
// of an enabled cell offset by the tool (corner radius, torus offset), code -2, a marker
// line (99999, 99999, 99999) with code 9999 after every facet and for every marker point;
// and one console line per cell: xmin, xmax, ymin, ymax, first, end, entity, number.
void ecbase(int handle, float corner_radius, float torus_offset);

// finpnt: the point of the base (query frame) nearest to p within radius + 10; false when
// none lies that close.
bool finpnt(const float p[3], float radius, float nearest[3], float& distance);
// prcpol: the point of a ring's edges nearest to p.
void prcpol(const std::vector<float>& ring, const float p[3], float nearest[3], float& distance);
float dstpnt(const float a[3], const float b[3]);
// prjnor: p projected onto the plane through q with unit normal n.
void prjnor(const float p[3], const float q[3], const float n[3], float out[3]);
// calrep: an orthonormal frame (rows u, v, n) whose third axis is the unit normal.
void calrep(const float n[3], float m[9]);
// trsmat: the transpose of a 3x3 matrix.
void trsmat(const float m[9], float out[9]);
// trfpol: the ring's points taken through the matrix (out = m p).
void trfpol(const float m[9], const std::vector<float>& ring, std::vector<float>& out);
void cpval3(const float in[3], float out[3]);
void getpt(const std::vector<float>& a, int i, float p[3]);
void getpti(const std::vector<float>& a, int i, float& x, float& y, float& z);
void cpyptn(const std::vector<float>& a, int i, std::vector<float>& b, int j);
void cpyptt(const std::vector<float>& a, std::vector<float>& b, int n);
void setptn(std::vector<float>& a, int i, float x, float y, float z);
void putptn(std::vector<float>& a, int i, const float p[3]);

// For the tests: forget the loaded base and the tool.
void reset_cellbase();
// The selection of the queries: the facets of the buckets of the spatial index that the
// query's band meets (false, at start), or every cell and facet in turn (true, the reference
// the index is checked against). Both give the same heights, bit for bit.
void set_full_scan(bool full);

}  // namespace passlink
