// Variables and path lists for name expansion: the process environment first, then the
// environment set loaded from the environ.cfg files; "TMP" is always the zone temporary
// directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// The value of a variable; nullopt when undefined.
std::optional<std::string> get_variable(std::string_view name);
// The value of a path list (the process environment's <name>PATH first); nullopt when
// undefined.
std::optional<std::string> get_path_list(std::string_view name);
// Where a value comes from ("from environment", "from '<file>' line <n>", ...); 0, or -1
// with an empty text when nothing can be said.
int variable_source(std::string& out, std::string_view name, std::string_view value);
int path_list_source(std::string& out, std::string_view name, std::string_view value);

}  // namespace core
