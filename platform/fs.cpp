#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/path.h"
#include "platform/testing.h"

namespace platform {

namespace {
// The last error of the calling thread (a test may make file calls from several threads).
thread_local Error g_error = Error::none;
thread_local int g_errno = 0;
}  // namespace

void set_last_error_from_errno(int err) {
  g_errno = err;
  switch (err) {
    case 0: g_error = Error::none; break;
    case ENOENT: g_error = Error::not_found; break;
    case EEXIST: g_error = Error::exists; break;
    case EACCES:
    case EPERM:
    case EROFS: g_error = Error::access; break;
    case ENOTDIR: g_error = Error::not_directory; break;
    case EISDIR: g_error = Error::is_directory; break;
    case ENOTEMPTY: g_error = Error::not_empty; break;
    case ENOSPC:
    case EDQUOT: g_error = Error::no_space; break;
    case ENAMETOOLONG: g_error = Error::too_long; break;
    default: g_error = Error::other; break;
  }
}

Error last_error() { return g_error; }
std::string last_error_text() { return g_errno ? std::strerror(g_errno) : "No error"; }
int last_error_code() { return g_errno; }

static void fail() { set_last_error_from_errno(errno); }

// An injected fault of the call (platform/testing.h): true when the call is to fail, with
// the error set; `short_read` (reads only) when it is to come back short instead.
static bool injected_result(bool due, int error, bool* short_read) {
  if (!due) return false;
  if (error == kShortRead) {
    if (short_read) {
      *short_read = true;
      return false;
    }
    error = EIO;
  }
  set_last_error_from_errno(error);
  return true;
}
static bool injected(FaultKind kind, const std::string& path) {
  int error = 0;
  const bool due = detail::fault_due(kind, error, path);
  return injected_result(due, error, nullptr);
}
static bool injected_fd(FaultKind kind, int fd, bool* short_read = nullptr) {
  int error = 0;
  const bool due = detail::fault_due_fd(kind, error, fd);
  return injected_result(due, error, short_read);
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}
File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File File::open(std::string_view path, unsigned flags) {
  int oflags = O_CLOEXEC;
  if ((flags & open_read) && (flags & (open_write | open_append))) oflags |= O_RDWR;
  else if (flags & (open_write | open_append)) oflags |= O_WRONLY;
  else oflags |= O_RDONLY;
  if (flags & open_create) oflags |= O_CREAT;
  if (flags & open_exclusive) oflags |= O_EXCL;
  if (flags & open_truncate) oflags |= O_TRUNC;
  if (flags & open_append) oflags |= O_APPEND;
  std::string p = resolve(path);
  if (injected(FaultKind::open, p)) return File();
  int fd;
  do {
    fd = ::open(p.c_str(), oflags, (flags & open_private) ? 0600 : 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail();
    return File();
  }
  // A directory opens on Linux for reading; a file operation on it is refused as on other hosts.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    set_last_error_from_errno(EISDIR);
    return File();
  }
  set_last_error_from_errno(0);
  return File(fd);
}

long long File::read(void* buf, std::size_t n) {
  bool short_read = false;
  if (injected_fd(FaultKind::read, fd_, &short_read)) return -1;
  if (short_read) n /= 2;
  std::size_t done = 0;
  char* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = ::read(fd_, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail();
      return -1;
    }
    if (r == 0) break;
    done += std::size_t(r);
  }
  return (long long)done;
}

long long File::write(const void* buf, std::size_t n) {
  if (injected_fd(FaultKind::write, fd_)) return -1;
  std::size_t done = 0;
  const char* p = static_cast<const char*>(buf);
  while (done < n) {
    ssize_t r = ::write(fd_, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail();
      return -1;
    }
    done += std::size_t(r);
  }
  return (long long)done;
}

