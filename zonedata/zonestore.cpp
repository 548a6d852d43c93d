// The zone information store zone.inf under zone.lck, and its in-memory mode.
#include "zonedata/zonestore.h"

#include <cstring>

#include "core/expand.h"
#include "core/ident.h"
#include "core/lock.h"
#include "platform/env.h"
#include "platform/process.h"

// Puts free functions over one process-wide store object that knows the zone kinds, the two paths
// and the lock. A call checks its kind index or turns its key into one, then hands the work to
// that object, whose outcome comes back in status, n or position. The per-kind functions only fix
// the index and so end in the same checked routines as the generic ones. All callers share the
// directory override, the user code selected last and the time of the held lock. The directory is
// read when the paths are built, so a changed override leaves paths already built as they are.
ZLM_IDENT("zonestore.cpp ZLM")

namespace zonedata {

using namespace core;

namespace {

constexpr const char* kText = "001C 002C 001S ";
constexpr const char* kInt = "001C 002C 001I ";
constexpr const char* kReal = "001C 002C 001R ";
constexpr const char* kPair = "001C 002C 002I ";

// ZoneKindTable.
const StoreKind kZoneKinds[] = {
    {"??", "", ValueKind::none, 0},
    {"PJ", kText, ValueKind::text, 256},
    {"PG", kText, ValueKind::text, 256},
    {"CM", kText, ValueKind::text, 256},
    {"SU", kText, ValueKind::text, 256},
    {"CN", kInt, ValueKind::integer, 4},
    {"EC", kReal, ValueKind::real, 4},
    {"TB", kInt, ValueKind::integer, 4},
    {"GE", kText, ValueKind::text, 256},
    {"CB", kPair, ValueKind::pair, 8},
    {"RE", kPair, ValueKind::pair, 8},
    {"DS", kInt, ValueKind::integer, 4},
    {"CH", kInt, ValueKind::integer, 4},
    {"00", kText, ValueKind::text, 256},
};
// Entry 0 counts too: the 14 entries run from index 0 to 13.
constexpr int kZoneKindCount = int(sizeof kZoneKinds / sizeof kZoneKinds[0]);
// Derived from the count, so the user entry has to stay last. The per-kind functions carry the
// other indexes as plain numbers, so moving an entry or inserting one before the end breaks them.
constexpr int kZoneUser = kZoneKindCount - 1;

// The directory override (shared with the tool stores).
char g_dir[kZoneDirSize + 1] = {};
// Kept apart from the text because an empty override is still an override: after zone_dir_set("")
// zone_dir gives "" and does not go on to the environment.
bool g_dir_set = false;

// Key 113 names the user records of the code selected last; a keyed get of an integer or a
// float wants 4 bytes, of a pair 8.
constexpr StoreKeyRules kZoneKeys = {true, 0};

// Supplies what StoreCore leaves open: where the files are and how the lock is taken, tested and
// dropped. The three lock methods work together through lock_time_, which take_lock fills,
// lock_valid tests and drop_lock clears.
class ZoneStore : public StoreCore {
 public:
  ZoneStore() : StoreCore(kZoneKinds, kZoneKindCount, kZoneKeys) {}
  FileStatus paths() { return make_paths(); }
  const std::string& lock_path() const { return lock_path_; }

 protected:
  // The first failure is the one returned. If the store path fails, the lock path is not built and
  // lock_path_ keeps its earlier text.
  FileStatus make_paths() override {
    const std::string dir = zone_dir();
    FileStatus st = store_join_path(dir, "zone.inf", store_path_);
    if (st == 0) st = store_join_path(dir, "zone.lck", lock_path_);
    // The paths can be built many times in a process, but the exit handler is registered once.
    // This happens even when a path failed.
    if (!exit_registered_) {
      exit_registered_ = true;
      platform::at_exit(zone_atexit);
    }
    return st;
  }
  bool take_lock() override {
    int result = 0;
    std::int64_t t = Lock_Acquire(lock_path_, result);
    // Results 2 and 3 count as not getting the lock; with any other result the returned time is
    // kept as proof of ownership.
    if (result == 2 || result == 3) {
      // With zero here a later drop_lock leaves the lock file alone.
      lock_time_ = 0;
      return false;
    }
    lock_time_ = t;
    return true;
  }
  bool lock_valid() override { return Lock_Isvalid(lock_path_, lock_time_) != 0; }
  void drop_lock() override {
    // Only a lock that is still this process's is removed.
    if (lock_time_ != 0 && Lock_Isvalid(lock_path_, lock_time_)) {
      int result = 0;
      Lock_Release(lock_path_, result);
    }
    // Cleared whether or not the lock was still ours, so a second drop does nothing.
    lock_time_ = 0;
  }

