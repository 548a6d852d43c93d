// A task demon killed mid-task together with its task, on the shortened protocol times. Once
// its contact interval plus the down grace and the hold of a stopped task have passed, the
// server gives the zone to the other demon, and the task runs there, followed by the zone's
// next task.
#include <gtest/gtest.h>

#include <string>

#include "batch/tests/demon_farm.h"
#include "batch/tests/server_process.h"
#include "core/ident.h"

ZLM_IDENT("server_down_test.cpp ZLM")

namespace {

using namespace demonfarm;
using namespace serverproc;

TEST(BatchServerDown, AKilledDemonsZoneGoesToAnotherDemonAfterTheHold) {
  const std::string why = namespaces_unavailable();
  if (!why.empty()) ZLM_SKIP_WITHOUT_NAMESPACES(why);
  Farm farm(1);
  // The first run of a task lasts long enough to be killed; a run after it is short.
  farm.script("path/longfirst.bat",
              "if [ -e longfirst.mark ]; then s=0.2; else : > longfirst.mark; s=60; fi\n"
              "exec record.bat \"$1\" \"$s\"\n");
  const int port = free_port();
  ServerProcess server(farm.path("server"), port, {}, {"ZLM_BATCH_CLIENT=2"});
  ASSERT_TRUE(server.ready());
  farm.start_demon("dA", port, 1);
  farm.start_demon("dB", port, 1);
  ASSERT_TRUE(wait_for(30, [&] { return server.demons() == 2; }));
  const std::string body = execute_record("longfirst k1", farm.zsys(1), farm.id(1)) +
                           execute_record("record k2", farm.zsys(1), farm.id(1));
  ASSERT_EQ(type_of(request(port, peer::header(1, 2, "client") + body)), 101);
  ASSERT_TRUE(wait_for(60, [&] { return farm.entries(1, "start").size() == 1; })) << farm.runs(1);
  const auto start = farm.entries(1, "start")[0];
  const std::string first_host = start[2];
  const std::string group = farm.entries(1, "group")[0][2];
  farm.kill_demon(first_host);
  const auto killed = platform::run_capture({"/bin/sh", "-c", "kill -9 -" + group});
  ASSERT_EQ(killed.exit_code, 0) << killed.err;
  const std::string other = first_host == "dA" ? "dB" : "dA";

  // Down after at most the interval plus the grace, then held: the task runs again on the
  // other demon, then the zone's next one.
  ASSERT_TRUE(wait_for(120, [&] {
    for (const auto& e : farm.entries(1, "end"))
      if (e[1] == "k2") return true;
    return false;
  })) << farm.runs(1);
  const auto starts = farm.entries(1, "start");
  const auto ends = farm.entries(1, "end");
  ASSERT_EQ(starts.size(), 3u) << farm.runs(1);
  ASSERT_EQ(ends.size(), 2u) << farm.runs(1);  // the killed run never ended
  EXPECT_EQ(starts[1][1], "k1");
  EXPECT_EQ(starts[1][2], other);
  EXPECT_EQ(starts[2][1], "k2");
  EXPECT_EQ(starts[2][2], other);
  EXPECT_EQ(ends[0][1], "k1");
  EXPECT_EQ(ends[0][2], other);
  // Not before the hold: at least the down grace plus the hold after the first start.
  const batch::Timings& t = batchtest::scaled();
  EXPECT_GE(std::stoll(starts[1][3]) - std::stoll(start[3]),
            (t.down_grace_seconds + t.stop_hold_seconds) * 1000000000LL);
  request(port, peer::header(13, 0, "client"));
  server.wait();
  farm.end_demons(20000);
}

}  // namespace
