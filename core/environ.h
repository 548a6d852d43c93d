// Variables and path lists for name expansion, and the zone temporary directory.
//
// A variable comes from the process environment first, then from section "var" of the
// environment set; a path list NAME from the process variable NAMEPATH first (ENVPATH for the
// list ENV), then from section "path" of the environment set. The pseudo-variable TMP is
// never taken from either: it is the zone temporary directory.
//
// The environment set is a MessageSet loaded once, on the first lookup that the process
// environment cannot answer, and kept for the life of the process:
//   1. the trace "LOADING ENVIRONMENT FILES ....", then tracing off until the end;
//   2. ZLMHOME must be set in the process environment (else the fatal report "The environment
//      variable 'ZLMHOME' is not defined\n"); its separators are normalised (every run of
//      slashes and backslashes becomes one backslash) and a trailing one is dropped;
//   3. the base file $ZLMHOME\config\environ.cfg is loaded into a new set (trace "loading
//      configuration file '<file>'"; a missing file is the fatal "Error loading '<file>'\n");
//   4. "WINDOWS = 1" and "PC = 1" are put into section "var", outside parameter mode;
//   5. ?ENV is expanded (any status but 0 is the fatal "Error loading 'environ.cfg' files\n")
//      and walked from its last element back (elements separated by blanks, commas or
//      semicolons; a trailing separator of an element is dropped): elements whose environ.cfg
//      is the base file are cut off the end; the first other one is the second file (when
//      every element is cut, the first element's file all the same); it is loaded into the
//      set;
//   6. ?ENV is expanded again and walked again, cutting the elements whose file is the base
//      or the second file off the end (the first element is kept when all are cut); what is
//      left is loaded with load_config_list, last element first, so that the first directory
//      of ENV has the last word;
//   7. tracing is restored and "LOADING ENVIRONMENT FILES ....done." traced.
// A list without any element ends the load at step 5 or 6 (with the trace of step 7).
// While the set is being loaded, a lookup that the process environment cannot answer takes
// what has been loaded so far; during the base file (no set yet) it is undefined, so a
// condition of the base file on a variable that the process lacks is false, and WINDOWS is
// defined for the ENV files only. The earlier build (core::profile().early_environment_traces)
// traces "LOADING ENVIRONNMENT FILES ...." and "LOADING ENVIRONNMENT FILES ....done.".
//
// The zone temporary directory (get_variable("TMP")):
//   1. ZLMTMPDIR of the process environment, when it is set, is the result (nothing is
//      created and no counter touched);
//   2. otherwise the cached directory, when there is one, re-created with its parents if it
//      has been removed meanwhile;
//   3. otherwise $ZLMZONE\workzone.num (fatal "ZLMZONE is not defined\n" when that does not
//      expand) gives the zone number, its first line without trailing blanks, which must be
//      1 to 8 hexadecimal digits (else the fatal "Error reading file '<file>'\n", the earlier
//      build's "Error reading '<file>' file\n", core::profile().early_zone_read_text); a zone
//      without it gets the next number of the global counter $ZLMCONF\workzone.num
//      ($ZLMHOME\client\zlmconf\workzone.num when ZLMCONF does not expand; fatal "ZLMHOME is
//      not defined\n" when neither does): the counter is read ("%x", 0 when that fails),
//      incremented, written back as "%08x" and a line end (CR LF) in place of everything it
//      held, and the zone file created with the same line. The read-increment-write and the
//      zone file's creation are guarded by the lock file workzone.lck beside the counter
//      (core/lock.h), and the zone file is created exclusively: a zone file that has appeared
//      meanwhile is read and the new number dropped, so a zone is never renumbered and two
//      zones never share a number. Fatal "Error reading '<counter>' file\n" when the lock
//      cannot be taken or the counter cannot be opened or holds nothing, "Error creating
//      '<file>' file\n" when the counter cannot be written back or the zone file cannot be
//      created or written (a zone file left without its number is removed again);
//   4. $ZLMTMP\<number> is expanded: any status but 0 makes TMP undefined for this call (the
//      next call tries again); TMP met again while it is being resolved (a ZLMTMP or ZLMZONE
//      whose value refers to $TMP) is undefined too;
//   5. the directory is created with its parents when missing (fatal "Could not create
//      temporary directory '<dir>'" on failure), cached and returned.
//
// Beside the environment set the module keeps a directory configuration set (one file name
// loaded from every directory of a list) and a single-file configuration set, null until
// loaded. Fatal reports go through the fatal hook and end the process (exit code -1).
// Single-threaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/messages.h"
#include "core/status.h"

