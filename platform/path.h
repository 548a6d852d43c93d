// Host layer: path forms.
//
// Inside the system a path uses the backslash as its separator. The host layer is the
// only place that knows the native form: it turns '\' into '/' on the way to the OS and
// '/' into '\' in every path it hands back. An existing path is found by its exact
// spelling first and, only when that misses, by a per-component match that ignores ASCII
// case; components that do not exist keep the spelling they were given.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// '\' -> '/' (nothing else changes).
std::string to_native(std::string_view system_path);

// '/' -> '\' (nothing else changes).
std::string to_system(std::string_view native_path);

// The native path that names `system_path` on this host: exact spelling when it exists,
// else each component matched without regard to ASCII case in its parent (the first
// match in sorted order when several spellings exist); the first component that matches
// nothing, and everything after it, is kept as given.
std::string resolve(std::string_view system_path);

// ASCII-only case folding comparison.
bool equal_nocase(std::string_view a, std::string_view b);

}  // namespace platform
