// sweepfin2 on a disk that fills up while it writes its passes (outil1.usi) or its clearance
// map (dega.res): the run ends as a failure, never as a success with less written.
#include <gtest/gtest.h>

#include "sweep/tests/fault_zones.h"

namespace {

TEST(Sweepfin2FullDisk, ADiskFullWhileThePassesOrTheMapAreWrittenEndsAsAFailure) {
  faultzones::full_disk_while_writing("sweepfin2", "sweepfin2.cpp ZLM",
                                      {"zone/outil1.usi", "tmp/dega.res"});
}

}  // namespace
