/*
 * Keeps one process-wide table of coordinate frames, each a matrix with its inverse, and carries
 * points and vectors between a frame and the CALCUL frame. Setting a slot fills its matrices and
 * flags, then loads the MACHINE slot if it is still needed and rebuilds the composites toCalcul
 * and fromCalcul; the transforms only read these composites. CALCUL must therefore be loaded
 * before a transform works, and a slot changed through load_frame or the file readers alone keeps
 * old composites until update_frames runs. Points are row vectors multiplied from the left, with
 * the translation in m[12] to m[14], which fixes the order of every product here. The table has no
 * lock, so a change must not overlap another use of it.
 */
#include "zonedata/frames.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/dirs.h"
#include "core/expand.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "zonedata/filekinds.h"

ZLM_IDENT("frames.cpp ZLM")

namespace zonedata {

// scan_floats yields infinities and NaN and narrows large doubles to infinity, which this format
// provides.
static_assert(std::numeric_limits<float>::is_iec559, "frames need IEEE single reals");
// Whole matrices are copied as 16 consecutive floats, for example from the flat array of 32 in
// set_frame_matrices.
static_assert(sizeof(Matrix4) == 16 * sizeof(float), "a matrix is 16 packed floats");

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kLinePiece = 127;  // characters of a line taken at a time

Matrix4 identity_matrix() {
  Matrix4 m;
  matrix_identity(m);
  return m;
}

Matrix4 zero_matrix() {
  Matrix4 m;
  std::fill(std::begin(m.m), std::end(m.m), 0.0f);
  return m;
}

void set_name(FrameSlot& slot, std::string_view name) {
  const std::size_t n = std::min<std::size_t>(name.size(), kFrameNameSize - 1);
  std::memcpy(slot.name, name.data(), n);
  // Clears the whole tail, so no part of a longer former name remains and the text is terminated
  // even when it was cut.
  std::fill(slot.name + n, slot.name + kFrameNameSize, '\0');
}

// The first three slots are built in, but only CAD starts as loaded. MACHINE is loaded on first
// need, and CALCUL waits for a caller to set it; until then no composites are made and the
// transforms return -1.
FrameTable initial_table() {
  FrameTable t;
  for (FrameSlot& s : t.slots) {
    set_name(s, "");
    s.flags = 0;
    s.matrix = s.inverse = s.toCalcul = s.fromCalcul = zero_matrix();
  }
  const Matrix4 id = identity_matrix();
  for (int i = 0; i < 3; ++i) {
    FrameSlot& s = t.slots[i];
    s.matrix = s.inverse = s.toCalcul = s.fromCalcul = id;
  }
  set_name(t.slots[0], "CAD");
  t.slots[0].flags = FRAME_DEFINED | FRAME_LOADED | FRAME_IDENTITY;
  set_name(t.slots[1], "MACHINE");
  t.slots[1].flags = FRAME_DEFINED | FRAME_IDENTITY;
  set_name(t.slots[2], "CALCUL");
  t.slots[2].flags = FRAME_DEFINED;
  return t;
}

// The process-wide table, never destroyed.
FrameTable& table() {
  static FrameTable* t = new FrameTable(initial_table());
  return *t;
}

bool valid_slot(int n) { return n >= 1 && n <= kFrameSlots; }
// Slot numbers start at 1 and array indexes at 0. Nothing is checked here: callers test valid_slot
// first.
FrameSlot& slot_of(int n) { return table().slots[n - 1]; }
bool is_loaded(int n) { return (slot_of(n).flags & FRAME_LOADED) != 0; }

void set_flag(FrameSlot& s, int flag, bool on) {
  if (on)
    s.flags |= flag;
  else
    s.flags &= ~flag;
}

bool is_identity(const Matrix4& m) {
  const Matrix4 id = identity_matrix();
  return matrix_equal(&m, &id) == 1;
}

// The slot becomes the identity frame with the given name.
void make_identity_frame(FrameSlot& s, std::string_view name) {
  s.matrix = s.inverse = identity_matrix();
  // Assigned outright, which also drops FRAME_TOCALCUL_IDENTITY: the composites are stale until
  // refresh_composites runs, and must not be skipped as identity on the strength of the old frame.
  s.flags = FRAME_DEFINED | FRAME_LOADED | FRAME_IDENTITY;
  set_name(s, name);
}

// The name of the zone's axis-system file: the pattern of kind 1022 expanded in place in
// 128 characters (a failed expansion leaves the text as it stands).
std::string machine_file_name() {
  const std::string pattern = file_kind_pattern(kZoneAxisSystemKind);
  char buffer[kFrameNameSize];
  const std::size_t n = std::min<std::size_t>(pattern.size(), kFrameNameSize - 1);
  std::memcpy(buffer, pattern.data(), n);
  buffer[n] = '\0';
  core::expand_path_c(buffer, kFrameNameSize);
  return buffer;
}

bool exists(std::string_view path) { return core::file_exists(std::string(path).c_str()) != 0; }

void compose(FrameSlot& s, const FrameSlot& calcul) {
  // A row vector meets the left matrix first: through the slot's matrix, then through CALCUL's
  // inverse. With a slot shifted by 10 in x and CALCUL by 4, toCalcul shifts by 6 and fromCalcul
  // by -6. The inverses are used as given, so a pair that does not match makes the two ways fail
  // to undo each other.
  matrix_product(s.matrix, calcul.inverse, s.toCalcul);
  matrix_product(calcul.matrix, s.inverse, s.fromCalcul);
  set_flag(s, FRAME_TOCALCUL_IDENTITY, is_identity(s.toCalcul));
}

// Step 1 of update_frames: slot 2 on first need.
void load_machine_on_need(int n) {
  // A call for slot 2 itself does not trigger the load, and once the slot is loaded the file is
  // not looked at again.
  if (n == FRAME_MACHINE || is_loaded(FRAME_MACHINE)) return;
  const std::string name = machine_file_name();
  // Without a file the slot becomes a loaded identity frame and stays so. A file that is there but
  // does not read leaves the slot unloaded, so the next call tries again.
  if (exists(name))
    set_frame(FRAME_MACHINE, name);
  else
    make_identity_frame(slot_of(FRAME_MACHINE), name);
}

// Steps 2 and 3 of update_frames: the composites.
void refresh_composites(int n) {
  if (!is_loaded(FRAME_CALCUL)) return;
  const FrameSlot& calcul = slot_of(FRAME_CALCUL);
  if (n == FRAME_CALCUL) {
    // A changed CALCUL puts the composites of all loaded slots out of date, whereas another slot
    // affects only its own pair. CALCUL itself passes through compose as both arguments; that
    // works because compose reads matrix and inverse but writes just the composites and a flag.
    for (int i = kFrameSlots; i >= 1; --i) {
      FrameSlot& s = slot_of(i);
      if ((s.flags & FRAME_DEFINED) && (s.flags & FRAME_LOADED)) compose(s, calcul);
    }
  } else if (is_loaded(n)) {
    compose(slot_of(n), calcul);
  }
}

enum class Way { to_calcul, from_calcul };

int transform_one(int n, float p[3], Way way, bool point) {
  if (!valid_slot(n) || !is_loaded(n) || !is_loaded(FRAME_CALCUL)) return -1;
  const FrameSlot& s = slot_of(n);
  // Returning early also keeps the coordinates bit for bit, without rounding.
  if (s.flags & FRAME_TOCALCUL_IDENTITY) return 0;
  // A first coordinate above the limit marks an entry that is no real position, and it must come
  // through unchanged. The test is strict here, while transform_many also skips a value equal to
  // the limit.
  if (p[0] > MARKER_LIMIT) return 0;
  const Matrix4& m = way == Way::to_calcul ? s.toCalcul : s.fromCalcul;
  if (point)
    transform_point(p, m, p);
  else
    transform_vector(p, m, p);
  return 0;
}

int transform_many(int n, std::int16_t count, float* xyz, Way way, bool point) {
  if (!valid_slot(n) || !is_loaded(n) || !is_loaded(FRAME_CALCUL)) return -1;
  const FrameSlot& s = slot_of(n);
  if (s.flags & FRAME_TOCALCUL_IDENTITY) return 0;
  const Matrix4& m = way == Way::to_calcul ? s.toCalcul : s.fromCalcul;
  // A count of zero or less does no work and still returns 0, once the slot checks have passed.
  for (int i = 0; i < count; ++i) {
    float* p = xyz + 3 * i;
    if (p[0] >= MARKER_LIMIT) continue;
    if (point)
      transform_point(p, m, p);
    else
      transform_vector(p, m, p);
  }
  return 0;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool starts_nocase(std::string_view s, std::size_t at, std::string_view word) {
  // Needs at <= s.size(), or the unsigned difference wraps round. The word must be given in lower
  // case, since only the text is lowered.
  if (s.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (lower(s[at + k]) != word[k]) return false;
  return true;
}

// The value of a decimal real that single (and double) precision cannot hold: infinity
// when its magnitude is large, zero when it is small.
float out_of_range_value(std::string_view digits) {
  // For "1e400" the position is 1 and the sum 401, so infinity; for "0.001e-400" it is -3 and the
  // sum -403, so zero. The text comes without its sign, which scan_floats applies afterwards.
  long long position = 0;  // decimal position of the first significant digit
  bool seen = false, point = false;
  std::size_t k = 0;
  for (; k < digits.size() && digits[k] != 'e' && digits[k] != 'E'; ++k) {
    const char c = digits[k];
    if (c == '.') {
      point = true;
    } else if (!seen && c == '0') {
      if (point) --position;
    } else {
      if (!seen && point) --position;
      seen = true;
      if (!point) ++position;
    }
  }
  long long exponent = 0;
  if (k < digits.size()) {
    std::string_view e = digits.substr(k + 1);
    bool negative = false;
    if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
      negative = e[0] == '-';
      e.remove_prefix(1);
    }
    // The cap keeps a very long exponent from overflowing, and is far enough out to decide the
    // sign of the sum for texts of ordinary length.
    for (char c : e) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1000000);
    if (negative) exponent = -exponent;
  }
  return position + exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Matrices and vectors.

int matrix_identity(Matrix4& m) {
  // The diagonal of a 4x4 matrix lies at indexes 0, 5, 10 and 15.
  for (int i = 0; i < 16; ++i) m.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return 0;
}

int matrix_copy(Matrix4& dst, const Matrix4& src) {
  std::memmove(dst.m, src.m, sizeof dst.m);
  return 0;
}

int matrix_product(const Matrix4& a, const Matrix4& b, Matrix4& r) {
  // The result is built apart, so r may be a or b; matrix_rotate_xyz and scale_frame rely on this.
  Matrix4 t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Summed in double and rounded to float once per entry, to limit the error of chained
      // products.
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += double(a.m[4 * i + k]) * double(b.m[4 * k + j]);
      t.m[4 * i + j] = float(sum);
    }
  r = t;
  return 0;
}

int matrix_equal(const Matrix4* a, const Matrix4* b) {
  // A null matrix equals nothing, not even another null.
  if (a == nullptr || b == nullptr) return 0;
  for (int i = 0; i < 16; ++i)
    if (!fuzzy_equal(a->m[i], b->m[i])) return 0;
  return 1;
}

int matrix_inverse(const Matrix4& m, Matrix4& r) {
  const float* a = m.m;
  // Cofactors of the upper-left 3x3 block, c[i][j] for row i, column j.
  float c[3][3];
  // Only the 3x3 block and the translation take part: the matrix is taken to be affine, with 0, 0,
  // 0, 1 in m[3], m[7], m[11] and m[15], and those entries are not read.
  c[0][0] = a[5] * a[10] - a[6] * a[9];
  c[0][1] = -(a[4] * a[10] - a[6] * a[8]);
  c[0][2] = a[4] * a[9] - a[5] * a[8];
  c[1][0] = -(a[1] * a[10] - a[2] * a[9]);
  c[1][1] = a[0] * a[10] - a[2] * a[8];
  c[1][2] = -(a[0] * a[9] - a[1] * a[8]);
  c[2][0] = a[1] * a[6] - a[2] * a[5];
  c[2][1] = -(a[0] * a[6] - a[2] * a[4]);
  c[2][2] = a[0] * a[5] - a[1] * a[4];
  const float det = a[0] * c[0][0] + a[1] * c[0][1] + a[2] * c[0][2];
  // Only an exact zero is refused, and r is then left as it was.
  if (det == 0.0f) return -1;
  Matrix4 t;
  // The inverse block is the adjugate (the transposed cofactors) over the determinant.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t.m[4 * i + j] = c[j][i] / det;
    t.m[4 * i + 3] = 0.0f;
  }
  // The translation is carried back through the inverted block. For a scale of 2 and a shift of 10
  // in x, the inverse has scale 0.5 and shift -5: 1 goes to 12, and 12 * 0.5 - 5 gives 1 again.
  for (int j = 0; j < 3; ++j)
    t.m[12 + j] = -(a[12] * t.m[j] + a[13] * t.m[4 + j] + a[14] * t.m[8 + j]);
  t.m[15] = 1.0f;
  r = t;
  return 0;
}

