// The batch server's group commit and change log, in the test's own process: the messages of
// one pass saved by one write and answered after it, a pass undone whole when its save fails,
// a zone kill refused for its save that kills nothing, a failed save tried again by the next
// pass, and a change log cut inside its last entry.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "batch/saved_state.h"
#include "batch/server_loop.h"
#include "batch/tests/server_kit.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/socket.h"
#include "platform/testing.h"
#include "core/ident.h"

ZLM_IDENT("server_commit_test.cpp ZLM")

namespace {

using namespace serverkit;
using batch::Server;
using serverproc::connect_to;
using serverproc::read_for;

const std::string kZa = "\\zones\\a", kZb = "\\zones\\b";
const std::string kIa = "0000000A", kIb = "0000000B";

class BatchServerCommit : public ServerTest {
 protected:
  void TearDown() override {
    platform::clear_fault();
    ServerTest::TearDown();
  }
  std::string name() const { return batch::TaskFileName(); }
  std::string native() const { return platform::to_native(name()); }
  std::string base() const { return native().substr(native().find_last_of('/') + 1); }
  // Every later write of the task file or its log fails as on a full disk.
  void fill_disk() const { platform::set_fault(platform::FaultKind::write, 1, ENOSPC, true, base()); }
  // From here the writes are counted (none fails).
  void count_writes() const { platform::set_fault(platform::FaultKind::write, 1000000, EIO, false, base()); }
  long writes() const { return platform::fault_count(platform::FaultKind::write); }
  std::string stored() const { return batch::StoredTaskFile(name()); }
};

// The commands of a plain sequence of records.
std::vector<std::string> cmds_of(const std::string& records) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at + 1292 <= records.size(); at += 1292) out.push_back(wire_text(records, at, 128));
  return out;
}

