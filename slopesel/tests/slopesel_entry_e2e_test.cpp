// slopesel run as a process on inputs that it cannot compute with: an operation number that
// is no integer of the int range, reals of the parameter set beyond what the computation
// carries, an operation number below 0, and pass or clearance-map values that are not finite. Each is refused with the
// error of its input before a pass is processed, and no file is named from an overflowed
// number.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "slopesel/tests/sel_fixtures.h"

using namespace selfix;

namespace {

// The usual parameters with line k replaced by the 14 columns of `field`.
std::string parameters_with(int k, const std::string& field) {
  const std::map<int, double> p = {{1, 1}, {2, 1}, {3, 0.5}, {7, 1}, {9, 0.1}, {18, 100}, {45, 45}};
  std::string file = parameter_file(p);
  std::size_t at = 0;
  for (int line = 1; line < k; ++line) at = file.find("\r\n", at) + 2;
  file.replace(at, 14, field);
  return file;
}

std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.insert(std::filesystem::relative(e.path(), dir).string());
  return names;
}

const std::vector<Section> kPasses = {{5.0f, {{0.0f, 0.0f}, {1.5f, 0.0f}, {2.5f, 1.0f}}}};

TEST(SlopeselEntry, ParametersThatCannotBeUsedAreTheParameterFilesError) {
  // The reference: a parameter file that does not read at all.
  WorkZone ref;
  ref.put_tmp("outil.par", "not a number\r\n");
  ref.passes(kPasses);
  ref.map(kPasses);
  auto rr = ref.run();
  ASSERT_NE(rr.out.find("erreur opening file outil.dat or outil.par\n"), std::string::npos) << rr.out;
  const auto zone_ref = listing(ref.zone_dir().path()), tmp_ref = listing(ref.tmp_dir().path());

  struct Case {
    int parameter;
    const char* field;
    const char* line;  // the line naming the value, or "" (a field that does not read)
  } cases[] = {
      {2, " 0.1000000E+21", ""},
      {2, "-0.1000000E+21", ""},
      {2, "  2147483648.0", ""},
      {2, "           NaN", ""},
      {2, "       1.0E+39", ""},
      // Below 0 an operation number names no file (outil-1.usi, outil0.-1.usi, outil-3648.-214748.usi).
      {2, "      -1.00000", "parameter 2 = -1.000000 is not an operation number (0 or above)"},
      {2, "  -10000.00000", "parameter 2 = -10000.00 is not an operation number (0 or above)"},
      {2, "   -2147483648", "parameter 2 = -0.2147484E+10 is not an operation number (0 or above)"},
      {3, " 0.1000000E+21", "parameter 3 = 0.1000000E+21 is beyond what the computation can carry"},
      {7, "-0.1000000E+17", "parameter 7 = -0.1000000E+17 is beyond what the computation can carry"},
      {45, " 0.1000000E+31", "parameter 45 = 0.1000000E+31 is beyond what the computation can carry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("P(") + std::to_string(c.parameter) + ") = " + c.field);
    WorkZone z;
    z.put_tmp("outil.par", parameters_with(c.parameter, c.field));
    z.passes(kPasses);
    z.map(kPasses);
    auto r = z.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("erreur opening file outil.dat or outil.par\nStop - Program terminated.\n"),
              std::string::npos)
        << r.out;
    if (*c.line) {
      EXPECT_NE(r.out.find(std::string("outil.par: ") + c.line + "\n"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(z.in_tmp("erreur.tmp"));
    EXPECT_EQ(listing(z.zone_dir().path()), zone_ref);
    // The line naming the value is also in the trail's message file.
    auto tmp_expected = tmp_ref;
    if (*c.line) tmp_expected.insert("zlmerror.prg");
    EXPECT_EQ(listing(z.tmp_dir().path()), tmp_expected);
  }
}

TEST(SlopeselEntry, PassAndMapValuesThatAreNotFiniteAreReadErrors) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<Section> passes, map;
    const char* expected;
  } cases[] = {
      {"a pass point u", {{5.0f, {{0.0f, 0.0f}, {nan, 0.0f}}}}, kPasses, "read: a pass point"},
      {"a pass point z", {{5.0f, {{0.0f, 0.0f}, {1.0f, -inf}}}}, kPasses, "read: a pass point"},
      {"a pass coordinate", {{-inf, {{0.0f, 0.0f}, {1.0f, 0.0f}}}}, kPasses, "read: a pass coordinate"},
      {"a map point", kPasses, {{5.0f, {{0.0f, nan}}}}, "read: a clearance point"},
      {"a map coordinate", kPasses, {{-inf, {{0.0f, 0.0f}}}}, "read: a clearance point"},
      {"a huge map point", kPasses, {{5.0f, {{-1e30f, 0.0f}}}}, "read: a clearance point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkZone z;
    z.params();
    z.passes(c.passes);
    z.map(c.map);
    auto r = z.run();
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is not a usable value"), std::string::npos) << r.err;
    EXPECT_TRUE(z.in_tmp("erreur.tmp"));
  }
}

}  // namespace
