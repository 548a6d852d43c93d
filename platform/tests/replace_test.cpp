// Safe replacement of a stored file: the new content replaces the old whole, nothing is left
// beside it, a link planted where a temporary could be looked for is never followed, and a
// failure at any step leaves the old file as it was; the exclusive creation of a file with
// its content.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/testing.h"
#include "platform/text_stream.h"
#include "tools/testkit/testkit.h"

using testkit::TempDir;

namespace {

// The entries of a folder other than "." and "..", sorted.
std::vector<std::string> entries(const std::string& folder) {
  auto names = platform::list_directory(folder);
  std::vector<std::string> out;
  if (!names) return out;
  for (const std::string& n : *names)
    if (n != "." && n != "..") out.push_back(n);
  std::sort(out.begin(), out.end());
  return out;
}

bool is_link(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(FileReplacement, NewContentReplacesTheOldWholeAndNothingIsLeftBeside) {
  TempDir t;
  const std::string target = t.file("data.par");
  ASSERT_TRUE(testkit::write_bytes(target, "old content, longer than the new"));
  ASSERT_TRUE(platform::replace_file(target, "new"));
  EXPECT_EQ(testkit::read_bytes(target), "new");
  EXPECT_EQ(entries(t.path()), std::vector<std::string>{"data.par"});
  // A missing target is created; system-form names work.
  ASSERT_TRUE(platform::replace_file(t.sys() + "\\fresh.bin", std::string("\0\1\2", 3)));
  EXPECT_EQ(testkit::read_bytes(t.file("fresh.bin")), std::string("\0\1\2", 3));
  EXPECT_EQ(entries(t.path()), (std::vector<std::string>{"data.par", "fresh.bin"}));
}

TEST(FileReplacement, TheTemporaryIsPrivateAndWrittenByNameThroughAnyLayer) {
  TempDir t;
  const std::string target = t.file("messages.txt");
  ASSERT_TRUE(testkit::write_bytes(target, "old"));
  platform::FileReplacement r(target);
  ASSERT_TRUE(r.ok()) << platform::last_error_text();
  const std::string temp = platform::to_native(r.temp());
  const std::string folder = temp.substr(0, temp.find_last_of('/'));
  EXPECT_EQ(folder.substr(0, folder.find_last_of('/')), t.path());  // beside the target
  struct stat st;
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  platform::TextWriter w;
  ASSERT_TRUE(w.open(r.temp()));
  ASSERT_TRUE(w.write("line\n"));
  ASSERT_TRUE(w.close());
  EXPECT_EQ(testkit::read_bytes(target), "old");  // nothing changes before the commit
  ASSERT_TRUE(r.commit()) << platform::last_error_text();
  EXPECT_EQ(testkit::read_bytes(target), "line\r\n");
  EXPECT_EQ(entries(t.path()), std::vector<std::string>{"messages.txt"});
}

TEST(FileReplacement, APlantedLinkAtATemporaryNameIsNotFollowed) {
  TempDir t;
  const std::string target = t.file("outil1.par");
  const std::string victim = t.file("victim");
  ASSERT_TRUE(testkit::write_bytes(target, "old"));
  ASSERT_TRUE(testkit::write_bytes(victim, "keep me"));
  for (const char* name : {"outil1.par.tmp", "outil1.partmp", "messages.tmp", ".outil1.par.tmp"})
    ASSERT_EQ(::symlink(victim.c_str(), t.file(name).c_str()), 0);
  ASSERT_TRUE(platform::replace_file(target, "new"));
  EXPECT_EQ(testkit::read_bytes(target), "new");
  EXPECT_EQ(testkit::read_bytes(victim), "keep me");
  for (const char* name : {"outil1.par.tmp", "outil1.partmp", "messages.tmp", ".outil1.par.tmp"})
    EXPECT_TRUE(is_link(t.file(name))) << name;
}

TEST(FileReplacement, WithoutCommitTheOldFileStaysAndTheTemporaryGoes) {
  TempDir t;
  const std::string target = t.file("store.dat");
  ASSERT_TRUE(testkit::write_bytes(target, "old"));
  {
    platform::FileReplacement r(target);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.file().write("half", 4), 4);
  }
  EXPECT_EQ(testkit::read_bytes(target), "old");
  EXPECT_EQ(entries(t.path()), std::vector<std::string>{"store.dat"});
}

TEST(FileReplacement, ATemporaryTakenAwayOrMadeALinkFailsTheCommit) {
  TempDir t;
  const std::string target = t.file("store.dat");
  const std::string victim = t.file("victim");
  ASSERT_TRUE(testkit::write_bytes(target, "old"));
  ASSERT_TRUE(testkit::write_bytes(victim, "keep me"));
  for (const bool link : {false, true}) {
    platform::FileReplacement r(target);
    ASSERT_TRUE(r.ok());
    const std::string temp = platform::to_native(r.temp());
    ASSERT_EQ(::unlink(temp.c_str()), 0);
    if (link) {
      ASSERT_EQ(::symlink(victim.c_str(), temp.c_str()), 0);
    }
    EXPECT_FALSE(r.commit()) << link;
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(testkit::read_bytes(target), "old");
    EXPECT_EQ(testkit::read_bytes(victim), "keep me");
    EXPECT_EQ(entries(t.path()), (std::vector<std::string>{"store.dat", "victim"}));
  }
}

TEST(FileReplacement, AWriterMayRecreateTheTemporaryUnderItsName) {
  TempDir t;
  const std::string target = t.file("zone.sto");
  ASSERT_TRUE(testkit::write_bytes(target, "old"));
  platform::FileReplacement r(target);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(platform::remove_file(r.temp()));
  ASSERT_TRUE(platform::write_file(r.temp(), "recreated"));
  ASSERT_TRUE(r.commit()) << platform::last_error_text();
  EXPECT_EQ(testkit::read_bytes(target), "recreated");
  EXPECT_EQ(entries(t.path()), std::vector<std::string>{"zone.sto"});
}

TEST(FileReplacement, ATargetInAMissingFolderCannotBeReplaced) {
  TempDir t;
  platform::FileReplacement r(t.file("nowhere/x.dat"));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(platform::last_error(), platform::Error::not_found);
  EXPECT_FALSE(r.commit());
  EXPECT_FALSE(platform::replace_file(t.file("nowhere/x.dat"), "x"));
}

TEST(FileReplacement, AFailedWriteLeavesTheOldFileWhole) {
  TempDir t;
  const std::string target = t.file("param.par");
  ASSERT_TRUE(testkit::write_bytes(target, "the old parameters"));
  // The driver may write 16 bytes into any file: the 4000 bytes of the new content fail.
  platform::RunResult r = testkit::run("platform_replace", {target, "4000"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("failed"), std::string::npos) << r.out;
  EXPECT_EQ(testkit::read_bytes(target), "the old parameters");
  EXPECT_EQ(entries(t.path()), std::vector<std::string>{"param.par"});
  // Within the limit the same driver replaces it.
  r = testkit::run("platform_replace", {target, "10"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(testkit::read_bytes(target), std::string(10, 'n'));
}

TEST(FileReplacement, TheReplacedFileKeepsTheTargetsModeOrTheCallers) {
  TempDir t;
  const std::string target = t.file("shared.dat");
  ASSERT_TRUE(testkit::write_bytes(target, "old"));
  struct stat st;
  for (const unsigned mode : {0640u, 0604u, 0600u}) {
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(platform::replace_file(target, "new"));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  // The caller's mode wins over the target's, and makes a new file's mode.
  for (const std::string& name : {std::string("shared.dat"), std::string("fresh.dat")}) {
    platform::FileReplacement r(t.file(name), 0600);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.file().write("x", 1), 1);
    ASSERT_TRUE(r.commit());
    ASSERT_EQ(::stat(t.file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
}

TEST(FileReplacement, AFolderThatCannotBeSyncedAfterTheRenameIsOnlyAWarning) {
  TempDir t;
  const std::string target = t.file("queue.dat");
  ASSERT_TRUE(testkit::write_bytes(target, "old"));
  platform::FileReplacement r(target);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.file().write("new", 3), 3);
  // The first sync is the temporary's, the second the folder's.
  platform::set_fault(platform::FaultKind::sync, 2, EIO);
  const bool done = r.commit();
  platform::clear_fault();
  EXPECT_TRUE(done);
  EXPECT_EQ(testkit::read_bytes(target), "new");
  EXPECT_NE(r.warning().find("could not be synced"), std::string::npos) << r.warning();
  EXPECT_EQ(entries(t.path()), std::vector<std::string>{"queue.dat"});
  // A sync of the temporary that fails is a failure: the old content stays.
  platform::FileReplacement f(target);
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(f.file().write("newer", 5), 5);
  platform::set_fault(platform::FaultKind::sync, 1, EIO);
  EXPECT_FALSE(f.commit());
  platform::clear_fault();
  EXPECT_EQ(testkit::read_bytes(target), "new");
  EXPECT_TRUE(f.warning().empty());
}

TEST(FileSync, ASyncThatCannotBeDoneSaysSo) {
  platform::File closed;
  EXPECT_FALSE(closed.sync());
  EXPECT_EQ(platform::last_error_code(), EBADF);
  TempDir t;
  platform::File f = platform::File::open(t.file("a"), platform::open_write | platform::open_create);
  ASSERT_TRUE(f.is_open());
  ASSERT_EQ(f.write("x", 1), 1);
  EXPECT_TRUE(f.sync());
}

}  // namespace

// The exclusive creation: the name gets its whole content only when it is free; a name that
// is taken (a file or a folder) is left as it was, with the error "exists"; nothing stays
// beside it either way.
TEST(ExclusiveCreation, TheFileAppearsWholeOnlyWhereNoneIs) {
  // Both ways: an anonymous file linked in, and a private folder where there are none.
  for (bool anonymous : {true, false}) {
  SCOPED_TRACE(anonymous);
  platform::set_create_switches({!anonymous, false});
  TempDir t;
  const std::string target = t.file("erreur.tmp");
  ASSERT_TRUE(platform::create_file_exclusive(target, "first\r\n"));
  EXPECT_EQ(testkit::read_bytes(target), "first\r\n");
  EXPECT_FALSE(platform::create_file_exclusive(t.sys() + "\\erreur.tmp", "second\r\n"));
  EXPECT_EQ(platform::last_error(), platform::Error::exists);
  EXPECT_EQ(testkit::read_bytes(target), "first\r\n");
  ASSERT_TRUE(platform::make_directory(t.file("taken")));
  EXPECT_FALSE(platform::create_file_exclusive(t.file("taken"), "x"));
  EXPECT_EQ(platform::last_error(), platform::Error::exists);
  EXPECT_TRUE(platform::is_directory(t.file("taken")));
  // An empty content is a file of 0 bytes.
  ASSERT_TRUE(platform::create_file_exclusive(t.file("empty"), ""));
  EXPECT_TRUE(testkit::exists(t.file("empty")));
  EXPECT_EQ(testkit::read_bytes(t.file("empty")), "");
  EXPECT_EQ(entries(t.path()), (std::vector<std::string>{"empty", "erreur.tmp", "taken"}));
  // A missing folder: not found, nothing made.
  EXPECT_FALSE(platform::create_file_exclusive(t.file("nowhere/x.tmp"), "x"));
  EXPECT_EQ(platform::last_error(), platform::Error::not_found);
  // A link planted at the name is a name taken, never followed.
  ASSERT_EQ(::symlink(t.file("elsewhere").c_str(), t.file("planted").c_str()), 0);
  EXPECT_FALSE(platform::create_file_exclusive(t.file("planted"), "x"));
  EXPECT_EQ(platform::last_error(), platform::Error::exists);
  EXPECT_FALSE(testkit::exists(t.file("elsewhere")));
  }
  platform::set_create_switches({});
}

// The private folders that creations killed in the middle left (".<name>.XXXXXX" holding the
// unlinked file) go at the next creation of the name once they are older than the take-over
// time; a young one (a creation running now), one holding anything else and another name's
// stay.
TEST(ExclusiveCreation, AKilledCreationsFolderGoesAtTheNextCreationOnceItIsOld) {
  TempDir t;
  const std::int64_t now = std::int64_t(::time(nullptr));
  const std::int64_t old = now - platform::kStalePrivateFolderSeconds - 5;
  struct Folder {
    const char* name;
    const char* inner;  // nullptr: empty
    std::int64_t time;
    bool stays;
  } folders[] = {
      {".erreur.tmp.A1b2C3", "erreur.tmp", old, false},
      {".erreur.tmp.D4e5F6", nullptr, old, false},
      {".erreur.tmp.G7h8I9", "erreur.tmp", now, true},
      {".erreur.tmp.J1k2L3", "other", old, true},
      {".erreur.tmp.M4n5", "erreur.tmp", old, true},  // not a name such a folder has
      {".zlmerror.prg.A1b2C3", "zlmerror.prg", old, true},
  };
  for (const Folder& f : folders) {
    ASSERT_TRUE(platform::make_directory(t.file(f.name)));
    if (f.inner) {
      ASSERT_TRUE(testkit::write_bytes(t.file(std::string(f.name) + "/" + f.inner), "x\r\n"));
      ASSERT_TRUE(platform::set_modification_time(t.file(std::string(f.name) + "/" + f.inner), f.time));
    }
    ASSERT_TRUE(platform::set_modification_time(t.file(f.name), f.time));
  }
  for (bool anonymous : {true, false}) {
    SCOPED_TRACE(anonymous);
    platform::set_create_switches({!anonymous, false});
    ASSERT_TRUE(platform::create_file_exclusive(t.file("erreur.tmp"), "mark\r\n"));
    for (const Folder& f : folders) EXPECT_EQ(testkit::exists(t.file(f.name)), f.stays) << f.name;
    EXPECT_EQ(testkit::read_bytes(t.file("erreur.tmp")), "mark\r\n");
    ASSERT_TRUE(platform::remove_file(t.file("erreur.tmp")));
  }
  platform::set_create_switches({});
}
