// The server's queue: its order, the delayed and stopped updates, zone on top and push back,
// the waiting zones, and the task file (the SavedTaskRecord against a hand-made image, a save
// and load round trip, the file deleted for an empty queue, the saved states read back).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "batch/tests/server_kit.h"
#include "core/status.h"
#include "platform/fs.h"
#include "core/ident.h"

ZLM_IDENT("waitlist_test.cpp ZLM")

namespace {

using namespace serverkit;
using batch::wtask;

class WaitList : public ServerTest {};

batch::ExecuteRecord rec(const std::string& cmd, int priority, const std::string& zone = "\\z\\a",
                         int delayed = 0) {
  return exec_record(cmd, zone, "0000000A", priority, 0, delayed);
}

std::vector<int> states() {
  std::vector<int> out;
  for (wtask* p = batch::WaitListHead(); p; p = p->next) out.push_back(p->state);
  return out;
}

TEST_F(WaitList, ReadyByPriorityFirstComeFirstServedThenHeldTasks) {
  ASSERT_EQ(batch::AddTask(rec("five-a", 5, "\\z\\1"), "c", ""), 0);
  ASSERT_EQ(batch::AddTask(rec("seven", 7, "\\z\\2"), "c", ""), 0);
  ASSERT_EQ(batch::AddTask(rec("five-b", 5, "\\z\\3"), "c", ""), 0);
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"seven", "five-a", "five-b"}));
  // A Paused task of priority 9 comes after every Ready task, whatever their priorities.
  wtask* paused = batch::AddTaskWithState(rec("paused-nine", 9, "\\z\\4"), "c", "", batch::kTaskPaused);
  ASSERT_TRUE(paused);
  ASSERT_EQ(batch::AddTask(rec("one", 1, "\\z\\5"), "c", ""), 0);
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"seven", "five-a", "five-b", "one", "paused-nine"}));
  // Held tasks among themselves: by priority, first come first served.
  ASSERT_EQ(batch::AddTask(rec("delayed-nine", 9, "\\z\\6", int(g_now + 600)), "c", ""), 0);
  ASSERT_EQ(batch::AddTask(rec("delayed-two", 2, "\\z\\7", int(g_now + 600)), "c", ""), 0);
  ASSERT_EQ(batch::AddTask(rec("delayed-ten", 10, "\\z\\8", int(g_now + 600)), "c", ""), 0);
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"seven", "five-a", "five-b", "one", "delayed-ten",
                                                    "paused-nine", "delayed-nine", "delayed-two"}));
  EXPECT_EQ(batch::CountWaitList(), 8);
  EXPECT_EQ(batch::CountDelayedTasks(), 3);
}

TEST_F(WaitList, DelayedStartsBecomeReadyAtTheirTime) {
  // One minute ahead: Delayed, Ready within a second of that time.
  ASSERT_EQ(batch::AddTask(rec("later", 0, "\\z\\1", int(g_now + 60)), "c", ""), 0);
  // A time of day already past (00:00:05 UTC, now is later in the day): queued Ready.
  ASSERT_EQ(batch::AddTask(rec("past", 0, "\\z\\2", 5), "c", ""), 0);
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"past", "later"}));
  EXPECT_EQ(states(), (std::vector<int>{batch::kTaskReady, batch::kTaskDelayed}));
  // A task of the same zone submitted without a delay waits for the zone's latest start.
  ASSERT_EQ(batch::AddTask(rec("follower", 3, "\\z\\1"), "c", ""), 0);
  wtask* follower = batch::FindTask("follower", "\\z\\1", "0000000A");
  ASSERT_TRUE(follower);
  EXPECT_EQ(follower->state, batch::kTaskDelayed);
  EXPECT_EQ(follower->delayed_start, g_now + 60);

  advance(59);
  EXPECT_EQ(batch::UpdateDelayedTasks(), 0);
  advance(1);
  EXPECT_EQ(batch::UpdateDelayedTasks(), 2);
  EXPECT_EQ(batch::UpdateDelayedTasks(), 0);  // the same clock second
  // Made Ready, both move into the Ready block by priority.
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"follower", "past", "later"}));
  EXPECT_EQ(states(), (std::vector<int>(3, batch::kTaskReady)));
}

