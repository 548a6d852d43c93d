// Scenario driver for the zone file kinds, whose names depend on the process environment
// and on the directory configuration set: every argument is one command (words separated by
// blanks), run in order, each printing one line:
//   pattern CODE                 -> "pattern <pattern>|"
//   ext CODE                     -> "ext <extension>|"
//   name CODE NAME CAPACITY      -> "name <status> <out>|" (out starts as "untouched"; NAME "-"
//                                   is empty, "~K" a name of K letters)
//   loaddirs FILE LIST           -> "loaddirs <result>"
//   readview NAME                -> "readview <status> v1 ... v38" (read_view_named; the view
//                                   starts as 38 times -1)
//   writeview NAME v1 ... v38    -> "writeview <status>" (write_view_named)
//   readaxis NAME                -> "readaxis <status> v1 ... v32"
//   writeaxis NAME v1 ... v32    -> "writeaxis <status>"
// Numbers are printed with "%.9g".
#include "zonedata/filekinds.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/environ.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "platform/process.h"

ZLM_IDENT("filekinds.cpp ZLM")

using namespace zonedata;

namespace {

std::string floats(const float* v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " " + core::format("%.9g", double(v[i]));
  return out;
}

void parse_floats(const std::vector<std::string>& w, std::size_t from, float* out, int n) {
  for (int i = 0; i < n; ++i) {
    const std::size_t k = from + std::size_t(i);
    out[i] = k < w.size() ? std::strtof(w[k].c_str(), nullptr) : 0.0f;
  }
}

std::string name_arg(const std::string& w) {
  if (w == "-") return "";
  if (w.size() > 1 && w[0] == '~') return std::string(std::size_t(std::atoi(w.c_str() + 1)), 'n');
  return w;
}

std::string run(const std::vector<std::string>& w) {
  const std::string& c = w[0];
  auto arg = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
  auto iarg = [&](std::size_t i) { return std::atoi(arg(i).c_str()); };
  if (c == "pattern") return c + " " + file_kind_pattern(iarg(1)) + "|";
  if (c == "ext") return c + " " + file_kind_extension(iarg(1)) + "|";
  if (c == "name") {
    const int capacity = iarg(3);
    std::vector<char> out(std::size_t(capacity > 16 ? capacity : 16) + 1, '\0');
    std::strcpy(out.data(), "untouched");
    const std::string name = name_arg(arg(2));
    const core::FileStatus st = file_kind_name(out.data(), iarg(1), name.c_str(), capacity);
    return c + " " + std::to_string(st) + " " + out.data() + "|";
  }
  if (c == "loaddirs")
    return c + " " + std::to_string(core::load_config_dirs(arg(1).c_str(), arg(2).c_str()));
  if (c == "readview") {
    ViewFile v;
    for (int i = 0; i < 16; ++i) v.matrix.m[i] = v.inverse.m[i] = -1.0f;
    for (float& x : v.window) x = -1.0f;
    const core::FileStatus st = read_view_named(name_arg(arg(1)), v);
    return c + " " + std::to_string(st) + floats(v.matrix.m, 16) + floats(v.inverse.m, 16) +
           floats(v.window, 6);
  }
  if (c == "writeview") {
    ViewFile v;
    parse_floats(w, 2, v.matrix.m, 16);
    parse_floats(w, 18, v.inverse.m, 16);
    parse_floats(w, 34, v.window, 6);
    return c + " " + std::to_string(write_view_named(name_arg(arg(1)), v));
  }
  if (c == "readaxis") {
    AxisSystemFile a;
    for (int i = 0; i < 16; ++i) a.matrix.m[i] = a.inverse.m[i] = -1.0f;
    const core::FileStatus st = read_axis_system_named(name_arg(arg(1)), a);
    return c + " " + std::to_string(st) + floats(a.matrix.m, 16) + floats(a.inverse.m, 16);
  }
  if (c == "writeaxis") {
    AxisSystemFile a;
    parse_floats(w, 2, a.matrix.m, 16);
    parse_floats(w, 18, a.inverse.m, 16);
    return c + " " + std::to_string(write_axis_system_named(name_arg(arg(1)), a));
  }
  return "unknown " + c;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::istringstream in(argv[i]);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) continue;
    platform::write_stdout(run(words) + "\n");
  }
  platform::flush_stdout();
  platform::exit_process(0);
}