TEST_F(BatchServerCommit, TheMessagesOfOnePassAreSavedByOneWriteOnceThePassEnds) {
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  count_writes();
  batch::Server_BeginPass();
  EXPECT_EQ(submit({exec_record("one", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  EXPECT_EQ(submit({exec_record("two", kZb, kIb)}).type(), batch::ZLM_REPLY_EXECUTE);
  EXPECT_EQ(submit({exec_record("three", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  // Nothing is on disk before the pass ends.
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(stored(), "");
  EXPECT_TRUE(batch::Server_EndPass());
  EXPECT_EQ(writes(), 1);
  EXPECT_EQ(cmds_of(stored()), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(stored(), batch::EncodeTaskFile());
  // A pass that changes nothing writes nothing.
  batch::Server_BeginPass();
  ping("d0");
  EXPECT_TRUE(batch::Server_EndPass());
  EXPECT_EQ(writes(), 1);
}

TEST_F(BatchServerCommit, APassWhoseSaveFailsIsRefusedWholeAndTheQueueIsTheOneOnDisk) {
  ASSERT_EQ(submit({exec_record("before", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  const std::string disk = stored();
  ASSERT_EQ(cmds_of(disk), std::vector<std::string>{"before"});
  // Three submissions and a listing wait on their connections when the pass begins.
  std::vector<int> clients;
  for (int k = 0; k < 3; ++k) {
    clients.push_back(connect_to(batch::Get_Server_Port()));
    ASSERT_GE(clients.back(), 0);
    ASSERT_TRUE(peer::send_all(clients.back(), peer::header(batch::ZLM_CMD_EXECUTE, 1, "client") +
                                                   peer::execute_record("new " + std::to_string(k), kZb, kIb)));
  }
  clients.push_back(connect_to(batch::Get_Server_Port()));
  ASSERT_TRUE(peer::send_all(clients.back(), peer::header(batch::ZLM_CMD_LISTHOSTS, 0, "client")));
  // The disk is full before the pass that accepts them: a newcomer's message is read and
  // handled in the pass that accepts it.
  fill_disk();
  testing::internal::CaptureStderr();
  batch::Server_Serve(listener_, 200);
  std::vector<std::string> replies(clients.size());
  for (int pass = 0; pass < 100; ++pass) {
    batch::Server_Serve(listener_, 20);
    bool all = true;
    for (std::size_t k = 0; k < clients.size(); ++k) {
      if (replies[k].size() < peer::kHeader) replies[k] += read_for(clients[k], peer::kHeader - replies[k].size(), 1);
      all = all && replies[k].size() >= peer::kHeader;
    }
    if (all) break;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  for (int s : clients) platform::socket_close(s);
  // Every change of the pass refused; the listing answered.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(wire_type(replies[std::size_t(k)]), batch::ZLM_REPLY_ERROR) << k;
    EXPECT_EQ(wire_count(replies[std::size_t(k)]), batch::kUnsavedStatus) << k;
  }
  EXPECT_EQ(wire_type(replies[3]), batch::ZLM_REPLY_LISTHOSTS);
  EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
  EXPECT_EQ(queue_cmds(), std::vector<std::string>{"before"});
  EXPECT_EQ(stored(), disk);
  EXPECT_EQ(batch::EncodeTaskFile(), disk);
  // The disk holds the queue again: nothing is left to save.
  EXPECT_FALSE(batch::TaskFileSaveFailed());
  platform::clear_fault();
  EXPECT_EQ(submit({exec_record("after", kZb, kIb)}).type(), batch::ZLM_REPLY_EXECUTE);
  EXPECT_EQ(cmds_of(stored()), (std::vector<std::string>{"before", "after"}));
}

TEST_F(BatchServerCommit, AZoneKillWhoseSaveFailsKillsNothing) {
  // A demon runs "job" of zone a ("next" waits behind it) and waits in stand-by.
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  ASSERT_EQ(submit({exec_record("job", kZa, kIa), exec_record("next", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  ASSERT_EQ(run_next("d0"), "job");
  peer::SocketPair standby;
  batch::Get_Message() = message(batch::ZLM_DMN_ASKSOMETHING, 0, "d0");
  batch::Server_SetPeerAddress(kLoopback);
  batch::BatchMessage kept;
  ASSERT_EQ(batch::Server_Make_Message(standby.a, kept), 1);
  const int server_end = standby.a;
  standby.a = -1;  // the server's now
  const int z = batch::FindZone(kZa, kIa);
  ASSERT_GE(z, 0);
  const std::string disk = stored();

  fill_disk();
  testing::internal::CaptureStderr();
  Exchange refused = host_zone_command(batch::ZLM_CMD_KILLZONE, "", kZa, kIa, 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused.type(), batch::ZLM_REPLY_ERROR);
  EXPECT_EQ(refused.count(), batch::kUnsavedStatus);
  // The demon is sent nothing and keeps its stand-by; the task runs on, the zone's queue is
  // back.
  EXPECT_EQ(standby.pending_b(200), "");
  EXPECT_EQ(Server().demons[0].standby, server_end);
  ASSERT_NE(Server().zones[z].run_wtask, nullptr);
  EXPECT_EQ(Server().zones[z].run_wtask->cmd, "job");
  EXPECT_EQ(Server().zones[z].kill, 0);
  EXPECT_NE(batch::FindTask("next", kZa, kIa), nullptr);
  EXPECT_EQ(stored(), disk);

  // Taken once the disk has room: the kill reaches the demon after the save.
  platform::clear_fault();
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_KILLZONE, "", kZa, kIa, 1).type(), batch::ZLM_REPLY_KILLZONE);
  const std::string kill = read_for(standby.b, 52 + 1172, 2000);
  ASSERT_EQ(kill.size(), 52u + 1172u);
  EXPECT_EQ(wire_type(kill), batch::ZLM_REPLY_KILLTASK);
  EXPECT_EQ(wire_text(kill, 52 + 8, 128), "job");
  EXPECT_EQ(Server().demons[0].standby, -1);
  EXPECT_EQ(batch::FindTask("next", kZa, kIa), nullptr);
  EXPECT_EQ(stored(), batch::EncodeTaskFile());
}

TEST_F(BatchServerCommit, AKillHeldUntilTheSaveThatFindsTheDemonGoneIsTraced) {
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  ASSERT_EQ(submit({exec_record("job", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  ASSERT_EQ(run_next("d0"), "job");
  // (A local pair: a send to a peer that has gone fails at once.)
  int server_end = -1, demon_end = -1;
  ASSERT_TRUE(platform::socket_pair(server_end, demon_end));
  batch::Get_Message() = message(batch::ZLM_DMN_ASKSOMETHING, 0, "d0");
  batch::Server_SetPeerAddress(kLoopback);
  batch::BatchMessage kept;
  ASSERT_EQ(batch::Server_Make_Message(server_end, kept), 1);
  platform::socket_close(demon_end);  // the demon is gone
  batch::Set_Debug_Level(0xFFF);
  testing::internal::CaptureStdout();
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_KILLZONE, "", kZa, kIa, 1).type(), batch::ZLM_REPLY_KILLZONE);
  const std::string out = testing::internal::GetCapturedStdout();
  batch::Set_Debug_Level(0);
  EXPECT_NE(out.find("(S) Detection du crash du demon d0 [REPLY_KILLTASK]\n"), std::string::npos) << out;
  EXPECT_EQ(Server().demons[0].standby, -1);
}

TEST_F(BatchServerCommit, AnUndonePassLeavesTheDemonsContactsAsTheyAre) {
  // d0 pings for longer than its down grace after the last change saved; then a change is
  // refused: the demon is not taken as down for the pings it made meanwhile.
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  ASSERT_EQ(submit({exec_record("job", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  for (int k = 0; k < 4; ++k) {
    advance(100);
    ASSERT_EQ(ping("d0").type(), batch::ZLM_REPLY_OK);
  }
  const std::int64_t contact = Server().demons[0].last_contact;
  fill_disk();
  testing::internal::CaptureStderr();
  EXPECT_EQ(submit({exec_record("late", kZb, kIb)}).count(), batch::kUnsavedStatus);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Server().demons[0].last_contact, contact);
  advance(5);
  batch::Server_StandBy();
  EXPECT_EQ(batch::FindDemon("d0"), 0);
}

TEST_F(BatchServerCommit, ASaveThatFailedIsTriedAgainByTheNextPass) {
  // "job" is offered to d0 (saved as running).
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  ASSERT_EQ(submit({exec_record("job", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  ASSERT_EQ(ask("d0").type(), batch::ZLM_REPLY_CHECKZONE);
  ASSERT_EQ(checkzone("d0", kZa, kIa, 1).type(), batch::ZLM_CMD_EXECUTE);
  const std::string before = stored();
  ASSERT_EQ(le(before, 1268), 1);
  // The demon goes silent and is taken as down while the disk is full: its task goes back to
  // the queue, stopped, in memory (no peer was told of that change), and the disk is behind.
  fill_disk();
  advance(batch::timings().initial_interval_seconds + batch::timings().down_grace_seconds + 1);
  testing::internal::CaptureStderr();
  batch::Server_StandBy();
  ASSERT_EQ(batch::FindDemon("d0"), -1);
  EXPECT_TRUE(batch::TaskFileSaveFailed());
  EXPECT_EQ(stored(), before);
  // Every pass tries again, a pass of the stand-by as much as one of a listing; a change is
  // not answered as done meanwhile.
  count_writes();
  platform::set_fault(platform::FaultKind::write, 1, ENOSPC, true, base());
  batch::Server_StandBy();
  deliver(message(batch::ZLM_CMD_LISTZONES, 0, "client"));
  EXPECT_GE(writes(), 2);
  Exchange refused = submit({exec_record("late", kZb, kIb)});
  EXPECT_EQ(refused.count(), batch::kUnsavedStatus);
  EXPECT_EQ(batch::FindTask("late", kZb, kIb), nullptr);
  EXPECT_TRUE(batch::TaskFileSaveFailed());
  testing::internal::GetCapturedStderr();
  // The next pass after the disk has room saves what was kept in memory.
  platform::clear_fault();
  batch::Server_StandBy();
  EXPECT_FALSE(batch::TaskFileSaveFailed());
  EXPECT_NE(stored(), before);
  EXPECT_EQ(stored(), batch::EncodeTaskFile());
  EXPECT_EQ(le(stored(), 1268), 2);
}

TEST_F(BatchServerCommit, AChangeLogCutInsideItsLastEntryLoadsUpToItsLastWholeEntry) {
  // Three submissions, one log entry each (no plain file yet).
  std::vector<std::string> states;
  std::vector<std::size_t> ends;
  const std::string log = batch::ChangeLogName(native());
  for (const char* cmd : {"first", "second", "third"}) {
    ASSERT_EQ(submit({exec_record(cmd, kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
    states.push_back(batch::EncodeTaskFile());
    ends.push_back(testkit::read_bytes(log).size());
  }
  ASSERT_FALSE(platform::path_exists(native()));
  const std::string whole = testkit::read_bytes(log);
  ASSERT_EQ(whole.size(), ends[2]);
  ASSERT_EQ(batch::StoredTaskFile(native()), states[2]);
  struct Cut {
    std::size_t size;
    std::vector<std::string> loaded;
  };
  const std::vector<Cut> cuts = {
      {ends[2], {"first", "second", "third"}},
      {ends[2] - 1, {"first", "second"}},         // the last byte of its last record
      {ends[2] - 700, {"first", "second"}},       // within a record
      {ends[1] + 30, {"first", "second"}},        // just past the entry's header
      {ends[1] + 5, {"first", "second"}},         // within the entry's header
      {ends[1], {"first", "second"}},             // at the boundary
      {ends[0] + 1, {"first"}},
      {20, {}},                                   // within the log's header
  };
  const std::string copy = conf_.file("copy");
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.size);
    ASSERT_TRUE(testkit::write_bytes(batch::ChangeLogName(copy), whole.substr(0, c.size)));
    EXPECT_EQ(cmds_of(batch::StoredTaskFile(copy)), c.loaded);
  }
  // A fresh server after a crash inside the last append: the two whole entries come back, the
  // plain file is written at once and the log is gone.
  batch::Server_End(listener_);
  platform::remove_file(native());
  ASSERT_TRUE(testkit::write_bytes(log, whole.substr(0, ends[2] - 100)));
  listener_ = batch::Server_Init();
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(platform::path_exists(log));
  EXPECT_EQ(cmds_of(testkit::read_bytes(native())), (std::vector<std::string>{"first", "second"}));
  // Later changes log on top of that file.
  ASSERT_EQ(submit({exec_record("fourth", kZb, kIb)}).type(), batch::ZLM_REPLY_EXECUTE);
  EXPECT_TRUE(platform::path_exists(log));
  // (a Ready task before the reloaded ones, which are held)
  EXPECT_EQ(cmds_of(stored()), (std::vector<std::string>{"fourth", "first", "second"}));
  EXPECT_EQ(stored(), batch::EncodeTaskFile());
}

TEST_F(BatchServerCommit, TheLogIsFoldedIntoThePlainFileOnceItOutgrowsIt) {
  const std::string log = batch::ChangeLogName(native());
  // One submission of 900 records: one entry of about 1.2 MB, past the fold minimum.
  std::vector<batch::ExecuteRecord> many;
  for (int i = 0; i < 900; ++i) many.push_back(exec_record("bulk " + std::to_string(i), kZa, ""));
  ASSERT_EQ(submit(many).type(), batch::ZLM_REPLY_EXECUTE);
  EXPECT_FALSE(platform::path_exists(native()));
  EXPECT_GT(testkit::read_bytes(log).size(), std::size_t(900 * 1292));
  EXPECT_EQ(stored(), batch::EncodeTaskFile());
  // The next change finds the log larger than the queue's file: the file is written whole
  // (with that change) and the log goes.
  ASSERT_EQ(submit({exec_record("one more", kZb, kIb)}).type(), batch::ZLM_REPLY_EXECUTE);
  EXPECT_EQ(testkit::read_bytes(native()), batch::EncodeTaskFile());
  EXPECT_FALSE(platform::path_exists(log));
  // Then changes log on top of it again.
  ASSERT_EQ(host_zone_command(batch::ZLM_CMD_ZONEONTOP, "", kZb, kIb, 0).type(), batch::ZLM_REPLY_OK);
  ASSERT_TRUE(platform::path_exists(log));
  EXPECT_LT(testkit::read_bytes(log).size(), std::size_t(4 * 1292));
  EXPECT_EQ(stored(), batch::EncodeTaskFile());
  EXPECT_EQ(cmds_of(stored()).front(), "one more");
}

TEST_F(BatchServerCommit, APlainTaskFileLoadsAndALogThatDoesNotContinueItIsIgnored) {
  // A task file as a server without a change log writes it: two plain records; beside it a log
  // whose header names another file (a fold cut short before the log's removal).
  batch::Server_End(listener_);
  batch::wtask a, b;
  a.cmd = "plain a";
  a.zone = kZa;
  b.cmd = "plain b";
  b.zone = kZb;
  b.state = batch::kTaskPaused;
  const std::string file = batch::EncodeSavedTask(a, batch::kSavedReady) + batch::EncodeSavedTask(b, batch::kSavedPaused);
  ASSERT_TRUE(testkit::write_bytes(native(), file));
  std::string stale = "ZLMTQCL1" + std::string(24, '\x01');
  stale += "CHG1" + std::string(4, '\0') + std::string(16, '\x02');
  ASSERT_TRUE(testkit::write_bytes(batch::ChangeLogName(native()), stale));
  EXPECT_EQ(batch::StoredTaskFile(name()), file);
  listener_ = batch::Server_Init();
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"plain a", "plain b"}));
  EXPECT_EQ(batch::FindTask("plain b", kZb, "")->state, batch::kTaskPaused);
  EXPECT_FALSE(platform::path_exists(batch::ChangeLogName(native())));
  // Reloaded as they were: the file is left as it is (nothing to write).
  EXPECT_EQ(testkit::read_bytes(native()), file);
}

TEST_F(BatchServerCommit, MovesAndRemovalsInTheQueueAreLoggedAsTheyLeaveIt) {
  // A table of changes of the order and of the content; after each the stored file is the
  // queue, and a fresh server loads it in that order.
  ASSERT_EQ(submit({exec_record("a1", kZa, kIa, 1), exec_record("b1", kZb, kIb, 1), exec_record("a2", kZa, kIa, 1),
                    exec_record("b2", kZb, kIb, 1)})
                .type(),
            batch::ZLM_REPLY_EXECUTE);
  EXPECT_EQ(stored(), batch::EncodeTaskFile());
  // Zone b to the head.
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_ZONEONTOP, "", kZb, kIb, 0).type(), batch::ZLM_REPLY_OK);
  EXPECT_EQ(cmds_of(stored()), (std::vector<std::string>{"b1", "b2", "a1", "a2"}));
  // A higher priority in the middle, then zone b removed.
  ASSERT_EQ(submit({exec_record("top", "\\zones\\c", "", 9)}).type(), batch::ZLM_REPLY_EXECUTE);
  EXPECT_EQ(stored(), batch::EncodeTaskFile());
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_KILLZONE, "", kZb, kIb, 0).type(), batch::ZLM_REPLY_KILLZONE);
  EXPECT_EQ(stored(), batch::EncodeTaskFile());
  EXPECT_EQ(cmds_of(stored()), (std::vector<std::string>{"top", "a1", "a2"}));
  // A suspend changes a record in place.
  batch::BatchMessage m = message(batch::ZLM_CMD_SUSPEND, 1, "client");
  m.task.push_back(batch::MakeTaskRecord(batch::ZLM_CMD_SUSPEND, 0, "a2", kZa, kIa));
  EXPECT_EQ(deliver(m).type(), batch::ZLM_REPLY_OK);
  EXPECT_EQ(stored(), batch::EncodeTaskFile());
  const std::vector<std::string> order = queue_cmds();
  batch::Server_End(listener_);
  EXPECT_FALSE(platform::path_exists(batch::ChangeLogName(native())));
  listener_ = batch::Server_Init();
  EXPECT_EQ(queue_cmds(), order);
}

}  // namespace