 private:
  std::int64_t lock_time_ = 0;
  bool exit_registered_ = false;
};

// The process-wide store (never destroyed: the exit handler uses it).
ZoneStore& store() {
  static ZoneStore* s = new ZoneStore;
  return *s;
}

// Refuses entry 0, which stands for no kind, and anything past 13. Index 13 is accepted and works
// on the user code selected last.
bool valid_kind(int kind) { return kind >= 1 && kind <= kZoneUser; }

// The kind of a key of 0 or more; a user key selects its code.
int key_kind(int key) { return store().key_kind(key); }

// Reads as NUL-terminated text, then measures what arrived and blanks the rest: "AB" in a text of
// 5 ends as "AB" and three blanks. When status is not positive the length counts as 0, so the
// whole text turns blank and no old content remains.
void get_text_f(int kind, FileStatus& status, char* text, int length) {
  zone_get_str(kind, status, text, length);
  StoreCore::blank_after(text, length, status > 0 ? StoreCore::text_length(text, length) : 0);
}

// A null text goes on with length 0, as strlen must not be given a null pointer.
void put_text(int kind, FileStatus& status, const char* text) {
  zone_put_str(kind, status, text, text ? int(std::strlen(text)) : 0);
}

}  // namespace

// ---- the store cycle ---------------------------------------------------------------------

int zone_open(int& unit, FileStatus& status) { return store().open(unit, status, true) ? 1 : 0; }
void zone_close(FileStatus& status) { store().close(status); }
void zone_hold(FileStatus& status) { store().hold(status); }
// No text is passed, so the fixed-length form has nothing to convert and equals zone_hold.
void zone_hold_f(FileStatus& status) { store().hold(status); }
void zone_release(FileStatus& status) { store().release(status); }
void zone_release_f(FileStatus& status) { store().release(status); }
void zone_end() { store().end(); }
// The handler that make_paths registers, so that a process which never calls zone_end still ends
// its store on a normal exit.
void zone_atexit() { store().end(); }

// ---- directory and paths -----------------------------------------------------------------

int zone_dir_set(std::string_view path) {
  // Text after an embedded NUL is dropped, since g_dir is read back as a NUL-terminated string.
  std::size_t end = path.find('\0');
  if (end != std::string_view::npos) path = path.substr(0, end);
  // A longer path is cut to 129 characters without an error; a caller can notice by comparing the
  // returned length with its own. The buffer has 130 bytes, so the terminator at index 129 still
  // fits.
  std::size_t n = path.size() < std::size_t(kZoneDirSize) ? path.size() : kZoneDirSize;
  std::memcpy(g_dir, path.data(), n);
  g_dir[n] = '\0';
  g_dir_set = true;
  return int(n);
}

std::string zone_dir() {
  // The override wins over the environment. The variable is looked up on each call, not
  // remembered, so a change to it counts at the next path build.
  if (g_dir_set) return g_dir;
  if (auto v = platform::get_env("ZLMZONE")) return *v;
  return ".";
}

// Gives the choice back to the environment variable or "."; the store's built paths are not
// touched.
void zone_dir_reset() {
  g_dir_set = false;
  g_dir[0] = '\0';
}

int zone_dir_isset() { return g_dir_set ? 1 : 0; }

FileStatus zone_paths() { return store().paths(); }
const std::string& zone_store_path() { return store().store_path(); }
// Refers to the store's own string, so the text changes under the caller when the paths are built
// again; copy it to keep it.
const std::string& zone_lock_path() { return store().lock_path(); }
FileStatus zone_canon_path(char* path) { return expand_path_c(path, kStorePathSize); }

// ---- operations by kind index ------------------------------------------------------------

int zone_kind(const char* code) { return code ? store().kind_of(code) : 0; }

int zone_find(int unit, int kind, int& n, FileStatus& status) {
  return store().find(unit, kind, n, status);
}

int zone_read_head(int n, int kind, FileStatus& status, char& status_char) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return 0;
  }
  // Reads through the unit the store itself holds, whereas zone_find takes the unit from its
  // caller.
  return store().read_head(store().unit(), n, kind, status, status_char);
}

