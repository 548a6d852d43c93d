// Lock files: the lock protocol of both builds, on a replaced clock whose sleep advances the
// fake time (and can touch or remove the lock file at chosen fake times, to play a live or a
// departing owner), plus one real-time test with a second process.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <atomic>
#include <map>
#include <sstream>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "core/ident.h"
#include "core/lock.h"
#include "core/profile.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "tools/testkit/fault_sweep.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("lock_test.cpp ZLM")

using namespace core;

namespace {

// The replaced clock.
std::int64_t g_now = 0;
std::int64_t g_limit = 0;
std::vector<std::int64_t> g_sleeps;
std::function<void()> g_on_sleep;  // runs after each sleep, at the new fake time
std::function<void()> g_on_now;    // runs at each look at the clock

std::int64_t fake_now() {
  if (g_on_now) g_on_now();
  return g_now;
}
void fake_sleep(std::int64_t ms) {
  g_sleeps.push_back(ms);
  g_now += ms;
  if (g_now > g_limit) {
    std::fprintf(stderr, "the fake clock ran past its limit: the wait never ends\n");
    std::abort();
  }
  if (g_on_sleep) g_on_sleep();
}
const platform::ClockHooks kFakeClock{fake_now, fake_sleep};

std::int64_t sec(std::int64_t ms) { return ms / 1000; }

// A lock's bytes: the process id and a zero byte, then the host's name and a zero byte.
std::string host() { return platform::host_name().value_or(std::string()); }
std::string id_bytes(long pid, const std::string& on_host) {
  std::string b = std::to_string(pid) + std::string(1, '\0');
  if (!on_host.empty()) b += on_host + std::string(1, '\0');
  return b;
}
std::string id_bytes(long pid) { return id_bytes(pid, host()); }
std::string own_id() { return id_bytes(platform::process_id()); }
std::string foreign_id() { return id_bytes(platform::process_id() + 1); }
// Our process id as another host's process has it.
std::string other_hosts_id() { return id_bytes(platform::process_id(), host() + "-other"); }

constexpr std::int64_t kOldTime = 1600000000;  // the time stamp of an abandoned lock

// Callback records: (fake time, seconds argument).
std::vector<std::pair<std::int64_t, int>> g_calls;
int g_abort_at = 0;  // the call count at which the callback asks to abort (0: never)
int record_call(void* user, const char* name, int seconds) {
  EXPECT_EQ(user, &g_calls);
  EXPECT_NE(name, nullptr);
  g_calls.emplace_back(g_now, seconds);
  return g_abort_at != 0 && int(g_calls.size()) == g_abort_at;
}
std::vector<int> call_seconds() {
  std::vector<int> s;
  for (auto& c : g_calls) s.push_back(c.second);
  return s;
}

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override { start_at(0); }
  void TearDown() override {
    platform::set_clock_hooks(nullptr);
    g_on_sleep = nullptr;
    g_on_now = nullptr;
    Lock_Setcallback(nullptr, nullptr);
    Lock_Setwaitcallback(nullptr, nullptr);
    set_profile(Profile{});
  }
  void start_at(std::int64_t ms) {
    g_now = ms;
    g_limit = ms + 600 * 1000;
    g_sleeps.clear();
    g_calls.clear();
    g_abort_at = 0;
    platform::set_clock_hooks(&kFakeClock);
  }
  void early_build() {
    Profile p;
    p.early_lock = true;
    set_profile(p);
  }
  std::string name(const std::string& file) const { return dir.sys() + "\\" + file; }
  std::string path(const std::string& file) const { return dir.file(file); }
  void put(const std::string& file, const std::string& bytes, std::int64_t mtime = kOldTime) {
    ASSERT_TRUE(testkit::write_bytes(path(file), bytes));
    ASSERT_TRUE(platform::set_modification_time(path(file), mtime));
  }
  std::int64_t mtime(const std::string& file) const {
    auto info = platform::stat_path(path(file));
    return info ? info->mtime : -1;
  }
  // Watches the lock file after every sleep and notes the first fake time at which the
  // foreign lock was gone (the pass that removed it ran one sleep earlier).
  void watch_removal(const std::string& file, std::int64_t& gone_at) {
    gone_at = -1;
    std::string p = path(file);
    g_on_sleep = [p, &gone_at] {
      if (gone_at < 0 && testkit::read_bytes(p) != foreign_id()) gone_at = g_now;
    };
  }

  testkit::TempDir dir;
};

// ---------------------------------------------------------------- one attempt

TEST_F(LockTest, TryCreatesTheLockWithOurIdAndTellsBusyLocks) {
  ASSERT_TRUE(platform::make_directory(path("adir.lck")));
  put("own.lck", own_id());
  put("foreign.lck", foreign_id());
  put("empty.lck", "");
  put("garbage.lck", "not an id");
  struct Case {
    const char* file;
    int expected;  // 0: taken, -1 busy, -2 failed
    std::string content_after;
  } cases[] = {
      {"fresh.lck", 0, own_id()},
      {"own.lck", 0, own_id()},
      {"foreign.lck", -1, foreign_id()},
      {"empty.lck", -1, ""},
      {"garbage.lck", -1, "not an id"},
      {"adir.lck", -1, ""},
      {"nodir\\x.lck", -2, ""},
  };
  for (const Case& c : cases) {
    int r = Lock_Try(name(c.file));
    if (c.expected == 0) EXPECT_GE(r, 0) << c.file;
    else EXPECT_EQ(r, c.expected) << c.file;
    if (std::string(c.file) != "adir.lck" && c.expected != -2) {
      EXPECT_EQ(testkit::read_bytes(path(c.file)), c.content_after) << c.file;
    }
  }
  EXPECT_FALSE(testkit::exists(path("nodir")));
  // The file made by the lock is the id in decimal and one zero byte, the host's name and a
  // zero byte, nothing else.
  ASSERT_FALSE(host().empty());
  EXPECT_EQ(testkit::hex(testkit::read_bytes(path("fresh.lck"))),
            testkit::hex(std::to_string(platform::process_id()) + std::string(1, '\0') + host() +
                         std::string(1, '\0')));
}