TEST_F(WaitList, StoppedTasksRestartAfterTheirHoldOrAtOnceForARegisteredDemon) {
  wtask* gone = batch::AddTaskWithState(rec("gone", 0, "\\z\\1"), "c", "hostGone", batch::kTaskStopped);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->restart_time, g_now + 60);
  ASSERT_EQ(starting("hostHere", 2).type(), batch::ZLM_REPLY_REGISTER);
  wtask* here = batch::AddTaskWithState(rec("here", 0, "\\z\\2"), "c", "hostHere", batch::kTaskStopped);
  batch::UpdateStoppedTasks(g_now);
  EXPECT_EQ(here->state, batch::kTaskReady);
  EXPECT_EQ(here->demon_host, "hostHere");
  EXPECT_EQ(gone->state, batch::kTaskStopped);
  batch::UpdateStoppedTasks(g_now + 60);
  EXPECT_EQ(gone->state, batch::kTaskReady);
  EXPECT_EQ(gone->restart_time, 0);
  EXPECT_EQ(gone->demon_host, "");  // its demon is not registered
}

TEST_F(WaitList, ZoneOnTopAndPushBack) {
  ASSERT_EQ(batch::AddTask(rec("a1", 0, "\\z\\a"), "c", "h"), 0);
  ASSERT_EQ(batch::AddTask(rec("b1", 0, "\\z\\b"), "c", ""), 0);
  ASSERT_EQ(batch::AddTask(rec("a2", 0, "\\z\\a"), "c", "h"), 0);
  ASSERT_EQ(batch::AddTask(rec("c1", 0, "\\z\\c"), "c", ""), 0);
  batch::ZoneOnTop("\\z\\c", "");
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"c1", "a1", "b1", "a2"}));
  EXPECT_TRUE(batch::WaitListHead()->flags & batch::kTaskZoneOnTop);
  batch::ZoneOnTop("\\z\\a", "0000000A");
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"a1", "a2", "c1", "b1"}));
  EXPECT_EQ(batch::FindTask("a2", "\\z\\a", "")->demon_host, "");
  // Push back: the block a1 a2 moves behind c1 b1.
  EXPECT_EQ(batch::PushZoneBack("\\z\\a", ""), 0);
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"c1", "b1", "a1", "a2"}));
  EXPECT_EQ(batch::WaitListTail()->cmd, "a2");
  // The tail is a Ready task of the zone: nothing to do.
  EXPECT_EQ(batch::PushZoneBack("\\z\\a", ""), core::ZF_EOF);
  // A block stops at a Delayed task, which also bounds what it moves behind.
  ASSERT_EQ(batch::AddTask(rec("d1", 0, "\\z\\d", int(g_now + 900)), "c", ""), 0);
  EXPECT_EQ(batch::PushZoneBack("\\z\\c", ""), 0);
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"b1", "a1", "a2", "c1", "d1"}));
  EXPECT_EQ(batch::PushZoneBack("\\z\\d", ""), core::ZF_EOF);  // the first task is Delayed
  EXPECT_EQ(batch::PushZoneBack("\\z\\none", ""), core::ZF_EOF);
  EXPECT_EQ(batch::DeleteZoneTasks("\\z\\a", ""), 2);
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"b1", "c1", "d1"}));
}

TEST_F(WaitList, TakeTaskForHostStopsAtItsDelayedTask) {
  ASSERT_EQ(batch::AddTask(rec("wait", 0, "\\z\\1", int(g_now + 900)), "c", "h"), 0);
  ASSERT_EQ(batch::AddTask(rec("go", 0, "\\z\\2"), "c", "h"), 0);
  // The Ready task comes first in the queue.
  EXPECT_EQ(batch::TakeTaskForHost("h", false)->cmd, "go");
  wtask* go = batch::TakeTaskForHost("h", true);
  ASSERT_TRUE(go);
  batch::FreeTask(go);
  EXPECT_EQ(batch::TakeTaskForHost("h", false), nullptr);  // only the Delayed one is left
  EXPECT_EQ(batch::ForgetHostInTasks("h"), 1);
  EXPECT_EQ(batch::NextHostTask("h", nullptr), nullptr);
}

