// Task processes: process slots, the direct and the piped start, the dying processes and
// the generic spawner.
#include "batch/processes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "batch/commands.h"
#include "batch/functions.h"
#include "batch/timings.h"
#include "core/expand.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/status.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/spawn.h"

ZLM_IDENT("processes.cpp ZLM")

namespace batch {

namespace {

using core::format;

// The standard handles that a start with the standard handles passes: standard input is
// /dev/null (-1) unless a piped start has put a pipe there; output and error are ours.
struct Streams {
  int input = -1;
  int output = 1;
  int error = 2;
};

// The state behind all functions here. No lock guards it, so calls that touch it must not overlap.
struct Tables {
  ClientSlot slots[kClientSlots];
  DyingProcess dying[kDyingSlots];
  // The number of entries in use (pid not -1). It must change together with the entries, because
  // CheckDyingProcesses skips the whole table when it is 0.
  int dying_count = 0;
  // The caller's array, which InitClients fills with -1; it is borrowed and not freed here.
  int* child_index = nullptr;
  Streams noted;    // as InitClients found them
  Streams current;  // switched to pipes for the time of a piped start
  bool verbose = false;
  // False until the first CheckDyingProcesses call, which starts the clock, so that call sees no
  // elapsed time.
  bool time_noted = false;
  std::int64_t noted_seconds = 0;
};

// Process-wide and never destroyed.
Tables& tables() {
  static auto* t = new Tables;
  return *t;
}

bool valid(int slot) { return slot >= 0 && slot < kClientSlots; }

// The task-control trace.
void comms_trace(const std::string& text) {
  if (!tables().verbose) return;
  platform::write_stdout(text);
  platform::flush_stdout();
}

// A write retried while it fails (a bounded number of times: a pipe whose reader has gone
// never takes anything again, and the demon must go on).
int write_retried(Handle handle, const char* text, int n) {
  int r = core::ZF_BUSY;
  // Only ZF_BUSY is tried again, up to ten times without a pause; any other result, success
  // included, ends the loop at once.
  for (int attempt = 0; attempt < 10 && r == core::ZF_BUSY; ++attempt) r = WritePipe(handle, text, n);
  return r;
}

// A handle of -1 counts as closed already. The variable becomes -1 even when the close fails, so
// the same number cannot be closed again after the system has given it to something else.
bool close_handle(Handle& handle) {
  if (handle == -1) return true;
  const bool ok = platform::close_descriptor(int(handle));
  handle = -1;
  return ok;
}

// The program word of a command line: a path in native form, tried with ".exe" when it is
// missing and has no extension; a bare name stays as it is (searched along PATH).
std::string program_path(const std::string& word) {
  if (word.find_first_of("/\\") == std::string::npos) return word;
  if (!platform::path_exists(word)) {
    const std::size_t last = word.find_last_of("/\\");
    // The dot is looked for from the last separator on, so one in a directory name does not pass
    // for an extension: "/opt/v1.2/tool" is still tried as "/opt/v1.2/tool.exe".
    if (word.find('.', last) == std::string::npos && platform::path_exists(word + ".exe"))
      return platform::resolve(word + ".exe");
  }
  return platform::resolve(word);
}

// Starts a command line; returns the pid or -1.
long start(std::string_view line, bool session, const Streams& streams, std::string_view log) {
  platform::SpawnRequest request;
  request.argv = SplitCommandLine(line);
  // Only the program word is resolved; the arguments reach the process as SplitCommandLine
  // produced them.
  if (!request.argv.empty()) request.argv[0] = program_path(request.argv[0]);
  request.new_session = session;
  request.input = streams.input;
  request.output = streams.output;
  request.error = streams.error;
  request.log_file = std::string(log);
  return platform::spawn_process(request);
}

// The log file name of a task: a plain name in the zone. A name that is empty or that
// would reach outside the zone is replaced by the default one.
std::string log_name(std::string_view logname) {
  if (logname.empty() || logname == "." || logname == ".." ||
      logname.find_first_of("/\\") != std::string_view::npos) {
    comms_trace(format("RunClient : log file name '%s' replaced by '%s'\n",
                       std::string(logname).c_str(), kDefaultLogName));
    return kDefaultLogName;
  }
  return std::string(logname);
}

// Builds "zone [number] command" with slots counted from 1, so slot 0 shows as "[1]". When that
// exceeds kTitleMax the command is dropped first, and then the number along with the end of the
// zone.
std::string window_title(const std::string& zone, int slot, std::string_view cmd) {
  const std::string number = "[" + std::to_string(slot + 1) + "]";
  std::string title = zone + " " + number + " " + std::string(cmd);
  if (title.size() <= std::size_t(kTitleMax)) return title;
  title = zone + " " + number;
  if (title.size() <= std::size_t(kTitleMax)) return title;
  return zone.substr(0, std::size_t(kTitleMax));
}

// Closes what is still open and makes the entry free again. The caller has to adjust dying_count
// itself.
void free_dying(DyingProcess& d) {
  close_handle(d.output_pipe);
  close_handle(d.input_pipe);
  d = DyingProcess{};
}

// Closes an entry's pipes (its descriptor is the output pipe's).
void close_dying_pipes(DyingProcess& d) {
  // The descriptor normally has the same number as the output pipe; closing it separately only
  // when it differs avoids closing one number twice.
  if (d.output_descriptor != -1 && d.output_descriptor != d.output_pipe)
    platform::close_descriptor(d.output_descriptor);
  d.output_descriptor = -1;
  close_handle(d.output_pipe);
  close_handle(d.input_pipe);
}

// Taken from the monotonic clock, so setting the host's time neither shortens nor prolongs a
// countdown.
std::int64_t now_seconds() { return platform::monotonic_ms() / 1000; }

}  // namespace

// ---- tables ------------------------------------------------------------------------------

const ClientSlot& GetClientSlot(int slot) {
  // An index out of range yields a reference to one shared default entry, so callers can read
  // fields without testing first.
  static const ClientSlot* const none = new ClientSlot;
  return valid(slot) ? tables().slots[slot] : *none;
}

const DyingProcess& GetDyingProcess(int index) {
  static const DyingProcess* const none = new DyingProcess;
  return index >= 0 && index < kDyingSlots ? tables().dying[index] : *none;
}

int DyingProcessCount() { return tables().dying_count; }

// Resets both tables without closing pipes or ending processes, so whatever they held is simply
// forgotten. A non-null child_index must have room for kClientSlots entries.
void InitClients(int* child_index) {
  Tables& t = tables();
  for (ClientSlot& s : t.slots) s = ClientSlot{};
  for (DyingProcess& d : t.dying) d = DyingProcess{};
  t.dying_count = 0;
  if (child_index) std::fill(child_index, child_index + kClientSlots, -1);
  t.child_index = child_index;
  // A piped start changes `current` and puts it back from `noted`, so this copy fixes the state
  // that each start returns to.
  t.noted = t.current;
}

// ---- starts ------------------------------------------------------------------------------

int RunClient(std::string_view cmd, std::string_view zone, std::string_view logname, int flags,
              int mode) {
  Tables& t = tables();
  // A slot is free when its relay_state is -1; the pid is not consulted. The first free one is
  // taken, and it is marked as used only by a start that succeeds.
  int slot = -1;
  for (int i = 0; i < kClientSlots && slot < 0; ++i)
    if (t.slots[i].relay_state == -1) slot = i;
  // Returned before the directory or the environment has been touched, so nothing has to be
  // undone.
  if (slot < 0) return core::ZF_BUSY;
  const std::string command(cmd);

  // The task takes its directory and ZLMZONE from this process, so both are switched before the
  // start and put back after it. Until then the whole demon stands in the zone.
  const std::string previous = platform::current_directory();
  const bool entered = platform::change_directory(zone);
  // The directory is asked for again after entering it, so title, log path and ZLMZONE use the
  // name the host reports, not the text passed in.
  const std::string zone_path = entered ? platform::current_directory() : std::string();
  if (zone_path.empty()) {
    // Started elsewhere, the task would run in the demon's own directory with ZLMZONE
    // naming it: it is not started, and the start is not tried again.
    PrintLastError("RunClient : cannot enter the zone directory");
    if (entered) platform::change_directory(previous);
    SetResolveState(RESOLVE_FAILED);
    comms_trace(format("%s is %s\n", command.c_str(), "not running"));
    return -1;
  }

  // Read before it is overwritten, so that the value can be put back at the end.
  const std::optional<std::string> noted_zone = platform::get_env("ZLMZONE");
  platform::set_env("ZLMZONE", platform::to_native(zone_path + "\\"));

  bool ok = false;
  // Filled by the lookup of the relay, which comes before the task is started: when ttyrelay is
  // not found, `ok` stays false and no process is created.
  std::string relay;
  std::string log;
  bool log_fits = true;
  // Bit 0x02 asks for a log file. Without it `log` stays empty, which the start functions take as
  // no logging.
  if (flags & 0x02) {
    log = zone_path + "\\" + log_name(logname);
    log_fits = NormalizePath(log, kLogPathMax) == 0;
  }
  const std::string title = window_title(zone_path, slot, command);
  if (!log_fits) {
    // A log file name that does not fit is refused, never cut.
    SetResolveState(RESOLVE_FAILED);
  } else if (mode == 1) {
    // Mode 1 starts the task directly, without pipes or relay; other modes go through CreateChild
    // and then CreateTermProcess.
    ok = CreateTermChild(command, slot, title, flags & 0x01, log) != 0;
    if (!ok) PrintLastError("RunClient : CreateTermChild failed");
  } else if (SearchCommandFw("ttyrelay", relay, kRelayLineMax) == core::ZF_OK) {
    // The task runs once its own process is created, with or without its relay.
    ok = CreateChild(command, slot) != 0;
    if (!ok) {
      PrintLastError("RunClient : CreateChild failed");
    } else if (!CreateTermProcess(relay, title, slot, flags & 0x03, log)) {
      PrintLastError("RunClient : CreateTerm failed");
    }
  }

  platform::change_directory(previous);
  // When ZLMZONE was not set before, it is left as "." and not removed.
  platform::set_env("ZLMZONE", noted_zone ? *noted_zone : ".");
  comms_trace(format("%s is %s\n", command.c_str(), ok ? "running" : "not running"));
  if (ok) comms_trace(format("%s is using %s\n", command.c_str(), mode == 1 ? "" : relay.c_str()));
  return ok ? slot : -1;
}

// Starts the task directly, without pipes: its output goes to the log file if there is one,
// otherwise to the current streams. Returns 1 when the process exists and 0 otherwise; on failure
// relay_state is not changed, so a free slot stays free.
int CreateTermChild(std::string_view cmd, int slot, std::string_view title, int minimised,
                    std::string_view log_file) {
  (void)minimised;  // no window to show minimised on this host
  if (!valid(slot)) return 0;
  Tables& t = tables();
  ClientSlot& s = t.slots[slot];
  const std::string command(cmd);
  // Used before the slot is first written, so these failures leave its fields as they were.
  auto not_found = [&command] {
    comms_trace(format("CreateTermChild : %s not found\n", command.c_str()));
    return 0;
  };
  std::string line;
  // Turns away an unknown command before any log path is prepared; the branches below then build
  // the line that is really started.
  if (SearchCommandFw(command, line, kTaskLineMax) != core::ZF_OK) return not_found();

  const bool logged = !log_file.empty();
  const std::string log = logged ? platform::to_native(log_file) : std::string();
  if (logged) {
    const std::size_t keybatch = command.find("keybatch");
    // What precedes "keybatch" is dropped and the rest goes to zlmcmd01: "x keybatch job" becomes
    // "$ZLMBIN\zlmcmd01 keybatch job" before expansion.
    if (keybatch != std::string::npos) {
      const std::string text = "$ZLMBIN\\zlmcmd01 " + command.substr(keybatch);
      std::vector<char> buffer(std::size_t(kTaskLineMax), '\0');
      // Starts as a failure, so a text that does not fit the buffer is refused by the same test as
      // a failed expansion.
      core::FileStatus status = core::ZF_TOOLONG;
      // Strictly shorter than the buffer, because the expansion works in place on a terminated
      // text.
      if (text.size() < std::size_t(kTaskLineMax)) {
        std::memcpy(buffer.data(), text.data(), text.size());
        status = core::expchaine_c(buffer.data(), kTaskLineMax);
      }
      if (status != core::ZF_OK && status != core::ZF_UNDEFINED) {
        SetResolveState(RESOLVE_FAILED);
        return not_found();
      }
      line = buffer.data();
    } else {
      if (SearchCommandFwd(command, line, kTaskLineMax) != core::ZF_OK) return not_found();
    }
  } else if (SearchCommandFw(command, line, kTaskLineMax) != core::ZF_OK) {
    return not_found();
  }

  // The log file is opened here, never through a link in its place, and is the task's
  // standard output and error, the system interpreter's on the shell path too (never an
  // argument or a redirection of its command line).
  Streams streams = t.current;
  // Stays -1 when there is no log; `streams` is a copy, so redirecting it for this task leaves the
  // shared table alone.
  int log_fd = -1;
  if (logged) {
    log_fd = platform::open_log_file(log);
    if (log_fd < 0) {
      ShowLastError(format("Client %d : log file %s refused (%s)\n", slot, log.c_str(), command.c_str()).c_str());
      s.pid = -1;
      s.tid = -1;
      s.state = 0;
      SetResolveState(RESOLVE_FAILED);  // not tried again: the task is reported as ended
      return 0;
    }
    // Output and error share one descriptor, so both land in the same file.
    streams.output = log_fd;
    streams.error = log_fd;
  }
  // The task leads a new session; CloseClient depends on this when it ends the whole process group
  // through the pid.
  const long pid = start(line, true, streams, {});
  // The process has its own copy by now. Keeping ours would use up one descriptor for each logged
  // start.
  if (log_fd >= 0) platform::close_descriptor(log_fd);
  if (pid >= 0) {
    comms_trace(format("[%s] Process %lu (thread %lu) created !\n", logged ? "LOGFILE" : "CONSOLE",
                       static_cast<unsigned long>(pid), static_cast<unsigned long>(pid)));
    s.pid = pid;
    // There is no separate thread number on this path, so the pid is stored in both fields.
    s.tid = pid;
    s.state = 1;
    // 0 marks the slot as taken without a relay; -1 would leave it free for the next RunClient.
    s.relay_state = 0;
    // Cut to one character less than kTitleField, which leaves room for a terminator.
    s.title = std::string(title.substr(0, std::size_t(kTitleField - 1)));
    // A task with a log file has no window to hide here.
    if (logged) comms_trace(format("\nUnable to find window title '%s'\n", s.title.c_str()));
  } else {
    const int err = platform::last_spawn_error();
    ShowLastError(format("Client %d : process not created (%s)\n", slot, command.c_str()).c_str());
    s.pid = -1;
    s.tid = -1;
    s.state = 0;
    // A program that cannot be run now never will: the start is not tried again.
    if (!platform::spawn_error_is_transient(err)) SetResolveState(RESOLVE_FAILED);
  }
  // No pipes belong to a direct start. With -1 in these fields ClientHasPipes answers 0, and
  // SendMessage and ReadClientOutput refuse the slot.
  s.output_pipe = s.input_pipe = s.relay_pipe = s.relay_process = -1;
  s.output_descriptor = -1;
  return pid >= 0 ? 1 : 0;
}

// Starts the task with its standard streams on two pipes and keeps the far ends in the slot:
// output_pipe to read what it writes, input_pipe to write what it reads. The slot becomes taken
// only when the process exists; otherwise both kept ends are closed again.
int CreateChild(std::string_view cmd, int slot) {
  if (!valid(slot)) return 0;
  Tables& t = tables();
  ClientSlot& s = t.slots[slot];
  const std::string command(cmd);
  platform::Pipe out, in;
  if (!platform::make_pipe(out, kPipeBuffer)) {
    PrintLastError("CreateChild : CreatePipe (stdout)");
    return 0;
  }
  if (!platform::make_pipe(in, kPipeBuffer)) {
    PrintLastError("CreateChild : CreatePipe (stdin)");
    // The first pipe is already open at this point and has no owner yet, so both of its ends are
    // released here.
    platform::close_descriptor(out.read);
    platform::close_descriptor(out.write);
    return 0;
  }
  // Without this, a task that does not read its input would block the demon as soon as the pipe is
  // full.
  platform::set_nonblocking(in.write);
  s.output_pipe = out.read;
  // The same number as output_pipe, not a duplicate; the code that closes one must clear the
  // other.
  s.output_descriptor = out.read;
  s.input_pipe = in.write;
  // The pipe ends travel through the shared table: a start with SPAWN_STDHANDLES takes its streams
  // from `current`. They must be set before the start and put back straight after it.
  t.current.output = out.write;
  t.current.error = out.write;
  t.current.input = in.read;

  bool ok = false;
  std::string line;
  if (SearchCommandFw(command, line, kTaskLineMax) != core::ZF_OK) {
    comms_trace(format("CreateChild : %s not found\n", command.c_str()));
  } else {
    const long pid = ZLMexec(line, "Calculation running !", SPAWN_UNCHANGED | SPAWN_MINIMISED | SPAWN_STDHANDLES);
    s.tid = -1;
    if (pid == -1) {
      s.state = 0;
      // Keeps the slot free, since RunClient looks for exactly this value.
      s.relay_state = -1;
    } else {
      s.pid = pid;
      s.state = 1;
      s.relay_state = 0;
      ok = true;
    }
  }
  // Put back on success and failure alike, otherwise the next start would receive descriptors that
  // are closed just below.
  t.current = t.noted;
  // The task holds its own copies of these two ends. If ours stayed open, the output pipe would
  // never report its end, and writing to a task that has gone would not fail.
  platform::close_descriptor(out.write);
  platform::close_descriptor(in.read);
  if (!ok) {
    close_handle(s.output_pipe);
    close_handle(s.input_pipe);
    // The number was closed together with output_pipe above, so here it only has to be forgotten.
    s.output_descriptor = -1;
  }
  comms_trace(format("Create Child [%s] is %s\n", line.c_str(), ok ? "TRUE" : "FALSE"));
  return ok ? 1 : 0;
}

// Starts the relay with its standard input on a new pipe, into which ReadClientOutput later copies
// the task's output. It follows a successful CreateChild for the same slot; if it fails, the task
// keeps running and relay_state 0 keeps the slot taken.
int CreateTermProcess(std::string_view relay, std::string_view title, int slot, int window_flags,
                      std::string_view log_file) {
  (void)title;
  (void)window_flags;  // no window here
  if (!valid(slot)) return 0;
  Tables& t = tables();
  ClientSlot& s = t.slots[slot];
  platform::Pipe p;
  if (!platform::make_pipe(p, kPipeBuffer)) {
    PrintLastError("CreateTermProcess : CreatePipe");
    return 0;
  }
  // A relay that stops reading must not block the demon when task output is passed on.
  platform::set_nonblocking(p.write);
  s.relay_pipe = p.write;
  t.current.input = p.read;
  std::string line(relay);
  // Quoted, so that a path with blanks stays one word when `start` splits the line.
  if (!log_file.empty()) line += " " + QuoteWord(platform::to_native(log_file));
  const long pid = start(line, true, t.current, {});
  if (pid >= 0) {
    s.relay_process = pid;
    s.relay_state = 1;
  } else {
    s.relay_process = -1;
    s.relay_state = 0;
    close_handle(s.relay_pipe);  // nobody reads it
  }
  // Only the input was switched in this function, so only the input is put back.
  t.current.input = t.noted.input;
  // With our copy closed the relay is the only reader, so writes start to fail once it has gone.
  platform::close_descriptor(p.read);
  comms_trace(format("Create Term [%s] is %s\n", std::string(relay).c_str(), pid >= 0 ? "TRUE" : "FALSE"));
  return pid >= 0 ? 1 : 0;
}

// ---- control -----------------------------------------------------------------------------

int EndClient(int slot) {
  // Gives up the slot without ending the task: pipes are closed, the relay is told to stop, and
  // the entry is cleared. A failing step sets the result to -1, but the remaining steps are still
  // carried out, so the slot is free afterwards in either case.
  if (!valid(slot)) return -1;
  ClientSlot& s = tables().slots[slot];
  int result = 0;
  if (s.output_pipe != -1 && !close_handle(s.output_pipe)) {
    PrintLastError("EndClient : Close hRead");
    result = -1;
  }
  if (s.input_pipe != -1 && !close_handle(s.input_pipe)) {
    PrintLastError("EndClient : Close hWrite");
    result = -1;
  }
  if (s.relay_pipe != -1) {
    const int n = int(std::strlen(kKillMessage));
    // The message has to be written before the pipe is closed in the next step.
    if (write_retried(s.relay_pipe, kKillMessage, n) != n) {
      PrintLastError("EndClient : write KILLMSG to hTerm");
      result = -1;
    }
    if (!close_handle(s.relay_pipe)) {
      PrintLastError("EndClient : Close hTerm");
      result = -1;
    }
  }
  // Nobody asks about these processes any more: their end is collected whenever it comes.
  if (s.pid > 0) platform::forget_child(s.pid);
  if (s.relay_process > 0) platform::forget_child(s.relay_process);
  // Clears the pids as well, so this must stay after the two forget_child calls.
  s = ClientSlot{};
  return result;
}

int CloseClient(int slot) {
  if (!valid(slot)) return -1;
  ClientSlot& s = tables().slots[slot];
  // The task's "window" is its session: closing it ends every process of the task.
  if (s.pid > 0) platform::terminate_process_group(s.pid, timings().close_grace_ms);
  // Comes last because it wipes the pid that ending the process group needs.
  return EndClient(slot);
}

// Covers only slots with an open output pipe. Tasks started directly, and those whose pipes were
// handed to the dying table, have -1 there and are left as they are.
void EndAllClients() {
  for (int i = 0; i < kClientSlots; ++i)
    if (tables().slots[i].output_pipe != -1) EndClient(i);
}

int ClientAlive(int slot) {
  if (!valid(slot)) return -1;
  return ProcessAlive(tables().slots[slot].pid);
}

// Asks the relay to stop and waits for it. Returns 1 when it had to be killed, and 0 when there
// was none, it had already ended or it ended within the time.
int WaitTermOut(int slot, int seconds) {
  if (!valid(slot)) return 0;
  ClientSlot& s = tables().slots[slot];
  if (s.relay_process == -1 || ProcessAlive(s.relay_process) != 1) return 0;
  auto terminate = [&s] {
    platform::kill_process(s.relay_process);
    s.relay_process = -1;
    return 1;
  };
  // Without a pipe there is no way to ask, so the relay is killed without waiting.
  if (s.relay_pipe == -1) return terminate();
  const int n = int(std::strlen(kKillMessage));
  const int written = write_retried(s.relay_pipe, kKillMessage, n);
  // Closed even when the message failed, so the relay also meets the end of its input.
  close_handle(s.relay_pipe);
  if (written != n)
    comms_trace(format("(WaitTermOut) Failed to send KILL message to client %d [code = %d]\n", slot, written));
  // `seconds` counts steps of process_step_ms, so it means real seconds only when that step is
  // 1000. The wait ends early once the relay is gone.
  for (int i = 0; i < seconds && ProcessAlive(s.relay_process) == 1; ++i) platform::sleep_ms(timings().process_step_ms);
  if (ProcessAlive(s.relay_process) == 1) return terminate();
  return 0;
}

// Writes a text to the task's standard input and adds a line end if it has none. The count
// returned leaves out that added byte: "run" sends four bytes and returns 3. After a partial write
// the shorter count is returned; ZF_WRITE means that nothing at all was written.
int SendMessage(int slot, std::string_view text) {
  if (!ClientHasPipes(slot)) return core::ZF_BADMODE;
  ClientSlot& s = tables().slots[slot];
  auto report = [&s] { PrintLastError(s.input_pipe == -1 ? "SendMessage : invalid hWrite" : "SendMessage"); };
  std::size_t written = 0;
  bool failed = false;
  while (written < text.size()) {
    const long long w = platform::write_descriptor(int(s.input_pipe), text.data() + written, text.size() - written);
    // The pipe does not block, so a full one also ends the loop here instead of holding up the
    // demon.
    if (w <= 0) {
      report();
      failed = true;
      break;
    }
    written += std::size_t(w);
  }
  // Something was written, so the text is not empty and back() is valid.
  if (written > 0 && text.back() != '\n') {
    if (platform::write_descriptor(int(s.input_pipe), "\n", 1) != 1) {
      report();
      s.state = 0;
    }
  }
  if (written == 0 && failed) return core::ZF_WRITE;
  return int(written);
}

// Takes what the task has already written, without waiting for more, and passes a copy to the
// relay. The buffer needs room for n + 1 bytes, because a zero is put after the data.
int ReadClientOutput(int slot, char* buffer, int n) {
  if (!ClientHasPipes(slot)) return core::ZF_BADMODE;
  ClientSlot& s = tables().slots[slot];
  // Asking for the waiting byte count first is what keeps the read below from blocking.
  const long long pending = platform::pending_bytes(int(s.output_descriptor != -1 ? s.output_descriptor : s.output_pipe));
  if (pending < 0) {
    s.state = 0;
    return -1;
  }
  // The limit of kPipeBuffer matches the local array; longer output is left for the next call.
  const long long count = std::min<long long>({pending, n, kPipeBuffer});
  if (count <= 0) {
    // Gives the caller an empty text when nothing is waiting; a negative `n` leaves the buffer
    // untouched.
    if (n >= 0) buffer[0] = '\0';
    return 0;
  }
  char data[kPipeBuffer];
  const long long got = platform::read_descriptor(int(s.output_pipe), data, std::size_t(count));
  if (got < 0) return core::ZF_READ;
  int result = int(got);
  // ZF_WRITE replaces the count when the relay does not take everything, for instance when its
  // pipe is -1. The buffer is still filled below, so the caller has the text even with this
  // result.
  if (write_retried(s.relay_pipe, data, int(got)) != int(got)) result = core::ZF_WRITE;
  std::memcpy(buffer, data, std::size_t(got));
  buffer[got] = '\0';
  return result;
}

// Has no time limit. An invalid slot or one without a living process returns at once, because only
// the answer 1 keeps the loop going.
void WaitClientEnd(int slot) {
  while (ClientAlive(slot) == 1) platform::sleep_ms(timings().process_step_ms);
}

// Returns 0 when the task has ended within the given steps, or when the slot is invalid; otherwise
// the result of KillProcess. The slot and its pipes stay as they are, so EndClient is still
// needed.
int WaitOrKillClient(int slot, int seconds) {
  for (int i = 0; i < seconds && ClientAlive(slot) == 1; ++i) platform::sleep_ms(timings().process_step_ms);
  if (ClientAlive(slot) != 1) return 0;
  return KillProcess(tables().slots[slot].pid);
}

// Hands a living task over to the dying table, which gives it `countdown` seconds before it is
// asked to stop. Returns 0 without any change when the task is not alive.
int MakeClientDying(int slot, int countdown) {
  if (ClientAlive(slot) != 1) return 0;
  ClientSlot& s = tables().slots[slot];
  AddDyingProcess(s.pid, countdown, s.output_pipe, s.input_pipe, s.output_descriptor);
  // AddDyingProcess has taken over the pipes, even if it refused the entry and closed them. The
  // slot must forget them, or EndClient would close the numbers a second time.
  s.output_pipe = -1;
  s.input_pipe = -1;
  s.output_descriptor = -1;
  return 1;
}

// Also answers 1 for a running relay whose task pipes are gone, whereas ClientHasPipes insists on
// both pipes.
int IsClientPiped(int slot) {
  if (!valid(slot)) return 0;
  const ClientSlot& s = tables().slots[slot];
  return s.relay_state == 1 || (s.output_pipe != -1 && s.input_pipe != -1) ? 1 : 0;
}

int ClientHasPipes(int slot) {
  if (!valid(slot)) return 0;
  const ClientSlot& s = tables().slots[slot];
  return s.output_pipe != -1 && s.input_pipe != -1 ? 1 : 0;
}

// An invalid slot reads as 0, the same value that the failure paths here store.
int GetClientState(int slot) { return valid(slot) ? tables().slots[slot].state : 0; }

void SetClientState(int slot, int value) {
  if (valid(slot)) tables().slots[slot].state = value;
}

// Takes the handle's value as a pid; -1 stands for no process and is passed back as the answer.
int HandleAlive(Handle handle) {
  if (handle == -1) return -1;
  return ProcessAlive(long(handle));
}

// ---- dying processes ---------------------------------------------------------------------

int AddDyingProcess(long pid, int countdown, Handle output_pipe, Handle input_pipe,
                    int output_descriptor) {
  // Owns the pipes passed in from here on, whatever the outcome: they are stored, or closed when
  // the entry is refused. Returns the index used, or -1 for a refusal.
  Tables& t = tables();
  const DyingProcess entry{pid, countdown, output_pipe, input_pipe, output_descriptor};
  for (int i = 0; i < kDyingSlots; ++i) {
    if (t.dying[i].pid == -1) {
      t.dying[i] = entry;
      ++t.dying_count;
      return i;
    }
  }
  // The table is full, so the entry nearest its end makes room. Those with a countdown of 9999 or
  // more are exempt: among 30, 4 and 9999 the entry with 4 goes, and on a tie the first one.
  int lowest = -1;
  for (int i = 0; i < kDyingSlots; ++i)
    if (t.dying[i].countdown < 9999 && (lowest < 0 || t.dying[i].countdown < t.dying[lowest].countdown))
      lowest = i;
  if (lowest < 0) {
    // close_dying_pipes changes the entry it is given, so a copy that can be written to is needed
    // here.
    DyingProcess refused = entry;
    close_dying_pipes(refused);
    if (ProcessAlive(pid) == 1) KillProcess(pid);
    return -1;
  }
  DyingProcess& evicted = t.dying[lowest];
  close_dying_pipes(evicted);
  if (ProcessAlive(evicted.pid) == 1) KillProcess(evicted.pid);
  // One entry replaces another, so dying_count stays the same.
  evicted = entry;
  return lowest;
}

// Meant to be called again and again: it passes on waiting data, removes processes that have ended
// and counts down the others. An expired entry is first asked to stop and is killed only when a
// second countdown runs out. Returns 1 when data was waiting for any entry.
int CheckDyingProcesses() {
  Tables& t = tables();
  const std::int64_t now = now_seconds();
  if (!t.time_noted) {
    t.time_noted = true;
    t.noted_seconds = now;
  }
  int active = 0;
  if (t.dying_count > 0) {
    // A gap between calls costs an entry at most 5 seconds, so a demon that was held up does not
    // end its processes in one sweep: after 60 seconds a countdown of 12 goes to 7.
    const int delta = int(std::min<std::int64_t>(now - t.noted_seconds, 5));
    for (int i = 0; i < kDyingSlots; ++i) {
      DyingProcess& d = t.dying[i];
      if (d.pid == -1) continue;
      // Within the same second only data is passed on; countdowns and ended processes wait for a
      // later call.
      if (delta == 0) {
        if (Communication_Active(d.output_pipe, d.input_pipe, d.output_descriptor)) {
          comms_trace(format("Dying Process %d : comm is active [cnt = %d]\n", i, t.dying_count));
          active = 1;
        }
        continue;
      }
      if (ProcessAlive(d.pid) != 1) {
        comms_trace(format("process %d with pid %ld died by itself\n", i, d.pid));
        close_dying_pipes(d);
        free_dying(d);
        --t.dying_count;
      } else if (Communication_Active(d.output_pipe, d.input_pipe, d.output_descriptor)) {
        comms_trace(format("Dying Process %d : comm is active [delta = %d , cnt = %d]\n", i, delta, t.dying_count));
        // An entry that still has data to pass on keeps its full countdown in this round.
        active = 1;
      } else {
        d.countdown -= delta;
        if (d.countdown > 0) continue;
        // The output pipe is closed when the stop message is sent, so -1 here means that the
        // second countdown has run out, or that the entry came without pipes and cannot be asked.
        if (d.output_pipe == -1) {
          comms_trace(format("killing updated process %d with pid = %ld\n", i, d.pid));
          KillProcess(d.pid);
          free_dying(d);
          --t.dying_count;
        } else {
          // Forgotten before the close below, so that close_dying_pipes does not later close a
          // number that may belong to something else by then.
          if (d.output_descriptor == d.output_pipe) d.output_descriptor = -1;
          close_handle(d.output_pipe);
          const int n = int(std::strlen(kKillMessage));
          const int written = write_retried(d.input_pipe, kKillMessage, n);
          if (written == n) comms_trace(format("Sending KILL message to dying process %d\n", i));
          else comms_trace(format("Failed to send KILL message to dying process %d [code = %d]\n", i, written));
          close_handle(d.input_pipe);
          // Five more seconds to stop by itself. With the output pipe gone, Communication_Active
          // answers 0, so nothing holds this countdown up.
          d.countdown = 5;
        }
      }
    }
  }
  // Noted even when the table is empty, so a new entry is not charged for time before the previous
  // call.
  t.noted_seconds = now;
  return active;
}

// Ends the whole table at once, with no stop message and no countdown.
void KillDyingProcesses() {
  Tables& t = tables();
  for (DyingProcess& d : t.dying) {
    if (d.pid == -1) continue;
    close_dying_pipes(d);
    KillProcess(d.pid);
    free_dying(d);
  }
  t.dying_count = 0;
}

// Empties the output pipe and writes each piece to the input pipe. Returns 1 when any bytes were
// waiting, even if passing them on failed, since CheckDyingProcesses takes waiting output as a
// sign of life. A missing handle gives 0.
int Communication_Active(Handle output_pipe, Handle input_pipe, int output_descriptor) {
  if (output_pipe == -1 || input_pipe == -1 || output_descriptor == -1) return 0;
  int active = 0;
  while (true) {
    const long long pending = platform::pending_bytes(output_descriptor);
    if (pending < 0) {
      comms_trace("Communication_Active : fstat error\n");
      break;
    }
    if (pending == 0) break;
    active = 1;
    // "octets" (and "Echec du transfert" below) in French, as the suite's tools read them: kept so.
    comms_trace(format("Communication_Active : %d octets\n", int(pending)));
    char data[kPipeBuffer];
    const long long got = platform::read_descriptor(int(output_pipe), data,
                                                    std::size_t(std::min<long long>(pending, kPipeBuffer)));
    // Leaves the loop although bytes were reported, since a read that yields nothing would
    // otherwise repeat without end.
    if (got <= 0) break;
    const int written = write_retried(input_pipe, data, int(got));
    if (written != int(got))
      comms_trace(format("Comm Active : Echec du transfert [code = %d, %d octets]\n", written, int(got)));
  }
  return active;
}

// Returns `n` only when everything has been written. A failed write gives ZF_BUSY, the one result
// that write_retried tries again; ten writes that take nothing give ZF_WRITE.
int WritePipe(Handle handle, const char* text, int n) {
  if (handle == -1) return core::ZF_BADUNIT;
  if (n == 0) return 0;
  int written = 0;
  // Counts over the whole call and is not reset by progress, which bounds the number of fruitless
  // writes.
  int empty = 0;
  while (written < n) {
    const long long w = platform::write_descriptor(int(handle), text + written, std::size_t(n - written));
    if (w < 0) return core::ZF_BUSY;
    if (w == 0) {
      if (++empty >= 10) return core::ZF_WRITE;
      continue;
    }
    written += int(w);
  }
  return n;
}

// ---- reports and helpers -----------------------------------------------------------------

void SetCommsVerbose(int on) { tables().verbose = on != 0; }

// Silent unless the trace is on, and written to standard error; ShowLastError reports in either
// case, on standard output.
void PrintLastError(std::string_view text) {
  if (!tables().verbose) return;
  platform::write_stderr(format("%s -> ", std::string(text).c_str()) +
                         format("%s\n", platform::last_error_text().c_str()));
}

void ShowLastError(const char* text) {
  // Number and text are both fetched before anything is written, as the output itself could change
  // the last error.
  const unsigned long number = static_cast<unsigned long>(platform::last_error_code());
  const std::string message = platform::last_error_text();
  if (text)
    platform::write_stdout(format("\n%s (error %lu) :\n\t%s\n\n", text, number, message.c_str()));
  else
    platform::write_stdout(format("\nError %lu :\n\t%s\n\n", number, message.c_str()));
  platform::flush_stdout();
}

void SleepSeconds(int n) { platform::sleep_ms(std::int64_t(n) * 1000); }

// `n` is the size of the target with its terminator: with 4, "abcdef" is cut to "abc". A null
// source gives an empty text, and a size of 0 or less writes nothing.
void SafeCopy(char* target, const char* source, int n) {
  if (!target || n <= 0) return;
  int i = 0;
  for (; source && i < n - 1 && source[i]; ++i) target[i] = source[i];
  target[i] = '\0';
}

// ---- generic spawner ---------------------------------------------------------------------

long SpawnProcess(std::string_view command_line, std::string_view title, int flags) {
  (void)title;  // a window title has no place on this host
  // Any of these three flags puts the process in a session of its own; without them it stays in
  // the demon's.
  const bool session = (flags & (SPAWN_CONSOLE | SPAWN_MINIMISED | SPAWN_DETACHED)) != 0;
  Streams streams;
  // SPAWN_STDHANDLES wins when both flags are given. During a piped start `current` holds the pipe
  // ends, which is how CreateChild's task gets them. With neither flag the default streams apply.
  if (flags & SPAWN_STDHANDLES) streams = tables().current;
  else if (flags & SPAWN_DETACHED) streams = Streams{-1, -1, -1};
  return start(command_line, session, streams, {});
}

long SpawnAndWait(std::string_view command_line, std::string_view title, int flags) {
  // The process still gets its own session, because SPAWN_DETACHED alone is enough for that in
  // SpawnProcess.
  if (flags & SPAWN_DETACHED) flags &= ~(SPAWN_CONSOLE | SPAWN_MINIMISED);
  const long pid = SpawnProcess(command_line, title, flags);
  // This flag waits even without SPAWN_WAIT and changes the meaning of the result from the pid to
  // the exit code.
  if (flags & SPAWN_EXITCODE) {
    if (pid < 0) return -1;
    const platform::ExitStatus end = platform::wait_process(pid);
    if (!end.known) return -1;
    // An end by signal is reported as the shell does: signal 9 gives 137.
    return end.exited ? end.code : 128 + end.signal;
  }
  // The wait's outcome is not used here; the caller gets the pid, which by then belongs to an
  // ended process.
  if (pid >= 0 && (flags & SPAWN_WAIT)) platform::wait_process(pid);
  return pid;
}

int ProcessAlive(long pid) { return platform::process_alive(pid); }

int KillProcess(long pid) { return platform::kill_process(pid) ? 1 : 0; }

// Splits at blanks and tabs. Quotes of either kind may begin inside a word and are removed, and
// the pieces join up: a"b c"d gives the single word ab cd. There is no escape character, and a
// pair of empty quotes gives an empty word.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) break;
    std::string word;
    // Remembers that quotes occurred, so that a quoted "/C" stays an ordinary argument in the test
    // below.
    bool quoted = false;
    while (i < n && !blank(line[i])) {
      const char c = line[i];
      if (c == '\'' || c == '"') {
        quoted = true;
        const std::size_t close = line.find(c, i + 1);
        // A quote that is not closed takes the rest of the line, blanks included.
        if (close == std::string_view::npos) {
          word += line.substr(i + 1);
          i = n;
          break;
        }
        word += line.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        word += c;
        ++i;
      }
    }
    words.push_back(word);
    // The exec mode of the main interpreter: what follows "/C" is the system interpreter's.
    if (!quoted && word == "/C" && words.size() > 2 && words[1] == "exec") {
      // Skips the one blank after "/C" and keeps the rest as a single word with its quotes: zlm
      // exec /C ls "a b" ends in the word ls "a b". When nothing follows, no word is added.
      if (i + 1 < n) words.emplace_back(line.substr(i + 1));
      break;
    }
  }
  return words;
}