namespace core {

// The size of the buffers in which names and lists are expanded here.
constexpr int kEnvironBuffer = 384;
// Section names and the file and list arguments of the fixed-length loads must be shorter.
constexpr int kEnvironArgumentMax = 128;

// ---------------------------------------------------------------------------------------
// Lookups (null means undefined)

// The value of a variable: the process environment's, else key `name` of section "var" of
// the environment set (loaded first when there is none) without its trailing bytes 0 to 32;
// for "TMP" the zone temporary directory.
std::optional<std::string> get_variable(std::string_view name);
// The value of a path list: the process variable name + "PATH", else key `name` of section
// "path" of the environment set (loaded first when there is none) without trailing bytes 0
// to 32.
std::optional<std::string> get_path_list(std::string_view name);
// Where a variable's value comes from: "from environment variable ZLMTMPDIR" for TMP taken
// from ZLMTMPDIR, "from environment" for another name of the process environment, otherwise
// the source of its entry in the environment set ("from '<file>' line <n>" or "set by
// program"). 0, or -1 with an empty text when nothing can be said (a computed TMP, a name
// without an entry).
int variable_source(std::string& out, std::string_view name, std::string_view value);
// "from environment '<name>PATH'" when that process variable is set, otherwise the source of
// the entry in section "path".
int path_list_source(std::string& out, std::string_view name, std::string_view value);

// Loads the environment set (see above). The lookups call it on first need; a call when the
// set exists or is being loaded does nothing.
void load_environment();

// ---------------------------------------------------------------------------------------
// Configuration sets

// Nothing (0) when `file` is empty; otherwise expands list and file (kEnvironBuffer bytes
// each; any status but 0 gives -1) and loads the file from every directory of the list into
// the directory configuration set with load_config_list. 0, or -1 when no set results.
int load_config_dirs(const char* file, const char* list);
// Expands list and file (kEnvironBuffer bytes each; statuses ignored) and loads, for every
// element of the list from the last to the first (a trailing separator dropped), the
// element, a backslash and the file into `set` with load_messages (a missing file changes
// nothing). Returns the set, a new empty set when nothing was loaded.
MessageSet* load_config_list(MessageSet* set, const char* list, const char* file);
// The directory, a backslash and the file (-1 when the two lengths plus 2 exceed
// kEnvironBuffer) is resolved with resolve_name_f (any status but 0 gives -1) and loaded into
// the single-file configuration set. 0, or -1 when no set results.
int load_config_file(const char* file, const char* dir);

// The value of `key` in the named section of the directory configuration set (get_message);
// null when the set, the section or the key is missing.
const char* config_dirs_value(const char* section, const char* key);
// Entry n (from 0) of the named section of the single-file set (section_entry: an empty text
// for an unset entry); null when the set or the section is missing or n is past the end.
const char* config_file_entry(const char* section, int n);
// The value of `key` in the named section of the single-file set; null when missing.
const char* config_file_value(const char* section, const char* key);

// Free the set and clear it; 0. A later lookup loads the environment set again.
int free_environ();
int free_config_dirs();
int free_config_file();

// ---------------------------------------------------------------------------------------
// Fixed-length forms: arguments are trimmed, results written blank-padded, the status last.
// ZF_UNDEFINED when the name, key or entry is undefined (out then holds what it held:
// the name or key for the in-place forms), ZF_TOOSMALL when the value does not fit out (out
// unchanged), else 0. A section name of kEnvironArgumentMax characters or more gives
// ZF_TOOSMALL.

// Copies the name into out (ZF_TOOSMALL when it does not fit), then variable_inplace.
void variable_f(const char* name, int name_length, char* out, int out_length,
                FileStatus& status);
// The trimmed text in out is the name; it is replaced by the variable's value.
void variable_inplace(char* out, int out_length, FileStatus& status);
void path_list_f(const char* name, int name_length, char* out, int out_length,
                 FileStatus& status);
void path_list_inplace(char* out, int out_length, FileStatus& status);

// The key copied into out and replaced by its value in the directory configuration set.
void config_dirs_value_f(const char* section, int section_length, const char* key,
                         int key_length, char* out, int out_length, FileStatus& status);
// The same with a terminated section name and the key in out.
void config_dirs_value_inplace(const char* section, char* out, int out_length,
                               FileStatus& status);

// Entry n of the named section of the single-file set into out.
void config_file_entry_f(const char* section, int section_length, int n, char* out,
                         int out_length, FileStatus& status);
void config_file_entry_inplace(const char* section, int n, char* out, int out_length,
                               FileStatus& status);

// The two loads: ZF_TOOSMALL when an argument has kEnvironArgumentMax characters or more,
// ZF_READ when the load reports -1, else 0.
void load_config_dirs_f(const char* file, int file_length, const char* list, int list_length,
                        FileStatus& status);
void load_config_file_f(const char* file, int file_length, const char* dir, int dir_length,
                        FileStatus& status);

}  // namespace core