void zone_get_str(int kind, FileStatus& status, char* buffer, int size) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return;
  }
  store().get_text(kind, status, buffer, size);
}

void zone_get_int(int kind, FileStatus& status, std::int32_t& value) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return;
  }
  StoreValue v;
  store().get(kind, status, v);
  // The caller's value is written only on success, so a default put there beforehand survives a
  // failed read.
  if (status > 0) value = v.i(0);
}

void zone_get_real(int kind, FileStatus& status, float& value) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return;
  }
  StoreValue v;
  store().get(kind, status, v);
  if (status > 0) value = v.r(0);
}

void zone_get_pair(int kind, FileStatus& status, std::int32_t& a, std::int32_t& b) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return;
  }
  StoreValue v;
  store().get(kind, status, v);
  // Both numbers are set or neither is.
  if (status > 0) {
    a = v.i(0);
    b = v.i(1);
  }
}

void zone_put_str(int kind, FileStatus& status, const char* text, int length) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return;
  }
  // The length is explicit, so the text needs no terminator; this is what lets the _f forms pass
  // their buffers straight in.
  store().put(kind, status, StoreValue::text(text, length));
}

void zone_put_int(int kind, FileStatus& status, const std::int32_t& value) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return;
  }
  store().put(kind, status, StoreValue::integer(value));
}

void zone_put_real(int kind, FileStatus& status, const float& value) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return;
  }
  store().put(kind, status, StoreValue::real(value));
}

void zone_put_pair(int kind, FileStatus& status, const std::int32_t& a, const std::int32_t& b) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return;
  }
  store().put(kind, status, StoreValue::pair(a, b));
}

void zone_del_kind(FileStatus& status, int kind) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return;
  }
  store().del(status, kind);
}

FileStatus zone_find_free(int key, int& size, int& n, int reserve) {
  // Any non-zero reserve asks for the marking.
  return store().find_free(key, size, n, reserve != 0);
}

// ---- the per-kind family -----------------------------------------------------------------

void zone_get_pj(FileStatus& status, char* buffer, int size) { zone_get_str(1, status, buffer, size); }
// The pattern for the text kinds: this form pads through get_text_f, the plain put measures its
// text with strlen, and the _f put passes its given length on.
void zone_get_pj_f(FileStatus& status, char* text, int length) { get_text_f(1, status, text, length); }
void zone_put_pj(FileStatus& status, const char* text) { put_text(1, status, text); }
void zone_put_pj_f(FileStatus& status, const char* text, int length) { zone_put_str(1, status, text, length); }
void zone_del_pj(FileStatus& status) { zone_del_kind(status, 1); }

void zone_get_pg(FileStatus& status, char* buffer, int size) { zone_get_str(2, status, buffer, size); }
void zone_get_pg_f(FileStatus& status, char* text, int length) { get_text_f(2, status, text, length); }
void zone_put_pg(FileStatus& status, const char* text) { put_text(2, status, text); }
void zone_put_pg_f(FileStatus& status, const char* text, int length) { zone_put_str(2, status, text, length); }
void zone_del_pg(FileStatus& status) { zone_del_kind(status, 2); }

void zone_get_cm(FileStatus& status, char* buffer, int size) { zone_get_str(3, status, buffer, size); }
void zone_get_cm_f(FileStatus& status, char* text, int length) { get_text_f(3, status, text, length); }
void zone_put_cm(FileStatus& status, const char* text) { put_text(3, status, text); }
void zone_put_cm_f(FileStatus& status, const char* text, int length) { zone_put_str(3, status, text, length); }
void zone_del_cm(FileStatus& status) { zone_del_kind(status, 3); }

