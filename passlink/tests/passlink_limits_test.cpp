// passlink on inputs it cannot carry: a table of input classes (values not finite, huge,
// negative where a size or a record is meant), each run as a process under a memory limit
// of 1 GiB and a processor-time limit, must end with the clear error of its input; the clean
// zone beside them gives its output unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "passlink/tests/link_fixtures.h"
#include "platform/fs.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::map<int, double> values() { return linkfix::plate_boss_values(3.0, 1.0); }

linkfix::Zone zone(const std::map<int, double>& vals = values()) {
  return linkfix::make_zone(linkfix::plate_boss_facets(), {}, vals, linkfix::plate_boss_passes(), 20.0);
}

// The run under the limits: 1 GiB of address space (with the address sanitizer, which maps
// far more than that at its start, its own limit of the resident memory instead) and 10 s of
// processor time; a run beyond either is killed and fails its case.
platform::RunResult run_limited(const linkfix::Zone& z) {
  std::vector<std::string> env = z.result.environment;
  std::vector<std::string> argv = {"/usr/bin/prlimit", "--cpu=10"};
  if (testkit::kSanitized)
    env.push_back("ASAN_OPTIONS=hard_rss_limit_mb=1024");
  else
    argv.push_back("--as=1073741824");
  argv.push_back(testkit::bin("passlink"));
  return platform::run_capture(argv, env, z.zone());
}

// A 4-byte value at byte `at` of a file.
void put_float(const std::string& path, std::size_t at, float v) {
  std::string bytes = testkit::read_bytes(path);
  ASSERT_GE(bytes.size(), at + 4) << path;
  std::memcpy(&bytes[at], &v, 4);
  ASSERT_TRUE(testkit::write_bytes(path, bytes));
}
void put_int(const std::string& path, std::size_t at, int v) {
  std::string bytes = testkit::read_bytes(path);
  ASSERT_GE(bytes.size(), at + 4) << path;
  std::memcpy(&bytes[at], &v, 4);
  ASSERT_TRUE(testkit::write_bytes(path, bytes));
}

// Record r (from 1) of zlmfin.res, word w (from 0).
std::size_t pass_word(int r, int w) { return std::size_t(r - 1) * 16 + std::size_t(w) * 4; }

struct Case {
  const char* name;
  std::map<int, double> params;                    // over the zone's
  std::function<void(const linkfix::Zone&)> damage;  // after the zone is made
  int exit_code;
  std::vector<std::string> told;  // in the standard output (exit 0) or error (exit 1)
};

void poke(const linkfix::Zone& z, const std::string& what) { linkfix::run_queries(z, what + "\n"); }

// Parameter k of the zone's current set $TMP/outil.par written as `text` (its 14 columns).
void set_parameter_text(const linkfix::Zone& z, int k, const std::string& text) {
  const std::string path = z.tmp() + "/outil.par";
  std::string bytes = testkit::read_bytes(path);
  std::size_t at = 0;
  for (int i = 1; i < k; ++i) at = bytes.find('\n', at) + 1;
  ASSERT_GT(at, 0u);
  bytes.replace(at, 14, std::string(14 - text.size(), ' ') + text);
  ASSERT_TRUE(testkit::write_bytes(path, bytes));
}

