// passlink: links the cutting passes of a finishing tool path into one tool path.
//
// Input: $TMP/zlmfin.res and $TMP/zlmfin.tab (the passes), the cell base of the work zone,
// the operation's view and safety height. Output: $TMP/outil.res. No arguments; exit code 0,
// also after an error report (the error trail tells).
#pragma once

#include <array>
#include <string>

namespace passlink {

// Geometry lives below the marker values (99999): a coordinate, length or height read from
// outside (a parameter, a pass point, a value of the cell base, the safety height) that is
// not finite or lies beyond them in magnitude is refused before any table is sized or loop
// started. Within it every computed position and height keeps to the width of the tool-path
// lines' fields.
inline constexpr double kValueLimit = 99999.0;

// Whether a value read from outside is one the run can carry.
bool value_carried(double v);

// A value refused, for the line that names it: "nan", "inf", "-inf" or the value.
std::string shown_value(double v);

// The parameters that passlink reads (1, 2, 3, 4, 7, 9, 10, 18, 19, 20, 27, 28, 36, 47): the
// first whose value is not carried (2 for an operation number below 0), 0 when all are.
int refused_parameter(const float* P);

// The run's settings, derived once from the operation parameters.
struct LinkSettings {
  int operation = 0;            // INT(P2)
  float corner_radius = 0.0f;   // r = P3 + P10
  float torus_offset = 0.0f;    // P4 - P3 when P4 != 0, else 0 (never negative)
  float diameter = 0.0f;        // D
  float reduction_tol = 0.05f;  // P9 / 2, at least 0.05 (low links)
  float curve_tol = 0.005f;     // chordal tolerance of the curve links (0.02 or 0.005)
  float clearance = 0.0f;       // P18
  float safe = 0.0f;            // P18 + the safety height
  float approach = 0.0f;        // P20, or the larger of P20 and P19 when INT(P28) = 201
  float ld = 0.0f;              // direct-link limit: 1.5 P7, at most 3
  float l2 = 0.0f;              // low-link limit: 2 D, at least 5
  float curve_limit = 0.0f;     // D / 2, at most 10
  int lead_mode = 0;            // INT(P47), 99 stored as 3 with the poles switch
  bool poles = false;
  int link_mode = 0;            // INT(P27)
  float arc_radius = 1.0f;      // P36, at least 1
  float twice_p7 = 0.0f;        // 2 P7
  float short_run = 1.0f;       // 5 when 500 <= INT(P28) < 600, else 1
  int flag = 0;                 // orientation flag of the input
  bool debug = false;           // $TMP/dbug.dat exists
  std::array<float, 721> cosd{}, sind{};  // degree tables, -360 to 360
  float dcos(int deg) const { return cosd[std::size_t(deg + 360)]; }
  float dsin(int deg) const { return sind[std::size_t(deg + 360)]; }
};

LinkSettings& settings();

// The degree tables: cos(i / 57.29578) and sin(i / 57.29578), i = -360 to 360.
void fill_degree_tables(LinkSettings& s);

// The settings of parameters P (P[0] is parameter 1) and a safety height of 0. False when
// parameter 2, 27, 28 or 47 does not fit the integer range. `warning` tells a negative torus
// offset taken as 0.
bool derive_settings(const float* P, LinkSettings& s, std::string& warning);

// The program: start, settings, cell base, safety height, pass preparation, linking, end.
void lnkmain();

}  // namespace passlink
