// The batch server in the test's process, its clock replaced, each message handed over on a
// loopback socket pair: attribution, the conversation of a task, the interval estimate, a demon
// found down, the acknowledge table, kills, listings, registration, restarts and the peer
// rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "batch/functions.h"
#include "batch/saved_state.h"
#include "batch/sockets.h"
#include "batch/tests/server_kit.h"
#include "core/status.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/testing.h"
#include "core/ident.h"

// Drives the batch server's functions synchronously: a test builds a message, hands it to deliver
// or a helper such as submit or ask, and gets back an Exchange with a result code, the decoded
// reply and its raw bytes. It then compares the reply with the tables in Server(), the wait list
// and the stored task file. Time moves by advance, and overdue demons and held replies are dealt
// with when the test calls Server_StandBy. A task normally passes through submit, ask, checkzone,
// acknowledge and endtask in that order, with run_next taking it as far as running. Tests address
// demons by slot, so the order of the starting calls matters.
ZLM_IDENT("server_test.cpp ZLM")

namespace {

using namespace serverkit;
using batch::Server;

// Adds nothing to the kit's fixture beyond the suite name; members used below, such as env_ and
// listener_, come from ServerTest.
class BatchServer : public ServerTest {};

// Zone paths and the ids below pair up by last letter. Lookups take both, so a test that mixes kZa
// with kIb would be asking for a different zone.
const std::string kZa = "\\zones\\a", kZb = "\\zones\\b", kZc = "\\zones\\c", kZd = "\\zones\\d";
const std::string kIa = "0000000A", kIb = "0000000B", kIc = "0000000C", kId = "0000000D";

// Returns the slot of the demon that holds the zone, or -1 when the zone has no entry. The check
// on z comes first because FindZone reports a missing zone as a negative index, which must not
// reach the zones vector.
int zone_demon(const std::string& zone, const std::string& id) {
  int z = batch::FindZone(zone, id);
  return z < 0 ? -1 : Server().zones[z].demon;
}

// Attribution goes to the demon with the fewest zones in use. From empty, the five calls give 0,
// 1, 0, 1, 0, because after every second call the counts are level and the tie falls back to slot
// 0.
TEST_F(BatchServer, LeastLoadedAttributionLowestIndexOnTies) {
  ASSERT_EQ(starting("d0", 20).type(), batch::ZLM_REPLY_REGISTER);
  ASSERT_EQ(starting("d1", 20).type(), batch::ZLM_REPLY_REGISTER);
  EXPECT_EQ(batch::AttributeZone(kZa, kIa, nullptr), 0);  // tie: the lower index
  EXPECT_EQ(batch::AttributeZone(kZb, kIb, nullptr), 1);
  EXPECT_EQ(batch::AttributeZone(kZc, kIc, nullptr), 0);
  EXPECT_EQ(batch::AttributeZone("\\zones\\e", "", nullptr), 1);
  EXPECT_EQ(batch::AttributeZone("\\zones\\f", "", nullptr), 0);  // d0 3, d1 2 ... then
  // The counts are written directly so that slot 1 is clearly the lighter one, 1 against 3. The
  // choice therefore cannot be explained by the tie rule or by simple alternation.
  Server().demons[0].nb_used = 3;
  Server().demons[1].nb_used = 1;
  EXPECT_EQ(batch::AttributeZone("\\zones\\g", "", nullptr), 1);  // the least loaded
  // An existing entry keeps its demon.
  EXPECT_EQ(batch::AttributeZone(kZa, kIa, nullptr), 0);
  // A demon with no room is never chosen; with none anywhere the zone waits.
  Server().demons[0].nb_used = 20;
  // Both demons now stand at the 20 zones they started with, so there is no room left. The refusal
  // is ZF_BUSY, and the zone is remembered as waiting rather than dropped.
  Server().demons[1].nb_used = 20;
  EXPECT_EQ(batch::AttributeZone("\\zones\\h", "", nullptr), core::ZF_BUSY);
  EXPECT_EQ(batch::IsWaitingZone("\\zones\\h", ""), 1);
}

// With no demon at all the status is ZF_NOTOPEN, unlike the ZF_BUSY given when demons exist but
// cannot take the zone. A later successful attribution must also clear the waiting mark, or the
// zone would be listed as waiting while it has a demon.
TEST_F(BatchServer, NoDemonMeansTheZoneWaits) {
  EXPECT_EQ(batch::AttributeZone(kZa, kIa, nullptr), core::ZF_NOTOPEN);
  EXPECT_EQ(batch::IsWaitingZone(kZa, kIa), 1);
  ASSERT_EQ(starting("d0", 4).type(), batch::ZLM_REPLY_REGISTER);
  EXPECT_EQ(batch::AttributeZone(kZa, kIa, nullptr), 0);
  EXPECT_EQ(batch::IsWaitingZone(kZa, kIa), 0);
}

// A Paused task at the front of a zone blocks the whole zone, even with a free demon. Giving the
// zone away would occupy one of the demon's places with work it may not run.
TEST_F(BatchServer, AZoneWhoseFirstTaskIsPausedIsNeverAttributed) {
  ASSERT_EQ(starting("d0", 4).type(), batch::ZLM_REPLY_REGISTER);
  // The pause is requested by a flag on the first record only; the second is submitted without one
  // and becomes Paused through its position behind it.
  Exchange x = submit({exec_record("held", kZa, kIa, 0, batch::kTaskQueuePaused),
                       exec_record("after", kZa, kIa)});
  ASSERT_EQ(x.type(), batch::ZLM_REPLY_EXECUTE);
  ASSERT_EQ(x.count(), 2);
  EXPECT_EQ(x.reply.host_zone[0].status, 0);  // not given: Paused, zone not attributed
  EXPECT_EQ(batch::FindTask("held", kZa, kIa)->state, batch::kTaskPaused);
  EXPECT_EQ(batch::FindTask("after", kZa, kIa)->state, batch::kTaskPaused);  // behind a Paused one
  // The demon has four free places, so ZF_BUSY here comes from the paused zone and not from a lack
  // of room.
  EXPECT_EQ(batch::AttributeZone(kZa, kIa, nullptr), core::ZF_BUSY);
  // The sweep over unhandled zones is a second route to attribution, so it has to respect the
  // pause as well; the checks after it show that no zone entry and no demon host appeared.
  batch::UnhandledZones();
  EXPECT_EQ(batch::FindZone(kZa, kIa), -1);
  EXPECT_EQ(batch::FindTask("after", kZa, kIa)->demon_host, "");
  // The demon that asks gets nothing: it waits in stand-by.
  Exchange a = ask("d0");
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(batch::FindZone(kZa, kIa), -1);
}

// One submission mixes four outcomes, and the reply keeps one record per submitted task, in order,
// including those not given to a demon. A client can therefore match answers to its tasks by
// index.
TEST_F(BatchServer, QueueTasksReplyTable) {
  ASSERT_EQ(starting("d0", 4).type(), batch::ZLM_REPLY_REGISTER);
  // The second task carries a restart time 600 s ahead, which makes it Delayed. The third repeats
  // the command and zone of the first, which makes it a duplicate.
  Exchange x = submit({exec_record("now", kZa, kIa), exec_record("later", kZb, kIb, 0, 0, int(g_now + 600)),
                       exec_record("now", kZa, kIa), exec_record("stop", kZc, kIc, 0, batch::kTaskQueueStopped)});
  ASSERT_EQ(x.count(), 4);
  EXPECT_EQ(x.reply.host_zone[0].host.str(), "d0");
  EXPECT_EQ(x.reply.host_zone[0].status, batch::kTaskReady);
  EXPECT_EQ(x.reply.host_zone[0].zone.str(), kZa);
  EXPECT_EQ(x.reply.host_zone[1].host.str(), "");  // delayed: not given
  EXPECT_EQ(x.reply.host_zone[1].status, 0);
  EXPECT_EQ(x.reply.host_zone[2].status, 0);  // a duplicate: discarded
  EXPECT_EQ(x.reply.host_zone[3].status, 0);
  // Four records were submitted and one was a duplicate, so three tasks are queued.
  EXPECT_EQ(batch::CountWaitList(), 3);
  batch::wtask* stop = batch::FindTask("stop", kZc, kIc);
  EXPECT_EQ(stop->state, batch::kTaskStopped);
  // A task submitted as stopped waits 60 s before it may restart, the same hold as a task that
  // loses its demon. The flag is used up by the submission: the state holds the fact from then on,
  // and the stored flags no longer carry it.
  EXPECT_EQ(stop->restart_time, g_now + 60);
  EXPECT_EQ(stop->flags & batch::kTaskQueueStopped, 0);
  EXPECT_EQ(x.reply.header.time, g_now);
  // The submission saved the queue.
  EXPECT_EQ(batch::TaskFileExists(), 1);
}

// Follows two tasks of one zone from submission to release, checking the reply layouts on the way.
// The zone is a serial lane: the second task is offered only after the first has ended, though the
// demon has a free place.
TEST_F(BatchServer, ATaskRunsThroughCheckExecuteAcknowledgeAndEnd) {
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  submit({exec_record("first", kZa, kIa), exec_record("second", kZa, kIa)});
  Exchange a = ask("d0");
  ASSERT_EQ(a.type(), batch::ZLM_REPLY_CHECKZONE);
  EXPECT_EQ(wire_type(a.bytes), batch::ZLM_REPLY_CHECKZONE);
  // The reply is a 52-byte header followed by one 1172-byte task record. Inside the record the
  // type is at offset 0 and the zone at 136, hence 52 + 136 = 188 in the message.
  EXPECT_EQ(a.bytes.size(), 52u + 1172u);
  EXPECT_EQ(wire_text(a.bytes, 52 + 136, 1024), kZa);
  EXPECT_EQ(le(a.bytes, 52), batch::ZLM_REPLY_CHECKZONE);
  // The last argument says that the demon could reach the zone. That answer is what turns the
  // check into an offer of the task itself.
  Exchange c = checkzone("d0", kZa, kIa, 1);
  ASSERT_EQ(c.type(), batch::ZLM_CMD_EXECUTE);
  EXPECT_EQ(c.bytes.size(), 52u + 1256u);
  // In an execute record the command starts at offset 24, so at byte 76 of the message.
  EXPECT_EQ(wire_text(c.bytes, 52 + 24, 128), "first");
  EXPECT_EQ(wire_text(c.bytes, 16, 32), "client");  // the header names the submitting host
  // The offered task is kept on the demon until it is acknowledged. This pending offer is what a
  // later acknowledge is compared with, and the zone already counts as sent.
  EXPECT_EQ(Server().demons[0].offered->cmd, "first");
  EXPECT_EQ(batch::GetZoneUsage(kZa, kIa), 1);
  // Asked again before the acknowledge, the demon is offered the same task.
  Exchange again = ask("d0");
  // Repeating the offer matters when the demon did not get the first reply: the task would
  // otherwise stay offered with nobody running it.
  ASSERT_EQ(again.type(), batch::ZLM_REPLY_CHECKZONE);
  EXPECT_EQ(again.reply.task[0].zone.str(), kZa);
  EXPECT_EQ(acknowledge("d0", "first", kZa, kIa).type(), batch::ZLM_REPLY_OK);
  // While the zone's task runs, the zone's next task is not given.
  EXPECT_EQ(ask("d0").result, 1);
  const int z = batch::FindZone(kZa, kIa);
  ASSERT_GE(z, 0);
  // The acknowledge moves the task from the demon's pending offer to the zone's running task, so
  // exactly one of the two holds it at this point.
  ASSERT_TRUE(Server().zones[z].run_wtask);
  EXPECT_EQ(Server().zones[z].run_wtask->state, batch::kTaskRunning);
  EXPECT_EQ(Server().demons[0].offered, nullptr);
  Exchange e = endtask("d0", "first", kZa, kIa);
  EXPECT_EQ(e.type(), batch::ZLM_REPLY_OK);
  // The count of an accepted end carries the message type being answered, ZLM_DMN_ENDTASK, whose
  // value is 205; it is not a number of records.
  EXPECT_EQ(e.count(), 205);
  EXPECT_EQ(Server().zones[z].run_wtask, nullptr);
  EXPECT_EQ(run_next("d0"), "second");
  EXPECT_EQ(endtask("d0", "second", kZa, kIa).count(), 205);
  // The zone entry outlives the first task because a second was queued behind it. Once the last
  // one ends, the entry, the demon's used place and the task file all go.
  EXPECT_EQ(batch::FindZone(kZa, kIa), -1);  // released in full
  EXPECT_EQ(Server().demons[0].nb_used, 0);
  EXPECT_EQ(batch::TaskFileExists(), 0);
}

// A demon that asks when there is nothing to do gets no reply yet; its connection is held. Two
// events release it: five seconds passing, or work arriving.
TEST_F(BatchServer, StandByEndsWithOkAfterFiveSecondsOrCarriesANewTask) {
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  Exchange idle = ask("d0");
  ASSERT_EQ(idle.result, 1);
  EXPECT_GE(Server().demons[0].standby, 0);
  advance(4);
  // The return value is the number of held demons answered in this pass: none at four seconds, one
  // at five.
  EXPECT_EQ(batch::Server_StandBy(), 0);
  EXPECT_EQ(idle.later(50), "");
  advance(1);
  EXPECT_EQ(batch::Server_StandBy(), 1);
  const std::string ok = idle.later();
  EXPECT_EQ(wire_type(ok), batch::ZLM_REPLY_OK);
  EXPECT_EQ(wire_count(ok), 1);
  // A standby of -1 means that no connection is held. It has to be reset with the reply, or the
  // next pass would treat the answered connection as still waiting.
  EXPECT_EQ(Server().demons[0].standby, -1);

  Exchange waiting = ask("d0");
  ASSERT_EQ(waiting.result, 1);
  submit({exec_record("job", kZb, kIb)});
  // The clock has not moved since the ask, so this reply comes from the new task alone. The
  // submission only queues and attributes; the held demon is answered by the stand-by pass.
  EXPECT_EQ(batch::Server_StandBy(), 1);
  const std::string check = waiting.later();
  EXPECT_EQ(wire_type(check), batch::ZLM_REPLY_CHECKZONE);
  EXPECT_EQ(wire_text(check, 52 + 136, 1024), kZb);
}

// The estimate moves towards the observed gap of 8 s in limited steps, so one short gap cannot
// make it collapse and get a demon declared down too early.
TEST_F(BatchServer, IntervalEstimateForContactsEightSecondsApart) {
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  std::vector<int> seen;
  for (int i = 0; i < 30; ++i) {
    advance(8);
    ASSERT_EQ(ping("d0").type(), batch::ZLM_REPLY_OK);
    seen.push_back(Server().demons[0].interval);
  }
  std::vector<int> expected;
  // The values fit a step of half the distance to 8, rounded down and capped at 4: 115 gives 111,
  // and 19 gives 15. Below that the halves take over: 15 loses 3, 12 loses 2, 10 loses 1.
  for (int v = 111; v >= 15; v -= 4) expected.push_back(v);
  expected.insert(expected.end(), {12, 10, 9, 9, 9});
  seen.resize(expected.size());
  EXPECT_EQ(seen, expected);
  // At 9 the distance is 1 and its half rounds down to 0, so the estimate settles one second above
  // the real gap and does not reach 8.
  EXPECT_EQ(batch::NextInterval(9, 8), 9);
}

// Loss of a demon must not lose its running task nor start it twice at once. The task goes back to
// the head of the queue, Stopped for 60 s, and only then may another demon have the zone.
TEST_F(BatchServer, ASilentDemonIsRemovedAndItsZoneGoesToAnotherAfterTheHold) {
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  submit({exec_record("job", kZa, kIa), exec_record("next", kZa, kIa)});
  ASSERT_EQ(run_next("d0"), "job");
  // The second demon starts after the task is running, so it cannot have been chosen for the zone
  // at submission.
  ASSERT_EQ(starting("d1", 2).type(), batch::ZLM_REPLY_REGISTER);
  // d0's interval is 115: silent for 225 s it is still there, one more second and it is gone.
  advance(225);
  // Refreshing d1's contact keeps it alive through the long advance; without it the same pass
  // would judge both demons by their silence.
  Server().demons[1].last_contact = g_now;
  batch::Server_StandBy();
  EXPECT_EQ(batch::FindDemon("d0"), 0);
  advance(1);
  Server().demons[1].last_contact = g_now;
  batch::Server_StandBy();
  EXPECT_EQ(batch::FindDemon("d0"), -1);
  batch::wtask* job = batch::FindTask("job", kZa, kIa);
  ASSERT_TRUE(job);
  // Being at the head keeps the order within the zone: the interrupted task runs again before the
  // one queued behind it.
  EXPECT_EQ(batch::WaitListHead(), job);
  EXPECT_EQ(job->state, batch::kTaskStopped);
  EXPECT_EQ(job->restart_time, g_now + 60);
  EXPECT_EQ(batch::FindZone(kZa, kIa), -1);
  // Within the hold d1 gets nothing of the zone.
  advance(59);
  // At 59 s the hold has one second to go, so the demon is put in stand-by although it has room.
  EXPECT_EQ(ask("d1").result, 1);
  advance(2);
  // The hold has passed: this ask makes the task Ready again, unhandled; the next one finds
  // the zone attributed to d1.
  EXPECT_EQ(ask("d1").result, 1);
  EXPECT_EQ(batch::FindTask("job", kZa, kIa)->state, batch::kTaskReady);
  Exchange waiting = ask("d1");
  ASSERT_EQ(waiting.type(), batch::ZLM_REPLY_CHECKZONE);
  EXPECT_EQ(waiting.reply.task[0].zone.str(), kZa);
  EXPECT_EQ(zone_demon(kZa, kIa), 1);
  Exchange c = checkzone("d1", kZa, kIa, 1);
  ASSERT_EQ(c.type(), batch::ZLM_CMD_EXECUTE);
  EXPECT_EQ(c.reply.execute[0].cmd.str(), "job");
}

// An orderly end takes effect at once, without the wait for silence, but leaves the same result:
// the interrupted task first in the queue and held for 60 s.
TEST_F(BatchServer, AnEndingDemonStopsItsTasksForSixtySeconds) {
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  submit({exec_record("job", kZa, kIa), exec_record("next", kZa, kIa)});
  ASSERT_EQ(run_next("d0"), "job");
  Exchange e = deliver(message(batch::ZLM_DMN_ENDING, 0, "d0"));
  EXPECT_EQ(e.type(), batch::ZLM_REPLY_OK);
  EXPECT_EQ(batch::FindDemon("d0"), -1);
  EXPECT_EQ(queue_cmds(), (std::vector<std::string>{"job", "next"}));
  EXPECT_EQ(batch::WaitListHead()->state, batch::kTaskStopped);
  EXPECT_EQ(batch::WaitListHead()->restart_time, g_now + 60);
  // Saved after the end: both tasks are in the file.
  EXPECT_EQ(batch::StoredTaskFile(batch::TaskFileName()).size(), 2u * 1292u);
}

// Decides whether a demon's claim to run a task is believed. ZLM_REPLY_REGISTER as an answer means
// that the two sides disagree and the demon has to report its state again.
TEST_F(BatchServer, AcknowledgeTable) {
  ASSERT_EQ(starting("d0", 4).type(), batch::ZLM_REPLY_REGISTER);
  submit({exec_record("job", kZa, kIa)});
  ASSERT_EQ(ask("d0").type(), batch::ZLM_REPLY_CHECKZONE);
  ASSERT_EQ(checkzone("d0", kZa, kIa, 1).type(), batch::ZLM_CMD_EXECUTE);
  // The rows share one server state and depend on their order. The first three are refused and
  // must leave the offer in place, because the fourth accepts it; the fifth and sixth then need a
  // running task. The fourth also passes an empty id, which still matches the zone by its path.
  struct Case {
    const char* what;
    std::string host, cmd, zone, id;
    int expected;
  } cases[] = {
      {"unknown demon", "nobody", "job", kZa, kIa, batch::ZLM_REPLY_REGISTER},
      {"another command than the offered one", "d0", "other", kZa, kIa, batch::ZLM_REPLY_REGISTER},
      {"another zone than the offered one", "d0", "job", kZb, kIb, batch::ZLM_REPLY_REGISTER},
      {"the offered task", "d0", "job", kZa, "", batch::ZLM_REPLY_OK},
      {"the running task again", "d0", "job", kZa, kIa, batch::ZLM_REPLY_OK},
      {"a different running task", "d0", "else", kZa, kIa, batch::ZLM_REPLY_REGISTER},
      {"no offered task, zone without entry", "d0", "x", kZc, kIc, batch::ZLM_REPLY_REGISTER},
  };
  for (const Case& c : cases)
    EXPECT_EQ(acknowledge(c.host, c.cmd, c.zone, c.id).type(), c.expected) << c.what;
  const int z = batch::FindZone(kZa, kIa);
  // The refused claims for "other" and "else" must not have replaced the task that was accepted.
  ASSERT_TRUE(Server().zones[z].run_wtask);
  EXPECT_EQ(Server().zones[z].run_wtask->cmd, "job");

  // A zone of the demon without running task: a queued task of that command is taken from the
  // queue; an unknown one is re-created.
  batch::AttributeZoneToHost("d0", kZd, kId);
  submit({exec_record("queued", kZd, kId)});
  EXPECT_EQ(acknowledge("d0", "queued", kZd, kId).type(), batch::ZLM_REPLY_OK);
  // The task is moved and not copied: if it stayed queued, it would run a second time after its
  // end.
  EXPECT_EQ(batch::FindTask("queued", kZd, kId), nullptr);
  EXPECT_EQ(Server().zones[batch::FindZone(kZd, kId)].run_wtask->cmd, "queued");
  batch::AttributeZoneToHost("d0", kZb, kIb);
  EXPECT_EQ(acknowledge("d0", "lost", kZb, kIb).type(), batch::ZLM_REPLY_OK);
  // The server has no record of who submitted the lost task, so the demon's own name stands in as
  // the client host.
  EXPECT_EQ(Server().zones[batch::FindZone(kZb, kIb)].run_wtask->client_host, "d0");
}

// A kill has to reach a demon that is not currently asking for anything. If a connection is held
// in stand-by, the order goes out on it at once, even though that connection was opened to ask for
// more work.
TEST_F(BatchServer, KillZoneReachesADemonInStandByAtOnce) {
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  submit({exec_record("job", kZa, kIa), exec_record("next", kZa, kIa)});
  ASSERT_EQ(run_next("d0"), "job");
  Exchange idle = ask("d0");
  ASSERT_EQ(idle.result, 1);
  Exchange k = host_zone_command(batch::ZLM_CMD_KILLZONE, "", kZa, kIa, 1);
  ASSERT_EQ(k.type(), batch::ZLM_REPLY_KILLZONE);
  // The listing: the zone's demon, then the running task (priority -1) and the queued one.
  EXPECT_EQ(k.reply.host_zone[0].host.str(), "d0");
  EXPECT_EQ(k.reply.host_zone[0].status, 2);
  // Both tasks are in the reply although the wait list is empty afterwards, so the listing shows
  // what the kill applied to and not what is left.
  ASSERT_EQ(k.count(), 2);
  EXPECT_EQ(k.reply.zone_task[0].cmd.str(), "job");
  EXPECT_EQ(k.reply.zone_task[0].priority, -1);
  EXPECT_EQ(k.reply.zone_task[1].cmd.str(), "next");
  // The reply mixes two record kinds: one 1076-byte zone record, then two task records of 156
  // bytes, 1440 bytes with the header.
  EXPECT_EQ(k.bytes.size(), 52u + 1076u + 2u * 156u);
  const std::string kill = idle.later();
  EXPECT_EQ(wire_type(kill), batch::ZLM_REPLY_KILLTASK);
  EXPECT_EQ(wire_text(kill, 52 + 8, 128), "job");
  EXPECT_EQ(wire_text(kill, 52 + 136, 1024), kZa);
  EXPECT_EQ(Server().demons[0].standby, -1);
  EXPECT_EQ(batch::CountWaitList(), 0);
}

// With no held connection the kill is kept until the demon's next contact, here a ping. It is
// delivered once: the second ping gets a plain OK, though the task has not yet been reported as
// ended.
TEST_F(BatchServer, KillZoneWithoutStandByWaitsForThePing) {
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  submit({exec_record("job", kZa, kIa)});
  ASSERT_EQ(run_next("d0"), "job");
  host_zone_command(batch::ZLM_CMD_KILLZONE, "", kZa, kIa, 1);
  Exchange p = ping("d0");
  ASSERT_EQ(p.type(), batch::ZLM_REPLY_KILLTASK);
  EXPECT_EQ(p.reply.task[0].cmd.str(), "job");
  EXPECT_EQ(ping("d0").type(), batch::ZLM_REPLY_OK);
}

// The client's OK only confirms that the request was recorded. The demon hears of it in the reply
// to its next ask, while an unknown name is reported in the count field.
TEST_F(BatchServer, KillDemonUnknownAndKnown) {
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_KILLDEMON, "nobody", "", "", 0).count(), core::ZF_NOTFOUND);
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_KILLDEMON, "d0", "", "", 0).type(), batch::ZLM_REPLY_OK);
  Exchange a = ask("d0");
  ASSERT_EQ(a.type(), batch::ZLM_CMD_KILLDEMON);
  EXPECT_EQ(a.bytes.size(), 52u + 1076u);
  EXPECT_EQ(wire_text(a.bytes, 52, 32), "d0");
  EXPECT_EQ(le(a.bytes, 52 + 1068), 0);
}

