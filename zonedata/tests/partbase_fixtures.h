// Hand-made part-base files for the tests, spelled out from the record-file layout (never
// with the code under test): a typed direct file is the 160-byte file header (direct kind,
// data start 160 + descriptor + NUL, end of data = data start + 128 + count x record size),
// the descriptor text and its NUL, a zero 128-byte header block and the records, each value
// a 4-byte float in this host's order (little-endian here).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "tools/testkit/testkit.h"
#include "zonedata/partbase.h"
#include "zonedata/tests/records_fixtures.h"

namespace pbfix {

// A test over a part base in a fresh zone folder: ZLMZONE names it for the time of the test
// (put back as it was after), and the base is closed and back in its first mode before and
// after.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("ZLMZONE", zone.path());
    zonedata::ferall();
    zonedata::modbas(1);
  }
  void TearDown() override {
    zonedata::ferall();
    zonedata::modbas(1);
  }

  testkit::TempDir zone;
  testkit::EnvGuard env_;
};

using Record = std::vector<float>;

constexpr float T = 99998.0f;  // the terminator value
constexpr float kFmax = std::numeric_limits<float>::max();

// A typed direct file of `values` floats per record ("012R ", "003R " or "006R ").
inline std::string direct_file(const char* descriptor, int values,
                               const std::vector<Record>& records) {
  const long long size = 4LL * values;
  recfix::Header h;
  h.kind = 0;
  h.data_start = 160 + long(std::strlen(descriptor)) + 1;
  h.count = long(records.size());
  h.last = h.data_start + 128 + h.count * size;
  recfix::Bytes b;
  b.add(recfix::file_header(h)).text(descriptor).nul().zeros(128);
  for (const Record& r : records) {
    for (int i = 0; i < values; ++i) b.f32(i < int(r.size()) ? r[std::size_t(i)] : 0.0f);
  }
  return b.s;
}

inline std::string part_file(const std::vector<Record>& records) {
  return direct_file("012R ", 12, records);
}
inline std::string point_file(const std::vector<Record>& records) {
  return direct_file("003R ", 3, records);
}
inline std::string box_file(const std::vector<Record>& records) {
  return direct_file("006R ", 6, records);
}

// Records 1 to 9 of basepart.bas: the header record and eight zero records.
inline std::vector<Record> part_header(const Record& first) {
  std::vector<Record> r{first};
  for (int i = 2; i <= 9; ++i) r.push_back(Record(12, 0.0f));
  return r;
}

inline Record terminator() { return {T, T, T}; }

}  // namespace pbfix
