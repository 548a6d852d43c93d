// The selection of one pass: its tables, its settings, the resampling, the slope and
// three-dimensional tests, the run and gap filters, the run boundaries and its output.
//
// A pass is a list of points (u, z) along a section at the pass coordinate w. It is
// resampled (echpass) into ResampledPass, where every point carries a keep flag K and a mark
// flag E (the points that are written when kept). marqpente keeps the points of steep
// segments (T >= 0) or of flat ones (T < 0); the three-dimensional test (calmes3d) measures,
// at every kept point, the plane through the pass direction and the nearest point of the two
// map sections next to the pass, and the modes act on the points whose measure exceeds
// their limit; the filters drop kept runs shorter than L and bridge gaps shorter than G;
// the run boundaries are marked; write_pass writes the pass.
//
// Tables (indexes from 1) keep their capacities; a point beyond one is the numbered error
// 100 of the error trail ("InputPass: more than 30000 points", "ResampledPass: more than
// 500000 points").
#pragma once

#include <cstdint>
#include <vector>

#include "slopesel/clearmap.h"

namespace slopesel {

// The factor that turns degrees into radians (the 4-byte real 0x3C8EE7A7, 3.14 / 180).
inline constexpr float kDegree = 0.017444445f;

// The measure kinds of the three-dimensional test.
inline constexpr int MEASURE_SLOPE = 1;   // the sine of the plane's slope
inline constexpr int MEASURE_ACROSS = 2;  // |nx| / h, the normal's share across the passes
inline constexpr float kNoMeasure = 9999.0f;

// ---------------------------------------------------------------------------------------
// Settings.

struct ModeFiles {
  bool optimisation = false;  // $TMP/modopt.tmp
  bool finishing = false;     // $TMP/modfin.tmp
  bool flat = false;          // $TMP/modpla.tmp
};

struct Selection {
  int operation = 0;  // n = P(2) truncated
  float R = 0.0f;     // P(7)
  float c = 0.0f;     // P(20)
  float H = 0.0f;     // clearance height: points at or above it are never kept
  float V = 0.0f;     // lift level: pass heights above V - 1 are read as V + 1
  float T = 0.0f;     // slope limit; negative: flat portions are kept
  float L = 0.0f;     // shortest kept run
  float S = 0.5f;     // resampling step
  float G = 0.1f;     // longest bridged gap
  bool test3d = false;
  float r2 = 0.0f, hw = 0.0f, m = 0.0f;  // search radius squared, window half-width, limit
  int k = 0;                             // measure kind
  float t1 = 0.0f;                       // segment slope limit of kind 1
  ModeFiles modes;
};

// The settings from the operation parameters (P[0] is parameter 1) and the mode files:
//   n = P(2), R = P(7), c = P(20), H = P(18), V = 0, T = tan(P(45) x kDegree); the test on
//   when P(9) <= 0.05 and R <= 2; L = min(1, P(3) + P(10)), S = 0.5, G = 0.1; then the modes
//   in this order, each over what the one before set:
//     optimisation  L = 2R, r2 = (1.5R)^2, hw = 2.5R, m = 0.6, k = 2
//     finishing     hw = 2R, m = (1.8R)^2, k = 2, T = 0, and r2 = (1.8R)^2 when no mode
//                   before set one (without a radius no neighbour would ever be found and
//                   every tested point would be raised)
//     flat          r2 = (3R)^2, hw = 2.5 max(R, 0.1), m = sin((A + 2) x kDegree), k = 1,
//                   T = -tan((A + 2) x kDegree), t1 = tan((A + 2) x kDegree), the test on,
//                   S = 0.1 when P(113) is not 0.
Selection configure(const float* P, const ModeFiles& modes);

// The safety height s of the operation, when found: H = s + 0.2, V = s + 2c. When none is
// found H stays P(18) and V is read as P(18) - 0.2 + 2c, as if P(18) were the clearance
// height s + 0.2 (a lift level of 0 would read every pass height above -1 as 1.0).
void apply_safety_height(Selection& s, bool found, float height);

// ---------------------------------------------------------------------------------------
// Tables.

// InputPass: the pass as read, up to 30,000 points.
class InputPass {
 public:
  static constexpr int kCapacity = 30000;
  int count = 0;
  float& u(int i) { return u_[std::size_t(i - 1)]; }
  float& z(int i) { return z_[std::size_t(i - 1)]; }
  float u(int i) const { return u_[std::size_t(i - 1)]; }
  float z(int i) const { return z_[std::size_t(i - 1)]; }
  void clear() { count = 0; }
  // Appends a point; the one after the capacity is the numbered error 100.
  void append(float u, float z);

