/*
 * Names the operation parameters, checks the values and texts given for them and writes the
 * accepted set to one or two files. The name table feeds both parameter_name and the label file
 * built by label_texts, while numbering, kinds and label lines come from zonedata.
 * write_parameters does no checking of its own, so check_parameters has to accept the same two
 * maps first. Failures come back as false with a message in `error`.
 */
#include "tools/zonegen/parameters.h"

#include <cfloat>
#include <cmath>

#include "core/ident.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tools/zonegen/installation.h"
#include "zonedata/params.h"

ZLM_IDENT("parameters.cpp ZLM")

namespace zonegen {

namespace {

// A null result means the table has no word for k; parameter_name turns it into "Parameter k", so
// a new name needs only a new case here.
const char* known_name(int k) {
  switch (k) {
    case 1: return "Parameter set in use";
    case 2: return "Operation number";
    case 3: return "Tool radius";
    case 4: return "Tool outer radius";
    case 7: return "Step between sections";
    case 8: return "Section direction";
    case 9: return "Chord tolerance";
    case 10: return "Stock allowance";
    case 12: return "Level step";
    case 13: return "Window x minimum";
    case 14: return "Window x maximum";
    case 15: return "Window y minimum";
    case 16: return "Window y maximum";
    case 17: return "Floor height";
    case 21: return "Sweep mode";
    case 28: return "Strategy code";
    case 40: return "Window widening";
    case 44: return "Parameter file form";
    case 52: return "Minimum heights";
    case 110: return "Flat-area offset";
    case 113: return "Optimised flat areas";
    default: return nullptr;
  }
}

// The text with dot leaders to 40 columns: "Tool radius . . . . ".
std::string with_leaders(const std::string& name) {
  // The first " ." is added whatever the length, then pairs follow while they fit. "Level step"
  // (10) grows to 12 and ends at 40 columns; "Tool radius" (11) grows to 13 and ends at 39, since
  // one more pair would make 41.
  std::string s = name + " .";
  while (s.size() + 2 <= 40) s += " .";
  return s;
}

// A path where nothing exists counts as success; only a file that is there and cannot be removed
// is an error.
bool remove_old(const std::string& path, std::string& error) {
  if (platform::path_exists(path) && !platform::remove_file(path)) {
    error = "cannot replace '" + path + "': " + platform::last_error_text();
    return false;
  }
  return true;
}

}  // namespace

// The range test comes first and short-circuits, so param_kind is asked only about existing
// numbers; any other k is simply not a text parameter.
bool is_text_parameter(int k) {
  return k >= 1 && k <= zonedata::kParameterCount &&
         zonedata::param_kind(k) == zonedata::kParamText;
}

std::string parameter_name(int k) {
  const char* name = known_name(k);
  return name ? name : "Parameter " + std::to_string(k);
}

std::string label_texts() {
  // The highest label line in use sets the length of the file; if no parameter had a label line it
  // would stay 0 and the text would be empty.
  int last = 0;
  for (int k = 1; k <= zonedata::kParameterCount; ++k)
    last = std::max(last, int(zonedata::param_label(k)));
  std::string s;
  for (int line = 1; line <= last; ++line) {
    // The inner loop stops at the first match, so the lowest-numbered parameter names a line that
    // several share. An owner of 0 means that the line is unused.
    int owner = 0;
    for (int k = 1; k <= zonedata::kParameterCount && owner == 0; ++k)
      if (zonedata::param_label(k) == line) owner = k;
    s += text_line(owner ? with_leaders(parameter_name(owner))
                         : "Label text " + std::to_string(line));
  }
  return s;
}

bool check_parameters(const std::map<int, double>& values,
                      const std::map<int, std::string>& texts, std::string& error) {
  for (const auto& [k, v] : values) {
    // The range is tested before the kind because is_text_parameter answers false for a number out
    // of range, which would let it pass here as a numeric parameter.
    if (k < 1 || k > zonedata::kParameterCount) {
      error = "parameter " + std::to_string(k) + " does not exist (1 to " +
              std::to_string(zonedata::kParameterCount) + ")";
      return false;
    }
    if (is_text_parameter(k)) {
      error = "parameter " + std::to_string(k) + " holds a text, not a number";
      return false;
    }
    // NaN compares false with everything, so the finiteness test is needed beside the magnitude
    // test. The limit also keeps the float conversion in write_parameters within range.
    if (!std::isfinite(v) || std::fabs(v) > double(FLT_MAX)) {
      error = "the value of parameter " + std::to_string(k) + " is beyond a 32-bit real";
      return false;
    }
  }
  for (const auto& [k, t] : texts) {
    if (k < 1 || k > zonedata::kParameterCount) {
      error = "parameter " + std::to_string(k) + " does not exist (1 to " +
              std::to_string(zonedata::kParameterCount) + ")";
      return false;
    }
    if (!is_text_parameter(k)) {
      error = "parameter " + std::to_string(k) + " holds a number, not a text";
      return false;
    }
    if (t.size() > std::size_t(zonedata::kParameterText)) {
      error = "the text of parameter " + std::to_string(k) + " is longer than " +
              std::to_string(zonedata::kParameterText) + " characters";
      return false;
    }
    // The cast matters where char is signed: a byte of 128 or more would be negative there and be
    // refused as a control character. Tabs and line ends are below 32 and are refused.
    for (char c : t) {
      if (static_cast<unsigned char>(c) < 32) {
        error = "the text of parameter " + std::to_string(k) + " holds a control character";
        return false;
      }
    }
  }
  return true;
}

bool write_parameters(int operation, const std::map<int, double>& values,
                      const std::map<int, std::string>& texts, const std::string& par_path,
                      const std::string& current_path, std::string& error) {
  zonedata::OperationParameters set;
  for (const auto& [k, v] : values) set.value(k) = float(v);
  for (const auto& [k, t] : texts) set.set_text(k, t);
  // A file left from an earlier run is removed first, so that the file found afterwards is
  // the one written now (parameter 1 may be 0 on purpose and cannot tell).
  if (!remove_old(par_path, error)) return false;
  // No result is taken from ecoutb, and it is not told the path: the file appearing at par_path is
  // the sign of success. A par_path that differs from the file written would therefore be reported
  // as a failure.
  zonedata::ecoutb(operation, set);
  if (!platform::path_exists(par_path)) {
    error = "cannot write the parameters '" + par_path + "'";
    return false;
  }
  // The second file is tried only after the first is in place, so a failure here leaves the
  // operation's own file written.
  if (!current_path.empty()) {
    if (!remove_old(current_path, error)) return false;
    zonedata::ecoutf(platform::to_system(current_path), set);
    if (!platform::path_exists(current_path)) {
      error = "cannot write the parameters '" + current_path + "'";
      return false;
    }
  }
  return true;
}

}  // namespace zonegen
