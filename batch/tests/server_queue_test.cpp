// The queuing of submissions through the queue's index (QueueTasks, FindTask, NextZoneTask)
// against a reference that walks the whole queue for every record as a plain list would:
// random submissions, interleaved with the moves that break the queue's order, give the same
// queue, the same answers, the same zone table and the same traces both ways.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "batch/server_trace.h"
#include "batch/tests/server_kit.h"
#include "batch/timings.h"
#include "core/status.h"

namespace {

using namespace serverkit;
using batch::wtask;

// --- the reference: every search a walk of the queue ---------------------------------------

std::vector<wtask*> queue_vector() {
  std::vector<wtask*> q;
  // The bound ends a walk over links that form a ring: with a count of 3, the fourth task recorded
  // reports the failure and leaves the loop, instead of filling memory.
  for (wtask* p = batch::NextTask(nullptr); p; p = p->next) {
    q.push_back(p);
    if (q.size() > std::size_t(batch::CountWaitList())) {
      ADD_FAILURE() << "the queue holds more tasks than its count";
      break;
    }
  }
  return q;
}

// The library's queue made to hold `order`.
void relink(const std::vector<wtask*>& order) {
  // `order` has to hold the whole queue: a task left out would stay linked ahead of the ones
  // appended here.
  for (wtask* t : order) batch::UnlinkTask(t);
  for (wtask* t : order) batch::AppendTask(t);
}

// A null task matches nothing, so callers can pass an empty offered or running slot. The id goes
// through SameZoneId because ids that are spelled differently can match, while cmd and zone must
// be equal.
bool same_task(const wtask* t, const std::string& cmd, const std::string& zone, const std::string& id) {
  return t && t->cmd == cmd && t->zone == zone && batch::SameZoneId(t->id, id);
}

bool walk_check_new(const batch::ExecuteRecord& r) {
  // A record is new only if its task is neither queued, nor offered to a registered demon, nor
  // running in a used zone entry. All three places are searched before the trace, so several
  // matches still print one line, as the comparison of the outputs needs.
  const std::string cmd = r.cmd.str(), zone = r.zone.str(), id = r.id.str();
  bool found = false;
  for (wtask* p : queue_vector())
    if (same_task(p, cmd, zone, id)) found = true;
  for (const batch::DemonEntry& d : batch::Server().demons)
    if (d.registered() && same_task(d.offered, cmd, zone, id)) found = true;
  for (const batch::ZoneUsage& u : batch::Server().zones)
    if (u.used() && same_task(u.run_wtask, cmd, zone, id)) found = true;
  if (found)
    BTRACE(batch::kDebugControl, "Invalid command DISCARDED : cmd '%s' in zone '%s' [%s]\n\n", cmd.c_str(),
           zone.c_str(), id.c_str());
  return !found;
}

wtask* walk_add(const batch::ExecuteRecord& in, const std::string& client, const std::string& demon_host) {
  // The start time is adjusted on a copy, so the caller's record keeps the delay as it was
  // submitted.
  batch::ExecuteRecord r = in;
  // A start whose moment has come counts as no delay. This goes before the zone's starts are
  // looked at, so that only a real delay competes with them.
  if (r.delayed_start && batch::TimeSinceStart(r.delayed_start) >= 0) r.delayed_start = 0;
  std::vector<wtask*> q = queue_vector();
  // The new task may not start before the others of its zone. Each match raises the value, so the
  // latest start wins: with 0, 900 and 300 in the zone, a record without delay gets 900.
  for (wtask* p : q)
    if (p->zone == r.zone.str() && batch::SameZoneId(p->id, r.id.str()) && p->delayed_start > r.delayed_start)
      r.delayed_start = std::int32_t(p->delayed_start);
  wtask* t = batch::NewTask(r, client, demon_host);
  std::size_t at = 0;  // the insertion index
  // A Ready task goes behind the last task of at least its priority within the Ready block at the
  // head. With priorities 3, 1, 0 and a new 1, `at` becomes 1, then 2, and stays there. The scan
  // does not stop at a lower priority, because the moves may have left the block unsorted: 0, 2
  // and a new 1 gives 2.
  if (t->state == batch::kTaskReady) {
    for (std::size_t i = 0; i < q.size() && q[i]->state == batch::kTaskReady; ++i)
      if (q[i]->priority >= t->priority) at = i + 1;
  } else {
    // An empty queue leaves this true, so the test below chooses the end and q.back() is not
    // reached.
    bool only_ready = true;
    for (wtask* p : q)
      if (p->state != batch::kTaskReady) only_ready = false;
    if (only_ready || q.empty() || t->priority <= q.back()->priority) {
      at = q.size();
    } else {
      // A held task of higher priority than the last one goes behind the leading Ready block, then
      // behind the last held task of at least its priority. For Ready, held 2, held 0 and a new
      // held 1, `at` is 1 after the block, 2 after the held 2, and stays 2. Ready tasks further
      // back are passed over.
      std::size_t i = 0;
      for (; i < q.size() && q[i]->state == batch::kTaskReady; ++i) at = i + 1;
      for (; i < q.size(); ++i)
        if (q[i]->state != batch::kTaskReady && q[i]->priority >= t->priority) at = i + 1;
    }
  }
  q.insert(q.begin() + std::ptrdiff_t(at), t);
  relink(q);
  return t;
}

// QueueTasks as it reads with a walk of the queue for every search (without the trace file
// and the bound on the listings, which the submissions here never reach).
int walk_queue_tasks(batch::BatchMessage& reply) {
  batch::ServerState& st = batch::Server();
  batch::BatchMessage& in = batch::Get_Message();
  // The smaller of the records present and the count announced, so a count that is too high cannot
  // index past the records. A negative count gives an empty reply and skips both loops.
  const int n = int(in.execute.size()) < in.header.count ? int(in.execute.size()) : in.header.count;
  const std::string client = in.header.host.str();
  reply.header.type = batch::ZLM_REPLY_EXECUTE;
  reply.header.count = n > 0 ? n : 0;
  // One answer per record, at the same index. A discarded record keeps the default status and
  // host, with only its zone and id filled in.
  reply.host_zone.assign(std::size_t(reply.header.count), batch::HostZoneRecord{});
  int result = 0;
  bool paused = false, stopped = false;
  // The task made for each record, null where the record was discarded; the second pass needs it
  // to apply the hold flags.
  std::vector<wtask*> queued(std::size_t(n > 0 ? n : 0), nullptr);
  batch::server_trace::TaskTraces traces;
  for (int k = 0; k < n; ++k) {
    traces.next();
    batch::ExecuteRecord& r = in.execute[std::size_t(k)];
    batch::HostZoneRecord& out = reply.host_zone[std::size_t(k)];
    out.zone.set(r.zone.view());
    out.id.set(r.id.view());
    // An empty zone is dropped without a trace, since the check that prints it is not reached. A
    // record repeated within one submission is caught too, because the earlier one is already in
    // the queue.
    if (r.zone.empty() || !walk_check_new(r)) {
      r.flags = 0;
      continue;
    }
    const std::string zone = r.zone.str(), id = r.id.str();
    // A record to be held gets a demon only if its zone already has an entry; one that is not held
    // gets a demon only if it has no delay. The others are queued without a demon and counted as
    // unhandled.
    const bool hold = (r.flags & (batch::kTaskQueuePaused | batch::kTaskQueueStopped)) != 0;
    bool give = true;
    if (hold && batch::FindZone(zone, id) < 0) give = false;
    if (!hold && r.delayed_start) give = false;
    int demon = -1;
    if (give) demon = batch::AttributeZoneToHost(r.host.view(), zone, id);
    const std::string demon_host = demon >= 0 ? st.demons[demon].host : std::string();
    walk_add(r, client, demon_host);
    // The task just queued: the first of the queue with its cmd, zone and id.
    for (wtask* p : queue_vector())
      if (same_task(p, r.cmd.str(), zone, id)) {
        // The check above found no such task in the queue, so the first match is the one walk_add
        // has just linked.
        queued[std::size_t(k)] = p;
        break;
      }
    if (demon >= 0) {
      out.host.set(demon_host);
      // This reads the delay as submitted: a task that walk_add gave its zone's later start is
      // still answered as Ready.
      out.status = r.delayed_start ? batch::kTaskDelayed : batch::kTaskReady;
    } else {
      ++st.unhandled;
    }
  }
  // The hold flags are applied once all records are queued, so the insertions above see the states
  // given by NewTask and a hold does not move its task. Pausing wins when both flags are set, and
  // the flag is cleared once it is carried out.
  for (int k = 0; k < n; ++k) {
    wtask* t = queued[std::size_t(k)];
    if (!t) continue;
    if (t->flags & batch::kTaskQueuePaused) {
      t->state = batch::kTaskPaused;
      t->flags &= ~batch::kTaskQueuePaused;
      paused = true;
    } else if (t->flags & batch::kTaskQueueStopped) {
      t->state = batch::kTaskStopped;
      t->restart_time = g_now + batch::timings().stop_hold_seconds;
      t->flags &= ~batch::kTaskQueueStopped;
      stopped = true;
    }
  }
  // Once per submission, however many of its records asked for it, and pausing before stopping.
  if (paused) batch::PauseZoneTasks("", "", "");
  if (stopped) batch::StopZoneTasks("", "");
  return result;
}

// --- the random steps ------------------------------------------------------------------------

const std::vector<std::string> kZones = {"\\q\\za", "\\q\\zb", "\\q\\zc", "\\q\\zd", "\\q\\ze"};
const std::vector<std::string> kIds = {"", "@@@@@@@@", "00001001", "00001002"};
// With 5 zones, 4 ids and 6 cmds there are only 120 combinations, so random submissions soon
// repeat a task that is still queued.
const std::vector<std::string> kCmds = {"a", "b", "c", "d", "e", "f"};

// Only Submit differs between the two runs; the other kinds call the library in both, to disturb
// the queue's order and states between submissions.
enum class Kind { Submit, Advance, OnTop, PushBack, Suspend, Resume, Delete, Ask };
// Every field but `records` is drawn for each step, whether its kind reads it or not; `records` is
// filled for Submit alone.
struct Step {
  Kind kind = Kind::Submit;
  std::vector<batch::ExecuteRecord> records;
  std::string cmd, zone, id, host;
  int seconds = 0;
};

// `v` must not be empty: size() - 1 would wrap round and the index would fall outside it.
template <class T>
const T& pick(std::mt19937& g, const std::vector<T>& v) {
  return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(g)];
}