// A lock whose id cannot be written is not left behind as an empty (busy) lock: it is
// removed and the attempt fails at once, without waiting for the time-out.
TEST_F(LockTest, ALockWhoseIdCannotBeWrittenIsRemovedAndFails) {
  for (int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    {
      testkit::FaultGuard full(platform::FaultKind::write, dir.path(), 1, error);
      EXPECT_EQ(Lock_Try(name("w.lck")), -2);
      EXPECT_FALSE(testkit::exists(path("w.lck")));
      int result = -1;
      Lock_Acquire(name("w.lck"), result);
      EXPECT_EQ(result, 2);
      EXPECT_FALSE(testkit::exists(path("w.lck")));
      EXPECT_TRUE(g_sleeps.empty());
    }
    int result = -1;
    EXPECT_NE(Lock_Acquire(name("w.lck"), result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(testkit::read_bytes(path("w.lck")), own_id());
    ASSERT_TRUE(platform::remove_file(path("w.lck")));
  }
}

TEST_F(LockTest, VerifyGivesTheTimeOnlyForALockHoldingThePid) {
  const long pid = platform::process_id();
  put("own.lck", own_id(), 1700000123);
  put("foreign.lck", foreign_id(), 1700000123);
  put("empty.lck", "", 1700000123);
  EXPECT_EQ(Lock_Verify(name("own.lck"), pid), 1700000123);
  EXPECT_EQ(Lock_Verify(name("own.lck"), pid + 1), 0);
  EXPECT_EQ(Lock_Verify(name("foreign.lck"), pid), 0);
  EXPECT_EQ(Lock_Verify(name("empty.lck"), pid), 0);
  EXPECT_EQ(Lock_Verify(name("missing.lck"), pid), 0);
}

// ---------------------------------------------------------------- acquire, current build

TEST_F(LockTest, AFreeLockIsTakenAtOnce) {
  int result = -1;
  std::int64_t t = Lock_Acquire(name("zone.lck"), result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(testkit::read_bytes(path("zone.lck")), own_id());
  EXPECT_EQ(t, mtime("zone.lck"));
  EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(LockTest, ALockHoldingOurOwnIdIsTakenAtOnce) {
  put("zone.lck", own_id(), 1700000000);
  int result = -1;
  std::int64_t t = Lock_Acquire(name("zone.lck"), result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(t, 1700000000);
  EXPECT_EQ(testkit::read_bytes(path("zone.lck")), own_id());
  EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(LockTest, AnUnchangedLockIsTakenOverAfterMoreThanNineWholeSeconds) {
  // Whole seconds of the clock: however far into its second the wait starts, the take-over
  // comes at the first pass whose second is 10 after the starting one.
  for (std::int64_t start : {0, 700, 999, 123456}) {
    SCOPED_TRACE(start);
    start_at(start);
    put("zone.lck", foreign_id());
    std::int64_t gone_at;
    watch_removal("zone.lck", gone_at);
    int result = -1;
    std::int64_t t = Lock_Acquire(name("zone.lck"), result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(testkit::read_bytes(path("zone.lck")), own_id());
    EXPECT_EQ(t, mtime("zone.lck"));
    ASSERT_GE(gone_at, 0);
    std::int64_t removal_pass = gone_at - 200;
    EXPECT_EQ(sec(removal_pass) - sec(start), 10);
    EXPECT_EQ(sec(removal_pass - 200) - sec(start), 9);  // the pass before still waited
    EXPECT_GT(removal_pass - start, 9000);
    for (std::int64_t s : g_sleeps) EXPECT_EQ(s, 200);
  }
}

TEST_F(LockTest, ALockWhoseTimeKeepsChangingIsWaitedForAsLongAsItChanges) {
  put("zone.lck", foreign_id());
  // A live owner touches its lock at every new fake second until 30 s, then dies.
  std::string p = path("zone.lck");
  std::int64_t last_touch = -1, touched_second = -1, gone_at = -1;
  bool touch_failed = false;
  g_on_sleep = [&] {
    if (gone_at < 0 && testkit::read_bytes(p) != foreign_id()) gone_at = g_now;
    if (g_now <= 30000 && sec(g_now) != touched_second && gone_at < 0) {
      touched_second = sec(g_now);
      touch_failed |= !platform::set_modification_time(p, kOldTime + touched_second);
      last_touch = g_now;
    }
  };
  int result = -1;
  Lock_Acquire(name("zone.lck"), result);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(touch_failed);  // the lock stayed the owner's while it was touched
  EXPECT_EQ(last_touch, 30000);
  ASSERT_GE(gone_at, 0);
  EXPECT_EQ(sec(gone_at - 200) - sec(last_touch), 10);
  EXPECT_EQ(testkit::read_bytes(p), own_id());
}

TEST_F(LockTest, ALockReleasedByItsOwnerIsTakenNormally) {
  put("zone.lck", foreign_id(), kOldTime);
  std::string p = path("zone.lck");
  g_on_sleep = [&] {
    if (g_now == 3000) platform::remove_file(p);
  };
  int result = -1;
  std::int64_t t = Lock_Acquire(name("zone.lck"), result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g_now, 3000);  // taken at the first pass after the owner's release
  EXPECT_EQ(testkit::read_bytes(p), own_id());
  EXPECT_EQ(t, mtime("zone.lck"));
}

TEST_F(LockTest, ALockInAMissingDirectoryFails) {
  Lock_Setcallback(record_call, &g_calls);
  int result = -1;
  EXPECT_EQ(Lock_Acquire(name("nodir\\zone.lck"), result), 0);
  EXPECT_EQ(result, 2);
  EXPECT_FALSE(testkit::exists(path("nodir")));
  EXPECT_EQ(call_seconds(), std::vector<int>({-2}));
}

TEST_F(LockTest, ANameLongerThan256CharactersIsRefusedNotCut) {
  for (bool early : {false, true}) {
    SCOPED_TRACE(early);
    if (early) early_build();
    std::string base = name("");
    std::string n256 = base + std::string(256 - base.size() - 4, early ? 'e' : 'c') + ".lck";
    ASSERT_EQ(n256.size(), 256u);
    std::string n257 = base + "x" + n256.substr(base.size());
    int result = -1;
    Lock_Acquire(n257, result);
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(testkit::exists(platform::to_native(n257)));
    EXPECT_FALSE(testkit::exists(platform::to_native(n257.substr(0, 256))));
    Lock_Acquire(n256, result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(testkit::exists(platform::to_native(n256)));
  }
}

// ---------------------------------------------------------------- the acquire callback

TEST_F(LockTest, TheCallbackRunsOncePerClockSecondNeverAtTheFirstPassAndLastWithTheResult) {
  for (std::int64_t start : {0, 700}) {
    SCOPED_TRACE(start);
    start_at(start);
    put("zone.lck", foreign_id());
    Lock_Setcallback(record_call, &g_calls);
    int result = -1;
    Lock_Acquire(name("zone.lck"), result);
    ASSERT_EQ(result, 1);
    // Seconds 1 to 10 while waiting (the time is unchanged, so t1 - t0 is the whole wait),
    // then the final call with the negated result.
    EXPECT_EQ(call_seconds(), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1}));
    for (std::size_t i = 0; i + 1 < g_calls.size(); ++i) {
      EXPECT_GT(g_calls[i].first, start);  // never at the first pass
      EXPECT_EQ(sec(g_calls[i].first) - sec(start), g_calls[i].second);
      if (i > 0) {
        EXPECT_GT(sec(g_calls[i].first), sec(g_calls[i - 1].first));
      }
    }
  }
}

TEST_F(LockTest, ANonZeroCallbackAbortsWithResult3) {
  put("zone.lck", foreign_id());
  Lock_Setcallback(record_call, &g_calls);
  g_abort_at = 3;
  int result = -1;
  std::int64_t t = Lock_Acquire(name("zone.lck"), result);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(t, kOldTime);  // not taken: the last time seen
  EXPECT_EQ(call_seconds(), std::vector<int>({1, 2, 3, -3}));
  EXPECT_EQ(testkit::read_bytes(path("zone.lck")), foreign_id());
}

TEST_F(LockTest, ALockTakenAtOnceGivesOnlyTheFinalCall) {
  Lock_Setcallback(record_call, &g_calls);
  int result = -1;
  Lock_Acquire(name("zone.lck"), result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(call_seconds(), std::vector<int>({0}));
}

// ---------------------------------------------------------------- validity

TEST_F(LockTest, IsvalidComparesTheLockTimeWithTheTimeAcquireReturned) {
  int result = -1;
  std::int64_t t = Lock_Acquire(name("zone.lck"), result);
  ASSERT_EQ(result, 0);
  ASSERT_NE(t, 0);
  EXPECT_EQ(Lock_Isvalid(name("zone.lck"), t), 1);
  EXPECT_EQ(Lock_Isvalid(name("zone.lck"), 0), 0);
  struct Case {
    std::int64_t offset;
    int expected;
  } cases[] = {{-100, 1}, {0, 1}, {5, 1}, {6, 0}, {60, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::set_modification_time(path("zone.lck"), t + c.offset));
    EXPECT_EQ(Lock_Isvalid(name("zone.lck"), t), c.expected) << c.offset;
    EXPECT_EQ(Lock_Isvalid(name("zone.lck"), 0), 0) << c.offset;
  }
  EXPECT_EQ(Lock_Isvalid(name("missing.lck"), t), 0);
}

// ---------------------------------------------------------------- release

TEST_F(LockTest, ReleaseRemovesOnlyALockThatIsStillOurs) {
  put("own.lck", own_id());
  put("foreign.lck", foreign_id());
  put("empty.lck", "");
  struct Case {
    const char* file;
    int expected;
    bool stays;
  } cases[] = {
      {"own.lck", 1, false},
      {"foreign.lck", 2, true},  // taken over by another process since: not ours to remove
      {"empty.lck", 2, true},
      {"missing.lck", 2, false},
  };
  for (const Case& c : cases) {
    int result = -1;
    Lock_Release(name(c.file), result);
    EXPECT_EQ(result, c.expected) << c.file;
    EXPECT_EQ(testkit::exists(path(c.file)), c.stays) << c.file;
  }
  EXPECT_EQ(testkit::read_bytes(path("foreign.lck")), foreign_id());
}

TEST_F(LockTest, ReleaseAfterATakeOverLeavesTheNewOwnersLock) {
  int result = -1;
  Lock_Acquire(name("zone.lck"), result);
  ASSERT_EQ(result, 0);
  // Another process takes the lock over and re-creates it with its own id.
  put("zone.lck", foreign_id());
  Lock_Release(name("zone.lck"), result);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(testkit::read_bytes(path("zone.lck")), foreign_id());
}

// ---------------------------------------------------------------- who holds a lock

// Our process id is another process's on another host sharing the zone: a lock that names
// another host is never ours; one that names no host (made before locks carried the host)
// still is.
TEST_F(LockTest, ALockWithOurPidAndAnotherHostIsAnotherProcesss) {
  const long pid = platform::process_id();
  const std::string pid_only = id_bytes(pid, "");
  struct Case {
    const char* what;
    std::string bytes;
    bool ours;
  } cases[] = {
      {"ours", own_id(), true},
      {"our pid, no host", pid_only, true},
      {"our pid, another host", other_hosts_id(), false},
      {"our pid, a host of which ours is the start", id_bytes(pid, host().substr(0, host().size() - 1)), false},
      {"another pid, our host", foreign_id(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("zone.lck", c.bytes, 1700000000);
    if (c.ours) EXPECT_GE(Lock_Try(name("zone.lck")), 0);
    else EXPECT_EQ(Lock_Try(name("zone.lck")), -1);
    EXPECT_EQ(Lock_Verify(name("zone.lck"), pid), c.ours ? 1700000000 : 0);
    EXPECT_EQ(Lock_Isvalid(name("zone.lck"), 1700000000), c.ours ? 1 : 0);
    EXPECT_EQ(Lock_Isrecent(name("zone.lck"), 1700000000), 1) << "the time alone";
    EXPECT_EQ(testkit::read_bytes(path("zone.lck")), c.bytes) << "Lock_Try leaves it as it is";
    int result = -1;
    Lock_Release(name("zone.lck"), result);
    EXPECT_EQ(result, c.ours ? 1 : 2);
    EXPECT_EQ(testkit::exists(path("zone.lck")), !c.ours);
  }
}

// A lock taken over and made anew within the second the owner took it has the owner's time:
// the id tells them apart.
TEST_F(LockTest, IsvalidTellsALockMadeAnewInTheSameSecondByItsId) {
  int result = -1;
  const std::int64_t t = Lock_Acquire(name("zone.lck"), result);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(Lock_Isvalid(name("zone.lck"), t), 1);
  put("zone.lck", foreign_id(), t);
  EXPECT_EQ(Lock_Isvalid(name("zone.lck"), t), 0);
  EXPECT_EQ(Lock_Isrecent(name("zone.lck"), t), 1);
  // The earlier build's locks hold no id: there the time alone counts.
  early_build();
  EXPECT_EQ(Lock_Isvalid(name("zone.lck"), t), 1);
}

// A protocol of its own checks its own id.
TEST_F(LockTest, IsvalidOfAProtocolChecksItsId) {
  LockProtocol p;
  p.id = "hA 12";
  put("demons.lck", std::string("hA 12\0", 6), 1700000000);
  EXPECT_EQ(Lock_Isvalid(name("demons.lck"), 1700000000, p), 1);
  p.id = "hA 1";
  EXPECT_EQ(Lock_Isvalid(name("demons.lck"), 1700000000, p), 0);
  EXPECT_EQ(Lock_Isvalid(name("demons.lck"), 0, p), 0);
}

// The waiter that watched an abandoned lock takes away only that file: one put in its place
// since, even with the same time stamp, is another lock and is watched anew.
TEST_F(LockTest, ALockReplacedWithTheSameTimeIsWatchedAnew) {
  put("zone.lck", foreign_id());
  const std::string p = path("zone.lck");
  bool replaced = false;
  g_on_sleep = [&] {
    if (!replaced && g_now >= 5000) {
      // Another process's lock, made after the first was released: the same time stamp.
      put("new.lck", id_bytes(platform::process_id() + 2));
      ASSERT_TRUE(platform::rename_path(path("new.lck"), p));
      replaced = true;
    }
  };
  int result = -1;
  Lock_Acquire(name("zone.lck"), result);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(replaced);
  EXPECT_GE(sec(g_now) - 5, 10) << "the second lock was watched for its own 10 seconds";
  EXPECT_EQ(testkit::read_bytes(p), own_id());
  // Nothing is left beside the lock.
  std::vector<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>({"zone.lck"}));
}

// Another waiter that took the abandoned lock over and made its own between this waiter's
// last look and its take-over: the file taken away is not the one watched, so it is put back
// under its name unchanged, watched anew and taken over only once it has been left alone for
// the whole time.
TEST_F(LockTest, ALockMadeBetweenTheLastLookAndTheTakeOverIsPutBack) {
  put("zone.lck", foreign_id());
  const std::string p = path("zone.lck");
  const std::string theirs = id_bytes(platform::process_id() + 2);
  std::int64_t replaced_at = -1;
  // The look at the clock that follows the last look at the lock, in the pass of the take-over.
  g_on_now = [&] {
    if (replaced_at < 0 && g_now >= 10000) {
      ASSERT_TRUE(testkit::write_bytes(path("theirs.tmp"), theirs));
      ASSERT_TRUE(platform::rename_path(path("theirs.tmp"), p));
      replaced_at = g_now;
    }
  };
  std::int64_t back_at = -1;
  g_on_sleep = [&] {
    if (replaced_at >= 0 && back_at < 0) back_at = testkit::read_bytes(p) == theirs ? g_now : -2;
  };
  int result = -1;
  Lock_Acquire(name("zone.lck"), result);
  EXPECT_EQ(result, 1);
  ASSERT_GE(replaced_at, 0);
  EXPECT_EQ(back_at, replaced_at + 200) << "their lock was back under its name after the pass";
  EXPECT_GE(sec(g_now) - sec(replaced_at), 10) << "and watched for the whole time before it was taken over";
  EXPECT_EQ(testkit::read_bytes(p), own_id());
  std::vector<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>({"zone.lck"}));
}

// A directory in the lock's place is busy until the take-over, which reports it.
TEST_F(LockTest, ADirectoryInTheLocksPlaceIsReportedAtTheTakeOver) {
  ASSERT_TRUE(platform::make_directory(path("zone.lck")));
  LockProtocol p;
  LockOutcome outcome;
  int result = -1;
  Lock_Acquire(name("zone.lck"), result, p, &outcome);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(outcome.failure, "a directory stands in its place");
  EXPECT_EQ(sec(g_now), 10);
  EXPECT_TRUE(platform::is_directory(path("zone.lck")));
}

// ---------------------------------------------------------------- waiting for a file to go

TEST_F(LockTest, WaitgoneWithANegativeTimeOutRemovesTheFileAfter10Seconds) {
  for (std::int64_t start : {0, 700}) {
    SCOPED_TRACE(start);
    start_at(start);
    put("demon.lck", foreign_id());
    std::int64_t gone_at;
    watch_removal("demon.lck", gone_at);
    int result = -1;
    Lock_Waitgone(name("demon.lck"), result, -1);
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(testkit::exists(path("demon.lck")));
    // Removed at the pass whose clock second is 10 after the start, so after the last sleep.
    EXPECT_EQ(gone_at, -1);
    EXPECT_EQ(sec(g_now) - sec(start), 10);
    EXPECT_EQ(sec(g_now - 200) - sec(start), 9);
  }
}

TEST_F(LockTest, WaitgoneResults) {
  std::string p = path("demon.lck");
  // Gone by itself at +2 s.
  put("demon.lck", foreign_id());
  g_on_sleep = [&] {
    if (g_now == 2000) platform::remove_file(p);
  };
  int result = -1;
  Lock_Waitgone(name("demon.lck"), result, -1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g_now, 2000);
  g_on_sleep = nullptr;

  // A given time-out of 3 seconds.
  start_at(0);
  put("demon.lck", foreign_id());
  Lock_Waitgone(name("demon.lck"), result, 3);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(sec(g_now), 3);
  EXPECT_FALSE(testkit::exists(p));

  // Not there at all.
  start_at(0);
  Lock_Setwaitcallback(record_call, &g_calls);
  Lock_Waitgone(name("demon.lck"), result, -1);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(g_sleeps.empty());
  EXPECT_EQ(call_seconds(), std::vector<int>({0}));
}

// What cannot be removed ends the wait at its time-out with result 2, in both builds: a
// directory in the lock's place, a file whose removal fails.
TEST_F(LockTest, WaitgoneReportsWhatItCannotRemoveAtItsTimeOut) {
  ASSERT_TRUE(platform::make_directory(path("dir.lck")));
  for (bool early : {false, true}) {
    SCOPED_TRACE(early);
    if (early) early_build();
    for (int timeout : {-1, 0, 3}) {
      SCOPED_TRACE(timeout);
      start_at(0);
      int result = -1;
      Lock_Waitgone(name("dir.lck"), result, timeout);
      EXPECT_EQ(result, 2);
      EXPECT_EQ(sec(g_now), timeout < 0 ? 10 : timeout);
      EXPECT_TRUE(platform::is_directory(path("dir.lck")));
    }
    start_at(0);
    put("demon.lck", foreign_id());
    {
      testkit::FaultGuard refused(platform::FaultKind::unlink, dir.path(), 1, EACCES, true);
      int result = -1;
      Lock_Waitgone(name("demon.lck"), result, 2);
      EXPECT_EQ(result, 2);
      EXPECT_EQ(sec(g_now), 2);
    }
    EXPECT_TRUE(testkit::exists(path("demon.lck")));
    ASSERT_TRUE(platform::remove_file(path("demon.lck")));
  }
}

// After its time-out the wait removes the file once and ends: a file that another process
// keeps making anew (real clock, a thread playing the other process) is not removed again
// and again.
TEST(LockWaitgone, AFileMadeAnewIsRemovedOnceAndTheWaitEnds) {
  testkit::TempDir dir;
  const std::string lock = dir.file("demon.lck");
  ASSERT_TRUE(testkit::write_bytes(lock, foreign_id()));
  std::atomic<bool> stop{false};
  std::atomic<long> made{0};
  std::thread maker([&] {
    while (!stop) {
      if (!testkit::exists(lock) && testkit::write_bytes(lock, foreign_id())) ++made;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const std::int64_t t0 = platform::monotonic_ms();
  int result = -1;
  Lock_Waitgone(dir.sys() + "\\demon.lck", result, 1);
  const std::int64_t took = platform::monotonic_ms() - t0;
  const long made_during = made;
  stop = true;
  maker.join();
  EXPECT_EQ(result, 1);
  EXPECT_LT(took, 3000);  // the time-out (one whole second of the clock), then at once
  EXPECT_LE(made_during, 1) << "removed once, never again";
  // A directory on the real clock: the same bound.
  ASSERT_TRUE(platform::make_directory(dir.file("dir.lck")));
  const std::int64_t t1 = platform::monotonic_ms();
  Lock_Waitgone(dir.sys() + "\\dir.lck", result, 1);
  EXPECT_EQ(result, 2);
  EXPECT_LT(platform::monotonic_ms() - t1, 3000);
}

TEST_F(LockTest, TheWaitCallbackRunsOncePerSecondAndCanAbort) {
  put("demon.lck", foreign_id());
  Lock_Setwaitcallback(record_call, &g_calls);
  int result = -1;
  Lock_Waitgone(name("demon.lck"), result, -1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(call_seconds(), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, -1}));

  start_at(0);
  put("demon.lck", foreign_id());
  g_abort_at = 2;
  Lock_Waitgone(name("demon.lck"), result, -1);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(call_seconds(), std::vector<int>({1, 2, -3}));
  EXPECT_TRUE(testkit::exists(path("demon.lck")));
  // The acquire callback is another setting.
  Lock_Setwaitcallback(nullptr, nullptr);
  Lock_Setcallback(record_call, &g_calls);
  g_calls.clear();
  Lock_Waitgone(name("demon.lck"), result, 0);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(g_calls.empty());
}

// ---------------------------------------------------------------- the earlier build

TEST_F(LockTest, EarlyBuildMakesAnEmptyLockWithoutVerificationOrCallback) {
  early_build();
  Lock_Setcallback(record_call, &g_calls);
  int result = -1;
  std::int64_t t = Lock_Acquire(name("zone.lck"), result);
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(testkit::exists(path("zone.lck")));
  EXPECT_EQ(testkit::read_bytes(path("zone.lck")), "");
  EXPECT_EQ(t, mtime("zone.lck"));
  EXPECT_EQ(Lock_Isvalid(name("zone.lck"), t), 1);
  // Its own empty lock is busy to it as well.
  EXPECT_EQ(Lock_Try(name("zone.lck")), -1);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(LockTest, AnEmptyLockOfTheEarlyBuildIsBusyToTheCurrentOne) {
  early_build();
  int result = -1;
  Lock_Acquire(name("zone.lck"), result);
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(platform::set_modification_time(path("zone.lck"), kOldTime));
  set_profile(Profile{});
  EXPECT_EQ(Lock_Try(name("zone.lck")), -1);
  EXPECT_EQ(testkit::read_bytes(path("zone.lck")), "");
  Lock_Acquire(name("zone.lck"), result);
  EXPECT_EQ(result, 1);  // only as an abandoned lock
  EXPECT_EQ(sec(g_now - 200), 10);
  EXPECT_EQ(testkit::read_bytes(path("zone.lck")), own_id());
}

TEST_F(LockTest, EarlyBuildTakesOverAfterAWindowWithoutChangeAndPausesBetweenTries) {
  for (std::int64_t start : {0, 700}) {
    SCOPED_TRACE(start);
    start_at(start);
    early_build();
    put("outil7.lck", foreign_id());
    std::int64_t gone_at;
    watch_removal("outil7.lck", gone_at);
    int result = -1;
    std::int64_t t = Lock_Acquire(name("outil7.lck"), result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(testkit::read_bytes(path("outil7.lck")), "");
    EXPECT_EQ(t, mtime("outil7.lck"));
    ASSERT_GE(gone_at, 0);
    ASSERT_GE(g_sleeps.size(), 2u);
    std::int64_t removal_pass = gone_at - g_sleeps[g_sleeps.size() - 1];
    EXPECT_EQ(sec(removal_pass) - sec(start), 10);
    // No busy spin: every retry pauses briefly.
    for (std::int64_t s : g_sleeps) {
      EXPECT_GE(s, 10);
      EXPECT_LE(s, 50);
    }
  }
}

TEST_F(LockTest, EarlyBuildWaitsWhileTheTimeChangesWithinEachWindow) {
  early_build();
  put("outil7.lck", foreign_id());
  std::string p = path("outil7.lck");
  std::int64_t touched_second = -1, gone_at = -1;
  g_on_sleep = [&] {
    if (gone_at < 0 && testkit::read_bytes(p) != foreign_id()) gone_at = g_now;
    if (g_now <= 25000 && sec(g_now) != touched_second && gone_at < 0) {
      touched_second = sec(g_now);
      platform::set_modification_time(p, kOldTime + touched_second);
    }
  };
  int result = -1;
  Lock_Acquire(name("outil7.lck"), result);
  EXPECT_EQ(result, 1);
  // Windows [0,10), [10,20), [20,30) saw changes; [30,40) did not and ends with the removal.
  ASSERT_GE(gone_at, 0);
  EXPECT_EQ(sec(gone_at - 20), 40);
}

TEST_F(LockTest, EarlyBuildGivesUpOnALockThatIsGoneButCannotBeCreated) {
  early_build();
  // Its directory part is a plain file: the lock is absent, yet it cannot be created.
  put("plain", "x");
  int result = -1;
  Lock_Acquire(name("plain\\zone.lck"), result);
  EXPECT_EQ(result, 2);
  EXPECT_GT(g_now, 2000);
  EXPECT_LE(g_now, 2050);
}

TEST_F(LockTest, EarlyBuildTakesALockReleasedByItsOwner) {
  early_build();
  put("outil7.lck", "");
  std::string p = path("outil7.lck");
  g_on_sleep = [&] {
    if (g_now >= 3000) platform::remove_file(p);
  };
  int result = -1;
  Lock_Acquire(name("outil7.lck"), result);
  EXPECT_EQ(result, 0);
  EXPECT_GE(g_now, 3000);
  EXPECT_LE(g_now, 3050);
}

TEST_F(LockTest, EarlyBuildReleaseCannotCheckItsEmptyLocks) {
  early_build();
  put("empty.lck", "");
  put("foreign.lck", foreign_id());
  int result = -1;
  Lock_Release(name("empty.lck"), result);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(testkit::exists(path("empty.lck")));
  Lock_Release(name("foreign.lck"), result);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(testkit::exists(path("foreign.lck")));
  Lock_Release(name("missing.lck"), result);
  EXPECT_EQ(result, 2);
}

TEST_F(LockTest, EarlyBuildWaitgoneRemovesAfterTheTimeOutWithoutCallback) {
  early_build();
  put("demon.lck", "");
  Lock_Setwaitcallback(record_call, &g_calls);
  int result = -1;
  Lock_Waitgone(name("demon.lck"), result, -1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(sec(g_now), 10);
  EXPECT_FALSE(testkit::exists(path("demon.lck")));
  EXPECT_TRUE(g_calls.empty());
}

// ---------------------------------------------------------------- links in the lock's place

// A symbolic link where the lock file should be (dangling, to itself, to a file holding our
// own id, to a foreign lock) is refused by every routine at once, in both builds: never
// followed, never waited on (the fake clock aborts the test if a wait runs away), never
// removed, and the file it leads to is left as it was.
TEST_F(LockTest, ALinkInTheLocksPlaceIsRefusedAtOnceAndLeftAlone) {
  put("own.target", own_id());
  put("foreign.target", foreign_id());
  struct Case {
    const char* what;
    const char* target;  // relative to the folder; the link's own name for a self link
  } cases[] = {
      {"dangling", "nowhere.lck"},
      {"self", "self.lck"},
      {"to our own id", "own.target"},
      {"to a foreign lock", "foreign.target"},
  };
  for (bool early : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (early ? ", earlier build" : ""));
      start_at(0);
      if (early) early_build();
      else set_profile(Profile{});
      const std::string link = std::string(c.what[0] == 's' ? "self" : "link") + ".lck";
      const std::string target = c.what[0] == 's' ? link : c.target;
      std::filesystem::create_symlink(target, path(link));
      const std::string before = testkit::read_bytes(path(c.target));

      EXPECT_EQ(Lock_Try(name(link)), -2);
      int result = -1;
      EXPECT_EQ(Lock_Acquire(name(link), result), 0);
      EXPECT_EQ(result, 2);
      EXPECT_LE(g_now, 1000) << "refused without a wait";
      EXPECT_EQ(Lock_Verify(name(link), platform::process_id()), 0);
      EXPECT_EQ(Lock_Isvalid(name(link), kOldTime), 0);
      Lock_Release(name(link), result);
      EXPECT_EQ(result, 2);
      Lock_Waitgone(name(link), result, -1);
      EXPECT_EQ(result, 2);
      EXPECT_LE(g_now, 1000);
      LockFile held(name(link));
      EXPECT_FALSE(held.held());
      EXPECT_EQ(held.result(), 2);

      EXPECT_TRUE(platform::is_link(name(link))) << "the link stays";
      EXPECT_EQ(testkit::read_bytes(path(c.target)), before) << "its target is untouched";
      ASSERT_TRUE(std::filesystem::remove(path(link)));
    }
  }
}

// ---------------------------------------------------------------- a protocol of its own

// The settings of a caller with a lock of its own kind: its id text, its poll, its take-over
// age in milliseconds, no callback.
LockProtocol own_protocol() {
  LockProtocol p;
  p.id = "hostA 42";
  p.poll_ms = 50;
  p.tick_ms = 1;
  p.stale_ticks = 1500;
  p.trace_label = "ID hostA 42";
  p.id_word = "host";
  p.callbacks = false;
  return p;
}

TEST_F(LockTest, AProtocolOfItsOwnWritesItsIdPollsAtItsPeriodAndTakesOverAtItsAge) {
  Lock_Setcallback(record_call, &g_calls);
  const LockProtocol p = own_protocol();
  put("demons.lck", std::string("hostB 7\0", 8));
  int result = -1;
  LockOutcome outcome;
  const std::int64_t t = Lock_Acquire(name("demons.lck"), result, p, &outcome);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(testkit::read_bytes(path("demons.lck")), std::string("hostA 42\0", 9));
  EXPECT_EQ(t, mtime("demons.lck"));
  EXPECT_EQ(outcome.seen, kOldTime);
  EXPECT_EQ(outcome.failure, "");
  EXPECT_GE(g_now, 1500);
  EXPECT_LE(g_now, 1600);
  ASSERT_FALSE(g_sleeps.empty());
  for (std::int64_t s : g_sleeps) EXPECT_EQ(s, 50);
  EXPECT_TRUE(g_calls.empty()) << "no callback";
  // Held: taken at once again; an id that only begins ours is another's.
  EXPECT_EQ(Lock_Try(name("demons.lck"), p), 0);
  LockProtocol shorter = p;
  shorter.id = "hostA 4";
  EXPECT_EQ(Lock_Try(name("demons.lck"), shorter), -1);
  EXPECT_EQ(Lock_Verify(name("demons.lck"), shorter), 0);
  EXPECT_EQ(Lock_Verify(name("demons.lck"), p), t);
  // Released only by its own id.
  Lock_Release(name("demons.lck"), result);
  EXPECT_EQ(result, 2);
  Lock_Release(name("demons.lck"), result, shorter);
  EXPECT_EQ(result, 2);
  Lock_Release(name("demons.lck"), result, p);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(testkit::exists(path("demons.lck")));
}

TEST_F(LockTest, AProtocolOfItsOwnTellsWhyALockCannotBeTaken) {
  const LockProtocol p = own_protocol();
  std::filesystem::create_symlink("nowhere.lck", path("link.lck"));
  ASSERT_TRUE(platform::make_directory(path("dir.lck")));
  ASSERT_TRUE(platform::set_modification_time(path("dir.lck"), kOldTime));
  struct Case {
    const char* file;
    const char* failure;
    std::int64_t least_ms, most_ms;  // the wait
  } cases[] = {
      {"link.lck", "a symbolic link stands in its place", 0, 0},
      {"dir.lck", "a directory stands in its place", 1500, 1600},
      {"none/x.lck", "it cannot be created (No such file or directory)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    start_at(0);
    int result = -1;
    LockOutcome outcome;
    Lock_Acquire(name(c.file), result, p, &outcome);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_GE(g_now, c.least_ms);
    EXPECT_LE(g_now, c.most_ms);
    for (std::int64_t s : g_sleeps) EXPECT_EQ(s, 50);
  }
  EXPECT_TRUE(platform::is_link(name("link.lck")));
  EXPECT_TRUE(platform::is_directory(name("dir.lck")));
}

// ---------------------------------------------------------------- scenarios in a process

std::string first_line_pid(const std::string& out) {
  auto end = out.find('\n');
  return end == std::string::npos ? std::string() : out.substr(4, end - 4);
}

TEST(LockProcess, VerboseTracesOnStandardOutput) {
  testkit::TempDir dir;
  auto r = testkit::run("core_lock", {"verbose"}, {}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string pid = first_line_pid(r.out);
  ASSERT_FALSE(pid.empty());
  std::string expected = "pid " + pid + "\n" +
                         "\nstat error : nomfic = missing.lck\n\n"
                         "verify-missing 0\n"
                         "\nopen error : handle = -1 , nomfic = adir.lck\n\n"
                         "verify-directory 0\n"
                         "\nread error : nblu = 0\n\n"
                         "verify-empty 0\n"
                         "\nverif error : startpid = " +
                         pid +
                         " , lockpid = 777777777\n\n"
                         "verify-other 0\n"
                         "[Lock live.lck] 1000 -> 2000\n"
                         "TIME OUT [Lock live.lck] (2000 , 2000)\n"
                         "acquire 1\n"
                         "acquire-time-is-mtime 1\n"
                         "\nverif error : startpid = " +
                         pid + " , lockpid = " + pid +
                         " (host elsewhere)\n\n"
                         "verify-other-host 0\n"
                         "\nremove error : nomfic = adir.lck (Is a directory)\n\n"
                         "waitgone-directory 2\n"
                         "quiet-verify-missing 0\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

TEST(LockProcess, EarlyBuildTracesNothing) {
  testkit::TempDir dir;
  auto r = testkit::run("core_lock", {"verbose-early"}, {}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "pid " + first_line_pid(r.out) + "\nacquire 1\nsize 0\n");
}

TEST(LockProcess, ReleaseAndValidityFallBackOnTheBareNameOnlyForAMissingDirectory) {
  testkit::TempDir dir;
  auto r = testkit::run("core_lock", {"fallback"}, {}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string expected = "pid " + first_line_pid(r.out) + "\n" +
                         "try 0\n"
                         "isvalid-nodir 1\n"
                         "release-nodir-own 1\n"
                         "exists-x 0\n"
                         "release-nodir-foreign 2\n"
                         "exists-x 1\n"
                         "try 0\n"
                         "release-existing-dir 2\n"
                         "exists-y 1\n"
                         "isvalid-existing-dir 0\n"
                         "release-plain 1\n"
                         "exists-y 0\n"
                         "acquire-nodir 2\n"
                         "acquire-nodir-time 0\n"
                         "exists-z 0\n";
  EXPECT_EQ(r.out, expected);
}

TEST(LockProcess, EarlyBuildTakesALockOfAMissingDirectoryInTheCurrentOne) {
  testkit::TempDir dir;
  auto r = testkit::run("core_lock", {"early-fallback"}, {}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string expected = "pid " + first_line_pid(r.out) + "\n" +
                         "acquire-nodir 0\n"
                         "exists-y 1\n"
                         "size-y 0\n"
                         "time-is-mtime 1\n"
                         "isvalid-nodir 1\n"
                         "release-nodir 1\n"
                         "exists-y 0\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_FALSE(testkit::exists(dir.file("nodir")));
}

// The same in a process on the real clock, under a deadline: a program whose zone.lck or
// outil<n>.lck is a link ends its wait at once with the lock's error, whichever build it runs.
TEST(LockProcess, ALinkInTheLocksPlaceEndsTheWaitAtOnce) {
  struct Case {
    const char* scenario;
    const char* target;
  } cases[] = {
      {"take", "nowhere.lck"}, {"take", "zone.lck"}, {"take", "file.txt"},
      {"take-early", "nowhere.lck"}, {"take-early", "zone.lck"}, {"take-early", "file.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scenario) + " -> " + c.target);
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::write_bytes(dir.file("file.txt"), "text"));
    std::filesystem::create_symlink(c.target, dir.file("zone.lck"));
    // The deadline is far above the refusal (immediate) and far below a wait for ever.
    auto r = platform::run_capture({"/usr/bin/timeout", "-s", "KILL", "15", testkit::bin("core_lock"), c.scenario,
                                    "zone.lck"},
                                   {}, dir.path());
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;  // 137 when the deadline killed it
    EXPECT_EQ(r.out, "pid " + first_line_pid(r.out) + "\nacquire 2\nheld 0\n");
    EXPECT_EQ(testkit::read_bytes(dir.file("file.txt")), "text");
  }
}

// Two waiters of one abandoned lock, started together, again and again, in both builds: in
// every trial exactly one takes the abandoned lock over, the other takes it after the first
// released it, and neither sees another's lock in its place while it holds it.
std::map<std::string, long long> said(const std::string& out) {
  std::map<std::string, long long> m;
  std::istringstream in(out);
  std::string key;
  long long value;
  while (in >> key >> value) m[key] = value;
  return m;
}

TEST(LockProcess, OfTwoWaitersOfAnAbandonedLockExactlyOneHoldsItAtATime) {
  constexpr std::size_t kTrials = 200;
  for (const char* scenario : {"contend", "contend-early"}) {
  SCOPED_TRACE(scenario);
  testkit::run_cases(
      kTrials,
      [scenario](std::size_t trial) {
        SCOPED_TRACE(trial);
        testkit::TempDir dir;
        // The abandoned lock of a process of another host.
        ASSERT_TRUE(testkit::write_bytes(dir.file("zone.lck"), id_bytes(7, "elsewhere")));
        ASSERT_TRUE(platform::set_modification_time(dir.file("zone.lck"), kOldTime));
        platform::Child a = platform::start_child({testkit::bin("core_lock"), scenario}, {}, dir.path());
        platform::Child b = platform::start_child({testkit::bin("core_lock"), scenario}, {}, dir.path());
        ASSERT_GT(a.pid, 0);
        ASSERT_GT(b.pid, 0);
        ASSERT_TRUE(testkit::write_bytes(dir.file("go"), ""));
        platform::RunResult ra = platform::wait_child(a), rb = platform::wait_child(b);
        ASSERT_EQ(ra.exit_code, 0) << ra.out << ra.err;
        ASSERT_EQ(rb.exit_code, 0) << rb.out << rb.err;
        auto x = said(ra.out), y = said(rb.out);
        for (auto* w : {&x, &y}) {
          EXPECT_TRUE((*w)["result"] == 0 || (*w)["result"] == 1) << ra.out << rb.out;
          EXPECT_EQ((*w)["other"], 0) << ra.out << rb.out;
          EXPECT_EQ((*w)["released"], 1) << ra.out << rb.out;
        }
        EXPECT_EQ(x["result"] + y["result"], 1) << "one take-over: " << ra.out << rb.out;
        EXPECT_TRUE(x["given-up"] <= y["taken"] || y["given-up"] <= x["taken"])
            << "the holds overlap: " << ra.out << rb.out;
        std::vector<std::string> left;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>({"go"})) << "nothing left beside the lock";
      },
      4);
  }
}

// The one real-time test: a second process holds outil12345.lck for about 2 s; this one
// finds it busy, waits, and takes it once the other has released it.
int count_calls(void* user, const char*, int) {
  ++*static_cast<int*>(user);
  return 0;
}

TEST(LockProcess, TwoProcessesExcludeEachOtherAndHandOver) {
  testkit::TempDir dir;
  const std::string lock = dir.sys() + "\\outil12345.lck";
  platform::Child child = platform::start_child({testkit::bin("core_lock"), "hold"}, {}, dir.path());
  ASSERT_GT(child.pid, 0);
  const long child_pid = child.pid;
  const std::string child_id = id_bytes(child_pid);
  // Wait (real time, bounded) until the child holds the lock.
  bool held = false;
  for (int i = 0; i < 500 && !held; ++i) {
    held = testkit::read_bytes(dir.file("outil12345.lck")) == child_id;
    if (!held) platform::sleep_ms(10);
  }
  ASSERT_TRUE(held);
  EXPECT_EQ(Lock_Try(lock), -1);  // excluded while the child holds it

  int calls = 0;
  Lock_Setcallback(count_calls, &calls);
  int result = -1;
  std::int64_t t = Lock_Acquire(lock, result);
  Lock_Setcallback(nullptr, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_GE(calls, 2);  // waited across at least one clock second, then the final call
  EXPECT_EQ(testkit::read_bytes(dir.file("outil12345.lck")), own_id());
  EXPECT_EQ(Lock_Isvalid(lock, t), 1);

  platform::RunResult r = platform::wait_child(child);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "pid " + std::to_string(child_pid) + "\ntaken 0\nheld 1\nreleased 1\n");
  Lock_Release(lock, result);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(testkit::exists(dir.file("outil12345.lck")));
}

}  // namespace

TEST_F(LockTest, ALockFileHoldsTheLockForItsLife) {
  {
    LockFile lock(name("outil7.lck"));
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(lock.result(), 0);
    EXPECT_EQ(lock.time(), mtime("outil7.lck"));
    EXPECT_EQ(testkit::read_bytes(path("outil7.lck")), own_id());
  }
  EXPECT_FALSE(testkit::exists(path("outil7.lck"))) << "released at the end";
  LockFile again(name("outil7.lck"));
  ASSERT_TRUE(again.held());
  EXPECT_EQ(again.release(), 1);
  EXPECT_FALSE(again.held());
  EXPECT_EQ(again.release(), 2) << "nothing to release twice";
  EXPECT_FALSE(testkit::exists(path("outil7.lck")));
  // A name that cannot be a lock is never held.
  LockFile refused(std::string(kLockNameMax + 1, 'x'));
  EXPECT_FALSE(refused.held());
  EXPECT_EQ(refused.result(), 2);
}
