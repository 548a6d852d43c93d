#include "core/dirs.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/ident.h"
#include "core/profile.h"
#include "core/strings.h"
#include "platform/fs.h"

ZLM_IDENT("dirs.cpp ZLM")

namespace core {

// The listing: `capacity` name slots, of which the first `count` hold a name; `position` is
// the index of the next name to hand out. The listing and every name are separate blocks
// owned by the listing.
struct DirList {
  std::int16_t capacity = 0;
  std::int16_t count = 0;
  std::int16_t position = 0;
  char** names = nullptr;
};

namespace {

constexpr int kGrowth = 50;        // name slots added at a time
constexpr int kMaxNames = 32767;   // the count is a signed 16-bit number
constexpr std::size_t kNameMax = 127;  // the normalised copies hold 128 bytes

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The current matcher: "*" any run (the empty run included), "?" exactly one character.
// Equivalent to trying the rest of the pattern from every position after a "*", but it only
// ever goes back to the last "*", so no pattern makes it run long.
bool match_current(const char* p, const char* n, bool exact) {
  const char* star_p = nullptr;  // pattern just after the last "*"
  const char* star_n = nullptr;  // where that "*" started in the name
  while (*n) {
    if (*p == '*') {
      star_p = ++p;
      star_n = n;
    } else if (*p && (*p == '?' || (exact ? *p == *n : fold(*p) == fold(*n)))) {
      ++p;
      ++n;
    } else if (star_p) {
      p = star_p;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}

// The earlier matcher's elements: "?", "#" (a run of digits), "##" (a literal "#"), or one
// character. The length of the element in the pattern:
std::size_t early_element_length(const char* p) { return (p[0] == '#' && p[1] == '#') ? 2 : 1; }

// The number of name characters the element at `p` takes at `n`, 0 when it does not match.
std::size_t early_element_match(const char* p, const char* n) {
  if (*n == 0) return 0;
  if (p[0] == '?') return 1;
  if (p[0] == '#' && p[1] == '#') return *n == '#' ? 1 : 0;
  if (p[0] == '#') {
    std::size_t k = 0;
    while (is_digit(n[k])) ++k;
    return k;
  }
  return fold(*p) == fold(*n) ? 1 : 0;
}

// The earlier one-pass matcher: always without regard to case, never going back.
bool match_early(const char* p, const char* n) {
  bool star = false;  // a "*" is pending
  while (*p) {
    if (*n == 0) return false;  // a pattern element left over when the name ends
    if (*p == '*') {
      star = true;  // a "*" right after a pending one changes nothing
      ++p;
      continue;
    }
    if (star) {
      // The "*" takes at least one character: the current one must not already match the
      // element; skip up to the first one that does.
      if (early_element_match(p, n)) return false;
      do {
        ++n;
      } while (*n && !early_element_match(p, n));
      if (*n == 0) return false;
      star = false;
    }
    std::size_t used = early_element_match(p, n);
    if (used == 0) return false;
    n += used;
    p += early_element_length(p);
  }
  return *n == 0 || star;
}

bool has_wildcards(std::string_view pattern) {
  const bool early = profile().early_matcher;
  for (char c : pattern)
    if (c == '*' || c == '?' || (early && c == '#')) return true;
  return false;
}

// A listing request taken apart: the path without its leading bytes 1 to 32, the directory
// and the pattern.
struct Request {
  std::string_view path;
  std::string dir;
  std::string pattern;
};

bool split_request(const char* path, Request& r) {
  if (!path) return false;
  while (*path && static_cast<unsigned char>(*path) <= 32) ++path;
  if (!*path) return false;
  r.path = path;
  std::size_t cut = r.path.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    r.dir.assign(1, '.');  // the current directory
    r.pattern = std::string(r.path);
  } else {
    r.dir = std::string(r.path.substr(0, cut));
    r.pattern = std::string(r.path.substr(cut + 1));
  }
  return true;
}

// Calls `take(entry)` for every entry of the request's directory that matches its pattern,
// until `take` returns false.
template <class Take>
void for_each_match(const Request& r, Take&& take) {
  // An empty directory part is the root.
  auto entries = platform::list_directory(r.dir.empty() ? std::string_view("\\") : r.dir);
  if (!entries) return;
  for (const std::string& e : *entries)
    if (match_pattern(r.pattern.c_str(), e.c_str(), 0) && !take(e)) return;
}

// Appends a copy of `text`; false when the listing is full or cannot grow, and the listing
// then stays as it was.
bool append_name(DirList& list, const std::string& text) {
  if (list.count >= kMaxNames) return false;
  if (list.count == list.capacity) {
    int grown = list.capacity + kGrowth;
    if (grown > kMaxNames) grown = kMaxNames;
    char** slots = new (std::nothrow) char*[std::size_t(grown)]();
    if (!slots) return false;
    for (int i = 0; i < list.count; ++i) slots[i] = list.names[i];
    delete[] list.names;
    list.names = slots;
    list.capacity = std::int16_t(grown);
  }
  char* name = new (std::nothrow) char[text.size() + 1];
  if (!name) return false;
  std::memcpy(name, text.c_str(), text.size() + 1);
  list.names[list.count] = name;
  list.count = std::int16_t(list.count + 1);
  return true;
}

std::string normalized(const char* path) {
  std::string s(path ? path : "");
  normalize_separators(s.c_str(), s.data());
  s.resize(std::strlen(s.c_str()));
  return s;
}

bool is_drive(std::string_view prefix) {
  return prefix.size() == 2 && fold(prefix[0]) >= 'a' && fold(prefix[0]) <= 'z' && prefix[1] == ':';
}

}  // namespace

int match_pattern(const char* pattern, const char* name, int exact) {
  if (!pattern || !name) return 1;
  if (profile().early_matcher) return match_early(pattern, name) ? 1 : 0;
  return match_current(pattern, name, exact != 0) ? 1 : 0;
}

DirList* dir_list(const char* path) {
  DirList* list = new (std::nothrow) DirList;
  if (!list) return nullptr;
  Request r;
  if (!split_request(path, r)) return list;
  const bool bare = r.dir == ".";
  for_each_match(r, [&](const std::string& entry) {
    return append_name(*list, bare ? entry : r.dir + '\\' + entry);
  });
  return list;
}

int dir_list_count(const DirList* list) { return list ? list->count : -1; }

const char* dir_list_next(DirList* list) {
  if (!list || list->position >= list->count) return nullptr;
  const char* name = list->names[list->position];
  list->position = std::int16_t(list->position + 1);
  return name;
}

int dir_list_free(DirList* list) {
  if (!list) return -1;
  for (int i = 0; i < list->count; ++i) delete[] list->names[i];
  delete[] list->names;
  delete list;
  return 0;
}

int file_exists(const char* path) {
  Request r;
  if (!split_request(path, r)) return 0;
  // A plain name: one look-up, exact spelling first, then without regard to case, which is
  // what a listing matched without regard to case would find. (An empty pattern matches
  // no entry, so it goes through the listing.)
  if (!r.pattern.empty() && !has_wildcards(r.pattern))
    return platform::stat_path(r.path) ? 1 : 0;
  bool found = false;
  for_each_match(r, [&](const std::string&) {
    found = true;
    return false;
  });
  return found ? 1 : 0;
}

char* cwd_basename(char* buffer) {
  std::string cwd = platform::current_directory();
  if (cwd.empty() || cwd.size() > kNameMax) {
    buffer[0] = 0;
    return nullptr;
  }
  std::memcpy(buffer, cwd.c_str(), cwd.size() + 1);
  char* last = std::strrchr(buffer, '\\');
  return last ? last + 1 : buffer;
}

int is_directory(const char* path) {
  if (!path || !*path) return 0;
  return platform::is_directory(path) ? 1 : 0;
}

int is_directory_norm(const char* path) {
  std::string norm = normalized(path);
  if (norm.size() > kNameMax) return 0;
  return is_directory(norm.c_str());
}

char* normalize_separators(const char* path, char* out) {
  if (!out) return out;
  if (!path) {
    *out = 0;
    return out;
  }
  // The result never runs ahead of the source, so the copy may be made in place.
  const char* s = path;
  char* d = out;
  bool in_run = false;
  while (*s) {
    char c = *s++;
    if (is_separator(c)) {
      if (!in_run) *d++ = '\\';
      in_run = true;
    } else {
      *d++ = c;
      in_run = false;
    }
  }
  *d = 0;
  return out;
}

int make_directory(const char* path) {
  if (!path || !*path) return -1;
  if (platform::make_directory(path)) return 0;
  // Refused: fine when the directory is there all the same (it existed already).
  return platform::is_directory(path) ? 0 : -1;
}

int make_directory_norm(const char* path) {
  std::string norm = normalized(path);
  return make_directory(norm.c_str());
}

int make_directories(const char* path) {
  std::string norm = normalized(path);
  if (norm.empty() || norm.size() > kNameMax) return -1;
  // Every prefix up to a separator, in order: the existing ones are passed over, and from
  // the first missing one on each is created. The root and a drive-like first component are
  // taken as given.
  bool creating = false;
  for (std::size_t k = 0; k < norm.size(); ++k) {
    if (norm[k] != '\\') continue;
    std::string prefix = norm.substr(0, k);
    if (prefix.empty()) continue;
    if (prefix.find('\\') == std::string::npos && is_drive(prefix)) continue;
    if (!creating) {
      if (is_directory(prefix.c_str())) continue;
      creating = true;
    }
    if (make_directory(prefix.c_str()) != 0) return -1;
  }
  if (!creating && is_directory(norm.c_str())) return 0;
  return make_directory(norm.c_str());
}

}  // namespace core