// Delays are drawn relative to g_now, so the clock must stand where the runs will start. A seed
// may give other steps with another standard library, which does not matter here: the test builds
// the list once and hands it to both runs.
std::vector<Step> random_steps(unsigned seed, int count) {
  std::mt19937 g(seed);
  auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(g); };
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    Step s;
    const int k = roll(20);
    // Of 20 rolls, 10 submit, 2 advance the clock, 5 go one each to the moves from OnTop to
    // Delete, and the last 3 ask for a task.
    s.kind = k < 10 ? Kind::Submit : k < 12 ? Kind::Advance : k == 12 ? Kind::OnTop : k == 13 ? Kind::PushBack
           : k == 14 ? Kind::Suspend : k == 15 ? Kind::Resume : k == 16 ? Kind::Delete : Kind::Ask;
    s.cmd = pick(g, kCmds);
    s.zone = pick(g, kZones);
    s.id = pick(g, kIds);
    s.host = roll(2) ? "d0" : "d1";
    s.seconds = roll(90);
    if (s.kind == Kind::Submit) {
      // One submission in four draws from up to 40 records, the others from up to 4, so both short
      // and long runs of insertions occur.
      const int n = 1 + roll(roll(4) == 0 ? 40 : 4);
      for (int r = 0; r < n; ++r) {
        const int f = roll(10);
        const int flags = f == 0 ? batch::kTaskQueuePaused : f == 1 ? batch::kTaskQueueStopped : f == 2 ? 0x02 : 0;
        const int d = roll(10);
        // Six in ten have no delay. The relative one lies 1 to 120 seconds after the start of the
        // run, so the Advance steps can bring it due, or past before it is even submitted.
        const int delayed = d < 6 ? 0 : d == 6 ? int(g_now) + 1 + roll(120) : d == 7 ? 100 : d == 8 ? 50'000 : -3;
        const int h = roll(8);
        // No demon named "nobody" is registered by run_steps, so this also covers a record that
        // asks for an unknown host.
        const std::string host = h < 5 ? "" : h == 5 ? "d0" : h == 6 ? "d1" : "nobody";
        s.records.push_back(exec_record(pick(g, kCmds), pick(g, kZones), pick(g, kIds), roll(4), flags, delayed, host));
      }
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

// Everything a step may change: the queue, the demons, the zone table, the waiting zones,
// the answer and the traces printed.
std::string state_text() {
  // Tasks are written by their contents and not by address, since the two runs allocate different
  // objects and their texts are compared.
  std::string out;
  for (wtask* p = batch::WaitListHead(); p; p = p->next)
    out += core::format("T %s|%s|%s|%s|%s|%s|p%d s%d f%d a%d b%d t%lld d%lld r%lld h%d\n", p->cmd.c_str(),
                        p->zone.c_str(), p->id.c_str(), p->logname.c_str(), p->client_host.c_str(),
                        p->demon_host.c_str(), p->priority, int(p->state), p->flags, p->value_a, p->value_b,
                        static_cast<long long>(p->time), static_cast<long long>(p->delayed_start),
                        static_cast<long long>(p->restart_time), p->held_running ? 1 : 0);
  out += core::format("count %d tail %s unhandled %d\n", batch::CountWaitList(),
                      batch::WaitListTail() ? batch::WaitListTail()->cmd.c_str() : "-", batch::Server().unhandled);
  for (const batch::DemonEntry& d : batch::Server().demons)
    if (d.registered())
      out += core::format("D %s used %d offered %s\n", d.host.c_str(), d.nb_used,
                          d.offered ? (d.offered->cmd + "@" + d.offered->zone).c_str() : "-");
  for (const batch::ZoneUsage& u : batch::Server().zones)
    if (u.used())
      out += core::format("Z %s [%s] demon %d cmd %s sent %d run %s\n", u.zone.c_str(), u.id.c_str(), u.demon,
                          u.cmd ? u.cmd->c_str() : "-", u.sent, u.run_wtask ? u.run_wtask->cmd.c_str() : "-");
  // Twenty flags in the fixed order of kZones and kIds, so that two different sets of waiting
  // zones of equal size still differ in the text.
  out += core::format("waiting %d:", batch::CountWaitingZones());
  for (const std::string& zone : kZones)
    for (const std::string& id : kIds) out += batch::IsWaitingZone(zone, id) ? " 1" : " 0";
  return out + "\n";
}

std::string reply_text(int result, const batch::BatchMessage& reply) {
  std::string out = core::format("result %d type %d count %d\n", result, reply.header.type, reply.header.count);
  for (const batch::HostZoneRecord& r : reply.host_zone)
    out += core::format("R %s|%s|%s|%d|%d\n", r.host.str().c_str(), r.zone.str().c_str(), r.id.str().c_str(),
                        r.status, r.count);
  return out;
}

// The searches through the index against walks of the queue, for every cmd, zone and id
// (the ids that match any included).
std::string search_faults() {
  // Faults are gathered as text and not asserted here, so the test can report them together with
  // the seed; empty means that every search agreed.
  std::string faults;
  const std::vector<wtask*> q = queue_vector();
  // The links both ways, the tail and the count.
  for (std::size_t i = 0; i < q.size(); ++i)
    if (q[i]->prev != (i ? q[i - 1] : nullptr)) faults += "prev of #" + std::to_string(i) + "\n";
  if (batch::WaitListTail() != (q.empty() ? nullptr : q.back())) faults += "tail\n";
  if (batch::CountWaitList() != int(q.size())) faults += "count\n";
  for (const std::string& zone : kZones)
    for (const std::string& id : kIds) {
      std::vector<wtask*> of_zone;
      for (wtask* p : q)
        if (p->zone == zone && batch::SameZoneId(p->id, id)) of_zone.push_back(p);
      wtask* p = batch::NextZoneTask(zone, id, nullptr);
      // One round more than there are tasks: with two in the zone, the third round expects null,
      // which proves that the search ends after the last. After a wrong answer there is no sound
      // place to go on from, hence the break.
      for (std::size_t i = 0; i <= of_zone.size(); ++i) {
        wtask* want = i < of_zone.size() ? of_zone[i] : nullptr;
        if (p != want) {
          faults += "NextZoneTask " + zone + " [" + id + "] #" + std::to_string(i) + "\n";
          break;
        }
        if (p) p = batch::NextZoneTask(zone, id, p);
      }
      for (const std::string& cmd : kCmds) {
        // FindTask must give the first match in queue order, or null when there is none.
        wtask* want = nullptr;
        for (wtask* t : q)
          if (same_task(t, cmd, zone, id)) {
            want = t;
            break;
          }
        if (batch::FindTask(cmd, zone, id) != want) faults += "FindTask " + cmd + " " + zone + " [" + id + "]\n";
      }
    }
  return faults;
}

// Runs the steps, each submission through QueueTasks or through the reference; the text of
// the state after each step.
std::vector<std::string> run_steps(const std::vector<Step>& steps, bool indexed, std::string& faults) {
  std::vector<std::string> texts;
  EXPECT_EQ(starting("d0", 2).type(), batch::ZLM_REPLY_REGISTER);
  EXPECT_EQ(starting("d1", 1).type(), batch::ZLM_REPLY_REGISTER);
  // The debug traces go into each step's text, so the discards and attributions that are traced
  // get compared as well. The level is put back to 0 at the end so that it does not reach the next
  // run.
  batch::Set_Debug_Level(batch::kDebugControl | batch::kDebugAttribution | 0xF);
  for (const Step& s : steps) {
    std::string text;
    // Captured step by step, so a difference is pinned to the step that printed it. GoogleTest
    // allows one capture at a time, so each must be fetched before the next begins.
    testing::internal::CaptureStdout();
    switch (s.kind) {
      case Kind::Submit: {
        batch::BatchMessage m = message(batch::ZLM_CMD_EXECUTE, int(s.records.size()), "client");
        m.execute = s.records;
        // Both ways of queuing read the submission from here. It is a copy, because the reference
        // clears flags in the message and the steps must stay intact for the other run.
        batch::Get_Message() = m;
        batch::BatchMessage reply;
        batch::server_trace::begin_message();
        const int r = indexed ? batch::QueueTasks(reply) : walk_queue_tasks(reply);
        batch::server_trace::end_message();
        text = reply_text(r, reply);
        break;
      }
      case Kind::Advance:
        // The clock moves first, so that the update sees the starts that have come due in these
        // seconds.
        g_now += s.seconds;
        text = core::format("ready %d\n", batch::UpdateDelayedTasks());
        break;
      case Kind::OnTop: batch::ZoneOnTop(s.zone, s.id); break;
      case Kind::PushBack: text = core::format("back %d\n", batch::PushZoneBack(s.zone, s.id)); break;
      case Kind::Suspend: text = core::format("suspend %d\n", batch::SuspendTask(s.cmd, s.zone, s.id)); break;
      case Kind::Resume: text = core::format("resume %d\n", batch::ResumeTask(s.cmd, s.zone, s.id)); break;
      case Kind::Delete: text = core::format("deleted %d\n", batch::DeleteZoneTasks(s.zone, s.id)); break;
      case Kind::Ask: {
        Exchange x = ask(s.host);
        text = core::format("ask %d %d\n", x.type(), x.count());
        break;
      }
    }
    text += testing::internal::GetCapturedStdout();
    text += state_text();
    // Checked after every step, since a later move could hide an index that was wrong for a while.
    if (indexed) faults += search_faults();
    texts.push_back(std::move(text));
  }
  batch::Set_Debug_Level(0);
  return texts;
}

class BatchServerQueue : public ServerTest {
 protected:
  // The server started again with nothing queued, the clock back at its start.
  void restart() {
    // The task file goes after the old server has ended and before the new one starts, because a
    // starting server loads the tasks it finds there. The clock is set back as well, or the same
    // delays would fall due at other steps in the second run.
    batch::Server_End(listener_);
    batch::DeleteTaskFile();
    g_now = 1'800'000'000;
    listener_ = batch::Server_Init();
  }
};

TEST_F(BatchServerQueue, RandomSubmissionsQueueAsAWalkOfTheQueueWould) {
  int submissions = 0, discarded = 0, held = 0;
  // 12 seeds of 60 steps make 720 steps, about half of them submissions: some 360, against the 300
  // required below.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const std::vector<Step> steps = random_steps(seed, 60);
    std::string faults;
    const std::vector<std::string> indexed = run_steps(steps, true, faults);
    EXPECT_EQ(faults, "") << "seed " << seed;
    restart();
    const std::vector<std::string> walked = run_steps(steps, false, faults);
    ASSERT_EQ(indexed.size(), walked.size());
    // The first difference ends the test, as the steps after it would only repeat its effects.
    for (std::size_t i = 0; i < indexed.size(); ++i) {
      ASSERT_EQ(indexed[i], walked[i]) << "seed " << seed << ", step " << i;
      if (steps[i].kind == Kind::Submit) ++submissions;
      // These count steps and not tasks: several discards in one submission add one, and a held
      // task adds one for each step it stays in the queue.
      if (indexed[i].find("DISCARDED") != std::string::npos) ++discarded;
      if (indexed[i].find(" s4 ") != std::string::npos || indexed[i].find(" s5 ") != std::string::npos) ++held;
    }
    restart();
  }
  // The steps met what they are meant to: duplicates and held tasks among the submissions.
  EXPECT_GT(submissions, 300);
  EXPECT_GT(discarded, 20);
  EXPECT_GT(held, 20);
}

