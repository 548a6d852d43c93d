// The generator as a library, as a program test links it to fabricate a zone: a plan built
// in code (with a grid made by the caller) gives the same files as the command line, the
// process environment is put back afterwards, and a refused plan writes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/ident.h"
#include "platform/env.h"
#include "tools/testkit/testkit.h"
#include "tools/zonegen/options.h"
#include "tools/zonegen/tests/zonegen_fixtures.h"
#include "tools/zonegen/zone.h"

// Calls zonegen::generate on plans filled in by hand, without starting the program. The first test
// builds a zone in one temporary folder, has the command line build its twin in another, and
// compares the printed environment and the bytes of the files. The second takes one plan through a
// series of refusals, repairing each cause before it sets the next, and then looks for files left
// behind.
ZLM_IDENT("zonegen_library_test.cpp ZLM")

namespace {

TEST(ZonegenLibrary, APlanInCodeGivesTheFilesOfTheCommandLine) {
  testkit::TempDir a, b;
  testkit::EnvGuard guard;
  // One variable is set and the other absent, so both ways of restoring are covered: back to an
  // old value, and back to not being set.
  guard.set("ZLMZONE", "/somewhere/else");
  guard.unset("TXTPATH");

  zonegen::ZonePlan plan;
  plan.home = a.path() + "/zlmhome";
  plan.zone = a.path() + "/zone";
  // The number is hexadecimal: the command line below passes it as 51, and the tmp folder carries
  // it as eight digits, 00000051.
  plan.zone_number = 0x51;
  plan.operation = 3;
  // Must match --radius 2.5 below, as the text of parameter 62 must match --param, or the two
  // trees differ.
  plan.values[3] = 2.5;
  plan.texts[62] = "ROUGH";
  zonegen::Surface plane;
  std::string error;
  ASSERT_TRUE(zonegen::parse_surface("plane,lx=20,ly=10,step=1", plane, error)) << error;
  plan.surfaces.push_back(plane);
  // A grid of the caller's own: a 3 x 2 roof with its normals.
  zonegen::Surface roof;
  roof.description = "roof";
  // The caller keeps the counts and both vectors in step: 3 x 2 means six points and six normals,
  // row by row with x fastest.
  roof.grid.nu = 3;
  roof.grid.nv = 2;
  // The roof rises 5 over 5, so its slopes lean at 45 degrees and (-s, 0, s) has length 1. The
  // text grid gives -1 0 1 and relies on the parser to scale it.
  const double s = std::sqrt(0.5);
  roof.grid.points = {{0, 20, 0}, {5, 20, 5}, {10, 20, 0}, {0, 30, 0}, {5, 30, 5}, {10, 30, 0}};
  roof.grid.normals = {{-s, 0, s}, {0, 0, 1}, {s, 0, s}, {-s, 0, s}, {0, 0, 1}, {s, 0, s}};
  roof.entity.thickness = 0.1f;
  plan.surfaces.push_back(roof);

  zonegen::ZoneResult result;
  ASSERT_TRUE(zonegen::generate(plan, result, error)) << error;
  EXPECT_EQ(platform::get_env("ZLMZONE"), std::optional<std::string>("/somewhere/else"));
  EXPECT_EQ(platform::get_env("TXTPATH"), std::nullopt);
  EXPECT_EQ(result.zone, a.path() + "/zone");
  EXPECT_EQ(result.tmp, a.path() + "/zlmhome/tmp/00000051");
  // Entities are numbered from 10, in the order of the surfaces.
  EXPECT_EQ(result.entities, (std::vector<int>{10, 11}));
  ASSERT_EQ(result.files.size(), 14u);
  for (const std::string& f : result.files) EXPECT_TRUE(testkit::exists(f)) << f;
  // The union of both surfaces as min and max of x, y and z: the plane reaches x = 20, the roof y
  // = 30 and z = 5.
  const float window[6] = {0, 20, 0, 30, 0, 5};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(result.view_window[k], window[k]) << k;

  // The same zone from the command line, the roof given as a text grid.
  ASSERT_TRUE(testkit::write_bytes(b.file("roof.txt"),
                                   "3 2\n"
                                   "0 20 0 -1 0 1\n5 20 5 0 0 1\n10 20 0 1 0 1\n"
                                   "0 30 0 -1 0 1\n5 30 5 0 0 1\n10 30 0 1 0 1\n"));
  const auto run = zgfix::zonegen({"--root", b.path(), "--zone-number", "51", "--operation",
                                   "3", "--radius", "2.5", "--param", "62=ROUGH", "--surface",
                                   "plane,lx=20,ly=10,step=1", "--surface",
                                   "grid,file=" + b.file("roof.txt") + ",thickness=0.1"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  // The lines hold paths under the first root, so that root is exchanged for the second before
  // comparing. Only the first occurrence in a line is replaced.
  std::vector<std::string> env = result.environment;
  for (std::string& line : env) {
    const std::string from = a.path(), to = b.path();
    if (auto at = line.find(from); at != std::string::npos) line.replace(at, from.size(), to);
  }
  EXPECT_EQ(run.env, env);
  auto files = zgfix::tree(b.path());
  // The input grid sits inside the second root but is no output. What remains must agree in
  // relative path and in every byte, so no file may contain the path of its own root.
  files.erase("roof.txt");
  EXPECT_TRUE(files == zgfix::tree(a.path()));
}

TEST(ZonegenLibrary, ARefusedPlanWritesNothing) {
  testkit::TempDir a;
  zonegen::ZonePlan plan;
  plan.home = a.path() + "/zlmhome";
  plan.zone = a.path() + "/zone";
  zonegen::Surface bad;
  bad.description = "bad";
  bad.grid.nu = 2;
  bad.grid.nv = 2;
  bad.grid.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  // The last normal has length 2. A grid made in code is checked and not scaled, unlike one read
  // from text. The message counts from 1, so index 3 is point 4.
  bad.grid.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 2}};
  plan.surfaces.push_back(bad);
  zonegen::ZoneResult result;
  std::string error;
  EXPECT_FALSE(zonegen::generate(plan, result, error));
  EXPECT_EQ(error, "surface 1 (bad): the normal of point 4 is not a unit vector");
  // The cause is repaired before the next one is set; otherwise the first message could come back
  // and hide the second.
  plan.surfaces[0].grid.normals[3] = {0, 0, 1};
  plan.values[61] = 1.0;
  EXPECT_FALSE(zonegen::generate(plan, result, error));
  EXPECT_EQ(error, "parameter 61 holds a text, not a number");
  plan.values.clear();
  plan.texts[3] = "x";
  EXPECT_FALSE(zonegen::generate(plan, result, error));
  EXPECT_EQ(error, "parameter 3 holds a number, not a text");
  plan.texts.clear();
  plan.surfaces.clear();
  EXPECT_FALSE(zonegen::generate(plan, result, error));
  EXPECT_EQ(error, "no surface: give at least one --surface");
  // The tree lists files only, so an empty folder would not show here.
  EXPECT_TRUE(zgfix::tree(a.path()).empty());
}

}  // namespace
