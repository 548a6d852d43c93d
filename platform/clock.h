// Host layer: time. Elapsed time comes from a monotonic clock; tests may replace the clock
// and the sleep so that time-outs run without real waiting.
#pragma once

#include <cstdint>

namespace platform {

std::int64_t monotonic_ms();
void sleep_ms(std::int64_t ms);

struct ClockHooks {
  std::int64_t (*now_ms)();
  void (*sleep_ms)(std::int64_t);
};
// Replaces the monotonic clock and the sleep; nullptr restores the real ones.
void set_clock_hooks(const ClockHooks* hooks);

// Seconds since the epoch (wall clock).
std::int64_t wall_seconds();

// Replaces the wall clock read by wall_seconds and local_time (tests of rules that count in
// calendar time); nullptr restores the real one.
void set_wall_clock_hook(std::int64_t (*now_seconds)());

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool valid = false;  // false when the clock cannot be read
};
LocalTime local_time();
// The local time of a given moment (seconds since the epoch), in the zone of the TZ variable.
LocalTime local_time_at(std::int64_t seconds);

}  // namespace platform