// Appends turns of a about x, b about y and c about z, in radians, after what m already does. Each
// factor multiplies from the right, so it acts on the result of the ones before. With m the
// identity, a = pi/2 and the others 0, the point (0, 1, 0) goes to (0, 0, 1).
int matrix_rotate_xyz(Matrix4& m, double a, double b, double c) {
  Matrix4 r;
  matrix_identity(r);
  r.m[5] = float(std::cos(a));
  r.m[6] = float(std::sin(a));
  r.m[9] = float(-std::sin(a));
  r.m[10] = float(std::cos(a));
  matrix_product(m, r, m);
  // Reset between the factors, because each fills different entries and would otherwise inherit
  // those of the turn before.
  matrix_identity(r);
  r.m[0] = float(std::cos(b));
  r.m[2] = float(-std::sin(b));
  r.m[8] = float(std::sin(b));
  r.m[10] = float(std::cos(b));
  matrix_product(m, r, m);
  matrix_identity(r);
  r.m[0] = float(std::cos(c));
  r.m[1] = float(std::sin(c));
  r.m[4] = float(-std::sin(c));
  r.m[5] = float(std::cos(c));
  matrix_product(m, r, m);
  return 0;
}

int matrix_angles(const Matrix4& m, double& a, double& b, double& c, int flag) {
  const double m0 = m.m[0], m1 = m.m[1], m2 = m.m[2], m4 = m.m[4], m6 = m.m[6], m8 = m.m[8],
               m9 = m.m[9], m10 = m.m[10];
  double k;
  // A nonzero flag takes the matrix as turns about x, then y, then z, the order matrix_rotate_xyz
  // applies; zero takes it as z, then y, then x. In both cases b comes out between -pi/2 and pi/2,
  // so another triple for the same rotation may be returned than the one it was built from.
  if (flag != 0) {
    a = std::atan2(m6, m10);
    const double abs_a = std::fabs(a);
    // k is the cosine of b, found by dividing out the sine or cosine of a, whichever is larger.
    // The divisor thus stays at about 0.7 or more; at a = pi/2 the cosine would be almost zero.
    k = (abs_a > kPi / 4 && abs_a < 3 * kPi / 4) ? m6 / std::sin(a) : m10 / std::cos(a);
    b = std::atan2(-m2, k);
    c = std::atan2(m1, m0);
  } else {
    a = std::atan2(-m9, m10);
    const double abs_a = std::fabs(a);
    k = (abs_a > kPi / 4 && abs_a < 3 * kPi / 4) ? -(m9 / std::sin(a)) : m10 / std::cos(a);
    b = std::atan2(m8, k);
    c = std::atan2(-m4, m0);
  }
  return 0;
}

