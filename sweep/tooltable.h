// The tool profile table of the section sweep.
//
// The sweep drops tools onto points and segments of the part. For a point at horizontal
// distance r from the tool axis, the tool's reference point (the height of its tip-radius
// centre on the axis) must stand at least the profile height h(r) above the point. A tool
// is described by
//   R     its tip radius (the radius of the rounded tip, any offset included),
//   c     its centre offset (horizontal distance of the tip-radius centre from the axis;
//         0 or less for a ball end),
//   type  an integer chosen by the caller (the sweep uses 0, 3 and 5),
// and its profile is
//   ball (c <= 0):      h(r) = sqrt(R^2 - r^2)                   for r < R
//   bull-nose, flat:    h(r) = R for r < c, sqrt(R^2 - (r - c)^2) for c <= r < R + c
// (a flat end mill is R = 0: h = 0 under its bottom).
//
// ToolTable keeps every tool of a run, by slot numbered from 1 (100 slots, never cleared
// during a run):
//   - a tool of type 5 (the enlarged tool that collects the geometry) is always slot 1 and
//     is rewritten whenever it changes;
//   - every other distinct tool takes the next slot;
//   - slots 1 to 4 carry a table of 250001 profile samples, sample j standing for the
//     squared distance j / scale, so that a query is one multiplication, one truncation and
//     one load; the other slots use the formula.
// The tabulated profile is the formula's tool shifted by 0.0002 towards the axis, less the
// registration offset; it reads OUTSIDE_PROFILE (-99999.0, less the offset up to twice the
// squared reach) where the tool does not reach, and -offset at the rim. The formula slots
// give the base height itself beyond the tool, and subtract no offset.
//
// Every real is a 4-byte float and every computation is done in float.
//
// The table is queried millions of times per run: the lookups are inline and take the slot
// number as it came from enrout (1 to 100; nothing checks it there). Writes are checked:
// a 101st distinct tool stops the run through the error trail (error 100 "outil"), as does
// a profile table asked for a slot that has none (error 100 "tabout").
//
// The same module has the debug listing of the open units (listunit) and a few geometry
// routines that the sweep does not call: hautr2, intsegc, rep3x3, app3x3, boxrot, ajbox,
// rot2d, rot2dp, rot2dq and the square-root table (inisqrt, tabsqrt, tabsqrt2).
#pragma once

#include <array>
#include <cmath>

namespace sweep {

inline constexpr float OUTSIDE_PROFILE = -99999.0f;

// One slot's tool, as enrout stores it.
struct ToolSlot {
  int type = 0;
  float R = 0.0f;      // tip radius (radius + offset)
  float R2 = 0.0f;     // R^2
  float D = 0.0f;      // R + c, the outer radius of the rounded part
  float D2 = 0.0f;     // (R + c)^2
  float c = 0.0f;      // centre offset
  float scale = 0.0f;  // tabulated slots only: samples per unit of squared distance
};

class ToolTable {
 public:
  static constexpr int kSlots = 100;
  static constexpr int kTabulatedSlots = 4;
  static constexpr int kSamples = 250001;
  static constexpr int kLastSample = kSamples - 1;

  // An empty table (no slot in use, every sample 0). It holds 4 MB: make it on the heap.
  ToolTable() = default;
  ToolTable(const ToolTable&) = delete;
  ToolTable& operator=(const ToolTable&) = delete;

  int count() const { return count_; }
  // Slot s (1 to 100).
  const ToolSlot& slot(int s) const { return slots_[std::size_t(s - 1)]; }
  // The 250001 samples of a tabulated slot (1 to 4).
  const float* samples(int s) const { return samples_[std::size_t(s - 1)].data(); }

  // Registers a tool and returns its slot: R := radius + offset; a slot in use with the
  // same R, c and type (compared exactly) is returned unchanged; otherwise type 5 takes
  // slot 1 (the count becomes 1 when it was 0) and any other type slot count + 1, which
  // becomes the count; the slot stores type, R, R^2, R + c, (R + c)^2 and c, and a slot of
  // 1 to 4 gets its samples and scale from tabout. A 101st slot stops the run (error 100).
  int enrout(float radius, float centre_offset, float offset, int type);

