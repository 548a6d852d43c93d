// Host layer: the process environment. An empty value counts as unset. A name is looked up
// by its exact spelling first, then without regard to ASCII case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::optional<std::string> get_env(std::string_view name);
// Sets a variable; an empty value removes it.
void set_env(std::string_view name, std::string_view value);
void unset_env(std::string_view name);
// Every "name=value" entry of the process environment.
std::vector<std::string> environment();

}  // namespace platform