// A submission of many records into one zone queues them in their order, each after the one
// before (the Ready block's end followed through the run), the delayed ones after them with
// the zone's latest start; the next submission finds every one of them as a duplicate.
TEST_F(BatchServerQueue, ALargeSubmissionKeepsItsOrderAndIsFoundWhole) {
  ASSERT_EQ(starting("d0", 4).type(), batch::ZLM_REPLY_REGISTER);
  std::vector<batch::ExecuteRecord> records;
  // Every third record has priority 1, and only t250 carries a delay of its own, 900 seconds
  // ahead.
  for (int k = 0; k < 500; ++k)
    records.push_back(exec_record("t" + std::to_string(k), "\\q\\big", "00000007", k % 3 == 0 ? 1 : 0, 0,
                                  k == 250 ? int(g_now + 900) : 0));
  Exchange x = submit(records);
  ASSERT_EQ(x.count(), 500);
  EXPECT_EQ(batch::CountWaitList(), 500);
  // The expected order has four parts: 84 tasks of priority 1 and 166 of priority 0 from before
  // t250, then 83 and 167 from t250 on, 500 in all.
  std::vector<std::string> want;
  for (int k = 0; k < 250; ++k)
    if (k % 3 == 0) want.push_back("t" + std::to_string(k));
  for (int k = 0; k < 250; ++k)
    if (k % 3 != 0) want.push_back("t" + std::to_string(k));
  // From the delayed one on, every task of the zone waits for its start: held, by priority.
  for (int k = 250; k < 500; ++k)
    if (k % 3 == 0) want.push_back("t" + std::to_string(k));
  for (int k = 250; k < 500; ++k)
    if (k % 3 != 0) want.push_back("t" + std::to_string(k));
  EXPECT_EQ(queue_cmds(), want);
  // t499 was submitted without a delay and took over that of t250; t249 was queued before it and
  // keeps none.
  EXPECT_EQ(batch::FindTask("t499", "\\q\\big", "00000007")->delayed_start, g_now + 900);
  EXPECT_EQ(batch::FindTask("t249", "\\q\\big", "00000007")->delayed_start, 0);
  Exchange again = submit(records);
  EXPECT_EQ(again.count(), 500);
  EXPECT_EQ(batch::CountWaitList(), 500);
  // Each duplicate still has its record in the reply, with the status left at its default.
  for (const batch::HostZoneRecord& r : again.reply.host_zone) EXPECT_EQ(r.status, 0);
}

