// Command resolution of the task starts and ZLMexec.
#include "batch/commands.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "batch/processes.h"
#include "core/environ.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/profile.h"
#include "core/search.h"
#include "core/strings.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/spawn.h"

ZLM_IDENT("commands.cpp ZLM")

namespace batch {

namespace {

using core::FileStatus;
using core::ZF_NOTFOUND;
using core::ZF_OK;
using core::ZF_TOOLONG;

// The interpreters, native paths; empty until resolved.
struct Interpreters {
  std::string main;
  std::string system;
  // Needed for procedures alone, so its absence does not stop the other kinds of command.
  std::string procedure;
};

// Process-wide and never destroyed: one set for SearchCommand, one for ZLMexec.
Interpreters& search_set() {
  static auto* set = new Interpreters;
  return *set;
}
Interpreters& exec_set() {
  static auto* set = new Interpreters;
  return *set;
}

// Set by each SearchCommand, failed ones included, and by SetResolveState. ZLMexec leaves both
// this and the kind alone.
int g_state = RESOLVE_FAILED;
CommandKind g_kind = CommandKind::none;

using core::is_separator;

// The wildcards of the existence test.
bool has_wildcards(std::string_view name) {
  const bool early = core::profile().early_matcher;
  for (char c : name)
    if (c == '*' || c == '?' || (early && c == '#')) return true;
  return false;
}

// The native path of a name that the resolution found, when a file of exactly that name
// exists (a pattern that matched other files names none).
std::optional<std::string> existing(const std::string& found) {
  if (found.empty() || !platform::path_exists(found)) return std::nullopt;
  return platform::resolve(found);
}

// Resolves a name (a plain or a search name, system form) into the native path of an
// existing file, in a buffer of `capacity` bytes.
std::optional<std::string> resolve_file(const std::string& name, int capacity) {
  // One byte is kept for the terminator: a capacity of 384 takes names up to 383 characters. The
  // copies into the buffers below depend on this test.
  if (name.size() >= std::size_t(capacity)) return std::nullopt;
  // Matches "?/ls" but not "?EXE/zlmmain.exe", whose second character is a letter; that form goes
  // to resolve_name below.
  if (name.size() >= 2 && name[0] == '?' && is_separator(name[1])) {
    // The system search path: the list PATH, whose directories the host separates by ':'.
    std::optional<std::string> list = core::get_path_list("");
    if (!list) return std::nullopt;
    // "/usr/bin:/bin" becomes "/usr/bin;/bin", the separator the directory search is given.
    std::replace(list->begin(), list->end(), ':', ';');
    // This search works on text padded with blanks, hence the fill with spaces and the trimming of
    // the result; resolve_name below works on text ended by a null. The two buffers are not
    // interchangeable.
    std::vector<char> buffer(std::size_t(capacity), ' ');
    const std::string file = name.substr(2);
    std::memcpy(buffer.data(), file.data(), file.size());
    FileStatus status = ZF_OK;
    core::search_dirs(list->data(), int(list->size()), buffer.data(), capacity, status);
    if (status != ZF_OK) return std::nullopt;
    return existing(core::trimmed_string(buffer.data(), capacity));
  }
  std::vector<char> buffer(std::size_t(capacity), '\0');
  std::memcpy(buffer.data(), name.data(), name.size());
  if (core::resolve_name(buffer.data(), capacity) != ZF_OK) return std::nullopt;
  return existing(buffer.data());
}

// An interpreter path fits its cache.
bool cache(std::string& slot, const std::optional<std::string>& path) {
  // A refused path leaves the slot empty, so the next call looks again; only successes are
  // remembered. The limit is 127 characters.
  if (!path || path->size() >= std::size_t(kInterpreterCapacity)) return false;
  slot = *path;
  return true;
}

bool main_interpreter(Interpreters& set) {
  return !set.main.empty() || cache(set.main, resolve_file("?EXE/zlmmain.exe", kInterpreterCapacity));
}

bool system_interpreter(Interpreters& set) {
  return !set.system.empty() || cache(set.system, existing(platform::system_interpreter()));
}

bool procedure_interpreter(Interpreters& set) {
  // The fallback is also taken when $ZLMCMD names a file whose path is too long for the cache.
  return !set.procedure.empty() ||
         cache(set.procedure, resolve_file("$ZLMCMD", kInterpreterCapacity)) ||
         cache(set.procedure, resolve_file("?EXE/zlmcmd01.exe", kInterpreterCapacity));
}

// Tells ZLMexec which warning to give; SearchCommand passes on only the status.
enum class Failure { none, too_long, path, main, system, procedure };

struct Resolution {
  FileStatus status = ZF_OK;
  int state = RESOLVE_FOUND;
  CommandKind kind = CommandKind::none;
  Failure failure = Failure::none;
  std::string name;
  std::string args;
  std::string line;
  std::string head;               // a procedure's line without its arguments
};

// With `report` (ZLMexec), a name that matches nothing is traced before the fallback.
Resolution resolve(std::string_view text, const char* option, Interpreters& set, bool report) {
  Resolution r;
  // Returns false so that exec_line can fail and return in one statement. The state starts as
  // found, so each failing path has to go through here.
  auto fail = [&r](Failure why) {
    r.failure = why;
    r.status = why == Failure::too_long ? ZF_TOOLONG : ZF_NOTFOUND;
    r.state = RESOLVE_FAILED;
    return false;
  };
  if (text.size() > std::size_t(kCommandTextMax)) {
    fail(Failure::too_long);
    return r;
  }
  // Only the first blank splits: "copy a b" gives the name "copy" and the arguments "a b". A text
  // that starts with a blank has an empty name and is handled as a path.
  const std::size_t blank = text.find(' ');
  r.name = std::string(text.substr(0, blank));
  if (blank != std::string_view::npos) r.args = std::string(text.substr(blank + 1));
  auto with_args = [&r](std::string line) {
    if (!r.args.empty()) line += " " + r.args;
    return line;
  };
  // "<main> exec -<option> <system> /C <target>"
  auto exec_line = [&](const std::string& target) {
    // The line is written only once both interpreters are known. The main one is tried first, the
    // same order as in ZLMexec's own check.
    if (!main_interpreter(set)) return fail(Failure::main);
    if (!system_interpreter(set)) return fail(Failure::system);
    r.line = QuoteWord(set.main) + " exec -" + option + " " + QuoteWord(set.system) + " /C " + target;
    return true;
  };

  const std::string& name = r.name;
  // "C:\x" is a path, but "C:x" is not, as the backslash must follow the colon.
  const bool path = name.empty() || std::strchr("?./\\", name[0]) ||
                    (name.size() >= 3 && name[1] == ':' && name[2] == '\\');
  if (path) {
    r.kind = CommandKind::path;
    // A path that names no file ends the resolution here; it is not handed on to the interpreter
    // as plain text.
    std::optional<std::string> file = resolve_file(name, kResolveCapacity);
    if (!file) {
      fail(Failure::path);
      return r;
    }
    if (exec_line(QuoteWord(*file))) r.line = with_args(r.line);
    return r;
  }
  // Only the name is tested, so "rm *.o" is still looked up as "rm". A name with a wildcard goes
  // straight to the fallback.
  if (!has_wildcards(name)) {
    // Used only as a test of existence: the procedure interpreter is given the name, not the path
    // found.
    if (resolve_file("?PROCDATA/" + name + ".prc", kResolveCapacity)) {
      r.kind = CommandKind::procedure;
      // Without its interpreter a procedure fails outright, even if a program of the same name
      // exists.
      if (!procedure_interpreter(set)) {
        fail(Failure::procedure);
        return r;
      }
      r.head = QuoteWord(set.procedure) + " " + QuoteWord(name);
      r.line = with_args(r.head);
      return r;
    }
    if (std::optional<std::string> program = resolve_file("?EXE/" + name + ".exe", kResolveCapacity)) {
      r.kind = CommandKind::program;
      r.line = with_args(QuoteWord(*program));
      return r;
    }
    if (std::optional<std::string> batch = resolve_file("?/" + name + ".bat", kResolveCapacity)) {
      r.kind = CommandKind::batch_file;
      if (exec_line(QuoteWord(*batch))) r.line = with_args(r.line);
      return r;
    }
  }
  if (report)
    core::trace(core::format("ZLMexec : could not find an executable file for '%s'\n", std::string(text).c_str()));
  r.kind = CommandKind::interpreter;
  // The text goes in unquoted because the system interpreter must read it as a command: "ls | wc"
  // has to stay a pipe. It already holds the arguments, so they are not added again.
  if (exec_line(std::string(text))) r.state = RESOLVE_INTERPRETER;
  return r;
}

bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_-./,:+@%", c) != nullptr;
}

}  // namespace

