// Host layer: the running process and child processes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

long process_id();

// Registers a routine to run at process exit; routines run in reverse order of registration.
void at_exit(void (*fn)());

// Flushes the standard streams and ends the process through the normal exit, so that every
// routine registered with at_exit runs.
[[noreturn]] void exit_process(int code);

// Called by a routine that runs at exit and finds that output could not be written (a file
// closed at the end whose last data did not reach the disk): once every exit routine has
// run, a process that was ending with exit code 0 ends with 1 instead, so that a lost
// output never looks like success. Any other exit code is kept. Outside the exit routines
// it marks the coming end the same way.
void mark_exit_failed();

// Console output; the standard output is flushed before anything goes to standard error, so
// that the order of the two streams follows the program when both go to one log.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);
void flush_stdout();

// True when standard input is a terminal (an operator can answer there).
bool stdin_is_terminal();
// One character from standard input; -1 at its end or on error.
int read_stdin_char();

// Ignores SIGPIPE for the whole process (servers and the task demon): a write to a closed
// peer then fails with an error instead of ending the process. Started children get the
// default back.
void ignore_broken_pipe();

// From now on SIGINT and SIGTERM only set a flag, which termination_requested() reads (a
// server then ends in order and keeps its state). Blocking calls under way are not cut short.
void catch_termination_signals();
bool termination_requested();

// Physical memory available to the process, in bytes.
std::uint64_t available_memory();
// Raises this process's limit of open files (its soft limit, up to the hard one) to at least
// `want`; true when the limit is now at least that.
bool raise_open_file_limit(long want);

// Runs a program to its end with the given arguments (argv[0] is the program path, in
// system or native form), extra environment entries ("NAME=value"; an entry "NAME="
// removes NAME) and working directory (empty: the current one), feeding `input` to its
// standard input. Used by tests and tools.
struct RunResult {
  int exit_code = -1;   // the exit code, or 128 + the signal number
  bool started = false;
  std::string out;      // standard output
  std::string err;      // standard error
};
RunResult run_capture(const std::vector<std::string>& argv,
                      const std::vector<std::string>& env = {},
                      std::string_view cwd = {},
                      std::string_view input = {});

// A started child that runs on while the caller goes on (tests of concurrent processes).
struct Child {
  long pid = -1;
  int out_fd = -1;  // its standard output, readable by wait_child
};
Child start_child(const std::vector<std::string>& argv,
                  const std::vector<std::string>& env = {},
                  std::string_view cwd = {});
// Waits for the child's end; returns its exit code as run_capture does and its output.
RunResult wait_child(Child& child);

}  // namespace platform
