// The environment set, the zone temporary directory and the two configuration sets.
#include "core/environ.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/dirs.h"
#include "core/expand.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/lock.h"
#include "core/profile.h"
#include "core/search.h"
#include "core/strings.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/text_stream.h"

ZLM_IDENT("environ.cpp ZLM")

namespace core {

namespace {

// Process-wide state; never destroyed.
MessageSet* g_environment = nullptr;  // the environment set
bool g_loading = false;               // the environment set is being loaded
MessageSet* g_config_dirs = nullptr;  // the directory configuration set
MessageSet* g_config_file = nullptr;  // the single-file configuration set
std::string g_tmp;                    // the zone temporary directory, empty until resolved
bool g_resolving_tmp = false;         // TMP is being resolved

constexpr int kLineMax = 79;          // characters of a workzone.num line that are read
constexpr int kZoneDigitsMax = 8;     // hexadecimal digits of a zone number

bool is_list_separator(char c) { return c == ' ' || c == ',' || c == ';'; }

std::string trim_trailing(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 32) --n;
  return std::string(text.substr(0, n));
}

// Expands a text as a file name in a buffer of kEnvironBuffer bytes; the trimmed result.
std::string expand_name(std::string_view text, FileStatus& status) {
  char buffer[kEnvironBuffer];
  blank_fill(buffer, kEnvironBuffer);  // what a refused name leaves: nothing
  expand_path_f(text.data(), int(text.size()), buffer, kEnvironBuffer, status);
  return trimmed_string(buffer, kEnvironBuffer);
}

// A name whose expansion does not fit in kEnvironBuffer bytes (a variable's value too long
// for it): the fatal report names it whole, as the expansion spells it before its
// separators are tidied, expanded for the report in room enough.
[[noreturn]] void name_too_long(std::string_view text) {
  const int room = int(text.size()) + 1 + 65536;
  std::vector<char> buffer(std::size_t(room), ' ');
  FileStatus status = ZF_OK;
  expchaine_f(text.data(), int(text.size()), buffer.data(), room, status);
  const std::string name = status == ZF_OK || status == ZF_UNDEFINED ? trimmed_string(buffer.data(), room)
                                                                      : std::string(text);
  fatal(format("Name too long (%zu characters, at most %d): '%s'\n", name.size(), kEnvironBuffer - 1, name.c_str()));
}

// The elements of a list: the position and length of each, in order.
struct Element {
  std::size_t at;
  std::size_t length;
};
std::vector<Element> list_elements(std::string_view list) {
  std::vector<Element> elements;
  std::size_t k = 0;
  while (k < list.size()) {
    while (k < list.size() && is_list_separator(list[k])) ++k;
    std::size_t start = k;
    while (k < list.size() && !is_list_separator(list[k])) ++k;
    if (k > start) elements.push_back({start, k - start});
  }
  return elements;
}

// An element of a list, a backslash and a file name ("%s%c%s" after dropping one trailing
// slash or backslash of the element).
std::string element_file(std::string_view list, const Element& e, std::string_view file) {
  std::string_view dir = list.substr(e.at, e.length);
  if (!dir.empty() && is_separator(dir.back())) dir.remove_suffix(1);
  std::string name(dir);
  name += '\\';
  name += file;
  return name;
}

// The environment set for a lookup: loaded on first need, never while it is being loaded.
MessageSet* environment_for_lookup() {
  if (!g_environment && !g_loading) load_environment();
  return g_environment;
}

// The value of a key in a section of the environment set, without trailing bytes 0 to 32.
std::optional<std::string> set_value(const char* section, std::string_view name) {
  MessageSet* set = environment_for_lookup();
  if (!set) return std::nullopt;
  const int index = find_section(set, section);
  if (index < 0) return std::nullopt;
  const char* value = get_message(set, index, std::string(name).c_str());
  if (!value) return std::nullopt;
  return trim_trailing(value);
}

// The current text of the entry that get_message takes for a key: the first one, in order,
// that is not unset, holds a "=" and whose key (before the "=", without surrounding blanks)
// equals `key`.
const char* entry_text(const MessageSet* set, const char* section, std::string_view key) {
  const int index = find_section(set, section);
  if (index < 0) return nullptr;
  for (int n = 0;; ++n) {
    const char* text = section_entry(set, index, n);
    if (!text) return nullptr;
    const char* eq = std::strchr(text, '=');
    if (!eq) continue;  // unset entries are empty texts
    std::string_view k(text, std::size_t(eq - text));
    while (!k.empty() && (k.front() == ' ' || k.front() == '\t')) k.remove_prefix(1);
    while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.remove_suffix(1);
    if (k == key) return text;
  }
}

int set_entry_source(std::string& out, const char* section, std::string_view name) {
  out.clear();
  MessageSet* set = environment_for_lookup();
  if (!set) return -1;
  const char* text = entry_text(set, section, name);
  if (!text) return -1;
  return entry_source(out, set, text);
}

// ---- the environment files --------------------------------------------------------------

const char* loading_trace() {
  return profile().early_environment_traces ? "LOADING ENVIRONNMENT FILES ...."
                                            : "LOADING ENVIRONMENT FILES ....";
}

// ?ENV expanded, or the fatal report.
std::string expand_env_list() {
  FileStatus status = ZF_OK;
  std::string list = expand_name("?ENV", status);
  if (status != ZF_OK) fatal("Error loading 'environ.cfg' files\n");
  return list;
}

// Walks the list from its end, cutting off the elements whose environ.cfg is one of `cut`,
// and returns the number of elements kept: the first other element from the end and all
// before it, or the first element alone when all of them are cut (0 for an empty list).
std::size_t kept_elements(std::string_view list, const std::vector<Element>& elements,
                          const std::vector<std::string>& cut) {
  std::size_t kept = elements.size();
  while (kept > 1) {
    const std::string file = element_file(list, elements[kept - 1], "environ.cfg");
    bool cut_off = false;
    for (const std::string& c : cut) cut_off = cut_off || file == c;
    if (!cut_off) break;
    --kept;
  }
  return kept;
}

void load_into_environment(const std::string& file) {
  trace(format("loading configuration file '%s'", file.c_str()));
  MessageSet* set = load_messages(g_environment, file.c_str());
  if (!set) fatal(format("Error loading '%s'\n", file.c_str()));
  g_environment = set;
}

// ---- the zone temporary directory ------------------------------------------------------

// 0 when the zone file is there, ZF_NOTFOUND when it is missing, ZF_READ when the host cannot
// tell (the file is then taken to be there, and its read reports the failure). The whole
// name is looked at, however long.
FileStatus zone_file_status(const std::string& name) {
  if (platform::stat_path(name)) return ZF_OK;
  return platform::last_error() == platform::Error::not_found ? ZF_NOTFOUND : ZF_READ;
}

bool is_zone_number(std::string_view text) {
  if (text.empty() || text.size() > std::size_t(kZoneDigitsMax)) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return false;
  return true;
}

[[noreturn]] void zone_read_error(const std::string& file) {
  if (profile().early_zone_read_text)
    fatal(format("Error reading '%s' file\n", file.c_str()));
  fatal(format("Error reading file '%s'\n", file.c_str()));
}

// The zone number in the first line of the zone's workzone.num.
std::string read_zone_number(const std::string& file) {
  platform::TextReader reader;
  if (!reader.open(file)) fatal(format("Error opening file '%s' for read access\n", file.c_str()));
  // Only the first characters of the line are read: the rest, however long, is not.
  std::string line;
  bool ended = false;
  const bool read = reader.read_piece(line, std::size_t(kLineMax), ended) && !reader.error();
  reader.close();
  if (!read) zone_read_error(file);
  line = trim_trailing(line);
  // The number names a directory: anything but 1 to 8 hexadecimal digits could put the
  // zone temporary directory anywhere.
  if (!is_zone_number(line)) zone_read_error(file);
  return line;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The counter's line read as "%x": 0 when no number can be read.
std::uint32_t read_counter_value(std::string_view line) {
  std::size_t k = 0;
  while (k < line.size() && (line[k] == ' ' || (line[k] >= '\t' && line[k] <= '\r'))) ++k;
  bool negative = false;
  if (k < line.size() && (line[k] == '+' || line[k] == '-')) negative = line[k++] == '-';
  // A "0x" prefix is passed over when a digit follows it.
  if (k + 2 < line.size() && line[k] == '0' && (line[k + 1] == 'x' || line[k + 1] == 'X') &&
      hex_digit(line[k + 2]) >= 0)
    k += 2;
  std::uint32_t value = 0;
  bool any = false;
  for (; k < line.size() && hex_digit(line[k]) >= 0; ++k) {
    value = value * 16u + std::uint32_t(hex_digit(line[k]));
    any = true;
  }
  if (!any) return 0;
  return negative ? 0u - value : value;
}

// The name of the global counter.
std::string counter_name() {
  FileStatus status = ZF_OK;
  std::string counter = expand_name("$ZLMCONF/workzone.num", status);
  // A ZLMCONF too long for the name is no undefined one: another counter would number the zone.
  if (status == ZF_TOOSMALL) name_too_long("$ZLMCONF/workzone.num");
  if (status != ZF_OK) {
    trace(format("%s expansion error : %d", counter.c_str(), status));
    counter = expand_name("$ZLMHOME/client/zlmconf/workzone.num", status);
    if (status == ZF_TOOSMALL) name_too_long("$ZLMHOME/client/zlmconf/workzone.num");
    if (status != ZF_OK) fatal("ZLMHOME is not defined\n");
  }
  return counter;
}

// The lock file beside the counter.
std::string counter_lock_name(const std::string& counter) {
  const std::size_t cut = counter.find_last_of("/\\");
  if (cut == std::string::npos) return "workzone.lck";
  return counter.substr(0, cut) + "\\workzone.lck";
}

// Holds the counter's lock for the time of a zone number's allocation.
class CounterLock {
 public:
  CounterLock(const std::string& counter) : name_(counter_lock_name(counter)) {
    int result = 2;
    Lock_Acquire(name_, result);
    held_ = result == 0 || result == 1;
    // Without the lock two processes could give two zones the same number.
    if (!held_) fatal(format("Error reading '%s' file\n", counter.c_str()));
  }
  ~CounterLock() { release(); }
  CounterLock(const CounterLock&) = delete;
  CounterLock& operator=(const CounterLock&) = delete;
  void release() {
    if (!held_) return;
    held_ = false;
    int result = 0;
    Lock_Release(name_, result);
  }

 private:
  std::string name_;
  bool held_ = false;
};

// Gives the zone a number from the global counter and writes it into the zone's file; a
// zone file that has appeared meanwhile is read instead, and the new number dropped.
std::string allocate_zone_number(const std::string& zone_file) {
  const std::string counter = counter_name();
  CounterLock lock(counter);

  platform::File file = platform::File::open(counter, platform::open_read | platform::open_write);
  if (!file.is_open()) {
    lock.release();
    fatal(format("Error reading '%s' file\n", counter.c_str()));
  }
  char buffer[kLineMax];
  const long long n = file.read(buffer, sizeof buffer);
  if (n <= 0) {
    file.close();
    lock.release();
    fatal(format("Error reading '%s' file\n", counter.c_str()));
  }
  std::string_view first(buffer, std::size_t(n));
  first = first.substr(0, first.find('\n'));
  const std::string number = format("%08x", read_counter_value(first) + 1u);
  const std::string line = number + "\r\n";
  const bool written = file.seek(0) == 0 &&
                       file.write(line.data(), line.size()) == (long long)line.size() &&
                       file.truncate_at(std::int64_t(line.size()));
  if (!file.close() || !written) {
    lock.release();
    fatal(format("Error creating '%s' file\n", counter.c_str()));
  }

  platform::TextWriter zone;
  if (!zone.open(zone_file, platform::TextWriter::Mode::exclusive)) {
    const bool appeared = platform::last_error() == platform::Error::exists;
    lock.release();
    if (appeared) return read_zone_number(zone_file);
    fatal(format("Error creating '%s' file\n", zone_file.c_str()));
  }
  const bool ok = zone.write_line(number);
  if (!zone.close() || !ok) {
    // A zone file without its number would stop every later use of the zone.
    platform::remove_file(zone_file);
    lock.release();
    fatal(format("Error creating '%s' file\n", zone_file.c_str()));
  }
  return number;
}

void make_tmp_directory(const std::string& dir) {
  if (is_directory(dir.c_str())) return;
  if (make_directories(dir.c_str()) != 0)
    fatal(format("Could not create temporary directory '%s'", dir.c_str()));
}

class Guard {
 public:
  explicit Guard(bool& flag) : flag_(flag) { flag_ = true; }
  ~Guard() { flag_ = false; }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  bool& flag_;
};

std::optional<std::string> resolve_tmp() {
  if (std::optional<std::string> dir = platform::get_env("ZLMTMPDIR")) return dir;
  if (!g_tmp.empty()) {
    make_tmp_directory(g_tmp);
    return g_tmp;
  }
  // TMP met again while it is being resolved has no value yet.
  if (g_resolving_tmp) return std::nullopt;
  Guard guard(g_resolving_tmp);

  FileStatus status = ZF_OK;
  const std::string zone_file = expand_name("$ZLMZONE/workzone.num", status);
  if (status == ZF_TOOSMALL) name_too_long("$ZLMZONE/workzone.num");
  if (status != ZF_OK) fatal("ZLMZONE is not defined\n");
  const std::string number = zone_file_status(zone_file) == ZF_NOTFOUND
                                 ? allocate_zone_number(zone_file)
                                 : read_zone_number(zone_file);

  const std::string dir = expand_name(format("$ZLMTMP/%s", number.c_str()), status);
  if (status == ZF_TOOSMALL) name_too_long(format("$ZLMTMP/%s", number.c_str()));
  if (status != ZF_OK) return std::nullopt;  // undefined for this call; the next one tries again
  make_tmp_directory(dir);
  g_tmp = dir;
  return g_tmp;
}

// ---- fixed-length forms -----------------------------------------------------------------

void replace_in_place(char* out, int out_length, const char* value, FileStatus& status) {
  if (!value) {
    status = ZF_UNDEFINED;
    return;
  }
  status = put_fixed(out, out_length, value) == ZF_OK ? ZF_OK : ZF_TOOSMALL;
}

// Copies a trimmed name or key into out; ZF_TOOSMALL (out untouched) when it does not fit.
void copy_name(const char* name, int name_length, char* out, int out_length,
               FileStatus& status) {
  status = put_fixed(out, out_length, trimmed(name, name_length)) == ZF_OK ? ZF_OK : ZF_TOOSMALL;
}

// A trimmed section name, or ZF_TOOSMALL when it is too long.
bool section_argument(const char* section, int length, std::string& out, FileStatus& status) {
  out = trimmed_string(section, length);
  if (out.size() >= std::size_t(kEnvironArgumentMax)) {
    status = ZF_TOOSMALL;
    return false;
  }
  return true;
}

}  // namespace

// ---- lookups ----------------------------------------------------------------------------

std::optional<std::string> get_variable(std::string_view name) {
  if (name == "TMP") return resolve_tmp();
  if (std::optional<std::string> value = platform::get_env(name)) return value;
  return set_value("var", name);
}

std::optional<std::string> get_path_list(std::string_view name) {
  if (std::optional<std::string> value = platform::get_env(std::string(name) + "PATH"))
    return value;
  return set_value("path", name);
}

int variable_source(std::string& out, std::string_view name, std::string_view) {
  out.clear();
  if (name == "TMP") {
    if (!platform::get_env("ZLMTMPDIR")) return -1;  // a computed directory has no source
    out = "from environment variable ZLMTMPDIR";
    return 0;
  }
  if (platform::get_env(name)) {
    out = "from environment";
    return 0;
  }
  return set_entry_source(out, "var", name);
}

int path_list_source(std::string& out, std::string_view name, std::string_view) {
  out.clear();
  const std::string var = std::string(name) + "PATH";
  if (platform::get_env(var)) {
    out = "from environment '" + var + "'";
    return 0;
  }
  return set_entry_source(out, "path", name);
}

void load_environment() {
  if (g_environment || g_loading) return;
  trace(loading_trace());
  const int traced = set_trace(0);
  g_loading = true;

  std::optional<std::string> home = platform::get_env("ZLMHOME");
  if (!home) fatal("The environment variable 'ZLMHOME' is not defined\n");
  // In the system's own form, so that the base file compares equal with the environ.cfg of
  // an ENV directory that names the installation's config directory.
  std::vector<char> normal(home->size() + 1);
  normalize_separators(home->c_str(), normal.data());
  std::string root = normal.data();
  if (!root.empty() && is_separator(root.back())) root.pop_back();

  const std::string base = format("%s%cconfig%cenviron.cfg", root.c_str(), '\\', '\\');
  load_into_environment(base);

  const int mode = parameter_mode(0);
  const int var = get_section(g_environment, "var");
  put_parameter(g_environment, var, "WINDOWS = 1");
  put_parameter(g_environment, var, "PC = 1");
  parameter_mode(mode);

  std::string list = expand_env_list();
  std::vector<Element> elements = list_elements(list);
  if (!elements.empty()) {
    const std::size_t kept = kept_elements(list, elements, {base});
    const std::string second = element_file(list, elements[kept - 1], "environ.cfg");
    load_into_environment(second);

    list = expand_env_list();
    elements = list_elements(list);
    if (!elements.empty()) {
      const std::size_t left = kept_elements(list, elements, {base, second});
      const Element& last = elements[left - 1];
      const std::string rest = list.substr(0, last.at + last.length);
      g_environment = load_config_list(g_environment, rest.c_str(), "environ.cfg");
    }
  }

  g_loading = false;
  set_trace(traced);
  trace(std::string(loading_trace()) + "done.");
}

// ---- configuration sets -----------------------------------------------------------------

int load_config_dirs(const char* file, const char* list) {
  if (!file || !*file) return 0;
  FileStatus status = ZF_OK;
  const std::string dirs = expand_name(list ? list : "", status);
  if (status != ZF_OK) return -1;
  const std::string name = expand_name(file, status);
  if (status != ZF_OK) return -1;
  g_config_dirs = load_config_list(g_config_dirs, dirs.c_str(), name.c_str());
  return g_config_dirs ? 0 : -1;
}

MessageSet* load_config_list(MessageSet* set, const char* list, const char* file) {
  FileStatus status = ZF_OK;
  const std::string dirs = expand_name(list ? list : "", status);
  const std::string name = expand_name(file ? file : "", status);
  const std::vector<Element> elements = list_elements(dirs);
  for (std::size_t k = elements.size(); k-- > 0;) {
    const std::string path = element_file(dirs, elements[k], name);
    set = load_messages(set, path.c_str());
  }
  return set ? set : new_messages();
}

int load_config_file(const char* file, const char* dir) {
  const std::size_t file_length = file ? std::strlen(file) : 0;
  const std::size_t dir_length = dir ? std::strlen(dir) : 0;
  if (file_length + dir_length + 2 > std::size_t(kEnvironBuffer)) return -1;
  const std::string name = format("%s%c%s", dir ? dir : "", '\\', file ? file : "");
  char resolved[kEnvironBuffer - 1];
  FileStatus status = ZF_OK;
  resolve_name_f(name.data(), int(name.size()), resolved, int(sizeof resolved), status);
  if (status != ZF_OK) return -1;
  const std::string path = trimmed_string(resolved, int(sizeof resolved));
  MessageSet* set = load_messages(g_config_file, path.c_str());
  if (!set) return -1;
  g_config_file = set;
  return 0;
}

const char* config_dirs_value(const char* section, const char* key) {
  if (!g_config_dirs || !section || !key) return nullptr;
  const int index = find_section(g_config_dirs, section);
  if (index < 0) return nullptr;
  return get_message(g_config_dirs, index, key);
}

const char* config_file_entry(const char* section, int n) {
  if (!g_config_file || !section) return nullptr;
  const int index = find_section(g_config_file, section);
  if (index < 0) return nullptr;
  return section_entry(g_config_file, index, n);
}

const char* config_file_value(const char* section, const char* key) {
  if (!g_config_file || !section || !key) return nullptr;
  const int index = find_section(g_config_file, section);
  if (index < 0) return nullptr;
  return get_message(g_config_file, index, key);
}

int free_environ() {
  free_messages(g_environment);
  g_environment = nullptr;
  return 0;
}

int free_config_dirs() {
  free_messages(g_config_dirs);
  g_config_dirs = nullptr;
  return 0;
}

int free_config_file() {
  free_messages(g_config_file);
  g_config_file = nullptr;
  return 0;
}

// ---- fixed-length forms -----------------------------------------------------------------

void variable_f(const char* name, int name_length, char* out, int out_length,
                FileStatus& status) {
  copy_name(name, name_length, out, out_length, status);
  if (status == ZF_OK) variable_inplace(out, out_length, status);
}

void variable_inplace(char* out, int out_length, FileStatus& status) {
  std::optional<std::string> value = get_variable(trimmed(out, out_length));
  replace_in_place(out, out_length, value ? value->c_str() : nullptr, status);
}

void path_list_f(const char* name, int name_length, char* out, int out_length,
                 FileStatus& status) {
  copy_name(name, name_length, out, out_length, status);
  if (status == ZF_OK) path_list_inplace(out, out_length, status);
}

void path_list_inplace(char* out, int out_length, FileStatus& status) {
  std::optional<std::string> value = get_path_list(trimmed(out, out_length));
  replace_in_place(out, out_length, value ? value->c_str() : nullptr, status);
}

void config_dirs_value_f(const char* section, int section_length, const char* key,
                         int key_length, char* out, int out_length, FileStatus& status) {
  std::string name;
  if (!section_argument(section, section_length, name, status)) return;
  copy_name(key, key_length, out, out_length, status);
  if (status == ZF_OK) config_dirs_value_inplace(name.c_str(), out, out_length, status);
}

void config_dirs_value_inplace(const char* section, char* out, int out_length,
                               FileStatus& status) {
  const std::string key = trimmed_string(out, out_length);
  replace_in_place(out, out_length, config_dirs_value(section, key.c_str()), status);
}

void config_file_entry_f(const char* section, int section_length, int n, char* out,
                         int out_length, FileStatus& status) {
  std::string name;
  if (!section_argument(section, section_length, name, status)) return;
  config_file_entry_inplace(name.c_str(), n, out, out_length, status);
}

void config_file_entry_inplace(const char* section, int n, char* out, int out_length,
                               FileStatus& status) {
  replace_in_place(out, out_length, config_file_entry(section, n), status);
}

void load_config_dirs_f(const char* file, int file_length, const char* list, int list_length,
                        FileStatus& status) {
  const std::string f = trimmed_string(file, file_length);
  const std::string l = trimmed_string(list, list_length);
  if (f.size() >= std::size_t(kEnvironArgumentMax) || l.size() >= std::size_t(kEnvironArgumentMax)) {
    status = ZF_TOOSMALL;
    return;
  }
  status = load_config_dirs(f.c_str(), l.c_str()) == -1 ? ZF_READ : ZF_OK;
}

void load_config_file_f(const char* file, int file_length, const char* dir, int dir_length,
                        FileStatus& status) {
  const std::string f = trimmed_string(file, file_length);
  const std::string d = trimmed_string(dir, dir_length);
  if (f.size() >= std::size_t(kEnvironArgumentMax) || d.size() >= std::size_t(kEnvironArgumentMax)) {
    status = ZF_TOOSMALL;
    return;
  }
  status = load_config_file(f.c_str(), d.c_str()) == -1 ? ZF_READ : ZF_OK;
}

}  // namespace core