std::vector<Case> cases() {
  const std::string param = " Error number   10 : outil.par";
  const std::string base = " Error number  100 : pb dans inibase";
  auto fin = [](const linkfix::Zone& z) { return z.tmp() + "/zlmfin.res"; };
  return {
      {"y of 1e9 in zlmfin.res", {}, [&](const linkfix::Zone& z) { put_float(fin(z), pass_word(5, 1), 1e9f); }, 1,
       {"File error on unit 1, file ", "zlmfin.res", "record 5: y 1e+09 is not a value the passes can hold"}},
      {"z not a number in zlmfin.res", {}, [&](const linkfix::Zone& z) { put_float(fin(z), pass_word(3, 2), kNaN); },
       1, {"record 3: z nan is not a value"}},
      {"x infinite in zlmfin.res", {}, [&](const linkfix::Zone& z) { put_float(fin(z), pass_word(12, 0), -kInf); },
       1, {"record 12: x -inf is not a value"}},
      {"header value not a number", {}, [&](const linkfix::Zone& z) { put_float(fin(z), pass_word(1, 0), kNaN); },
       1, {"record 1: header value nan"}},
      {"orientation flag of 7", {}, [&](const linkfix::Zone& z) { put_int(fin(z), pass_word(1, 1), 7); }, 1,
       {"record 1: orientation flag 7 is neither 0 nor 1"}},
      {"negative record in zlmfin.tab", {},
       [](const linkfix::Zone& z) { ASSERT_TRUE(testkit::write_bytes(z.tmp() + "/zlmfin.tab", "-5 12 0 0\r\n")); }, 1,
       {"File error on unit 1, file ", "zlmfin.res"}},
      {"lead-arc radius P(36) of 1e9", {{36, 1e9}}, {}, 0, {"passlink : parametre 36 hors limites (1e+09)", param}},
      {"operation number P(2) of -1", {{2, -1}}, {}, 0, {"passlink : parametre 2 hors limites (-1)", param}},
      {"operation number P(2) of -10000", {{2, -10000}}, {}, 0, {"passlink : parametre 2 hors limites (-10000)", param}},
      // Beyond the 4-byte range a line does not read: the parameter set is refused whole.
      {"tool radius P(3) of -1e39", {}, [](const linkfix::Zone& z) { set_parameter_text(z, 3, "-1e39"); }, 0, {param}},
      {"clearance P(18) of 1e39", {}, [](const linkfix::Zone& z) { set_parameter_text(z, 18, "1e39"); }, 0, {param}},
      {"tool radius P(3) of -1e38", {}, [](const linkfix::Zone& z) { set_parameter_text(z, 3, "-1e38"); }, 0,
       {"passlink : parametre 3 hors limites (-9.99999968e+37)", param}},
      {"step P(7) of -1e30", {{7, -1e30}}, {}, 0, {"passlink : parametre 7 hors limites (-1.00000002e+30)", param}},
      {"cell box not a number", {}, [](const linkfix::Zone& z) { poke(z, "poke dim 3 4 nan"); }, 0,
       {"erreur dans inibase : cellule 3, boite hors limites (nan)", base}},
      {"cell thickness of 1e20", {}, [](const linkfix::Zone& z) { poke(z, "poke dim 2 9 1e20"); }, 0,
       {"erreur dans inibase : cellule 2, epaisseur hors limites (1.00000002e+20)", base}},
      {"facet point infinite", {}, [](const linkfix::Zone& z) { poke(z, "poke res 6 1 inf"); }, 0,
       {"erreur dans inibase : cellule 2, valeur 6 de base.res hors limites (inf)", base}},
      {"facet of -5 points", {}, [](const linkfix::Zone& z) { poke(z, "poke res 20 1 -5"); }, 0,
       {"erreur dans inibase : cellule 3, facette sans point", base}},
      {"safety height of 1e30", {},
       [](const linkfix::Zone& z) { ASSERT_TRUE(testkit::write_bytes(z.zone() + "/outil7.zma", "1e30\r\n")); }, 0,
       {"passlink : hauteur de securite hors limites (1.00000002e+30)", " Error number   10 : outil.zma"}},
      {"view shifting by 1e30", {},
       [](const linkfix::Zone& z) {
         // The first row of both matrices of the view: a shift of 1e30 along x.
         std::vector<std::string> lines = testkit::lines(testkit::read_bytes(z.zone() + "/outil7.mul"));
         ASSERT_GE(lines.size(), 9u);
         lines[1] = "  1.0  0.0  0.0  1e30";
         lines[5] = "  1.0  0.0  0.0  -1e30";
         std::string v;
         for (const std::string& l : lines) v += l + "\n";
         ASSERT_TRUE(testkit::write_bytes(z.zone() + "/outil7.mul", v));
       },
       0, {"passlink : vue de l'operation, ", " Error number   10 : outil.mul"}},
  };
}

TEST(PasslinkLimits, EveryInputClassEndsWithItsClearErrorInBoundedTimeAndMemory) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    auto vals = values();
    for (auto [k, v] : c.params) vals[k] = v;
    linkfix::Zone z = zone(vals);
    if (c.damage) c.damage(z);
    const platform::RunResult r = run_limited(z);
    ASSERT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_TRUE(testkit::exists(z.tmp() + "/erreur.tmp"));
    const std::string& said = c.exit_code == 0 ? r.out : r.err;
    for (const std::string& t : c.told) EXPECT_NE(said.find(t), std::string::npos) << t << " in:\n" << r.out << r.err;
    // Nothing not finite was written.
    const std::string result = testkit::read_bytes(z.tmp() + "/outil.res");
    EXPECT_EQ(result.find("nan"), std::string::npos);
    EXPECT_EQ(result.find("inf"), std::string::npos);
  }
}

TEST(PasslinkLimits, TheCleanZoneAndANegativeLeadArcRadiusRunAsBefore) {
  // The clean zone under the same limits gives the golden output of the end-to-end tests, byte
  // for byte; P(36) of -4 is a lead-arc radius of 1, as is P(36) of 0.5.
  const linkfix::Zone clean = zone();
  const platform::RunResult r = run_limited(clean);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(testkit::exists(clean.tmp() + "/erreur.tmp")) << r.out;
  EXPECT_EQ(testkit::read_bytes(clean.tmp() + "/outil.res"),
            testkit::read_bytes(std::string(ZLM_SOURCE_DIR) + "/passlink/tests/fixtures/plate_boss_p47_3_p27_1.res"));
  std::string outputs[2];
  int i = 0;
  for (double p36 : {-4.0, 0.5}) {
    auto vals = values();
    vals[36] = p36;
    const linkfix::Zone z = zone(vals);
    const platform::RunResult rr = run_limited(z);
    ASSERT_EQ(rr.exit_code, 0) << rr.out << rr.err;
    EXPECT_FALSE(testkit::exists(z.tmp() + "/erreur.tmp")) << rr.out;
    outputs[i++] = testkit::read_bytes(z.tmp() + "/outil.res");
  }
  EXPECT_GT(outputs[0].size(), 36u * 20);
  EXPECT_EQ(outputs[0], outputs[1]);
}

}  // namespace
