// sweepfin2 storing the operation's safety height where the tool store refuses it (a
// directory in the place of outil1.lck or of outil1.inf), run as a process in a zone made by
// zonegen and sweepprep: the run ends with the store's error and its trail, outil1.zma and
// key 41 stay as they were and agree, so that no later reader takes a stale key 41; once the
// obstacle is gone the next run stores the new height in both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "sweep/tests/fault_zones.h"
#include "tools/testkit/testkit.h"
#include "zonedata/tests/store_fixtures.h"

namespace {

const char* const kTrail = "@(#)sweepfin2.cpp ZLM\r\n";

std::string key41(const std::string& start) { return start + std::string(40 - start.size(), ' '); }

// The value of key 41 in a tool store's bytes, read as every reader reads it (the first live
// record of code 41, its first number); false when the store holds none.
bool key41_value(const std::string& store, double& value) {
  const storefix::Walked w = storefix::walk(store);
  for (const std::string& body : w.bodies) {
    if (body.size() < 19 || body[16] != ' ' || body.compare(17, 2, "41") != 0) continue;
    value = std::strtod(storefix::body_text(body).c_str(), nullptr);
    return true;
  }
  return false;
}

double file_value(const std::string& bytes) { return std::strtod(bytes.c_str(), nullptr); }

struct Obstacle {
  const char* what;
  const char* dir;      // made in the zone
  bool old_key;         // an earlier key 41 in outil1.inf
  std::string reason;   // the error line after the store's name; @ is the zone's system path
};

TEST(Sweepfin2Store, AStoreThatRefusesTheSafetyHeightEndsTheRunAndLeavesFileAndKeyAgreeing) {
  const std::string old_store =
      storefix::StoreFile{}.add(storefix::text_body(' ', "41", key41(" 12.00000   outil.zma"))).bytes();
  const std::vector<Obstacle> cases = {
      {"the lock a directory", "outil1.lck", true,
       "key 41 cannot be stored: its lock \"@\\outil1.lck\" cannot be taken (status -24, ZF_BUSY)"},
      {"the store a directory", "outil1.inf", false,
       "key 41 cannot be stored: a directory is in its place (status -21, ZF_NOTFOUND)"},
  };
  for (const Obstacle& c : cases) {
    SCOPED_TRACE(c.what);
    const auto z = faultzones::prepared(faultzones::plain_zone());  // outil1.zma holds 12
    const std::string zma = z->zone() + "/outil1.zma", inf = z->zone() + "/outil1.inf";
    const std::string old_file = testkit::read_bytes(zma);
    ASSERT_EQ(file_value(old_file), 12.0);
    if (c.old_key) {
      ASSERT_TRUE(testkit::write_bytes(inf, old_store));
    }
    ASSERT_TRUE(platform::make_directory(z->zone() + "/" + c.dir));

    const platform::RunResult r = z->run("sweepfin2");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    std::string reason = c.reason;
    const std::string sys = platform::to_system(z->zone());
    if (const std::size_t at = reason.find('@'); at != std::string::npos) reason.replace(at, 1, sys);
    const std::string line = "File error on file \"" + sys + "\\outil1.inf\": write: " + reason + "\n";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(testkit::read_bytes(z->tmp() + "/erreur.tmp"), kTrail);
    // Nothing of the height stored: the file as it was, and key 41 (which readers take
    // first) as it was, holding the file's value.
    EXPECT_EQ(testkit::read_bytes(zma), old_file);
    if (c.old_key) {
      EXPECT_EQ(testkit::read_bytes(inf), old_store);
      double key = 0;
      ASSERT_TRUE(key41_value(testkit::read_bytes(inf), key));
      EXPECT_EQ(key, file_value(old_file));
    }
    EXPECT_TRUE(platform::is_directory(z->zone() + "/" + c.dir));

    // The obstacle gone and the trail cleared, the run stores its new height in both.
    ASSERT_TRUE(platform::remove_directory(z->zone() + "/" + c.dir));
    ASSERT_TRUE(platform::remove_file(z->tmp() + "/erreur.tmp"));
    const platform::RunResult again = z->run("sweepfin2");
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_FALSE(testkit::exists(z->tmp() + "/erreur.tmp"));
    const double height = file_value(testkit::read_bytes(zma));
    EXPECT_NE(height, 12.0);
    double key = 0;
    ASSERT_TRUE(key41_value(testkit::read_bytes(inf), key));
    EXPECT_EQ(key, height);
    EXPECT_FALSE(testkit::exists(z->zone() + "/outil1.lck"));
  }
}

}  // namespace
