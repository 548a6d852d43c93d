// Host layer: task processes and the pipes between them and the demon.
//
// A started program gets:
//   - standard input from the given descriptor, or /dev/null (never the demon's terminal: a
//     task in a session of its own that read it would be stopped for ever);
//   - standard output and error from the given descriptors (the caller's own by default),
//     /dev/null, or a log file opened for appending (created when missing) by the caller's
//     process before the start: a symbolic link in its place is never followed, and
//     anything but a plain file is refused;
//   - no other descriptor of the caller, whatever its close-on-exec setting;
//   - SIGPIPE at its default action, even when the caller ignores it;
//   - with new_session, a session and process group of its own, led by the child, so that
//     the whole task (the child and whatever it starts) can be ended together.
// Exec failures (missing program, no permission, not an executable) are reported by
// spawn_process itself: a pid is returned only for a program that runs.
//
// The children started here are remembered: their end is collected (reaped) when it is
// asked for, and their exit status kept, so that an ended child reads as ended (never as
// running for want of a reap), and its exit status can still be read afterwards.
//
// Processes that were not started here (another demon's pid) are asked about with a
// signal test: a process that exists and is not a zombie runs.
//
// A child whose end has been collected is never signalled by its pid again (the number may
// be another process's by then): kill_process and terminate_process_group reach only the
// group it led, and only while a process of that group is left.
#pragma once

#include "platform/process.h"  // ignore_broken_pipe

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The system command interpreter, "/bin/sh".
const char* system_interpreter();


struct SpawnRequest {
  // argv[0] is the program, in system or native form: a name with a separator is found as
  // platform::resolve finds it; a bare name is searched along PATH.
  std::vector<std::string> argv;
  bool new_session = false;  // the child leads a new session and process group
  int input = -1;            // standard input; -1: /dev/null
  int output = 1;            // standard output; -1: /dev/null
  int error = 2;             // standard error; -1: /dev/null
  // When not empty (system or native form): standard output and error are appended to this
  // file, created when missing; `output` and `error` are then not used.
  std::string log_file;
};

// A task's log file opened for appending, created when missing (permissions 0666 less the
// umask): its descriptor (close-on-exec), or -1 (last_spawn_error(), and the host error of
// platform/fs.h, tell why: ELOOP for a symbolic link in its place, which is never
// followed; EISDIR, ENXIO (a pipe without reader) or EINVAL for what is not a plain file;
// an open never waits). The caller closes it.
int open_log_file(std::string_view name);

// Starts the program; returns its process id, or -1 (last_spawn_error() tells why). A
// descriptor given for a standard stream that is not open counts as /dev/null.
long spawn_process(const SpawnRequest& request);

// The error number of the last failed call of this module (0 when none failed yet), its
// text, and whether retrying the same start later may succeed (short of processes or
// memory) or never will (missing, not allowed, not executable).
int last_spawn_error();
std::string spawn_error_text(int err);
bool spawn_error_is_transient(int err);

// 1 while the process runs, 0 once it has ended (a child of ours is reaped here; a zombie
// reads as ended), -1 when there is no such process or it cannot be asked about.
int process_alive(long pid);

// The end of a child started by spawn_process.
struct ExitStatus {
  bool known = false;   // false: not a child started here (or it cannot be waited for)
  bool exited = false;  // ended through exit, with `code` (0 to 255)
  int code = 0;
  int signal = 0;       // ended by this signal
};
// Waits until the child ends (at once for an ended one) and returns how it ended.
ExitStatus wait_process(long pid);

// SIGKILL to the process, to its whole process group when it leads one; a child of ours (a
// forgotten one too) is then reaped. True when the signal was sent (false, ESRCH, for a
// reaped child whose group is gone).
bool kill_process(long pid);

// Ends a process and its process group (when it leads one) gently: SIGTERM, then a wait of
// at most grace_ms (on the clock of platform/clock.h) until no process of the group is left,
// then SIGKILL to whatever is left. A child of ours (a forgotten one too) is reaped. True
// when the process or its group existed (a reaped child counts only by a group left).
bool terminate_process_group(long pid, std::int64_t grace_ms);

// Nobody will ask about this child any more: it is reaped whenever it has ended, on later
// calls of this module, and its status is not kept.
void forget_child(long pid);

// ---------------------------------------------------------------------------------------
// Pipes and descriptors

struct Pipe {
  int read = -1;
  int write = -1;
};
// A pipe of (at least) `capacity` bytes where the host allows it; both ends close-on-exec.
bool make_pipe(Pipe& pipe, int capacity = 4096);
// Writes on this descriptor no longer wait: a full pipe takes nothing.
bool set_nonblocking(int fd);
// The number of bytes waiting to be read, -1 on error.
long long pending_bytes(int fd);
// One read: the bytes read, 0 at end of file, -1 on error.
long long read_descriptor(int fd, void* buffer, std::size_t n);
// One write: the bytes written, 0 when a non-blocking descriptor takes nothing now, -1 on
// error (a pipe without reader is an error, never a signal).
long long write_descriptor(int fd, const void* buffer, std::size_t n);
bool close_descriptor(int fd);

}  // namespace platform
