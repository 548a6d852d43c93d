// The zone's unit code and zone scale (cached once per process), the safety height in
// outil<n>.zma and under key 41 of the tool store, and transfrm.dat, each run in a child
// process in a temporary zone. Stores are compared byte for byte with stores spelled out from
// the record layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/hooks.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "zonedata/toolstore.h"
#include "zonedata/zonestore.h"
#include "tools/testkit/testkit.h"
#include "zonedata/tests/store_fixtures.h"

ZLM_IDENT("zonelengths_process_test.cpp ZLM")

using storefix::real_body;
using storefix::StoreFile;
using storefix::text_body;

namespace {

// A temporary zone with its temporary directory.
struct Zone {
  testkit::TempDir dir;
  Zone() { platform::make_directory(dir.file("tmp")); }
  std::string file(const std::string& name) const { return dir.file(name); }
  std::string bytes(const std::string& name) const { return testkit::read_bytes(dir.file(name)); }
  std::vector<std::string> env(std::vector<std::string> extra = {}) const {
    std::vector<std::string> e = {"ZLMZONE=" + dir.path(), "ZLMTMPDIR=" + dir.file("tmp")};
    for (auto& x : extra) e.push_back(x);
    return e;
  }
  platform::RunResult run(const std::vector<std::string>& args, std::vector<std::string> extra = {"ZLMUNITS=mm"}) const {
    return testkit::run("zonedata_zonelengths", args, env(extra), dir.path());
  }
};

std::string key41(const std::string& start) { return start + std::string(40 - start.size(), ' '); }

std::string warning_lines(const std::string& name) {
  return "\n !!! attention vous utilisez outil.zma !!!\n" + name + "\n\n";
}

// ---- unit code and zone scale -----------------------------------------------------------------

struct UnitCase {
  const char* units;  // nullptr: unset
  bool has_ec;
  float ec;
  int code;
  float scale;
};

TEST(ZoneUnits, UnitCodeFromZlmunitsAndScaleFromTheEcRecord) {
  const std::vector<UnitCase> cases = {
      {"inch", true, 2.0f, 2, 2.0f},  {"INCH", false, 0.0f, 1, 1.0f},  {nullptr, true, -2.0f, 1, 1.0f},
      {"mm", true, 0.0f, 1, 1.0f},    {"inch   ", true, 0.5f, 2, 0.5f}, {" inch", true, 3.0f, 1, 3.0f},
  };
  for (const UnitCase& c : cases) {
    Zone zone;
    if (c.has_ec) {
      ASSERT_TRUE(testkit::write_bytes(zone.file("zone.inf"), StoreFile{}.add(real_body(' ', "EC", c.ec)).bytes()));
    }
    auto r = zone.run({"units"}, {c.units ? std::string("ZLMUNITS=") + c.units : "ZLMUNITS="});
    const std::string label = c.units ? c.units : "(unset)";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const float factor = (c.code == 2 ? 0.03937008f : 1.0f) / c.scale;
    EXPECT_EQ(r.out, core::format("units code %d scale %.9g liunit %d liech %.9g facunit %.9g\n", c.code,
                                  double(c.scale), c.code, double(c.scale), double(factor)))
        << label;
    if (!c.units) {
      EXPECT_NE(r.err.find("Undefined variable : '$ZLMUNITS'"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "") << label;
    }
    if (!c.has_ec) {
      EXPECT_FALSE(testkit::exists(zone.file("zone.inf")));
    }
  }
}

TEST(ZoneUnits, BothValuesAreDeterminedOncePerProcess) {
  Zone zone;
  ASSERT_TRUE(testkit::write_bytes(zone.file("zone.inf"), StoreFile{}.add(real_body(' ', "EC", 2.0f)).bytes()));
  auto r = zone.run({"cache"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "first code 1 scale 2 liunit 1 liech 2 facunit 0.5\n"
            "rewritten 1\n"
            "again code 1 scale 2 liunit 1 liech 2 facunit 0.5\n");
  // The store did change: the next process sees it.
  EXPECT_EQ(zone.bytes("zone.inf"), StoreFile{}.add(real_body(' ', "EC", 4.0f)).bytes());
  r = zone.run({"units"}, {"ZLMUNITS=inch"});
  EXPECT_EQ(r.out, core::format("units code 2 scale 4 liunit 2 liech 4 facunit %.9g\n", double(0.03937008f / 4.0f)));
}

// ---- safety height ---------------------------------------------------------------------------

TEST(SafetyHeight, EczsecWritesTheFileAndKey41AndLizsecReadsKey41Quietly) {
  Zone zone;
  auto r = zone.run({"zsec-write", "7", "25"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "ok 1\n");
  EXPECT_EQ(zone.bytes("outil7.zma"), " 25.00000\r\n");
  EXPECT_EQ(zone.bytes("outil7.inf"), StoreFile{}.add(text_body(' ', "41", key41(" 25.00000   outil.zma"))).bytes())
      << testkit::hex(zone.bytes("outil7.inf"));
  EXPECT_FALSE(testkit::exists(zone.file("outil7.lck")));

  r = zone.run({"zsec-read", "16", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "value 25 found 1\n");

  // Written again: the record of key 41 is rewritten in place.
  r = zone.run({"zsec-write", "7", "-3.5"});
  EXPECT_EQ(r.out, "ok 1\n");
  EXPECT_EQ(zone.bytes("outil7.zma"), " -3.500000\r\n");
  EXPECT_EQ(zone.bytes("outil7.inf"), StoreFile{}.add(text_body(' ', "41", key41(" -3.500000   outil.zma"))).bytes());
}

TEST(SafetyHeight, OperationZeroUsesTheTemporaryDirectoryForItsFile) {
  Zone zone;
  auto r = zone.run({"zsec-write", "0", "5"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "ok 1\n");
  EXPECT_EQ(zone.bytes("tmp/outil.zma"), " 5.000000\r\n");
  EXPECT_EQ(zone.bytes("outil.inf"), StoreFile{}.add(text_body(' ', "41", key41(" 5.000000   outil.zma"))).bytes());
  EXPECT_FALSE(testkit::exists(zone.file("outil0.lck")));
  r = zone.run({"zsec-read", "16", "0"});
  EXPECT_EQ(r.out, "value 5 found 1\n");
}

TEST(SafetyHeight, WithoutKey41TheFileIsUsedWithAWarningAndStoredBack) {
  Zone zone;
  ASSERT_TRUE(testkit::write_bytes(zone.file("outil7.zma"), "  12.5\r\n"));
  auto r = zone.run({"zsec-read", "16", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, warning_lines(zone.dir.sys() + "\\outil7.zma") + "value 12.5 found 1\n");
  EXPECT_EQ(zone.bytes("outil7.inf"), StoreFile{}.add(text_body(' ', "41", key41(" 12.50000   outil.zma"))).bytes());
  EXPECT_EQ(zone.bytes("outil7.zma"), " 12.50000\r\n");
  // Now found under key 41.
  r = zone.run({"zsec-read", "16", "7"});
  EXPECT_EQ(r.out, "value 12.5 found 1\n");
}

TEST(SafetyHeight, NeitherKey41NorTheFileIsNotFound) {
  Zone zone;
  auto r = zone.run({"zsec-read", "16", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "value -1 found 0\n");
  EXPECT_FALSE(testkit::exists(zone.file("outil7.inf")));
  EXPECT_FALSE(testkit::exists(zone.file("outil7.lck")));
}

TEST(SafetyHeight, AFileWithoutANumberEndsTheProgram) {
  Zone zone;
  ASSERT_TRUE(testkit::write_bytes(zone.file("outil7.zma"), "abc\r\n"));
  auto r = zone.run({"zsec-read", "16", "7"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, warning_lines(zone.dir.sys() + "\\outil7.zma"));
  EXPECT_NE(r.err.find("unit 16"), std::string::npos) << r.err;
  EXPECT_FALSE(testkit::exists(zone.file("outil7.inf")));
}

TEST(SafetyHeight, AVersionedOperationIsFoundUnderItsFullNumberFirst) {
  Zone zone;
  ASSERT_EQ(zone.run({"zsec-write", "20005", "30"}).out, "ok 1\n");
  ASSERT_EQ(zone.run({"zsec-write", "5", "11"}).out, "ok 1\n");
  EXPECT_EQ(zone.bytes("outil5.2.zma"), " 30.00000\r\n");
  EXPECT_EQ(zone.bytes("outil5.2.inf"), StoreFile{}.add(text_body(' ', "41", key41(" 30.00000   outil.zma"))).bytes());
  EXPECT_EQ(zone.bytes("outil5.zma"), " 11.00000\r\n");
  auto r = zone.run({"zsec-read", "16", "20005"});
  EXPECT_EQ(r.out, "value 30 found 1\n");
  r = zone.run({"zsec-read", "16", "5"});
  EXPECT_EQ(r.out, "value 11 found 1\n");

  // Only its .zma under the full number: the fallback names that file.
  Zone file_only;
  ASSERT_TRUE(testkit::write_bytes(file_only.file("outil5.2.zma"), "30.\r\n"));
  ASSERT_EQ(file_only.run({"zsec-write", "5", "11"}).out, "ok 1\n");
  r = file_only.run({"zsec-read", "16", "20005"});
  EXPECT_EQ(r.out, warning_lines(file_only.dir.sys() + "\\outil5.2.zma") + "value 30 found 1\n");
  EXPECT_EQ(file_only.bytes("outil5.2.inf"), StoreFile{}.add(text_body(' ', "41", key41(" 30.00000   outil.zma"))).bytes());

  // Nothing under the full number: the number reduced modulo 10000.
  Zone reduced;
  ASSERT_EQ(reduced.run({"zsec-write", "5", "11"}).out, "ok 1\n");
  r = reduced.run({"zsec-read", "16", "20005"});
  EXPECT_EQ(r.out, "value 11 found 1\n");
  EXPECT_FALSE(testkit::exists(reduced.file("outil5.2.inf")));
  // Numbers up to 9999 are searched as they are.
  ASSERT_EQ(reduced.run({"zsec-write", "5000", "50"}).out, "ok 1\n");
  r = reduced.run({"zsec-read", "16", "5000"});
  EXPECT_EQ(r.out, "value 50 found 1\n");
}

TEST(SafetyHeight, TheEarlierReaderSearchesTheNumberUnreduced) {
  Zone zone;
  ASSERT_EQ(zone.run({"zsec-write", "5", "11"}).out, "ok 1\n");
  auto r = zone.run({"early-read", "16", "20005"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "value -1 found 0\n");

  // Its own tool store and its own .zma name, with the number in full.
  r = zone.run({"early-write", "20005", "30"});
  EXPECT_EQ(r.out, "ok 1\n");
  EXPECT_EQ(zone.bytes("outil20005.zma"), " 30.00000\r\n");
  EXPECT_EQ(zone.bytes("outil5.2.inf"), StoreFile{}.add(text_body(' ', "41", key41(" 30.00000   outil.zma"))).bytes());
  r = zone.run({"early-read", "16", "20005"});
  EXPECT_EQ(r.out, "value 30 found 1\n");

  Zone file_only;
  ASSERT_TRUE(testkit::write_bytes(file_only.file("outil20005.zma"), "31\r\n"));
  r = file_only.run({"early-read", "16", "20005"});
  EXPECT_EQ(r.out, warning_lines(file_only.dir.sys() + "\\outil20005.zma") + "value 31 found 1\n");
}

// ---- a .zma that cannot be rewritten --------------------------------------------------------

// The names in a folder, sorted ("." and ".." left out).
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (auto list = platform::list_directory(dir))
    for (const std::string& n : *list)
      if (n != "." && n != "..") out.push_back(n);
  std::sort(out.begin(), out.end());
  return out;
}

// The two ways outil7.zma is rewritten: a new height stored over the old file and key 41,
// and a read without key 41 that falls back to the file and stores its value back.
struct Rewrite {
  const char* what;
  std::vector<std::string> args;
  std::string old_file;  // outil7.zma before the run
  std::string store;     // outil7.inf before the run (empty: none)
  std::string new_file;  // outil7.zma after a run without fault
};

TEST(SafetyHeight, AFileThatCannotBeRewrittenStaysWholeAndEndsTheRun) {
  const std::string store9 = StoreFile{}.add(text_body(' ', "41", key41(" 9.000000   outil.zma"))).bytes();
  const std::vector<Rewrite> rewrites = {
      {"eczsec", {"zsec-write", "7", "25"}, " 9.000000\r\n", store9, " 25.00000\r\n"},
      {"lizsec fallback", {"zsec-read", "16", "7"}, "  12.5\r\n", "", " 12.50000\r\n"},
  };
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"open", "EACCES"}, {"write", "ENOSPC"}, {"sync", "EIO"}, {"rename", "EACCES"}};
  const std::string match = "ZLM_FAULT_MATCH=outil7.zma";
  for (const Rewrite& w : rewrites) {
    SCOPED_TRACE(w.what);
    auto prepare = [&w](const Zone& z) {
      ASSERT_TRUE(testkit::write_bytes(z.file("outil7.zma"), w.old_file));
      if (!w.store.empty()) {
        ASSERT_TRUE(testkit::write_bytes(z.file("outil7.inf"), w.store));
      }
    };
    // The run without fault, and the calls on the file it makes.
    testkit::TempDir counts;
    Zone clean;
    prepare(clean);
    const auto before = names_in(clean.dir.path());
    auto c = clean.run(w.args, {"ZLMUNITS=mm", match, "ZLM_FAULT_COUNT=" + counts.file("counts")});
    ASSERT_EQ(c.exit_code, 0) << c.err;
    ASSERT_EQ(clean.bytes("outil7.zma"), w.new_file);
    const std::string clean_store = clean.bytes("outil7.inf");
    ASSERT_NE(clean_store, w.store);
    const auto after = names_in(clean.dir.path());
    const auto n = testkit::fault_counts(counts.file("counts"));
    // The new file is written beside the old one, synced, then renamed over it.
    ASSERT_GE(n.at("write"), 1);
    ASSERT_GE(n.at("sync"), 1);
    ASSERT_GE(n.at("rename"), 1);

    std::vector<std::string> faults = {"write:1+:ENOSPC"};
    for (const auto& [kind, error] : kinds)
      for (const std::string& f : testkit::fault_points(n, {kind}, error)) faults.push_back(f);
    int failed = 0;
    for (const std::string& fault : faults) {
      SCOPED_TRACE(fault);
      Zone z;
      prepare(z);
      auto r = z.run(w.args, {"ZLMUNITS=mm", match, "ZLM_FAULT=" + fault});
      if (r.exit_code == 0) {
        // Done in spite of the fault (a read retried): the outcome of the run without fault.
        std::string expected = c.out;
        const std::size_t at = expected.find(clean.dir.sys());
        if (at != std::string::npos) expected.replace(at, clean.dir.sys().size(), z.dir.sys());
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(z.bytes("outil7.zma"), w.new_file);
        EXPECT_EQ(z.bytes("outil7.inf"), clean_store);
        EXPECT_EQ(names_in(z.dir.path()), after);
        continue;
      }
      ++failed;
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_EQ(r.err.find("File error on file \"" + z.dir.sys() + "\\outil7.zma\": "), 0u) << r.err;
      EXPECT_EQ(r.out.find("found"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("ok "), std::string::npos) << r.out;
      // The old file whole, key 41 as it was, nothing left beside.
      EXPECT_EQ(z.bytes("outil7.zma"), w.old_file);
      if (w.store.empty()) {
        EXPECT_FALSE(testkit::exists(z.file("outil7.inf")));
      } else {
        EXPECT_EQ(z.bytes("outil7.inf"), w.store);
      }
      EXPECT_EQ(names_in(z.dir.path()), before);
    }
    // Every write, sync and rename of the replacement is fatal to the run, and so is the
    // open of the new file.
    EXPECT_GE(failed, 1 + int(n.at("write") + n.at("sync") + n.at("rename")) + 1);
  }
}

// ---- a store that refuses the put --------------------------------------------------------

std::string gap_text(const std::string& start) { return start + std::string(60 - start.size(), ' '); }

// A directory in the place of the lock or of the store: the put refused, the run ended with
// the store's error, the file and the store left as they were, so that the value a reader
// takes first (key 41) is never behind the file.
struct Refusal {
  const char* what;
  std::vector<std::string> args;
  const char* obstacle;    // the directory made in the zone
  const char* file;        // the value's file ("" for none)
  std::string file_bytes;  // its bytes before the run
  const char* store;       // the store
  std::string store_bytes; // its bytes before the run ("" for none)
  bool warns;              // the run fell back to the file (the console warning)
  std::string reason;      // what the error line says after the store's name
};

TEST(SafetyHeight, APutThatTheStoreRefusesEndsTheRunWithTheStoresErrorAndLeavesFileAndKeyAsTheyWere) {
  const std::string store9 = StoreFile{}.add(text_body(' ', "41", key41(" 9.000000   outil.zma"))).bytes();
  const std::string zone1 = StoreFile{}.add(text_body(' ', "31", gap_text("     1.000   gap"))).bytes();
  const std::string busy41 = "key 41 cannot be stored: its lock \"@\\outil7.lck\" cannot be taken (status -24, ZF_BUSY)";
  const std::string dir41 = "key 41 cannot be stored: a directory is in its place (status -21, ZF_NOTFOUND)";
  const std::vector<Refusal> cases = {
      {"eczsec, the lock a directory", {"zsec-write", "7", "25"}, "outil7.lck", "outil7.zma", " 9.000000\r\n",
       "outil7.inf", store9, false, busy41},
      {"eczsec, the store a directory", {"zsec-write", "7", "25"}, "outil7.inf", "outil7.zma", " 9.000000\r\n",
       "outil7.inf", "", false, dir41},
      {"lizsec's store back, the lock a directory", {"zsec-read", "16", "7"}, "outil7.lck", "outil7.zma",
       "  12.5\r\n", "outil7.inf", "", true, busy41},
      {"lizsec's store back, the store a directory", {"zsec-read", "16", "7"}, "outil7.inf", "outil7.zma",
       "  12.5\r\n", "outil7.inf", "", true, dir41},
      {"ecgap, the lock a directory", {"gap-write", "0.5"}, "zone.lck", "", "", "zone.inf", zone1, false,
       "key 31 cannot be stored: its lock \"@\\zone.lck\" cannot be taken (status -24, ZF_BUSY)"},
      {"ecgap, the store a directory", {"gap-write", "0.5"}, "zone.inf", "", "", "zone.inf", "", false,
       "key 31 cannot be stored: a directory is in its place (status -21, ZF_NOTFOUND)"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    Zone zone;
    ASSERT_TRUE(platform::make_directory(zone.file(c.obstacle)));
    if (*c.file) {
      ASSERT_TRUE(testkit::write_bytes(zone.file(c.file), c.file_bytes));
    }
    if (!c.store_bytes.empty()) {
      ASSERT_TRUE(testkit::write_bytes(zone.file(c.store), c.store_bytes));
    }
    const auto before = names_in(zone.dir.path());
    std::vector<std::string> args = {"fast-clock"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = zone.run(args);
    EXPECT_EQ(r.exit_code, 1);
    std::string reason = c.reason;
    if (const std::size_t at = reason.find('@'); at != std::string::npos) reason.replace(at, 1, zone.dir.sys());
    EXPECT_EQ(r.err, "File error on file \"" + zone.dir.sys() + "\\" + c.store + "\": write: " + reason + "\n");
    EXPECT_EQ(r.out, c.warns ? warning_lines(zone.dir.sys() + "\\" + c.file) : "");
    if (*c.file) {
      EXPECT_EQ(zone.bytes(c.file), c.file_bytes);
    }
    if (!c.store_bytes.empty()) {
      EXPECT_EQ(zone.bytes(c.store), c.store_bytes);
    }
    EXPECT_TRUE(platform::is_directory(zone.file(c.obstacle)));
    EXPECT_EQ(names_in(zone.dir.path()), before);
  }
}

TEST(SafetyHeight, KeyAndFileThatAgreeAreReadWithoutTheLock) {
  // A reader takes key 41 without writing: a lock that cannot be taken does not stop it.
  Zone zone;
  ASSERT_TRUE(platform::make_directory(zone.file("outil7.lck")));
  ASSERT_TRUE(testkit::write_bytes(zone.file("outil7.zma"), " 9.000000\r\n"));
  ASSERT_TRUE(testkit::write_bytes(zone.file("outil7.inf"),
                                   StoreFile{}.add(text_body(' ', "41", key41(" 9.000000   outil.zma"))).bytes()));
  ASSERT_NE(zone.run({"fast-clock", "zsec-write", "7", "25"}).exit_code, 0);
  auto r = zone.run({"fast-clock", "zsec-read", "16", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "value 9 found 1\n");
  EXPECT_EQ(zone.bytes("outil7.zma"), " 9.000000\r\n");
}

// Every call on the tool store and its lock failing in turn while eczsec stores a new height
// over an old one: the run ends with the outcome of the run without fault, or with exit code 1
// and its reason, the file as it was and key 41 as it was or new (never older than the file).
TEST(SafetyHeight, AStoreCallThatFailsNeverLeavesKey41BehindTheFile) {
  const std::string old_store = StoreFile{}.add(text_body(' ', "41", key41(" 9.000000   outil.zma"))).bytes();
  const std::string new_store = StoreFile{}.add(text_body(' ', "41", key41(" 25.00000   outil.zma"))).bytes();
  const std::string old_file = " 9.000000\r\n", new_file = " 25.00000\r\n";
  auto prepare = [&](const Zone& z) {
    ASSERT_TRUE(testkit::write_bytes(z.file("outil7.zma"), old_file));
    ASSERT_TRUE(testkit::write_bytes(z.file("outil7.inf"), old_store));
  };
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"open", "EACCES"}, {"read", "EIO"}, {"write", "ENOSPC"}, {"sync", "EIO"}, {"rename", "EACCES"}, {"unlink", "EIO"}};
  for (const char* match : {"outil7.inf", "outil7.lck"}) {
    SCOPED_TRACE(match);
    testkit::TempDir counts;
    Zone clean;
    prepare(clean);
    auto c = clean.run({"fast-clock", "zsec-write", "7", "25"},
                       {"ZLMUNITS=mm", std::string("ZLM_FAULT_MATCH=") + match, "ZLM_FAULT_COUNT=" + counts.file("counts")});
    ASSERT_EQ(c.exit_code, 0) << c.err;
    ASSERT_EQ(clean.bytes("outil7.zma"), new_file);
    ASSERT_EQ(clean.bytes("outil7.inf"), new_store);
    const auto n = testkit::fault_counts(counts.file("counts"));
    std::vector<std::string> faults;
    for (const auto& [kind, error] : kinds)
      for (const std::string& f : testkit::fault_points(n, {kind}, error)) faults.push_back(f);
    ASSERT_FALSE(faults.empty());
    int failed = 0;
    for (const std::string& fault : faults) {
      SCOPED_TRACE(fault);
      Zone z;
      prepare(z);
      auto r = z.run({"fast-clock", "zsec-write", "7", "25"}, {"ZLMUNITS=mm", std::string("ZLM_FAULT_MATCH=") + match, "ZLM_FAULT=" + fault});
      const std::string file = z.bytes("outil7.zma"), store = z.bytes("outil7.inf");
      if (r.exit_code == 0) {
        EXPECT_EQ(r.out, "ok 1\n");
        EXPECT_EQ(file, new_file);
        EXPECT_EQ(store, new_store);
        continue;
      }
      ++failed;
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_EQ(r.err.find("File error on "), 0u) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(file, old_file);
      EXPECT_TRUE(store == old_store || store == new_store) << testkit::hex(store.substr(0, 64));
    }
    // A failed write of the store is always told.
    if (std::string(match) == "outil7.inf") {
      EXPECT_GE(failed, int(n.at("write")));
    }
  }
}

// ---- transfrm.dat ---------------------------------------------------------------------------

// The records of tool store 7 (or the zone store, tool 0 here) under a key, read through
// the store in this process.
std::vector<std::string> keyed_texts(const std::string& zone_dir, bool zone_store, int key) {
  zonedata::zone_dir_set(zone_dir);
  std::vector<std::string> texts;
  int prev = 0;
  for (int guard = 0; guard < 1000; ++guard) {
    int n = prev;
    if (zone_store) zonedata::zone_next_key(n, key);
    else zonedata::journal_next_key(7, n, key);
    if (n <= 0) break;
    // The get after the record before: the record found.
    char text[81] = {};
    core::FileStatus st = prev;
    if (zone_store) zonedata::zone_get_key(st, key, text, 80);
    else zonedata::journal_get_key(7, st, key, text, 80);
    EXPECT_EQ(st, n);
    texts.emplace_back(text);
    prev = n;
  }
  zonedata::journal_end();
  zonedata::zone_end();
  zonedata::zone_dir_reset();
  return texts;
}

// Writers of one tool store at once, from one zone and from another zone whose folder is the
// same (named through a link): the safety height (key 41), a user key 31 of the same tool
// store, and the zone gap (key 31 of the zone store), each for many rounds. The lock keeps
// them apart: each key is in its store once, with its writer's last value.
TEST(SharedStores, WritersOfKeys41And31OfOneToolStoreAtOnceKeepOneRecordOfEach) {
  constexpr int kRounds = 25;
  for (bool other_zone : {false, true}) {
    SCOPED_TRACE(other_zone);
    Zone zone;
    std::string alias = zone.dir.path();
    if (other_zone) {
      alias = zone.file("../" + std::string("alias.") + std::to_string(platform::process_id()));
      std::filesystem::remove(alias);
      std::filesystem::create_directory_symlink(zone.dir.path(), alias);
    }
    struct Writer {
      const char* what;
      bool aliased;
    } writers[] = {{"41", false}, {"31", true}, {"gap", true}, {"41", true}};
    std::vector<platform::Child> children;
    for (const Writer& w : writers) {
      std::vector<std::string> env = zone.env({"ZLMUNITS=mm"});
      if (w.aliased) env[0] = "ZLMZONE=" + alias;
      children.push_back(platform::start_child(
          {testkit::bin("zonedata_zonelengths"), "rounds", w.what, std::to_string(kRounds)}, env, zone.dir.path()));
      ASSERT_GT(children.back().pid, 0);
    }
    ASSERT_TRUE(testkit::write_bytes(zone.file("go"), ""));
    for (platform::Child& c : children) {
      platform::RunResult r = platform::wait_child(c);
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(r.out, "rounds " + std::to_string(kRounds) + " ok " + std::to_string(kRounds) + "\n") << r.err;
    }
    const std::vector<std::string> heights = keyed_texts(zone.dir.path(), false, 41);
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_EQ(std::stof(heights[0]), float(kRounds)) << heights[0];
    EXPECT_NE(heights[0].find("   outil.zma"), std::string::npos) << heights[0];
    EXPECT_EQ(std::stof(zone.bytes("outil7.zma")), float(kRounds));
    EXPECT_EQ(keyed_texts(zone.dir.path(), false, 31), std::vector<std::string>({"round " + std::to_string(kRounds)}));
    const std::vector<std::string> gaps = keyed_texts(zone.dir.path(), true, 31);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(std::stof(gaps[0]), float(kRounds)) << gaps[0];
    EXPECT_FALSE(testkit::exists(zone.file("outil7.lck")));
    EXPECT_FALSE(testkit::exists(zone.file("zone.lck")));
    if (other_zone) std::filesystem::remove(alias);
  }
}

// Tool store 7 with key 41 (the given texts, in order) and user key 31, put through the store
// in this process.
std::string tool_store_with(const Zone& zone, const std::vector<std::string>& heights) {
  zonedata::zone_dir_set(zone.dir.path());
  for (const std::string& h : heights) {
    core::FileStatus st = 0;  // appended
    zonedata::journal_put_key_f(7, st, 41, key41(h).data(), 40);
    EXPECT_GT(st, 0);
  }
  core::FileStatus st = 0;
  zonedata::journal_put_key(7, st, 31, "a user record");
  EXPECT_GT(st, 0);
  zonedata::journal_end();
  zonedata::zone_dir_reset();
  return zone.bytes("outil7.inf");
}

// A tool store cut somewhere. Cut before the records its header counts end (at a record
// boundary, inside key 41's record or inside the last one): writing the safety height ends
// with the store's error; reading it ends the same way where key 41 cannot be read (it falls
// back on outil7.zma and cannot store the value back), and reads key 41 where it stands
// before the cut. Cut inside its header, the store holds no record to lose and is made anew.
// No run ends as a success with the store changed otherwise.
TEST(SharedStores, ACutToolStoreIsRefusedUnlessItHoldsNoRecordToLose) {
  Zone probe;
  const std::string whole = tool_store_with(probe, {" 5.000000"});
  ASSERT_EQ(whole.size(), 160u + 2 * 104u);
  enum Outcome { refused, read, made_anew };
  struct Case {
    std::size_t cut;
    Outcome read, write;
  } cases[] = {
      {100, made_anew, made_anew},  // inside the header
      {160, refused, refused},      // the header alone
      {163, refused, refused},      // inside key 41's record header
      {200, refused, refused},      // inside key 41's record
      {264, refused, refused},      // at the boundary: the user record gone
      {300, read, refused},         // inside the user record
      {366, read, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    for (bool writing : {false, true}) {
      SCOPED_TRACE(writing);
      Zone zone;
      const std::string cut = whole.substr(0, c.cut);
      ASSERT_TRUE(testkit::write_bytes(zone.file("outil7.inf"), cut));
      ASSERT_TRUE(testkit::write_bytes(zone.file("outil7.zma"), " 5.000000\r\n"));
      const platform::RunResult r =
          zone.run(writing ? std::vector<std::string>{"zsec-write", "7", "9"} : std::vector<std::string>{"zsec-read", "20", "7"});
      const Outcome expected = writing ? c.write : c.read;
      if (expected == refused) {
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_EQ(r.err.rfind("File error on file \"" + platform::to_system(zone.file("outil7.inf")) +
                                  "\": write: key 41 cannot be stored (status ",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(zone.bytes("outil7.inf"), cut);
        EXPECT_EQ(zone.bytes("outil7.zma"), " 5.000000\r\n");
      } else {
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        const float value = writing ? 9.0f : 5.0f;
        if (expected == read) {
          EXPECT_EQ(r.out, "value 5 found 1\n");
          EXPECT_EQ(zone.bytes("outil7.inf"), cut);
        } else {
          const std::vector<std::string> heights = keyed_texts(zone.dir.path(), false, 41);
          ASSERT_EQ(heights.size(), 1u);
          EXPECT_EQ(std::stof(heights[0]), value);
          EXPECT_TRUE(keyed_texts(zone.dir.path(), false, 31).empty());
        }
        EXPECT_EQ(std::stof(zone.bytes("outil7.zma")), value);
      }
      EXPECT_FALSE(testkit::exists(zone.file("outil7.lck")));
    }
  }
}

// A store that holds key 41 twice: the safety height is the first record's for every reader,
// and a new value goes into that record; the second is left as it was.
TEST(SharedStores, AKeyHeldTwiceIsReadAndWrittenInItsFirstRecord) {
  Zone zone;
  tool_store_with(zone, {" 5.000000", " 9.000000"});
  ASSERT_TRUE(testkit::write_bytes(zone.file("outil7.zma"), " 5.000000\r\n"));
  platform::RunResult r = zone.run({"zsec-read", "20", "7"});
  EXPECT_EQ(r.out, "value 5 found 1\n") << r.err;
  r = zone.run({"zsec-write", "7", "12"});
  EXPECT_EQ(r.out, "ok 1\n") << r.err;
  r = zone.run({"zsec-read", "20", "7"});
  EXPECT_EQ(r.out, "value 12 found 1\n") << r.err;
  const std::vector<std::string> heights = keyed_texts(zone.dir.path(), false, 41);
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_EQ(std::stof(heights[0]), 12.0f);
  EXPECT_EQ(heights[1], key41(" 9.000000"));
  EXPECT_EQ(std::stof(zone.bytes("outil7.zma")), 12.0f);
}

TEST(ZoneTransform, TransfrmDatAppliesAOrBWhileActive) {
  const std::string copy = "dir 1 2 3 inv 1 2 3";
  const std::string off = "off active 0 dir 1 2 3 inv 1 2 3\n";
  {
    Zone zone;
    auto r = zone.run({"trf", "1", "2", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, core::format("chtrf %d active 0 ", core::ZF_NOTFOUND) + copy + "\n" + off);
  }
  {
    // A = a quarter turn about Z with a factor 2 (rows), B its inverse; p' = p x A.
    Zone zone;
    ASSERT_TRUE(testkit::write_bytes(zone.file("transfrm.dat"),
                                     "1\r\n0 2 0\r\n-2, 0, 0\n0. 0. 2.\r\n0 -0.5 0\r\n0.5 0 0\r\n0 0 0.5\r\n"));
    auto r = zone.run({"trf", "1", "2", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "chtrf 0 active 1 dir -4 2 6 inv 1 2 3\n" + off);
  }
  {
    Zone zone;
    ASSERT_TRUE(testkit::write_bytes(zone.file("transfrm.dat"), "0\r\n0 2 0\r\n-2 0 0\r\n0 0 2\r\n"));
    auto r = zone.run({"trf", "1", "2", "3"});
    EXPECT_EQ(r.out, "chtrf 0 active 0 " + copy + "\n" + off);
  }
  {
    // Rows missing: the load fails and the transformation stays off.
    Zone zone;
    ASSERT_TRUE(testkit::write_bytes(zone.file("transfrm.dat"), "1\r\n0 2 0\r\n-2 0 0\r\n"));
    auto r = zone.run({"trf", "1", "2", "3"});
    EXPECT_EQ(r.out, core::format("chtrf %d active 0 ", core::ZF_EOF) + copy + "\n" + off);
  }
}

}  // namespace
