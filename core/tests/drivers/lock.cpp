// Scenario driver for the lock files, run in a work folder as the current directory.
//   lock verbose        the verbose traces of the current build (replaced clock)
//   lock verbose-early  the earlier build's acquire with verbose on (replaced clock)
//   lock fallback       release and validity of a name whose directory part is missing
//   lock early-fallback the earlier build's acquire and release of such a name
//   lock hold           takes outil12345.lck, holds it about 2 s (real time), releases it
//   lock take <name>    Lock_Acquire of the name on the real clock; prints its result and
//                       whether a LockFile of it is held
//   lock take-early <name>  the same in the earlier build
//   lock contend        waits for the file "go", then takes zone.lck on the real clock with a
//                       short take-over age (100 ms, polled without a pause, on a clock that
//                       takes 1 ms to read, so that two waiters' passes overlap), holds it
//                       20 ms while
//                       watching that no other holder's id appears in it, and releases it;
//                       prints the result, the clock (ms) when taken and when given up,
//                       whether another's id was seen, and the release's result
//   lock contend-early  the same in the earlier build (its empty lock told by the file's
//                       identity), on a clock a hundred times faster than the real one
// Every result is printed on standard output as "<what> <value>" lines, after a first line
// "pid <process id>".
#include <chrono>
#include <cstdint>
#include <thread>
#include <string>

#include "core/hooks.h"
#include "core/ident.h"
#include "core/lock.h"
#include "core/profile.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/socket.h"

ZLM_IDENT("lock.cpp ZLM")

