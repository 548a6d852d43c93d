// The pass writer of the first-generation sweep and the pass of its corner post-processing:
// the bytes of the pass file and of the clearance map against hand-made records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/fileunits.h"
#include "sweep/fin1/passwriter1.h"
#include "sweep/tests/passfiles_bytes.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("passwriter1_test.cpp ZLM")

using namespace sweep;
using namespace passbytes;

namespace {

// The pass file and the clearance map, each a fresh segmented file open on its unit.
class Outputs {
 public:
  Outputs() {
    FileStatus st;
    EXPECT_EQ(create_pass_output(kPassUnit, dir_.sys() + "\\pass.res", false, st), 0) << pass_file_error();
    EXPECT_EQ(create_pass_output(kClearanceUnit, dir_.sys() + "\\dega.res", false, st), 0) << pass_file_error();
  }
  ~Outputs() { close(); }
  void close() {
    core::close_unit(kPassUnit);
    core::close_unit(kClearanceUnit);
  }
  std::string pass() {
    close();
    return testkit::read_bytes(dir_.file("pass.res"));
  }
  std::string clearance() {
    close();
    return testkit::read_bytes(dir_.file("dega.res"));
  }

 private:
  testkit::TempDir dir_;
};

struct P {
  float u, z, c;
  std::int16_t kind = 4;
};

std::unique_ptr<PathPointTable> table(const std::vector<P>& pts) {
  auto t = std::make_unique<PathPointTable>();
  for (const P& p : pts) t->append(p.u, p.z, p.c, p.kind);
  return t;
}

// Eleven points 0.1 apart at height 1, the one at u = 0.5 raised by 0.0035, between two
// markers.
std::vector<P> bump() {
  std::vector<P> v = {{-0.1f, 99999.0f, 2.0f}};
  for (int i = 0; i <= 10; ++i) v.push_back({0.1f * float(i), i == 5 ? 1.0035f : 1.0f, 2.0f});
  v.push_back({1.1f, 99999.0f, 2.0f});
  return v;
}

TEST(FirstPassWriter, ToleranceRuleClearanceAndOrientation) {
  struct Case {
    const char* what;
    float p9;
    int orientation;
    bool corner_output;
    std::vector<std::pair<float, float>> pass;
  };
  const float b = 1.0035f;
  const std::vector<Case> cases = {
      // Below 0.004 the tolerance is P(9): the bump of 0.0035 stays.
      {"P(9) 0.003", 0.003f, 1, false, {{0.0f, 1.0f}, {0.5f, b}, {1.0f, 1.0f}}},
      // From 0.004 on it is P(9)/2 + 0.002: 0.005 for 0.006, and the bump goes.
      {"P(9) 0.006", 0.006f, 1, false, {{0.0f, 1.0f}, {1.0f, 1.0f}}},
      {"reversed", 0.003f, -1, false, {{1.0f, 1.0f}, {0.5f, b}, {0.0f, 1.0f}}},
      {"con3d.tmp in force: no clearance path", 0.003f, 1, true, {{0.0f, 1.0f}, {0.5f, b}, {1.0f, 1.0f}}},
  };
  for (const Case& c : cases) {
    Outputs out;
    auto t = table(bump());
    fin1::ecpass1(*t, 7.0f, c.orientation, c.p9, 99.0f, c.corner_output);
    std::string want = start(7.0f);
    for (auto [u, z] : c.pass) want += point(u, z);
    want += kEnd;
    EXPECT_EQ(testkit::hex(out.pass()), testkit::hex(file(want))) << c.what;
    // The clearance path after the first reduction (0.001, 2.0): its first and last points
    // (the points between lie on its chord over (u, c)).
    const std::string clearance = c.corner_output
                                      ? std::string()
                                      : file(start(7.0f) + point(-0.1f, 2.0f) + point(1.1f, 2.0f) + kEnd);
    EXPECT_EQ(testkit::hex(out.clearance()), testkit::hex(clearance)) << c.what;
  }
}

TEST(FirstPassWriter, LengthLimitOfP12) {
  // A length limit below 2.1 makes every chord past it exact: with P(12) 0.3 the bump's
  // neighbours stay too.
  Outputs out;
  auto t = table(bump());
  fin1::ecpass1(*t, 7.0f, 1, 0.006f, 0.3f, true);
  const std::string got = out.pass();
  std::vector<std::string> rs;
  std::string why;
  ASSERT_TRUE(testkit::segmented_records(got, rs, why)) << why;
  EXPECT_GT(rs.size(), 2u + 3u);  // start, more than the three points of P(12) 99, end
}

TEST(FirstCornerOps, PassGoesForwardsExactAndLeavesThePath) {
  Outputs out;
  auto t = table({{0.0f, 1.0f, 5.0f}, {0.5f, 1.0f, 5.0f}, {1.0f, 1.0f, 5.0f}, {1.5f, 2.0f, 5.0f, 3}});
  fin1::FirstCornerOps ops;
  ops.pass(*t, 3.0f);
  EXPECT_EQ(testkit::hex(out.pass()),
            testkit::hex(file(start(3.0f) + point(0.0f, 1.0f) + point(1.0f, 1.0f) + point(1.5f, 2.0f) + kEnd)));
  EXPECT_EQ(testkit::hex(out.clearance()), testkit::hex(std::string()));
  ASSERT_EQ(t->count, 4);
  EXPECT_EQ(t->point(2).u, 0.5f);
  EXPECT_EQ(t->kind(4), 3);
}

}  // namespace
