// The tool profile table of the section sweep, the open-unit listing and the geometry
// routines of the same module.
#include "sweep/tooltable.h"

#include <algorithm>
#include <string>

#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/status.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "zonedata/records.h"

// Registers the sweep's tools and builds the sampled height profiles that the header's inline
// lookups read. enrout reuses a matching slot or claims one, and for the low slots calls tabout,
// which fills the samples and scale that a query there depends on; higher slots are evaluated by
// formula. Beside this stand a unit listing, stateless geometry helpers, and a square-root table
// with its own process-wide state, filled by inisqrt.
ZLM_IDENT("tooltable.cpp ZLM")

namespace sweep {

namespace {

constexpr float kShift = 0.0002f;  // the tabulated tool stands this much closer to the axis

// sqrt of a radicand that float rounding (or a tip radius under the shift) may take below 0.
inline float root(float q) { return std::sqrt(q > 0.0f ? q : 0.0f); }

}  // namespace

void ToolTable::full_table(int count) {
  core::ecmess(core::internal_write("(a6,i10,a50)", {"outil", count, "to many tools call your support"}));
  core::ecerr(100, "outil");
}

int ToolTable::enrout(float radius, float centre_offset, float offset, int type) {
  const float R = radius + offset;
  const float c = centre_offset;
  for (int s = 1; s <= count_; ++s) {
    const ToolSlot& t = slots_[std::size_t(s - 1)];
    if (t.R == R && t.c == c && t.type == type) return s;
  }
  int s;
  // Type 5 rewrites slot 1 whatever it holds, and count_ changes only when it was 0, so tools in
  // later slots keep their numbers.
  if (type == 5) {
    s = 1;
    if (count_ == 0) count_ = 1;
  } else {
    if (count_ >= kSlots) full_table(count_ + 1);
    s = ++count_;
  }
  ToolSlot& t = slots_[std::size_t(s - 1)];
  t.type = type;
  t.R = R;
  t.R2 = R * R;
  t.D = R + c;
  t.D2 = t.D * t.D;
  t.c = c;
  if (s <= kTabulatedSlots) tabout(s, R, c, t.scale, offset);
  return s;
}

void ToolTable::tabout(int s, float R, float c, float& scale, float offset) {
  if (s < 1 || s > kTabulatedSlots) {
    core::ecmess(core::format("tabout: slot %d has no profile table", s));
    // ecerr must not come back: the index below would fall outside samples_.
    core::ecerr(100, "tabout");
  }
  std::array<float, kSamples>& h = samples_[std::size_t(s - 1)];
  h.fill(OUTSIDE_PROFILE);
  const float D = R + c;
  const float R2 = R * R;
  const float D3 = D + 3.0f;
  // Sample 250000 thus stands for r = sqrt(2) (D + 3). With R = 5, c = 0: D3 = 8, scale =
  // 1953.125, last = 97656.25, so 97657 samples are computed and the rest stay OUTSIDE_PROFILE.
  scale = 250000.0f / (2.0f * D3 * D3);
  // INT(2 D^2 scale) + 1 samples, never more than the table holds (a reach of -1.5 or less
  // would ask for more).
  const float last = 2.0f * D * D * scale;
  const int n = last < float(kLastSample) ? int(last > 0.0f ? last : 0.0f) + 1 : kSamples;
  for (int j = 0; j < n; ++j) {
    const float r = std::sqrt(float(j) / scale);
    float v;
    if (r >= D) {
      v = OUTSIDE_PROFILE;
    } else if (c <= 0.0f) {
      const float d = r - kShift;
      v = root(R2 - d * d);
    } else if (r < c) {
      v = R;
    } else {
      const float d = r - kShift - c;
      v = root(R2 - d * d);
    }
    h[std::size_t(j)] = v - offset;
  }
  // The sample containing r = D can start just inside the tool and so hold a small positive
  // height; it is overwritten here. For D = 5 above it is sample 48828. NaN fails the range test,
  // so it is never converted to an index.
  const float rim = D * D * scale;
  if (rim >= 0.0f && rim < float(kSamples)) h[std::size_t(int(rim))] = -offset;
}

// ---- Open units ----------------------------------------------------------------------------

void listunit() {
  int found = 0;
  for (int unit = 1; unit <= 201; ++unit) {
    const core::UnitInfo info = core::inquire_unit(unit);
    if (!info.open) continue;
    char name[40];
    core::blank_fill(name, 40);
    std::copy_n(info.name.data(), std::min<std::size_t>(info.name.size(), 40), name);
    core::print_list({"unit ouvert", unit, std::string_view(name, 40)});
    ++found;
  }
  int unit = 0;
  core::FileStatus st = 0;
  zonedata::fb_unit(unit, st);
  core::print_list({"nunit  num ", found, unit});
}

// ---- Geometry routines -------------------------------------------------------------------

void intsegc(float x, float y, float z, float dx, float dy, float dz, float r2, float& x1, float& y1,
             float& z1, float& x2, float& y2, float& z2, int& flag) {
  const float a = dx * dx + dy * dy;
  const float b = 2.0f * (x * dx + y * dy);
  const float k = x * x + y * y - r2;
  const float disc = b * b - 4.0f * a * k;
  // A tangent line or a NaN also counts as a miss. flag is then left alone, so the caller has to
  // clear it beforehand.
  if (!(disc > 0.0f)) return;  // a = 0 (a vertical segment) gives b = 0, so disc = 0
  const float sq = std::sqrt(disc);
  // For x = -10, dx = 20, y = dy = 0, r2 = 25: a = 400, b = -400, disc = 40000, t1 = 0.25, t2 =
  // 0.75, crossing at x = -5 and 5.
  float t1 = (-b - sq) / (2.0f * a);
  float t2 = (sq - b) / (2.0f * a);
  if (t1 > 1.0f || t2 < 0.0f) return;
  if (t1 < 0.0f) t1 = 0.0f;
  if (t2 > 1.0f) t2 = 1.0f;
  x1 = x + t1 * dx;
  y1 = y + t1 * dy;
  z1 = z + t1 * dz;
  x2 = x + t2 * dx;
  y2 = y + t2 * dy;
  z2 = z + t2 * dz;
  flag = 1;
}

void rep3x3(float x1, float y1, float x2, float y2, float m[9]) {
  float dx = x2 - x1;
  float dy = y2 - y1;
  const float len = std::sqrt(dx * dx + dy * dy);
  dx /= len;
  dy /= len;
  // The rows turn the unit direction onto +y: points (0, 0) and (3, 4) give (0.8, -0.6) and (0.6,
  // 0.8), which map (0.6, 0.8) to (0, 1).
  m[0] = dy;
  m[1] = -dx;
  m[2] = 0.0f;
  m[3] = dx;
  m[4] = dy;
  m[5] = 0.0f;
  m[6] = 0.0f;
  m[7] = 0.0f;
  m[8] = 1.0f;
}

void app3x3(float x, float y, float z, float& xo, float& yo, float& zo, const float m[9]) {
  if (m[0] == -9999.0f) {
    xo = x;
    yo = y;
    zo = z;
    return;
  }
  xo = m[0] * x + m[1] * y + m[2] * z;
  yo = m[3] * x + m[4] * y + m[5] * z;
  zo = m[6] * x + m[7] * y + m[8] * z;
}

void boxrot(float x1, float x2, float y1, float y2, float& xmin, float& xmax, float& ymin, float& ymax,
            const float m[9]) {
  xmin = 999999.0f;
  xmax = -999999.0f;
  ymin = 999999.0f;
  ymax = -999999.0f;
  const float cx[4] = {x1, x2, x2, x1};
  const float cy[4] = {y1, y1, y2, y2};
  for (int i = 0; i < 4; ++i) {
    float u, v;
    // rot2d does not know app3x3's -9999 identity mark, so m must hold real coefficients here.
    rot2d(cx[i], cy[i], u, v, m);
    ajbox(u, v, xmin, xmax, ymin, ymax);
  }
}

// ---- Square-root table -------------------------------------------------------------------

namespace {

struct SqrtTable {
  float scale = 0.0f;
  float upper = 0.0f;
  std::array<float, ToolTable::kSamples> entry{};
};

SqrtTable& sqrt_table() {
  static SqrtTable* const table = new SqrtTable();
  return *table;
}

}  // namespace

void inisqrt(float R) {
  SqrtTable& t = sqrt_table();
  const float r3 = R + 3.0f;
  t.scale = 250000.0f / (2.0f * r3 * r3);
  t.upper = 249990.0f / t.scale;
  for (int j = 0; j < ToolTable::kSamples; ++j) t.entry[std::size_t(j)] = std::sqrt(float(j) / t.scale);
}

float tabsqrt(float x) {
  const SqrtTable& t = sqrt_table();
  // Until inisqrt has run, upper is 0 and any x from 0 up takes the exact root. Afterwards
  // truncation rounds down: with scale 1953.125, x = 4 reads entry 7812, about 1.99994.
  if (x >= t.upper) return std::sqrt(x);
  return t.entry[std::size_t(ToolTable::sample_index(x * t.scale))];
}

float tabsqrt2(float x) {
  const SqrtTable& t = sqrt_table();
  // Past the table the clamp gives the last entry, sqrt(2) (R + 3), however large x is.
  return t.entry[std::size_t(ToolTable::sample_index(x * t.scale))];
}

}  // namespace sweep
