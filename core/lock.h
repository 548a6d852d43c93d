// Lock files: one process at a time gets the right to change a shared file (the zone store's
// zone.lck, each tool store's outil<n>.lck).
//
// The lock protocol: a lock is a file created exclusively that holds the owner's process id in
// decimal followed by one zero byte, then the owner's host name and a second zero byte (when
// the host's name is known; what is read as the id is the text before the first zero byte; a
// lock with our process id and another host's name is another process's, one that names no
// host is ours). Its
// modification time is the lock's age: the owner sets it by creating the file, waiters watch
// it. A waiter polls every 200 ms; a lock that has not changed (the same file, the same time)
// while the waiter watched it for 10 whole seconds of the clock is taken to be abandoned and
// taken away: renamed to a name of the waiter's own beside it ("<name>.away.<host>.<pid>"),
// which only one waiter can do to a given file, and removed when it is the file watched; a
// file that another waiter made since is put back under its name. Then the waiter creates
// its own lock, and holds it only when the file holds its id. The owner checks later whether
// its lock is still its own through the file's modification time and its id (Lock_Isvalid
// with the time Lock_Acquire returned).
//
// The earlier build (core::profile().early_lock) leaves the lock file empty, does not verify
// it, calls no callback and traces nothing; it watches the file over windows of 10 seconds
// and takes a lock unchanged for a whole window away as above.
//
// Lock names are system paths (backslash or slash separators). Verbose traces go straight to
// standard output.
//
// A symbolic link in a lock's place (dangling, to itself, or to any file) is never followed,
// waited on or removed: Lock_Try gives -2, Lock_Acquire and Lock_Release result 2,
// Lock_Verify 0, Lock_Isvalid 0 and Lock_Waitgone result 2, at once, in both builds.
//
// A caller with a lock of its own kind (the demon registry's demons.lck) runs the same
// protocol with its own settings (LockProtocol): the id text written in the lock (followed by
// one zero byte, and no host name: such an id names its host itself), the pause
// between two tries, the age after which an unchanged lock is abandoned, how the traces name
// the lock and whether the callbacks are called. Every retry waits the pause, and only a lock
// that holds the protocol's id is released. A protocol with an id of its own is never the
// earlier build's, whatever the profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The longest lock name that Lock_Acquire accepts (a longer one is refused, never cut: a cut
// name would be another lock). The other routines take any name.
constexpr int kLockNameMax = 256;
// The longest host name written in a lock (a longer one is cut).
constexpr std::size_t kLockHostMax = 64;

// A callback receives (user value, lock name, seconds waited so far) while waiting and returns
// non-zero to abort; at the end it is called once more with the negated result code.
using LockCallback = int (*)(void* user, const char* name, int seconds);

// The settings of one lock protocol. The defaults are the protocol described above.
struct LockProtocol {
  std::string id;                // the id written in the lock file; empty: this process's id
  std::int64_t poll_ms = 200;    // the wait between two tries
  std::int64_t tick_ms = 1000;   // the lock's age is counted in whole ticks of the clock
  std::int64_t stale_ticks = 10; // an unchanged lock is abandoned after this many ticks
  std::string trace_label;       // the traces' "[...]"; empty: "Lock <name>"
  const char* id_word = "pid";   // the verify trace's "start<word> = ... , lock<word> = ..."
  std::optional<bool> verbose;   // the trace switch; none: Lock_Verbose's
  bool callbacks = true;         // the process-wide callbacks are called
};

// What Lock_Acquire with a protocol tells besides its result.
struct LockOutcome {
  std::int64_t seen = 0;  // the last time stamp seen of the lock while it was busy (0: none)
  std::string failure;    // result 2: why the lock was not taken
};

// One attempt. 0 or more: taken (created with our id, or already holding our id and no other
// host's name); -1: busy (another holder, nothing readable, or not openable); -2: any other
// failure to create (a lock whose id cannot be written is removed again).
int Lock_Try(std::string_view name);
int Lock_Try(std::string_view name, const LockProtocol& protocol);

// The lock file's modification time when the file exists, can be read and holds pid (and no
// other host's name); else 0.
std::int64_t Lock_Verify(std::string_view name, long pid);
// The same for the protocol's id.
std::int64_t Lock_Verify(std::string_view name, const LockProtocol& protocol);

// Takes the lock and returns the lock file's modification time after taking it (0 when it
// cannot be read; the last time seen when the lock was not taken). result: 0 taken normally,
// 1 taken after removing an abandoned lock, 2 failed, 3 aborted by the callback. A name longer
// than kLockNameMax characters is refused with result 2.
std::int64_t Lock_Acquire(std::string_view name, int& result);
std::int64_t Lock_Acquire(std::string_view name, int& result, const LockProtocol& protocol,
                          LockOutcome* outcome = nullptr);

// Removes the lock file: result 1 when removed, 2 when not. The current build removes only a
// lock that still holds this process's id (and no other host's name). When the name's folder
// part is empty or does not exist, the bare file part in the current directory is removed
// instead (Lock_Isvalid looks at the same file).
void Lock_Release(std::string_view name, int& result);
// The same for a lock that holds the protocol's id.
void Lock_Release(std::string_view name, int& result, const LockProtocol& protocol);

// 1 when time is not 0 and the lock file exists with a modification time less than 6 seconds
// after time and holds this process's id (and no other host's name); else 0. The earlier
// build's locks hold no id: there only the time counts.
int Lock_Isvalid(std::string_view name, std::int64_t time);
// The same for a lock that holds the protocol's id.
int Lock_Isvalid(std::string_view name, std::int64_t time, const LockProtocol& protocol);
// The time test alone, whoever holds the lock (for a caller that only watches a lock).
int Lock_Isrecent(std::string_view name, std::int64_t time);

// Waits until the file no longer exists, polling every 200 ms; after `seconds` seconds (10 when
// negative) removes it once and returns. result: 0 gone by itself, 1 removed after the
// time-out, 2 could not be removed (a directory in its place, no permission; traced when
// verbose is on), 3 aborted by the wait callback. A file made anew after the removal is not
// waited on. The earlier build does the same without the wait callback.
void Lock_Waitgone(std::string_view name, int& result, int seconds);

void Lock_Setcallback(LockCallback callback, void* user);
void Lock_Setwaitcallback(LockCallback callback, void* user);

// The verbose switch (off at start).
void Lock_Verbose(int flag);

// LockFile: a lock taken for the life of the object (Lock_Acquire when made, Lock_Release
// when released or destroyed while held).
class LockFile {
 public:
  explicit LockFile(std::string_view name);
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  bool held() const { return held_; }
  int result() const { return result_; }        // Lock_Acquire's result
  std::int64_t time() const { return time_; }   // the lock file's time after taking it
  // Releases a held lock: Lock_Release's result (1 removed, 2 not), 2 when not held.
  int release();

 private:
  std::string name_;
  int result_ = 2;
  std::int64_t time_ = 0;
  bool held_ = false;
};

}  // namespace core
