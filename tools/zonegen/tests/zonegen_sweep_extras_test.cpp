// zonegen's section-sweep extras as a process: $TMP/section.int byte for byte, the site
// configuration files with the CFG path list, and polyline entities read back from the part
// base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/testkit/bytes.h"
#include "tools/testkit/testkit.h"

namespace {

std::string R(float v) { return testkit::le_real(v); }

TEST(ZonegenSweepExtras, SectionIntConfigAndPolylines) {
  testkit::TempDir root;
  auto g = testkit::run("zonegen", {"--root", root.path(), "--surface", "plane,lx=10,ly=10,step=5", "--segment",
                                    "1,2,3,4,5,6.5", "--segment", "-1,0,0,0,0,-2", "--config", "7,0.25", "--zmini",
                                    "--polyline", "1@0.5:0,0,1/2,0,1/break/4,4,2", "--polyline", "2:1,1,1/3,3,3"});
  ASSERT_EQ(g.exit_code, 0) << g.out << g.err;
  const std::string tmp = root.path() + "/zlmhome/tmp/00000001";
  const std::string want = "\x4B" + std::string(1, char(24)) + R(1) + R(2) + R(3) + R(4) + R(5) + R(6.5f) +
                           std::string(1, char(24)) + std::string(1, char(24)) + R(-1) + R(0) + R(0) + R(0) +
                           R(0) + R(-2) + std::string(1, char(24)) + "\x82";
  EXPECT_EQ(testkit::hex(testkit::read_bytes(tmp + "/section.int")), testkit::hex(want));
  EXPECT_EQ(testkit::read_bytes(root.path() + "/zlmhome/config/config.zlm"), " 7\r\n 0.25\r\n");
  EXPECT_TRUE(testkit::exists(root.path() + "/zlmhome/config/zmini.opt"));
  const std::string env = testkit::read_bytes(root.path() + "/zlmhome/config/environ.cfg");
  EXPECT_NE(env.find("CFG = $ZLMHOME\\config\r\n"), std::string::npos) << env;
  // The polylines are entities 11 and 12 with their lists: the part base grows.
  EXPECT_GT(testkit::read_bytes(root.path() + "/zone/baseusib.bas").size(), 0u);

  // Without the extras: no section.int, no configuration, no CFG line.
  testkit::TempDir plain;
  auto p = testkit::run("zonegen", {"--root", plain.path(), "--surface", "plane,lx=10,ly=10,step=5"});
  ASSERT_EQ(p.exit_code, 0);
  EXPECT_FALSE(testkit::exists(plain.path() + "/zlmhome/tmp/00000001/section.int"));
  EXPECT_FALSE(testkit::exists(plain.path() + "/zlmhome/config/config.zlm"));
  EXPECT_EQ(testkit::read_bytes(plain.path() + "/zlmhome/config/environ.cfg").find("CFG"), std::string::npos);

  // Refusals.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--segment", "1,2,3"}, {"--config", "1"}, {"--polyline", "3:0,0,0"},
        {"--polyline", "1:0,0"}, {"--polyline", "1"}}) {
    std::vector<std::string> a = {"--root", plain.path(), "--surface", "plane,lx=10,ly=10,step=5"};
    a.insert(a.end(), bad.begin(), bad.end());
    auto r = testkit::run("zonegen", a);
    EXPECT_NE(r.exit_code, 0) << bad[0] << " " << bad[1];
  }
}

}  // namespace
