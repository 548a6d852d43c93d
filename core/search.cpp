// File-name search along path lists, the existence test and fixed-length access to directory
// listings.
#include "core/search.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/expand.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/strings.h"
#include "core/fileunits.h"

ZLM_IDENT("search.cpp ZLM")

namespace core {

namespace {

// Equal to kSearchListMax, so the list part cut from an accepted name never exceeds what
// search_dirs takes.
constexpr int kResolveMax = 384;       // a trimmed name of this length or more is refused
constexpr int kResolveTerminated = 381;  // the longest terminated name taken
constexpr int kExistsBuffer = 128;     // the expansion buffer of the existence test
constexpr int kListingBuffer = 128;    // the expansion buffer of a listing's pattern

bool is_list_separator(char c) { return c == ' ' || c == ',' || c == ';'; }

// Where a name splits into list and file part.
struct Split {
  std::size_t at = std::string_view::npos;  // the separator after the list, npos for none
  bool question_in_last = false;           // a "?" in the last segment
};

// Finds the split by walking the segments backwards. For "?TXT/texte.$ZLMLANG" the last segment
// holds no "?", the one before it does, so at is 4: the list is "?TXT" and the file part
// "texte.$ZLMLANG". The result is an offset rather than a view, so it stays valid for any copy of
// the same text.
Split split_name(std::string_view name) {
  Split split;
  std::size_t end = name.size();  // end of the segment being looked at
  std::size_t start = end;
  while (start > 0 && !is_separator(name[start - 1])) --start;
  // The last segment is only noted here, never split on, because a file part must remain after the
  // list.
  split.question_in_last = name.substr(start, end - start).find('?') != std::string_view::npos;
  while (start > 0) {
    end = start - 1;  // the separator before the segment just looked at
    start = end;
    while (start > 0 && !is_separator(name[start - 1])) --start;
    if (name.substr(start, end - start).find('?') != std::string_view::npos) {
      split.at = end;
      return split;
    }
  }
  return split;
}

bool exists(std::string_view name) { return file_exists(std::string(name).c_str()) != 0; }

// The shared worker of the two forms of the name resolution: `name` is trimmed, `out` a
// fixed-length buffer.
FileStatus resolve_into(std::string_view name, const Split& split, char* out, int out_length) {
  FileStatus status = ZF_OK;
  // Without a list the expanded name stays in out whether or not the file exists, so a caller can
  // use it to create the file.
  if (split.at == std::string_view::npos) {
    expand_path_f(name.data(), int(name.size()), out, out_length, status);
    if (status != ZF_OK) return status;
    return exists(trimmed(out, out_length)) ? ZF_OK : ZF_NOTFOUND;
  }
  const std::string_view list = name.substr(0, split.at);
  // The file part goes into out first because search_dirs takes its name from that buffer and
  // writes the result back there. The list is still a view into name, so name must not share
  // storage with out.
  if (put_fixed(out, out_length, name.substr(split.at + 1)) != ZF_OK) return ZF_TOOSMALL;
  search_dirs(list.data(), int(list.size()), out, out_length, status);
  return status;
}

}  // namespace

void resolve_name_f(const char* name, int name_length, char* out, int out_length,
                    FileStatus& status) {
  const std::string text = trimmed_string(name, name_length);  // name may be out
  if (text.size() >= std::size_t(kResolveMax)) {
    status = ZF_TOOLONG;
    return;
  }
  status = resolve_into(text, split_name(text), out, out_length);
}

FileStatus resolve_name(char* name, int capacity) {
  if (capacity <= 0) return ZF_TOOSMALL;
  // The search for the terminator is bounded by capacity; a buffer without one counts as a name of
  // capacity characters and then meets the length limit.
  const void* end = std::memchr(name, '\0', std::size_t(capacity));
  const int length = end ? int(static_cast<const char*>(end) - name) : capacity;
  if (length > kResolveTerminated) return ZF_TOOLONG;
  const std::string text = trimmed_string(name, length);
  const Split split = split_name(text);
  // Refused before run_in_place is called, so the caller's name is untouched. A "?" in the last
  // segment is accepted when an earlier segment also holds one, since the name then splits.
  if (split.at == std::string_view::npos && split.question_in_last) return ZF_NOLIST;
  return run_in_place(name, capacity, [&](char* buffer, int size) {
    return resolve_into(text, split, buffer, size);
  });
}

void search_dirs(const char* list, int list_length, char* name, int name_length,
                 FileStatus& status) {
  if (list_length > kSearchListMax) {
    status = ZF_TOOLONG;
    return;
  }
  // The name is expanded before the list, so a failure in the list leaves the expanded name in the
  // buffer.
  expand_path(name, name_length, status);
  if (status != ZF_OK) return;

  char expanded[kSearchListWork];
  expand_path_f(list, list_length, expanded, kSearchListWork, status);
  if (status != ZF_OK) return;
  const std::string_view dirs = trimmed(expanded, kSearchListWork);
  // An own copy of the expanded name, needed because the name buffer is later overwritten with the
  // full path.
  const std::string file = trimmed_string(name, name_length);

  if (dirs.size() > 80)
    trace(format("SEARCHING for '%s' in '%80s...'", file.c_str(), std::string(dirs).c_str()));
  else
    trace(format("SEARCHING for '%s' in '%s'", file.c_str(), std::string(dirs).c_str()));

  // One byte more than the name buffer: build accepts a path of exactly name_length characters and
  // still adds a zero byte.
  char* candidate = static_cast<char*>(work_allocate(std::size_t(name_length) + 1));
  if (!candidate) {
    status = ZF_NOMEM;
    return;
  }
  // Builds "<element>\<file>" into the candidate buffer; false when it does not fit.
  auto build = [&](std::string_view element) {
    if (element.size() + 1 + file.size() > std::size_t(name_length)) return false;
    std::memcpy(candidate, element.data(), element.size());
    candidate[element.size()] = '\\';
    std::memcpy(candidate + element.size() + 1, file.data(), file.size());
    candidate[element.size() + 1 + file.size()] = '\0';
    return true;
  };

  // ZF_NOTFOUND doubles as the loop's "still searching" value; a hit or a path that is too long
  // replaces it and so skips the fallback after the loop.
  status = ZF_NOTFOUND;
  std::string_view first;
  bool any = false;
  std::size_t at = 0;
  while (true) {
    while (at < dirs.size() && is_list_separator(dirs[at])) ++at;
    if (at >= dirs.size()) break;
    std::size_t end = at;
    while (end < dirs.size() && !is_list_separator(dirs[end])) ++end;
    const std::string_view element = dirs.substr(at, end - at);
    at = end;
    // Kept with its trailing separator, unlike dir below, because the fallback uses the element as
    // the list writes it.
    if (!any) first = element;
    any = true;
    std::string_view dir = element;
    // The element holds at least one character here, so back() is valid. "/a/" becomes "/a", and a
    // lone "/" becomes empty, which gives "\file".
    if (is_separator(dir.back())) dir.remove_suffix(1);
    if (!build(dir)) {
      status = ZF_TOOSMALL;
      break;
    }
    if (exists(candidate)) {
      trace(format("  -'%s' -> Exists", candidate));
      // The status of put_fixed needs no check, since build has already limited the path to
      // name_length characters.
      put_fixed(name, name_length, candidate);
      status = ZF_OK;
      break;
    }
    trace(format("  -'%s' -> Not found", candidate));
  }
  // With name "f" and first element "/a/", the search tried "/a\f" but this leaves "/a/\f". That
  // is one character longer, so it can fail to fit even where the tried path did fit. A list of
  // separators only leaves any false and the expanded name in place.
  if (status == ZF_NOTFOUND && any) {
    // Nothing found: the name in the first directory, as the list writes it.
    if (build(first))
      put_fixed(name, name_length, candidate);
    else
      status = ZF_TOOSMALL;
  }
  work_release(candidate);
}

void file_exists_f(const char* name, int name_length, FileStatus& status) {
  const std::string text = trimmed_string(name, name_length);
  // The limit applies before expansion, so at most 127 characters go on; the expanded name must
  // then fit a buffer of the same size.
  if (text.size() >= std::size_t(kExistsBuffer)) {
    status = ZF_TOOSMALL;
    return;
  }
  char expanded[kExistsBuffer];
  expand_path_f(text.data(), int(text.size()), expanded, kExistsBuffer, status);
  if (status != ZF_OK) return;
  status = exists(trimmed(expanded, kExistsBuffer)) ? ZF_OK : ZF_NOTFOUND;
}

// The handle is overwritten on success without freeing what it held, so a listing still open there
// must be closed first.
void dir_open_f(DirList*& handle, const char* pattern, int pattern_length, FileStatus& status) {
  int length = 0;
  while (length < pattern_length && pattern[length] != '\0') ++length;
  char expanded[kListingBuffer];
  expand_path_f(pattern, length, expanded, kListingBuffer, status);
  if (status != ZF_OK) return;
  handle = dir_list(std::string(trimmed(expanded, kListingBuffer)).c_str());
  status = ZF_OK;
}

void dir_count_f(DirList*& handle, int& count, FileStatus& status) {
  if (!handle) {
    count = 0;
    status = ZF_NOTOPEN;
    return;
  }
  // Status is not set here, so a caller must clear it beforehand to tell success from an older
  // failure.
  count = dir_list_count(handle);
}

void dir_next_f(DirList*& handle, char* buffer, int buffer_length, FileStatus& status) {
  const char* next = dir_list_next(handle);
  // Clearing the handle at the end means a later dir_close_f reports ZF_NOTOPEN instead of freeing
  // the listing twice.
  if (!next) {
    dir_list_free(handle);
    handle = nullptr;
    blank_fill(buffer, buffer_length);
    status = ZF_NOTOPEN;
    return;
  }
  // A name that does not fit has still been taken from the listing, so the next call moves on to
  // the one after it.
  if (put_fixed(buffer, buffer_length, next) != ZF_OK) {
    blank_fill(buffer, buffer_length);
    status = ZF_TOOSMALL;
  }
}

void dir_close_f(DirList*& handle, FileStatus& status) {
  if (!handle) {
    status = ZF_NOTOPEN;
    return;
  }
  dir_list_free(handle);
  handle = nullptr;
}

void cwd_name_f(char*, int, FileStatus& status) {
  void* work = work_allocate(std::size_t(kExistsBuffer));
  if (!work) {
    status = ZF_NOMEM;
    return;
  }
  work_release(work);
  status = ZF_OK;
}

std::string resolved_name(std::string_view name) {
  char buf[1024];
  FileStatus st = 0;
  resolve_name_f(name.data(), int(name.size()), buf, int(sizeof buf), st);
  return trimmed_string(buf, int(sizeof buf));
}

bool resolved_exists(std::string_view name) { return inquire_exists(resolved_name(name)); }

}  // namespace core
