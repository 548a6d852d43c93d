// The part entity base with a computation frame: the selections of encsel, encpts, encent,
// encvis and encfac carry boxes and points from frame slot 1 into a translated computation
// frame. The frame table is process-wide, so these run in the scenario driver, in a child
// process, over a base that the test writes here (no frame is loaded in this process).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/status.h"
#include "tools/testkit/testkit.h"
#include "zonedata/partbase.h"
#include "zonedata/tests/partbase_fixtures.h"

ZLM_IDENT("partbase_frames_test.cpp ZLM")

using namespace zonedata;
using namespace core;

namespace {

class PartBaseFrames : public pbfix::ZoneTest {
 protected:

  // Runs the driver in the zone: its stdout lines.
  std::vector<std::string> drive(const std::vector<std::string>& commands) {
    auto r = testkit::run("zonedata_partbase", commands, {"ZLMZONE=" + zone.path()}, zone.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Entity with the given state and field 6, a basevisu.bas list and a box.
  int add(int state, int flag6, const std::vector<Point3>& visu, const Box6& box) {
    EntityFields f;
    f.flag6 = flag6;
    f.thickness = float(state) + 0.5f;
    int n = 0;
    EXPECT_EQ(add_entity(f, n), 0);
    if (!visu.empty()) {
      EXPECT_EQ(write_point_list(n, kBaseVisu, visu), 0);
    }
    FileStatus st = 77;
    ecdim(n, box, st);
    EXPECT_EQ(st, 0);
    ecchp3(n, state, st);  // ecdim marks an entity with an empty box: set the state after it
    EXPECT_EQ(st, 0);
    return n;
  }

};

TEST_F(PartBaseFrames, SelectionsInATranslatedComputationFrame) {
  ASSERT_EQ(create_part_base(), 0);
  const int a = add(1, 0, {{0, 0, 0}, {1, 1, 1}}, {0, 1, 0, 1, 0, 1});
  add(1, 3, {{5, 5, 5}, {6, 6, 6}}, {5, 6, 5, 6, 5, 6});                // left out in mode 1
  add(1, 0, {{2, 2, 2}}, {99999, 200, 0, 1, 0, 1});                    // box beyond 90000
  add(2, 0, {{-50, -50, -50}}, {-50, -40, -50, -40, -50, -40});          // state 2
  add(1, 0, {}, {100, 110, 100, 110, 100, 110});                       // no basevisu list
  add(1, 0, {{3, -1, 3}}, {-95000, 3, -1, 0, 3, 3});                   // box beyond -90000
  // A face list for entity a, with a break.
  FaceSection lines;
  lines.kind = 2;
  lines.polylines = {{{0.5f, 0.5f, -4}, {99999, 99999, 99999}, {0.25f, 0.75f, 0.5f}}};
  ASSERT_EQ(write_face_list(a, std::vector<FaceSection>{lines}), 0);
  ASSERT_EQ(finish_part_base(), 0);
  modbas(1);

  const auto out = drive({"calcul 10 0 0", "encsel 0", "encsel 1", "encent 10", "encvis 10 1",
                          "encfac 10 1", "encpts 0", "encpts 1", "mmepai", "encsel 7"});
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[0], "calcul 0");
  // Boxes are carried from slot 1: x' = x - 10.
  EXPECT_EQ(out[1], "encsel -10 -4 0 6 0 6");
  EXPECT_EQ(out[2], "encsel -10 -9 0 1 0 1");
  EXPECT_EQ(out[3], "encent 0 -10 -9 0 1 -4 1");
  EXPECT_EQ(out[4], "encvis 0 -10 -9 0 1 0 1");
  EXPECT_EQ(out[5], "encfac 0 -9.75 -9.5 0.5 0.75 -4 0.5");
  // The lists of every entity with state 1 (all of them but the fourth).
  EXPECT_EQ(out[6], "encpts -10 -4 -1 6 -4 6");
  EXPECT_EQ(out[7], "encpts -10 -7 -1 2 -4 3");
  // Thicknesses of the entities with state 1, field 6 other than 3 and a basevisu.bas list.
  EXPECT_EQ(out[8], "mmepai 1.5 1.5");
  EXPECT_EQ(out[9], "encsel -10 -4 0 6 0 6") << "any mode but 1 takes field 6 = 3";
}

TEST_F(PartBaseFrames, NothingToSelect) {
  const auto out = drive({"encsel 1", "mmepai", "encini", "encpts 0"});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], "encsel 999999 -999999 999999 -999999 999999 -999999");
  EXPECT_EQ(out[1], "mmepai 99999 -99999");
  // Without basepart.bas encpts hands back the running box as it stands.
  EXPECT_EQ(out[3], "encpts 9999999 -9999999 9999999 -9999999 9999999 -9999999");
  EXPECT_FALSE(testkit::exists(zone.file("basepart.bas")));
}

TEST_F(PartBaseFrames, CrentRefusesAnUnknownKind) {
  const auto out = drive({"crent 5", "crent 1", "crent 2", "crent 0", "lichp 12 1", "ferall"});
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[0], "Unknown entity type ");
  EXPECT_EQ(out[1], "crent 1 0");
  EXPECT_EQ(out[2], "crent 0 10") << "crent opens the base in open mode 3, creating it";
  EXPECT_EQ(out[3], "crent 0 11");
  EXPECT_EQ(out[4], "Unknown entity type ");
  EXPECT_EQ(out[5], "crent 1 0");
  EXPECT_EQ(out[6], "lichp 1 0 0") << "no entity 12";
  EXPECT_EQ(out[7], "ferall 0");
  FileStatus st = 77;
  int v = 0;
  licpt(1, v, st);
  EXPECT_EQ(v, 11);
  licpt(2, v, st);
  EXPECT_EQ(v, 1);
  licpt(3, v, st);
  EXPECT_EQ(v, 1);
}

}  // namespace
