// Host layer: switches for tests, fuzz targets and fault injection. Nothing in a program
// turns them on; a test does, in its own process or through the environment of a child.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// ---- The end of the process --------------------------------------------------------------

// Called by exit_process with the exit code before the process ends. A hook that throws
// keeps the process alive (a fuzz target runs a reader that may end the run); nullptr
// restores the plain end.
void set_exit_hook(void (*hook)(int code));

// ---- Signals sent to end processes --------------------------------------------------------

// Called with the target (a process id, or a negated process group id) and the signal
// number before each signal that platform/spawn.h sends to end a process or group; nullptr
// removes it.
void set_signal_observer(void (*observer)(long target, int signal));

namespace detail {
void observe_signal(long target, int signal);
}  // namespace detail

// ---- Files in memory ---------------------------------------------------------------------

// An anonymous file in memory: its path (in system form) opens, reads and writes like that
// of any file, and nothing of it reaches a disk.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Replaces the content; false when it cannot be written.
  bool set(std::string_view bytes);
  // The current content.
  std::string get() const;
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// ---- Fault injection ---------------------------------------------------------------------
//
// The host's file calls are counted by kind (File::open, read and pread, write and pwrite,
// sync, rename_path, remove_file). A fault makes the N-th call of one kind (counted from
// the moment the fault is set, from 1) fail with the given error number, or, for a read,
// return only half of what it would (a short read, as at an unexpected end of the file);
// the calls after it work again, unless the fault holds from the N-th call on (a full
// device).
//
// A child process takes its fault from the environment at its start:
//   ZLM_FAULT=<kind>:<n>[+]:<error> kind open|read|write|sync|rename|unlink, error ENOSPC,
//                                  EIO, EACCES, or "short" (a read); "+" after n: that call
//                                  and every later one of the kind
//   ZLM_FAULT_COUNT=<native path>  at the end of the process, the count of every kind is
//                                  written to that file, one "<kind> <count>" line each
//   ZLM_FAULT_TRACE=<native path>  every counted call is appended to that file as a line
//                                  "<kind> <n> <native path>" (the path of the descriptor
//                                  for the calls on an open file)
// (tests learn from the counts how many points of each kind a run has, then fail each).

enum class FaultKind { open, read, write, sync, rename, unlink };
constexpr int kFaultKinds = 6;
constexpr int kShortRead = -1;  // the error number that stands for a short read

const char* fault_kind_name(FaultKind kind);

// Sets the fault (nth from 1; 0 clears it; `onward`: every call from the nth on) and
// restarts every count. With a `match`, only the calls on files whose native path
// contains it are counted and fail (ZLM_FAULT_MATCH in the environment).
void set_fault(FaultKind kind, long nth, int error, bool onward = false, std::string_view match = {});
void clear_fault();
// The calls of the kind since the fault was last set (or since the start).
long fault_count(FaultKind kind);

// ---- Exclusive creation -------------------------------------------------------------------
//
// create_file_exclusive (platform/fs.h) writes its file whole before it gives it its name. A
// test can make it do without the host's anonymous files, as on a file system that has none
// (`no_anonymous`), and can end the process with SIGKILL once the file is written and before
// it has its name (`kill_before_link`), as a start killed at that moment. A child takes them
// from the environment at its start: ZLM_TEST_CREATE=folder, kill or folder-kill.
struct CreateSwitches {
  bool no_anonymous = false;
  bool kill_before_link = false;
};
void set_create_switches(const CreateSwitches& switches);
CreateSwitches create_switches();

namespace detail {
// Called by the file calls on a native path or an open descriptor: counts the call; true
// when this call is to fail (error then holds the error number or kShortRead).
bool fault_due(FaultKind kind, int& error, const std::string& path);
bool fault_due_fd(FaultKind kind, int& error, int fd);
}  // namespace detail

}  // namespace platform
