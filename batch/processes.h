// Task processes: a task's command is started as a child process in its work zone and
// controlled afterwards.
//
// A table of 20 process slots holds the started tasks. A task starts either directly (the
// demon's mode) or with its output piped through the terminal relay program "ttyrelay".
// Around each start the demon enters the zone directory and sets ZLMZONE to the zone
// followed by a separator (in native form, "/work/z1/"), then restores both.
//
// On this host a task's "console" is its session: every task runs in a session and process
// group of its own, with standard input from /dev/null, and closing its window ends the
// whole group (SIGTERM, at most the close grace of the timing table, 5 s, for it to go, then
// SIGKILL). A task with a log file has its standard output and error appended to that file,
// which the demon opens itself (created when missing) and never through a symbolic link in
// its place: such a log is refused ("Client <n> : log file <name> refused (<cmd>)" with the
// host's error, on standard output, as a start that failed) and the task is not started.
// Window titles are kept with the slots; the window look-ups of a windowed host find nothing
// here. The waits for a process's end go in steps of the table's process step (1 s).
//
// Handles are descriptors (pipes) or process ids (processes); -1 is none. The task-control
// trace (SetCommsVerbose, off at start) prints the traces of the starts, the pipes and the
// dying processes on standard output.
//
// A command line is read into words (SplitCommandLine) as the started program's run-time
// would read it:
//   - words are separated by blanks and tabs;
//   - inside a word, text between single quotes or between double quotes is taken as it
//     is, without the quotes; every other character (the backslash included) is itself;
//   - in a line of the main interpreter's exec mode (its second word is "exec"), the text
//     after the word "/C" and the blank that follows it is one last word, as it is: the
//     command that the system interpreter runs.
// The first word is the program: a path in system or native form (a missing path without
// an extension is tried with ".exe"), or a bare name searched along PATH.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

constexpr int kClientSlots = 20;
constexpr int kDyingSlots = 20;
constexpr int kTitleMax = 256;          // the longest window title built
constexpr int kTitleField = 260;        // the slot's title field
constexpr int kLogPathMax = 1024;
constexpr int kTaskLineMax = 512;       // the buffer of a task's command line
constexpr int kRelayLineMax = 256;      // the buffer of the relay's command line
constexpr int kPipeBuffer = 4096;
inline constexpr char kKillMessage[] = "@KILL@\n";
inline constexpr char kDefaultLogName[] = "jobsub.log";

// The flag word of SpawnProcess, SpawnAndWait and ZLMexec.
enum SpawnFlags : int {
  SPAWN_WAIT = 0x01,        // wait until the process ends, then return its process id
  SPAWN_UNCHANGED = 0x02,   // ZLMexec: spawn the command line unchanged
  SPAWN_CONSOLE = 0x04,     // new console window, with the title
  SPAWN_MINIMISED = 0x08,   // new console window, minimised without activation
  SPAWN_DETACHED = 0x10,    // no console
  SPAWN_SHELL = 0x20,       // ZLMexec: the system interpreter through the main one
  SPAWN_STDHANDLES = 0x40,  // the current standard input, output and error
  SPAWN_EXITCODE = 0x8000,  // wait and return the exit code
};

using Handle = long;

struct ClientSlot {
  int state = 0;                // 0 free or not started; 1 a process was started
  Handle output_pipe = -1;      // read end of the child's output (piped mode)
  Handle input_pipe = -1;       // write end of the child's input (piped mode)
  Handle relay_pipe = -1;       // write end of the relay's input
  long pid = -1;
  long tid = -1;                // the host has no separate main-thread id: the pid
  Handle relay_process = -1;    // the relay's process id
  int output_descriptor = -1;   // asked for the pending bytes of the output pipe
  int relay_state = -1;         // -1 free; 0 a task without running relay; 1 relay runs
  std::string title;
};

struct DyingProcess {
  long pid = -1;  // -1 free
  int countdown = 0;
  Handle output_pipe = -1;
  Handle input_pipe = -1;
  int output_descriptor = -1;
};

// Read access to the tables (tests and diagnostics); an index out of range gives a free
// entry.
const ClientSlot& GetClientSlot(int slot);
const DyingProcess& GetDyingProcess(int index);
int DyingProcessCount();