// A result of 2 from deliver marks a message that ends the server. With no demon to wait for, the
// timeout is reached without moving the clock.
TEST_F(BatchServer, KillAllWithoutDemonsEndsAtOnce) {
  EXPECT_EQ(batch::Server_Timeout(), 0);
  Exchange k = deliver(message(batch::ZLM_CMD_KILLALL, 0, "client"));
  EXPECT_EQ(k.result, 2);
  EXPECT_EQ(k.type(), batch::ZLM_REPLY_OK);
  EXPECT_EQ(batch::Server_Timeout(), 1);
}

// The server stays up long enough for its demons to contact it and collect their kill order. The
// wait follows the demon's interval: at 30 s it still holds, at 31 s it is over.
TEST_F(BatchServer, KillAllWaitsForTheDemonsWithinTheEndWait) {
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  Server().demons[0].interval = 30;
  EXPECT_EQ(deliver(message(batch::ZLM_CMD_KILLALL, 0, "client")).result, 2);
  EXPECT_EQ(Server().demons[0].killdemon, 1);
  EXPECT_EQ(batch::Server_Timeout(), 0);
  advance(30);
  EXPECT_EQ(batch::Server_Timeout(), 0);
  advance(1);
  EXPECT_EQ(batch::Server_Timeout(), 1);
}

