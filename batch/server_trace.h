// What the batch server's sources share for their traces: the trace under a debug mask (the
// text built only when it prints), the line printed whatever the level, and the small
// conversions the trace texts use. Internal to the server library.
#pragma once

#include <cstdint>
#include <string>

#include "batch/functions.h"
#include "batch/protocol.h"
#include "core/hooks.h"
#include "platform/clock.h"
#include "platform/process.h"

// A trace under the mask (the text built only when it prints).
#define BTRACE(mask, ...)                                               \
  do {                                                                  \
    if (::batch::Debug_Mask(mask))                                      \
      ::batch::Debug_Trace(mask, ::core::format(__VA_ARGS__));          \
  } while (0)
// A line printed whatever the debug level.
#define BPRINT(...) ::platform::write_stdout(::core::format(__VA_ARGS__))

namespace batch::server_trace {

inline const char* s(const std::string& text) { return text.c_str(); }
// A task state's name, "???" for none.
inline const char* name_of(int state) {
  const char* n = TaskStateName(state);
  return n ? n : "???";
}
// Times stored or sent: the wall clock.
inline std::int64_t now() { return platform::wall_seconds(); }
// Elapsed time (contact intervals, silences, the end wait) in whole seconds on the monotonic
// clock: a step of the wall clock never makes a demon look down.
inline std::int64_t elapsed_now() { return platform::monotonic_ms() / 1000; }

}  // namespace batch::server_trace