// The queue keeps two answers across messages, the end of its Ready block (where a Ready task
// goes) and the list of its tasks that no demon handles. After every step of a random mix of
// insertions, removals, moves and changes made in place, both are what a walk of the queue
// finds.
TEST_F(WaitList, ItsKeptAnswersAreWhatAWalkFindsAfterEveryKindOfChange) {
  const std::vector<std::string> zones = {"\\z\\a", "\\z\\b", "\\z\\c", "\\z\\d"};
  const std::vector<int> held_states = {batch::kTaskPaused, batch::kTaskStopped, batch::kTaskDelayed};
  std::mt19937 rng(20261226);
  const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const auto tasks = [] {
    std::vector<wtask*> out;
    for (wtask* p = batch::WaitListHead(); p; p = p->next) out.push_back(p);
    return out;
  };
  const auto walk_unhandled = [] {
    std::vector<wtask*> out;
    for (wtask* p = batch::NextUnhandledTask(nullptr); p; p = batch::NextUnhandledTask(p)) out.push_back(p);
    return out;
  };
  // Where a Ready task of that priority goes: after the last task of the Ready block at the
  // head whose priority is at least its own.
  const auto expected_place = [](int priority) {
    wtask* after = nullptr;
    for (wtask* p = batch::WaitListHead(); p && p->state == batch::kTaskReady; p = p->next)
      if (p->priority >= priority) after = p;
    return after;
  };
  // A held task between the Ready block and a Ready task behind it leaves: the block joins
  // that task, and a Ready task of the lowest priority goes behind it.
  ASSERT_EQ(batch::InsertTask(rec("a", 5, zones[0]), "c", ""), 0);
  wtask* b = batch::AddTaskWithState(rec("b", 5, zones[1]), "c", "", batch::kTaskPaused);
  ASSERT_EQ(batch::InsertTask(rec("c", 1, zones[2]), "c", ""), 0);
  wtask* c = batch::FindTask("c", zones[2], "0000000A");
  batch::UnlinkTask(c);
  batch::AppendTask(c);
  ASSERT_EQ(queue_cmds(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(batch::InsertTask(rec("e", 9, zones[3]), "c", ""), 0);  // (the block's end asked)
  batch::UnlinkTask(b);
  batch::FreeTask(b);
  ASSERT_EQ(batch::InsertTask(rec("d", 0, zones[3]), "c", ""), 0);
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"e", "a", "c", "d"}));
  for (wtask* p : tasks()) {
    batch::UnlinkTask(p);
    batch::FreeTask(p);
  }

  int serial = 0;
  for (int step = 0; step < 3000; ++step) {
    const std::vector<wtask*> queued = tasks();
    wtask* some = queued.empty() ? nullptr : queued[std::size_t(pick(int(queued.size())))];
    const std::string zone = zones[std::size_t(pick(int(zones.size())))];
    const std::string cmd = "t" + std::to_string(++serial);
    switch (pick(10)) {
      case 0:
      case 1: {  // a Ready task, handled or not
        const int priority = pick(5);
        wtask* after = expected_place(priority);
        ASSERT_EQ(batch::InsertTask(rec(cmd, priority, zone), "c", pick(2) ? "" : "d1"), 0);
        wtask* t = batch::FindTask(cmd, zone, "0000000A");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->prev, after) << "step " << step;
        break;
      }
      case 2:  // a held one
        ASSERT_TRUE(batch::AddTaskWithState(rec(cmd, pick(5), zone), "c", pick(2) ? "" : "d2",
                                            held_states[std::size_t(pick(3))]));
        break;
      case 3:
        if (some) {
          batch::UnlinkTask(some);
          batch::FreeTask(some);
        }
        break;
      case 4:  // a state changed in place
        if (some) some->state = pick(2) ? batch::kTaskReady : held_states[std::size_t(pick(3))];
        break;
      case 5:  // a demon host changed in place
        if (some) {
          if (pick(2)) some->demon_host.clear();
          else some->demon_host = std::string("d3");
        }
        break;
      case 6:
        batch::ZoneOnTop(zone, "0000000A");
        break;
      case 7:
        batch::PushZoneBack(zone, "0000000A");
        break;
      case 8:  // a task pushed back to the head
        if (some) {
          batch::UnlinkTask(some);
          batch::PushTask(some);
        }
        break;
      default:  // a task moved to the tail
        if (some) {
          batch::UnlinkTask(some);
          batch::AppendTask(some);
        }
        break;
    }
    ASSERT_EQ(batch::UnhandledTasks(), walk_unhandled()) << "step " << step;
    // The walk of the unhandled zones hands some of them to a demon: the list follows.
    if (step % 7 == 0) {
      const std::uint64_t before = batch::TaskHostChanges();
      std::uint64_t own = 0;
      for (wtask* p : batch::UnhandledTasks())
        if (pick(3) == 0) {
          p->demon_host = std::string("d4");
          ++own;
        }
      batch::KeepUnhandledTasks(before, own);
      ASSERT_EQ(batch::UnhandledTasks(), walk_unhandled()) << "step " << step;
    }
    if (queued.size() > 60) {  // kept short: every kind of change meets every kind of queue
      for (wtask* p : tasks()) {
        batch::UnlinkTask(p);
        batch::FreeTask(p);
      }
    }
  }
}

