// Helpers of the generator's tests: running zonegen, the files of a folder tree, and the
// part base read back through the readers of zonedata/partbase.h.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "tools/testkit/testkit.h"
#include "zonedata/partbase.h"

namespace zgfix {

struct Run {
  platform::RunResult result;
  std::vector<std::string> env;  // the printed NAME=value lines
};

inline Run zonegen(const std::vector<std::string>& args, std::string_view cwd = {}) {
  Run run;
  run.result = testkit::run("zonegen", args, {}, cwd);
  std::size_t pos = 0;
  const std::string& out = run.result.out;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    run.env.push_back(out.substr(pos, end - pos));
    pos = end + 1;
  }
  return run;
}

// Every file under `root`, by its path relative to it ("zone/basepart.bas"), with its bytes.
inline void collect(const std::string& root, const std::string& rel,
                    std::map<std::string, std::string>& out) {
  const std::string dir = rel.empty() ? root : root + "/" + rel;
  auto names = platform::list_directory(dir);
  if (!names) return;
  for (const std::string& n : *names) {
    if (n == "." || n == "..") continue;
    const std::string r = rel.empty() ? n : rel + "/" + n;
    if (platform::is_directory(root + "/" + r))
      collect(root, r, out);
    else
      out[r] = testkit::read_bytes(root + "/" + r);
  }
}
inline std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  collect(root, "", out);
  return out;
}

// One entity of a part base as the readers give it back.
struct EntityBack {
  zonedata::EntityRecord record;
  std::vector<zonedata::Point3> outline;
  std::vector<zonedata::FaceSection> faces;
  std::vector<zonedata::NormalSection> normals;
  zonedata::Box6 box;
};

struct PartBack {
  zonedata::PartBaseHeader header;
  std::vector<EntityBack> entities;  // entity 10 first
};

// Reads the whole part base of `zone` (native path) in open mode 1, then closes it again.
inline void read_part(const std::string& zone, PartBack& part) {
  using namespace zonedata;
  testkit::EnvGuard env;
  env.set("ZLMZONE", zone);
  ferall();
  modbas(1);
  FileStatus st = 0;
  lirbas(1, part.header.field, st);
  ASSERT_EQ(st, 0);
  const int n = part.header.record_count();
  for (int e = kFirstEntity; e <= n; ++e) {
    EntityBack b;
    lirbas(e, b.record.field, st);
    ASSERT_EQ(st, 0) << e;
    ASSERT_EQ(read_point_list(kBaseVisu, b.record.visu_start(), b.outline), 0) << e;
    ASSERT_EQ(read_face_list(b.record.face_start(), b.faces), 0) << e;
    ASSERT_EQ(read_normal_face_list(b.record.usis_start(), b.normals), 0) << e;
    lidim(e, b.box, st);
    ASSERT_EQ(st, 0) << e;
    part.entities.push_back(std::move(b));
  }
  ferall();
}

}  // namespace zgfix