// Two waiting zones of one folder with other ids: a walk of the waiting zones passes each
// once, and the DEBUG command's listing of them ends.
TEST_F(BatchServerQueue, AWalkOfTheWaitingZonesPassesTwoIdsOfOneFolderOnce) {
  // No demon is registered in this test, so all three zones are left waiting.
  submit({exec_record("a", "\\q\\same", "00000001"), exec_record("b", "\\q\\same", "00000002"),
          exec_record("c", "\\q\\other", "")});
  ASSERT_EQ(batch::CountWaitingZones(), 3);
  std::vector<std::string> walked;
  std::string id;
  // The zone and `id` together mark the place in the walk, and `id` is updated by each call; the
  // zone alone could not tell the first two entries apart. The limit of 10 ends a walk that goes
  // round in circles.
  for (auto z = batch::NextWaitingZone(nullptr, id); z && walked.size() < 10; z = batch::NextWaitingZone(&*z, id))
    walked.push_back(*z + " [" + id + "]");
  EXPECT_EQ(walked, (std::vector<std::string>{"\\q\\same [00000001]", "\\q\\same [00000002]",
                                              "\\q\\other [@@@@@@@@]"}));
  // An assert, so that a walk that does not end stops the test before the DEBUG command has to
  // list the same zones.
  ASSERT_EQ(walked.size(), 3u);
  testing::internal::CaptureStdout();
  Exchange x = host_zone_command(batch::ZLM_CMD_DEBUG, "", "", "", 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(x.type(), batch::ZLM_REPLY_OK);
  EXPECT_NE(out.find("Unregistered Zones (3) :\n\t\\q\\same [00000001]\n\t\\q\\same [00000002]\n\t\\q\\other [@@@@@@@@]\n"),
            std::string::npos)
      << out;
}

}  // namespace