int transform_point(const float p[3], const Matrix4& m, float out[3]) {
  // Copied first because callers pass the same array as input and output.
  const float x = p[0], y = p[1], z = p[2];
  const float* a = m.m;
  out[0] = x * a[0] + y * a[4] + z * a[8] + a[12];
  out[1] = x * a[1] + y * a[5] + z * a[9] + a[13];
  out[2] = x * a[2] + y * a[6] + z * a[10] + a[14];
  return 0;
}

int transform_vector(const float v[3], const Matrix4& m, float out[3]) {
  const float x = v[0], y = v[1], z = v[2];
  const float* a = m.m;
  // Directions leave out the translation m[12] to m[14], which is the only difference from
  // transform_point.
  out[0] = x * a[0] + y * a[4] + z * a[8];
  out[1] = x * a[1] + y * a[5] + z * a[9];
  out[2] = x * a[2] + y * a[6] + z * a[10];
  return 0;
}

int vector_add(float a[3], const float b[3]) {
  for (int i = 0; i < 3; ++i) a[i] += b[i];
  return 0;
}

int vector_sub(float a[3], const float b[3]) {
  for (int i = 0; i < 3; ++i) a[i] -= b[i];
  return 0;
}

// Moves one corner as a point and the three edges as vectors, then adds each edge component to the
// low or the high side by its sign, which spares transforming all eight corners. A quarter turn
// about z takes x 0..2, y 0..1 to x -1..0, y 0..2.
int transform_box(const Box6& box, const Matrix4& m, Box6& out) {
  float corner[3] = {box.xmin, box.ymin, box.zmin};
  transform_point(corner, m, corner);
  float edges[3][3] = {{box.xmax - box.xmin, 0.0f, 0.0f},
                       {0.0f, box.ymax - box.ymin, 0.0f},
                       {0.0f, 0.0f, box.zmax - box.zmin}};
  for (auto& e : edges) transform_vector(e, m, e);
  float lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = hi[k] = corner[k];
    for (const auto& e : edges) {
      if (e[k] < 0.0f)
        lo[k] += e[k];
      else
        hi[k] += e[k];
    }
  }
  // The values must follow the field order of Box6, low and high for each axis in turn. Written
  // last, so out may be the input box.
  out = Box6{lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]};
  return 0;
}