TEST_F(BatchServer, AdmissionAndRefusal) {
  // Sets the limit on registered demons to two. The third is turned away with a kill order whose
  // record carries ZF_BUSY and the current number of demons.
  env_.set("ZLM_BATCH_CLIENT", "2");
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  ASSERT_EQ(starting("d1", 1, kLoopback2).type(), batch::ZLM_REPLY_REGISTER);
  Exchange third = starting("d2", 1);
  ASSERT_EQ(third.type(), batch::ZLM_CMD_KILLDEMON);
  EXPECT_EQ(third.reply.host_zone[0].status, core::ZF_BUSY);
  EXPECT_EQ(third.reply.host_zone[0].count, 2);
  // A demon that comes back holding nothing is told OK.
  EXPECT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_OK);
  Exchange list = deliver(message(batch::ZLM_CMD_LISTHOSTS, 0, "client"));
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.reply.host_zone[1].host.str(), "d1");
  EXPECT_EQ(list.reply.host_zone[1].count, 1);
}

// With a limit of one, the name and the sending address must both be the server's own. Either one
// alone is refused, which the three pairs cover: right name only, neither, right address only.
TEST_F(BatchServer, OneDemonOnlyFromTheServersOwnHost) {
  env_.set("ZLM_BATCH_CLIENT", "1");
  const std::string own = batch::LocalHostName();
  // Refused: the server's own name from elsewhere, or another name from the server's own
  // address; both with status -24 and no demon counted.
  for (const auto& [name, from] : {std::pair<std::string, std::uint32_t>{own, kForeign},
                                   std::pair<std::string, std::uint32_t>{"faraway", kForeign},
                                   std::pair<std::string, std::uint32_t>{"any-name", kLoopback}}) {
    Exchange far = starting(name, 1, from);
    ASSERT_EQ(far.type(), batch::ZLM_CMD_KILLDEMON) << name;
    EXPECT_EQ(far.reply.host_zone[0].status, core::ZF_BUSY) << name;
    EXPECT_EQ(far.reply.host_zone[0].count, 0) << name;
  }
  // Registering directly, without the starting message, must meet the same rule, or a demon could
  // skip the refusal.
  Exchange reg = register_demon("any-name", {{"", "", ""}}, kLoopback);
  EXPECT_EQ(reg.type(), batch::ZLM_CMD_KILLDEMON);
  EXPECT_EQ(batch::CountDemons(), 0);
  // The server's own name from its own address is the one demon admitted.
  EXPECT_EQ(starting(own, 1, kLoopback).type(), batch::ZLM_REPLY_REGISTER);
  EXPECT_EQ(batch::CountDemons(), 1);
}

