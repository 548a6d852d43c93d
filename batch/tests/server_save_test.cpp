// The batch server in the test's own process: a change answered only once the task file holds
// it (undone and refused when the save fails, taken again once saves go through), the folder
// of the task file (synced after a removal, cleared of an earlier server's save folders), the
// networks of --allow and --admin, a stand-by message posted while the pass serves a
// connection, and the bound of the traces a message may cost.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "batch/saved_state.h"
#include "batch/server_loop.h"
#include "batch/server_trace.h"
#include "batch/tests/server_kit.h"
#include "core/ident.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/socket.h"
#include "platform/testing.h"

ZLM_IDENT("server_save_test.cpp ZLM")

namespace {

using namespace serverkit;
using batch::Server;
using serverproc::connect_to;
using serverproc::read_for;

class BatchServerSave : public ServerTest {
 protected:
  std::string native_name() const { return platform::to_native(batch::TaskFileName()); }
  std::string base() const {
    const std::string n = native_name();
    return n.substr(n.find_last_of('/') + 1);
  }
  // What the task file holds now, with the changes logged beside it ("" when there is none).
  std::string stored() const { return batch::StoredTaskFile(batch::TaskFileName()); }
  // Every later save of the task file fails as on a full disk.
  void fill_disk() const { platform::set_fault(platform::FaultKind::write, 1, ENOSPC, true, base()); }
  // A fresh server: the tables and the task file gone.
  void restart() {
    platform::clear_fault();
    batch::Server_End(listener_);
    platform::remove_file(native_name());
    platform::remove_file(batch::ChangeLogName(native_name()));
    listener_ = batch::Server_Init();
  }
};

const std::string kZa = "\\zones\\a", kZb = "\\zones\\b";
const std::string kIa = "0000000A", kIb = "0000000B";

Exchange task_command(int type, const std::string& cmd, const std::string& zone, const std::string& id) {
  batch::BatchMessage m = message(type, 1, "client");
  m.task.push_back(batch::MakeTaskRecord(type, 0, cmd, zone, id));
  return deliver(m);
}

// A demon d0 with one slot and the task "job" of zone a offered to it (ask, check).
void offer_job() {
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  ASSERT_EQ(submit({exec_record("job", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  ASSERT_EQ(ask("d0").type(), batch::ZLM_REPLY_CHECKZONE);
  ASSERT_EQ(checkzone("d0", kZa, kIa, 1).type(), batch::ZLM_CMD_EXECUTE);
}

TEST_F(BatchServerSave, EveryChangeAnsweredIsRefusedAndUndoneWhileTheFileCannotTakeIt) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::function<Exchange()> change;
    int taken;  // the reply type once saves go through
  };
  const std::vector<Case> cases = {
      {"submit", [] { ASSERT_EQ(submit({exec_record("old", kZb, kIb)}).type(), batch::ZLM_REPLY_EXECUTE); },
       [] { return submit({exec_record("new", kZa, kIa), exec_record("more", kZa, kIa)}); },
       batch::ZLM_REPLY_EXECUTE},
      {"suspend", [] { submit({exec_record("s", kZb, kIb)}); },
       [] { return task_command(batch::ZLM_CMD_SUSPEND, "s", kZb, kIb); }, batch::ZLM_REPLY_OK},
      {"resume", [] { submit({exec_record("r", kZb, kIb, 0, batch::kTaskQueuePaused)}); },
       [] { return task_command(batch::ZLM_CMD_RESUME, "r", kZb, kIb); }, batch::ZLM_REPLY_OK},
      // (A queue left empty is a removal, which a full disk does not refuse: another zone's
      // task stays queued.)
      {"kill zone",
       [] { submit({exec_record("k1", kZb, kIb), exec_record("k2", kZb, kIb), exec_record("stays", kZa, kIa)}); },
       [] { return host_zone_command(batch::ZLM_CMD_KILLZONE, "", kZb, kIb, 0); }, batch::ZLM_REPLY_KILLZONE},
      {"zone on top", [] { submit({exec_record("t1", kZa, kIa, 5), exec_record("t2", kZb, kIb)}); },
       [] { return host_zone_command(batch::ZLM_CMD_ZONEONTOP, "", kZb, kIb, 0); }, batch::ZLM_REPLY_OK},
      {"task given on a check",
       [] {
         ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
         submit({exec_record("job", kZa, kIa)});
         ASSERT_EQ(ask("d0").type(), batch::ZLM_REPLY_CHECKZONE);
       },
       [] { return checkzone("d0", kZa, kIa, 1); }, batch::ZLM_CMD_EXECUTE},
      // (The task is given at its acknowledge time, which the file keeps.)
      {"acknowledge", [] { offer_job(); g_now += 5; }, [] { return acknowledge("d0", "job", kZa, kIa); },
       batch::ZLM_REPLY_OK},
      {"end of task",
       [] {
         offer_job();
         ASSERT_EQ(acknowledge("d0", "job", kZa, kIa).type(), batch::ZLM_REPLY_OK);
         ASSERT_EQ(submit({exec_record("stays", kZb, kIb)}).type(), batch::ZLM_REPLY_EXECUTE);
       },
       [] { return endtask("d0", "job", kZa, kIa); }, batch::ZLM_REPLY_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    c.setup();
    ASSERT_FALSE(HasFatalFailure());
    const std::string memory = batch::EncodeTaskFile(), disk = stored();
    ASSERT_EQ(memory, disk);
    fill_disk();
    testing::internal::CaptureStderr();
    Exchange refused = c.change();
    const std::string err = testing::internal::GetCapturedStderr();
    // Told, with the reason on standard error; the queue is the one on disk.
    EXPECT_EQ(refused.type(), batch::ZLM_REPLY_ERROR);
    EXPECT_EQ(refused.count(), batch::kUnsavedStatus);
    EXPECT_EQ(refused.bytes.size(), peer::kHeader);
    EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
    EXPECT_EQ(batch::EncodeTaskFile(), memory);
    EXPECT_EQ(stored(), disk);
    // Refused again while the disk is full; taken once it is not.
    EXPECT_EQ(c.change().count(), batch::kUnsavedStatus);
    EXPECT_EQ(batch::EncodeTaskFile(), memory);
    platform::clear_fault();
    Exchange taken = c.change();
    EXPECT_EQ(taken.type(), c.taken);
    EXPECT_NE(batch::EncodeTaskFile(), memory);
    EXPECT_EQ(stored(), batch::EncodeTaskFile());
  }
}

TEST_F(BatchServerSave, ATaskEndedWhileStillOfferedIsNeverGivenAgain) {
  // The acknowledge is refused (the queue could not be saved) and the demon runs the task all
  // the same: its end ends the offered task.
  offer_job();
  advance(5);
  fill_disk();
  testing::internal::CaptureStderr();
  EXPECT_EQ(acknowledge("d0", "job", kZa, kIa).count(), batch::kUnsavedStatus);
  testing::internal::GetCapturedStderr();
  platform::clear_fault();
  ASSERT_NE(Server().demons[0].offered, nullptr);
  EXPECT_EQ(endtask("d0", "job", kZa, kIa).type(), batch::ZLM_REPLY_OK);
  EXPECT_EQ(Server().demons[0].offered, nullptr);
  EXPECT_EQ(stored(), "");
  Exchange next = ask("d0");
  EXPECT_EQ(next.result, 1);  // nothing to give: the stand-by
}

TEST_F(BatchServerSave, TheRemovalOfAnEmptyTaskFileIsFollowedByASyncOfItsFolder) {
  ASSERT_EQ(submit({exec_record("job", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  ASSERT_FALSE(stored().empty());
  // Counted only: the sync of the folder (whose path holds the folder's own name).
  const std::string folder = native_name().substr(0, native_name().find_last_of('/'));
  platform::set_fault(platform::FaultKind::sync, 1000, EIO, false, folder.substr(folder.find_last_of('/')));
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_KILLZONE, "", kZa, kIa, 0).type(), batch::ZLM_REPLY_KILLZONE);
  EXPECT_FALSE(platform::path_exists(native_name()));
  EXPECT_GE(platform::fault_count(platform::FaultKind::sync), 1);
  // A sync that fails is a warning: the removal stands.
  ASSERT_EQ(submit({exec_record("again", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  platform::set_fault(platform::FaultKind::sync, 1, EIO, true, folder.substr(folder.find_last_of('/')));
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_KILLZONE, "", kZa, kIa, 0).type(), batch::ZLM_REPLY_KILLZONE);
  const std::string err = testing::internal::GetCapturedStderr();
  platform::clear_fault();
  EXPECT_NE(err.find("its folder could not be synced"), std::string::npos) << err;
  EXPECT_FALSE(platform::path_exists(native_name()));
}

TEST_F(BatchServerSave, AStartRemovesTheSaveFoldersOfAnEarlierServerAndNothingElse) {
  const std::string name = native_name();
  const std::string folder = name.substr(0, name.find_last_of('/'));
  const std::string b = base();
  // Two folders of saves cut short (one with its temporary), and what is not one.
  const std::string cut1 = folder + "/." + b + ".Ab12Cd", cut2 = folder + "/." + b + ".zzzzzz";
  ASSERT_EQ(::mkdir(cut1.c_str(), 0700), 0);
  ASSERT_TRUE(testkit::write_bytes(cut1 + "/" + b, std::string(1292, 'x')));
  ASSERT_EQ(::mkdir(cut2.c_str(), 0700), 0);
  const std::string other = folder + "/." + b + ".keep", longer = folder + "/." + b + ".Ab12Cd7";
  const std::string linked = folder + "/." + b + ".LiNk00", target = folder + "/target";
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(longer.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_TRUE(testkit::write_bytes(target + "/" + b, "keep"));
  ASSERT_EQ(::symlink(target.c_str(), linked.c_str()), 0);
  batch::Server_End(listener_);
  listener_ = batch::Server_Init();
  EXPECT_FALSE(platform::path_exists(cut1));
  EXPECT_FALSE(platform::path_exists(cut2));
  EXPECT_TRUE(platform::is_directory(other));
  EXPECT_TRUE(platform::is_directory(longer));
  EXPECT_TRUE(platform::is_link(linked));
  EXPECT_EQ(testkit::read_bytes(target + "/" + b), "keep");
}

TEST_F(BatchServerSave, AllowAndAdminTakeOnlyAFullDottedAddressWithAnOptionalPrefix) {
  struct Case {
    const char* network;
    bool good;
    std::uint32_t inside = 0;   // an address it takes (good ones)
    std::uint32_t outside = 0;  // one it does not
  };
  const Case cases[] = {
      {"1.2.3.4", true, 0x01020304u, 0x01020305u},
      {"10.0.0.0/8", true, 0x0A7F0001u, 0x0B000000u},
      {"192.168.1.77/24", true, 0xC0A801FEu, 0xC0A80201u},
      {"0.0.0.0/0", true, 0xC6336407u, 0},
      {"255.255.255.255/32", true, 0xFFFFFFFFu, 0xFFFFFFFEu},
      {"001.002.003.004", true, 0x01020304u, 0x01020305u},
      {"1.2.3.4.5", false},
      {"1.2.3.4.", false},
      {"1.2.3", false},
      {"1.2.3.", false},
      {".1.2.3", false},
      {"1..2.3", false},
      {"", false},
      {"256.1.1.1", false},
      {"1.2.3.4/33", false},
      {"1.2.3.4/", false},
      {"1.2.3.4/8/8", false},
      {"1.2.3.4/-1", false},
      {"1.2.3.4 ", false},
      {" 1.2.3.4", false},
      {"1.2.3.0x4", false},
      {"1.2.3.1234", false},
      {"a.b.c.d", false},
      {"1.2.3.4/24x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.network + "'");
    batch::Server_ClearAccess();
    EXPECT_EQ(batch::Server_Allow(c.network), c.good);
    EXPECT_EQ(batch::Server_Admin(c.network), c.good);
    EXPECT_EQ(batch::Server_HasAllowList(), c.good);
    if (!c.good) continue;
    EXPECT_TRUE(batch::Server_IsAllowed(c.inside));
    EXPECT_TRUE(batch::Server_IsAdmin(c.inside));
    if (c.outside) {
      EXPECT_FALSE(batch::Server_IsAllowed(c.outside));
      EXPECT_FALSE(batch::Server_IsAdmin(c.outside));
    }
  }
  batch::Server_ClearAccess();
}

// Fills the socket's send room (a small one) until it takes nothing more; the bytes written.
std::size_t fill_send_room(int socket) {
  const int small = 4096;
  ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  platform::socket_set_nonblocking(socket, true);
  const std::string chunk(4096, '\0');
  std::size_t written = 0;
  for (int k = 0; k < 100000; ++k) {
    const long long r = platform::socket_send(socket, chunk.data(), chunk.size(), platform::socket_flag_dont_wait());
    if (r <= 0) break;
    written += std::size_t(r);
  }
  return written;
}

TEST_F(BatchServerSave, AStandByMessagePostedWhileThePassServesAConnectionIsSent) {
  // A demon runs the task of zone a and waits in stand-by on a connection whose send room is
  // full, so that a message posted on it must wait for the next passes.
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  ASSERT_EQ(submit({exec_record("job", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  ASSERT_EQ(run_next("d0"), "job");
  peer::SocketPair standby;
  batch::Get_Message() = message(batch::ZLM_DMN_ASKSOMETHING, 0, "d0");
  batch::Server_SetPeerAddress(kLoopback);
  batch::BatchMessage kept;
  ASSERT_EQ(batch::Server_Make_Message(standby.a, kept), 1);
  const int server_end = standby.a;
  standby.a = -1;  // the server's now
  const int small = 4096;
  ::setsockopt(standby.b, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::size_t filler = fill_send_room(server_end);
  ASSERT_GT(filler, 0u);

  // A client kills the zone's running task through the server's own pass: the kill is posted
  // on the stand-by connection while the pass handles the client's connection.
  const int client = connect_to(batch::Get_Server_Port());
  ASSERT_GE(client, 0);
  ASSERT_TRUE(peer::send_all(client, peer::header(batch::ZLM_CMD_KILLZONE, 1, "client") +
                                         peer::host_zone_record("", kZa, kIa, 1, 0)));
  std::string reply, demon_side;
  for (int pass = 0; pass < 400 && (reply.size() < peer::kHeader || demon_side.size() < filler + 52 + 1172);
       ++pass) {
    batch::Server_Serve(listener_, 20);
    if (reply.size() < peer::kHeader) reply += read_for(client, peer::kHeader - reply.size(), 1);
    // Once the client is answered, the demon reads what waits for it.
    if (reply.size() >= peer::kHeader) demon_side += read_for(standby.b, filler + 52 + 1172 - demon_side.size(), 1);
  }
  platform::socket_close(client);
  ASSERT_EQ(wire_type(reply), batch::ZLM_REPLY_KILLZONE);
  ASSERT_EQ(demon_side.size(), filler + 52 + 1172);
  const std::string kill = demon_side.substr(filler);
  EXPECT_EQ(wire_type(kill), batch::ZLM_REPLY_KILLTASK);
  EXPECT_EQ(wire_text(kill, 52 + 8, 128), "job");
  EXPECT_EQ(wire_text(kill, 52 + 136, 1024), kZa);
  EXPECT_EQ(Server().demons[0].standby, -1);
  // Sent whole and closed: nothing is left open.
  for (int pass = 0; pass < 50 && batch::Server_OpenConnections() > 0; ++pass) batch::Server_Serve(listener_, 20);
  EXPECT_EQ(batch::Server_OpenConnections(), 0);
}

TEST_F(BatchServerSave, ADebugLevelCostsABoundedTracePerMessageHoweverLongTheQueue) {
  // A full queue (room left for the two submissions below) of tasks that no demon can take
  // (none is registered), in zones of long names.
  constexpr int kTasks = batch::kMaxListRecords - 2;
  const std::string deep = "\\zones\\" + std::string(200, 'q');
  for (int i = 0; i < kTasks; ++i)
    batch::AppendTask(batch::NewTask(exec_record("t" + std::to_string(i), deep + std::to_string(i % 7), ""), "c", ""));
  // Each task met costs a few lines of at most a few hundred bytes; the bound lets a message
  // tell of kTracedTasks of them, whatever the level.
  const std::size_t bound = std::size_t(batch::server_trace::kTracedTasks) * 4 * 400 + 16384;
  batch::Set_Debug_Level(0xFFFF & ~0x2000u);
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"submission", [] { submit({exec_record("one more", "\\zones\\other", "")}); }},
      {"demon start", [] { starting("d0", 4); }},
      {"ask", [] { ask("d0"); }},
      {"zone dump", [&] { host_zone_command(batch::ZLM_CMD_DEBUG, "", deep + "0", "", 0xFFFF & ~0x2000, kLoopback); }},
      {"host dump", [&] { host_zone_command(batch::ZLM_CMD_DEBUG, "d0", "", "", 0xFFFF & ~0x2000, kLoopback); }},
      {"stand-by pass", [] { batch::Server_StandBy(); }},
  };
  // The submission's walk over the queue: the count of the tasks left out is told.
  testing::internal::CaptureStdout();
  submit({exec_record("last", "\\zones\\other", "")});
  const std::string walk = testing::internal::GetCapturedStdout();
  EXPECT_LT(walk.size(), bound);
  EXPECT_NE(walk.find("more tasks left out"), std::string::npos) << walk.substr(0, 2000);
  EXPECT_NE(walk.find("UnhandledZones : cmd t0 "), std::string::npos);
  EXPECT_EQ(walk.find("UnhandledZones : cmd t" + std::to_string(kTasks - 1) + " "), std::string::npos);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    testing::internal::CaptureStdout();
    step.run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(out.size(), bound) << out.substr(0, 2000);
  }
  batch::Set_Debug_Level(0);
  // The dump of a zone lists the bound's tasks and counts the others.
  testing::internal::CaptureStdout();
  host_zone_command(batch::ZLM_CMD_DEBUG, "", deep + "0", "", 0);
  const std::string dump = testing::internal::GetCapturedStdout();
  const int in_zone = (kTasks + 6) / 7;
  EXPECT_NE(dump.find("(" + std::to_string(in_zone - batch::server_trace::kTracedTasks) + " more tasks)"),
            std::string::npos)
      << dump.substr(0, 2000);
  // The demon's end stops its tasks, each traced until the bound.
  batch::Set_Debug_Level(0xFFFF & ~0x2000u);
  testing::internal::CaptureStdout();
  deliver(message(batch::ZLM_DMN_ENDING, 0, "d0"));
  const std::string ending = testing::internal::GetCapturedStdout();
  batch::Set_Debug_Level(0);
  EXPECT_LT(ending.size(), bound);
  EXPECT_NE(ending.find("STOPPING task"), std::string::npos);
  EXPECT_NE(ending.find("more tasks left out"), std::string::npos);
}

TEST_F(BatchServerSave, ASubmissionOfManyRecordsCostsABoundedTrace) {
  // 1000 records: half of them new tasks with no demon to take them (each attribution
  // traced), half a task already queued (each discarded and traced).
  ASSERT_EQ(submit({exec_record("same", kZa, kIa)}).type(), batch::ZLM_REPLY_EXECUTE);
  std::vector<batch::ExecuteRecord> records(1000, exec_record("same", kZa, kIa));
  for (int i = 0; i < 500; ++i) records[std::size_t(i)] = exec_record("n" + std::to_string(i), kZb, kIb);
  batch::Set_Debug_Level(0xFFFF & ~0x2000u);
  testing::internal::CaptureStdout();
  Exchange x = submit(records);
  const std::string out = testing::internal::GetCapturedStdout();
  batch::Set_Debug_Level(0);
  EXPECT_EQ(x.type(), batch::ZLM_REPLY_EXECUTE);
  EXPECT_EQ(batch::CountWaitList(), 501);
  EXPECT_LT(out.size(), std::size_t(batch::server_trace::kTracedTasks) * 4 * 400 + 16384);
  EXPECT_NE(out.find("more tasks left out"), std::string::npos);
}

}  // namespace
