// Directory services: wildcard matching of file names, directory listings by pattern (also
// the existence test, so that an existence test accepts a pattern), directory tests and the
// creation of a directory with all its missing parents.
//
// Paths are in system form (backslash separators; a slash is accepted where a path is split).
// None of these services report through the output hooks; results are as stated.
#pragma once

namespace core {

// A directory listing: the names matching a pattern, handed out one after the other. Its
// layout is private to the directory services; use the functions below.
struct DirList;

// 1 when `name` matches `pattern`, else 0; a null pattern or name matches. "*" stands for any
// run of characters (the empty run included), "?" for exactly one character; any other
// pattern character must equal the name's character, without regard to ASCII case unless
// `exact` is non-zero.
//
// The programs that carry the earlier build (core::profile().early_matcher) match with the
// earlier one-pass matcher instead: always without regard to case (`exact` is not used),
// without going back, "*" standing for one or more characters, "#" for a run of one or more
// decimal digits and "##" for one literal "#".
int match_pattern(const char* pattern, const char* name, int exact);

// A new listing of the names matching `path`, in the order in which the system enumerates
// the directory ("." and ".." included when they match). Leading bytes 1 to 32 are skipped.
// The directory is the part before the last separator ("." when there is none), the pattern
// the part after it; when the directory is not ".", every name comes back as the directory,
// a backslash and the entry name. An empty path (capacity 0), a directory that cannot be
// enumerated and a pattern that matches nothing give an empty listing. A listing holds at
// most 32767 names; further names are left out. Null only when memory for the listing
// itself cannot be had (every function below accepts a null listing).
DirList* dir_list(const char* path);

// The number of names, -1 for a null listing.
int dir_list_count(const DirList* list);

// The next name (valid until the listing is freed) and one step on; null at the end or for
// a null listing.
const char* dir_list_next(DirList* list);

// Frees every name and the listing: 0, or -1 for a null listing.
int dir_list_free(DirList* list);

// 1 when dir_list(path) would find at least one name, else 0. A pattern without wildcards
// is answered by one look-up of the name (exact spelling, then without regard to case).
int file_exists(const char* path);

// Writes the current directory (system form, at most 127 characters) into `buffer`, which
// holds at least 128 bytes, and returns a pointer just after its last backslash. A current
// directory that does not fit (or cannot be read) is refused, never cut: the buffer then
// holds an empty text and the result is null.
char* cwd_basename(char* buffer);

// 1 when the path exists and is a directory, else 0.
int is_directory(const char* path);
// The same after normalize_separators into a 128-byte copy; a path whose normalised form
// does not fit in 127 characters gives 0 (it is never cut).
int is_directory_norm(const char* path);

// Copies `path` into `out`, turning every run of slashes and backslashes into one
// backslash, and returns `out`. The result is never longer than `path`, so `out` needs
// strlen(path) + 1 bytes; `out` may be `path` itself.
char* normalize_separators(const char* path, char* out);

// Creates one directory: 0 when the directory exists after the call (created, or already
// there), else -1.
int make_directory(const char* path);
// The same after normalize_separators.
int make_directory_norm(const char* path);

// Creates the directory and every missing parent, the first component of a relative path
// included (only the root and a drive-like "X:" first component are taken as given). Works
// on a normalised copy of at most 127 characters: a longer path is refused with -1 and
// nothing is created. 0 on success, -1 as soon as one creation fails.
int make_directories(const char* path);

}  // namespace core
