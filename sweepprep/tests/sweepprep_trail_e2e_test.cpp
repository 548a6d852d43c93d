// sweepprep run as a process: the flag files it tests and deletes, the error trail at the
// start and the end (a missing or unreadable parameter file, the run after a failed one, the
// run after a good one), unreadable part-base lists, and the debug listing.
#include <gtest/gtest.h>

#include <string>

#include "sweepprep/tests/prep_fixtures.h"
#include "sweepprep/tests/prep_zone.h"

using namespace prepfix;
using testkit::hex;

namespace {

constexpr const char* kIdent = "@(#)sweepprep.cpp ZLM";
const std::string kPlane11 = "entity 1 1 0 0.25\nbox 0 10 0 10 0 0\nusis\ngrid 11 11 0 1 0 1 0\n";

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(SweepprepFlags, TestedDeletedAndKept) {
  WorkZone z;
  z.standard_params({{9, 0.01}});
  z.view(1, 0, 10, 0, 10);
  z.part(kPlane11);
  for (const char* f : {"nega.tmp", "limdim.tmp", "section.tmp", "usibrut.tmp", "plat.tmp", "ebv.tmp", "sweep2.tmp"})
    z.flag(f);
  z.put_tmp("gap.tmp", " 0.25\r\n");
  z.put_zone("dbug.tmp", "");
  z.put_zone("erreur.tmp", "left by someone\r\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Deleted after their test (ebv.tmp at the end; sweep2.tmp since this is not mode opt).
  for (const char* f : {"nega.tmp", "limdim.tmp", "plat.tmp", "ebv.tmp", "sweep2.tmp", "erreur.tmp"})
    EXPECT_FALSE(z.in_tmp(f)) << f;
  EXPECT_FALSE(z.in_zone("erreur.tmp"));
  // Kept.
  for (const char* f : {"section.tmp", "usibrut.tmp", "gap.tmp"}) EXPECT_TRUE(z.in_tmp(f)) << f;
  EXPECT_TRUE(z.in_zone("dbug.tmp"));
  // What they switched on: the flat-area outputs and the debug listing.
  EXPECT_EQ(z.tmp("u45.tmp"), "     0.000         0         0     0\r\n");
  EXPECT_TRUE(z.in_tmp("u46.tmp"));
  EXPECT_TRUE(z.in_zone("outil99.res"));
}

TEST(SweepprepTrail, MissingParametersStopWithErrorElevenAndTheNextRunStops) {
  WorkZone z;
  z.view(1, 0, 10, 0, 10);
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" *** The following error(s) occurred ***\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n Error number   11 : outil.par\n in program : " + std::string(kIdent) +
                       "\nStop - Program terminated.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(z.tmp("erreur.tmp"), std::string(kIdent) + "\r\n");
  EXPECT_EQ(count_lines(z.tmp("zlmerror.prg")), 3);
  EXPECT_FALSE(z.in_tmp("zlm1.tmp"));

  // The next run, with good parameters, stops on the trail without doing anything.
  z.standard_params();
  r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, " A previous error has been detected. Previous program was:\n - " + std::string(kIdent) +
                       "\nStop - Program terminated.\n");
  EXPECT_FALSE(z.in_tmp("zlm1.tmp"));
  EXPECT_TRUE(z.in_tmp("erreur.tmp"));
}

TEST(SweepprepTrail, UnreadableParametersStopWithErrorEleven) {
  WorkZone z;
  z.view(1, 0, 10, 0, 10);
  z.put_tmp("outil.par", "       1.00000   :   1\r\n       1.00000   :   2\r\nnot a number  :   3\r\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" Error number   11 : outil.par\n"), std::string::npos) << r.out;
  EXPECT_TRUE(z.in_tmp("erreur.tmp"));
}

TEST(SweepprepTrail, SecondRunAfterAGoodOneStartsClean) {
  WorkZone z;
  z.standard_params();
  z.view(1, 0, 10, 0, 10);
  z.part(kPlane11);
  auto first = z.run();
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
  const std::string zlm1 = z.tmp("zlm1.tmp"), zlm2 = z.tmp("zlm2.tmp"), para = z.tmp("para.tmp");
  ASSERT_FALSE(zlm1.empty());
  // Left-overs of another run in the outputs: every output is made anew.
  z.put_tmp("zlm2.tmp", zlm2 + zlm2);
  z.put_tmp("ftp1.tmp", std::string(300, 'x'));
  z.put_tmp("ftp2.tmp", std::string(300, 'x'));
  z.put_tmp("zlmlim.tmp", "stale");
  auto second = z.run();
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(z.tmp("zlm1.tmp"), zlm1);
  EXPECT_TRUE(z.tmp("zlm2.tmp") == zlm2);
  EXPECT_EQ(z.tmp("para.tmp"), para);
  EXPECT_EQ(hex(z.tmp("ftp1.tmp")), hex(I(1) + zeros(26)));
  EXPECT_EQ(hex(z.tmp("ftp2.tmp")), hex(I(1) + zeros(8)));
  EXPECT_FALSE(z.in_tmp("zlmlim.tmp"));
  EXPECT_FALSE(z.in_tmp("erreur.tmp"));
}

// NormalFaceLists that cannot be read to their end: a numbered error, never a loop or a
// read past the file.
TEST(SweepprepTrail, BrokenNormalFaceLists) {
  struct Case {
    const char* what;
    const char* list;
    const char* why;
  } cases[] = {
      {"a grid longer than the file", "rec 1 0 0\nrec 100 100 0\nrec 0 0 0\nrec 0 0 1\n", "a grid at record"},
      {"a grid of no points", "rec 1 0 0\nrec 0 5 0\n", "a grid of 0 x 5 points"},
      {"a polyline section without its end", "rec 2 0 0\nrun2 2 0 1 0 0\n", "a run at record"},
      {"a negative run count", "rec 2 0 0\nrec -3 0 0\n", "a run of -3 points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkZone z;
    z.standard_params();
    z.view(1, 0, 10, 0, 10);
    z.part(std::string("entity 1 1 0 0\nbox 0 10 0 10 0 0\nusis\n") + c.list);
    auto r = z.run();
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Error number   21 : baseusis.bas: the list of entity 10: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
    EXPECT_TRUE(z.in_tmp("erreur.tmp"));
    EXPECT_EQ(z.tmp("para.tmp"), "");  // opened, never written
  }
}

// dbug.tmp: the identification on the console and the listing outil99.res of every
// offset point in the tool-path text layout.
TEST(SweepprepDebug, ListingOfTheOffsetPoints) {
  WorkZone z;
  z.standard_params();
  z.view(1, 0, 10, 0, 10);
  z.put_zone("dbug.tmp", "");
  z.part("entity 1 1 0 0.25\nbox 0 10 0 10 0 0\nusis\ngrid 3 2 0 1 0 1 0\n"
         "rec 2 0 0\nrun2 2 4 1 5 1\nrec 0 0 0\n");
  auto r = z.run();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(0, std::string(kIdent).size() + 1), std::string(kIdent) + "\n");
  const std::string marker = "  99999.00  99999.00  99999.00  9999\r\n";
  EXPECT_EQ(z.zone("outil99.res"), "     2.000         0         0     0\r\n" +
                                       // the grid, row by row, each row ended by the marker
                                       point_line(0, 0, 2.75, -3) + point_line(1, 0, 2.75, -3) +
                                       point_line(2, 0, 2.75, -3) + marker + point_line(0, 1, 2.75, -3) +
                                       point_line(1, 1, 2.75, -3) + point_line(2, 1, 2.75, -3) + marker +
                                       // the polyline run
                                       point_line(4, 5, 3.75, -1010) + point_line(5, 5, 3.75, -1010) + marker);
}

}  // namespace
