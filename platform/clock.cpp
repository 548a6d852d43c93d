/*
 * Supplies elapsed time, sleeping and calendar time, with the real clocks behind two independent
 * hooks. Replacing the monotonic clock leaves wall time alone, and the reverse. The hook table is
 * kept by pointer, so it must outlive its use.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace platform {

namespace {

std::int64_t real_now_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void real_sleep_ms(std::int64_t ms) {
  if (ms <= 0) return;
  struct timespec ts;
  ts.tv_sec = time_t(ms / 1000);
  ts.tv_nsec = long((ms % 1000) * 1000000);
  // nanosleep stores the time left in ts, so a sleep interrupted by a signal resumes with the
  // remainder.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

const ClockHooks kReal{real_now_ms, real_sleep_ms};
const ClockHooks* g_hooks = &kReal;

std::int64_t (*g_wall_hook)() = nullptr;

}  // namespace

std::int64_t monotonic_ms() { return g_hooks->now_ms(); }
void sleep_ms(std::int64_t ms) { g_hooks->sleep_ms(ms); }
void set_clock_hooks(const ClockHooks* hooks) { g_hooks = hooks ? hooks : &kReal; }

std::int64_t wall_seconds() {
  if (g_wall_hook) return g_wall_hook();
  return std::int64_t(::time(nullptr));
}

void set_wall_clock_hook(std::int64_t (*now_seconds)()) { g_wall_hook = now_seconds; }

LocalTime local_time() {
  std::int64_t now = wall_seconds();
  // From the real clock -1 means failure; from a hook it is a valid moment, one second before the
  // epoch.
  if (!g_wall_hook && now == -1) return LocalTime{};  // the clock cannot be read
  return local_time_at(now);
}

LocalTime local_time_at(std::int64_t seconds) {
  LocalTime lt;
  time_t now = time_t(seconds);
  struct tm tm;
  // The comparison catches seconds that a narrower time_t would cut off.
  if (std::int64_t(now) != seconds || ::localtime_r(&now, &tm) == nullptr) return lt;
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.valid = true;
  return lt;
}

}  // namespace platform
