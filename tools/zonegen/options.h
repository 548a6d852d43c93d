// The command line of zonegen (the usage text tells all of it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/zonegen/zone.h"

namespace zonegen {

struct Options {
  ZonePlan plan;
  bool help = false;
  bool verbose = false;
};

// A named shortcut for one parameter.
struct ParameterShortcut {
  const char* option;  // "--radius"
  int parameter;       // 3
  const char* meaning;
};
const std::vector<ParameterShortcut>& parameter_shortcuts();

// The arguments after the program name. False with a message for a bad argument.
bool parse_arguments(const std::vector<std::string>& args, Options& options, std::string& error);

// One --surface description, "kind,key=value,...": the shape sampled (or the grid file
// read) into the surface.
bool parse_surface(std::string_view text, Surface& surface, std::string& error);

std::string usage();

}  // namespace zonegen
