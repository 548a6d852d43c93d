// Host layer: files and directories. Every path argument is in system form (backslash or
// slash separators) and goes through platform::resolve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The reason of the last failed host call (one per process: the system is single-threaded).
enum class Error {
  none,
  not_found,      // the path or one of its parents does not exist
  exists,         // exclusive create of an existing file, mkdir of an existing path
  access,         // permission refused
  not_directory,  // a parent is not a directory
  is_directory,   // a file operation on a directory
  not_empty,      // a directory that still holds entries
  no_space,       // disk or quota full
  too_long,       // name too long for the host
  other
};
Error last_error();
std::string last_error_text();  // the host's description of the last error
int last_error_code();          // the host's number of the last error (0: none)
void set_last_error_from_errno(int err);  // for other host modules

// Open flags of File::open.
enum OpenFlags : unsigned {
  open_read = 1,
  open_write = 2,
  open_create = 4,     // create when missing
  open_exclusive = 8,  // with open_create: fail when the file exists
  open_truncate = 16,
  open_append = 32,
  open_private = 64,   // with open_create: a new file readable and writable by its owner only
};

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path` with the given flags; is_open() tells the outcome, last_error() why.
  static File open(std::string_view path, unsigned flags);

  bool is_open() const { return fd_ >= 0; }
  // Full read: returns the bytes read (less than n only at end of file), -1 on error.
  long long read(void* buf, std::size_t n);
  // Full write: returns n, or -1 on error.
  long long write(const void* buf, std::size_t n);
  long long pread(void* buf, std::size_t n, std::int64_t offset);
  long long pwrite(const void* buf, std::size_t n, std::int64_t offset);
  // whence: 0 from start, 1 from current, 2 from end; returns the new position or -1.
  std::int64_t seek(std::int64_t offset, int whence = 0);
  std::int64_t size() const;
  bool truncate_at(std::int64_t length);
  bool sync();
  bool close();  // false when the close reported an error

 private:
  friend class FileReplacement;
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct FileInfo {
  bool is_directory = false;
  std::int64_t size = 0;
  std::int64_t mtime = 0;     // seconds since the epoch
  std::int64_t mtime_ns = 0;  // nanoseconds within that second
  std::int64_t atime = 0;     // last access, seconds since the epoch
};

// What tells one file from another that later takes its name: the device and the file
// number, with the size and the modification time (a number that is freed can be given to
// the next file made).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  std::int64_t mtime_ns = 0;
  bool regular = false;  // a plain file (not a directory, link or device)
  bool operator==(const FileIdentity&) const = default;
};

// Information on an existing path; nullopt when it does not exist (last_error() says why).
std::optional<FileInfo> stat_path(std::string_view path);
bool path_exists(std::string_view path);
bool is_directory(std::string_view path);
// True when the path itself is a symbolic link (examined without following it: a dangling
// link, a link to itself and a link to anything all count).
bool is_link(std::string_view path);

// The entry names of a directory in the order the host enumerates them, "." and ".."
// included; nullopt when the directory cannot be enumerated.
std::optional<std::vector<std::string>> list_directory(std::string_view path);

bool make_directory(std::string_view path);  // one level; last_error() exists when present
bool remove_file(std::string_view path);
bool remove_directory(std::string_view path);
bool rename_path(std::string_view from, std::string_view to);  // replaces an existing target
// Renames only when nothing has the name `to` (last_error() exists when something has):
// one step where the host has it, else a link to the new name and the removal of the old.
bool rename_no_replace(std::string_view from, std::string_view to);
// The identity of the path itself (a link is not followed); nullopt when it does not exist.
std::optional<FileIdentity> identity_of(std::string_view path);
bool change_directory(std::string_view path);
std::string current_directory();  // system form (backslashes)
bool set_modification_time(std::string_view path, std::int64_t seconds);

// Whole-file helpers (binary).
std::optional<std::string> read_file(std::string_view path);
bool write_file(std::string_view path, std::string_view bytes);

// Safe replacement of a stored file. The constructor makes a private folder beside the
// target (a unique name, created exclusively, open to the owner only) and creates the
// temporary in it exclusively, never through a link, with the mode the replaced file will
// have: `mode` when given (0 to 07777), else the target's own mode when the target exists,
// else the usual mode of a new file (0666 less the process's mask). The writer writes the
// temporary by its name, temp(), with whatever layer it uses (or through file()), and closes
// what it opened; commit() then syncs the temporary, renames it over the target and syncs the
// target's folder. When a step up to the rename fails, or when the replacement ends without
// commit(), the target stays as it was and the temporary goes with its folder; last_error()
// tells why. Once the rename is done the replacement is done: a folder that cannot be synced
// afterwards leaves commit() true with warning() telling why (empty when there is none).
class FileReplacement {
 public:
  explicit FileReplacement(std::string_view target, int mode = -1);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool ok() const { return !dir_.empty(); }  // the temporary is there to be written
  const std::string& temp() const { return temp_; }  // system form
  File& file() { return file_; }
  bool commit();
  void discard();
  const std::string& warning() const { return warning_; }

 private:
  std::string target_;  // native
  std::string dir_;     // native: the private folder
  std::string temp_;    // system form
  std::string warning_;
  File file_;
};

// Syncs a folder, so that the creations, renames and removals made in it outlive a power
// loss (a file system that cannot sync a folder counts as synced); false with last_error().
bool sync_folder(std::string_view path);

// Creates `path` holding `bytes`, only when no file of that name exists: the file appears
// whole under its name or not at all. It is written as an anonymous file of the folder and
// then linked to the name, which fails when the name is taken; a process killed before the
// link leaves nothing. Where the host has no anonymous files it is written in a private
// folder beside the name (".<name>.XXXXXX") and linked from there; such folders of a
// creation killed in the middle, older than kStalePrivateFolderSeconds, are removed by the
// next creation of the name. On a file system without hard links the file is created
// exclusively and then written. False when the name is taken (last_error() exists; a
// directory of that name too) or the file cannot be made.
constexpr std::int64_t kStalePrivateFolderSeconds = 10;
bool create_file_exclusive(std::string_view path, std::string_view bytes);

// `bytes` as the whole new content of `path`, through a FileReplacement. When the file was
// replaced but its folder could not be synced, `warning` (when given) tells why.
bool replace_file(std::string_view path, std::string_view bytes, std::string* warning = nullptr);

}  // namespace platform
