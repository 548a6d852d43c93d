// Work zones for the passlink tests (made with the zone generator) and the query driver.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tools/testkit/lines.h"
#include "tools/testkit/testkit.h"
#include "tools/zonegen/options.h"
#include "tools/zonegen/zone.h"

namespace linkfix {

// An operation view turning the part a quarter about z and shifting it, with its inverse
// and its box, as written into outil<n>.mul.
inline constexpr const char kTurnedView[] =
    "  0\n"
    "  0.000000  -1.000000  0.000000  5.000000\n"
    "  1.000000  0.000000  0.000000  -3.000000\n"
    "  0.000000  0.000000  1.000000  1.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  0.000000  1.000000  0.000000  3.000000\n"
    "  -1.000000  0.000000  0.000000  5.000000\n"
    "  0.000000  0.000000  1.000000  -1.000000\n"
    "  0.000000  0.000000  0.000000  1.000000\n"
    "  -10.000000  10.000000\n  -10.000000  10.000000\n  0.000000  10.000000\n";

struct Zone {
  std::unique_ptr<testkit::TempDir> dir;
  zonegen::ZonePlan plan;
  zonegen::ZoneResult result;
  std::vector<zonegen::BaseCell> cells;
  std::string tmp() const { return result.tmp; }
  std::string zone() const { return result.zone; }
};

// A zone of hand-made facets (and surfaces) with a cell base; parameters over the defaults.
inline Zone make_zone(const std::string& facets, const std::vector<std::string>& surfaces = {},
                      const std::map<int, double>& values = {}, const std::string& passes = "",
                      std::optional<double> safety = std::nullopt) {
  Zone z;
  z.dir = std::make_unique<testkit::TempDir>();
  z.plan.home = z.dir->file("h");
  z.plan.zone = z.dir->file("z");
  z.plan.operation = 7;
  z.plan.cellbase = true;
  std::string error;
  if (!facets.empty()) {
    EXPECT_TRUE(zonegen::parse_facets(facets, z.plan.facet_cells, error)) << error;
  }
  for (const std::string& s : surfaces) {
    zonegen::Surface surf;
    EXPECT_TRUE(zonegen::parse_surface(s, surf, error)) << error;
    z.plan.surfaces.push_back(surf);
  }
  z.plan.values = values;
  z.plan.passes = passes;
  z.plan.safety_height = safety;
  EXPECT_TRUE(zonegen::generate(z.plan, z.result, error)) << error;
  z.cells = zonegen::base_cells(z.plan, z.result.entities, z.result.facet_entities);
  return z;
}

// Runs a scenario driver in the zone with the arguments and the input; its output lines.
inline std::vector<std::string> run_driver(const Zone& z, const std::string& driver, const std::vector<std::string>& args,
                                           const std::string& input, platform::RunResult* full = nullptr) {
  auto r = testkit::run(driver, args, z.result.environment, z.zone(), input);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  if (full) *full = r;
  return testkit::lines(r.out);
}

// The query driver with commands on its standard input.
inline std::vector<std::string> run_queries(const Zone& z, const std::string& commands,
                                            platform::RunResult* full = nullptr) {
  return run_driver(z, "passlink_queries", {}, commands, full);
}

// The 9 points (y, z) of the lead arc at a flat pass end (y, z) over the plate of the tests,
// from the formulas: the circle of radius 3 above the end (A = 0), 5 degrees apart, towards
// +y (`up`) or -y, entry or exit; points below the plate's section under the check (2.04, the
// ball of radius 2 enlarged by 0.04) are raised onto it.
inline std::vector<std::pair<double, double>> flat_arc(double y, double z, bool up, bool entry) {
  int first, step;
  if (up) {
    first = entry ? -135 : -95;
    step = entry ? 5 : -5;
  } else {
    first = entry ? -45 : -85;
    step = entry ? -5 : 5;
  }
  std::vector<std::pair<double, double>> p;
  for (int i = 0; i < 9; ++i) {
    const double t = (first + i * step) / 57.29578;
    p.push_back({y + 3 * std::cos(t), std::max(z + 3 + 3 * std::sin(t), 2.04)});
  }
  return p;
}

inline std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  std::string w;
  while (in >> w) {
    try {
      v.push_back(std::stod(w));
    } catch (...) {
    }
  }
  return v;
}

// The part of the passlink end-to-end tests: a plate, a boss with walls, a decoy of state 2.
inline std::string plate_boss_facets() {
  return testkit::read_bytes(std::string(ZLM_SOURCE_DIR) + "/passlink/tests/fixtures/plate_boss.facets");
}
inline std::string plate_boss_passes() {
  return testkit::read_bytes(std::string(ZLM_SOURCE_DIR) + "/passlink/tests/fixtures/plate_boss.passes");
}
// The parameters of the runs on it, with lead mode P47 and link mode P27: a ball of radius 2
// (D 4, L2 8, curve limit 2), P7 4 (Ld 3), P9 0.2 (tolerance 0.1).
inline std::map<int, double> plate_boss_values(double p47, double p27) {
  return {{3, 2.0}, {4, 0.0}, {7, 4.0}, {9, 0.2}, {18, 5.0}, {19, 2.0}, {20, 1.0}, {27, p27}, {36, 3.0}, {47, p47}};
}

}  // namespace linkfix