// A demon that restarts has lost its tasks, but the server still believes them running. The
// register message settles it: the two empty slots say that it has room for two zones and runs
// nothing.
TEST_F(BatchServer, RestartedDemonReportsWhatItRunsAndALostZoneIsReleased) {
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  submit({exec_record("job", kZa, kIa), exec_record("next", kZa, kIa)});
  ASSERT_EQ(run_next("d0"), "job");
  // The demon restarts: it holds a zone marked sent, so it is asked to register.
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  EXPECT_EQ(register_demon("d0", {{"", "", ""}, {"", "", ""}}).type(), batch::ZLM_REPLY_OK);
  // Its zone was released and its task stopped at the head of the queue.
  batch::wtask* job = batch::FindTask("job", kZa, kIa);
  ASSERT_TRUE(job);
  // Stopped for the demon, which restarts it at once as it registers.
  EXPECT_EQ(job->state, batch::kTaskReady);
  EXPECT_EQ(job->demon_host, "d0");
  EXPECT_EQ(batch::WaitListHead(), job);
  EXPECT_EQ(batch::GetZoneUsage(kZa, kIa), 0);  // attributed again, nothing sent
  EXPECT_EQ(run_next("d0"), "job");
}

// The reverse case: the demon knows of a task and the server does not, as after a restart of the
// server. The demon's report is believed and the tables are rebuilt from it.
TEST_F(BatchServer, RegisterRecreatesATaskTheServerHadLost) {
  // An ask from an unregistered demon is answered with a request to register, which is how a demon
  // learns that the server no longer knows it.
  ASSERT_EQ(ask("d0").type(), batch::ZLM_REPLY_REGISTER);
  EXPECT_EQ(register_demon("d0", {{"lostjob", kZa, kIa}, {"", "", ""}}).type(), batch::ZLM_REPLY_OK);
  const int z = batch::FindZone(kZa, kIa);
  ASSERT_GE(z, 0);
  EXPECT_EQ(Server().zones[z].demon, 0);
  EXPECT_EQ(Server().zones[z].sent, 1);
  ASSERT_TRUE(Server().zones[z].run_wtask);
  EXPECT_EQ(Server().zones[z].run_wtask->cmd, "lostjob");
  // The report has two slots, so two zones are allowed; one names a task, so one is in use.
  EXPECT_EQ(Server().demons[0].zones_allowed, 2);
  EXPECT_EQ(Server().demons[0].nb_used, 1);
  EXPECT_EQ(endtask("d0", "lostjob", kZa, kIa).count(), 205);
  EXPECT_EQ(batch::FindZone(kZa, kIa), -1);
}