// ---------------------------------------------------------------------------------------
// Process slots

// Every slot and dying-process entry becomes free; the 20 entries of child_index (when
// given) become -1 and the array is remembered; the current standard handles are noted.
void InitClients(int* child_index);
// Starts a task in the first free slot: mode 1 directly, any other mode piped. Returns the
// slot, -1 when the start failed, ZF_BUSY when no slot is free. flags: 0x01 minimised,
// 0x02 logname is a log file in the zone.
int RunClient(std::string_view cmd, std::string_view zone, std::string_view logname, int flags,
              int mode);
// The direct start; log_file (native or system form) empty for none. Non-zero when the
// process was created.
int CreateTermChild(std::string_view cmd, int slot, std::string_view title, int minimised,
                    std::string_view log_file);
// The two halves of the piped start.
int CreateChild(std::string_view cmd, int slot);
int CreateTermProcess(std::string_view relay, std::string_view title, int slot, int window_flags,
                      std::string_view log_file);
// Ends a slot's pipes and frees it: 0, or -1 when a close failed.
int EndClient(int slot);
// Ends the task's process group (its "window"), then EndClient.
int CloseClient(int slot);
void EndAllClients();
// ProcessAlive of the slot's pid.
int ClientAlive(int slot);
int WaitTermOut(int slot, int seconds);
int SendMessage(int slot, std::string_view text);
// Reads at most n pending bytes into buffer (n + 1 bytes: a terminator follows).
int ReadClientOutput(int slot, char* buffer, int n);
void WaitClientEnd(int slot);
int WaitOrKillClient(int slot, int seconds);
int MakeClientDying(int slot, int countdown);
int IsClientPiped(int slot);
int ClientHasPipes(int slot);
int GetClientState(int slot);
void SetClientState(int slot, int value);
int HandleAlive(Handle handle);

// ---------------------------------------------------------------------------------------
// Dying processes

// Returns the entry used, or -1 when the process was killed at once (table full of long
// countdowns).
int AddDyingProcess(long pid, int countdown, Handle output_pipe, Handle input_pipe,
                    int output_descriptor);
int CheckDyingProcesses();
void KillDyingProcesses();
int Communication_Active(Handle output_pipe, Handle input_pipe, int output_descriptor);
int WritePipe(Handle handle, const char* text, int n);

// ---------------------------------------------------------------------------------------
// Reports and small helpers

void SetCommsVerbose(int on);
void PrintLastError(std::string_view text);
// text may be null.
void ShowLastError(const char* text);
void SleepSeconds(int n);
void SafeCopy(char* target, const char* source, int n);

// ---------------------------------------------------------------------------------------
// Generic spawner

long SpawnProcess(std::string_view command_line, std::string_view title, int flags);
// With SPAWN_EXITCODE the exit code (a process ended by a signal gives 128 + the signal;
// -1 when the spawn failed or the end cannot be read).
long SpawnAndWait(std::string_view command_line, std::string_view title, int flags);
int ProcessAlive(long pid);
int KillProcess(long pid);

std::vector<std::string> SplitCommandLine(std::string_view line);

// ---------------------------------------------------------------------------------------
// Window tools (diagnostics). This host has no windows: the callbacks find no window of any
// process, the listings find none, and no thread of a task can be ended.

using WindowHandle = long;
int Search_VDM_Window(WindowHandle window, long pid);      // 1: go on
int Search_VDM_SubWindows(WindowHandle window, long pid);  // 1: go on
int Search_VDM_Thread(WindowHandle window, long pid);      // 1: go on
int KillThread(long tid);                                  // 0: not ended
void ListThreadWindows(long tid, long pid);
int Search_Thread(WindowHandle window, long param);        // 1: go on
int Search_ChildWindow(WindowHandle window, long param);   // 1: go on
void ListAllWindows();
// The distinct thread ids of the top-level windows, and the distinct process ids of the
// windows of a thread, kMaxListedIds at most each (ListAllWindows); none on this host.
constexpr int kMaxListedIds = 256;
std::vector<unsigned long> CollectThreadIds();
std::vector<unsigned long> CollectProcessIds(unsigned long tid);

}  // namespace batch
