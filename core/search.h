// File-name search and file services.
//
// Programs name their files directly ("$TMP/outil.par", "$ZLMZONE/base.dim") or as a search
// name: a file name whose directory part holds a path-list reference, such as
// "?TXT/texte.$ZLMLANG", which names the first file of that name in the directories of the
// path list TXT. resolve_name_f turns either kind into the full name of an existing file;
// search_dirs does the search along a list.
//
// Splitting a name: its segments (separated by slash or backslash) are looked at from the
// last one backwards; the first segment other than the last one that holds a "?" splits the
// name at the separator after it: the part before is the list, the part after (one or more
// segments) the file part, which is searched along the list. Without such a segment the name
// is expanded with expand_path and tested for existence; a "?" that stands only in the last
// segment does not split (resolve_name_f then expands the name plainly, resolve_name refuses
// it with ZF_NOLIST).
//
// Only ZF_NOTFOUND means "the file is missing": a name that could not be expanded or does not
// fit gives the status of that failure, never ZF_NOTFOUND.
//
// Traces (through the trace hook): "SEARCHING for '%s' in '%s'" (file name, expanded list;
// "SEARCHING for '%s' in '%80s...'" for a list longer than 80 characters), then for each
// candidate "  -'%s' -> Exists" or "  -'%s' -> Not found".
//
// Fixed-length forms take each text with its length, the status last; the terminated form
// returns the status.
#pragma once

#include <string>
#include <string_view>

#include "core/dirs.h"
#include "core/status.h"

namespace core {

// The longest list that search_dirs takes, and the size of its expanded-list work buffer.
constexpr int kSearchListMax = 384;
constexpr int kSearchListWork = 768;

// Resolves a name into `out`. 0 when the file exists; ZF_NOTFOUND when it does not (out then
// holds the expanded name, or for a search name the name built from the list's first
// directory); ZF_TOOLONG for a trimmed name of 384 characters or more; ZF_TOOSMALL when the
// expanded name or the file part does not fit out; otherwise the status of the failed
// expansion (ZF_UNDEFINED included, without the existence test; out then holds the result
// with its substitutes).
void resolve_name_f(const char* name, int name_length, char* out, int out_length,
                    FileStatus& status);

// resolve_name_f into a buffer of 1024 bytes, trimmed: the name that the programs hand to the
// unit layer and to the existence tests (whatever the status: a file that does not exist yet
// keeps its expanded name).
std::string resolved_name(std::string_view name);
// The direct existence test of the programs: the resolved name asked of the file system.
bool resolved_exists(std::string_view name);

// The same in place on a terminated name of `capacity` bytes, which also refuses a name longer
// than 381 characters with ZF_TOOLONG and a name whose only "?" stands in its last segment
// with ZF_NOLIST (both untouched).
FileStatus resolve_name(char* name, int capacity);

// Searches the file name (fixed-length, updated in place) along the list (at most
// kSearchListMax characters, else ZF_TOOLONG):
//  1. the name is expanded in place with expand_path; any status but 0 is returned as is;
//  2. the list is expanded with expand_path in a kSearchListWork-byte buffer; any status
//     but 0 is returned as is;
//  3. for each element of the list (separated by blanks, commas and semicolons), in order:
//     the element without one trailing slash or backslash, a backslash and the name; the
//     first that exists (wildcards allowed) goes into the name buffer, status 0;
//  4. none: the first element as written, a backslash and the name go into the name buffer,
//     ZF_NOTFOUND (with an empty list the buffer keeps the expanded name).
// A candidate that does not fit the name buffer stops the search with ZF_TOOSMALL; ZF_NOMEM
// when the candidate buffer cannot be allocated.
void search_dirs(const char* list, int list_length, char* name, int name_length,
                 FileStatus& status);

// 0 when at least one file matches the expanded name (wildcards allowed), ZF_NOTFOUND when
// none; ZF_TOOSMALL for a trimmed name of 128 characters or more; a failed expansion
// (ZF_UNDEFINED included) gives its status without the test.
void file_exists_f(const char* name, int name_length, FileStatus& status);

// Directory listings in fixed-length form. The pattern (up to its first zero byte) is
// expanded with expand_path_f into 128 bytes (a failure gives its status, no listing and the
// handle untouched) and listed with dir_list into the handle; status 0.
void dir_open_f(DirList*& handle, const char* pattern, int pattern_length, FileStatus& status);
// The number of names; with no listing, count 0 and ZF_NOTOPEN. The status is left as it was
// on success.
void dir_count_f(DirList*& handle, int& count, FileStatus& status);
// The next name, blank-padded (status left as it was); a name longer than the buffer blanks
// the buffer and gives ZF_TOOSMALL; at the end of the listing (or with none) the listing is
// freed, the handle cleared, the buffer blanked and the status ZF_NOTOPEN.
void dir_next_f(DirList*& handle, char* buffer, int buffer_length, FileStatus& status);
// Frees the listing and clears the handle (status left as it was); ZF_NOTOPEN when there is
// none.
void dir_close_f(DirList*& handle, FileStatus& status);

// Status 0, or ZF_NOMEM when memory is short; it has no other effect (the name is not
// written).
void cwd_name_f(char* name, int name_length, FileStatus& status);

}  // namespace core
