// The timing table of the batch programs: its defaults are the protocol's times, a divisor
// shortens every entry under its floor and keeps the entries that must stay in order in
// order, and the programs read the divisor from ZLM_BATCH_TIME_SCALE once.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/timings.h"
#include "core/ident.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("timings_test.cpp ZLM")

namespace {

// Every entry by name, in the order the driver prints them.
std::vector<std::pair<std::string, long long>> entries(const batch::Timings& t) {
  return {{"idle_pause_ms", t.idle_pause_ms},
          {"long_idle_pause_ms", t.long_idle_pause_ms},
          {"reply_seconds", t.reply_seconds},
          {"stand_by_limit_seconds", t.stand_by_limit_seconds},
          {"stand_by_step_ms", t.stand_by_step_ms},
          {"connect_retry_ms", t.connect_retry_ms},
          {"stall_seconds", t.stall_seconds},
          {"linger_seconds", t.linger_seconds},
          {"close_grace_ms", t.close_grace_ms},
          {"process_step_ms", t.process_step_ms},
          {"lock_poll_ms", t.lock_poll_ms},
          {"lock_stale_ms", t.lock_stale_ms},
          {"server_pass_ms", t.server_pass_ms},
          {"initial_interval_seconds", t.initial_interval_seconds},
          {"down_grace_seconds", t.down_grace_seconds},
          {"stand_by_answer_seconds", t.stand_by_answer_seconds},
          {"end_wait_min_seconds", t.end_wait_min_seconds},
          {"stop_hold_seconds", t.stop_hold_seconds},
          {"reload_hold_seconds", t.reload_hold_seconds}};
}

std::string text_of(const batch::Timings& t) {
  std::string out;
  for (const auto& [name, value] : entries(t)) out += name + " " + std::to_string(value) + "\n";
  return out;
}

// The protocol's times, entry by entry.
const std::vector<std::pair<std::string, long long>> kProtocolTimes = {
    {"idle_pause_ms", 2000},            // an idle demon passes every 2 s
    {"long_idle_pause_ms", 4000},       // and every 4 s after 600 idle passes
    {"reply_seconds", 8},               // every demon request and reply read: 8 s
    {"stand_by_limit_seconds", 300},    // the demon's stand-by is cut after 300 s
    {"stand_by_step_ms", 1000},         // the stand-by watches the tasks every second
    {"connect_retry_ms", 1000},         // a connection is retried every second
    {"stall_seconds", 8},               // a peer stalling within a message: 8 s
    {"linger_seconds", 2},              // SO_LINGER on, 2 s
    {"close_grace_ms", 5000},           // SIGTERM, 5 s, then SIGKILL
    {"process_step_ms", 1000},          // the waits for a process's end go in 1-s steps
    {"lock_poll_ms", 100},              // a registry lock waiter tries every 100 ms
    {"lock_stale_ms", 10000},           // an unchanged lock is taken over after 10 s
    {"server_pass_ms", 1000},           // the server's host waits at most 1 s per pass
    {"initial_interval_seconds", 115},  // a new demon's interval; the longest end wait
    {"down_grace_seconds", 110},        // silent beyond interval + 110 s: down
    {"stand_by_answer_seconds", 5},     // a stand-by without work is answered after 5 s
    {"end_wait_min_seconds", 10},       // the end wait is at least 10 s
    {"stop_hold_seconds", 60},          // a stopped task waits 60 s
    {"reload_hold_seconds", 300},       // a reloaded task waits 300 s
};

TEST(BatchTimings, DefaultsAreTheProtocolTimes) {
  EXPECT_EQ(entries(batch::Timings{}), kProtocolTimes);
  EXPECT_EQ(entries(batch::ScaledTimings(1)), kProtocolTimes);
}

TEST(BatchTimings, ScaleTextTable) {
  struct Case {
    const char* text;
    std::optional<int> divisor;
  } cases[] = {{"1", 1},          {"20", 20},         {"050", 50},          {"1000", 1000},
               {"", std::nullopt}, {"0", std::nullopt}, {"1001", std::nullopt}, {"-5", std::nullopt},
               {"+5", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"2x", std::nullopt},
               {"fast", std::nullopt}, {"99999", std::nullopt}, {"1.5", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(batch::ParseTimeScale(c.text), c.divisor) << "'" << c.text << "'";
}

TEST(BatchTimings, ScaledTablesEntryByEntry) {
  struct Case {
    int divisor;
    std::vector<long long> values;  // in the order of kProtocolTimes
  } cases[] = {
      {10, {200, 400, 2, 30, 100, 100, 1, 1, 500, 100, 10, 1000, 100, 11, 11, 1, 2, 6, 30}},
      {50, {40, 80, 2, 6, 20, 20, 1, 1, 100, 20, 2, 500, 20, 2, 2, 1, 2, 1, 6}},
      {1000, {2, 4, 2, 3, 1, 1, 1, 1, 100, 1, 1, 500, 1, 2, 2, 1, 2, 1, 1}},
      {5000, {2, 4, 2, 3, 1, 1, 1, 1, 100, 1, 1, 500, 1, 2, 2, 1, 2, 1, 1}},  // as 1000
  };
  for (const Case& c : cases) {
    const auto got = entries(batch::ScaledTimings(c.divisor));
    ASSERT_EQ(got.size(), c.values.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].second, c.values[i]) << c.divisor << " " << got[i].first;
  }
}

// For every divisor: no entry reaches 0 or exceeds its default, and the entries that decide
// which way the protocol goes keep their order.
TEST(BatchTimings, EveryDivisorKeepsFloorsAndOrders) {
  const auto base = entries(batch::Timings{});
  for (int d = 1; d <= batch::kMaxTimeScale; ++d) {
    SCOPED_TRACE(d);
    const batch::Timings t = batch::ScaledTimings(d);
    const auto got = entries(t);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_GE(got[i].second, 1) << got[i].first;
      EXPECT_LE(got[i].second, base[i].second) << got[i].first;
      EXPECT_GE(got[i].second, base[i].second / d) << got[i].first;  // never below the quotient
    }
    EXPECT_LE(t.idle_pause_ms, t.long_idle_pause_ms);
    EXPECT_GT(t.reply_seconds, t.stand_by_answer_seconds);
    EXPECT_GT(t.stand_by_limit_seconds, t.reply_seconds);
    EXPECT_GT(t.end_wait_min_seconds, t.stand_by_answer_seconds);
    EXPECT_GE(t.initial_interval_seconds, t.end_wait_min_seconds);
    EXPECT_GT(t.down_grace_seconds, t.stall_seconds);
    EXPECT_GE(t.reload_hold_seconds, t.stop_hold_seconds);
    EXPECT_LT(t.idle_pause_ms, std::int64_t(t.stand_by_answer_seconds) * 1000);
    EXPECT_LT(t.stand_by_step_ms, std::int64_t(t.reply_seconds) * 1000);
    EXPECT_GE(t.close_grace_ms, 100);
    EXPECT_GE(t.lock_stale_ms, 500);
    EXPECT_LT(t.lock_poll_ms, t.lock_stale_ms);
  }
}

TEST(BatchTimings, AnInstalledTableReplacesTheProcesssOne) {
  const batch::Timings before = batch::timings();
  batch::Timings mine;
  mine.reply_seconds = 3;
  mine.idle_pause_ms = 7;
  batch::SetTimings(&mine);
  EXPECT_EQ(&batch::timings(), &mine);
  EXPECT_EQ(batch::timings().reply_seconds, 3);
  batch::SetTimings(nullptr);
  EXPECT_EQ(entries(batch::timings()), entries(before));
}

// The programs' table as a process reads it from its environment.
TEST(BatchTimings, TheProgramsReadTheDivisorFromTheEnvironment) {
  struct Case {
    std::string value;
    std::string table;
  } cases[] = {
      {"", text_of(batch::Timings{})},
      {"0", text_of(batch::Timings{})},
      {"fast", text_of(batch::Timings{})},
      {"1", text_of(batch::Timings{})},
      {"10", text_of(batch::ScaledTimings(10))},
      {"50", text_of(batch::ScaledTimings(50))},
  };
  for (const Case& c : cases) {
    const platform::RunResult r = testkit::run("batch_timings", {}, {std::string(batch::kTimeScaleVariable) + "=" + c.value});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.table) << "'" << c.value << "'";
  }
  // The scaled table as printed, for one divisor, by value.
  const platform::RunResult r = testkit::run("batch_timings", {}, {"ZLM_BATCH_TIME_SCALE=10"});
  EXPECT_NE(r.out.find("idle_pause_ms 200\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("down_grace_seconds 11\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("reply_seconds 2\n"), std::string::npos) << r.out;
}

}  // namespace
