// Name expansion: every file name and most configuration texts go through it before use.
//
// Reference syntax, read left to right over the trimmed text:
//   "$$"                one literal "$"
//   "??"                one literal "?"
//   "$(" NAME ")"       variable NAME: every character up to the first ")" (blanks included)
//   "${" NAME "}"       variable NAME: every character up to the first "}"
//   "$" NAME            variable NAME: the longest run of characters none of which is one of
//                       "$/\ .,;{()}"; the terminating character is not consumed and the run
//                       may be empty (a "$" at the end is a reference with an empty name)
//   "?(" NAME ")", "?{" NAME "}", "?" NAME
//                       path list NAME, the same way; a bare path-list name stops at "?" and
//                       at the same characters, but not at "$"
//   any other byte      copied
// Variables are looked up with get_variable and path lists with get_path_list (environ.h).
// An undefined name is reported ("Undefined variable : '$NAME'", "Undefined path :
// '?NAME'") and replaced by a substitute: the value of the variable ZLMNULL with its first
// "$" replaced by NAME, or "Undefined_NAME" when ZLMNULL is undefined; the status is then
// ZF_UNDEFINED and the result is usable. A value (or substitute) that holds a "$" or a "?" is
// expanded again in place, to any depth up to 32 nested re-expansions; a deeper nesting (a
// value that refers to itself, directly or through others) ends the expansion with
// ZF_SYNTAX.
//
// Room: a buffer of n bytes holds at most n - 1 expanded characters; the last byte is never
// filled. The expansion works on heap copies, so the caller's buffer changes only when the
// whole expansion succeeds (status 0 or ZF_UNDEFINED); on any other status it is left exactly
// as it was. Statuses: 0, ZF_UNDEFINED, ZF_TOOSMALL (the result does not fit), ZF_SYNTAX (a
// bracketed reference without its closing bracket, or too deep a nesting), ZF_NOMEM (no
// memory for the work copies), and ZF_TOOLONG from expand_path_c only.
//
// Messages (the long form, with "%80s...", is used when the trimmed input is longer than 80
// characters, and still shows the whole input):
//   warning  "Undefined variable : '$%s'", "Undefined path : '?%s'"
//   warning  " expchaine(%*s...) : buffer too small !"  no room for the "$" of "$$" (width the
//            smaller of the input's length and 80; the earlier build uses the two forms of
//            the "??" message instead)
//   warning  " expchaine(%s) : buffer too small !", long " expchaine(%80s...) : buffer too
//            small !"  no room for the "?" of "??", or a path list's value too long for the
//            room left
//   trace    " expchaine(%s) : buffer is too small !" (long form likewise)  a variable's
//            value too long for the room left
//   trace    " expchaine(%s) : syntax error !" (long form likewise)  ZF_SYNTAX
//   trace    " expchaine(%s) : no more memeory !" (variable), " expchaine(%s) : no more
//            memory !" (path list), long form " expchaine(%80s...) : no more memory !"  no
//            memory for a name's copy
//   trace    "  - %s = '%s' " (long value: "  - %s = '%80s...' ") followed by where the value
//            comes from (variable_source, path_list_source)  every name found
// An ordinary character without room gives ZF_TOOSMALL without a message.
//
// The earlier build (core::profile().early_expansion) differs only in the "$$" message above.
// Both builds take trailing bytes of 128 and above as significant when they trim the input
// (the earlier build used to drop them, which cut a name's last accented letter).
//
// expand_path also normalises the separators of the result: every run of slashes and
// backslashes becomes one backslash, and a point that stands between two separators is
// dropped with the separators after it, once per run ("a/./b" -> "a\b", "a/././b" ->
// "a\.\b", "C:\a\\.\b" -> "C:\a\b", a trailing separator stays as one backslash, a leading
// "./" becomes ".\").
//
// Fixed-length forms take the buffer and its length, the status last; terminated forms work
// in place on a zero-terminated text of the given capacity and return the status.
#pragma once

#include <cstddef>

#include "core/status.h"

namespace core {

// The deepest nesting of re-expansions of values; one more ends the expansion with ZF_SYNTAX.
constexpr int kMaxExpansionDepth = 32;

// Expands the fixed-length text of `size` bytes in place.
void expchaine(char* buffer, int size, FileStatus& status);

// Copies the trimmed input into the output buffer (ZF_TOOSMALL, output untouched, when it is
// longer than the output), blank-pads it and runs expchaine over the whole output buffer.
// The input may be the output buffer itself.
void expchaine_f(const char* input, int input_length, char* output, int output_length,
                 FileStatus& status);

// The terminated text is expanded as a fixed-length text of `capacity` bytes and cut back
// after its last byte above 32.
FileStatus expchaine_c(char* text, int capacity);

// expchaine, then (status 0 or ZF_UNDEFINED) separator normalisation of the trimmed result,
// which is blank-padded again.
void expand_path(char* buffer, int size, FileStatus& status);

// As expchaine_f with expand_path.
void expand_path_f(const char* input, int input_length, char* output, int output_length,
                   FileStatus& status);

// A text of capacity - 1 characters or more gives ZF_TOOLONG, untouched; otherwise as
// expchaine_c with expand_path.
FileStatus expand_path_c(char* text, int capacity);

// The separator normalisation of expand_path on a text of `length` bytes in place; returns
// the new length (never longer). Bytes after it are left as they were.
int normalise_path_separators(char* text, int length);

// The heap of the expansion's work copies and of the file-name search's work buffers
// (allocated and released within each call). Tests replace it to follow the paths taken when
// memory is short; null restores the standard one.
struct WorkHeap {
  void* (*allocate)(std::size_t bytes);
  void (*release)(void* block);
};
void set_work_heap(const WorkHeap* heap);
void* work_allocate(std::size_t bytes);
void work_release(void* block);

}  // namespace core
