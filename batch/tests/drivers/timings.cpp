// Scenario driver for the timing table: prints the process's table, one "<entry> <value>"
// line each, as the programs read it (ZLM_BATCH_TIME_SCALE from the environment).
#include <string>

#include "batch/timings.h"
#include "core/ident.h"
#include "platform/process.h"

// The table is fetched once, the lines are gathered in one string, and that string goes to
// standard output in a single write at the end.
ZLM_IDENT("timings.cpp ZLM")

int main() {
  const batch::Timings& t = batch::timings();
  std::string text;
  // `text` is captured by reference, so successive calls append in call order;
  // line("linger_seconds", 3) adds "linger_seconds 3" and a newline. The value is taken as long
  // long so that entries of different integer widths fit one helper.
  auto line = [&text](const char* name, long long value) { text += std::string(name) + " " + std::to_string(value) + "\n"; };
  line("idle_pause_ms", t.idle_pause_ms);
  line("long_idle_pause_ms", t.long_idle_pause_ms);
  line("reply_seconds", t.reply_seconds);
  line("stand_by_limit_seconds", t.stand_by_limit_seconds);
  line("stand_by_step_ms", t.stand_by_step_ms);
  line("connect_retry_ms", t.connect_retry_ms);
  line("stall_seconds", t.stall_seconds);
  line("linger_seconds", t.linger_seconds);
  line("close_grace_ms", t.close_grace_ms);
  line("process_step_ms", t.process_step_ms);
  line("lock_poll_ms", t.lock_poll_ms);
  line("lock_stale_ms", t.lock_stale_ms);
  line("server_pass_ms", t.server_pass_ms);
  line("initial_interval_seconds", t.initial_interval_seconds);
  line("down_grace_seconds", t.down_grace_seconds);
  line("stand_by_answer_seconds", t.stand_by_answer_seconds);
  line("end_wait_min_seconds", t.end_wait_min_seconds);
  line("stop_hold_seconds", t.stop_hold_seconds);
  line("reload_hold_seconds", t.reload_hold_seconds);
  platform::write_stdout(text);
  // Flushed before exit_process, which ends the driver here in place of a return from main.
  platform::flush_stdout();
  platform::exit_process(0);
}
