// Matrices and coordinate frames.
//
// Matrix4: 16 floats in row order (m[4 i + j] is row i, column j), used with row vectors: a
// point p = (x, y, z) becomes p' = p x M, that is
//   x' = x m0 + y m4 + z m8 + m12,  y' = x m1 + y m5 + z m9 + m13,  z' = x m2 + y m6 + z m10 + m14;
// a vector uses the upper 3x3 block only. In a product A x B, A is applied first.
//
// The frame table: eight numbered frame slots, process-wide, through which the programs load
// frames from names and files and carry points and vectors between any slot and the
// computation frame (slot 3, CALCUL). Initial content:
//   1 "CAD"      defined, loaded, identity     identity matrices
//   2 "MACHINE"  defined, identity             identity matrices (loaded on first need from
//                                              the zone's axis-system file, kind 1022)
//   3 "CALCUL"   defined                       identity matrices
//   4 to 8       empty                         zero matrices
// The transforms work only once CALCUL is loaded. The computation programs load the
// operation's view file into slot 3 with the zone scale.
//
// Frame files (text, CR LF or LF): a first line (a title or a flag, ignored), then the
// matrix and then its inverse; in the 4x4 form 4 + 4 lines of four numbers, line i holding
// m[i], m[i+4], m[i+8], m[i+12] (one output coordinate per line, as in the view and
// axis-system files); in the 3x3 form 3 + 3 lines of three numbers m[i], m[i+4], m[i+8], the
// translation staying 0. Lines are read with at most 127 characters, the rest of a longer
// line being taken as the next line. The only messages are "cannot open %s" and
// "read error %s" through the warning hook; a missing frame file is silent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_stream.h"