void zone_get_su(FileStatus& status, char* buffer, int size) { zone_get_str(4, status, buffer, size); }
void zone_get_su_f(FileStatus& status, char* text, int length) { get_text_f(4, status, text, length); }
void zone_put_su(FileStatus& status, const char* text) { put_text(4, status, text); }
void zone_put_su_f(FileStatus& status, const char* text, int length) { zone_put_str(4, status, text, length); }
void zone_del_su(FileStatus& status) { zone_del_kind(status, 4); }

// Index 8, not 5: the numbers follow kZoneKinds, where three numeric kinds come between SU and GE.
void zone_get_ge(FileStatus& status, char* buffer, int size) { zone_get_str(8, status, buffer, size); }
void zone_get_ge_f(FileStatus& status, char* text, int length) { get_text_f(8, status, text, length); }
void zone_put_ge(FileStatus& status, const char* text) { put_text(8, status, text); }
void zone_put_ge_f(FileStatus& status, const char* text, int length) { zone_put_str(8, status, text, length); }
void zone_del_ge(FileStatus& status) { zone_del_kind(status, 8); }

void zone_get_cn(FileStatus& status, std::int32_t& value) { zone_get_int(5, status, value); }
void zone_put_cn(FileStatus& status, const std::int32_t& value) { zone_put_int(5, status, value); }
void zone_del_cn(FileStatus& status) { zone_del_kind(status, 5); }

void zone_get_tb(FileStatus& status, std::int32_t& value) { zone_get_int(7, status, value); }
void zone_put_tb(FileStatus& status, const std::int32_t& value) { zone_put_int(7, status, value); }
void zone_del_tb(FileStatus& status) { zone_del_kind(status, 7); }

void zone_get_ds(FileStatus& status, std::int32_t& value) { zone_get_int(11, status, value); }
void zone_put_ds(FileStatus& status, const std::int32_t& value) { zone_put_int(11, status, value); }
void zone_del_ds(FileStatus& status) { zone_del_kind(status, 11); }

void zone_get_ch(FileStatus& status, std::int32_t& value) { zone_get_int(12, status, value); }
void zone_put_ch(FileStatus& status, const std::int32_t& value) { zone_put_int(12, status, value); }
void zone_del_ch(FileStatus& status) { zone_del_kind(status, 12); }

void zone_get_ec(FileStatus& status, float& value) { zone_get_real(6, status, value); }
void zone_put_ec(FileStatus& status, const float& value) { zone_put_real(6, status, value); }
void zone_del_ec(FileStatus& status) { zone_del_kind(status, 6); }

void zone_get_cb(FileStatus& status, std::int32_t& a, std::int32_t& b) { zone_get_pair(9, status, a, b); }
void zone_put_cb(FileStatus& status, const std::int32_t& a, const std::int32_t& b) { zone_put_pair(9, status, a, b); }
void zone_del_cb(FileStatus& status) { zone_del_kind(status, 9); }

void zone_get_re(FileStatus& status, std::int32_t& a, std::int32_t& b) { zone_get_pair(10, status, a, b); }
void zone_put_re(FileStatus& status, const std::int32_t& a, const std::int32_t& b) { zone_put_pair(10, status, a, b); }
void zone_del_re(FileStatus& status) { zone_del_kind(status, 10); }

// ---- keyed operations --------------------------------------------------------------------

int zone_get_key(FileStatus& status, int key, char* buffer, int size) {
  // Key -1 has a meaning only in a delete, so here it is refused like the other negative keys.
  if (key < 0) {
    status = ZF_SYNTAX;
    return 0;
  }
  // key_kind runs first and, for a user key, writes the code into entry 13. Key 105 gives kind 5,
  // CN; key 31 gives kind 13 with the code "31".
  return store().get_key(key_kind(key), status, buffer, size);
}