long long File::pread(void* buf, std::size_t n, std::int64_t offset) {
  bool short_read = false;
  if (injected_fd(FaultKind::read, fd_, &short_read)) return -1;
  if (short_read) n /= 2;
  std::size_t done = 0;
  char* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, off_t(offset + std::int64_t(done)));
    if (r < 0) {
      if (errno == EINTR) continue;
      fail();
      return -1;
    }
    if (r == 0) break;
    done += std::size_t(r);
  }
  return (long long)done;
}

long long File::pwrite(const void* buf, std::size_t n, std::int64_t offset) {
  if (injected_fd(FaultKind::write, fd_)) return -1;
  std::size_t done = 0;
  const char* p = static_cast<const char*>(buf);
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, off_t(offset + std::int64_t(done)));
    if (r < 0) {
      if (errno == EINTR) continue;
      fail();
      return -1;
    }
    done += std::size_t(r);
  }
  return (long long)done;
}

std::int64_t File::seek(std::int64_t offset, int whence) {
  int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, off_t(offset), w);
  if (r < 0) {
    fail();
    return -1;
  }
  return r;
}

std::int64_t File::size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::truncate_at(std::int64_t length) {
  if (::ftruncate(fd_, off_t(length)) != 0) {
    fail();
    return false;
  }
  return true;
}

bool File::sync() {
  if (fd_ < 0) {
    set_last_error_from_errno(EBADF);
    return false;
  }
  if (injected_fd(FaultKind::sync, fd_)) return false;
  int r;
  do {
    r = ::fsync(fd_);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    fail();
    return false;
  }
  return true;
}

bool File::close() {
  if (fd_ < 0) return true;
  int r = ::close(fd_);
  fd_ = -1;
  if (r != 0) {
    fail();
    return false;
  }
  return true;
}

std::optional<FileInfo> stat_path(std::string_view path) {
  std::string p = resolve(path);
  struct stat st;
  if (p.empty() || ::stat(p.c_str(), &st) != 0) {
    if (p.empty()) set_last_error_from_errno(ENOENT);
    else fail();
    return std::nullopt;
  }
  FileInfo info;
  info.is_directory = S_ISDIR(st.st_mode);
  info.size = st.st_size;
  info.mtime = st.st_mtim.tv_sec;
  info.mtime_ns = st.st_mtim.tv_nsec;
  info.atime = st.st_atim.tv_sec;
  return info;
}

bool path_exists(std::string_view path) { return stat_path(path).has_value(); }

bool is_link(std::string_view path) {
  std::string p = resolve(path);
  struct stat st;
  if (p.empty() || ::lstat(p.c_str(), &st) != 0) return false;
  return S_ISLNK(st.st_mode);
}

bool is_directory(std::string_view path) {
  auto info = stat_path(path);
  return info && info->is_directory;
}

std::optional<std::vector<std::string>> list_directory(std::string_view path) {
  std::string p = resolve(path);
  DIR* d = ::opendir(p.empty() ? "." : p.c_str());
  if (!d) {
    fail();
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

bool make_directory(std::string_view path) {
  std::string p = resolve(path);
  if (::mkdir(p.c_str(), 0777) != 0) {
    fail();
    return false;
  }
  return true;
}

bool remove_file(std::string_view path) {
  std::string p = resolve(path);
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    set_last_error_from_errno(EISDIR);
    return false;
  }
  if (injected(FaultKind::unlink, p)) return false;
  if (::unlink(p.c_str()) != 0) {
    fail();
    return false;
  }
  return true;
}

bool remove_directory(std::string_view path) {
  std::string p = resolve(path);
  if (::rmdir(p.c_str()) != 0) {
    fail();
    return false;
  }
  return true;
}

bool rename_path(std::string_view from, std::string_view to) {
  std::string a = resolve(from);
  std::string b = resolve(to);
  if (injected(FaultKind::rename, a)) return false;
  if (::rename(a.c_str(), b.c_str()) != 0) {
    fail();
    return false;
  }
  return true;
}

bool rename_no_replace(std::string_view from, std::string_view to) {
  std::string a = resolve(from);
  std::string b = resolve(to);
  if (injected(FaultKind::rename, a)) return false;
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    fail();
    return false;
  }
#endif
  // No such rename here: the link fails when the name is taken.
  if (::link(a.c_str(), b.c_str()) != 0) {
    fail();
    return false;
  }
  if (::unlink(a.c_str()) != 0) {
    fail();
    return false;
  }
  return true;
}

