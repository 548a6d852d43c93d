/*
 * Turns a kind code and a caller's name into an expanded file name, and reads or writes views and
 * axis systems as text. The _named calls resolve the name through name_of and file_kind_name, then
 * hand the path to the plain reader or writer, so a naming failure returns before a file is
 * opened. Writers build the whole text in memory and pass it to write_text in one piece; readers
 * skip the flag line and take the numbers through FrameTextReader and the scanning helpers of the
 * frames code. Nothing is cached here: a pattern is looked up again on each call, so a change of
 * the configured patterns takes effect at once.
 */
#include "zonedata/filekinds.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "core/dirs.h"
#include "core/environ.h"
#include "core/expand.h"
#include "core/ident.h"
#include "platform/fs.h"

ZLM_IDENT("filekinds.cpp ZLM")

namespace zonedata {

// 16 + 16 + 6 floats. Padding or an added member stops the build here.
static_assert(sizeof(ViewFile) == 38 * sizeof(float), "a view is 38 packed floats");
static_assert(sizeof(AxisSystemFile) == 32 * sizeof(float), "an axis system is 32 floats");

namespace {

// find_file_kind hands out pointers into this array. The codes have gaps (106 is followed by
// 1010), so a lookup has to search and cannot index.
constexpr FileKind kKinds[] = {
    {101, "VIEW", "$ZLMZONE/$ZLMDATA/*.trn"},
    {102, "POINTS", "$ZLMZONE/$ZLMDATA/*.pnt"},
    {103, "CURVES", "$ZLMZONE/$ZLMDATA/*.crv"},
    {104, "LIMITS", "$ZLMZONE/$ZLMDATA/*.ccv"},
    {105, "AXIS_SYSTEM", "$ZLMDATA/*.ref"},
    {106, "LEVELS", "$ZLMZONE/$ZLMDATA/*.lev"},
    {1010, "TOOLPATH", "$ZLMZONE/*.res"},
    {1011, "EDITED_TOOLPATH", "$ZLMZONE/*.edt"},
    {1012, "TOOL_PARAMETERS", "$ZLMZONE/*.par"},
    {1013, "TOOL_LIMITS_NAME", "$ZLMZONE/*.nom"},
    {1014, "TOOL_Z_MAX", "$ZLMZONE/*.zma"},
    {1015, "TOOL_LIMITS", "$ZLMZONE/*.lim"},
    {1016, "TOOL_VIEW", "$ZLMZONE/*.mul"},
    {1017, "TOOL_DRILL_POINTS", "$ZLMZONE/*.per"},
    {1018, "TOOL_LEVELS", "$ZLMZONE/*.niv"},
    {1019, "TOOL_MACHINED_CURVE", "$ZLMZONE/*.cur"},
    {1020, "PART", "$ZLMZONE/basepart.bas"},
    {1021, "SURFACES", "$ZLMZONE/baseface.bas"},
    {1022, "ZELMOR_AXIS_SYSTEM", "$ZLMZONE/transfo.dat"},
    {1023, "RESTMAT_CONTOUR", "$ZLMZONE/restlim.res"},
    {1024, "RESTMAT_GRID", "$ZLMZONE/restmat.res"},
    {1025, "STOCK", "$ZLMZONE/stock.res"},
    {1026, "HOLDER", "$ZLMZONE/*.hld"},
};

// The section of the directory configuration set that overrides the patterns.
constexpr const char* kOverrideSection = "Zelmor files names";

// Copies at most capacity - 1 bytes of `text` and the terminator.
void put_terminated(char* out, int capacity, std::string_view text) {
  // The capacity must be at least 1: with 0 the subtraction gives -1, which becomes a huge
  // unsigned limit. file_kind_name rejects such a capacity before it calls.
  const std::size_t n = std::min<std::size_t>(text.size(), std::size_t(capacity - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// "%f": six decimals, the C spelling whatever the locale.
void append_fixed(std::string& out, float value) {
  // The largest finite float has 39 digits before the point; with sign, point and six decimals
  // that makes 47 characters, which fits.
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 6);
  if (ec != std::errc()) {
    out += "*";
    return;
  }
  out.append(buffer, end);
}

void append_matrix(std::string& out, const Matrix4& m) {
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) {
      out += "  ";
      // Same index rule as read_matrix_lines: changing it on one side alone would read matrices
      // back transposed. The translation m[12], m[13], m[14] ends the first three lines.
      append_fixed(out, m.m[i + 4 * k]);
    }
    out += '\n';
  }
}

void append_flag(std::string& out, const Matrix4& m) {
  Matrix4 id;
  matrix_identity(id);
  out += matrix_equal(&m, &id) ? "  0\n" : "  1\n";
}

core::FileStatus write_text(std::string_view path, const std::string& text) {
  platform::File file = platform::File::open(
      path, platform::open_write | platform::open_create | platform::open_truncate);
  // Opening has already truncated an existing file, so a write that fails later leaves no earlier
  // content to fall back on.
  if (!file.is_open()) return core::ZF_WRITE;
  const bool written = file.write(text.data(), text.size()) == (long long)text.size();
  // Closed before the two results are combined, so a short write still releases the file and a
  // failed close also counts as a failed write.
  const bool closed = file.close();
  return written && closed ? core::ZF_OK : core::ZF_WRITE;
}

// Opens a view or axis-system file and skips its flag line.
core::FileStatus open_frame_text(std::string_view path, FrameTextReader& reader) {
  // Tested apart from the opening so that callers can tell an absent file from one that is there
  // but cannot be opened.
  if (core::file_exists(std::string(path).c_str()) == 0) return core::ZF_NOTFOUND;
  if (!reader.open(path)) return core::ZF_READ;
  std::string flag;
  // The result is not tested: an empty file gets past this point and fails on its first matrix
  // line, which the readers report as ZF_READ.
  reader.next(flag);
  return core::ZF_OK;
}

}  // namespace

const FileKind* find_file_kind(int code) {
  for (const FileKind& k : kKinds)
    if (k.code == code) return &k;
  return nullptr;
}

std::string file_kind_pattern(int code) {
  const FileKind* kind = find_file_kind(code);
  if (kind == nullptr) return "*";
  const char* configured = core::config_dirs_value(kOverrideSection, kind->name);
  // An empty configured value counts as no override and falls through to the table.
  if (configured != nullptr && configured[0] != '\0') return configured;
  return kind->pattern;
}

std::string file_kind_extension(int code) {
  const std::string pattern = file_kind_pattern(code);
  const std::size_t dot = pattern.rfind('.');
  return dot == std::string::npos ? pattern : pattern.substr(dot + 1);
}

core::FileStatus file_kind_name(char* out, int code, const char* name, int capacity) {
  const std::string pattern = file_kind_pattern(code);
  // The length tested is that of the pattern before expansion; the expanded length is checked by
  // expand_path_c further down.
  if (capacity <= 0 || pattern.size() > std::size_t(capacity - 1)) return core::ZF_TOOLONG;
  const std::string_view given = name ? std::string_view(name) : std::string_view();
  const std::size_t star = pattern.find('*');
  if (given.empty() || star == std::string::npos) {
    put_terminated(out, capacity, pattern);
  } else if (given.size() + pattern.size() > std::size_t(capacity)) {
    // Returns before the expansion, so out holds the name as the caller wrote it.
    put_terminated(out, capacity, given);
    return core::ZF_TOOLONG;
  } else {
    std::string filled = pattern.substr(0, star);
    filled += given;
    filled += pattern.substr(star + 1);
    put_terminated(out, capacity, filled);
  }
  // The name is already in the text here, so it goes through the expansion together with the
  // pattern.
  const core::FileStatus st = core::expand_path_c(out, capacity);
  // An expansion that does not fit the capacity is a name too long for it.
  return st == core::ZF_TOOSMALL ? core::ZF_TOOLONG : st;
}

std::string view_text(const ViewFile& view) {
  std::string out;
  append_flag(out, view.matrix);
  append_matrix(out, view.matrix);
  append_matrix(out, view.inverse);
  for (int i = 0; i < 6; i += 2) {
    out += "  ";
    append_fixed(out, view.window[i]);
    out += "  ";
    append_fixed(out, view.window[i + 1]);
    out += '\n';
  }
  return out;
}

std::string axis_system_text(const AxisSystemFile& matrices) {
  std::string out;
  append_flag(out, matrices.matrix);
  append_matrix(out, matrices.matrix);
  append_matrix(out, matrices.inverse);
  return out;
}

core::FileStatus write_view(std::string_view path, const ViewFile& view) {
  return write_text(path, view_text(view));
}

core::FileStatus write_axis_system(std::string_view path, const AxisSystemFile& matrices) {
  return write_text(path, axis_system_text(matrices));
}

core::FileStatus read_view(std::string_view path, ViewFile& view) {
  FrameTextReader reader;
  core::FileStatus st = open_frame_text(path, reader);
  if (st != core::ZF_OK) return st;
  // The first failure stops the chain: a bad line in the matrix leaves the inverse and the window
  // of the caller's view untouched.
  bool ok =
      read_matrix_lines(reader, view.matrix, 4, 4) && read_matrix_lines(reader, view.inverse, 4, 4);
  std::string line;
  for (int i = 0; ok && i < 6; i += 2) {
    // Numbers go straight into the window, so a line with a single number has changed window[i]
    // before the read is refused.
    ok = reader.next(line) && scan_floats(line, view.window + i, 2) == 2;
  }
  reader.close();
  return ok ? core::ZF_OK : core::ZF_READ;
}

core::FileStatus read_axis_system(std::string_view path, AxisSystemFile& matrices) {
  FrameTextReader reader;
  core::FileStatus st = open_frame_text(path, reader);
  if (st != core::ZF_OK) return st;
  // Reading stops after the ninth line, so a view file is accepted here too and its window lines
  // are ignored.
  const bool ok = read_matrix_lines(reader, matrices.matrix, 4, 4) &&
                  read_matrix_lines(reader, matrices.inverse, 4, 4);
  reader.close();
  return ok ? core::ZF_OK : core::ZF_READ;
}

namespace {

core::FileStatus name_of(int code, std::string_view name, std::string& path) {
  char buffer[kFileKindNameSize];
  // The copy into a string supplies the terminator that a string_view need not have.
  const core::FileStatus st =
      file_kind_name(buffer, code, std::string(name).c_str(), kFileKindNameSize);
  if (st == core::ZF_OK) path = buffer;
  return st;
}

}  // namespace

core::FileStatus read_view_named(std::string_view name, ViewFile& view) {
  std::string path;
  const core::FileStatus st = name_of(kViewKind, name, path);
  return st != core::ZF_OK ? st : read_view(path, view);
}

core::FileStatus write_view_named(std::string_view name, const ViewFile& view) {
  std::string path;
  const core::FileStatus st = name_of(kViewKind, name, path);
  return st != core::ZF_OK ? st : write_view(path, view);
}

core::FileStatus read_axis_system_named(std::string_view name, AxisSystemFile& matrices) {
  std::string path;
  const core::FileStatus st = name_of(kAxisSystemKind, name, path);
  return st != core::ZF_OK ? st : read_axis_system(path, matrices);
}

core::FileStatus write_axis_system_named(std::string_view name, const AxisSystemFile& matrices) {
  std::string path;
  const core::FileStatus st = name_of(kAxisSystemKind, name, path);
  return st != core::ZF_OK ? st : write_axis_system(path, matrices);
}

}  // namespace zonedata
