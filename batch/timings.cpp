/*
 * Supplies the process's table of waits and time limits, either an installed one or the defaults
 * divided by an environment setting. timings() checks the installed pointer on each call and
 * otherwise falls back to a table built once, on the first call that finds none installed. That
 * build parses the variable's text and scales the defaults only when it yields a divisor.
 */
#include "batch/timings.h"

#include <algorithm>

#include "core/ident.h"
#include "platform/env.h"

ZLM_IDENT("timings.cpp ZLM")

namespace batch {

namespace {

// Not owned: the table must outlive its installation, as timings() hands out references to it.
const Timings* g_installed = nullptr;

const Timings& from_environment() {
  static const Timings table = [] {
    const auto text = platform::get_env(kTimeScaleVariable);
    const std::optional<int> divisor = text ? ParseTimeScale(*text) : std::nullopt;
    return divisor ? ScaledTimings(*divisor) : Timings{};
  }();
  return table;
}

std::int64_t divided_ms(std::int64_t ms, int divisor, std::int64_t floor) {
  return std::max(floor, ms / divisor);
}

int divided_seconds(int seconds, int divisor, int floor) { return std::max(floor, seconds / divisor); }

}  // namespace

const Timings& timings() { return g_installed ? *g_installed : from_environment(); }

void SetTimings(const Timings* table) { g_installed = table; }

Timings ScaledTimings(int divisor) {
  const Timings base;
  if (divisor <= 1) return base;
  // Callers may pass a divisor that did not come through ParseTimeScale, so the upper bound is
  // applied here too.
  if (divisor > kMaxTimeScale) divisor = kMaxTimeScale;
  Timings t;
  t.idle_pause_ms = divided_ms(base.idle_pause_ms, divisor, 1);
  t.long_idle_pause_ms = divided_ms(base.long_idle_pause_ms, divisor, 1);
  t.stand_by_step_ms = divided_ms(base.stand_by_step_ms, divisor, 1);
  t.connect_retry_ms = divided_ms(base.connect_retry_ms, divisor, 1);
  t.close_grace_ms = divided_ms(base.close_grace_ms, divisor, 100);
  t.process_step_ms = divided_ms(base.process_step_ms, divisor, 1);
  t.lock_poll_ms = divided_ms(base.lock_poll_ms, divisor, 1);
  t.lock_stale_ms = divided_ms(base.lock_stale_ms, divisor, 500);
  t.server_pass_ms = divided_ms(base.server_pass_ms, divisor, 1);

  t.linger_seconds = divided_seconds(base.linger_seconds, divisor, 1);
  t.stall_seconds = divided_seconds(base.stall_seconds, divisor, 1);
  t.stand_by_answer_seconds = divided_seconds(base.stand_by_answer_seconds, divisor, 1);
  // From here on some floors read entries of t already shortened, so the order of these
  // assignments matters. With divisor 1000 the answer time is 1, which makes the reply 2 and the
  // stand-by limit 3.
  t.reply_seconds = divided_seconds(base.reply_seconds, divisor, t.stand_by_answer_seconds + 1);
  t.stand_by_limit_seconds = divided_seconds(base.stand_by_limit_seconds, divisor, t.reply_seconds + 1);
  t.end_wait_min_seconds = divided_seconds(base.end_wait_min_seconds, divisor, t.stand_by_answer_seconds + 1);
  t.initial_interval_seconds = divided_seconds(base.initial_interval_seconds, divisor, t.end_wait_min_seconds);
  t.down_grace_seconds = divided_seconds(base.down_grace_seconds, divisor, t.stall_seconds + 1);
  t.stop_hold_seconds = divided_seconds(base.stop_hold_seconds, divisor, 1);
  t.reload_hold_seconds = divided_seconds(base.reload_hold_seconds, divisor, t.stop_hold_seconds);
  return t;
}

std::optional<int> ParseTimeScale(std::string_view text) {
  // Four characters at most keep n below 10000, so it cannot overflow; "0010" gives 10, while
  // "01000" is refused for its length.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kMaxTimeScale) return std::nullopt;
  return n;
}

}  // namespace batch