TEST_F(WaitList, TimeSinceStart) {
  EXPECT_EQ(batch::TimeSinceStart(0), 0);
  EXPECT_EQ(batch::TimeSinceStart(g_now - 30), 30);
  EXPECT_EQ(batch::TimeSinceStart(g_now + 30), -30);
  // 1'800'000'000 is 08:00:00 UTC.
  EXPECT_EQ(batch::TimeSinceStart(8 * 3600 - 10), 10);
  EXPECT_EQ(batch::TimeSinceStart(8 * 3600 + 10), -10);
}

TEST_F(WaitList, WaitingZones) {
  EXPECT_EQ(batch::AddWaitingZone("\\z\\a", "0000000A"), 1);
  EXPECT_EQ(batch::AddWaitingZone("\\z\\a", "0000000A"), 0);
  EXPECT_EQ(batch::AddWaitingZone("\\z\\b", ""), 1);
  EXPECT_EQ(batch::CountWaitingZones(), 2);
  std::string id;
  auto first = batch::NextWaitingZone(nullptr, id);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "\\z\\a");
  EXPECT_EQ(id, "0000000A");
  auto second = batch::NextWaitingZone(&*first, id);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "\\z\\b");
  EXPECT_EQ(id, "@@@@@@@@");
  EXPECT_FALSE(batch::NextWaitingZone(&*second, id));
  EXPECT_EQ(batch::RemoveWaitingZone("\\z\\a", ""), 1);
  EXPECT_EQ(batch::RemoveWaitingZone("\\z\\a", ""), 0);
  for (int i = 0; i < 639; ++i) ASSERT_EQ(batch::AddWaitingZone("\\w\\" + std::to_string(i), ""), 1);
  EXPECT_EQ(batch::AddWaitingZone("\\w\\full", ""), core::ZF_TOOLONG);
}

// --- the task file ---------------------------------------------------------------------------

