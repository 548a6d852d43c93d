// Units, zone scale, zone gap and safety height of the work zone, and transfrm.dat.
#include "zonedata/zonelengths.h"

#include <cmath>

#include <cstring>
#include <string>
#include <string_view>

#include "core/channels.h"
#include "core/expand.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/profile.h"
#include "core/search.h"
#include "core/toolname.h"
#include "core/fileunits.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "zonedata/toolstore.h"
#include "zonedata/zonestore.h"

ZLM_IDENT("zonelengths.cpp ZLM")

namespace zonedata {

using namespace core;

namespace {

constexpr int kUnitsText = 200;  // the expansion of $ZLMUNITS

// The unit code and the zone scale, once determined.
struct UnitCache {
  bool known;
  int code;
  float scale;
};
UnitCache g_units = {false, kUnitMillimetre, 1.0f};

// transfrm.dat.
struct Transform {
  bool active;
  float a[3][3];
  float b[3][3];
};
Transform g_transform = {};

// The first number of a text in free format; false when it does not start with one.
bool first_number(std::string_view text, float& value) {
  float v = 0.0f;
  FileStatus st = 0;
  if (internal_read_list(text, {&v}, st) < 0) return false;
  value = v;
  return true;
}

// Key 41 of tool store n, then outil<n>.zma.
void lookup_safety_height(int handle, int n, float& value, int& found) {
  found = 0;
  char text[kSafetyHeightText];
  FileStatus st = 0;
  journal_get_key_f(n, st, kSafetyHeightKey, text, kSafetyHeightText);
  if (st > 0) {
    float v = 0.0f;
    if (first_number(std::string_view(text, kSafetyHeightText), v)) {
      value = v;
      found = 1;
      return;
    }
  }

  const std::string name = SafetyHeightFile(n);
  int ierr = 0;
  opensq(handle, name, 1, ierr);
  if (ierr != 0) return;
  platform::write_stdout("\n !!! attention vous utilisez outil.zma !!!\n" + name + "\n\n");
  platform::flush_stdout();
  float v = 0.0f;
  read_list(handle, {&v});  // no number: the run-time error, exit code 1
  close_unit(handle);
  value = v;
  int ok = 0;
  eczsec(n, v, ok);
  found = ok;
}

// The unit layer's reason for the last failed statement: its line after the operation.
std::string last_unit_reason(const char* fallback) {
  const std::string& line = last_unit_error();
  const std::size_t file = line.find("\": ");
  if (file == std::string::npos) return fallback;
  const std::size_t reason = line.find(": ", file + 3);
  return reason == std::string::npos ? std::string(fallback) : line.substr(reason + 2);
}

// outil<n>.zma's new line, one free-format number, written on a free unit to the temporary
// of its replacement, which the caller commits once the store holds the value too: until
// then the old file stays whole. A temporary that cannot be written ends the run with the
// unit layer's run-time error, naming the file itself (exit code 1), before anything else of
// the safety height is stored.
void write_safety_height_temp(const std::string& name, float value, platform::FileReplacement& replacement) {
  if (!replacement.ok())
    file_run_time_error(name, "open", "cannot create the file (" + platform::last_error_text() + ")");
  const int handle = iunlib();
  if (handle <= 0) {
    replacement.discard();
    file_run_time_error(name, "open", "no free unit");
  }
  FileStatus os = 0;
  if (open_unit(handle, replacement.temp(), text_file(OpenStatus::replace), os) < 0) {
    const std::string why = last_unit_reason("cannot create the file");
    replacement.discard();
    file_run_time_error(name, "open", why);
  }
  FileStatus ws = 0, cs = 0;
  write_list(handle, {value}, ws);
  std::string why = ws != ZF_OK ? last_unit_reason("write error") : std::string();
  close_unit(handle, CloseMode::keep, cs);
  if (ws == ZF_OK && cs != ZF_OK) why = last_unit_reason("write error");
  if (!why.empty()) {
    replacement.discard();
    file_run_time_error(name, "write", why);
  }
}

// Ends the run with the unit layer's run-time error for a keyed put that a store refused
// (status `st`), naming the store and what stood in the way when it is known, the lock that
// could not be taken or a directory in the store's place:
//     File error on file "\zone\outil7.inf": write: key 41 cannot be stored: its lock
//     "\zone\outil7.lck" cannot be taken (status -24, ZF_BUSY)
// (one line).
[[noreturn]] void store_refused(const std::string& store, const std::string& lock, const char* fallback, int key,
                                FileStatus st) {
  std::string why = "key " + std::to_string(key) + " cannot be stored";
  if (st == ZF_BUSY)
    why += ": its lock \"" + (lock.empty() ? std::string("?") : lock) + "\" cannot be taken";
  else if (!store.empty() && platform::is_directory(store))
    why += ": a directory is in its place";
  const char* code = status_name(st);
  why += " (status " + std::to_string(st) + (code ? std::string(", ") + code : std::string()) + ")";
  file_run_time_error(store.empty() ? std::string_view(fallback) : std::string_view(store), "write", why);
}

// Puts key 41 of tool store n back as it was before a put that wrote record `written`: the old
// text into its record (`found` > 0), else the new record freed, or the store removed when
// there was none. Best effort: the run ends with an error whatever happens here.
void restore_safety_height_key(int n, FileStatus found, const char* old, int old_length, FileStatus written,
                               bool store_existed) {
  FileStatus st = found;
  if (found > 0) {
    journal_put_key_f(n, st, kSafetyHeightKey, old, old_length);
  } else if (!store_existed) {
    journal_del_key(n, st, -1);
  } else {
    st = written;
    journal_del_key(n, st, kSafetyHeightKey);
  }
}

void apply(const float (&m)[3][3], float x, float y, float z, float& xo, float& yo, float& zo) {
  const float rx = x * m[0][0] + y * m[1][0] + z * m[2][0];
  const float ry = x * m[0][1] + y * m[1][1] + z * m[2][1];
  const float rz = x * m[0][2] + y * m[1][2] + z * m[2][2];
  xo = rx;
  yo = ry;
  zo = rz;
}

}  // namespace

// ---- units and zone scale ----------------------------------------------------------------

void chunit(int& code, float& scale) {
  if (!g_units.known) {
    char units[kUnitsText];
    FileStatus st = 0;
    static constexpr char kName[] = "$ZLMUNITS";
    expand_path_f(kName, int(sizeof kName - 1), units, kUnitsText, st);
    // On a failed expansion the buffer is left as it was: keep it blank then.
    if (st != ZF_OK && st != ZF_UNDEFINED) blank_fill(units, kUnitsText);
    g_units.code = trimmed(units, kUnitsText) == "inch" ? kUnitInch : kUnitMillimetre;

    float value = 0.0f;
    FileStatus est = 0;
    zone_get_ec(est, value);
    // A scale that is not a finite positive number is no scale: the lengths stay as read.
    g_units.scale = (est < 0 || !(value > 0.0f) || !std::isfinite(value)) ? 1.0f : value;
    g_units.known = true;
  }
  code = g_units.code;
  scale = g_units.scale;
}

void liunit(int& code) {
  float scale;
  chunit(code, scale);
}

void liech(float& scale) {
  int code;
  chunit(code, scale);
}

float facode(int code) { return code == kUnitInch ? kInchFactor : 1.0f; }

int codunit(int code) { return code == kUnitInch ? kUnitInch : kUnitMillimetre; }

void facunit(float& factor) {
  int code;
  float scale;
  chunit(code, scale);
  factor = facode(code) / scale;
}

// ---- zone gap ------------------------------------------------------------------------------

void ligap(float& value) {
  char text[kGapText];
  FileStatus st = 0;
  zone_get_key_f(st, kGapKey, text, kGapText);
  float v = 0.0f;
  if (st <= 0 || !first_number(std::string_view(text, kGapText), v)) v = 0.0f;
  value = v;
}

void ecgap(float value) {
  // The get and the put under one hold of the store's lock.
  auto refused = [](FileStatus st) {
    zone_paths();
    store_refused(zone_store_path(), zone_lock_path(), "zone.inf", kGapKey, st);
  };
  FileStatus hs = 0;
  zone_hold(hs);
  if (hs != 0) refused(hs);
  char found[kGapText];
  FileStatus st = 0;
  zone_get_key_f(st, kGapKey, found, kGapText);
  if (st <= 0 && st != ZF_EOF) {
    // A store that cannot be read: an append would put a second key 31 behind the first.
    FileStatus rs = 0;
    zone_release(rs);
    refused(st);
  }
  if (st < 1) st = 0;
  // "(f10.3,a20)" of the value and a 20-character word holding "   gap".
  char word[20];
  put_fixed(word, 20, "   gap");
  std::string line;
  internal_write("(f10.3,a20)", {value, std::string_view(word, 20)}, line);
  char text[kGapText];
  blank_fill(text, kGapText);
  std::memcpy(text, line.data(), line.size() < std::size_t(kGapText) ? line.size() : std::size_t(kGapText));
  zone_put_key_f(st, kGapKey, text, kGapText);
  FileStatus rs = 0;
  zone_release(rs);
  if (st <= 0) refused(st);
  if (rs != 0) refused(rs);
}

// ---- safety height -------------------------------------------------------------------------

std::string SafetyHeightFile(int n) { return tool_file(n, ".zma"); }

void eczsec(int n, float value, int& ok) {
  ok = 0;
  const std::string name = SafetyHeightFile(n);
  platform::FileReplacement replacement(name);
  write_safety_height_temp(name, value, replacement);

  // Key 41 first, under one hold of the store's lock: readers take it before the file, so it
  // is never left behind the file.
  const bool store_existed = journal_paths(n) == 0 && platform::path_exists(journal_store_path());
  auto refused = [&](FileStatus st) {
    replacement.discard();
    journal_paths(n);
    store_refused(journal_store_path(), journal_lock_path(), "outil.inf", kSafetyHeightKey, st);
  };
  FileStatus hs = 0;
  journal_hold(n, hs);
  if (hs != 0) refused(hs);
  char old[kStoreTextRoom + 1];
  FileStatus found = 0;
  const int old_length = journal_get_key(n, found, kSafetyHeightKey, old, int(sizeof old));
  if (found <= 0 && found != ZF_EOF) {
    // Not a store without the key, but one that cannot be read: a put would add a second key
    // 41 behind the one readers find.
    FileStatus rs = 0;
    journal_release(rs);
    refused(found);
  }
  char text[kSafetyHeightText];
  put_fixed(text, kSafetyHeightText, (list_text({value}) + "   outil.zma").substr(0, kSafetyHeightText));
  FileStatus st = found;
  journal_put_key_f(n, st, kSafetyHeightKey, text, kSafetyHeightText);
  FileStatus rs = 0;
  journal_release(rs);
  if (st <= 0) refused(st);
  if (rs != 0) refused(rs);

  if (!replacement.commit()) {
    const std::string why = "cannot replace the file (" + platform::last_error_text() + ")";
    restore_safety_height_key(n, found, old, old_length, st, store_existed);
    file_run_time_error(name, "write", why);
  }
  if (!replacement.warning().empty()) warning(name + ": " + replacement.warning());
  ok = 1;
}

void lizsec(int handle, int n, float& value, int& found) {
  found = 0;
  if (profile().early_safety_height) {
    lookup_safety_height(handle, n, value, found);
    return;
  }
  // The full number first: that is where eczsec stores a versioned operation.
  if (n >= 10000) {
    lookup_safety_height(handle, n, value, found);
    if (found) return;
  }
  const int reduced = n > 1000 ? n % 10000 : n;
  lookup_safety_height(handle, reduced, value, found);
}

// ---- transfrm.dat ---------------------------------------------------------------------------

FileStatus chtrf() {
  g_transform.active = false;
  char name[kUnitsText];
  FileStatus st = 0;
  static constexpr char kName[] = "$ZLMZONE/transfrm.dat";
  resolve_name_f(kName, int(sizeof kName - 1), name, kUnitsText, st);
  FileStatus os = 0;
  if (open_unit(kTransformHandle, std::string_view(name, kUnitsText), text_file(OpenStatus::old_file), os) < 0)
    return os;
  int flag = 0;
  Transform t = g_transform;
  FileStatus rs = 0;
  if (read_list(kTransformHandle, {&flag}, rs) == ZF_OK && flag == 1) {
    for (int i = 0; i < 3 && rs == ZF_OK; ++i)
      read_list(kTransformHandle, {&t.a[i][0], &t.a[i][1], &t.a[i][2]}, rs);
    for (int i = 0; i < 3 && rs == ZF_OK; ++i)
      read_list(kTransformHandle, {&t.b[i][0], &t.b[i][1], &t.b[i][2]}, rs);
  }
  FileStatus cs = 0;
  close_unit(kTransformHandle, CloseMode::keep, cs);
  if (rs != ZF_OK) return rs;
  if (flag == 1) {
    g_transform = t;
    g_transform.active = true;
  }
  return ZF_OK;
}

void trfdir(float x, float y, float z, float& xo, float& yo, float& zo) {
  if (!g_transform.active) {
    xo = x;
    yo = y;
    zo = z;
    return;
  }
  apply(g_transform.a, x, y, z, xo, yo, zo);
}

void trfinv(float x, float y, float z, float& xo, float& yo, float& zo) {
  if (!g_transform.active) {
    xo = x;
    yo = y;
    zo = z;
    return;
  }
  apply(g_transform.b, x, y, z, xo, yo, zo);
}

void trfoff() { g_transform.active = false; }

bool trf_active() { return g_transform.active; }

}  // namespace zonedata