std::optional<FileIdentity> identity_of(std::string_view path) {
  std::string p = resolve(path);
  struct stat st;
  if (p.empty() || ::lstat(p.c_str(), &st) != 0) {
    if (p.empty()) set_last_error_from_errno(ENOENT);
    else fail();
    return std::nullopt;
  }
  FileIdentity id;
  id.device = std::uint64_t(st.st_dev);
  id.inode = std::uint64_t(st.st_ino);
  id.size = st.st_size;
  id.mtime = st.st_mtim.tv_sec;
  id.mtime_ns = st.st_mtim.tv_nsec;
  id.regular = S_ISREG(st.st_mode);
  return id;
}

bool change_directory(std::string_view path) {
  std::string p = resolve(path);
  if (::chdir(p.c_str()) != 0) {
    fail();
    return false;
  }
  return true;
}

std::string current_directory() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) {
      fail();
      return {};
    }
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return to_system(buf);
}

bool set_modification_time(std::string_view path, std::int64_t seconds) {
  std::string p = resolve(path);
  struct timespec times[2];
  times[0].tv_sec = time_t(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) {
    fail();
    return false;
  }
  return true;
}

std::optional<std::string> read_file(std::string_view path) {
  File f = File::open(path, open_read);
  if (!f.is_open()) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    long long n = f.read(buf, sizeof buf);
    if (n < 0) return std::nullopt;
    out.append(buf, std::size_t(n));
    if (n < (long long)sizeof buf) break;
  }
  return out;
}

bool write_file(std::string_view path, std::string_view bytes) {
  File f = File::open(path, open_write | open_create | open_truncate);
  if (!f.is_open()) return false;
  if (f.write(bytes.data(), bytes.size()) != (long long)bytes.size()) return false;
  return f.close();
}

// ---- Safe replacement ---------------------------------------------------------------

namespace {

// Syncs a folder, so that a rename in it lasts.
bool sync_directory(const std::string& native) {
  if (injected(FaultKind::sync, native)) return false;
  int fd;
  do {
    fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail();
    return false;
  }
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  // Some file systems cannot sync a folder; the rename stands all the same.
  const bool ok = r == 0 || errno == EINVAL || errno == ENOTSUP;
  if (!ok) fail();
  ::close(fd);
  return ok;
}

}  // namespace

namespace {

// The folder of a native path ("." for a bare name, "/" for a name at the root).
std::string folder_of_native(const std::string& native) {
  const std::size_t cut = native.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : native.substr(0, cut == 0 ? 1 : cut);
}

// The last component of a native path (empty when it ends with a separator).
std::string base_of_native(const std::string& native) {
  const std::size_t cut = native.find_last_of('/');
  return cut == std::string::npos ? native : native.substr(cut + 1);
}

}  // namespace

FileReplacement::FileReplacement(std::string_view target, int mode) : target_(resolve(target)) {
  if (target_.empty()) {
    set_last_error_from_errno(ENOENT);
    return;
  }
  const std::string folder = folder_of_native(target_), base = base_of_native(target_);
  if (base.empty()) {
    set_last_error_from_errno(EISDIR);
    return;
  }
  // The mode to keep: the caller's, else the target's own.
  if (mode < 0) {
    struct stat existing;
    if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = int(existing.st_mode & 07777);
  }
  // mkdtemp makes the folder exclusively (never through a link) with a fresh name.
  std::string pattern = (folder == "/" ? std::string() : folder) + "/." + base + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    fail();
    return;
  }
  dir_ = pattern;
  const std::string native = dir_ + "/" + base;
  int fd = -1;
  const bool refused = injected(FaultKind::open, native);
  if (!refused) {
    do {
      fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd >= 0 && mode >= 0 && ::fchmod(fd, mode_t(mode & 07777)) != 0) {
    fail();
    ::close(fd);
    ::unlink(native.c_str());
    fd = -1;
  }
  if (fd < 0) {
    if (!refused) fail();
    const int saved = last_error_code();
    ::rmdir(dir_.c_str());
    dir_.clear();
    set_last_error_from_errno(saved);
    return;
  }
  file_ = File(fd);
  temp_ = to_system(native);
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  if (dir_.empty()) return;
  const int saved = last_error_code();
  file_.close();
  ::unlink(to_native(temp_).c_str());
  ::rmdir(dir_.c_str());
  dir_.clear();
  set_last_error_from_errno(saved);
}

