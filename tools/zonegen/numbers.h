// Numbers as the generator reads them from its command line and its text grids: the whole
// text must be the number, in the C locale's spelling whatever the process locale.
#pragma once

#include <string>
#include <string_view>

namespace zonegen {

// A finite real ("12", "-0.5", "1e3"); false for anything else, an empty text included.
bool parse_real(std::string_view text, double& value);
// A decimal integer within the range of int.
bool parse_int(std::string_view text, int& value);
// Up to 8 hexadecimal digits (no prefix).
bool parse_hex32(std::string_view text, unsigned& value);

// A real written with the fewest digits that read back as the same double, for messages.
std::string real_text(double value);

}  // namespace zonegen
