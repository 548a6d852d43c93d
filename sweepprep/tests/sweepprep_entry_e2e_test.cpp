// sweepprep run as a process on inputs that it cannot compute with: an operation number or a
// strategy code that is no integer of the int range, reals of the parameter set beyond what
// the computation carries, and points, thicknesses, limit points, window bounds and a gap
// that are not finite. Each is refused with the error of its input before anything is
// computed, the trail left, and no file named from an overflowed number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "sweepprep/tests/prep_fixtures.h"
#include "sweepprep/tests/prep_zone.h"

using namespace prepfix;

namespace {

const std::string kPlane11 = "entity 1 1 0 0.25\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 0 1 0 1 0\n";

// The standard parameter file with line k replaced by the 14 columns of `field`.
std::string parameters_with(int k, const std::string& field) {
  const std::map<int, double> p = {{1, 1}, {2, 1}, {3, 2}, {10, 0.5}, {13, 0}, {14, 10}, {15, 0}, {16, 10}, {28, 202}};
  std::string file = parameter_file(p);
  std::size_t at = 0;
  for (int line = 1; line < k; ++line) at = file.find("\r\n", at) + 2;
  file.replace(at, 14, field);
  return file;
}

// Every file under a folder, by its path relative to it.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.insert(std::filesystem::relative(e.path(), dir).string());
  return names;
}

// The run of a zone whose parameter file cannot be read at all: the reference listing of a
// run refused at its start.
std::pair<std::set<std::string>, std::set<std::string>> refused_listing() {
  WorkZone z;
  z.view(1, 0, 10, 0, 10);
  z.part(kPlane11);
  z.put_tmp("outil.par", "not a number\r\n");
  auto r = z.run();
  EXPECT_NE(r.out.find(" Error number   11 : outil.par\n"), std::string::npos) << r.out;
  return {listing(z.zone_dir().path()), listing(z.tmp_dir().path())};
}

TEST(SweepprepEntry, ParametersThatCannotBeUsedAreErrorElevenAndNoFileIsNamedFromThem) {
  const auto reference = refused_listing();
  struct Case {
    int parameter;
    const char* field;  // 14 columns
    const char* line;   // the line naming the value, or "" (a field that does not read)
  } cases[] = {
      {2, " 0.1000000E+21", "parameter 2 = 0.1000000E+21 is not an integer of the int range"},
      {2, "-0.1000000E+21", "parameter 2 = -0.1000000E+21 is not an integer of the int range"},
      {2, "  2147483648.0", "parameter 2 = 0.2147484E+10 is not an integer of the int range"},
      {2, "           NaN", ""},
      {2, "       1.0E+39", ""},
      {28, " 0.1000000E+21", "parameter 28 = 0.1000000E+21 is not an integer of the int range"},
      {28, "-0.3000000E+11", "parameter 28 = -0.3000000E+11 is not an integer of the int range"},
      {3, " 0.1000000E+21", "parameter 3 = 0.1000000E+21 is beyond what the computation can carry"},
      {10, "-0.1000000E+17", "parameter 10 = -0.1000000E+17 is beyond what the computation can carry"},
      {13, " 0.1000000E+31", "parameter 13 = 0.1000000E+31 is beyond what the computation can carry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("P(") + std::to_string(c.parameter) + ") = " + c.field);
    WorkZone z;
    z.view(1, 0, 10, 0, 10);
    z.part(kPlane11);
    z.put_tmp("outil.par", parameters_with(c.parameter, c.field));
    auto r = z.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Error number   11 : outil.par\n"), std::string::npos) << r.out;
    if (*c.line) {
      EXPECT_NE(r.out.find(std::string("outil.par: ") + c.line + "\n"), std::string::npos) << r.out;
      EXPECT_NE(z.tmp("zlmerror.prg").find(std::string("outil.par: ") + c.line + "\r\n"), std::string::npos);
    }
    EXPECT_TRUE(z.in_tmp("erreur.tmp"));
    // Nothing made beyond what a refused start leaves: no outil-3648.-214748.* and no
    // outil-2147483648.lck.
    EXPECT_EQ(listing(z.zone_dir().path()), reference.first);
    EXPECT_EQ(listing(z.tmp_dir().path()), reference.second);
  }
}

// Values of the files read that are not finite: the error of their input, never offsets or
// boxes computed from them.
TEST(SweepprepEntry, ValuesOfTheInputFilesThatAreNotFiniteAreRefused) {
  struct Case {
    const char* what;
    const char* part;       // the mkzone description
    const char* gap;        // $TMP/gap.tmp with plat.tmp when not null
    const char* expected;   // in the console or standard error
    bool run_time_error;    // the unit layer's run-time error (exit code 1)
  } cases[] = {
      {"a point x", "entity 1 1 0 0\nbox 0 10 0 10 0 0\nusis\nrec 2 0 0\nrec 1 0 0\nrec 1 0 0\nrec nan 0 0\n", nullptr,
       " Error number   21 : baseusis.bas: the list of entity 10: record ", false},
      {"a point z", "entity 1 1 0 0\nbox 0 10 0 10 0 0\nusis\nrec 2 0 0\nrec 1 0 0\nrec 1 0 0\nrec 1 2 inf\n", nullptr,
       "not a usable point", false},
      {"a normal", "entity 1 1 0 0\nbox 0 10 0 10 0 0\nusis\nrec 2 0 0\nrec 1 0 0\nrec 1 2 3\nrec 0 -inf 1\n", nullptr,
       "not a usable point", false},
      {"a section kind", "entity 1 1 0 0\nbox 0 10 0 10 0 0\nusis\nrec nan 0 0\n", nullptr,
       "not a usable value", false},
      {"a thickness", "entity 1 1 0 nan\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 0 1 0 1 0\n", nullptr,
       " Error number   20 : basepart.bas: the thickness", false},
      {"a gap", kPlane11.c_str(), " 1.0E+30\r\n", "the gap 0.1000000E+31 is not a usable value", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkZone z;
    z.standard_params();
    z.view(1, 0, 10, 0, 10);
    z.part(c.part);
    if (c.gap) {
      z.flag("plat.tmp");
      z.put_tmp("gap.tmp", c.gap);
    }
    auto r = z.run();
    EXPECT_EQ(r.exit_code, c.run_time_error ? 1 : 0) << r.out << r.err;
    EXPECT_NE((c.run_time_error ? r.err : r.out).find(c.expected), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(z.in_tmp("erreur.tmp"));
    EXPECT_EQ(z.tmp("zlm2.tmp"), "");  // no grid point written
  }
}

}  // namespace
