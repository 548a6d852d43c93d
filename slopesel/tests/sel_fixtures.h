// Fixtures of the slope selection tests: bytes spelled from the file layouts (little-endian
// items, the segmented framing, direct records), the parameter file, pass files and clearance
// maps written with the sweep's writers, a decoder of the output for the assertions, and a
// temporary work zone in which slopesel runs as a process.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/fileunits.h"
#include "platform/fs.h"
#include "sweep/passfiles.h"
#include "tools/testkit/testkit.h"
#include "tools/testkit/work_zone.h"
#include "tools/testkit/bytes.h"

namespace selfix {

// ---- bytes ----

inline std::string le(std::uint32_t u) { return testkit::le32(u); }
inline std::string I(int v) { return testkit::le_int(v); }
inline std::string R(float v) { return testkit::le_real(v); }

// One record of at most 128 data bytes: L, the data, L.
inline std::string rec(const std::string& data) {
  if (data.size() > 128) throw std::logic_error("one segment only");
  return testkit::segmented_record(data);
}
inline std::string reals(std::initializer_list<float> v) { return testkit::le_reals(v); }
inline std::string rrec(std::initializer_list<float> v) { return rec(reals(v)); }
// A whole segmented file: 0x4B, the records, 0x82.
inline std::string segfile(const std::string& records) { return testkit::segmented_file(records); }
// The pass end record of the sweep's files: (99999.0, 99999.0, 99999).
inline std::string sweep_end() { return rec(R(99999.0f) + R(99999.0f) + I(99999)); }
// Three passes at w = 5, 6, 7 with a steep part between flats: a pass file, and the same as
// its clearance map.
inline std::string three_passes_file() {
  std::string records = rec(R(2.5f) + I(0));
  for (float w : {5.0f, 6.0f, 7.0f}) {
    records += rrec({w});
    for (auto [u, z] : {std::pair{0.0f, 0.0f}, {1.5f, 0.0f}, {2.5f, 1.0f}, {4.0f, 1.0f}, {5.0f, 2.0f}, {6.5f, 2.0f}})
      records += rrec({u, z});
    records += sweep_end();
  }
  return segfile(records);
}

inline std::uint32_t get_u(const std::string& b, std::size_t at) { return testkit::get_le32(b, at); }
inline float get_r(const std::string& b, std::size_t at) { return testkit::get_le_real(b, at); }
inline int get_i(const std::string& b, std::size_t at) { return testkit::get_le_int(b, at); }

// The records of a segmented file, decoded here from the framing alone. A broken framing
// fails the test.
inline std::vector<std::string> records_of(const std::string& f) {
  std::vector<std::string> out;
  if (f.empty()) return out;
  std::string why;
  if (!testkit::segmented_records(f, out, why)) ADD_FAILURE() << why;
  return out;
}

// ---- the parameter file ----

using testkit::parameter_file;

// ---- pass files and maps through the sweep's writers ----

struct Pt {
  float u, z;
};
struct Section {
  float w;
  std::vector<Pt> pts;
};

// Writes a pass file or clearance map (header, then per section start, points, end).
inline void write_path_file(const std::string& native_path, float tool, int direction,
                            const std::vector<Section>& sections) {
  constexpr int kUnit = 77;
  platform::remove_file(native_path);
  core::FileStatus st = 0;
  ASSERT_EQ(core::open_unit(kUnit, native_path, core::segmented_file(core::OpenStatus::new_file), st), 0)
      << core::last_unit_error();
  sweep::write_path_header(kUnit, tool, direction);
  for (const Section& s : sections) {
    sweep::write_path_start(kUnit, s.w);
    for (const Pt& p : s.pts) sweep::write_path_point(kUnit, p.u, p.z);
    sweep::write_path_end(kUnit);
  }
  ASSERT_EQ(core::close_unit(kUnit, core::CloseMode::keep, st), 0) << core::last_unit_error();
}

// ---- the output decoded ----

struct OutPass {
  float w = 0;
  std::vector<Pt> records;  // kept points and gap records (z 99999.0) in file order
  // The kept runs: the points between gap records.
  std::vector<std::vector<Pt>> runs() const {
    std::vector<std::vector<Pt>> r;
    bool open = false;
    for (const Pt& p : records) {
      if (p.z == 99999.0f) {
        open = false;
        continue;
      }
      if (!open) r.emplace_back();
      open = true;
      r.back().push_back(p);
    }
    return r;
  }
};
struct Output {
  float tool = 0;
  int direction = 0;
  std::vector<OutPass> passes;
};

// Decodes $TMP/outil.usi: every record is checked against its layout (the start record 4
// bytes, points, gap records and the pass end 8 bytes).
inline Output decode_output(const std::string& bytes) {
  Output o;
  std::vector<std::string> recs = records_of(bytes);
  if (recs.empty()) {
    ADD_FAILURE() << "no header";
    return o;
  }
  EXPECT_EQ(recs[0].size(), 8u);
  o.tool = get_r(recs[0], 0);
  o.direction = get_i(recs[0], 4);
  bool inside = false;
  for (std::size_t i = 1; i < recs.size(); ++i) {
    const std::string& r = recs[i];
    if (!inside) {
      EXPECT_EQ(r.size(), 4u) << "pass start record " << i;
      o.passes.push_back({get_r(r, 0), {}});
      inside = true;
      continue;
    }
    EXPECT_EQ(r.size(), 8u) << "record " << i;
    float u = get_r(r, 0), z = get_r(r, 4);
    if (u == 99999.0f) {
      EXPECT_EQ(z, 99999.0f);
      inside = false;
      continue;
    }
    o.passes.back().records.push_back({u, z});
  }
  EXPECT_FALSE(inside) << "the last pass has no end record";
  return o;
}

// ---- the work zone ----

class WorkZone : public testkit::ZoneFolders {
 public:
  WorkZone() = default;