  // Fills the samples of slot s (1 to 4; any other slot stops the run, error 100) for the
  // tip radius R, centre offset c and offset, and gives its scale. D := R + c:
  //   every sample := -99999.0; scale := 250000 / (2 (D + 3)^2);
  //   for j = 0 .. INT(2 D^2 scale), r := sqrt(j / scale):
  //     r >= D: h := -99999.0; c <= 0: h := sqrt(R^2 - (r - 0.0002)^2);
  //     r < c: h := R; otherwise h := sqrt(R^2 - (r - 0.0002 - c)^2);
  //     sample j := h - offset;
  //   sample INT(D^2 scale) := -offset (the rim).
  // A radicand below 0 (a tip radius under 0.0002) counts as 0. Only the samples and
  // `scale` are written: enrout passes the slot's own scale, a direct call keeps the slot's
  // data as it was.
  void tabout(int s, float R, float c, float& scale, float offset);

  // A slot's centre offset, tip radius and type, in that order.
  void lioutil(int s, float& centre_offset, float& tip_radius, int& type) const {
    const ToolSlot& t = slot(s);
    centre_offset = t.c;
    tip_radius = t.R;
    type = t.type;
  }

  // The height of the tool's reference point when the tool of slot s touches a point of
  // height `base` at squared horizontal distance r2 from its axis: base + h(r).
  //   s <= 4: base + sample INT(r2 * scale) (the index clamped to 0 .. 250000, so a
  //           distance beyond the samples reads -99999.0);
  //   s >= 5, c > 0: base when r2 >= (R + c)^2; base + R when r <= c; otherwise
  //           base + sqrt(R^2 - (r - c - 0.0002)^2);
  //   s >= 5, c <= 0: base when r2 >= R^2; otherwise base + sqrt(R^2 - r2 + 0.000001).
  float hautout(int s, float r2, float base) const {
    const ToolSlot& t = slots_[std::size_t(s - 1)];
    if (s <= kTabulatedSlots) return base + samples_[std::size_t(s - 1)][std::size_t(sample_index(r2 * t.scale))];
    return formula_height(t, r2, base);
  }
  // The same in the form of the sweep's call: for slots 1 to 4 r2 is replaced by
  // r2 * scale.
  void hautout(int s, float& r2, float base, float& height) const {
    if (s <= kTabulatedSlots) {
      r2 *= slots_[std::size_t(s - 1)].scale;
      height = base + samples_[std::size_t(s - 1)][std::size_t(sample_index(r2))];
    } else {
      height = formula_height(slots_[std::size_t(s - 1)], r2, base);
    }
  }

  // Slot 1's table lookup with the sample index clamped at 250000; r2 is replaced by
  // r2 * scale.
  void hautr2(float& r2, float base, float& height) const {
    r2 *= slots_[0].scale;
    height = base + samples_[0][std::size_t(sample_index(r2))];
  }

  // The sample index of a scaled squared distance x = r2 * scale: INT(x), clamped to
  // 0 .. 250000 (not a number gives 250000).
  static int sample_index(float x) {
    if (x < float(kLastSample)) return x > 0.0f ? int(x) : 0;
    return kLastSample;
  }

  // The formula profile of a slot.
  static float formula_height(const ToolSlot& t, float r2, float base) {
    if (t.c > 0.0f) {
      if (r2 >= t.D2) return base;
      float r = std::sqrt(r2);
      if (r <= t.c) return base + t.R;
      float d = r - t.c - 0.0002f;
      float q = t.R2 - d * d;
      return base + std::sqrt(q > 0.0f ? q : 0.0f);
    }
    if (r2 >= t.R2) return base;
    return base + std::sqrt(t.R2 - r2 + 0.000001f);
  }

 private:
  [[noreturn]] static void full_table(int count);

