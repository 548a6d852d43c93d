// Zone file kinds, view files and axis-system files.
//
// A work zone's files are classified into kinds, each with a code, a kind name and a
// file-name pattern in which "*" stands for the name given by the caller:
//   101 VIEW "$ZLMZONE/$ZLMDATA/*.trn"        1015 TOOL_LIMITS "$ZLMZONE/*.lim"
//   102 POINTS "$ZLMZONE/$ZLMDATA/*.pnt"      1016 TOOL_VIEW "$ZLMZONE/*.mul"
//   103 CURVES "$ZLMZONE/$ZLMDATA/*.crv"      1017 TOOL_DRILL_POINTS "$ZLMZONE/*.per"
//   104 LIMITS "$ZLMZONE/$ZLMDATA/*.ccv"      1018 TOOL_LEVELS "$ZLMZONE/*.niv"
//   105 AXIS_SYSTEM "$ZLMDATA/*.ref"          1019 TOOL_MACHINED_CURVE "$ZLMZONE/*.cur"
//   106 LEVELS "$ZLMZONE/$ZLMDATA/*.lev"      1020 PART "$ZLMZONE/basepart.bas"
//   1010 TOOLPATH "$ZLMZONE/*.res"            1021 SURFACES "$ZLMZONE/baseface.bas"
//   1011 EDITED_TOOLPATH "$ZLMZONE/*.edt"     1022 ZELMOR_AXIS_SYSTEM "$ZLMZONE/transfo.dat"
//   1012 TOOL_PARAMETERS "$ZLMZONE/*.par"     1023 RESTMAT_CONTOUR "$ZLMZONE/restlim.res"
//   1013 TOOL_LIMITS_NAME "$ZLMZONE/*.nom"    1024 RESTMAT_GRID "$ZLMZONE/restmat.res"
//   1014 TOOL_Z_MAX "$ZLMZONE/*.zma"          1025 STOCK "$ZLMZONE/stock.res"
//                                             1026 HOLDER "$ZLMZONE/*.hld"
// any other code: an empty kind name and the pattern "*".
// When section "Zelmor files names" of the directory configuration set holds a non-empty
// value for the key named like the kind (TOOL_VIEW, ...), that value is the pattern
// instead; while that set is not loaded, the table applies.
//
// ViewFile (text, lines ended by a line feed, numbers written as "%f", six decimals):
//   line 1       "  %1d": 0 when the matrix equals the identity (fuzzy comparison), else 1;
//                ignored on reading
//   lines 2-5    the matrix, line 2 + i holding m[i], m[i+4], m[i+8], m[i+12], as
//                "  %f  %f  %f  %f"
//   lines 6-9    the inverse in the same way
//   lines 10-12  six window values, two per line, "  %f  %f"
// In memory a view is 38 floats: matrix, inverse, window. The first four window values are
// the machining window; values 5 and 6 are carried without interpretation.
// AxisSystemFile: the first nine lines of a view (flag, matrix, inverse); 32 floats. The
// zone's own axis system (transfo.dat, kind 1022) is such a file.
// On reading (CR LF or LF), each matrix line must give four numbers and each window line
// two (fields separated by any white space); lines are read with at most 127 characters,
// the rest of a longer line being taken as the next line. Nothing is printed: only status
// codes are returned.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"
#include "zonedata/frames.h"

namespace zonedata {

struct FileKind {
  int code;
  const char* name;     // the kind name, also the key of its override
  const char* pattern;  // the table's pattern
};

constexpr int kViewKind = 101;
constexpr int kAxisSystemKind = 105;
constexpr int kToolViewKind = 1016;
constexpr int kZoneAxisSystemKind = 1022;
constexpr int kFileKindNameSize = 128;  // capacity of the names of the _named forms

// The table entry of a code; null for a code outside the table.
const FileKind* find_file_kind(int code);

// The pattern of a kind, after the override.
std::string file_kind_pattern(int code);
// The text after the pattern's last '.', or the whole pattern when it has none.
std::string file_kind_extension(int code);

// The file name of a kind for a name, into the terminated text `out` of `capacity` bytes:
//   1. a pattern longer than capacity - 1 characters: ZF_TOOLONG, out unchanged;
//   2. an empty (or null) name or a pattern without '*': out := the pattern;
//   3. otherwise, when the name and the pattern together are longer than the capacity,
//      out := the name (cut to capacity - 1 characters) and ZF_TOOLONG; else out := the
//      pattern with its first '*' replaced by the name;
//   4. out is expanded in place (expand_path_c) and its status returned: 0, ZF_UNDEFINED
//      (out holds the substitute text), ZF_TOOLONG when the result does not fit, or the
//      expansion's other failures.
core::FileStatus file_kind_name(char* out, int code, const char* name, int capacity);

struct ViewFile {
  Matrix4 matrix;
  Matrix4 inverse;
  float window[6];
};

struct AxisSystemFile {
  Matrix4 matrix;
  Matrix4 inverse;
};

// 0, ZF_NOTFOUND (the file does not exist), ZF_READ (it cannot be opened or a line does not
// read; the values read so far stay in the caller's view), ZF_WRITE (it cannot be created,
// written or closed).
core::FileStatus read_view(std::string_view path, ViewFile& view);
core::FileStatus write_view(std::string_view path, const ViewFile& view);
core::FileStatus read_axis_system(std::string_view path, AxisSystemFile& matrices);
core::FileStatus write_axis_system(std::string_view path, const AxisSystemFile& matrices);

// The same on file_kind_name of kind 101 (views) or 105 (axis systems) with capacity 128;
// a naming status other than 0 is returned unchanged and no file is touched.
core::FileStatus read_view_named(std::string_view name, ViewFile& view);
core::FileStatus write_view_named(std::string_view name, const ViewFile& view);
core::FileStatus read_axis_system_named(std::string_view name, AxisSystemFile& matrices);
core::FileStatus write_axis_system_named(std::string_view name, const AxisSystemFile& matrices);

// The text of a view or an axis system as the writers put it in the file.
std::string view_text(const ViewFile& view);
std::string axis_system_text(const AxisSystemFile& matrices);

}  // namespace zonedata