void zone_get_key_f(FileStatus& status, int key, char* text, int length) {
  int n = zone_get_key(status, key, text, length);
  // A number is padded too: an integer read into a text of 10 gives its 4 raw bytes and then 6
  // blanks.
  StoreCore::blank_after(text, length, status > 0 ? n : 0);
}

void zone_put_key_f(FileStatus& status, int key, const char* value, int length) {
  if (key < 0) {
    status = ZF_SYNTAX;
    return;
  }
  // Must come before the put: it also selects the code under which a user record is stored.
  const int kind = key_kind(key);
  const ValueKind vk = store().kind(kind).value;
  if (vk == ValueKind::text) {
    store().put(kind, status, StoreValue::text(value, length));
    return;
  }
  // Zero-filled, so a null value stores the number 0, or a pair of zeros.
  char bytes[8] = {};
  // The count comes from the kind and length is not consulted, so value must point to at least 4
  // bytes for an integer or float and 8 for a pair.
  if (value) std::memcpy(bytes, value, std::size_t(value_size(vk)));
  StoreValue v;
  std::int32_t a, b;
  float r;
  // Copied bytewise because value may have any alignment. The first 4 bytes are taken both as
  // integer and as float, and the kind then decides which reading is used. For the pair 3, 4 in
  // host order, a becomes 3 and b becomes 4.
  std::memcpy(&a, bytes, 4);
  std::memcpy(&b, bytes + 4, 4);
  std::memcpy(&r, bytes, 4);
  // Text has already returned above, so the last branch is left for pairs.
  if (vk == ValueKind::integer) v = StoreValue::integer(a);
  else if (vk == ValueKind::real) v = StoreValue::real(r);
  else v = StoreValue::pair(a, b);
  store().put(kind, status, v);
}

void zone_put_key(FileStatus& status, int key, const char* text) {
  // The measured length matters for text kinds only. For a numeric key the raw bytes at text are
  // stored; digits are not converted.
  zone_put_key_f(status, key, text, text ? int(std::strlen(text)) : 0);
}

void zone_del_key(FileStatus& status, int key) {
  ZoneStore& s = store();
  if (key == -1) {
    // In the in-memory mode the delete goes to the memory copy and the file is not removed here.
    if (s.mem().active) {
      // status carries a position in and the outcome back, so it passes through an int that
      // mem_del can change.
      int position = status;
      s.mem_del(position, -1);
      status = position;
    } else {
      status = s.remove_store();
    }
    return;
  }
  if (key < -1) {
    status = ZF_SYNTAX;
    return;
  }
  s.del(status, key_kind(key));
}

void zone_next_key(int& n, int key) {
  if (key < 0) {
    // There is no status argument, so n, which brings in the starting record, also takes the
    // error.
    n = ZF_SYNTAX;
    return;
  }
  store().next(key_kind(key), n);
}

void zone_size(int& n, int& size) { store().record_size(n, size); }

// ---- MemZone -----------------------------------------------------------------------------

void memzone_start(FileStatus& status) { store().mem_start(status); }
// Works on the same store object as the file functions, so the in-memory mode holds for the whole
// process, not for one caller.
void memzone_save(FileStatus& status) { store().mem_save(status); }
void memzone_end(FileStatus& status) { store().mem_end(status); }
void memzone_free(FileStatus& status) { store().mem_free(status); }
void memzone_load(FileStatus& status) { store().mem_load(status); }

int memzone_get(int& position, int key, char* buffer, int size) {
  // position plays the part that status has in the file functions. The key goes on as it is,
  // without key_kind.
  return store().mem_get(position, key, buffer, size);
}

void memzone_get_f(int& position, int key, char* text, int length) {
  int n = store().mem_get(position, key, text, length);
  // As in zone_get_key_f, a position that is not positive leaves the whole text blank.
  StoreCore::blank_after(text, length, position > 0 ? n : 0);
}

void memzone_put(int& position, int key, const char* value, int length) {
  store().mem_put(position, key, value, length);
}

void memzone_del(int& position, int key) { store().mem_del(position, key); }

void memzone_dump() { store().mem_dump("zone.inf"); }

const MemZone& memzone_state() { return store().mem(); }

}  // namespace zonedata