TEST_F(WaitList, SavedTaskRecordMatchesItsLayout) {
  wtask t;
  t.cmd = "sweepfin2";
  t.zone = "\\home\\zones\\z1";
  t.id = "0000002F";
  t.logname = "jobsub.log";
  t.client_host = "station";
  t.demon_host = "calc2";
  t.priority = 7;
  t.flags = 0x12;
  t.value_a = -2;
  t.value_b = 0x01020304;
  t.time = 1'800'000'123;
  t.delayed_start = 3600;
  const std::string expected = peer::image(
      1292, {{0, "sweepfin2"},
             {128, "\\home\\zones\\z1"},
             {1152, "0000002F"},
             {1161, "jobsub.log"},
             {1197, "station"},
             {1229, "calc2"},
             {1264, peer::hx("07 00 00 00")},
             {1268, peer::hx("06 00 00 00")},
             {1272, peer::hx("12 00 00 00")},
             {1276, peer::hx("fe ff ff ff")},
             {1280, peer::hx("04 03 02 01")},
             {1284, peer::le32(1'800'000'123)},
             {1288, peer::hx("10 0e 00 00")}});
  const std::string got = batch::EncodeSavedTask(t, batch::kSavedDelayed);
  EXPECT_EQ(testkit::hex(got), testkit::hex(expected));

  // Over-long texts are cut to their fields, always terminated.
  t.id = "0123456789ABCDEF";
  t.demon_host = std::string(60, 'h');
  const std::string cut = batch::EncodeSavedTask(t, 2);
  EXPECT_EQ(cut.substr(1152, 9), std::string("01234567") + '\0');
  EXPECT_EQ(cut.substr(1229, 35), std::string(34, 'h') + '\0');

  const batch::LoadedTask back = batch::DecodeSavedTask(reinterpret_cast<const unsigned char*>(expected.data()));
  EXPECT_EQ(back.record.cmd.str(), "sweepfin2");
  EXPECT_EQ(back.record.zone.str(), "\\home\\zones\\z1");
  EXPECT_EQ(back.record.id.str(), "0000002F");
  EXPECT_EQ(back.record.logname.str(), "jobsub.log");
  EXPECT_EQ(back.client_host, "station");
  EXPECT_EQ(back.record.host.str(), "calc2");
  EXPECT_EQ(back.record.priority, 7);
  EXPECT_EQ(back.saved_state, 6);
  EXPECT_EQ(back.record.flags, 0x12);
  EXPECT_EQ(back.record.value_a, -2);
  EXPECT_EQ(back.record.value_b, 0x01020304);
  EXPECT_EQ(back.record.submission_time, 1'800'000'123);
  EXPECT_EQ(back.record.delayed_start, 3600);
}

TEST_F(WaitList, TaskFileNameAndAnEmptySaveDeletesTheFile) {
  const std::string name = batch::TaskFileName();
  EXPECT_EQ(name, conf_.sys() + "\\127.0.0.1." + std::to_string(batch::Get_Server_Port()));
  ASSERT_TRUE(testkit::write_bytes(conf_.file("127.0.0.1." + std::to_string(batch::Get_Server_Port())),
                                   std::string(1292, 'x')));
  EXPECT_EQ(batch::TaskFileExists(), 1);
  EXPECT_EQ(batch::SaveTaskFile(), 0);
  EXPECT_EQ(batch::TaskFileExists(), 0);
  EXPECT_EQ(batch::WriteTaskRecord(nullptr, 2), core::ZF_SYNTAX);
  wtask t;
  EXPECT_EQ(batch::WriteTaskRecord(&t, 2), core::ZF_NOTOPEN);
}

TEST_F(WaitList, SaveAndLoadGiveBackTheQueue) {
  ASSERT_EQ(batch::AddTask(rec("ready", 4, "\\z\\1"), "c", ""), 0);
  ASSERT_EQ(batch::AddTask(rec("delayed", 0, "\\z\\2", int(g_now + 3000)), "c", ""), 0);
  wtask* p = batch::AddTaskWithState(rec("paused", 1, "\\z\\3"), "c", "", batch::kTaskPaused);
  ASSERT_TRUE(p);
  EXPECT_EQ(batch::SaveTaskFile(), 3);
  const std::string path = conf_.file("127.0.0.1." + std::to_string(batch::Get_Server_Port()));
  const std::string bytes = testkit::read_bytes(path);
  ASSERT_EQ(bytes.size(), 3u * 1292u);
  EXPECT_EQ(wire_text(bytes, 0, 128), "ready");
  EXPECT_EQ(le(bytes, 1268), 2);
  EXPECT_EQ(wire_text(bytes, 1292, 128), "delayed");
  EXPECT_EQ(le(bytes, 1292 + 1268), 6);
  EXPECT_EQ(wire_text(bytes, 2 * 1292, 128), "paused");
  EXPECT_EQ(le(bytes, 2 * 1292 + 1268), 5);
  EXPECT_EQ(le(bytes, 1264), 4);
  EXPECT_EQ(platform::stat_path(path).has_value(), true);
  EXPECT_FALSE(testkit::exists(path + ".new"));

  // A fresh server reloads them in the same order; the Paused task stays Paused, the others
  // are held for 300 s.
  batch::Server_End(listener_);
  listener_ = batch::Server_Init();
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"ready", "delayed", "paused"}));
  EXPECT_EQ(states(), (std::vector<int>{batch::kTaskStopped, batch::kTaskStopped, batch::kTaskPaused}));
  wtask* ready = batch::FindTask("ready", "\\z\\1", "");
  EXPECT_EQ(ready->restart_time, g_now + 300);
  EXPECT_EQ(ready->priority, 4);
  EXPECT_EQ(ready->client_host, "c");
  EXPECT_EQ(batch::FindTask("delayed", "\\z\\2", "")->delayed_start, g_now + 3000);
  advance(300);
  batch::UpdateStoppedTasks(g_now);
  EXPECT_EQ(states(), (std::vector<int>{batch::kTaskReady, batch::kTaskDelayed, batch::kTaskPaused}));
}

TEST_F(WaitList, TaskFileIsReadableByItsOwnerOnly) {
  ASSERT_EQ(batch::AddTask(rec("t", 0), "c", ""), 0);
  ASSERT_EQ(batch::SaveTaskFile(), 1);
  const auto r = platform::run_capture(
      {"/bin/sh", "-c", "stat -c %a " + conf_.file("127.0.0.1." + std::to_string(batch::Get_Server_Port()))});
  EXPECT_EQ(r.out, "600\n");
}

}  // namespace