// A zone attributed by load may be out of reach for that demon, which only the check reveals. A
// negative answer moves the zone and its queued task together; the demon that failed gets OK and
// no task.
TEST_F(BatchServer, InvalidCheckMovesTheZoneToADemonThatReachesIt) {
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  ASSERT_EQ(starting("d1", 2).type(), batch::ZLM_REPLY_REGISTER);
  submit({exec_record("job", kZa, kIa)});
  // Both demons are empty, so the tie puts the zone on slot 0. The move to slot 1 below is
  // therefore due to the failed check.
  ASSERT_EQ(zone_demon(kZa, kIa), 0);
  ASSERT_EQ(ask("d0").type(), batch::ZLM_REPLY_CHECKZONE);
  EXPECT_EQ(checkzone("d0", kZa, kIa, 0).type(), batch::ZLM_REPLY_OK);
  EXPECT_EQ(zone_demon(kZa, kIa), 1);
  EXPECT_EQ(batch::FindTask("job", kZa, kIa)->demon_host, "d1");
  EXPECT_EQ(run_next("d1"), "job");
}

// Suspending the first task of a zone also holds those behind it, and the change must reach the
// disk so that a restart does not set them going again.
TEST_F(BatchServer, SuspendAndResumeAreSaved) {
  submit({exec_record("a", kZa, kIa), exec_record("b", kZa, kIa)});
  batch::BatchMessage m = message(batch::ZLM_CMD_SUSPEND, 1, "client");
  m.task.push_back(batch::MakeTaskRecord(batch::ZLM_CMD_SUSPEND, 0, "a", kZa, kIa));
  EXPECT_EQ(deliver(m).type(), batch::ZLM_REPLY_OK);
  EXPECT_EQ(batch::FindTask("a", kZa, kIa)->state, batch::kTaskPaused);
  EXPECT_EQ(batch::FindTask("b", kZa, kIa)->state, batch::kTaskPaused);
  const std::string file = batch::TaskFileName();
  // Offset 1268 lies inside the first 1292-byte record and holds the task's state: 5 while Paused,
  // and 2 once resumed.
  EXPECT_EQ(le(batch::StoredTaskFile(file), 1268), 5);
  EXPECT_EQ(deliver(m).count(), core::ZF_SYNTAX);  // already Paused
  // The command type is carried twice, in the header and in the record, so both are changed when
  // the message is reused.
  m.header.type = batch::ZLM_CMD_RESUME;
  m.task[0].type = batch::ZLM_CMD_RESUME;
  EXPECT_EQ(deliver(m).type(), batch::ZLM_REPLY_OK);
  EXPECT_EQ(batch::FindTask("a", kZa, kIa)->state, batch::kTaskReady);
  EXPECT_EQ(le(batch::StoredTaskFile(file), 1268), 2);
  m.task[0].cmd.set("missing");
  // Two different refusals: ZF_SYNTAX when the task exists but is already in the requested state,
  // ZF_EOF when no such task is found.
  EXPECT_EQ(deliver(m).count(), core::ZF_EOF);
}

// The zone list covers attributed zones and zones that are only queued: status 2 is a zone with a
// running task, 3 one whose task is delayed.
TEST_F(BatchServer, ListingsOfZonesAndHosts) {
  ASSERT_EQ(starting("d0", 3).type(), batch::ZLM_REPLY_REGISTER);
  submit({exec_record("run", kZa, kIa), exec_record("wait", kZb, kIb, 0, 0, int(g_now + 900))});
  ASSERT_EQ(run_next("d0"), "run");
  Exchange zones = deliver(message(batch::ZLM_CMD_LISTZONES, 0, "client"));
  ASSERT_EQ(zones.count(), 2);
  EXPECT_EQ(zones.reply.host_zone[0].zone.str(), kZa);
  EXPECT_EQ(zones.reply.host_zone[0].status, 2);
  EXPECT_EQ(zones.reply.host_zone[1].zone.str(), kZb);
  EXPECT_EQ(zones.reply.host_zone[1].status, 3);
  EXPECT_EQ(zones.bytes.size(), 52u + 2u * 1076u);
  Exchange hosts = host_zone_command(batch::ZLM_CMD_LISTBYHOST, "d0", "", "", 0);
  // Only the running task is listed for the host. The delayed one has not been given to a demon,
  // so it belongs to no host yet.
  ASSERT_EQ(hosts.count(), 1);
  EXPECT_EQ(hosts.reply.host_task[0].cmd.str(), "run");
  EXPECT_EQ(hosts.reply.host_task[0].state, batch::kTaskRunning);
  EXPECT_EQ(hosts.bytes.size(), 52u + 1192u);
}

