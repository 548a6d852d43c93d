// The tool-path text file (the zone's TOOLPATH kind, pattern *.res): the text form of a tool
// path. passlink writes its result $TMP/outil.res in this form; other programs write debug
// dumps in it (outil99.res, outil900.res).
//
// A sequential text file, every line ended by CR LF (the unit layer's formatted files).
//
//   line 1, the header, "(F10.2,2I10,I6)", 36 characters:
//     columns  1-10  the header value (real, 2 decimals)
//             11-20  the orientation flag: 1 when x and y of every point are exchanged, else 0
//             21-30  0
//             31-36  0
//   every further line, one point, 36 characters: x, y, z as fixed-point reals of width 10
//   and the point's code as an integer of width 6, all right-justified: "(3F10.3,I6)", or
//   "(3F10.2,I6)" when z >= 90000 or any of x, y, z is <= -10000.
//
// Spelling of the numbers (the unit layer's fixed-point spelling, core/fileunits_format.h):
//   - correctly rounded from the 4-byte value, ties of the decimal expansion to even;
//   - a value of magnitude below 1 keeps its 0 before the decimal point ("     0.500",
//     "    -0.250"): the unit layer writes that 0 whenever the field has room for it, and a
//     field of 10 always has;
//   - a negative value that rounds to zero keeps its sign ("    -0.000").
//   - A field never loses its value and never touches its neighbour: a value that would fill
//     its whole field (or not fit it) with the layout's decimals is written with fewer
//     decimals so that one blank still leads the field (1234567.5 in an F10.3 field gives
//     " 1234567.5"); a value too large even without decimals, and a code too wide for I6
//     (or one that fills it), are written in full after one blank, and the line grows
//     beyond 36 characters. Readers, which take the fields free format, read every line.
//
// Readers take every line as free-format fields separated by blanks or commas (CR LF or LF
// line ends): the header as a real and an integer, each point line as three reals and an
// integer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/status.h"

namespace passlink {

using core::FileStatus;

// The code of each point of a tool path. Other codes travel unchanged from the input passes
// to the output; the cell-base dump writes -2, and its marker lines carry 9999.
enum MoveCode : int {
  MOVE_RAPID = -1001,  // rapid move to the point
  MOVE_FEED = -1002,   // feed move to the point (approach, link)
  MOVE_CUT = -1003,    // cutting move to the point
  MOVE_BREAK = -1004,  // break: written on the marker point (99999, 99999, 99999) between two
                       // rapid moves
};

// The layout of the file.
struct ToolpathFile {
  static constexpr const char* kHeaderFormat = "(F10.2,2I10,I6)";
  static constexpr const char* kPointFormat = "(3F10.3,I6)";        // 3 decimals
  static constexpr const char* kMarkerPointFormat = "(3F10.2,I6)";  // 2 decimals
  static constexpr const char* kSuffix = ".res";
  static constexpr int kLineLength = 36;
  static constexpr float kMarkerValue = 99999.0f;  // the break point's coordinates
  static constexpr float kMarkerLimit = 90000.0f;  // coordinates at or above it are markers
  static constexpr float kNegativeLimit = -10000.0f;
};

// The decimals of a point line: 2 when z >= 90000 or any of x, y, z is <= -10000, else 3.
int toolpath_decimals(float x, float y, float z);

// The text of the header line and of a point line, without the line end.
std::string toolpath_header_line(float value, int flag);
std::string toolpath_point_line(float x, float y, float z, int code);

// crfres: creates the file `name` on the handle (a unit number), replacing any file of that
// name (opensq in its replacing mode with every error fatal), and writes the header line.
// A failure to write the header is the fatal error of routine "crfres", "Unable to write to
// file " followed by the name in a field of 80 characters.
void crfres(int handle, std::string_view name, int flag, float value);

// crores: crfres on the operation's result file: the earlier build's tool file name
// (nomouts) with the suffix ".res": $TMP/outil.res for operation 0 (or below), outil<n>.res
// in the work zone with n in full otherwise.
void crores(int handle, int operation, int flag, float value);

// ecores: writes one point line, its layout chosen by toolpath_decimals. A failure to write
// is the fatal error of routine "ecores", "Error writing to file on unit %" with the handle.
void ecores(int handle, float x, float y, float z, int code);

// lihres: opens the existing file `name` for reading on the handle (opensq mode 1) and reads
// its header. When the file cannot be opened or its header read, the flag is -1 and the
// value -1.0 (and the handle is left closed).
void lihres(int handle, std::string_view name, float& value, int& flag);

// lifres: lihres on the operation's result file, named as by crores.
void lifres(int handle, int operation, float& value, int& flag);

// liores: reads one point line; returns the read status (0 on success, ZF_EOF at the end of
// the file, another negative code for a line that does not read as three reals and an
// integer). The outputs change only on success.
FileStatus liores(int handle, float& x, float& y, float& z, int& code);

// ecrest: writes the points first, first + step, ... up to last (numbered from 1; last is
// passed as a counted loop would: nothing when the range is empty for the step's sign) of an
// array of points of three reals each, all with one code, through ecores. Nothing is written
// and ZF_BADMODE is returned for a step of 0, ZF_OVERFLOW when a point of the range lies
// outside the array; 0 otherwise.
FileStatus ecrest(int handle, std::span<const float> points, int first, int last, int step, int code);

// The file name of operation n's result file, before resolution ("$TMP/outil.res",
// "$ZLMZONE/outil12345.res").
std::string toolpath_file_name(int operation);

}  // namespace passlink