namespace {

std::int64_t g_now = 100000;
int g_touch_at = -1;  // fake second at which live.lck gets a new time
std::int64_t now_ms() { return g_now; }
void sleep_ms(std::int64_t ms) {
  g_now += ms;
  if (g_touch_at >= 0 && g_now >= 100000 + g_touch_at * 1000) {
    platform::set_modification_time("live.lck", 2000);
    g_touch_at = -1;
  }
  if (g_now > 100000 + 3600 * 1000) {
    platform::write_stdout("fake clock ran away\n");
    platform::exit_process(9);
  }
}
const platform::ClockHooks kFake{now_ms, sleep_ms};

void say(const std::string& what, long long value) {
  platform::write_stdout(core::format("%s %lld\n", what.c_str(), value));
  platform::flush_stdout();
}

std::string own_id() {
  return std::to_string(platform::process_id()) + std::string(1, '\0') +
         platform::host_name().value_or(std::string()) + std::string(1, '\0');
}

void stale_lock(const char* name, std::int64_t mtime) {
  platform::write_file(name, std::string("777777777") + '\0');
  platform::set_modification_time(name, mtime);
}

int verbose_scenario() {
  platform::set_clock_hooks(&kFake);
  const long pid = platform::process_id();
  core::Lock_Verbose(1);
  say("verify-missing", core::Lock_Verify("missing.lck", pid));
  platform::make_directory("adir.lck");
  say("verify-directory", core::Lock_Verify("adir.lck", pid));
  platform::write_file("empty.lck", "");
  say("verify-empty", core::Lock_Verify("empty.lck", pid));
  stale_lock("other.lck", 1000);
  say("verify-other", core::Lock_Verify("other.lck", pid));
  // An owner that touches its lock once at +2 s and then dies.
  stale_lock("live.lck", 1000);
  g_touch_at = 2;
  int result = -1;
  std::int64_t t = core::Lock_Acquire("live.lck", result);
  say("acquire", result);
  say("acquire-time-is-mtime", t == platform::stat_path("live.lck")->mtime);
  // Our process id with another host's name.
  platform::write_file("host.lck", std::to_string(pid) + std::string(1, '\0') + "elsewhere" + std::string(1, '\0'));
  say("verify-other-host", core::Lock_Verify("host.lck", pid));
  // A directory in the place of a file waited for: its removal fails.
  core::Lock_Waitgone("adir.lck", result, 0);
  say("waitgone-directory", result);
  core::Lock_Verbose(0);
  say("quiet-verify-missing", core::Lock_Verify("missing.lck", pid));
  return 0;
}

int verbose_early_scenario() {
  platform::set_clock_hooks(&kFake);
  core::Profile p;
  p.early_lock = true;
  core::set_profile(p);
  core::Lock_Verbose(1);
  stale_lock("live.lck", 1000);
  g_touch_at = 2;
  int result = -1;
  core::Lock_Acquire("live.lck", result);
  say("acquire", result);
  say("size", platform::stat_path("live.lck")->size);
  return 0;
}

int fallback_scenario() {
  platform::set_clock_hooks(&kFake);
  int result = -1;
  say("try", core::Lock_Try("x.lck"));
  std::int64_t t = platform::stat_path("x.lck")->mtime;
  say("isvalid-nodir", core::Lock_Isvalid("nodir\\x.lck", t));
  core::Lock_Release("nodir\\x.lck", result);
  say("release-nodir-own", result);
  say("exists-x", platform::path_exists("x.lck"));

  stale_lock("x.lck", 1000);
  core::Lock_Release("nodir\\x.lck", result);
  say("release-nodir-foreign", result);
  say("exists-x", platform::path_exists("x.lck"));
  platform::remove_file("x.lck");

  say("try", core::Lock_Try("y.lck"));
  t = platform::stat_path("y.lck")->mtime;
  platform::make_directory("sub");
  core::Lock_Release("sub\\y.lck", result);
  say("release-existing-dir", result);
  say("exists-y", platform::path_exists("y.lck"));
  say("isvalid-existing-dir", core::Lock_Isvalid("sub\\y.lck", t));
  core::Lock_Release("y.lck", result);
  say("release-plain", result);
  say("exists-y", platform::path_exists("y.lck"));

  std::int64_t z = core::Lock_Acquire("nodir\\z.lck", result);
  say("acquire-nodir", result);
  say("acquire-nodir-time", z);
  say("exists-z", platform::path_exists("z.lck"));
  return 0;
}

int early_fallback_scenario() {
  platform::set_clock_hooks(&kFake);
  core::Profile p;
  p.early_lock = true;
  core::set_profile(p);
  int result = -1;
  std::int64_t t = core::Lock_Acquire("nodir\\y.lck", result);
  say("acquire-nodir", result);
  say("exists-y", platform::path_exists("y.lck"));
  say("size-y", platform::stat_path("y.lck")->size);
  say("time-is-mtime", t == platform::stat_path("y.lck")->mtime);
  say("isvalid-nodir", core::Lock_Isvalid("nodir\\y.lck", t));
  core::Lock_Release("nodir\\y.lck", result);
  say("release-nodir", result);
  say("exists-y", platform::path_exists("y.lck"));
  return 0;
}

int hold_scenario() {
  int result = -1;
  core::Lock_Acquire("outil12345.lck", result);
  say("taken", result);
  platform::sleep_ms(2000);
  // Nobody else may have taken the lock meanwhile.
  say("held", platform::read_file("outil12345.lck").value_or("") == own_id());
  core::Lock_Release("outil12345.lck", result);
  say("released", result);
  return 0;
}

// The real clock, read slowly: each look at it takes a millisecond, so that a waiter's look at
// the lock and its take-over lie that far apart (where a second waiter's moves fall between).
std::int64_t slow_now_ms() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
void real_sleep_ms(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
const platform::ClockHooks kSlow{slow_now_ms, real_sleep_ms};

int contend_scenario() {
  platform::set_clock_hooks(&kSlow);
  core::LockProtocol p;
  p.poll_ms = 0;
  p.tick_ms = 1;
  p.stale_ticks = 100;
  p.callbacks = false;
  const std::int64_t deadline = platform::monotonic_ms() + 20000;
  while (!platform::path_exists("go") && platform::monotonic_ms() < deadline) platform::sleep_ms(1);
  int result = -1;
  core::LockOutcome outcome;
  core::Lock_Acquire("zone.lck", result, p, &outcome);
  if (result == 2) platform::write_stdout("failure " + outcome.failure + "\n");
  const std::int64_t taken = platform::monotonic_ms();
  bool other = false;
  for (int i = 0; i < 10; ++i) {
    platform::sleep_ms(2);
    // A moment without the file is no other holder; another's bytes in it are.
    auto bytes = platform::read_file("zone.lck");
    if (bytes && *bytes != own_id()) other = true;
  }
  const std::int64_t given_up = platform::monotonic_ms();
  int released = -1;
  core::Lock_Release("zone.lck", released, p);
  say("result", result);
  say("taken", taken);
  say("given-up", given_up);
  say("other", other);
  say("released", released);
  return 0;
}

// The earlier build's clock for contend-early: the real one a hundred times faster (its
// windows of 10 seconds last 100 ms), read slowly as above.
std::int64_t fast_now_ms() { return slow_now_ms() * 100; }
void fast_sleep_ms(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::microseconds(ms * 10)); }
const platform::ClockHooks kFast{fast_now_ms, fast_sleep_ms};

int contend_early_scenario() {
  core::Profile profile;
  profile.early_lock = true;
  core::set_profile(profile);
  platform::set_clock_hooks(&kFast);
  const std::int64_t deadline = platform::monotonic_ms() + 2000000;
  while (!platform::path_exists("go") && platform::monotonic_ms() < deadline) platform::sleep_ms(100);
  int result = -1;
  core::Lock_Acquire("zone.lck", result);
  const std::int64_t taken = platform::monotonic_ms();
  // The earlier build's lock is empty: the file this process made is told by its identity.
  // A moment without the file is no other holder (another waiter that found this lock in the
  // place of the one it watched puts it back at once): it is looked at again.
  auto mine = platform::identity_of("zone.lck");
  for (int i = 0; !mine && i < 100; ++i) {
    platform::sleep_ms(10);  // 0.1 ms
    mine = platform::identity_of("zone.lck");
  }
  bool other = !mine;
  for (int i = 0; i < 10; ++i) {
    platform::sleep_ms(200);  // 2 ms
    auto now = platform::identity_of("zone.lck");
    if (now && mine && (now->device != mine->device || now->inode != mine->inode)) other = true;
  }
  const std::int64_t given_up = platform::monotonic_ms();
  int released = -1;
  if (!other) core::Lock_Release("zone.lck", released);
  say("result", result);
  say("taken", taken);
  say("given-up", given_up);
  say("other", other);
  say("released", released);
  return 0;
}

}  // namespace

int take_scenario(const std::string& name, bool early) {
  if (early) {
    core::Profile p;
    p.early_lock = true;
    core::set_profile(p);
  }
  int result = -1;
  core::Lock_Acquire(name, result);
  say("acquire", result);
  core::LockFile lock(name);
  say("held", lock.held());
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  say("pid", platform::process_id());
  std::string s = argv[1];
  int rc = 2;
  if ((s == "take" || s == "take-early") && argc == 3) platform::exit_process(take_scenario(argv[2], s == "take-early"));
  if (argc != 2) return 2;
  if (s == "verbose") rc = verbose_scenario();
  else if (s == "verbose-early") rc = verbose_early_scenario();
  else if (s == "fallback") rc = fallback_scenario();
  else if (s == "early-fallback") rc = early_fallback_scenario();
  else if (s == "hold") rc = hold_scenario();
  else if (s == "contend") rc = contend_scenario();
  else if (s == "contend-early") rc = contend_early_scenario();
  platform::exit_process(rc);
}
