// What the batch server's sources share for their traces: the trace under a debug mask (the
// text built only when it prints), the line printed whatever the level, and the small
// conversions the trace texts use. Internal to the server library.
//
// Some trace lines of the server are in French ("Changement de socket", "Detection du crash",
// "Nouvelle attribution", "PARTIEL", ...): they are kept so, as the rest of the suite reads
// them; each one says so where it is written.
#pragma once

#include <cstdint>
#include <string>

#include "batch/functions.h"
#include "batch/protocol.h"
#include "core/hooks.h"
#include "platform/clock.h"
#include "platform/process.h"

// A trace under the mask (the text built only when it prints; nothing while the task traces
// of the message are past their bound, below).
#define BTRACE(mask, ...)                                                                     \
  do {                                                                                        \
    if (::batch::Debug_Mask(mask) && !::batch::server_trace::muted(mask))                     \
      ::batch::Debug_Trace(mask, ::core::format(__VA_ARGS__));                                \
  } while (0)
// A line printed whatever the debug level.
#define BPRINT(...) ::platform::write_stdout(::core::format(__VA_ARGS__))

namespace batch::server_trace {

// The traces and dumps of one message (or of one stand-by pass) tell of at most this many
// tasks met in a walk over the queue; past it they print nothing more of the walk and the
// message ends with one line giving the count of tasks left out. So a debug level costs a
// bounded amount of output per message, however long the queue.
inline constexpr int kTracedTasks = 64;

// The bound's count for the message being handled.
struct TaskTraceBudget {
  bool active = false;      // a message (or a pass) is being handled
  bool muted = false;       // the walk in progress is past the bound
  int traced = 0;           // tasks whose traces printed
  int left_out = 0;         // tasks met past the bound
  unsigned left_masks = 0;  // the masks of the traces left out
};
inline TaskTraceBudget& task_budget() {
  static TaskTraceBudget budget;
  return budget;
}
// True when a trace under the mask is to be left out (it is counted).
inline bool muted(unsigned mask) {
  TaskTraceBudget& b = task_budget();
  if (!b.muted) return false;
  b.left_masks |= mask;
  return true;
}
// The start of a message or pass: a fresh bound.
inline void begin_message() { task_budget() = TaskTraceBudget{true}; }
// Its end: the line of the tasks left out, under the masks of the traces that were.
void end_message();

// A walk over tasks whose traces count against the bound: next() for every task met.
class TaskTraces {
 public:
  TaskTraces() : outer_(task_budget().muted) {}
  ~TaskTraces() { task_budget().muted = outer_; }
  TaskTraces(const TaskTraces&) = delete;
  TaskTraces& operator=(const TaskTraces&) = delete;
  void next() {
    TaskTraceBudget& b = task_budget();
    if (!b.active || outer_) return;
    if (b.traced < kTracedTasks) {
      ++b.traced;
      b.muted = false;
    } else {
      ++b.left_out;
      b.muted = true;
    }
  }

 private:
  bool outer_;
};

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
