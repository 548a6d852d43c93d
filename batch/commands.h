// Command resolution: a task's command (a procedure name, a program name or a path,
// optionally followed by arguments) becomes the full command line that starts it.
//
//   - a path (the name starts with '?', '.', '/' or '\', is empty, or starts with a drive
//     such as "C:\"): "<main> exec -fw|-fwd <system> /C <path> [arguments]";
//   - else the first of these that exists:
//       ?PROCDATA/<name>.prc  "<procedure interpreter> <name> [arguments]"
//       ?EXE/<name>.exe       "<program> [arguments]"
//       ?/<name>.bat          "<main> exec -fw|-fwd <system> /C <batch file> [arguments]"
//   - else the whole text through the main interpreter: "<main> exec -fw|-fwd <system> /C
//     <text>" (resolution state -1).
// The main interpreter is ?EXE/zlmmain.exe, the procedure interpreter $ZLMCMD when that
// names an existing file, else ?EXE/zlmcmd01.exe; the system interpreter is the host's
// (/bin/sh). The three are resolved on first need and kept for the life of the process
// (SearchCommand and ZLMexec keep a set each). "?/" is the system search path, the
// variable PATH, whose directories are separated by ':' (as well as by the separators of
// every path list).
//
// Everything inserted into a command line (the interpreters, the resolved file, the
// procedure name) is in native form and, when it holds anything but letters, digits and
// "_-./,:+@%", quoted as one word, so that neither the command line's reader nor the
// system interpreter that runs the text after "/C" takes it for anything but that word.
// The command's own arguments, and the whole text handed to the main interpreter, are the
// task's job and are passed as they are.
//
// A name that holds a wildcard of the existence test ("*", "?", and "#" in the builds whose
// matcher knows it) names no procedure, program or batch file; a path must exist as it is
// written, never as a pattern. A text, a resolved file or a command line too long for its
// buffer is refused (ZF_TOOLONG, state 0), never cut.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"

namespace batch {

// The longest command text taken, and the buffer of a resolved name.
constexpr int kCommandTextMax = 383;
constexpr int kResolveCapacity = 384;
// The buffer of a cached interpreter path.
constexpr int kInterpreterCapacity = 128;

// Resolution states.
enum ResolveState : int {
  RESOLVE_FAILED = 0,        // nothing to run
  RESOLVE_FOUND = 1,         // a path, a procedure, a program or a batch file
  RESOLVE_INTERPRETER = -1,  // the whole text handed to the main interpreter
};

// How the command line of the last SearchCommand runs.
enum class CommandKind { none, path, procedure, program, batch_file, interpreter };

// Builds the command line of `text` into out (at most size - 1 characters). Option 0 gives
// the interpreter option "fw", 1 "fwd". Returns 0, ZF_NOTFOUND or ZF_TOOLONG (out is then
// left empty).
core::FileStatus SearchCommand(std::string_view text, std::string& out, int size, int option);
core::FileStatus SearchCommandFw(std::string_view text, std::string& out, int size);
core::FileStatus SearchCommandFwd(std::string_view text, std::string& out, int size);

// The state and the kind of the last SearchCommand.
int GetResolveState();
CommandKind GetResolveKind();
// The task start sets the state to 0 when a start failed for a reason that no retry of
// the same command will mend (its zone cannot be entered, its program cannot be run).
void SetResolveState(int state);
// True for the kinds whose command line runs through the main interpreter's exec mode (a
// path, a batch file, the whole text): the text after "/C" is run by the system
// interpreter, so that a redirection appended to it takes effect.
bool RunsThroughInterpreter(CommandKind kind);

// Resolves the command as SearchCommand does (always "fw"; with SPAWN_UNCHANGED, not at
// all; with SPAWN_SHELL, the interpreters without a command) and spawns it with
// SpawnAndWait; returns what that returns, or -1.
long ZLMexec(std::string_view command, std::string_view title, int flags);

// Makes the directory current, reads the current directory's full name (system form) into
// out, restores the previous current directory and upper-cases out. 0, or -1 when the
// directory could not be made current (out then names the current one) or its name is
// longer than 1023 characters (out empty).
int GetCanonicalDir(std::string_view directory, std::string& out);

// The value as one word of a command line (see above).
std::string QuoteWord(std::string_view value);

}  // namespace batch
