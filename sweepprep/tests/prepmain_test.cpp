// The cutting of an offset grid into 11 x 11 patches and strips, and the section-mode step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sweepprep/prepmain.h"

namespace {

using sweepprep::GridElement;

std::string show(const std::vector<GridElement>& es) {
  std::string s;
  for (const GridElement& e : es)
    s += "(" + std::to_string(e.nx) + "," + std::to_string(e.ny) + " r" + std::to_string(e.row0) + " c" +
         std::to_string(e.col0) + (e.by_columns ? " cols" : " rows") + ")";
  return s;
}

TEST(GridElements, PatchesAndStrips) {
  struct Case {
    int nu, nv;  // columns, rows
    const char* want;
  } cases[] = {
      // One full patch, no strip.
      {11, 11, "(11,11 r1 c1 rows)"},
      // npv = 2, npu = 1: two full patches sharing row 11, no strip.
      {11, 21, "(11,11 r1 c1 rows)(11,11 r11 c1 rows)"},
      // Two full patches and the row strip of rows 21-25; no column strip (nu = 11).
      {11, 25, "(11,11 r1 c1 rows)(11,11 r11 c1 rows)(11,5 r21 c1 rows)"},
      // A single row: nothing at all.
      {11, 1, ""},
      {1, 1, ""},
      // npv = 0: the row strip is the whole grid; no column strip.
      {5, 5, "(5,5 r1 c1 rows)"},
      // 15 rows x 25 columns: patches at columns 1 and 11 of rows 1-11; the row strip rows
      // 11-15 across all 25 columns; the column strip columns 21-25 down all 15 rows.
      {25, 15, "(11,11 r1 c1 rows)(11,11 r1 c11 rows)(25,5 r11 c1 rows)(15,5 r1 c21 cols)"},
      // npu = 0 with npv >= 1: no full patch, the row strip (5 columns x 5 rows) and the
      // column strip (25 rows x 5 columns).
      {5, 25, "(5,5 r21 c1 rows)(25,5 r1 c1 cols)"},
      // A single column of 5 rows.
      {1, 5, "(1,5 r1 c1 rows)"},
      // 21 x 21: four patches, no strip.
      {21, 21, "(11,11 r1 c1 rows)(11,11 r1 c11 rows)(11,11 r11 c1 rows)(11,11 r11 c11 rows)"},
      // 12 x 12: one patch, a row strip of rows 11-12 and a column strip of columns 11-12.
      {12, 12, "(11,11 r1 c1 rows)(12,2 r11 c1 rows)(12,2 r1 c11 cols)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nu) + " columns x " + std::to_string(c.nv) + " rows");
    EXPECT_EQ(show(sweepprep::grid_elements(c.nu, c.nv)), c.want);
  }
}

// A grid larger than 200 x 200 points is cut whole.
TEST(GridElements, LargeGrid) {
  const auto es = sweepprep::grid_elements(305, 251);
  // npv = 25, npu = 30: 750 patches, the row strip of row 251 alone is skipped (251 = 10 x
  // 25 + 1), the column strip of columns 301-305 down 251 rows.
  ASSERT_EQ(es.size(), 751u);
  EXPECT_EQ(show({es[749]}), "(11,11 r241 c291 rows)");
  EXPECT_EQ(show({es[750]}), "(251,5 r1 c301 cols)");
}

TEST(SectionStep, TwiceTheChordAtOneHundredth) {
  // 2 sqrt(1.01^2 - 1) = 2 sqrt(0.0201) = 0.28354894...
  EXPECT_NEAR(sweepprep::section_step(1.0f), 0.2835489f, 1e-6);
  // 2 sqrt(0.02 t + 0.0001) for t = 4: 2 sqrt(0.0801) = 0.56604
  EXPECT_NEAR(sweepprep::section_step(4.0f), 0.5660389f, 1e-5);
  // Never below 0.2 (a tool value of 0 would give 0.02).
  EXPECT_FLOAT_EQ(sweepprep::section_step(0.0f), 0.2f);
}

}  // namespace
