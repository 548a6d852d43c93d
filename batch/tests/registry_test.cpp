// The demon registry: the record's bytes against hand-made records, the file's life through
// the registry operations (run in a driver process, whose names are cached), contention of
// four processes, the take-over of a dead holder's lock on a replaced clock, the failures
// without a usable $ZLMCONF, and the exclusion's own operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batch/registry.h"
#include "batch/tests/peer.h"
#include "core/ident.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "tools/testkit/testkit.h"

ZLM_IDENT("registry_test.cpp ZLM")

namespace {

std::string local_name() { return peer::local_host(); }
std::string hand_record(const std::string& host, const std::string& port, const std::string& pid,
                        const std::string& start, const std::string& last, const std::string& state) {
  return peer::demon_record(host, port, pid, start, last, state);
}

std::string bytes_of(const batch::DemonListRecord& r) { return std::string(r.bytes.data(), r.bytes.size()); }

TEST(BatchRegistry, RecordBytesAtTheirOffsets) {
  EXPECT_EQ(testkit::hex(bytes_of(batch::MakeDemonRecord("hA", 3602, 4242, 1700000000, 1700000005, true))),
            testkit::hex(hand_record("hA", "3602", "4242", "1700000000", "1700000005", "Running")));
  // A five-digit port loses its terminator to the separator's blank.
  const batch::DemonListRecord r = batch::MakeDemonRecord("host-b", 36020, 7, 1, 2, false);
  EXPECT_EQ(testkit::hex(bytes_of(r)), testkit::hex(hand_record("host-b", "36020", "7", "1", "2", "Hanging")));
  EXPECT_EQ(r.bytes[42], ' ');
  EXPECT_EQ(r.port(), 36020);
  EXPECT_EQ(r.pid(), 7);
  EXPECT_EQ(r.start_time(), 1);
  EXPECT_EQ(r.last_time(), 2);
  EXPECT_EQ(r.host(), "host-b");
  EXPECT_EQ(r.state(), "Hanging");
  EXPECT_EQ(r.system(), "Windows");
  // A long host name is cut to 31 characters.
  EXPECT_EQ(batch::MakeDemonRecord(std::string(40, 'h'), 1, 1, 1, 1, true).host(), std::string(31, 'h'));
}

TEST(BatchRegistry, UniversalTimeText) {
  EXPECT_EQ(batch::UniversalTimeText(0), "Thu Jan  1 00:00:00 1970\n");
  EXPECT_EQ(batch::UniversalTimeText(951782400), "Tue Feb 29 00:00:00 2000\n");
  EXPECT_EQ(batch::UniversalTimeText(1798130675), "Thu Dec 24 16:44:35 2026\n");
  EXPECT_EQ(batch::CurrentTimeText().size(), 25u);
}

TEST(BatchRegistry, ExclusionOperations) {
  testkit::TempDir dir;
  const std::string lock = dir.file("demons.lck");
  EXPECT_EQ(batch::CreateLockFile(lock, "hA 12"), 0);
  EXPECT_EQ(testkit::read_bytes(lock), std::string("hA 12\0", 6));
  EXPECT_EQ(batch::CreateLockFile(lock, "hA 13"), -1);
  const long long mtime = platform::stat_path(lock)->mtime;
  EXPECT_EQ(batch::verif_newexclusion(lock, "hA 12"), mtime);
  EXPECT_EQ(batch::verif_newexclusion(lock, "hA 1"), 0);
  EXPECT_EQ(batch::check_lockfile(lock, 0), 0);
  EXPECT_EQ(batch::check_lockfile(lock, mtime), 1);
  EXPECT_EQ(batch::check_lockfile(lock, mtime + 100), 1);  // an older stamp counts too
  EXPECT_EQ(batch::check_lockfile(lock, mtime - 10), 0);
  // A lock that already holds the id is taken at once; the release removes it.
  int removed = 7;
  EXPECT_EQ(batch::start_newexclusion(lock, "hA 12", &removed), mtime);
  EXPECT_EQ(removed, 0);
  int result = 0;
  batch::end_newexclusion(lock, &result);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(testkit::exists(lock));
  EXPECT_EQ(batch::verif_newexclusion(lock, "hA 12"), 0);
  // Another holder's lock is never released: it stays, holding its id.
  EXPECT_EQ(batch::start_newexclusion(lock, "hA 12", &removed), 0);
  ASSERT_TRUE(testkit::write_bytes(lock, std::string("hB 99\0", 6)));
  batch::end_newexclusion(lock, &result);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(testkit::read_bytes(lock), std::string("hB 99\0", 6));
  ASSERT_TRUE(platform::remove_file(lock));
  // An id that only begins another's is not that id.
  ASSERT_TRUE(testkit::write_bytes(lock, std::string("hA 123\0", 7)));
  EXPECT_EQ(batch::CreateLockFile(lock, "hA 12"), -1);
  EXPECT_EQ(batch::verif_newexclusion(lock, "hA 12"), 0);
  ASSERT_TRUE(platform::remove_file(lock));
  // A lock that cannot be made for want of its directory.
  EXPECT_EQ(batch::CreateLockFile(dir.file("none/demons.lck"), "hA 12"), -2);
  removed = 7;
  EXPECT_EQ(batch::start_newexclusion(dir.file("none/demons.lck"), "hA 12", &removed), -1);
  EXPECT_EQ(removed, 0);
  // Free lock: taken at once, stamp 0.
  EXPECT_EQ(batch::start_newexclusion(lock, "hA 12", &removed), 0);
  EXPECT_TRUE(testkit::exists(lock));
  batch::end_newexclusion(lock, &result);
  EXPECT_FALSE(testkit::exists(lock));
}

class Registry : public ::testing::Test {
 protected:
  platform::RunResult run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    env.push_back("ZLMCONF=" + conf_.path());
    return testkit::run("batch_registry", args, env);
  }
  std::string out(const std::vector<std::string>& args) {
    platform::RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  std::string list_file() const { return conf_.file("demons.lst"); }
  std::string lock_file() const { return conf_.file("demons.lck"); }
  testkit::TempDir conf_;
};

TEST_F(Registry, FileLife) {
  const std::string host = local_name();
  EXPECT_EQ(out({"unregister", "-", "3602"}), "result -13\n");
  EXPECT_FALSE(testkit::exists(list_file()));

  EXPECT_EQ(out({"register", "111", "3602"}), "result 0\n");
  std::string file = testkit::read_bytes(list_file());
  ASSERT_EQ(file.size(), 249u);
  const std::string start = peer::text_at(file, 178, 20);
  EXPECT_EQ(testkit::hex(file), testkit::hex(hand_record(host, "3602", "111", start, start, "Running")));

  // The same port again: the old record is rewritten.
  EXPECT_EQ(out({"register", "222", "3602"}), "result 0\n");
  file = testkit::read_bytes(list_file());
  ASSERT_EQ(file.size(), 249u);
  EXPECT_EQ(peer::text_at(file, 46, 128), "222");

  // Another port: a second record; clearing the first keeps the file.
  EXPECT_EQ(out({"register", "333", "4000"}), "result 0\n");
  EXPECT_EQ(testkit::read_bytes(list_file()).size(), 498u);
  EXPECT_EQ(out({"unregister", "-", "3602"}), "result 0\n");
  file = testkit::read_bytes(list_file());
  ASSERT_EQ(file.size(), 498u);
  EXPECT_EQ(file.substr(0, 249), std::string(249, '\0'));
  EXPECT_EQ(peer::text_at(file, 249 + 37, 5), "4000");
  EXPECT_EQ(out({"unregister", "-", "3602"}), "result -21\n");
  EXPECT_EQ(out({"unregister", "otherhost", "4000"}), "result -21\n");

  // ReadDemonRecord skips the free record; the registry's lookups find the used one.
  const std::string listed = out({"list"});
  EXPECT_EQ(listed.substr(0, 8), "count 1\n");
  EXPECT_NE(listed.find(host + "|4000|333|"), std::string::npos) << listed;
  EXPECT_EQ(out({"query", host, "4000"}).substr(0, 8), "pid 333\n");
  EXPECT_EQ(out({"query", host, "3602"}), "pid -1\nlast -1\n");

  // A new record takes the free one.
  EXPECT_EQ(out({"register", "444", "5000"}), "result 0\n");
  file = testkit::read_bytes(list_file());
  ASSERT_EQ(file.size(), 498u);
  EXPECT_EQ(peer::text_at(file, 37, 5), "5000");

  // Two updates within a second: the last times differ by one.
  EXPECT_EQ(out({"update", "-", "5000", "0"}), "result 0\n");
  const long long l1 = std::atoll(peer::text_at(testkit::read_bytes(list_file()), 202, 20).c_str());
  EXPECT_EQ(out({"update", "-", "5000", "1"}), "result 0\n");
  file = testkit::read_bytes(list_file());
  const long long l2 = std::atoll(peer::text_at(file, 202, 20).c_str());
  EXPECT_EQ(l2, l1 + 1);
  EXPECT_EQ(peer::text_at(file, 226, 8), "Running");
  EXPECT_EQ(out({"update", "-", "7777", "1"}), "result -21\n");

  EXPECT_EQ(out({"unregister", "-", "4000"}), "result 0\n");
  EXPECT_EQ(out({"unregister", host, "5000"}), "result 0\n");
  EXPECT_FALSE(testkit::exists(list_file()));
  EXPECT_FALSE(testkit::exists(lock_file()));
}

TEST_F(Registry, TimesIdentityAndTraces) {
  // A process that has ended, and whose pid nobody has taken since.
  platform::Child gone = platform::start_child({"/bin/true"});
  const long dead = gone.pid;
  platform::wait_child(gone);
  const long long before = platform::wall_seconds();
  const platform::RunResult r = run({"misc", std::to_string(dead)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> v;
    std::string line;
    for (char c : r.out) {
      if (c == '\n') {
        v.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return v;
  }();
  const std::string lock = conf_.sys() + "\\demons.lck";
  ASSERT_EQ(lines.size(), 10u) << r.out;
  EXPECT_EQ(lines[0], "listtime 0");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "start(OpenDemonList) of " + lock);
  EXPECT_EQ(lines[3], "end(CloseDemonList) of " + lock);
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5].rfind("lockid " + local_name() + " ", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6], "alive 1 0");
  EXPECT_GE(std::atoll(lines[7].c_str() + 9), before);
  EXPECT_EQ(lines[8], "debug 1");
  EXPECT_EQ(lines[9], "debug 0");
  EXPECT_FALSE(testkit::exists(list_file()));
}

TEST_F(Registry, FourProcessesContend) {
  std::vector<platform::Child> children;
  for (int i = 0; i < 4; ++i)
    children.push_back(platform::start_child(
        {testkit::bin("batch_registry"), "churn", std::to_string(6000 + i), "50"}, {"ZLMCONF=" + conf_.path()}));
  for (platform::Child& c : children) {
    platform::RunResult r = platform::wait_child(c);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "done 50\n");  // never a torn or a missing record
  }
  EXPECT_FALSE(testkit::exists(list_file()));
  EXPECT_FALSE(testkit::exists(lock_file()));
}

