// The batchserver program end to end on loopback, spoken to with hand-written messages:
// malformed input refused without a crash (the server still answers LISTHOSTS), another
// protocol version, a submission without records, a demon's end of task from another address,
// the allowed networks, the start without a task-file folder, and the queue saved at SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "batch/tests/peer.h"
#include "batch/tests/server_process.h"
#include "tools/testkit/testkit.h"
#include "core/ident.h"

ZLM_IDENT("server_process_test.cpp ZLM")

namespace {

using namespace serverproc;
using peer::header;

const std::string kZone = "\\zones\\a";
const std::string kId = "0000000A";

class BatchServerProgram : public ::testing::Test {
 protected:
  testkit::TempDir conf_;
  int port_ = free_port();
};

// Sends bytes on a connection; returns what comes back before the server closes it.
std::string send_raw(int port, const std::string& bytes) {
  int s = connect_to(port);
  if (s < 0) return "<no connection>";
  std::size_t done = 0;
  while (done < bytes.size()) {
    long long r = platform::socket_send(s, bytes.data() + done, bytes.size() - done, 0);
    if (r <= 0) break;  // the server may close before it all went
    done += std::size_t(r);
  }
  std::string back = read_for(s, 1 << 20, 12000);
  platform::socket_close(s);
  return back;
}

TEST_F(BatchServerProgram, MalformedInputIsRefusedAndTheServerGoesOn) {
  ServerProcess server(conf_.path(), port_);
  ASSERT_TRUE(server.ready());
  // An unknown type, and a count over the bound of its type.
  EXPECT_EQ(send_raw(port_, header(3, 0, "x")), "");
  EXPECT_EQ(send_raw(port_, header(1, 20000, "x") + std::string(4096, '\0')), "");
  EXPECT_EQ(server.demons(), 0);
  // Half a header, then a stall: the server gives up on it, closes it, and answers the next
  // peer.
  int stalled = connect_to(port_);
  ASSERT_GE(stalled, 0);
  platform::socket_send(stalled, header(14, 0, "x").data(), 20, 0);
  const std::string probe = header(14, 0, "probe");
  EXPECT_EQ(type_of(request(port_, probe)), 107);
  EXPECT_EQ(read_for(stalled, 1, 12000), "");
  platform::socket_close(stalled);
  // 1 MB of garbage.
  std::string garbage(1 << 20, '\0');
  unsigned v = 12345;
  for (char& c : garbage) {
    v = v * 1103515245u + 12345u;
    c = char(v >> 16);
  }
  // Closed unanswered, or answered with an error when its first bytes happen to read as a
  // header of a type without records.
  const std::string back = send_raw(port_, garbage);
  if (!back.empty()) {
    EXPECT_EQ(back.size(), 52u);
    EXPECT_EQ(type_of(back), 100);
  }
  EXPECT_EQ(server.demons(), 0);
  // Another protocol version: error -13 on the same connection.
  const std::string old = request(port_, header(14, 0, "old", std::string_view("001\0", 4)));
  EXPECT_EQ(type_of(old), 100);
  EXPECT_EQ(count_of(old), -13);
  // A submission that carries no record.
  const std::string empty = request(port_, header(1, 0, "client"));
  EXPECT_EQ(type_of(empty), 100);
  EXPECT_EQ(count_of(empty), -31);
  EXPECT_EQ(server.demons(), 0);
  const auto out = server.stop();
  EXPECT_EQ(out.exit_code, 0) << out.out;
}

TEST_F(BatchServerProgram, AnEndOfTaskFromAnotherAddressLeavesTheZoneHeld) {
  // Two demons allowed: a lone demon would have to bear the server's own host name.
  ServerProcess server(conf_.path(), port_, {}, {"ZLM_BATCH_CLIENT=2"});
  ASSERT_TRUE(server.ready());
  const std::uint32_t own = 0x7f000001u, other = 0x7f000002u;
  EXPECT_EQ(type_of(request(port_, header(203, 2, "fakedemon"), own)), 110);  // registered, asked to report
  EXPECT_EQ(type_of(request(port_, header(210, 2, "fakedemon") + std::string(2 * peer::kTask, '\0'), own)), 102);
  const std::string submitted =
      request(port_, header(1, 2, "client") + execute_record("first", kZone, kId) + execute_record("second", kZone, kId));
  ASSERT_EQ(type_of(submitted), 101);
  EXPECT_EQ(text_at(submitted, 52, 32), "fakedemon");
  const std::string check = request(port_, header(201, 0, "fakedemon"), own);
  ASSERT_EQ(type_of(check), 109);
  const std::string exec =
      request(port_, header(209, 1, "fakedemon") + peer::task_record(209, 1, "", kZone, kId), own);
  ASSERT_EQ(type_of(exec), 1);
  EXPECT_EQ(text_at(exec, 52 + 24, 128), "first");
  EXPECT_EQ(type_of(request(port_, header(206, 1, "fakedemon") + peer::task_record(206, 0, "first", kZone, kId), own)),
            102);
  // The end of the task from 127.0.0.2 is refused.
  const std::string spoof =
      request(port_, header(205, 1, "fakedemon") + peer::task_record(205, 0, "first", kZone, kId), other);
  EXPECT_EQ(type_of(spoof), 100);
  // The zone is still held: the demon's ask gets no task (the stand-by ends with OK).
  const std::string next = request(port_, header(201, 0, "fakedemon"), own);
  EXPECT_EQ(type_of(next), 102);
  // From its own address the end goes through and the next task is offered.
  EXPECT_EQ(count_of(request(port_, header(205, 1, "fakedemon") + peer::task_record(205, 0, "first", kZone, kId), own)),
            205);
  EXPECT_EQ(type_of(request(port_, header(201, 0, "fakedemon"), own)), 109);
  server.stop();
}

TEST_F(BatchServerProgram, ConnectionsFromOutsideTheAllowedNetworksAreClosedUnread) {
  ServerProcess server(conf_.path(), port_, {"--allow", "127.0.0.2"});
  bool ready = false;
  for (int i = 0; i < 100 && !ready; ++i) {
    ready = type_of(request(port_, header(14, 0, "probe"), 0x7f000002u)) == 107;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(ready);
  EXPECT_EQ(request(port_, header(14, 0, "probe"), 0x7f000001u), "");
  request(port_, header(12, 0, "stopper"), 0x7f000002u);
  const auto out = server.wait();
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.out.find("any peer"), std::string::npos) << out.out;
}

TEST_F(BatchServerProgram, WithoutAllowItWarnsAndBadArgumentsStopIt) {
  ServerProcess server(conf_.path(), port_);
  ASSERT_TRUE(server.ready());
  const auto out = server.stop();
  EXPECT_NE(out.out.find("warning: no --allow given: any peer that reaches port " + std::to_string(port_) +
                         " may submit tasks"),
            std::string::npos)
      << out.out;
  // Each stops it at once (nothing listens) with a message naming the argument.
  const struct {
    const char* option;
    const char* value;
  } bad_networks[] = {{"--allow", "10.0.0"},      {"--allow", "1.2.3.4.5"}, {"--admin", "1.2.3.4."},
                      {"--allow", ""},            {"--allow", "1.2.3.4,"},  {"--admin", "1.2.3.4,,5.6.7.8"},
                      {"--allow", "1.2.3.4/33"}};
  for (const auto& b : bad_networks) {
    SCOPED_TRACE(std::string(b.option) + " '" + b.value + "'");
    const auto bad = platform::run_capture({testkit::bin("batchserver"), b.option, b.value},
                                           {"ZLMCONF=" + conf_.path(), "ZLM_BATCH_SERVER=127.0.0.1:" + std::to_string(port_)});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find(std::string("malformed network '") + b.value + "' for " + b.option), std::string::npos)
        << bad.err;
  }
}