bool FileReplacement::commit() {
  if (dir_.empty()) {
    set_last_error_from_errno(EBADF);
    return false;
  }
  // The writer may have recreated the temporary under its name: what is synced and renamed
  // is the regular file found there, never a link.
  file_.close();
  const std::string native = to_native(temp_);
  int fd;
  do {
    fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail();
    discard();
    return false;
  }
  File written(fd);
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular) {
    set_last_error_from_errno(EISDIR);
    written.close();
    discard();
    return false;
  }
  if (!written.sync() || !written.close()) {
    discard();
    return false;
  }
  if (injected(FaultKind::rename, native)) {
    discard();
    return false;
  }
  if (::rename(native.c_str(), target_.c_str()) != 0) {
    fail();
    discard();
    return false;
  }
  ::rmdir(dir_.c_str());
  dir_.clear();
  // The rename is the replacement: a folder that cannot be synced now is only a warning (the
  // new content is in place, its name may need a later sync to outlive a power loss).
  const std::string folder = folder_of_native(target_);
  if (!sync_directory(folder)) warning_ = "the folder " + folder + " could not be synced: " + last_error_text();
  return true;
}

bool sync_folder(std::string_view path) {
  const std::string native = resolve(path);
  if (native.empty()) {
    set_last_error_from_errno(ENOENT);
    return false;
  }
  return sync_directory(native);
}

namespace {

// All of `bytes` to the descriptor of the file that is to be `target`; false with the error.
// Counted as a write on the target (the anonymous file has no name of its own).
bool write_all(int fd, std::string_view bytes, const std::string& target) {
  if (injected(FaultKind::write, target)) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail();
      return false;
    }
    done += std::size_t(r);
  }
  return true;
}

// The stop of a test between the writing of a new file and its naming.
void stop_if_asked_before_link() {
  if (create_switches().kill_before_link) ::kill(::getpid(), SIGKILL);
}

// The private folders ".<base>.XXXXXX" of the creations of `base` in `folder` that were
// killed between their writing and their linking, older than `age` seconds: removed with the
// file in them. A folder holding anything else, or younger, is left alone (a creation running
// now takes a moment, not seconds).
void remove_stale_private_folders(const std::string& folder, const std::string& base, std::int64_t age) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  const std::string prefix = "." + base + ".";
  std::vector<std::string> found;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() == prefix.size() + 6 && n.compare(0, prefix.size(), prefix) == 0) found.push_back(n);
  }
  ::closedir(d);
  const std::int64_t now = std::int64_t(::time(nullptr));
  const std::string root = folder == "/" ? std::string() : folder;
  for (const std::string& n : found) {
    const std::string dir = root + "/" + n;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || now - st.st_mtim.tv_sec < age) continue;
    const std::string inner = dir + "/" + base;
    struct stat fs;
    if (::lstat(inner.c_str(), &fs) == 0) {
      if (!S_ISREG(fs.st_mode) || now - fs.st_mtim.tv_sec < age) continue;
      ::unlink(inner.c_str());
    }
    ::rmdir(dir.c_str());  // fails, and the folder stays, when it holds anything else
  }
}

enum class Anonymous { made, taken, failed, unsupported };