bool fuzzy_equal(double a, double b) {
  // Relative to a, so swapping the arguments can change a borderline result: 1000 and 1000.0005
  // are equal, as 0.0005 is below 0.001. When a is below 1e-6 both must be, whatever their signs.
  if (std::fabs(a) >= 1e-6) return std::fabs(a - b) < 1e-6 * std::fabs(a);
  return std::fabs(b) < 1e-6;
}

bool fuzzy_equal4(const float a[4], const float b[4]) {
  // The tolerance is absolute here, unlike fuzzy_equal. The negated test makes a NaN compare as
  // different.
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(double(a[i]) - double(b[i])) < 1e-6)) return false;
  return true;
}

bool fuzzy_equal_box(const Box6& a, const Box6& b) {
  const float va[6] = {a.xmin, a.xmax, a.ymin, a.ymax, a.zmin, a.zmax};
  const float vb[6] = {b.xmin, b.xmax, b.ymin, b.ymax, b.zmin, b.zmax};
  for (int i = 0; i < 6; ++i)
    if (!(std::fabs(double(va[i]) - double(vb[i])) < 1e-6)) return false;
  return true;
}

// ---------------------------------------------------------------------------------------
// The frame table.

const FrameTable& frame_table() { return table(); }

// Points into the live table, so the contents change with later calls.
const FrameSlot* frame_slot(int n) { return valid_slot(n) ? &slot_of(n) : nullptr; }