  int count_ = 0;
  std::array<ToolSlot, kSlots> slots_{};
  std::array<std::array<float, kSamples>, kTabulatedSlots> samples_{};
};

// The process-wide table of the run (made on first use, never destroyed).
inline ToolTable& tool_table() {
  static ToolTable* const table = new ToolTable();
  return *table;
}

// The sweep's calls on the process-wide table.
inline void enrout(float radius, float centre_offset, float offset, int type, int& slot) {
  slot = tool_table().enrout(radius, centre_offset, offset, type);
}
inline void lioutil(int slot, float& centre_offset, float& tip_radius, int& type) {
  tool_table().lioutil(slot, centre_offset, tip_radius, type);
}
inline void hautout(int slot, float& r2, float base, float& height) {
  tool_table().hautout(slot, r2, base, height);
}
inline float hautout(int slot, float r2, float base) { return tool_table().hautout(slot, r2, base); }
inline void tabout(int slot, float R, float c, float& scale, float offset) {
  tool_table().tabout(slot, R, c, scale, offset);
}
inline void hautr2(float& r2, float base, float& height) { tool_table().hautr2(r2, base, height); }

// Debug listing of the open units on the console: for each unit 1 to 201 that is open,
// " unit ouvert <unit> <its file name in 40 characters>"; then the first free record-file
// unit (zonedata::fb_unit) and " nunit  num  <open units found> <that unit>" (list-directed
// spelling).
void listunit();

// ---- Geometry routines (the sweep does not call them) -------------------------------------
// M is a row-major 3 x 3 matrix of 9 floats: M11 M12 M13 M21 ... M33.

// The part of the segment P + t D, t in [0, 1], inside the vertical cylinder
// x^2 + y^2 <= R^2: a = dx^2 + dy^2, b = 2 (x dx + y dy), k = x^2 + y^2 - R^2,
// disc = b^2 - 4 a k. Nothing is written when disc <= 0, or when t1 = (-b - sqrt disc)/2a
// > 1 or t2 = (sqrt disc - b)/2a < 0; otherwise t1 is raised to 0 and t2 lowered to 1, the
// outputs are P + t1 D and P + t2 D and flag := 1.
void intsegc(float x, float y, float z, float dx, float dy, float dz, float r2, float& x1, float& y1,
             float& z1, float& x2, float& y2, float& z2, int& flag);

// The rotation about z built from the unit direction (dx, dy) from point 1 to point 2:
// rows (dy, -dx, 0), (dx, dy, 0), (0, 0, 1). Two equal points give no direction (NaN).
void rep3x3(float x1, float y1, float x2, float y2, float m[9]);

// Applies M by rows (x' = M11 x + M12 y + M13 z, ...); M with M11 = -9999.0 is the identity
// (the point is copied).
void app3x3(float x, float y, float z, float& xo, float& yo, float& zo, const float m[9]);

// The 2-D box of the four corners of the rectangle [x1, x2] x [y1, y2] turned by rot2d;
// the box starts at 999999.0 / -999999.0.
void boxrot(float x1, float x2, float y1, float y2, float& xmin, float& xmax, float& ymin, float& ymax,
            const float m[9]);

// Widens a 2-D box by a point.
inline void ajbox(float x, float y, float& xmin, float& xmax, float& ymin, float& ymax) {
  if (x < xmin) xmin = x;
  if (x > xmax) xmax = x;
  if (y < ymin) ymin = y;
  if (y > ymax) ymax = y;
}

// x' = M11 x + M12 y, y' = M21 x + M22 y.
inline void rot2d(float x, float y, float& xo, float& yo, const float m[9]) {
  xo = m[0] * x + m[1] * y;
  yo = m[3] * x + m[4] * y;
}
// The same in place.
inline void rot2dp(float& x, float& y, const float m[9]) {
  float xo, yo;
  rot2d(x, y, xo, yo, m);
  x = xo;
  y = yo;
}
// The transposed turn: x' = M11 x + M21 y, y' = M12 x + M22 y.
inline void rot2dq(float x, float y, float& xo, float& yo, const float m[9]) {
  xo = m[0] * x + m[3] * y;
  yo = m[1] * x + m[4] * y;
}

// The square-root table (process-wide, 250001 entries): inisqrt(R) sets
// scale := 250000 / (2 (R + 3)^2), upper := 249990 / scale and entry j := sqrt(j / scale);
// tabsqrt(x) is sqrt(x) when x >= upper, else entry INT(x scale); tabsqrt2(x) is entry
// INT(x scale) whatever x. The entry index is clamped to 0 .. 250000. Before inisqrt every
// entry and the upper bound are 0.
void inisqrt(float R);
float tabsqrt(float x);
float tabsqrt2(float x);

}  // namespace sweep