TEST_F(Registry, DeadHoldersLockIsTakenOverAfterTenSeconds) {
  ASSERT_TRUE(testkit::write_bytes(lock_file(), std::string("deadhost 99999\0", 15)));
  const std::string r = out({"stale"});
  EXPECT_NE(r.find("removed 1\n"), std::string::npos) << r;
  EXPECT_NE(r.find("TIME OUT [ID "), std::string::npos) << r;
  EXPECT_NE(r.find("end 1\n"), std::string::npos) << r;
  const std::size_t at = r.find("waited ");
  ASSERT_NE(at, std::string::npos);
  const long long waited = std::atoll(r.c_str() + at + 7);
  EXPECT_GE(waited, 10000);
  EXPECT_LE(waited, 10300);
  EXPECT_FALSE(testkit::exists(lock_file()));
}

// What stands in the lock's place and can never be a lock: a dangling link, a link to
// itself, a directory. Each take ends within the take-over time with the reason on standard
// error, having slept between its tries (the waits are the scaled ones), and leaves the
// thing in place.
TEST_F(Registry, ALockThatCanNeverBeTakenEndsWithinTheTakeOverTime) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"dangling link", [](const std::string& at) { std::filesystem::create_symlink("gone/nowhere", at); },
       "a symbolic link stands in its place"},
      {"link to itself", [](const std::string& at) { std::filesystem::create_symlink("demons.lck", at); },
       "a symbolic link stands in its place"},
      {"directory", [](const std::string& at) { std::filesystem::create_directory(at); },
       "a directory stands in its place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir conf;
    const std::string lock = conf.file("demons.lck");
    c.make(lock);
    const platform::RunResult r = testkit::run("batch_registry", {"take", "20000"},
                                               {"ZLMCONF=" + conf.path(), "ZLM_BATCH_TIME_SCALE=20"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("hung"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("open 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Demon registry : lock "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("not taken (") + c.reason + ")"), std::string::npos) << r.err;
    const auto number = [&r](const std::string& key) {
      const std::size_t at = r.out.find(key + " ");
      return at == std::string::npos ? -1LL : std::atoll(r.out.c_str() + at + key.size() + 1);
    };
    const long long stale = number("stale");
    ASSERT_GT(stale, 0) << r.out;
    EXPECT_LE(number("wall"), stale + 2000) << r.out;
    EXPECT_GE(number("cpu"), 0) << r.out;
    EXPECT_LT(number("cpu"), 1000) << r.out;
    // Neither followed nor removed.
    EXPECT_TRUE(std::filesystem::symlink_status(lock).type() != std::filesystem::file_type::not_found);
    EXPECT_FALSE(testkit::exists(conf.file("gone")));
    EXPECT_FALSE(testkit::exists(conf.file("demons.lst")));
  }
}

TEST_F(Registry, NoUsableConfigurationDirectoryFailsAtOnce) {
  // An undefined variable in the names.
  platform::RunResult r = testkit::run("batch_registry", {"names"}, {"ZLMCONF="});
  EXPECT_EQ(r.out, "list none\nlock none\n");
  r = testkit::run("batch_registry", {"register", "1", "3602"}, {"ZLMCONF="});
  EXPECT_EQ(r.out, "result -12\n");
  r = testkit::run("batch_registry", {"open"}, {"ZLMCONF="});
  EXPECT_EQ(r.out, "open 0\nwaited 0\n");
  // A directory that does not exist: no spinning on a lock that can never be made.
  r = testkit::run("batch_registry", {"open"}, {"ZLMCONF=" + conf_.file("missing")});
  EXPECT_EQ(r.out, "open 0\nwaited 0\n");
  r = testkit::run("batch_registry", {"names"}, {"ZLMCONF=" + conf_.file("missing")});
  EXPECT_EQ(r.out, "list " + conf_.sys() + "\\missing\\demons.lst\nlock " + conf_.sys() + "\\missing\\demons.lck\n");
}

}  // namespace