std::string QuoteWord(std::string_view value) {
  // The test of c comes first because strchr in plain() would also find the terminator and accept
  // a null character. An empty value is not plain either and becomes '', which keeps its place as
  // a word.
  if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c && plain(c); }))
    return std::string(value);
  // A single quote inside is closed, given between double quotes and opened again: both the
  // command line's reader and the system interpreter read it so.
  std::string quoted = "'";
  for (char c : value) {
    // For example, it's becomes 'it'"'"'s'.
    if (c == '\'') quoted += "'\"'\"'";
    else quoted += c;
  }
  quoted += '\'';
  return quoted;
}

FileStatus SearchCommand(std::string_view text, std::string& out, int size, int option) {
  Resolution r = resolve(text, option == 0 ? "fw" : "fwd", search_set(), false);
  // The size counts the terminator, so a size of 384 takes a line of 383 characters. The test is
  // needed because quoting and the interpreters make the line longer than the text.
  if (r.status == ZF_OK && (size <= 0 || r.line.size() > std::size_t(size - 1))) {
    r.status = ZF_TOOLONG;
    r.state = RESOLVE_FAILED;
  }
  g_state = r.state;
  g_kind = r.kind;
  // Cleared only after the resolution has copied what it needs, so text may be a view of out
  // itself.
  out.clear();
  if (r.status != ZF_OK) return r.status;
  out = r.line;
  return ZF_OK;
}

