// slopesel reading the safety height from outil1.zma when the tool store cannot take it back
// (a directory in the place of outil1.inf), run as a process in a zone made by the work-zone
// generator: the run ends with the store's error and its trail instead of selecting as if
// the operation had no safety height.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "slopesel/tests/sel_fixtures.h"
#include "tools/testkit/generated_zone.h"
#include "tools/testkit/testkit.h"

using namespace selfix;

namespace {

const std::string kTrail = "@(#)slopesel.cpp ZLM\r\n";

// R = 1, P(9) = 0.01 (the 3-D test), H = 100, P(20) = 1, A = 45; the passes and the map of
// operation 1.
std::unique_ptr<testkit::GeneratedZone> zone() {
  auto z = std::make_unique<testkit::GeneratedZone>(std::vector<std::string>{
      "--param", "7=1", "--param", "9=0.01", "--param", "18=100", "--param", "20=1", "--param", "45=45", "--surface",
      "plane,x=0,y=0,lx=10,ly=10,step=1"});
  EXPECT_EQ(z->generated().exit_code, 0) << z->generated().err;
  EXPECT_TRUE(testkit::write_bytes(z->zone() + "/outil1.usi", three_passes_file()));
  EXPECT_TRUE(testkit::write_bytes(z->tmp() + "/dega.res", three_passes_file()));
  return z;
}

TEST(SlopeselStore, ASafetyHeightThatCannotBeStoredBackEndsTheRunInsteadOfBeingLeftOut) {
  const std::string height = " 0.9\r\n";
  // Without a safety height, and with one taken from the file and stored back: the height
  // changes the selection.
  const auto none = zone();
  const platform::RunResult a = none->run("slopesel");
  ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
  const auto stored = zone();
  ASSERT_TRUE(testkit::write_bytes(stored->zone() + "/outil1.zma", height));
  const platform::RunResult b = stored->run("slopesel");
  ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
  EXPECT_NE(b.out.find("!!! attention vous utilisez outil.zma !!!"), std::string::npos) << b.out;
  EXPECT_TRUE(testkit::exists(stored->zone() + "/outil1.inf"));
  ASSERT_NE(testkit::read_bytes(stored->tmp() + "/outil.usi"), testkit::read_bytes(none->tmp() + "/outil.usi"));

  // The store a directory: the height is read from the file, cannot be stored back, and the
  // run ends with the store's error, the trail left and the file as it was.
  const auto refused = zone();
  ASSERT_TRUE(testkit::write_bytes(refused->zone() + "/outil1.zma", height));
  ASSERT_TRUE(platform::make_directory(refused->zone() + "/outil1.inf"));
  const platform::RunResult r = refused->run("slopesel");
  EXPECT_EQ(r.exit_code, 1) << r.out;
  const std::string sys = platform::to_system(refused->zone());
  EXPECT_EQ(r.err, "File error on file \"" + sys +
                       "\\outil1.inf\": write: key 41 cannot be stored: a directory is in its place (status -21, "
                       "ZF_NOTFOUND)\n");
  EXPECT_NE(r.out.find("!!! attention vous utilisez outil.zma !!!\n" + sys + "\\outil1.zma\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(testkit::read_bytes(refused->tmp() + "/erreur.tmp"), kTrail);
  EXPECT_EQ(testkit::read_bytes(refused->zone() + "/outil1.zma"), height);
  EXPECT_TRUE(platform::is_directory(refused->zone() + "/outil1.inf"));
}

}  // namespace