// The file made as an anonymous file of the folder, written, then linked to its name: a
// process killed before the link leaves nothing.
Anonymous create_anonymous(const std::string& folder, const std::string& target, std::string_view bytes) {
#ifdef O_TMPFILE
  if (create_switches().no_anonymous) return Anonymous::unsupported;
  if (injected(FaultKind::open, target)) return Anonymous::failed;
  int fd;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Anonymous::unsupported;
    fail();
    return Anonymous::failed;
  }
  if (!write_all(fd, bytes, target)) {
    const int saved = last_error_code();
    ::close(fd);
    set_last_error_from_errno(saved);
    return Anonymous::failed;
  }
  stop_if_asked_before_link();
  // The link through the process's view of its descriptors; else through the descriptor
  // itself (which needs a privilege).
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
  if (rc != 0 && errno != EEXIST) rc = ::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH);
  const int why = errno;
  const bool closed = ::close(fd) == 0;
  if (rc != 0) {
    if (why == EEXIST) {
      set_last_error_from_errno(why);
      return Anonymous::taken;
    }
    return Anonymous::unsupported;  // the folder's way below
  }
  if (!closed) {
    fail();
    ::unlink(target.c_str());
    return Anonymous::failed;
  }
  return Anonymous::made;
#else
  (void)folder;
  (void)target;
  (void)bytes;
  return Anonymous::unsupported;
#endif
}

}  // namespace

bool create_file_exclusive(std::string_view path, std::string_view bytes) {
  const std::string target = resolve(path);
  if (target.empty()) {
    set_last_error_from_errno(ENOENT);
    return false;
  }
  if (injected(FaultKind::open, target)) return false;
  const std::string folder = folder_of_native(target), base = base_of_native(target);
  if (base.empty()) {
    set_last_error_from_errno(EISDIR);
    return false;
  }
  // What a creation killed in the middle left behind, in an earlier build or below.
  remove_stale_private_folders(folder, base, kStalePrivateFolderSeconds);
  switch (create_anonymous(folder, target, bytes)) {
    case Anonymous::made: return true;
    case Anonymous::taken:
    case Anonymous::failed: return false;
    case Anonymous::unsupported: break;
  }
  std::string dir = (folder == "/" ? std::string() : folder) + "/." + base + ".XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    fail();
    return false;
  }
  const std::string temp = dir + "/" + base;
  // The folder and the temporary go whatever the outcome; the outcome's error stays.
  auto tidy = [&](bool result) {
    const int saved = last_error_code();
    ::unlink(temp.c_str());
    ::rmdir(dir.c_str());
    set_last_error_from_errno(saved);
    return result;
  };
  {
    File f = File::open(temp, open_write | open_create | open_exclusive);
    if (!f.is_open()) return tidy(false);
    if (f.write(bytes.data(), bytes.size()) != (long long)bytes.size() || !f.close()) return tidy(false);
  }
  stop_if_asked_before_link();
  if (::link(temp.c_str(), target.c_str()) == 0) return tidy(true);
  fail();
  const int why = errno;
  if (why != EPERM && why != EMLINK && why != EXDEV && why != ENOTSUP && why != EOPNOTSUPP) return tidy(false);
  tidy(false);
  // No hard links here: the exclusive creation alone, then the bytes.
  File f = File::open(target, open_write | open_create | open_exclusive);
  if (!f.is_open()) return false;
  if (f.write(bytes.data(), bytes.size()) != (long long)bytes.size() || !f.close()) {
    const int saved = last_error_code();
    ::unlink(target.c_str());
    set_last_error_from_errno(saved);
    return false;
  }
  return true;
}

bool replace_file(std::string_view path, std::string_view bytes, std::string* warning) {
  FileReplacement r(path);
  if (!r.ok()) return false;
  if (r.file().write(bytes.data(), bytes.size()) != (long long)bytes.size()) return false;
  if (!r.commit()) return false;
  if (warning) *warning = r.warning();
  return true;
}

}  // namespace platform
