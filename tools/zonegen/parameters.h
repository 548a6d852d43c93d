// The operation parameters that the generator writes, and the label texts that name them.
#pragma once

#include <map>
#include <string>

namespace zonegen {

// The largest operation number: P(2) holds it exactly in a 32-bit float.
constexpr int kMaxOperation = 16777215;

// Checks parameter values and texts by number: 1 to 140, a text only for a text parameter
// and a number only for the others, numbers within the range of a 32-bit float.
bool check_parameters(const std::map<int, double>& values,
                      const std::map<int, std::string>& texts, std::string& error);

// True for the parameters that hold texts.
bool is_text_parameter(int k);

// The name of parameter k in the label texts ("Tool radius", ...; "Parameter k" for the
// parameters that the generator has no word for).
std::string parameter_name(int k);

// The label texts texte.<lang>: line L names the parameter whose label line is L, as
// "name . . . . ." (the parameter writer cuts a label at its first ". ."); the lines that
// no parameter uses read "Label text L". "(A70,I2)" lines, CR LF.
std::string label_texts();

// Writes the set of operation n (file units, labelled) to the zone's outil<n>.par, which
// must be `par_path` (native form), and, when `current_path` is not empty, the same set to
// that file ($TMP/outil.par). The values are those given (every other value 0), the texts
// those given (every other text blank).
bool write_parameters(int operation, const std::map<int, double>& values,
                      const std::map<int, std::string>& texts, const std::string& par_path,
                      const std::string& current_path, std::string& error);

}  // namespace zonegen