int read_frame3(std::string_view path, int n) {
  if (!valid_slot(n)) return -1;
  FrameSlot& s = slot_of(n);
  // Cleared before anything can fail, so a slot whose read breaks off is not used with half-read
  // matrices.
  s.flags &= ~FRAME_LOADED;
  if (!exists(path)) return -1;
  FrameTextReader reader;
  if (!reader.open(path)) {
    core::warning(core::format("cannot open %s", std::string(path).c_str()));
    return -1;
  }
  // The file gives only 3x3 values, so the translation and the last column must come from the
  // identity. This also wipes what a failed attempt by read_frame4 left behind.
  matrix_identity(s.matrix);
  matrix_identity(s.inverse);
  std::string title;
  reader.next(title);
  if (!read_matrix_lines(reader, s.matrix, 3, 3) || !read_matrix_lines(reader, s.inverse, 3, 3)) {
    reader.close();
    core::warning(core::format("read error %s", std::string(path).c_str()));
    return -1;
  }
  reader.close();
  s.flags |= FRAME_LOADED;
  set_flag(s, FRAME_IDENTITY, is_identity(s.matrix));
  return 0;
}

int read_frame4(std::string_view path, int n) {
  if (!valid_slot(n)) return -1;
  FrameSlot& s = slot_of(n);
  s.flags &= ~FRAME_LOADED;
  if (!exists(path)) return -1;
  FrameTextReader reader;
  if (!reader.open(path)) {
    core::warning(core::format("cannot open %s", std::string(path).c_str()));
    return -1;
  }
  std::string title;
  reader.next(title);
  if (!read_matrix_lines(reader, s.matrix, 4, 4) || !read_matrix_lines(reader, s.inverse, 4, 4)) {
    reader.close();
    // Starts again from the top of the file in the 3x3 form. A line of three numbers fails the
    // four-wide read at once, so both forms load through this one entry, and a file that fits
    // neither is reported by read_frame3.
    return read_frame3(path, n);
  }
  reader.close();
  s.flags |= FRAME_LOADED;
  set_flag(s, FRAME_IDENTITY, is_identity(s.matrix));
  return 0;
}