namespace zonedata {

// Coordinates at or above this value are markers, never points.
constexpr float MARKER_LIMIT = 90000.0f;

struct Matrix4 {
  float m[16];
};

// An axis-aligned box: xmin, xmax, ymin, ymax, zmin, zmax.
struct Box6 {
  float xmin, xmax, ymin, ymax, zmin, zmax;
};

// ---------------------------------------------------------------------------------------
// Matrix and vector routines (each returns 0 unless said otherwise).

int matrix_identity(Matrix4& m);
int matrix_copy(Matrix4& dst, const Matrix4& src);
// r = a x b, every element summed in double precision; r may be a or b.
int matrix_product(const Matrix4& a, const Matrix4& b, Matrix4& r);
// 1 when every pair of elements is fuzzy_equal (a's element first), 0 otherwise or when
// either matrix is null.
int matrix_equal(const Matrix4* a, const Matrix4* b);
// The inverse of an affine matrix (last column 0, 0, 0, 1) by cofactors: the adjugate
// divided by the determinant of the upper-left 3x3 block; r may be m. A matrix whose
// determinant is 0 has no inverse: -1, r untouched.
int matrix_inverse(const Matrix4& m, Matrix4& r);
// m := m x Rx(a) x Ry(b) x Rz(c) (radians), where Rx(a) is the identity with m5 = cos a,
// m6 = sin a, m9 = -sin a, m10 = cos a; Ry(b) the identity with m0 = cos b, m2 = -sin b,
// m8 = sin b, m10 = cos b; Rz(c) the identity with m0 = cos c, m1 = sin c, m4 = -sin c,
// m5 = cos c.
int matrix_rotate_xyz(Matrix4& m, double a, double b, double c);
// Recovers three angles. flag != 0: the convention of matrix_rotate_xyz applied to the
// identity (a = atan2(m6, m10), b = atan2(-m2, k), c = atan2(m1, m0)); flag 0: the
// transposed convention, that is m = Rz(c) x Ry(b) x Rx(a) (a = atan2(-m9, m10),
// b = atan2(m8, k), c = atan2(-m4, m0)); k is m10 / cos a, or (-)m6 (m9) / sin a when
// pi/4 < |a| < 3 pi/4.
int matrix_angles(const Matrix4& m, double& a, double& b, double& c, int flag);

// p' = p x M with translation (out may be p); v' = v x M without it (out may be v).
int transform_point(const float p[3], const Matrix4& m, float out[3]);
int transform_vector(const float v[3], const Matrix4& m, float out[3]);
int vector_add(float a[3], const float b[3]);  // a += b
int vector_sub(float a[3], const float b[3]);  // a -= b
// The enclosing box of a transformed box (out may be box): the corner (xmin, ymin, zmin)
// goes as a point and the three edges as vectors; per axis the minimum is the corner plus
// the edges' negative components and the maximum the corner plus their positive ones.
int transform_box(const Box6& box, const Matrix4& m, Box6& out);

// When |a| >= 1e-6, true when |a - b| < 1e-6 |a|; otherwise true when |b| < 1e-6.
bool fuzzy_equal(double a, double b);
// Four or six pairs, each |a - b| < 1e-6.
bool fuzzy_equal4(const float a[4], const float b[4]);
bool fuzzy_equal_box(const Box6& a, const Box6& b);

// ---------------------------------------------------------------------------------------
// The frame table.

enum FrameFlags : int {
  FRAME_DEFINED = 1,            // the slot has a definition
  FRAME_LOADED = 2,             // its matrices are valid
  FRAME_IDENTITY = 4,           // its matrix equals the identity (fuzzy comparison)
  FRAME_TOCALCUL_IDENTITY = 8,  // its slot-to-CALCUL matrix equals the identity
};

constexpr int kFrameSlots = 8;
constexpr int kFrameNameSize = 128;  // up to 127 characters and a terminator
constexpr int FRAME_CAD = 1;
constexpr int FRAME_MACHINE = 2;
constexpr int FRAME_CALCUL = 3;

struct FrameSlot {
  char name[kFrameNameSize];
  int flags;
  Matrix4 matrix;      // slot frame to reference frame
  Matrix4 inverse;     // reference frame to slot frame
  Matrix4 toCalcul;    // matrix x CALCUL.inverse: slot frame to computation frame
  Matrix4 fromCalcul;  // CALCUL.matrix x inverse: computation frame to slot frame
};

struct FrameTable {
  FrameSlot slots[kFrameSlots];  // public numbers 1 to 8 are slots[0] to slots[7]
};

// The process-wide table, for inspection.
const FrameTable& frame_table();
// Slot n (1 to 8); null outside.
const FrameSlot* frame_slot(int n);

// Frame routines: slot numbers 1 to 8; each returns 0 or -1.

// Defines slot n from a name (load_frame), then update_frames.
int set_frame(int n, std::string_view name);
// Defines slot n from a name, then scale_frame with the factor s.
int set_frame_scaled(int n, double s, std::string_view name);
// Takes the matrix and its inverse (32 floats: matrix, then inverse), sets defined and
// loaded and the identity flag by comparison, then update_frames.
int set_frame_matrices(int n, const float matrices[32]);
int set_frame_matrices(int n, const Matrix4& matrix, const Matrix4& inverse);
// Copy slot n's toCalcul or fromCalcul; when slot n or CALCUL is not loaded, m becomes the
// identity and the result is -1 (n outside 1 to 8: -1, m untouched).
int get_frame_to_calcul(int n, Matrix4& m);
int get_calcul_to_frame(int n, Matrix4& m);

// In-place transforms between slot n and CALCUL: -1 for n outside 1 to 8 or when slot n or
// CALCUL is not loaded, otherwise 0. Nothing changes when the slot's toCalcul is the
// identity. A single point or vector whose x is above MARKER_LIMIT (strictly) is left as it
// is; the counted forms skip every triple whose x is at or above MARKER_LIMIT. Points use
// the full composite, vectors its 3x3 block.
int point_to_calcul(int n, float p[3]);
int point_from_calcul(int n, float p[3]);
int vector_to_calcul(int n, float v[3]);
int vector_from_calcul(int n, float v[3]);
int points_to_calcul(int n, std::int16_t count, float* xyz);
int points_from_calcul(int n, std::int16_t count, float* xyz);
int vectors_to_calcul(int n, std::int16_t count, float* xyz);
int vectors_from_calcul(int n, std::int16_t count, float* xyz);

// Internal steps, public for the tests and the file readers.
// Read a frame file into slot n: 3x3 form, 4x4 form (falling back on the 3x3 form when a
// line does not give four numbers).
int read_frame3(std::string_view path, int n);
int read_frame4(std::string_view path, int n);
// "CAO" or "CAD": the identity frame; "MACHINE": the zone's axis-system file (kind 1022)
// when it exists, else the identity frame; any other name: the path of a frame file.
int load_frame(int n, std::string_view name);
// After slot n changed: loads slot 2 on first need, then refreshes the composites (of every
// loaded slot when n is CALCUL, of slot n otherwise, and only while CALCUL is loaded).
int update_frames(int n);
// Makes coordinates in slot n's frame s times larger, with the steps of update_frames.
int scale_frame(int n, double s);

// ---------------------------------------------------------------------------------------
// Routines for the computation programs: every argument by reference, the status last;
// names are text buffers with their length, trailing bytes 0 to 32 dropped.

// Slot 1 cannot be redefined: nothing happens and the status stays as it was. Slot 0 asks
// for a free slot: the first of slots 4 to 8 not defined is taken and returned in `slot`;
// when all five are defined, `slot` becomes 9 and the status -1. Otherwise set_frame (or
// set_frame_scaled with s widened) with its result in the status. A name of 128 characters
// or more is refused with status -1 (the table and `slot` unchanged).
void frame_set_f(int& slot, const char* name, int name_length, int& status);
void frame_set_scaled_f(int& slot, const float& s, const char* name, int name_length, int& status);
void frame_matrix_to_f(const int& slot, Matrix4& m, int& status);
void frame_matrix_from_f(const int& slot, Matrix4& m, int& status);
// Copy the triple to out and transform the copy.
void frame_point_to_f(const int& slot, const float in[3], float out[3], int& status);
void frame_point_from_f(const int& slot, const float in[3], float out[3], int& status);
void frame_vector_to_f(const int& slot, const float in[3], float out[3], int& status);
void frame_vector_from_f(const int& slot, const float in[3], float out[3], int& status);
// Copy n triples to out and transform them (all n of them, in runs of at most 32767).
void frame_points_to_f(const int& slot, const int& n, const float* in, float* out, int& status);
void frame_points_from_f(const int& slot, const int& n, const float* in, float* out, int& status);
void frame_vectors_to_f(const int& slot, const int& n, const float* in, float* out, int& status);
void frame_vectors_from_f(const int& slot, const int& n, const float* in, float* out, int& status);

// ---------------------------------------------------------------------------------------
// Text helpers shared by the frame, view and axis-system readers.

// Reads the numbers of one line as consecutive "%f" fields (white space between them, the
// C spelling of a real, never the locale's); stops at the first field that does not read.
// Converted values are stored as they are read; returns how many were.
int scan_floats(std::string_view line, float* out, int count);

// The lines of a frame, view or axis-system file (CR LF or LF), each cut into pieces of at
// most 127 characters.
class FrameTextReader {
 public:
  bool open(std::string_view path) { return reader_.open(path); }
  // The next piece; false at the end, on a read error or for a line longer than the
  // text reader takes.
  bool next(std::string& line);
  void close() { reader_.close(); }

 private:
  platform::TextReader reader_;
};

// Reads `lines` lines of `width` numbers (at most 4) into the matrix, line i holding m[i],
// m[i+4], ...; false at the first line that does not give them (the numbers of that line
// that did read are stored).
bool read_matrix_lines(FrameTextReader& reader, Matrix4& m, int lines, int width);

}  // namespace zonedata