FileStatus SearchCommandFw(std::string_view text, std::string& out, int size) {
  return SearchCommand(text, out, size, 0);
}

FileStatus SearchCommandFwd(std::string_view text, std::string& out, int size) {
  return SearchCommand(text, out, size, 1);
}

int GetResolveState() { return g_state; }
CommandKind GetResolveKind() { return g_kind; }
void SetResolveState(int state) { g_state = state; }

bool RunsThroughInterpreter(CommandKind kind) {
  return kind == CommandKind::path || kind == CommandKind::batch_file ||
         kind == CommandKind::interpreter;
}

long ZLMexec(std::string_view command, std::string_view title, int flags) {
  if (flags & SPAWN_UNCHANGED) return SpawnAndWait(command, title, flags);
  Interpreters& set = exec_set();
  // Serves both to find the two interpreters and to warn about the first one missing.
  auto interpreters = [&set] {
    if (!main_interpreter(set)) {
      core::warning("ZLMexec : could not locate the Zelmor command interpreter.\n");
      return false;
    }
    if (!system_interpreter(set)) {
      core::warning("ZLMexec : could not locate the system command interpreter.\n");
      return false;
    }
    return true;
  };
  // The command text is not used here, and the line has no "/C": the system interpreter is started
  // with nothing to run.
  if (flags & SPAWN_SHELL) {
    if (!interpreters()) return -1;
    const std::string line = QuoteWord(set.main) + " exec -fw " + QuoteWord(set.system);
    core::trace(core::format("ZLMexec : %s\n", line.c_str()));
    return SpawnAndWait(line, title, flags);
  }
  const std::string text(command);
  Resolution r = resolve(text, "fw", set, true);
  switch (r.failure) {
    case Failure::none:
      break;
    case Failure::too_long:
      return -1;
    case Failure::path:
      core::warning(core::format("ZLMexec : could not find '%s'\n", r.name.c_str()));
      return -1;
    case Failure::main:
    case Failure::system:
      // Called for its warning only; the result is -1 whatever it returns.
      interpreters();
      return -1;
    case Failure::procedure:
      core::warning("ZLMexec : could not locate the ZELMOR command interpreter.\n");
      return -1;
  }
  if (r.kind == CommandKind::procedure)
    core::trace(core::format("ZLMexec : %s %s\n", r.head.c_str(), r.args.c_str()));
  else
    core::trace(core::format("ZLMexec : %s\n", r.line.c_str()));
  return SpawnAndWait(r.line, title, flags);
}

// The name is obtained by entering the directory and asking where the process is, so the current
// directory of the whole process changes during the call.
int GetCanonicalDir(std::string_view directory, std::string& out) {
  const std::string previous = platform::current_directory();
  const bool changed = platform::change_directory(directory);
  std::string current = platform::current_directory();
  // Restored before the length test, so a name that is too long does not leave the process in the
  // other directory.
  if (changed) platform::change_directory(previous);
  out.clear();
  if (current.size() > 1023) return -1;
  // Only a to z are raised; other bytes, accented letters among them, stay as they are.
  for (char& c : current)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  out = current;
  return changed ? 0 : -1;
}

}  // namespace batch
