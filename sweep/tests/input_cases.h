// Input classes that a sweep program (sweepfin2, sweepfin1) must refuse or carry: a zone
// made by zonegen and prepared by sweepprep, one input changed, the program run as a
// process under a deadline. Each case asserts the clear end (the trail erreur.tmp with its
// error number and a line naming the value, or success), the end within the deadline, and
// outputs that hold finite numbers only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sweep/tests/fin_zone.h"
#include "sweep/tests/passfiles_bytes.h"
#include "tools/testkit/fault_sweep.h"
#include "tools/testkit/testkit.h"

namespace inputcases {

using finzone::Zone;

// The clean zone: a ball of 3 over a plane at 0, sections every 3 across [0, 10].
inline std::vector<std::string> clean_args() {
  return {"--radius", "3", "--surface", "plane,x=-10,y=-10,lx=30,ly=30,z=0,step=2", "--step", "3", "--strategy", "203",
          "--window", "0,10,0,10"};
}

// The run's deadline: a run still going after it is killed and counts as a failure.
inline constexpr int kDeadlineSeconds = 20;
inline constexpr int kKilled = 128 + 9;

inline platform::RunResult run_with_deadline(const Zone& z, const char* program) {
  return platform::run_capture({"timeout", "-s", "KILL", std::to_string(kDeadlineSeconds), testkit::bin(program)},
                               z.env(), z.zone_dir());
}

// Parameter k of $TMP/outil.par set to `text` (its first 14 columns).
inline void set_parameter(const Zone& z, int k, const std::string& text) {
  std::string par = z.tmp("outil.par");
  std::size_t at = 0;
  for (int i = 1; i < k; ++i) at = par.find("\r\n", at) + 2;
  ASSERT_NE(at, std::string::npos);
  std::string field = std::string(14 - text.size(), ' ') + text;
  par.replace(at, 14, field);
  z.put_tmp("outil.par", par);
}

inline void set_window(const Zone& z, const std::string& line1, const std::string& line2) {
  z.put_tmp("para.tmp", " " + line1 + "\r\n " + line2 + "\r\n");
}

// $TMP/section.int with the given segments (six reals each).
inline void set_segments(const Zone& z, const std::vector<std::vector<float>>& segs) {
  std::string recs;
  for (const auto& s : segs) recs += passbytes::record(testkit::le_reals({s[0], s[1], s[2], s[3], s[4], s[5]}));
  z.put_tmp("section.int", passbytes::file(recs));
}

// Record `rec` of $TMP/zlm2.tmp gets `v` as its coordinate `c` (0 x, 1 y, 2 z).
inline void set_grid_value(const Zone& z, int rec, int c, float v) {
  std::string g = z.tmp("zlm2.tmp");
  ASSERT_GE(g.size(), std::size_t(12 * rec));
  g.replace(std::size_t(12 * (rec - 1) + 4 * c), 4, testkit::le_reals({v}));
  z.put_tmp("zlm2.tmp", g);
}

// The first element record of $TMP/zlm1.tmp with nx replaced.
inline void set_first_element_nx(const Zone& z, int nx) {
  std::string e = z.tmp("zlm1.tmp");
  ASSERT_GT(e.size(), 1u + 1u + 48u);
  e.replace(2, 4, passbytes::integer(nx));  // 0x4B, the record's length byte, then nx
  z.put_tmp("zlm1.tmp", e);
}

// $TMP/zlm1.tmp as its records (the file must read whole), changed by `edit`, framed again
// with `tail` after its end mark.
inline void edit_elements(const Zone& z, const std::function<void(std::vector<std::string>&)>& edit,
                          const std::string& tail = "") {
  std::vector<std::string> recs;
  std::string why;
  ASSERT_TRUE(testkit::segmented_records(z.tmp("zlm1.tmp"), recs, why)) << why;
  ASSERT_FALSE(recs.empty());
  edit(recs);
  z.put_tmp("zlm1.tmp", testkit::segmented_file(recs) + tail);
}

// The length byte of the last record of a segmented file in $TMP (records of n data bytes,
// n below 129) turned into the end mark, the record's bytes left behind it.
inline void end_mark_at_last_record(const Zone& z, const char* file, std::size_t n) {
  std::string b = z.tmp(file);
  ASSERT_GE(b.size(), n + 4);
  ASSERT_EQ(b.back(), '\x82');
  const std::size_t at = b.size() - 1 - (n + 2);
  ASSERT_EQ(std::uint8_t(b[at]), n);
  b[at] = '\x82';
  z.put_tmp(file, b);
}

// The unit layer's run-time error: a message on the error output, exit code 1.
inline constexpr int kRunTimeError = -1;

inline float inf() { return std::numeric_limits<float>::infinity(); }
inline float nan() { return std::numeric_limits<float>::quiet_NaN(); }

struct Case {
  const char* name;
  std::function<void(const Zone&)> change;
  int error;           // the trail's error number; 0: the run ends well; kRunTimeError: the
                       // unit layer's run-time error (exit 1)
  const char* names;   // a text of the console, the trail or the error output that names the value
};

// Every 4-byte word of the records of a pass or clearance file read as a real is finite
// (the integers of the records are small and read as finite reals too).
inline void expect_finite_records(const std::string& bytes, const std::string& what) {
  if (bytes.empty()) return;
  std::vector<std::string> rs;
  std::string why;
  ASSERT_TRUE(testkit::segmented_records(bytes, rs, why)) << what << ": " << why;
  for (const std::string& r : rs)
    for (std::size_t at = 0; at + 4 <= r.size(); at += 4)
      ASSERT_TRUE(std::isfinite(testkit::get_le_real(r, at))) << what << " holds a non-finite value";
}

inline std::string error_line(int number) {
  char text[40];
  std::snprintf(text, sizeof text, "Error number %4d", number);
  return text;
}

inline std::string clean_pass_file();

// One case run: the prepared zone changed, the program run, its end checked.
inline void run_case(const char* program, const Case& c) {
  SCOPED_TRACE(std::string(program) + ": " + c.name);
  Zone z(clean_args());
  auto p = z.run("sweepprep");
  ASSERT_EQ(p.exit_code, 0) << p.out << p.err;
  c.change(z);
  // The passes of an earlier run, whole: a run replaces them or, refused before it opens
  // its outputs, keeps them.
  const std::string earlier = clean_pass_file();
  z.put_zone("outil1.usi", earlier);
  const auto r = run_with_deadline(z, program);
  ASSERT_NE(r.exit_code, kKilled) << "not ended within " << kDeadlineSeconds << " s";
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  const std::string prg = z.tmp("zlmerror.prg");
  if (c.error == 0) {
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_FALSE(z.in_tmp("erreur.tmp")) << r.out << prg;
  } else if (c.error == kRunTimeError) {
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(z.in_tmp("erreur.tmp")) << r.out;
    EXPECT_NE(prg.find(error_line(c.error)), std::string::npos) << prg << r.out;
    EXPECT_NE((r.out + prg).find(c.names), std::string::npos) << r.out << prg;
  }
  expect_finite_records(z.zone("outil1.usi"), "outil1.usi");
  expect_finite_records(z.tmp("dega.res"), "dega.res");
  // A run that failed leaves no pass file of its own that a later program could take for its
  // result: the earlier one where it was kept, none where the run deleted it; and no file is
  // named from a number below 0.
  if (c.error != 0 && z.in_zone("outil1.usi")) {
    EXPECT_EQ(testkit::hex(z.zone("outil1.usi")), testkit::hex(earlier));
  }
  for (const auto& [path, bytes] : testkit::folder_files(z.zone_dir()))
    EXPECT_TRUE(path.find("outil-") == std::string::npos && path.find(".-") == std::string::npos) << path;
}

// The classes that both programs refuse the same way.
// Every case, at the same time, each in a zone of its own.
inline void run_cases(const char* program, const std::vector<Case>& cases) {
  testkit::run_cases(cases.size(), [&](std::size_t i) { run_case(program, cases[i]); });
}

inline std::vector<Case> common_cases() {
  return {
      {"step P(7) 1e300 (beyond the 4-byte range)", [](const Zone& z) { set_parameter(z, 7, "1e300"); }, 11,
       "the parameter set cannot be read"},
      {"step P(7) 1e30", [](const Zone& z) { set_parameter(z, 7, "1e30"); }, 12, "1e+30"},
      {"step P(7) negative", [](const Zone& z) { set_parameter(z, 7, "-1e30"); }, 12, "below 0.0001"},
      {"a step that cannot move the position",
       [](const Zone& z) {
         set_parameter(z, 7, "0.0001");
         set_window(z, "0.0 0.0", "3000.0 3010.0 0.0 10.0");
       },
       12, "does not move a position of 3010"},
      {"para.tmp edge -1e300", [](const Zone& z) { set_window(z, "0.0 0.0", "-1e300 10.0 0.0 10.0"); }, kRunTimeError,
       "bad value \"-1e300\""},
      {"para.tmp edge 1e300", [](const Zone& z) { set_window(z, "0.0 0.0", "0.0 10.0 0.0 1e300"); }, kRunTimeError,
       "bad value \"1e300\""},
      {"para.tmp edge 1e38", [](const Zone& z) { set_window(z, "0.0 0.0", "0.0 1e38 0.0 10.0"); }, 100,
       "the window edge = 1e+38"},
      {"para.tmp thickness -1e300", [](const Zone& z) { set_window(z, "0.0 -1e300", "0.0 10.0 0.0 10.0"); }, kRunTimeError,
       "bad value \"-1e300\""},
      {"para.tmp thickness 1e30", [](const Zone& z) { set_window(z, "0.0 1e30", "0.0 10.0 0.0 10.0"); }, 100,
       "the thickness = 1e+30"},
      {"grid point inf in zlm2.tmp", [](const Zone& z) { set_grid_value(z, 5, 2, inf()); }, 100,
       "grid point 5 = inf"},
      {"grid point NaN in zlm2.tmp", [](const Zone& z) { set_grid_value(z, 7, 0, nan()); }, 100,
       "grid point 7 = nan"},
      {"grid point 1e30 in zlm2.tmp", [](const Zone& z) { set_grid_value(z, 3, 1, 1e30f); }, 100,
       "grid point 3 = 1e+30"},
      {"element of -5 points across in zlm1.tmp", [](const Zone& z) { set_first_element_nx(z, -5); }, 100, "zlm1"},
      {"floor P(17) beyond the float range", [](const Zone& z) { set_parameter(z, 17, "1e39"); }, 11,
       "the parameter set cannot be read"},
      {"tool P(3) beyond the float range", [](const Zone& z) { set_parameter(z, 3, "1e39"); }, 11,
       "the parameter set cannot be read"},
      {"tool P(3) below the float range", [](const Zone& z) { set_parameter(z, 3, "-1e39"); }, 11,
       "the parameter set cannot be read"},
      {"allowance P(10) beyond the float range", [](const Zone& z) { set_parameter(z, 10, "1e39"); }, 11,
       "the parameter set cannot be read"},
      {"operation number P(2) beyond the integer range", [](const Zone& z) { set_parameter(z, 2, "1e20"); }, 11,
       "parameter 2 = 1e+20 is not an integer"},
      {"strategy code P(28) 3e9", [](const Zone& z) { set_parameter(z, 28, "3e9"); }, 11,
       "parameter 28 = 3e+09 is not an integer"},
      {"strategy code P(28) NaN", [](const Zone& z) { set_parameter(z, 28, "nan"); }, 11,
       "the parameter set cannot be read"},
      {"sweep mode P(21) below the integer range", [](const Zone& z) { set_parameter(z, 21, "-3e9"); }, 11,
       "parameter 21 = -3e+09 is not an integer"},
      {"outer radius P(4) huge", [](const Zone& z) { set_parameter(z, 4, "1e20"); }, 11, "parameter 4 = 1e+20"},
      // A non-zero P(4) below the tool value: a negative centre offset (-1 - 2 = -3), a tool
      // that cannot exist.
      {"outer radius P(4) = -1 with P(3) = 2",
       [](const Zone& z) {
         set_parameter(z, 3, "2.0");
         set_parameter(z, 4, "-1.0");
       },
       11, "parameter 4 = -1 is below the tool value 2 (a negative centre offset)"},
      {"outer radius P(4) = 2.9 with P(3) = 3",
       [](const Zone& z) { set_parameter(z, 4, "2.9"); }, 11, "parameter 4 = 2.9 is below the tool value 3"},
      // Operation numbers below 0 name no file: outil-1.usi, outil0.-1.usi, outil-3648.-214748.usi.
      {"operation number P(2) = -1", [](const Zone& z) { set_parameter(z, 2, "-1"); }, 11,
       "parameter 2 = -1 is not an operation number (0 or above)"},
      {"operation number P(2) = -10000", [](const Zone& z) { set_parameter(z, 2, "-10000"); }, 11,
       "parameter 2 = -10000 is not an operation number (0 or above)"},
      {"operation number P(2) = -2147483648", [](const Zone& z) { set_parameter(z, 2, "-2147483648"); }, 11,
       "parameter 2 = -2.147484e+09 is not an operation number (0 or above)"},
      {"section.int segment of length 1e9", [](const Zone& z) { set_segments(z, {{5, 5, 1, 1e9f, 5, 1}}); }, 100,
       "segment 1 = 1e+09"},
      {"section.int infinite polyline", [](const Zone& z) { set_segments(z, {{5, 5, 1, 6, 6, 1}, {6, 6, 1, inf(), 6, 1}}); },
       100, "segment 2 = inf"},
      {"section.int NaN", [](const Zone& z) { set_segments(z, {{5, 5, 1, 6, nan(), 1}}); }, 100, "segment 1 = nan"},
      // Windows of para.tmp: inverted on either axis, or not given whole (a line short of its
      // numbers); a window of no width is one section.
      {"para.tmp window x from 60 to 0", [](const Zone& z) { set_window(z, "0.0 0.0", "60.0 0.0 0.0 10.0"); }, 100,
       "para.tmp: the window x from 60 to 0 is inverted"},
      {"para.tmp window y from 10 to 0", [](const Zone& z) { set_window(z, "0.0 0.0", "0.0 10.0 10.0 0.0"); }, 100,
       "para.tmp: the window y from 10 to 0 is inverted"},
      {"para.tmp window y from 0 to -0.001", [](const Zone& z) { set_window(z, "0.0 0.0", "0.0 10.0 0.0 -0.001"); },
       100, "para.tmp: the window y from 0 to -0.001 is inverted"},
      {"para.tmp window of three numbers", [](const Zone& z) { set_window(z, "0.0 0.0", "0.0 10.0 0.0"); }, 100,
       "para.tmp: the thickness range and the window are not given whole"},
      {"para.tmp thickness of one number", [](const Zone& z) { set_window(z, "0.0", "0.0 10.0 0.0 10.0"); }, 100,
       "para.tmp: the thickness range and the window are not given whole"},
      {"para.tmp window of no width", [](const Zone& z) { set_window(z, "0.0 0.0", "5.0 5.0 0.0 10.0"); }, 0, ""},
      {"section.int steep segment of height 1e6", [](const Zone& z) { set_segments(z, {{5, 5, 0, 5.01f, 5.01f, 1e6f}}); },
       100, "segment 1 = 1000000"},
      // Damage inside the segmented inputs: only the end mark as the file's last byte ends
      // them; anything else that does not read would leave elements or segments out with
      // exit 0.
      {"zlm1.tmp: the last record's length byte turned into the end mark",
       [](const Zone& z) { end_mark_at_last_record(z, "zlm1.tmp", 48); }, kRunTimeError,
       "zlm1.tmp\": read: the end mark 0x82 stands before byte "},
      {"zlm1.tmp: a byte after the end mark",
       [](const Zone& z) { edit_elements(z, [](auto&) {}, std::string(1, '\0')); }, kRunTimeError, "zlm1.tmp\": read: the end mark 0x82 stands before byte "},
      {"zlm1.tmp: a record of 129 bytes",
       [](const Zone& z) { edit_elements(z, [](auto& r) { r[0] += std::string(81, '\0'); }); }, kRunTimeError,
       "zlm1.tmp\": read: a record longer than 128 bytes"},
      {"zlm1.tmp: a record of 44 bytes", [](const Zone& z) { edit_elements(z, [](auto& r) { r.back().resize(44); }); },
       kRunTimeError, "zlm1.tmp\": read: the record holds 44 bytes, 48 are asked"},
      {"zlm1.tmp: an empty record before the first",
       [](const Zone& z) { edit_elements(z, [](auto& r) { r.insert(r.begin(), std::string()); }); }, kRunTimeError,
       "zlm1.tmp\": read: the record holds 0 bytes, 48 are asked"},
      // No selected surface: no element, the sweep runs over nothing.
      {"zlm1.tmp of no bytes", [](const Zone& z) { z.put_tmp("zlm1.tmp", ""); }, 0, ""},
      {"zlm1.tmp of no record", [](const Zone& z) { z.put_tmp("zlm1.tmp", testkit::segmented_file(std::string())); }, 0,
       ""},
      {"section.int: the second segment's length byte turned into the end mark",
       [](const Zone& z) {
         set_segments(z, {{5, 5, 1, 6, 6, 1}, {6, 6, 1, 7, 6, 1}});
         end_mark_at_last_record(z, "section.int", 24);
       },
       kRunTimeError, "section.int\": read: the end mark 0x82 stands before byte 29 of 54"},
      {"section.int: a byte after the end mark",
       [](const Zone& z) {
         set_segments(z, {{5, 5, 1, 6, 6, 1}, {6, 6, 1, 7, 6, 1}});
         z.put_tmp("section.int", z.tmp("section.int") + std::string(1, '\x4B'));
       },
       kRunTimeError, "section.int\": read: the end mark 0x82 stands before byte 55 of 55"},
      {"section.int: a record of 129 bytes",
       [](const Zone& z) {
         z.put_tmp("section.int",
                   testkit::segmented_file(std::vector<std::string>{
                       testkit::le_reals({5, 5, 1, 6, 6, 1}) + std::string(105, '\0')}));
       },
       kRunTimeError, "section.int\": read: a record longer than 128 bytes"},
  };
}

// The clean zone with a polyline of the machining base (its list in baseusib.bas).
inline std::vector<std::string> polyline_args() {
  std::vector<std::string> a = clean_args();
  for (const char* s : {"--polyline", "1:0,0,3/3,3,3/6,0,3/6,6,3"}) a.push_back(s);
  return a;
}

// The list field (field 9) of the polyline's entity record in basepart.bas set to `v`: the
// record is the one 48-byte run of twelve reals that reads kind 1, state 1, no visualisation
// list and a machining list in the first records of baseusib.bas.
inline void set_list_field(const Zone& z, float v) {
  std::string b = z.zone("basepart.bas");
  std::size_t found = std::string::npos;
  for (std::size_t k = 0; k + 48 <= b.size(); ++k) {
    auto f = [&](int i) { return testkit::get_le_real(b, k + 4 * std::size_t(i)); };
    if (f(0) == 1.0f && f(2) == 1.0f && f(7) == 0.0f && f(8) >= 1.0f && f(8) <= 10.0f) {
      ASSERT_EQ(found, std::string::npos) << "two records match";
      found = k;
    }
  }
  ASSERT_NE(found, std::string::npos);
  b.replace(found + 32, 4, testkit::le_reals({v}));
  z.put_zone("basepart.bas", b);
}

// A list field of the polyline that names no record (below 1 once rounded, no number,
// beyond the int range) is error 100 of the part base, with a line naming the entity and
// the field; one that rounds to 0 is no list.
inline void run_list_field_cases(const char* program) {
  struct FieldCase {
    float value;
    int error;
    const char* names;
  } cases[] = {
      {-1e30f, 100, "the list field 9 = -0.1000000E+31 names no record"},
      {-1.0f, 100, "the list field 9 = -1.000000 names no record"},
      {nan(), 100, "the list field 9 = NaN names no record"},
      {1e30f, 100, "the list field 9 = 0.1000000E+31 names no record"},
      {0.4f, 0, ""},
  };
  testkit::run_cases(std::size(cases), [&](std::size_t i) {
    const FieldCase& c = cases[i];
    SCOPED_TRACE(std::string(program) + ": list field " + std::to_string(c.value));
    Zone z(polyline_args());
    ASSERT_EQ(z.run("sweepprep").exit_code, 0);
    set_list_field(z, c.value);
    const auto r = run_with_deadline(z, program);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    const std::string prg = z.tmp("zlmerror.prg");
    if (c.error == 0) {
      EXPECT_FALSE(z.in_tmp("erreur.tmp")) << r.out << prg;
    } else {
      EXPECT_NE(prg.find(error_line(c.error) + " : basepart.bas"), std::string::npos) << prg << r.out;
      EXPECT_NE(prg.find("basepart.bas: entity "), std::string::npos) << prg;
      EXPECT_NE(prg.find(c.names), std::string::npos) << prg;
      EXPECT_FALSE(z.in_zone("outil1.usi"));
    }
  });
}

// A steep segment of section.int standing over (5, 5) from 0 to `height`, in a zone of the
// given arguments, run alone (no other case at the same time) under the deadline of an
// accepted value: each ends within 2 s, with its passes, or is refused clearly (error 100
// naming section.int) in no more time. The costs of a segment grow with the points it
// makes, not with their square.
struct SteepCase {
  float height;
  bool accepted;
};
// The sanitizer build's programs run several times slower: its deadline is four times longer.
inline constexpr double kSteepDeadlineSeconds = testkit::kSanitized ? 8.0 : 2.0;

// The segment of a steep case: standing over (5, 5), or rising along the sections' u from
// (5, 0, 0) to (5, 10, height).
enum class SteepShape { standing, along };

// The clean zone with the adaptive strategy 201 and the mini flag (P(52) 1 with a floor at
// 0): the walls of section.int are not blanked, the tool rides a segment that rises along
// the sections, each sample a contact search among its thousands of candidates.
inline std::vector<std::string> riding_args() {
  std::vector<std::string> a = clean_args();
  a[std::size_t(std::find(a.begin(), a.end(), "--strategy") - a.begin()) + 1] = "201";
  for (const char* s : {"--param", "52=1", "--floor", "0"}) a.push_back(s);
  return a;
}

inline void run_steep_segments(const char* program, const std::vector<std::string>& args,
                               const std::vector<SteepCase>& cases, SteepShape shape = SteepShape::standing) {
  for (const SteepCase& c : cases) {
    SCOPED_TRACE(std::string(program) + ": a steep segment up to " + std::to_string(c.height) +
                 (shape == SteepShape::along ? " along the sections" : ""));
    Zone z(args);
    ASSERT_EQ(z.run("sweepprep").exit_code, 0);
    if (shape == SteepShape::standing)
      set_segments(z, {{5, 5, 0, 5.01f, 5.01f, c.height}});
    else
      set_segments(z, {{5, 0, 0, 5, 10, c.height}});
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = run_with_deadline(z, program);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_NE(r.exit_code, kKilled);
    EXPECT_LT(seconds, kSteepDeadlineSeconds);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    const std::string prg = z.tmp("zlmerror.prg");
    if (c.accepted) {
      EXPECT_FALSE(z.in_tmp("erreur.tmp")) << r.out << prg;
      // The passes go over the segment: a height above the ball's centre at the segment's top.
      float tool = 0;
      int dir = -1;
      std::vector<finzone::Pass> ps;
      ASSERT_TRUE(finzone::passes(z.zone("outil1.usi"), tool, dir, ps));
      float top = 0;
      for (const auto& p : ps)
        for (const auto& q : p.points)
          if (q.z < 90000.0f) top = std::max(top, q.z);
      EXPECT_GT(top, c.height);
    } else {
      EXPECT_TRUE(z.in_tmp("erreur.tmp")) << r.out;
      EXPECT_NE(prg.find(error_line(100) + " : section.int"), std::string::npos) << prg;
    }
  }
}

// The clean zone's pass file, made by hand: sections at 0, 3, 6 and 9, each of the points
// u = 0 .. 10 at the height of the ball's centre, 3.
inline std::string clean_pass_file() {
  std::string recs = passbytes::header(3.0f, 0);
  for (float pos : {0.0f, 3.0f, 6.0f, 9.0f}) {
    recs += passbytes::start(pos);
    for (int u = 0; u <= 10; ++u) recs += passbytes::point(float(u), 3.0f);
    recs += passbytes::kEnd;
  }
  return passbytes::file(recs);
}

}  // namespace inputcases
