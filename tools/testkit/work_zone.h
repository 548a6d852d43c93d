// What the programs' end-to-end fixtures share: a work zone folder (the program's working
// directory and $ZLMZONE) with its temporary directory ($ZLMTMPDIR), the files put into and
// read back from either, and the operation parameter file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "tools/testkit/testkit.h"

namespace testkit {

// A parameter file of 140 lines: each number in the first 14 columns with 5 decimals, then
// "   : " and the parameter number; the parameters not given are 0.
inline std::string parameter_file(const std::map<int, double>& values) {
  std::string s;
  for (int k = 1; k <= 140; ++k) {
    auto it = values.find(k);
    const double v = it == values.end() ? 0.0 : it->second;
    char line[64];
    std::snprintf(line, sizeof line, "%14.5f   : %3d", v, k);
    s += line;
    s += "\r\n";
  }
  return s;
}

// The zone folder and its temporary directory.
class ZoneFolders {
 public:
  void put_tmp(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(write_bytes(tmp_.file(name), bytes));
  }
  void put_zone(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(write_bytes(zone_.file(name), bytes));
  }
  void flag(const std::string& name) { put_tmp(name, ""); }
  std::string tmp(const std::string& name) const { return read_bytes(tmp_.file(name)); }
  std::string zone(const std::string& name) const { return read_bytes(zone_.file(name)); }
  bool in_tmp(const std::string& name) const { return exists(tmp_.file(name)); }
  bool in_zone(const std::string& name) const { return exists(zone_.file(name)); }
  const TempDir& zone_dir() const { return zone_; }
  const TempDir& tmp_dir() const { return tmp_; }

 protected:
  TempDir zone_, tmp_;
};

}  // namespace testkit