int load_frame(int n, std::string_view name) {
  if (!valid_slot(n)) return -1;
  FrameSlot& s = slot_of(n);
  // These names and "MACHINE" are reserved in any slot and are not taken as paths. Only the
  // matrices and flags are set in this method; set_frame adds the composites.
  if (name == "CAO" || name == "CAD") {
    make_identity_frame(s, name);
    return 0;
  }
  if (name == "MACHINE") {
    const std::string path = machine_file_name();
    if (exists(path)) {
      if (read_frame4(path, n) != 0) return -1;
      s.flags |= FRAME_DEFINED;
    } else {
      make_identity_frame(s, "MACHINE");
    }
    return 0;
  }
  if (read_frame4(name, n) != 0) return -1;
  // Set only after a good read, so a failed load does not use up a free slot.
  s.flags |= FRAME_DEFINED;
  return 0;
}

int update_frames(int n) {
  if (!valid_slot(n)) return -1;
  // Must come before the composites: when n is CALCUL, the refresh then includes a MACHINE slot
  // loaded just now.
  load_machine_on_need(n);
  refresh_composites(n);
  return 0;
}

// Makes one unit of the slot worth 1/s of what it was: with s = 10, a slot value of 50 enters the
// matrix as 5, and the inverse returns ten times its former result. s must not be zero. Factors
// accumulate over calls, so 10 applied twice gives 100.
int scale_frame(int n, double s) {
  if (!valid_slot(n)) return -1;
  load_machine_on_need(n);
  FrameSlot& slot = slot_of(n);
  Matrix4 d;
  matrix_identity(d);
  d.m[0] = d.m[5] = d.m[10] = float(s);
  // The factor goes after the inverse and its reciprocal before the matrix, so the two remain
  // inverses of each other.
  matrix_product(slot.inverse, d, slot.inverse);
  const double r = 1.0 / s;
  d.m[0] = d.m[5] = d.m[10] = float(r);
  matrix_product(d, slot.matrix, slot.matrix);
  // The identity flag keeps telling the truth about the scaled matrix.
  set_flag(slot, FRAME_IDENTITY, is_identity(slot.matrix));
  refresh_composites(n);
  return 0;
}

int set_frame(int n, std::string_view name) {
  if (!valid_slot(n)) return -1;
  if (load_frame(n, name) != 0) return -1;
  return update_frames(n);
}

int set_frame_scaled(int n, double s, std::string_view name) {
  if (!valid_slot(n)) return -1;
  if (load_frame(n, name) != 0) return -1;
  // scale_frame already loads MACHINE and rebuilds the composites, so update_frames is not called
  // as well.
  return scale_frame(n, s);
}

int set_frame_matrices(int n, const Matrix4& matrix, const Matrix4& inverse) {
  if (!valid_slot(n)) return -1;
  FrameSlot& s = slot_of(n);
  s.matrix = matrix;
  // Stored unchecked: the caller must supply a true inverse, since fromCalcul is built from it.
  s.inverse = inverse;
  s.flags |= FRAME_DEFINED | FRAME_LOADED;
  set_flag(s, FRAME_IDENTITY, is_identity(s.matrix));
  return update_frames(n);
}

int set_frame_matrices(int n, const float matrices[32]) {
  Matrix4 matrix, inverse;
  std::memcpy(matrix.m, matrices, sizeof matrix.m);
  std::memcpy(inverse.m, matrices + 16, sizeof inverse.m);
  return set_frame_matrices(n, matrix, inverse);
}

int get_frame_to_calcul(int n, Matrix4& m) {
  if (!valid_slot(n)) return -1;
  if (!is_loaded(n) || !is_loaded(FRAME_CALCUL)) {
    // The caller gets a usable identity along with the -1; for an invalid slot number m is not
    // touched.
    matrix_identity(m);
    return -1;
  }
  m = slot_of(n).toCalcul;
  return 0;
}

int get_calcul_to_frame(int n, Matrix4& m) {
  if (!valid_slot(n)) return -1;
  if (!is_loaded(n) || !is_loaded(FRAME_CALCUL)) {
    matrix_identity(m);
    return -1;
  }
  m = slot_of(n).fromCalcul;
  return 0;
}