TEST_F(BatchServerProgram, ATaskFileFolderThatIsNoDirectoryStopsItAtStart) {
  const auto r = platform::run_capture({testkit::bin("batchserver")},
                                       {"ZLMCONF=" + conf_.file("missing"),
                                        "ZLM_BATCH_SERVER=127.0.0.1:" + std::to_string(port_)});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("ZLMCONF must name an existing directory"), std::string::npos) << r.err;
}

TEST_F(BatchServerProgram, DebugLevelWithTheTraceFile) {
  ServerProcess server(conf_.path(), port_);
  ASSERT_TRUE(server.ready());
  const std::string on = request(port_, header(7, 1, "client") + peer::host_zone_record("", kZone, kId, 0x2000, 0));
  ASSERT_EQ(type_of(on), 102);
  ASSERT_EQ(type_of(request(port_, header(1, 2, "client") + execute_record("first", kZone, kId) +
                                       execute_record("held", kZone, kId, 0, 0x04))),
            101);
  const std::string off = request(port_, header(7, 1, "client") + peer::host_zone_record("nohost", "", "", 0, 0));
  ASSERT_EQ(type_of(off), 102);
  const auto out = server.stop();
  EXPECT_EQ(testkit::read_bytes(conf_.file("batch.dbg")),
            "Server received 2 commands for zone " + kZone + "\n\tfirst - W\n\theld - P\n\n");
  EXPECT_NE(out.out.find("Debug Level : 0 -> 8192\n\nDEBUG zone " + kZone + " :\n\tzone " + kZone + " [" + kId +
                         "] is not attributed !\n"),
            std::string::npos)
      << out.out;
  EXPECT_NE(out.out.find("Debug Level : 8192 -> 0\n\nDEBUG host nohost :\n\tdemon nohost is not registered !\n\n"
                         "Unregistered Zones (1) :\n\t" + kZone + " [" + kId + "]\n"),
            std::string::npos)
      << out.out;
}

TEST_F(BatchServerProgram, SigtermSavesTheQueue) {
  ServerProcess server(conf_.path(), port_);
  ASSERT_TRUE(server.ready());
  ASSERT_EQ(type_of(request(port_, header(1, 1, "client") + execute_record("job", kZone, kId))), 101);
  const auto out = server.stop(15);
  EXPECT_EQ(out.exit_code, 0);
  const std::string file = conf_.file("127.0.0.1." + std::to_string(port_));
  EXPECT_NE(out.out.find("Saving 1 task in "), std::string::npos) << out.out;
  const std::string bytes = testkit::read_bytes(file);
  ASSERT_EQ(bytes.size(), 1292u);
  EXPECT_EQ(text_at(bytes, 0, 128), "job");
  EXPECT_EQ(text_at(bytes, 128, 1024), kZone);
  // A new server loads it.
  ServerProcess again(conf_.path(), port_);
  ASSERT_TRUE(again.ready());
  const auto out2 = again.stop();
  EXPECT_NE(out2.out.find("Server loaded 1 task from "), std::string::npos) << out2.out;
}

}  // namespace
