// The failure text of the file layers and its status helpers.
#include <gtest/gtest.h>

#include <string>

#include "core/failure_text.h"
#include "core/fileunits.h"
#include "tools/testkit/testkit.h"

namespace {

TEST(FailureText, KeepsTheTextOfTheLastFailureWithItsStatus) {
  core::FailureText f;
  core::FileStatus st = 5;
  EXPECT_EQ(f.fail(st, core::ZF_READ, "record 3 is short"), core::ZF_READ);
  EXPECT_EQ(st, core::ZF_READ);
  EXPECT_EQ(f.text(), "record 3 is short");
  // A unit statement that succeeds leaves the text; one that fails takes the unit layer's.
  EXPECT_EQ(f.unit_result(st, 0), 0);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(f.text(), "record 3 is short");
  EXPECT_EQ(f.unit_result(st, core::ZF_EOF), core::ZF_EOF);
  EXPECT_EQ(st, core::ZF_EOF);
  EXPECT_EQ(f.text(), core::last_unit_error());
  EXPECT_EQ(core::status_ok(st), 0);
  EXPECT_EQ(st, 0);
}

TEST(FailureText, ResolvesANameThatDoesNotExistYet) {
  testkit::TempDir t;
  core::FailureText f;
  core::FileStatus st = 7;
  std::string out;
  EXPECT_EQ(f.resolve(t.file("new.dat"), out, st), 0);
  EXPECT_EQ(st, 0);
  EXPECT_NE(out.find("new.dat"), std::string::npos) << out;
  EXPECT_EQ(out.back(), 't');  // trimmed
}

}  // namespace