  std::vector<std::string> env() const {
    std::vector<std::string> e = {"ZLMZONE=" + zone_.sys(), "ZLMTMPDIR=" + tmp_.sys(), "ZLMUNITS=mm"};
    return e;
  }

  // The parameters: operation 1, P(3) 0.5, R 1, P(9) 0.1 (no 3-D test), H 100, A 45.
  void params(const std::map<int, double>& over = {}) {
    std::map<int, double> p = {{1, 1}, {2, 1}, {3, 0.5}, {7, 1}, {9, 0.1}, {18, 100}, {45, 45}};
    for (const auto& [k, v] : over) p[k] = v;
    put_tmp("outil.par", parameter_file(p));
  }
  // The safety height of operation n, written by the zone's own writer.
  void safety_height(int n, float value) {
    auto r = testkit::run("slopesel_zsec", {std::to_string(n), std::to_string(value)}, env(), zone_.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  void passes(const std::vector<Section>& s, int n = 1, float tool = 2.0f, int direction = 0) {
    write_path_file(zone_.file("outil" + std::to_string(n) + ".usi"), tool, direction, s);
  }
  void map(const std::vector<Section>& s, float tool = 2.0f, int direction = 0) {
    write_path_file(tmp_.file("dega.res"), tool, direction, s);
  }

  platform::RunResult run() const { return testkit::run("slopesel", {}, env(), zone_.path()); }
  Output output() const { return decode_output(tmp("outil.usi")); }
};

// The console of a good run over `count` map sections: the progress bar, then the two blank
// lines of the end.
inline std::string good_console(int count) {
  std::string s = "\r 10-20-30-40-50-60-70-80-90-100%\n\n";
  int shown = 0;
  for (int k = 1; k <= count; ++k) {
    int n = int((long long)k * 30 / count);
    if (n > shown) {
      s += "\r " + std::string(std::size_t(n), '*') + "\r";
      s += n == 30 ? "\n\n" : "";
    }
    shown = n;
  }
  return s + std::string(71, ' ') + "\n" + std::string(51, ' ') + "\n";
}

}  // namespace selfix
