/*
 * Turns the operation's parameters into one shared set of link settings, then runs the linking
 * phases in a fixed order. lnkmain reads the parameters, refuses values the run cannot carry and
 * has derive_settings fill the object that settings() returns; the pass preparation reads that
 * same object rather than receiving it as an argument. The safety height is read separately and
 * added afterwards, so the settings are complete only just before trtpas prepares the passes and
 * trtlia links them.
 */
#include "passlink/lnkmain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/numeric.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "passlink/cellbase.h"
#include "passlink/links.h"
#include "passlink/passfiles.h"
#include "platform/process.h"
#include "zonedata/params.h"
#include "zonedata/zonelengths.h"

ZLM_IDENT("lnkmain.cpp ZLM")

namespace passlink {

namespace {

constexpr int kDimUnit = 51;
constexpr int kResUnit = 52;
constexpr int kSafetyUnit = 16;

// INT: truncation toward zero; false when the value does not fit an integer.
bool to_int(float v, int& out) { return core::truncate_checked(v, out); }

void console(const std::string& line) {
  platform::write_stdout(line + "\n");
  platform::flush_stdout();
}

constexpr int kReadParameters[] = {1, 2, 3, 4, 7, 9, 10, 18, 19, 20, 27, 28, 36, 47};

}  // namespace

bool value_carried(double v) { return core::finite_within(v, kValueLimit); }

std::string shown_value(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char b[64];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// The operation number is tested first, so 2 is returned even when parameter 1 is out of range
// too. The negated comparison also catches NaN, and -0.5 is refused although it would truncate to
// 0.
int refused_parameter(const float* P) {
  // The operation number names the zone's files of the operation (its tool store): below 0
  // it names none.
  if (!(P[1] >= 0.0f)) return 2;
  for (const int k : kReadParameters)
    if (!value_carried(P[k - 1])) return k;
  return 0;
}

LinkSettings& settings() {
  static LinkSettings s;
  return s;
}

void fill_degree_tables(LinkSettings& s) {
  for (int i = -360; i <= 360; ++i) {
    // Degree i is stored at index i + 360: -360 goes to 0, 0 to 360 and 360 to 720, the last of
    // the 721 entries.
    s.cosd[std::size_t(i + 360)] = std::cos(float(i) / 57.29578f);
    s.sind[std::size_t(i + 360)] = std::sin(float(i) / 57.29578f);
  }
}

bool derive_settings(const float* P, LinkSettings& s, std::string& warning) {
  auto p = [&](int i) { return P[i - 1]; };
  warning.clear();
  int p2 = 0, p27 = 0, p28 = 0, p47 = 0;
  // All four conversions come before the first assignment to s, so a false return leaves s
  // unchanged.
  if (!to_int(p(2), p2) || !to_int(p(27), p27) || !to_int(p(28), p28) || !to_int(p(47), p47)) return false;
  s.operation = p2;
  s.clearance = p(18);
  s.safe = p(18);
  s.poles = false;
  s.lead_mode = p47;
  if (p47 == 99) {
    s.lead_mode = 3;
    s.poles = true;
  }
  s.link_mode = p27;
  s.arc_radius = std::max(p(36), 1.0f);
  // P7 = 1 gives 1.5; from P7 = 2 upward the cap of 3 applies.
  s.ld = std::min(1.5f * p(7), 3.0f);
  s.reduction_tol = std::max(p(9) / 2.0f, 0.05f);
  s.approach = p28 == 201 ? std::max(p(20), p(19)) : p(20);
  s.torus_offset = p(4) != 0.0f ? p(4) - p(3) : 0.0f;
  // P4 = 2 with P3 = 5 gives -3, which is reported and replaced by 0; the diameter below still
  // comes from P4.
  if (s.torus_offset < 0.0f) {
    warning = "passlink : rayon de tore negatif (P4 < P3), pris nul";
    s.torus_offset = 0.0f;
  }
  s.diameter = p(4) != 0.0f ? 2.0f * p(4) : 2.0f * p(3);
  s.corner_radius = p(3) + p(10);
  s.l2 = std::max(2.0f * s.diameter, 5.0f);
  s.short_run = (p28 >= 500 && p28 < 600) ? 5.0f : 1.0f;
  s.curve_limit = std::min(s.diameter / 2.0f, 10.0f);
  fill_degree_tables(s);
  s.twice_p7 = 2.0f * p(7);
  return true;
}

void lnkmain() {
  core::inierr(0);
  static float P[zonedata::kParameterCount];
  static char texts[zonedata::kParameterCount * zonedata::kParameterText];
  zonedata::liout(P, texts, zonedata::kParameterText);
  int p1 = 0;
  if (!to_int(P[0], p1) || p1 == 0) core::ecerr(10, "outil.par");
  // This must precede derive_settings: values within the limit also fit an integer, so its
  // conversions cannot overflow.
  if (const int k = refused_parameter(P)) {
    console("passlink : parametre " + std::to_string(k) + " hors limites (" + shown_value(P[k - 1]) + ")");
    core::ecerr(10, "outil.par");
  }
  LinkSettings& s = settings();
  std::string warning;
  if (!derive_settings(P, s, warning)) core::ecerr(10, "outil.par");
  if (!warning.empty()) core::warning(warning);

  int status = 0;
  inibase(kDimUnit, kResUnit, status);
  if (status == 1) core::ecerr(100, "pb dans inibase");
  iniout(s.corner_radius, s.torus_offset, s.operation);
  std::string refused;
  if (!query_frame_carried(refused)) {
    console("passlink : vue de l'operation, " + refused);
    core::ecerr(10, "outil.mul");
  }

  float height = 0.0f;
  int found = 0;
  zonedata::lizsec(kSafetyUnit, s.operation, height, found);
  core::close_unit(kSafetyUnit);
  if (found == 0) core::ecerr(10, "outil.zma");
  if (!value_carried(height)) {
    console("passlink : hauteur de securite hors limites (" + shown_value(height) + ")");
    core::ecerr(10, "outil.zma");
  }
  // Until here safe held P18 alone. With P18 = 5 and a height of 40 it becomes 45.
  s.safe = s.clearance + height;

  PassTable table;
  int count = 0;
  trtpas(table, count, s.short_run);
  trtlia(table, count);
  core::finish_units();  // a write that fails at the last close leaves the trail
  core::finerr();
}

}  // namespace passlink