// These types need at least one record after the header. A count of zero must be answered with an
// error before the handler looks at the first element of an empty vector.
TEST_F(BatchServer, MessagesWithoutTheirRecordAreRefused) {
  struct Case {
    int type;
    const char* what;
  } cases[] = {{batch::ZLM_CMD_EXECUTE, "execute"},   {batch::ZLM_CMD_SUSPEND, "suspend"},
               {batch::ZLM_CMD_KILLZONE, "kill zone"}, {batch::ZLM_CMD_LISTBYZONE, "list by zone"},
               {batch::ZLM_DMN_ENDTASK, "end task"},   {batch::ZLM_DMN_ACKNOWLEDGE, "acknowledge"}};
  // The sender is a registered demon, so the demon messages in the table fail for their missing
  // record and not for an unknown sender.
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  for (const Case& c : cases) {
    Exchange x = deliver(message(c.type, 0, "d0"));
    EXPECT_EQ(x.type(), batch::ZLM_REPLY_ERROR) << c.what;
    EXPECT_EQ(x.count(), core::ZF_SYNTAX) << c.what;
  }
  // A message of the wrong protocol gets its own status, ZF_BADMODE, so a client can tell it from
  // a malformed request. An unknown type such as 3 falls under ZF_SYNTAX.
  Exchange bad = deliver(message(batch::ZLM_CMD_BADPROTOCOL, 0, "client"));
  EXPECT_EQ(bad.count(), core::ZF_BADMODE);
  EXPECT_EQ(deliver(message(3, 0, "client")).count(), core::ZF_SYNTAX);
}

// A demon's name alone does not identify it: messages in its name must come from the address it
// registered from. The refused end must leave the task running and the zone in use, and the
// refused ending must leave the demon registered.
TEST_F(BatchServer, DemonMessagesAreBoundToTheRegisteringAddress) {
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  submit({exec_record("job", kZa, kIa), exec_record("next", kZa, kIa)});
  ASSERT_EQ(run_next("d0"), "job");
  Exchange spoof = endtask("d0", "job", kZa, kIa, kLoopback2);
  EXPECT_EQ(spoof.type(), batch::ZLM_REPLY_ERROR);
  EXPECT_EQ(spoof.count(), batch::kRefusedPeer);
  EXPECT_EQ(batch::GetZoneUsage(kZa, kIa), 1);
  ASSERT_TRUE(Server().zones[batch::FindZone(kZa, kIa)].run_wtask);
  EXPECT_EQ(deliver(message(batch::ZLM_DMN_ENDING, 0, "d0"), kLoopback2).count(), batch::kRefusedPeer);
  EXPECT_EQ(batch::FindDemon("d0"), 0);
  EXPECT_EQ(ask("d0").result, 1);  // from its own address: the next task waits for the end
}

// Commands that stop or inspect the server need a local sender or a listed admin network. Ending
// one demon is wider, as that demon's own address may ask for it too.
TEST_F(BatchServer, AdministrationFromLocalOrAdminAddressesOnly) {
  ASSERT_EQ(starting("d0", 1, kForeign).type(), batch::ZLM_REPLY_REGISTER);
  for (int type : {batch::ZLM_CMD_KILLSERVER, batch::ZLM_CMD_KILLALL}) {
    Exchange x = deliver(message(type, 0, "client"), kForeign);
    // Result 0 shows that the refusal was answered as an ordinary message and did not start the
    // end of the server.
    EXPECT_EQ(x.result, 0);
    EXPECT_EQ(x.count(), batch::kRefusedPeer);
  }
  // The sender here is the address d0 registered from, so owning a demon does not give the right
  // to the debug command.
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_DEBUG, "d0", "", "", 0x2000, kForeign).count(), batch::kRefusedPeer);
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_KILLDEMON, "d0", "", "", 0, kForeign2).count(), batch::kRefusedPeer);
  EXPECT_FALSE(Server().end_flag);
  // The demon's own address may end it; an admin address may end the server.
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_KILLDEMON, "d0", "", "", 0, kForeign).type(), batch::ZLM_REPLY_OK);
  // The network is added while the server runs, and the command refused above from the same
  // address is then accepted with result 2.
  ASSERT_TRUE(batch::Server_Admin("198.51.100.0/24"));
  EXPECT_EQ(deliver(message(batch::ZLM_CMD_KILLSERVER, 0, "client"), kForeign).result, 2);
  // Malformed networks are rejected: one has three parts instead of four, the other a prefix
  // longer than the 32 bits of an address.
  EXPECT_FALSE(batch::Server_Admin("198.51.100"));
  EXPECT_FALSE(batch::Server_Admin("1.2.3.4/33"));
  EXPECT_TRUE(batch::Server_Allow("10.0.0.0/8"));
  // The address is in host order with its first part in the top byte. A prefix of 8 compares only
  // that byte, here 0x0A, so the other three are free.
  EXPECT_TRUE(batch::Server_IsAllowed(0x0A010203u));
  EXPECT_FALSE(batch::Server_IsAllowed(kLoopback));
}

// The bound is checked against the whole submission, so it is taken in full or not at all.
// Accepting the first of two would leave the client unsure which tasks were queued.
TEST_F(BatchServer, SubmissionsBeyondTheListingBoundAreRefused) {
  // A queue one short of the bound, then a submission of two: neither is queued.
  for (int i = 0; i < batch::kMaxListRecords - 1; ++i)
    batch::AppendTask(batch::NewTask(exec_record("t" + std::to_string(i), "\\z\\" + std::to_string(i % 600), ""),
                                     "c", ""));
  // The queue stands at kMaxListRecords - 1, so one of these two tasks would fit by itself.
  Exchange more = submit({exec_record("one", kZa, kIa), exec_record("two", kZb, kIb)});
  // The client is told: an error reply with the refusal status, no records.
  EXPECT_EQ(more.type(), batch::ZLM_REPLY_ERROR);
  EXPECT_EQ(more.count(), batch::kQueueFullStatus);
  EXPECT_EQ(wire_type(more.bytes), batch::ZLM_REPLY_ERROR);
  EXPECT_EQ(more.bytes.size(), peer::kHeader);
  EXPECT_EQ(batch::CountWaitList(), batch::kMaxListRecords - 1);
  EXPECT_EQ(batch::FindTask("one", kZa, kIa), nullptr);
  // One fits.
  submit({exec_record("one", kZa, kIa)});
  EXPECT_EQ(batch::CountWaitList(), batch::kMaxListRecords);
}