int point_to_calcul(int n, float p[3]) { return transform_one(n, p, Way::to_calcul, true); }
int point_from_calcul(int n, float p[3]) { return transform_one(n, p, Way::from_calcul, true); }
int vector_to_calcul(int n, float v[3]) { return transform_one(n, v, Way::to_calcul, false); }
int vector_from_calcul(int n, float v[3]) { return transform_one(n, v, Way::from_calcul, false); }
int points_to_calcul(int n, std::int16_t count, float* xyz) {
  return transform_many(n, count, xyz, Way::to_calcul, true);
}
int points_from_calcul(int n, std::int16_t count, float* xyz) {
  return transform_many(n, count, xyz, Way::from_calcul, true);
}
int vectors_to_calcul(int n, std::int16_t count, float* xyz) {
  return transform_many(n, count, xyz, Way::to_calcul, false);
}
int vectors_from_calcul(int n, std::int16_t count, float* xyz) {
  return transform_many(n, count, xyz, Way::from_calcul, false);
}

// ---------------------------------------------------------------------------------------
// Routines for the computation programs.

namespace {

// The trimmed name, or false when it is too long for a slot name or a file name.
bool take_name(const char* name, int length, std::string& out) {
  if (name == nullptr || length <= 0) {
    out.clear();
    return true;
  }
  out = core::trimmed_string(name, length);
  // Strictly less, to leave room for the terminator.
  return out.size() < std::size_t(kFrameNameSize);
}

void frame_set_common(int& slot, const char* name, int name_length, int& status,
                      const double* scale) {
  // The CAD slot cannot be replaced from here; both the table and status stay as they were.
  if (slot == FRAME_CAD) return;
  std::string text;
  if (!take_name(name, name_length, text)) {
    status = -1;
    return;
  }
  // Slot 0 asks for the first free slot from 4 up, past the built-in ones. The choice is written
  // back even if the load then fails. With none free the caller gets kFrameSlots + 1, a number
  // that valid_slot refuses.
  if (slot == 0) {
    int free_slot = 0;
    for (int i = 4; i <= kFrameSlots && free_slot == 0; ++i)
      if (!(slot_of(i).flags & FRAME_DEFINED)) free_slot = i;
    if (free_slot == 0) {
      slot = kFrameSlots + 1;
      status = -1;
      return;
    }
    slot = free_slot;
  }
  status = scale ? set_frame_scaled(slot, *scale, text) : set_frame(slot, text);
}

using ManyFn = int (*)(int, std::int16_t, float*);

void transform_copies(const int& slot, const int& n, const float* in, float* out, int& status,
                      ManyFn fn) {
  if (n <= 0) {
    // A call with count 0 still checks the slot, so status is meaningful for an empty list and out
    // is not written.
    status = fn(slot, 0, out);
    return;
  }
  // Input and output may overlap or be the same array. If the transform is refused, out holds the
  // untransformed copy.
  std::memmove(out, in, std::size_t(n) * 3 * sizeof(float));
  // The array routines take a 16-bit count, so longer lists go in runs of 32767: 70000 points
  // become 32767, 32767 and 4466.
  constexpr int kRun = std::numeric_limits<std::int16_t>::max();
  int result = 0;
  for (int done = 0; done < n; done += kRun) {
    const int count = std::min(kRun, n - done);
    result = fn(slot, std::int16_t(count), out + std::size_t(done) * 3);
    if (result != 0) break;
  }
  status = result;
}

}  // namespace

void frame_set_f(int& slot, const char* name, int name_length, int& status) {
  frame_set_common(slot, name, name_length, status, nullptr);
}

void frame_set_scaled_f(int& slot, const float& s, const char* name, int name_length, int& status) {
  const double scale = s;
  frame_set_common(slot, name, name_length, status, &scale);
}

void frame_matrix_to_f(const int& slot, Matrix4& m, int& status) {
  status = get_frame_to_calcul(slot, m);
}

void frame_matrix_from_f(const int& slot, Matrix4& m, int& status) {
  status = get_calcul_to_frame(slot, m);
}

void frame_point_to_f(const int& slot, const float in[3], float out[3], int& status) {
  // Copied before the transform works in place, so in is kept unless the caller passes the same
  // array, and out equals in when status is -1.
  std::memmove(out, in, 3 * sizeof(float));
  status = point_to_calcul(slot, out);
}

void frame_point_from_f(const int& slot, const float in[3], float out[3], int& status) {
  std::memmove(out, in, 3 * sizeof(float));
  status = point_from_calcul(slot, out);
}

void frame_vector_to_f(const int& slot, const float in[3], float out[3], int& status) {
  std::memmove(out, in, 3 * sizeof(float));
  status = vector_to_calcul(slot, out);
}

