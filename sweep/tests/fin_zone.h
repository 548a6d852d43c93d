// A work zone made by zonegen for running sweepprep and sweepfin2 as processes, and a
// reader of the pass files they write (sweep/tests/segframe.h decodes the framing).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "sweep/tests/segframe.h"
#include "tools/testkit/testkit.h"

namespace finzone {

using segframe::int_at;
using segframe::real_at;
using segframe::records;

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
  if (!records(bytes, rs) || rs.empty() || rs[0].size() != 8) return false;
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

// A zone from zonegen under a fresh folder.
class Zone {
 public:
  explicit Zone(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", root_.path()});
    auto g = testkit::run("zonegen", args);
    EXPECT_EQ(g.exit_code, 0) << g.out << g.err;
    for (std::size_t at = 0; at < g.out.size();) {
      std::size_t e = g.out.find('\n', at);
      if (e == std::string::npos) e = g.out.size();
      std::string line = g.out.substr(at, e - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) env_.push_back(line);
      at = e + 1;
    }
    zone_ = value("ZLMZONE");
    std::string number = testkit::read_bytes(zone_ + "/workzone.num");
    number = number.substr(0, number.find_first_of("\r\n"));
    tmp_ = value("ZLMTMP") + "/" + number;
  }
  std::string value(const std::string& name) const {
    for (const std::string& e : env_)
      if (e.compare(0, name.size() + 1, name + "=") == 0) return e.substr(name.size() + 1);
    return {};
  }
  const std::vector<std::string>& env() const { return env_; }
  void add_env(const std::string& e) { env_.push_back(e); }
  platform::RunResult run(const char* program) const { return testkit::run(program, {}, env_, zone_); }
  // sweepprep then sweepfin2, both expected to end well.
  void prepare_and_sweep() const {
    auto p = run("sweepprep");
    ASSERT_EQ(p.exit_code, 0) << p.out << p.err;
    ASSERT_FALSE(in_tmp("erreur.tmp")) << p.out;
    auto f = run("sweepfin2");
    ASSERT_EQ(f.exit_code, 0) << f.out << f.err;
    ASSERT_FALSE(in_tmp("erreur.tmp")) << f.out << testkit::read_bytes(tmp_ + "/zlmerror.prg");
  }
  std::string tmp(const std::string& name) const { return testkit::read_bytes(tmp_ + "/" + name); }
  std::string zone(const std::string& name) const { return testkit::read_bytes(zone_ + "/" + name); }
  bool in_tmp(const std::string& name) const { return testkit::exists(tmp_ + "/" + name); }
  bool in_zone(const std::string& name) const { return testkit::exists(zone_ + "/" + name); }
  void put_tmp(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(testkit::write_bytes(tmp_ + "/" + name, bytes));
  }
  void put_zone(const std::string& name, const std::string& bytes) const {
    ASSERT_TRUE(testkit::write_bytes(zone_ + "/" + name, bytes));
  }
  void remove_tmp(const std::string& name) const { testkit::remove_tree(tmp_ + "/" + name); }
  const std::string& zone_dir() const { return zone_; }
  const std::string& tmp_dir() const { return tmp_; }

 private:
  testkit::TempDir root_;
  std::vector<std::string> env_;
  std::string zone_, tmp_;
};

}  // namespace finzone
