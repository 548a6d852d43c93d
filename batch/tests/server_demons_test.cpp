// The batch server with real task demons, end to end: batchserver on loopback and three
// batchdemon processes, each in a UTS namespace of its own. Tasks of one zone never overlap and
// run in submission order while the zones spread over the demons; a server ended with
// KILLSERVER while a task runs saves the running and the queued tasks, and after its restart
// every task runs exactly once; an end of task the server could not save is taken once
// saving works.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "batch/tests/demon_farm.h"
#include "batch/tests/server_process.h"
#include "core/ident.h"

ZLM_IDENT("server_demons_test.cpp ZLM")

namespace {

using namespace demonfarm;
using namespace serverproc;

std::string zone_tag(int zone, int k) { return "z" + std::to_string(zone) + "t" + std::to_string(k); }

// Checks a zone's log: the tags in order, each run once, each run ending before the next
// starts, all on one host; returns that host.
std::string check_zone_runs(const Farm& farm, int zone, const std::vector<std::string>& tags) {
  const auto starts = farm.entries(zone, "start");
  const auto ends = farm.entries(zone, "end");
  EXPECT_EQ(starts.size(), tags.size()) << farm.runs(zone);
  EXPECT_EQ(ends.size(), tags.size()) << farm.runs(zone);
  if (starts.size() != tags.size() || ends.size() != tags.size()) return "";
  // The log lines alternate start, end of the same task.
  std::vector<std::string> seq;
  for (const std::string& line : batchtest::lines(farm.runs(zone)))
    if (line.rfind("start ", 0) == 0 || line.rfind("end ", 0) == 0) seq.push_back(line.substr(0, line.find(' ')));
  for (std::size_t i = 0; i < seq.size(); ++i) EXPECT_EQ(seq[i], i % 2 ? "end" : "start") << farm.runs(zone);
  for (std::size_t k = 0; k < tags.size(); ++k) {
    EXPECT_EQ(starts[k][1], tags[k]) << farm.runs(zone);
    EXPECT_EQ(ends[k][1], tags[k]) << farm.runs(zone);
    EXPECT_EQ(starts[k][2], starts[0][2]) << farm.runs(zone);
    EXPECT_LE(std::stoll(starts[k][3]), std::stoll(ends[k][3]));
    if (k > 0) {
      EXPECT_LE(std::stoll(ends[k - 1][3]), std::stoll(starts[k][3])) << farm.runs(zone);
    }
  }
  return starts[0][2];
}

TEST(BatchServerDemons, TasksOfAZoneRunInOrderAndZonesSpreadOverTheDemons) {
  const std::string why = namespaces_unavailable();
  if (!why.empty()) ZLM_SKIP_WITHOUT_NAMESPACES(why);
  Farm farm;
  const int port = free_port();
  ServerProcess server(farm.path("server"), port, {}, {"ZLM_BATCH_CLIENT=3"});
  ASSERT_TRUE(server.ready());
  for (const char* host : {"dA", "dB", "dC"}) farm.start_demon(host, port, 2);
  ASSERT_TRUE(wait_for(30, [&] { return server.demons() == 3; })) << farm.demon_output("dA");

  std::string body;
  for (int k = 1; k <= 3; ++k)
    for (int z = 1; z <= 4; ++z) body += execute_record("record " + zone_tag(z, k), farm.zsys(z), farm.id(z));
  const std::string reply = request(port, peer::header(1, 12, "client") + body);
  ASSERT_EQ(type_of(reply), 101);
  ASSERT_EQ(count_of(reply), 12);

  const bool done = wait_for(180, [&] {
    for (int z = 1; z <= 4; ++z)
      if (farm.entries(z, "end").size() < 3) return false;
    return true;
  });
  ASSERT_TRUE(done) << farm.runs(1) << farm.runs(2) << farm.runs(3) << farm.runs(4) << farm.demon_output("dA");
  std::set<std::string> hosts;
  for (int z = 1; z <= 4; ++z) hosts.insert(check_zone_runs(farm, z, {zone_tag(z, 1), zone_tag(z, 2), zone_tag(z, 3)}));
  EXPECT_EQ(hosts, (std::set<std::string>{"dA", "dB", "dC"}));

  request(port, peer::header(13, 0, "client"));  // KILLALL: the demons end too
  const auto out = server.wait();
  EXPECT_EQ(out.exit_code, 0) << out.out;
  farm.end_demons(20000);
}

TEST(BatchServerDemons, KillServerWithATaskRunningThenEveryTaskRunsOnce) {
  const std::string why = namespaces_unavailable();
  if (!why.empty()) ZLM_SKIP_WITHOUT_NAMESPACES(why);
  Farm farm(1);
  const int port = free_port();
  auto server = std::make_unique<ServerProcess>(farm.path("server"), port, std::vector<std::string>{},
                                                std::vector<std::string>{"ZLM_BATCH_CLIENT=3"});
  ASSERT_TRUE(server->ready());
  for (const char* host : {"dA", "dB", "dC"}) farm.start_demon(host, port, 1);
  ASSERT_TRUE(wait_for(30, [&] { return server->demons() == 3; }));
  const std::string body = execute_record("record r1 3", farm.zsys(1), farm.id(1)) +
                           execute_record("record r2", farm.zsys(1), farm.id(1)) +
                           execute_record("record r3", farm.zsys(1), farm.id(1)) +
                           execute_record("record r4", farm.zsys(1), farm.id(1));
  ASSERT_EQ(type_of(request(port, peer::header(1, 4, "client") + body)), 101);
  ASSERT_TRUE(wait_for(60, [&] { return farm.entries(1, "start").size() == 1; })) << farm.runs(1);

  const auto first = server->stop();  // KILLSERVER
  ASSERT_EQ(first.exit_code, 0) << first.out;
  EXPECT_NE(first.out.find("Saving 4 tasks in "), std::string::npos) << first.out;
  const std::string file = testkit::read_bytes(farm.path("server/127.0.0.1." + std::to_string(port)));
  ASSERT_EQ(file.size(), 4u * 1292u);
  const char* cmds[] = {"record r1 3", "record r2", "record r3", "record r4"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(text_at(file, std::size_t(k) * 1292, 128), cmds[k]);
    EXPECT_EQ(text_at(file, std::size_t(k) * 1292 + 128, 1024), farm.zsys(1));
    EXPECT_EQ(text_at(file, std::size_t(k) * 1292 + 1152, 9), farm.id(1));
    // The running (or just offered) task is saved as such, the queued ones as ready.
    EXPECT_EQ(le_at(file, std::size_t(k) * 1292 + 1268), k == 0 ? 1 : 2);
  }

  server = std::make_unique<ServerProcess>(farm.path("server"), port, std::vector<std::string>{},
                                           std::vector<std::string>{"ZLM_BATCH_CLIENT=3"});
  ASSERT_TRUE(server->ready());
  ASSERT_TRUE(wait_for(120, [&] { return farm.entries(1, "end").size() >= 4; })) << farm.runs(1);
  // Nothing runs a second time afterwards: the server's queue empties (LISTZONES names no
  // zone), the server ends with nothing to save, and once every demon has ended the log
  // holds each task once.
  ASSERT_TRUE(wait_for(60, [&] {
    const std::string zones = request(port, peer::header(15, 0, "client"));
    return type_of(zones) == 108 && count_of(zones) == 0;
  }));
  request(port, peer::header(13, 0, "client"));
  const auto second = server->wait();
  EXPECT_NE(second.out.find("Server loaded 4 tasks from "), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("Saving "), std::string::npos) << second.out;
  farm.end_demons(20000);
  check_zone_runs(farm, 1, {"r1", "r2", "r3", "r4"});
}

// The removal of the emptied task file fails once (the fault switch on the server's task
// file; its first removal is the start's, of a file not there): the end of the zone's only task is answered -13 and undone. The demon reports it
// again on its next pass, the server takes it once the save works, and the zone is free for
// the next task; each task runs once.
TEST(BatchServerDemons, AnEndOfTaskTheServerCouldNotSaveIsTakenOnceSavingWorks) {
  const std::string why = namespaces_unavailable();
  if (!why.empty()) ZLM_SKIP_WITHOUT_NAMESPACES(why);
  Farm farm(1);
  const int port = free_port();
  const std::string name = "127.0.0.1." + std::to_string(port);
  ServerProcess server(farm.path("server"), port, {},
                       {"ZLM_BATCH_CLIENT=3", "ZLM_FAULT=unlink:2:EIO", "ZLM_FAULT_MATCH=" + name});
  ASSERT_TRUE(server.ready());
  farm.start_demon("dA", port, 1);
  ASSERT_TRUE(wait_for(30, [&] { return server.demons() == 1; })) << farm.demon_output("dA");
  ASSERT_EQ(type_of(request(port, peer::header(1, 1, "client") + execute_record("record r1 0", farm.zsys(1), farm.id(1)))),
            101);
  ASSERT_TRUE(wait_for(60, [&] { return farm.entries(1, "end").size() == 1; })) << farm.runs(1);
  // The end is taken: the queue empties and the zone is free again.
  const auto queue_empty = [&] {
    const std::string zones = request(port, peer::header(15, 0, "client"));
    return type_of(zones) == 108 && count_of(zones) == 0;
  };
  ASSERT_TRUE(wait_for(30, queue_empty)) << farm.demon_output("dA");
  EXPECT_FALSE(testkit::exists(farm.path("server/" + name)));
  ASSERT_EQ(type_of(request(port, peer::header(1, 1, "client") + execute_record("record r2 0", farm.zsys(1), farm.id(1)))),
            101);
  ASSERT_TRUE(wait_for(60, [&] { return farm.entries(1, "end").size() == 2; })) << farm.runs(1);
  ASSERT_TRUE(wait_for(30, queue_empty)) << farm.demon_output("dA");
  request(port, peer::header(13, 0, "client"));  // KILLALL: the demon ends too
  const auto out = server.wait();
  EXPECT_EQ(out.exit_code, 0) << out.out;
  // The one refusal was the end of the first task.
  const std::string refused = "message 205 from dA answered with error -13";
  EXPECT_NE(out.out.find(refused), std::string::npos) << out.out;
  int refusals = 0;
  for (std::size_t at = out.out.find("answered with error"); at != std::string::npos;
       at = out.out.find("answered with error", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 1) << out.out;
  farm.end_demons(20000);
  check_zone_runs(farm, 1, {"r1", "r2"});
}

}  // namespace
