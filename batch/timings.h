// The protocol times of the batch programs: every wait of the task demon, the batch server
// library and its host program, the connections, the task processes and the registry lock
// comes from one table. Its defaults are the protocol's values.
//
// A test may run the programs on shortened times: ZLM_BATCH_TIME_SCALE=N (an integer from 1
// to 1000), read once, at the first use of the table, divides every entry by N. Unset, empty
// or not such an integer, it changes nothing. A shortened entry keeps a floor where its unit
// or its use needs one, and the entries that must stay in order stay in order:
//   - a time counted in whole seconds stays at least 1 (0 would mean "no wait" or "poll");
//   - the server's rules run on a clock of whole seconds, so a stand-by is answered up to a
//     second after its time: the demon's reply wait stays at least one second longer than
//     the server's stand-by answer, and so does the shortest end wait;
//   - the demon's stand-by limit stays longer than its reply wait, the interval estimate of
//     a new demon at least the shortest end wait, the down grace longer than the longest
//     stall of one message, the hold of a reloaded task at least that of a stopped one;
//   - the close grace of a task stays at least 100 ms (a shell needs that to end on SIGTERM
//     under load) and the registry lock's take-over at least 500 ms (a live holder keeps the
//     lock for one read or write pass, which must not be cut short).
// A test kit that runs the library in its own process may also install a table of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace batch {

struct Timings {
  // The task demon.
  std::int64_t idle_pause_ms = 2000;       // the pause after a pass without activity
  std::int64_t long_idle_pause_ms = 4000;  // the same after 600 such passes
  int reply_seconds = 8;                   // a demon's request and its read of a reply; the
                                           // server's read of a message it accepted
  int stand_by_limit_seconds = 300;        // the longest stand-by of the demon
  std::int64_t stand_by_step_ms = 1000;    // a stand-by watches the tasks this often
  // Connections.
  std::int64_t connect_retry_ms = 1000;    // between two connection attempts
  int stall_seconds = 8;                   // the longest transfer of one message
  int linger_seconds = 2;                  // SO_LINGER of every socket
  // Task processes.
  std::int64_t close_grace_ms = 5000;      // from SIGTERM to SIGKILL of a task's group
  std::int64_t process_step_ms = 1000;     // the step of the waits for a process's end
  // The demon registry's lock.
  std::int64_t lock_poll_ms = 100;         // between two tries
  std::int64_t lock_stale_ms = 10000;      // an unchanged lock is taken over after this
  // The batch server and its host program.
  std::int64_t server_pass_ms = 1000;      // the host program's wait for a connection
  int initial_interval_seconds = 115;      // a new demon's contact interval estimate; the
                                           // longest end wait
  int down_grace_seconds = 110;            // silence beyond the interval: the demon is down
  int stand_by_answer_seconds = 5;         // a kept stand-by without work is answered OK
  int end_wait_min_seconds = 10;           // the shortest end wait for the demons
  int stop_hold_seconds = 60;              // the hold of a stopped task
  int reload_hold_seconds = 300;           // the hold of a task reloaded at start
};

// The process's table: the one installed by SetTimings, else the defaults shortened by
// ZLM_BATCH_TIME_SCALE when it is set (read once).
const Timings& timings();
// Installs a table for this process (tests); nullptr returns to the environment's.
void SetTimings(const Timings* table);
// The defaults divided by `divisor` under the floors and orders above (1: the defaults).
Timings ScaledTimings(int divisor);
// The divisor a ZLM_BATCH_TIME_SCALE text names: an integer from 1 to 1000, else none.
std::optional<int> ParseTimeScale(std::string_view text);

inline constexpr char kTimeScaleVariable[] = "ZLM_BATCH_TIME_SCALE";
inline constexpr int kMaxTimeScale = 1000;

}  // namespace batch