// The dumps are compared as text, tabs and line ends included, so a change of wording in them has
// to be made here as well. The zone dump is taken while a task runs in order to cover the running
// line with its sent and kill fields.
TEST_F(BatchServer, DebugDumps) {
  ASSERT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  submit({exec_record("job", kZa, kIa)});
  ASSERT_EQ(run_next("d0"), "job");
  const std::string zone = batch::DumpZone(kZa, kIa);
  EXPECT_NE(zone.find("\tzone \\zones\\a [0000000A] attributed to d0\n"), std::string::npos) << zone;
  EXPECT_NE(zone.find("\ttask running : job - Running (sent = 1, kill = 0)\n"), std::string::npos) << zone;
  EXPECT_NE(zone.find("d0 can access this workzone\n"), std::string::npos) << zone;
  const std::string host = batch::DumpHost("d0");
  EXPECT_NE(host.find("\td0 (demon 0) : 1 / 2 zones used, killdemon = 0\n"), std::string::npos) << host;
  EXPECT_EQ(batch::DumpHost("nobody"), "\nDEBUG host nobody :\n\tdemon nobody is not registered !\n");
}

}  // namespace

namespace {

// Calls the table helpers directly. The steps build on each other: the queue filled near the start
// is read by the counts, the listing and the task file checks further down.
TEST_F(BatchServer, SmallRoutinesOfTheTables) {
  // Demon messages occupy the range 201 to 210, both ends included, so the two values just outside
  // are tested too.
  EXPECT_EQ(batch::IsDemonMessage(201), 1);
  EXPECT_EQ(batch::IsDemonMessage(210), 1);
  EXPECT_EQ(batch::IsDemonMessage(200), 0);
  EXPECT_EQ(batch::IsDemonMessage(211), 0);
  ASSERT_EQ(starting("d0", 3).type(), batch::ZLM_REPLY_REGISTER);
  EXPECT_EQ(batch::CountDemons(), 1);
  EXPECT_EQ(batch::IsDemon("d0"), 1);
  submit({exec_record("a", kZa, kIa), exec_record("b", kZa, kIa), exec_record("c", kZb, kIb, 0, 0, 0, "")});
  // The count covers tasks attributed to the demon, not only running ones; nothing has been
  // offered yet.
  EXPECT_EQ(batch::CountHostTasks("d0"), 3);
  // An empty id matches the zone by path alone, so both tasks queued under kIa are counted.
  EXPECT_EQ(batch::CountZoneTasks(kZa, ""), 2);
  EXPECT_EQ(batch::ZoneHasWaitingTask(kZb, kIb), 1);
  EXPECT_EQ(batch::ZoneHasWaitingTask(kZc, kIc), 0);
  // All three tasks already have a demon, so the search for an unhandled one comes back empty.
  EXPECT_EQ(batch::NextUnhandledTask(nullptr), nullptr);
  EXPECT_EQ(batch::SetZoneCommand(kZa, kIa, "a"), 1);
  EXPECT_EQ(batch::Server().zones[batch::FindZone(kZa, kIa)].cmd.value_or(""), "a");
  EXPECT_EQ(batch::SetZoneCommand(kZc, kIc, "x"), 0);
  // Attribution is not a check: the zone belongs to d0 already, but no demon counts as having
  // verified it until a positive checkzone arrives.
  EXPECT_EQ(batch::FindCheckedDemon(kZa, kIa), -1);
  checkzone("d0", kZa, kIa, 1);
  EXPECT_EQ(batch::FindCheckedDemon(kZa, kIa), 0);
  batch::BatchMessage m;
  batch::Make_CheckZone(m, kZb, kIb);
  EXPECT_EQ(m.header.type, batch::ZLM_REPLY_CHECKZONE);
  ASSERT_EQ(m.task.size(), 1u);
  EXPECT_EQ(m.task[0].type, batch::ZLM_REPLY_CHECKZONE);
  // A check is about the zone only, so the record leaves the command empty.
  EXPECT_EQ(m.task[0].cmd.str(), "");
  EXPECT_EQ(m.task[0].zone.str(), kZb);
  EXPECT_EQ(batch::GetWaitListMode(), 2);
  batch::SetWaitListMode(3);
  EXPECT_EQ(host_zone_command(batch::ZLM_CMD_LISTBYZONE, "", kZb, kIb, 0).reply.host_zone[0].status, 3);
  // Freeing the list resets its mode to 2 but leaves the disk alone, which is why the task file
  // still exists afterwards and has to be deleted separately.
  batch::FreeWaitList();
  EXPECT_EQ(batch::GetWaitListMode(), 2);
  EXPECT_EQ(batch::TaskFileExists(), 1);
  EXPECT_EQ(batch::DeleteTaskFile(), 0);
  EXPECT_EQ(batch::TaskFileExists(), 0);
  EXPECT_EQ(batch::DeleteTaskFile(), core::ZF_NOTFOUND);
}

// Builds one zone per status in the same server. AddTaskWithState places tasks in the queue
// without going through a submission, so a zone can have tasks in a chosen state and still no
// demon.
TEST_F(BatchServer, ZoneStatusTable) {
  ASSERT_EQ(starting("d0", 6).type(), batch::ZLM_REPLY_REGISTER);
  EXPECT_EQ(batch::ZoneStatus(kZa, kIa), 6);  // neither attributed nor queued
  batch::AttributeZoneToHost("d0", kZa, kIa);
  EXPECT_EQ(batch::ZoneStatus(kZa, kIa), 1);
  batch::AddTaskWithState(exec_record("s", kZb, kIb), "c", "", batch::kTaskStopped);
  EXPECT_EQ(batch::ZoneStatus(kZb, kIb), 4);
  batch::AddTaskWithState(exec_record("p", kZc, kIc), "c", "", batch::kTaskPaused);
  EXPECT_EQ(batch::ZoneStatus(kZc, kIc), 5);
  batch::AddTaskWithState(exec_record("r", kZc, kIc), "c", "", batch::kTaskReady);
  // The single states 3, 4 and 5 describe a zone whose tasks agree. A Ready task behind the Paused
  // one breaks that, so the status changes from 5 to 0.
  EXPECT_EQ(batch::ZoneStatus(kZc, kIc), 0);  // queued, mixed, not attributed
  batch::AddTaskWithState(exec_record("d", kZd, kId, 0, 0, int(g_now + 100)), "c", "", batch::kTaskDelayed);
  EXPECT_EQ(batch::ZoneStatus(kZd, kId), 3);
}

// --- the task file: saved when and only when it changes --------------------------------------

// The writes made on the task file and its change log since the count was last started.
long saves_since_mark() { return platform::fault_count(platform::FaultKind::write); }
// Arming a fault also starts the write count again. The failure is set for the millionth write,
// far beyond what a test makes, so the fault layer serves as a plain counter.
void mark_saves() { platform::set_fault(platform::FaultKind::write, 1000000, EIO); }  // counts, never fails

// Checks both directions: reads and repeated checks cost no write, and a real change costs exactly
// one. Comparing the stored bytes with EncodeTaskFile shows that the small appended entry still
// yields the full current queue.
TEST_F(BatchServer, AMessageThatChangesNothingStoredSavesNothing) {
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  mark_saves();
  submit({exec_record("job", kZa, kIa), exec_record("next", kZa, kIa)});
  // A change is one write (an entry appended to the change log).
  EXPECT_EQ(saves_since_mark(), 1);
  ASSERT_EQ(batch::StoredTaskFile(batch::TaskFileName()), batch::EncodeTaskFile());
  ASSERT_EQ(batch::EncodeTaskFile().size(), 2u * 1292u);
  // A ping, listings, a check that gives a check again, a kill of a zone without tasks.
  mark_saves();
  EXPECT_EQ(ping("d0").type(), batch::ZLM_REPLY_OK);
  deliver(message(batch::ZLM_CMD_LISTHOSTS, 0, "client"));
  deliver(message(batch::ZLM_CMD_LISTZONES, 0, "client"));
  host_zone_command(batch::ZLM_CMD_LISTBYZONE, "", kZa, kIa, 0);
  EXPECT_EQ(ask("d0").type(), batch::ZLM_REPLY_CHECKZONE);
  EXPECT_EQ(checkzone("d0", kZb, kIb, 1).type(), batch::ZLM_REPLY_CHECKZONE);  // not its zone: asked again
  EXPECT_EQ(saves_since_mark(), 0);
  EXPECT_EQ(checkzone("d0", kZa, kIa, 1).type(), batch::ZLM_CMD_EXECUTE);  // the offer changes the file
  EXPECT_EQ(saves_since_mark(), 1);
  EXPECT_EQ(batch::StoredTaskFile(batch::TaskFileName()), batch::EncodeTaskFile());
  // The zone has no tasks, so the kill changes nothing stored, and the count stays at the one
  // write made by the offer.
  host_zone_command(batch::ZLM_CMD_KILLZONE, "", kZd, kId, 0);
  EXPECT_EQ(ping("d0").type(), batch::ZLM_REPLY_OK);
  EXPECT_EQ(saves_since_mark(), 1);
  // The acknowledge changes what is stored (the task's start time): saved before the reply.
  advance(5);
  EXPECT_EQ(acknowledge("d0", "job", kZa, kIa).type(), batch::ZLM_REPLY_OK);
  EXPECT_EQ(saves_since_mark(), 2);
  EXPECT_EQ(batch::StoredTaskFile(batch::TaskFileName()), batch::EncodeTaskFile());
  // The save of a change is one write, whatever the queue holds.
  mark_saves();
  EXPECT_EQ(endtask("d0", "job", kZa, kIa).count(), batch::ZLM_DMN_ENDTASK);
  EXPECT_EQ(saves_since_mark(), 1);
  platform::clear_fault();
  // The ended task is gone from the file, and the remaining one takes a single 1292-byte record.
  EXPECT_EQ(batch::StoredTaskFile(batch::TaskFileName()).size(), 1292u);
}

// The queue in memory must not run ahead of the one on disk. If a save fails, the submission is
// undone and the client gets an error, so it does not count on a task that a restart would forget.
TEST_F(BatchServer, AChangeThatCannotBeSavedIsRefusedUndoneAndTheNextChangeTriesAgain) {
  const std::string name = platform::to_native(batch::TaskFileName());
  const std::string base = name.substr(name.find_last_of('/') + 1);
  // The fault is tied to the base name of the task file, so opens of unrelated files are not meant
  // to fail. The directory is cut off because the match is on the last part of the path.
  platform::set_fault(platform::FaultKind::open, 1, EACCES, true, base);
  testing::internal::CaptureStderr();
  Exchange refused = submit({exec_record("job", kZa, kIa)});
  const std::string err = testing::internal::GetCapturedStderr();
  // The client is told (an error reply, nothing else), the reason is on standard error, and
  // the queue is the one on disk: nothing.
  EXPECT_EQ(refused.type(), batch::ZLM_REPLY_ERROR);
  EXPECT_EQ(refused.count(), batch::kUnsavedStatus);
  // The reply is a bare header, so the client gets no task record that it could take for an
  // accepted task.
  EXPECT_EQ(refused.bytes.size(), peer::kHeader);
  EXPECT_NE(err.find("the task queue could not be saved in "), std::string::npos) << err;
  EXPECT_NE(err.find(std::strerror(EACCES)), std::string::npos) << err;
  EXPECT_NE(err.find("answered with error -13"), std::string::npos) << err;
  EXPECT_EQ(batch::CountWaitList(), 0);
  EXPECT_EQ(batch::FindTask("job", kZa, kIa), nullptr);
  // The flag is clear even after the failure: undoing the change made memory and disk agree again,
  // so no unsaved state is left over.
  EXPECT_FALSE(batch::TaskFileSaveFailed());
  EXPECT_FALSE(platform::path_exists(name));
  platform::clear_fault();
  // A message that changes nothing does not save; the next change is taken and saved.
  deliver(message(batch::ZLM_CMD_LISTHOSTS, 0, "client"));
  EXPECT_FALSE(platform::path_exists(name));
  EXPECT_EQ(submit({exec_record("next", kZb, kIb)}).type(), batch::ZLM_REPLY_EXECUTE);
  EXPECT_FALSE(batch::TaskFileSaveFailed());
  // StoredTaskFile gives the queue as it would be restored, with the change log applied. That is
  // why it can be compared below with the plain file written at the end.
  const std::string bytes = batch::StoredTaskFile(name);
  ASSERT_EQ(bytes.size(), 1292u);
  EXPECT_EQ(wire_text(bytes, 0, 128), "next");
  // The change went to the log beside the file, readable by its owner only.
  struct stat st;
  ASSERT_EQ(::stat(batch::ChangeLogName(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // At the end the file is the plain sequence of records again, and the log is gone.
  batch::Server_End(listener_);
  EXPECT_EQ(testkit::read_bytes(name), bytes);
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(platform::path_exists(batch::ChangeLogName(name)));
  // The listener was handed to Server_End, so the server is started again to leave the fixture
  // with a working one.
  listener_ = batch::Server_Init();
}

// Offset of the wall clock from the kit's time, in seconds. It is at namespace scope because the
// hook is a plain function and cannot capture a test's local.
std::int64_t g_wall_step = 0;
std::int64_t stepped_wall() { return g_now + g_wall_step; }

// Silence has to be measured on the monotonic clock. If the wall clock were used, a jump of 86400
// s would exceed the limit for every demon and put all running tasks back in the queue.
TEST_F(BatchServer, AStepOfTheWallClockMakesNoDemonLookDown) {
  ASSERT_EQ(starting("d0", 1).type(), batch::ZLM_REPLY_REGISTER);
  // The wall clock jumps a day ahead; the monotonic clock does not move.
  g_wall_step = 86400;
  platform::set_wall_clock_hook(stepped_wall);
  batch::Server_StandBy();
  EXPECT_EQ(batch::FindDemon("d0"), 0);
  EXPECT_EQ(ping("d0").type(), batch::ZLM_REPLY_OK);
  // The interval is the one computed for a gap of 0 s, so the jump did not enter the estimate
  // either.
  EXPECT_EQ(Server().demons[0].interval, batch::NextInterval(batch::timings().initial_interval_seconds, 0));
  // Real silence still counts.
  advance(batch::timings().initial_interval_seconds + batch::timings().down_grace_seconds + 1);
  batch::Server_StandBy();
  EXPECT_EQ(batch::FindDemon("d0"), -1);
  // The hook and the offset are shared by the whole process, so both are put back for the tests
  // that run afterwards.
  platform::set_wall_clock_hook(fake_now);
  g_wall_step = 0;
}

}  // namespace
