/*
 * Reads and changes the process environment, treating an empty value as unset. Lookup tries the
 * exact name, then any letter case. Setting and unsetting use the exact spelling, so after
 * unset_env a variant in another case can still answer get_env.
 */
#include "platform/env.h"

#include <cstdlib>
#include <cstring>

#include "platform/path.h"

extern char** environ;

namespace platform {

std::optional<std::string> get_env(std::string_view name) {
  std::string n(name);
  if (n.empty() || n.find('=') != std::string::npos) return std::nullopt;
  if (const char* v = std::getenv(n.c_str()); v && *v) return std::string(v);
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    std::string_view key(*e, std::size_t(eq - *e));
    // An empty match is passed over, and the scan goes on to later variants.
    if (equal_nocase(key, name) && eq[1] != '\0') return std::string(eq + 1);
  }
  return std::nullopt;
}

void set_env(std::string_view name, std::string_view value) {
  if (value.empty()) {
    unset_env(name);
    return;
  }
  std::string n(name), v(value);
  ::setenv(n.c_str(), v.c_str(), 1);
}

void unset_env(std::string_view name) {
  std::string n(name);
  ::unsetenv(n.c_str());
}

std::vector<std::string> environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace platform