void frame_vector_from_f(const int& slot, const float in[3], float out[3], int& status) {
  std::memmove(out, in, 3 * sizeof(float));
  status = vector_from_calcul(slot, out);
}

void frame_points_to_f(const int& slot, const int& n, const float* in, float* out, int& status) {
  transform_copies(slot, n, in, out, status, points_to_calcul);
}

void frame_points_from_f(const int& slot, const int& n, const float* in, float* out, int& status) {
  transform_copies(slot, n, in, out, status, points_from_calcul);
}

void frame_vectors_to_f(const int& slot, const int& n, const float* in, float* out, int& status) {
  transform_copies(slot, n, in, out, status, vectors_to_calcul);
}

void frame_vectors_from_f(const int& slot, const int& n, const float* in, float* out, int& status) {
  transform_copies(slot, n, in, out, status, vectors_from_calcul);
}

// ---------------------------------------------------------------------------------------
// Text helpers.

int scan_floats(std::string_view s, float* out, int count) {
  // Reads up to count numbers and stops at the first field that is not one, leaving the rest of
  // out untouched. No blank is needed between fields when the next character can start a number:
  // "1.5-2.5" gives two.
  std::size_t i = 0;
  int got = 0;
  while (got < count) {
    while (i < s.size() && is_space(s[i])) ++i;
    std::size_t j = i;
    bool negative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
      negative = s[j] == '-';
      ++j;
    }
    // The sign is kept out of the text given to from_chars, which does not accept a leading plus.
    const std::size_t start = j;
    float value = 0.0f;
    if (starts_nocase(s, j, "inf")) {
      j += starts_nocase(s, j, "infinity") ? 8 : 3;
      value = std::numeric_limits<float>::infinity();
    } else if (starts_nocase(s, j, "nan")) {
      j += 3;
      if (j < s.size() && s[j] == '(') {
        std::size_t k = j + 1;
        while (k < s.size() &&
               (is_digit(s[k]) || (lower(s[k]) >= 'a' && lower(s[k]) <= 'z') || s[k] == '_'))
          ++k;
        // The bracketed part is taken only when it is closed; otherwise scanning resumes at the
        // bracket, which stops the next field.
        if (k < s.size() && s[k] == ')') j = k + 1;
      }
      value = std::numeric_limits<float>::quiet_NaN();
    } else {
      std::size_t digits = 0;
      while (j < s.size() && is_digit(s[j])) ++j, ++digits;
      if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && is_digit(s[j])) ++j, ++digits;
      }
      if (digits == 0) break;
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        // The exponent counts only if a digit follows: "2e" reads as 2 and leaves the "e" for the
        // next field.
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && is_digit(s[k])) {
          while (k < s.size() && is_digit(s[k])) ++k;
          j = k;
        }
      }
      const char* first = s.data() + start;
      const char* last = s.data() + j;
      auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
      if (ec == std::errc::result_out_of_range) {
        // from_chars gives no value when out of range, so a double is tried and narrowed: 1e39
        // becomes infinity, 1e-50 zero. Only what a double cannot hold either goes to
        // out_of_range_value.
        double wide = 0.0;
        auto [p2, ec2] = std::from_chars(first, last, wide, std::chars_format::general);
        (void)p2;
        value = ec2 == std::errc() ? float(wide)
                                   : out_of_range_value(std::string_view(first, j - start));
      } else if (ec != std::errc() || ptr != last) {
        break;
      }
    }
    out[got++] = negative ? -value : value;
    i = j;
  }
  return got;
}

bool read_matrix_lines(FrameTextReader& reader, Matrix4& m, int lines, int width) {
  // Keeps the scan within v and the indexes within the matrix.
  if (width < 1 || width > 4 || lines > 4) return false;
  std::string line;
  for (int i = 0; i < lines; ++i) {
    if (!reader.next(line)) return false;
    float v[4];
    const int got = scan_floats(line, v, width);
    for (int k = 0; k < got; ++k) m.m[i + 4 * k] = v[k];
    if (got != width) return false;
  }
  return true;
}

bool FrameTextReader::next(std::string& line) {
  bool ended = false;
  // A title longer than one piece leaves its tail to be read as the first matrix line, because
  // callers skip the title with a single call.
  return reader_.read_piece(line, std::size_t(kLinePiece), ended);
}

}  // namespace zonedata
