// The writers of stored files under a failure at every file call in turn (a full disk): the
// parameter file writer and a put into the zone store and into a tool store tell the
// failure and leave the file as it was or whole and new.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "platform/fs.h"
#include "platform/testing.h"
#include "tools/testkit/testkit.h"
#include "zonedata/params.h"
#include "zonedata/tests/store_fixtures.h"
#include "zonedata/toolstore.h"
#include "zonedata/zonestore.h"

using namespace zonedata;
using platform::FaultKind;

namespace {

constexpr FaultKind kKinds[] = {FaultKind::open, FaultKind::read, FaultKind::write, FaultKind::sync,
                                FaultKind::rename, FaultKind::unlink};

struct Sweep {
  std::function<void()> reset;        // puts the old file in place
  std::function<bool()> write;        // the write; true when it tells no failure
  std::function<std::string()> file;  // the stored file's bytes
  std::vector<std::string> leftovers; // files that must not stay behind
};

// Counts each kind of call in a clean write, then fails each call in turn.
void sweep(const Sweep& s) {
  s.reset();
  const std::string old = s.file();
  platform::clear_fault();
  ASSERT_TRUE(s.write());
  long counts[platform::kFaultKinds];
  for (FaultKind k : kKinds) counts[int(k)] = platform::fault_count(k);
  const std::string fresh = s.file();
  ASSERT_NE(fresh, old);
  ASSERT_GT(counts[int(FaultKind::write)], 0);
  for (FaultKind k : kKinds) {
    for (long n = 1; n <= counts[int(k)]; ++n) {
      SCOPED_TRACE(std::string(platform::fault_kind_name(k)) + " " + std::to_string(n));
      s.reset();
      bool told_nothing;
      {
        testkit::FaultGuard fault(k, "", n, ENOSPC, false);
        told_nothing = s.write();
      }
      const std::string now = s.file();
      EXPECT_TRUE(now == old || now == fresh) << testkit::hex(now.substr(0, 64));
      // A write that ends without telling a failure has written the new file.
      if (told_nothing) {
        EXPECT_EQ(now, fresh);
      }
      // A failed write, sync or rename never keeps the lock (a lock file that cannot be
      // read back or removed stays, as after a crash, for the next taker).
      if (k == FaultKind::write || k == FaultKind::sync || k == FaultKind::rename) {
        for (const std::string& f : s.leftovers) EXPECT_FALSE(testkit::exists(f)) << f;
      }
      for (const std::string& f : s.leftovers) platform::remove_file(f);
    }
  }
}

TEST(StoredFileFaults, TheParameterFileWriter) {
  testkit::TempDir dir;
  const std::string path = dir.file("outil3.par");
  OperationParameters old_set;
  old_set.value(1) = 1.0f;
  old_set.value(2) = 2.0f;
  Sweep s;
  s.reset = [&] {
    OperationParameters copy = old_set;
    ecoutf(path, copy);
  };
  s.write = [&] {
    OperationParameters set;
    set.value(1) = 1.0f;
    set.value(2) = 5.0f;
    ecoutf(path, set);
    return set.value(1) != 0.0f;  // 0: the writer's failure signal
  };
  s.file = [&] { return testkit::read_bytes(path); };
  sweep(s);
}

TEST(StoredFileFaults, APutIntoTheZoneStoreAndIntoAToolStore) {
  testkit::TempDir dir;
  zone_dir_set(dir.path());
  const std::string zone_file = storefix::StoreFile{}.add(storefix::text_body(' ', "31", "old text")).bytes();
  Sweep zone;
  zone.reset = [&] { ASSERT_TRUE(testkit::write_bytes(dir.file("zone.inf"), zone_file)); };
  zone.write = [&] {
    FileStatus st = 0;
    zone_put_key(st, 32, "new text");
    return st > 0;
  };
  zone.file = [&] { return testkit::read_bytes(dir.file("zone.inf")); };
  zone.leftovers = {dir.file("zone.lck")};
  sweep(zone);

  Sweep tool;
  tool.reset = [&] { ASSERT_TRUE(testkit::write_bytes(dir.file("outil7.inf"), zone_file)); };
  tool.write = [&] {
    FileStatus st = 0;
    journal_put_key(7, st, 32, "new text");
    return st > 0;
  };
  tool.file = [&] { return testkit::read_bytes(dir.file("outil7.inf")); };
  tool.leftovers = {dir.file("outil7.lck")};
  sweep(tool);
  zone_dir_reset();
}

// A put into a zone without a tool store under a failure at every call in turn: the store
// is afterwards absent, or whole (new, or empty when only the record was lost), never a file
// that is no store.
TEST(StoredFileFaults, APutThatCreatesAToolStoreLeavesNoBrokenFileBehind) {
  testkit::TempDir dir;
  zone_dir_set(dir.path());
  const std::string path = dir.file("outil7.inf");
  auto put = [] {
    FileStatus st = 0;
    journal_put_key(7, st, 41, "new text");
    return st;
  };
  platform::clear_fault();
  ASSERT_EQ(put(), 1);
  long counts[platform::kFaultKinds];
  for (FaultKind k : kKinds) counts[int(k)] = platform::fault_count(k);
  const std::string fresh = testkit::read_bytes(path);
  ASSERT_EQ(fresh, storefix::StoreFile{}.add(storefix::text_body(' ', "41", "new text")).bytes());
  const std::string empty = storefix::StoreFile{}.bytes();
  int failed = 0;
  for (FaultKind k : kKinds) {
    for (long n = 1; n <= counts[int(k)]; ++n) {
      SCOPED_TRACE(std::string(platform::fault_kind_name(k)) + " " + std::to_string(n));
      platform::remove_file(path);
      FileStatus st;
      {
        testkit::FaultGuard fault(k, "", n, EIO, false);
        st = put();
      }
      if (st < 0) ++failed;
      if (!testkit::exists(path)) {
        EXPECT_LT(st, 0);
        continue;
      }
      const std::string now = testkit::read_bytes(path);
      EXPECT_TRUE(now == fresh || (st < 0 && now == empty)) << testkit::hex(now.substr(0, 64));
      platform::remove_file(dir.file("outil7.lck"));
    }
  }
  EXPECT_GT(failed, 0);
  zone_dir_reset();
}

}  // namespace