 private:
  std::vector<float> u_, z_;
};

// ResampledPass: up to 500,000 points, each with u, z, K and E.
class ResampledPass {
 public:
  static constexpr int kCapacity = 500000;
  int count = 0;
  float& u(int i) { return u_[std::size_t(i - 1)]; }
  float& z(int i) { return z_[std::size_t(i - 1)]; }
  std::int8_t& K(int i) { return k_[std::size_t(i - 1)]; }
  std::int8_t& E(int i) { return e_[std::size_t(i - 1)]; }
  float u(int i) const { return u_[std::size_t(i - 1)]; }
  float z(int i) const { return z_[std::size_t(i - 1)]; }
  int K(int i) const { return k_[std::size_t(i - 1)]; }
  int E(int i) const { return e_[std::size_t(i - 1)]; }
  void clear() { count = 0; }
  // Appends a point; one beyond the capacity is the numbered error 100.
  void append(float u, float z, int K, int E);
  // The numbered error 100 unless `more` points still fit.
  void need(long long more) const;

 private:
  std::vector<float> u_, z_;
  std::vector<std::int8_t> k_, e_;
};

// NeighbourSections: the two map sections next to the current pass. Their points (y, z)
// are numbered from 1 for each pass; indexes 1 to 39,999 are held in memory, the others in
// the direct file $TMP/zlmdv3.tmp (unit 12, record length 8: y, z; record number = index).
class NeighbourSections {
 public:
  static constexpr int kMemoryPoints = 39999;
  static constexpr int kOverflowUnit = 12;
  static constexpr int kOverflowRecord = 8;

  struct Entry {
    float coordinate = 0.0f;
    int first = 1;
    int last = 0;
    int start = 1;  // where the walk of calmes3d starts
  };

  explicit NeighbourSections(int memory_points = kMemoryPoints, int overflow_unit = kOverflowUnit);

  // Deletes and creates anew the overflow file (record length 8).
  void open_overflow(const char* name = "$TMP/zlmdv3.tmp");

  // A new pass: both entries empty (coordinate 0), the next index 1.
  void clear();
  // Fills entry e (0 or 1) with section s of the map (an empty entry of coordinate 0 when s
  // names no section): its coordinate, its first index (the next free index), its points,
  // its last index, and its start index set to its first.
  void copy_section(int e, ClearanceMap& map, int s);
  // Stores a point under the next free index and returns it.
  int add_point(float y, float z);
  void point(int index, float& y, float& z) const;

  Entry entry[2];
  // The abscissa of the previous measure of this pass: a measure at a smaller one starts
  // the walk of both sections again from their first points.
  float last_u = 0.0f;
  bool measured = false;

 private:
  int memory_points_;
  int unit_;
  int next_ = 1;
  std::vector<float> y_, z_;
};

// The process-wide tables of the program (never destroyed).
InputPass& input_pass();
ResampledPass& resampled_pass();
NeighbourSections& neighbour_sections();

// ---------------------------------------------------------------------------------------
// Geometry.

// Squared distance of two 3-D points.
float dist2pt(const float P[3], const float Q[3]);
// Unit vector from A to B (the zero vector when they coincide).
void vecunit(const float A[3], const float B[3], float out[3]);
// The squared distance from P to the segment AB and its nearest point: the nearer of A and
// B, replaced by the foot of the perpendicular from P when its parameter along AB lies in
// [0, 1] (a segment of no length has none).
void distseg(const float P[3], const float A[3], const float B[3], float& d2, float Q[3]);
// The measure of the plane spanned by the pass direction d and the unit vector e: n = d x e
// normalised (nx along the pass coordinate, ny along the pass, nz up), h = sqrt(nx^2 +
// ny^2); kind 1: h; kind 2: |nx| / h when h > 0.01, else 9999.0. A degenerate plane (d and
// e parallel or zero) has no normal and gives 0.
float calnorm(const float d[3], const float e[3], int k);
// The measure at the pass point (w, u, z) against the two neighbour sections (see the
// file comment); 9999.0 when no segment point lies closer than sqrt(r2).
float calmes3d(float w, float u, float z, float H, float hw, float r2, NeighbourSections& nb,
               const float d[3], int k, float t1);

// ---------------------------------------------------------------------------------------
// The steps of a pass.

// echpass: resamples the input pass at step S (points at or above H are not subdivided).
void echpass(const InputPass& in, float S, float H, ResampledPass& out);
// marqpente: the keep flags by 2-D slope against T.
void marqpente(ResampledPass& p, float H, float T);
// The three-dimensional test over the kept points, with the actions of the modes.
void select3d(ResampledPass& p, float w, const Selection& s, NeighbourSections& nb);
// Drops every kept run whose length is below L.
void filter_runs(ResampledPass& p, float L);
// Bridges every gap whose length is below G.
void filter_gaps(ResampledPass& p, float G);
// Marks the run boundaries (E) from point 4 to point M - 3.
void mark_bounds(ResampledPass& p);
// Writes the pass to the segmented unit: the start record (w), the kept marked points, a
// GapRecord (u of the point before, 99999.0) before every run but the first, the pass end
// record (99999.0, 99999.0). Points at or above H lose their keep flag first.
void write_pass(int unit, ResampledPass& p, float w, float H);
// The start and end records alone (a pass of fewer than two points).
void write_empty_pass(int unit, float w);

}  // namespace slopesel
