/*
 * Converts paths between the two separators and finds the existing entry whose spelling differs
 * from the given one only in case. resolve rewrites the separators, tries the whole path as it
 * stands, and only then walks it piece by piece, looking up each piece in the part already
 * settled. Nothing found by one resolve is kept for the next.
 */
#include "platform/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace platform {

std::string to_native(std::string_view system_path) {
  std::string s(system_path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string to_system(std::string_view native_path) {
  std::string s(native_path);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

static char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// lstat does not follow a final link, so a link whose target is gone still counts as existing.
static bool entry_exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to case, the first in sorted
// order; empty when there is none.
static std::string find_nocase(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::vector<std::string> hits;
  while (dirent* e = ::readdir(d)) {
    if (equal_nocase(e->d_name, name)) hits.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (hits.empty()) return {};
  // readdir gives no fixed order, so the smallest name by byte value wins: README before Readme
  // before readme.
  return *std::min_element(hits.begin(), hits.end());
}

std::string resolve(std::string_view system_path) {
  std::string native = to_native(system_path);
  if (native.empty() || entry_exists(native)) return native;

  std::vector<std::string_view> comps;
  // The pieces are views into native, which must stay unchanged until the walk ends.
  std::string_view rest(native);
  while (!rest.empty()) {
    std::size_t j = rest.find('/');
    std::string_view c = rest.substr(0, j);
    if (!c.empty()) comps.push_back(c);
    if (j == std::string_view::npos) break;
    rest.remove_prefix(j + 1);
  }
  const bool absolute = native.front() == '/';
  const bool trailing = native.back() == '/';

  // With /data/in.txt on disk, \DATA\In.txt grows from / to /data to /data/in.txt.
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < comps.size(); ++k) {
    std::string base = out;
    if (!base.empty() && base.back() != '/') base += '/';
    std::string candidate = base + std::string(comps[k]);
    if (comps[k] == "." || comps[k] == ".." || entry_exists(candidate)) {
      out = candidate;
      continue;
    }
    std::string hit = find_nocase(out, comps[k]);
    if (hit.empty()) {
      // Nothing of that name: this component and the rest keep their spelling.
      out = candidate;
      for (std::size_t m = k + 1; m < comps.size(); ++m) {
        out += '/';
        out += comps[m];
      }
      break;
    }
    out = base + hit;
  }
  if (trailing && !out.empty() && out.back() != '/') out += '/';
  return out;
}

}  // namespace platform
