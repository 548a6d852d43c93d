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

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool valid = false;  // false when the clock cannot be read
};
LocalTime local_time();

}  // namespace platform
