// A work zone made by zonegen for running sweepprep and sweepfin2 as processes, and a
// reader of the pass files they write (the test kit's bytes decode the framing).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/testkit/bytes.h"
#include "tools/testkit/generated_zone.h"
#include "tools/testkit/lines.h"
#include "tools/testkit/testkit.h"

namespace finzone {

inline float real_at(const std::string& b, std::size_t at) { return testkit::get_le_real(b, at); }
inline std::int32_t int_at(const std::string& b, std::size_t at) { return testkit::get_le_int(b, at); }

struct PathPoint {
  float u, z;
};
struct Pass {
  float position = 0;
  std::vector<PathPoint> points;
};

// The passes of a pass file or a clearance map (header: real, int; then start, points,
// end). False when the layout is broken.
inline bool passes(const std::string& bytes, float& tool, int& direction, std::vector<Pass>& out) {
  std::vector<std::string> rs;
  out.clear();
  std::string why;
  if (!testkit::segmented_records(bytes, rs, why) || rs.empty() || rs[0].size() != 8) return false;
  tool = real_at(rs[0], 0);
  direction = int_at(rs[0], 4);
  Pass* p = nullptr;
  for (std::size_t k = 1; k < rs.size(); ++k) {
    const std::string& r = rs[k];
    if (!p) {
      if (r.size() != 4) return false;
      out.push_back(Pass{real_at(r, 0), {}});
      p = &out.back();
    } else if (r.size() == 12) {
      if (real_at(r, 0) != 99999.0f || int_at(r, 8) != 99999) return false;
      p = nullptr;
    } else if (r.size() == 8) {
      p->points.push_back({real_at(r, 0), real_at(r, 4)});
    } else {
      return false;
    }
  }
  return p == nullptr;
}

// The lines of a program's console or of a trail file.
using testkit::lines;

// A zone from zonegen under a fresh folder.
class Zone {
 public:
  explicit Zone(std::vector<std::string> args) : g_(std::move(args)) {
    EXPECT_EQ(g_.generated().exit_code, 0) << g_.generated().out << g_.generated().err;
  }
  std::string value(const std::string& name) const { return g_.value(name); }
  const std::vector<std::string>& env() const { return g_.env(); }
  void add_env(const std::string& e) { g_.add_env(e); }
  platform::RunResult run(const char* program) const { return g_.run(program); }
  // sweepprep then the sweep (sweepfin2 or sweepfin1), both expected to end well.
  void prepare_and_sweep(const char* sweep = "sweepfin2") const {
    auto p = run("sweepprep");
    ASSERT_EQ(p.exit_code, 0) << p.out << p.err;
    ASSERT_FALSE(in_tmp("erreur.tmp")) << p.out;
    sweep_again(sweep);
  }
  // The sweep alone, after sweepprep, expected to end well.
  void sweep_again(const char* sweep) const {
    auto f = run(sweep);
    ASSERT_EQ(f.exit_code, 0) << f.out << f.err;
    ASSERT_FALSE(in_tmp("erreur.tmp")) << f.out << testkit::read_bytes(tmp_dir() + "/zlmerror.prg");
  }
  std::string tmp(const std::string& name) const { return testkit::read_bytes(tmp_dir() + "/" + name); }
  std::string zone(const std::string& name) const { return testkit::read_bytes(zone_dir() + "/" + name); }
  bool in_tmp(const std::string& name) const { return testkit::exists(tmp_dir() + "/" + name); }
  bool in_zone(const std::string& name) const { return testkit::exists(zone_dir() + "/" + name); }
  void put_tmp(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(testkit::write_bytes(tmp_dir() + "/" + name, bytes));
  }
  void put_zone(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(testkit::write_bytes(zone_dir() + "/" + name, bytes));
  }
  void remove_tmp(const std::string& name) const { testkit::remove_tree(tmp_dir() + "/" + name); }
  const std::string& zone_dir() const { return g_.zone(); }
  const std::string& tmp_dir() const { return g_.tmp(); }

 private:
  testkit::GeneratedZone g_;
};

}  // namespace finzone