// ---- window tools ------------------------------------------------------------------------

int Search_VDM_Window(WindowHandle, long) { return 1; }
// Answers 1 without looking at its arguments, like its two neighbours.
int Search_VDM_SubWindows(WindowHandle, long) { return 1; }
int Search_VDM_Thread(WindowHandle, long) { return 1; }

int KillThread(long) {
  // Set first, so that the report below shows "not implemented" and not an older error.
  platform::set_last_error_from_errno(ENOSYS);
  ShowLastError("KillThread failed");
  return 0;
}

int Search_Thread(WindowHandle window, long) {
  platform::write_stdout(format("Search_Thread(%lu) failed to get WindowThreadProcessId\n",
                                static_cast<unsigned long>(window)));
  platform::flush_stdout();
  return 1;
}

// Prints the heading alone, as there are no windows to list under it.
void ListThreadWindows(long tid, long pid) {
  platform::write_stdout(format("Listing windows of thread %lu (process %lu) :\n",
                                static_cast<unsigned long>(tid), static_cast<unsigned long>(pid)));
  platform::flush_stdout();
}

int Search_ChildWindow(WindowHandle window, long) {
  platform::write_stdout(format("Search_ChildWindow(%lu) failed to get WindowThreadProcessId\n",
                                static_cast<unsigned long>(window)));
  platform::flush_stdout();
  return 1;
}

// Because this is empty, ListAllWindows prints "Found 0 tids :" and does not enter its loop.
std::vector<unsigned long> CollectThreadIds() { return {}; }  // no windows on this host

std::vector<unsigned long> CollectProcessIds(unsigned long) { return {}; }

void ListAllWindows() {
  // The process id stands in for the thread id as well, so both numbers in the heading are equal.
  const unsigned long pid = static_cast<unsigned long>(platform::process_id());
  platform::write_stdout(format("Listing all windows (pid = %lu, tid = %lu) ...\n", pid, pid));
  const std::vector<unsigned long> tids = CollectThreadIds();
  std::string line = format("Found %d tids :", int(tids.size()));
  for (unsigned long t : tids) line += format(" %3lu", t);
  platform::write_stdout(line + "\n");
  for (unsigned long t : tids) {
    platform::write_stdout(format("Checking thread %lu\n", t));
    const std::vector<unsigned long> pids = CollectProcessIds(t);
    line = format("Found %d pids :", int(pids.size()));
    for (unsigned long p : pids) line += format(" %3lu", p);
    platform::write_stdout(line + "\n");
  }
  platform::flush_stdout();
}

}  // namespace batch
