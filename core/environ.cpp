// Lookups backed by the process environment only; the environment files and the zone
// temporary directory come on top of these.
#include "core/environ.h"

#include "core/ident.h"
#include "platform/env.h"

ZLM_IDENT("environ.cpp 1.1 21/12/26 ZLM")

namespace core {

std::optional<std::string> get_variable(std::string_view name) {
  if (name == "TMP") return std::nullopt;
  return platform::get_env(name);
}

std::optional<std::string> get_path_list(std::string_view name) {
  return platform::get_env(std::string(name) + "PATH");
}

int variable_source(std::string& out, std::string_view name, std::string_view) {
  out.clear();
  if (name != "TMP" && platform::get_env(name)) {
    out = "from environment";
    return 0;
  }
  return -1;
}

int path_list_source(std::string& out, std::string_view name, std::string_view) {
  out.clear();
  std::string var = std::string(name) + "PATH";
  if (platform::get_env(var)) {
    out = "from environment '" + var + "'";
    return 0;
  }
  return -1;
}

}  // namespace core
