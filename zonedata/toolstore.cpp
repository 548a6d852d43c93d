// The tool information stores outil<n>.inf under outil<n>.lck, their lock table and their
// in-memory mode.
#include "zonedata/toolstore.h"

#include <cstring>

#include "core/hooks.h"
#include "core/ident.h"
#include "core/lock.h"
#include "core/toolname.h"
#include "platform/process.h"
#include "zonedata/zonestore.h"

// Keeps one record store per tool number, each guarded by a lock file of its own. A single
// ToolStore object serves every tool: the free functions first set its target, then call the
// shared StoreCore logic, which comes back through the overrides for paths and locks. Operations
// on a tool's records go through use_tool, so that entries held in memory are switched to the
// named tool, while the open, hold and remove calls move only the target. Locks live in a
// process-wide slot table that journal_lock fills and journal_unlock empties.
ZLM_IDENT("toolstore.cpp ZLM")

namespace zonedata {

using namespace core;

namespace {

constexpr const char* kText = "001C 002C 001S ";
constexpr const char* kPair = "001C 002C 002I ";

// ToolKindTable.
const StoreKind kToolKinds[] = {
    {"??", "", ValueKind::none, 0},
    {"PP", "003C 001I 004R ", ValueKind::point, 20},
    {"IP", kText, ValueKind::text, 256},
    {"ER", kText, ValueKind::text, 256},
    {"CO", kPair, ValueKind::pair, 8},
    {"CS", kPair, ValueKind::pair, 8},
    {"CR", kPair, ValueKind::pair, 8},
    {"00", kText, ValueKind::text, 256},
};
// The count includes the placeholder at index 0, so 8 entries give kinds 1 to 7 and kToolUser is
// 7. The per-kind functions below pass literal indexes into this table, so reordering its rows
// would redirect them.
constexpr int kToolKindCount = int(sizeof kToolKinds / sizeof kToolKinds[0]);
constexpr int kToolUser = kToolKindCount - 1;

// ToolLockTable: process-wide, never destroyed.
struct LockSlot {
  // -1 marks a free slot.
  int tool;
  char* name;  // an owned copy
  // The value Lock_Acquire gave, needed later to prove that the lock is still ours; 0 means no
  // lock is held.
  std::int64_t time;
  // The outcome of the last acquire; 2 and 3 mean that the lock was not obtained, and 2 is also
  // set when no lock name could be formed.
  int result;
};
LockSlot* g_slots = nullptr;

LockSlot* lock_table() {
  if (!g_slots) {
    g_slots = new LockSlot[kToolLockSlots];
    for (int i = 0; i < kToolLockSlots; ++i) g_slots[i] = LockSlot{-1, nullptr, 0, 0};
  }
  return g_slots;
}

// Returns the first slot that carries the tool number, or null when none does.
LockSlot* slot_of(int tool) {
  LockSlot* t = lock_table();
  for (int i = 0; i < kToolLockSlots; ++i)
    if (t[i].tool == tool) return &t[i];
  return nullptr;
}

// Releases a slot's lock when it is still this process's, and frees its name.
void release_slot(LockSlot& s) {
  // A slot whose acquire failed has time 0, so nothing is released for it, but its name is still
  // freed below.
  if (s.name && s.time != 0 && Lock_Isvalid(s.name, s.time)) {
    int result = 0;
    Lock_Release(s.name, result);
  }
  delete[] s.name;
  s.name = nullptr;
  s.time = 0;
}

// Tool 12 gives outil12.lck in the zone directory; a nonzero return means that the path could not
// be formed.
FileStatus lock_name(int tool, std::string& out) {
  return store_join_path(zone_dir(), core::format("outil%d.lck", tool), out);
}

// Key 107 is refused by the keyed get, put and delete; a keyed get of a tool point wants 21
// bytes, of a pair 9.
constexpr StoreKeyRules kToolKeys = {false, 1};

// Adapts StoreCore to many tools. Three numbers are kept apart on purpose: target is what the next
// operation names, open_tool_ is whose store is open, and locked_tool_ is whose lock was taken.
// They differ while switching: with tool 3 held and target already 5, closing must still release
// the lock of tool 3.
class ToolStore : public StoreCore {
 public:
  ToolStore() : StoreCore(kToolKinds, kToolKindCount, kToolKeys) {}

  int target = 0;  // the tool that the next operation names

  FileStatus paths(int tool) {
    target = tool;
    return make_paths();
  }
  const std::string& lock_path() const { return lock_path_; }

  // Opens the target's store, or switches to it when another tool's store is held. The switch
  // always opens for writing, whatever the write argument says. If the new store can't be opened,
  // the call returns false with nothing held, since the former hold has already been given up.
  bool open(int& unit, FileStatus& status, bool write) override {
    status = 0;
    if (held_ && open_tool_ != target) {
      // Another tool's store is held: it is closed (its lock released) and this tool's
      // store is held instead.
      held_ = false;
      FileStatus cs = 0;
      close_file(cs);
      held_ = open_file(status, true);
      if (!held_) return false;
      open_tool_ = target;
      return make_current(unit, status);
    }
    bool ok = StoreCore::open(unit, status, write);
    // Tested on open_ and not on ok, so the record of whose store is open follows the file's real
    // state even when the call reports failure.
    if (open_) open_tool_ = target;
    return ok;
  }

 protected:
  // The lock path is formed only if the store path succeeded, so the first failure is the one
  // returned. The exit handler is registered on the first call, whatever the status, and only
  // once.
  FileStatus make_paths() override {
    const std::string dir = zone_dir();
    FileStatus st = store_join_path(dir, crenom_name(target, ".inf"), store_path_);
    if (st == 0) st = lock_name(target, lock_path_);
    if (!exit_registered_) {
      exit_registered_ = true;
      platform::at_exit(journal_atexit);
    }
    return st;
  }
  // The lock is marked as taken before its result is known, so that a later drop_lock also frees
  // the slot of a failed attempt. The verdict comes from the slot's result, where 2 and 3 are
  // refusals.
  bool take_lock() override {
    journal_lock(target);
    locked_tool_ = target;
    has_locked_ = true;
    LockSlot* s = slot_of(target);
    return s && s->result != 2 && s->result != 3;
  }
  // A lock may have been taken by a direct call to journal_lock. When it is found valid it is
  // adopted here, so that drop_lock will release it.
  bool lock_valid() override {
    LockSlot* s = slot_of(target);
    bool valid = s && s->name && Lock_Isvalid(s->name, s->time);
    if (valid) {
      locked_tool_ = target;
      has_locked_ = true;
    }
    return valid;
  }
  void drop_lock() override {
    // Any int is a tool number (a negative one too): whether a lock is held is its own flag.
    if (has_locked_) journal_unlock(locked_tool_);
    has_locked_ = false;
    locked_tool_ = -1;
  }

 private:
  int open_tool_ = 0;  // the tool whose store is open (or held)
  int locked_tool_ = -1;
  bool has_locked_ = false;
  bool exit_registered_ = false;
};

// Created on first use and never deleted, so the exit handler can still reach it after static
// objects have been destroyed.
ToolStore& store() {
  static ToolStore* s = new ToolStore;
  return *s;
}

// The in-memory entries follow the tool an operation names: another tool's entries are given
// up first (written back when the mode was started) and the named tool is started or loaded
// the same way.
void use_tool(int tool) {
  // With entries of tool 3 loaded and tool 5 named, target goes back to 3 while they are written
  // or freed, then to 5 for the new load. The mode is read into started beforehand because ending
  // it may change m.active. With nothing loaded, only target moves.
  ToolStore& s = store();
  MemZone& m = s.mem();
  if (m.loaded && m.tool != tool) {
    FileStatus st = 0;
    const bool started = m.active;
    s.target = m.tool;
    if (started) s.mem_end(st);
    else s.mem_free(st);
    s.target = tool;
    if (started) s.mem_start(st);
    else s.mem_load(st);
    if (m.loaded) m.tool = tool;
  }
  s.target = tool;
}

// Gives up another tool's entries before a start or a load.
void give_up_other(int tool) {
  // Entries of the same tool are left alone. The target stays on the former tool after a switch,
  // so callers must set it again before they start or load.
  ToolStore& s = store();
  MemZone& m = s.mem();
  if (m.loaded && m.tool != tool) {
    FileStatus st = 0;
    s.target = m.tool;
    if (m.active) s.mem_end(st);
    else s.mem_free(st);
  }
}

// Index 0 is the placeholder row, which is also what journal_kind returns for a null code, so it
// is refused here.
bool valid_kind(int kind) { return kind >= 1 && kind <= kToolUser; }

// The kind of a key of the keyed get, put and delete: -1 for key 107 and a negative key.
int key_kind(int key) { return store().key_kind(key); }

void get_text(int tool, int kind, FileStatus& status, char* buffer, int size) {
  use_tool(tool);
  store().get_text(kind, status, buffer, size);
}

// When the read gave no positive status the text length is taken as 0, so leftover bytes in the
// caller's buffer don't count as text.
void get_text_f(int tool, int kind, FileStatus& status, char* text, int length) {
  get_text(tool, kind, status, text, length);
  StoreCore::blank_after(text, length, status > 0 ? StoreCore::text_length(text, length) : 0);
}

void put_text_f(int tool, int kind, FileStatus& status, const char* text, int length) {
  use_tool(tool);
  store().put(kind, status, StoreValue::text(text, length));
}

// The outputs a and b are written only on a positive status; otherwise the caller's values remain.
void get_pair(int tool, int kind, FileStatus& status, std::int32_t& a, std::int32_t& b) {
  use_tool(tool);
  StoreValue v;
  store().get(kind, status, v);
  if (status > 0) {
    a = v.i(0);
    b = v.i(1);
  }
}

void put_pair(int tool, int kind, FileStatus& status, std::int32_t a, std::int32_t b) {
  use_tool(tool);
  store().put(kind, status, StoreValue::pair(a, b));
}

void del_kind(int tool, int kind, FileStatus& status) {
  use_tool(tool);
  store().del(status, kind);
}

}  // namespace

// ---- the store cycle and the locks -------------------------------------------------------

int journal_open(int& unit, int tool, FileStatus& status) {
  store().target = tool;
  return store().open(unit, status, true) ? 1 : 0;
}

void journal_close(FileStatus& status) { store().close(status); }

// The hold call takes no tool number, so the target has to be set first. The release calls below
// name no tool either and act on the store as it stands.
void journal_hold(int tool, FileStatus& status) {
  store().target = tool;
  store().hold(status);
}

void journal_hold_f(int tool, FileStatus& status) { journal_hold(tool, status); }
void journal_release(FileStatus& status) { store().release(status); }
void journal_release_f(FileStatus& status) { store().release(status); }
void journal_end() { store().end(); }
void journal_atexit() { store().end(); }

FileStatus journal_paths(int tool) { return store().paths(tool); }
const std::string& journal_store_path() { return store().store_path(); }
const std::string& journal_lock_path() { return store().lock_path(); }

// Takes the first free slot, or slot 0 when the table is full, in which case that slot's former
// lock is released first. Returns the lock's time, or 0 when no lock was obtained; the slot stays
// assigned to the tool even then, and its result tells why.
std::int64_t journal_lock(int tool) {
  LockSlot* t = lock_table();
  std::string name;
  FileStatus st = lock_name(tool, name);
  int idx = -1;
  for (int i = 0; i < kToolLockSlots && idx < 0; ++i)
    if (t[i].tool == -1) idx = i;
  if (idx < 0) idx = 0;  // every slot in use: the first is taken again
  LockSlot& s = t[idx];
  release_slot(s);
  s.tool = tool;
  s.result = 0;
  // The slot owns this copy, and release_slot frees it with delete[]; the extra byte is for the
  // terminating NUL.
  s.name = new char[name.size() + 1];
  std::memcpy(s.name, name.c_str(), name.size() + 1);
  if (st != 0) {
    // No lock name: nothing can be locked.
    s.result = 2;
    return 0;
  }
  if (!Lock_Isvalid(s.name, s.time)) {
    int result = 0;
    std::int64_t time = Lock_Acquire(s.name, result);
    s.result = result;
    // Results 2 and 3 store time 0, so that release_slot will not try to release a lock that was
    // never gained.
    s.time = result == 2 || result == 3 ? 0 : time;
  }
  return s.time;
}

// Does nothing for a tool without a slot, so a second call is harmless. The slot becomes free
// again by setting its tool to -1.
void journal_unlock(int tool) {
  LockSlot* s = slot_of(tool);
  if (!s) return;
  release_slot(*s);
  s->tool = -1;
  s->result = 0;
}

// Slot numbers start at 1 so that 0 can mean none: a tool in t[0] returns 1.
int journal_slot(int tool) {
  LockSlot* t = lock_table();
  for (int i = 0; i < kToolLockSlots; ++i)
    if (t[i].tool == tool) return i + 1;
  return 0;
}

void journal_remove(int tool) {
  store().target = tool;
  store().remove_store();
}

// n is both input and output: the starting point goes in and the result replaces it.
void journal_free_after(int tool, int& n) {
  store().target = tool;
  n = store().free_after(n);
}

// ---- operations by kind index ------------------------------------------------------------

int journal_kind(const char* code) { return code ? store().kind_of(code) : 0; }

// Takes no tool number: this and journal_read_head work on whatever store the earlier calls left
// as current.
int journal_find(int unit, int kind, int& n, FileStatus& status) {
  return store().find(unit, kind, n, status);
}

int journal_read_head(int n, int kind, FileStatus& status, char& status_char) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return 0;
  }
  return store().read_head(store().unit(), n, kind, status, status_char);
}

void journal_del_kind(int tool, FileStatus& status, int kind) {
  if (!valid_kind(kind)) {
    status = ZF_SYNTAX;
    return;
  }
  del_kind(tool, kind, status);
}

FileStatus journal_find_free(int tool, int key, int& size, int& n, int reserve) {
  use_tool(tool);
  return store().find_free(key, size, n, reserve != 0);
}

// ---- the per-kind family -----------------------------------------------------------------

void journal_get_pp(int tool, FileStatus& status, float& x, float& y, float& zmax, float& zmin,
                    std::int32_t& type) {
  use_tool(tool);
  StoreValue v;
  store().get(1, status, v);
  // The five outputs change only on a positive status. The value holds four reals at positions 0
  // to 3 and the integer type at position 4, the same order that journal_put_pp passes to
  // StoreValue::point.
  if (status > 0) {
    x = v.r(0);
    y = v.r(1);
    zmax = v.r(2);
    zmin = v.r(3);
    type = v.i(4);
  }
}

void journal_put_pp(int tool, FileStatus& status, const float& x, const float& y,
                    const float& zmax, const float& zmin, const std::int32_t& type) {
  use_tool(tool);
  store().put(1, status, StoreValue::point(x, y, zmax, zmin, type));
}

void journal_del_pp(int tool, FileStatus& status) { del_kind(tool, 1, status); }

void journal_get_ip(int tool, FileStatus& status, char* buffer, int size) { get_text(tool, 2, status, buffer, size); }
void journal_get_ip_f(int tool, FileStatus& status, char* text, int length) { get_text_f(tool, 2, status, text, length); }
// A null text is passed on with length 0, so strlen is never called on a null pointer.
void journal_put_ip(int tool, FileStatus& status, const char* text) {
  put_text_f(tool, 2, status, text, text ? int(std::strlen(text)) : 0);
}
void journal_put_ip_f(int tool, FileStatus& status, const char* text, int length) { put_text_f(tool, 2, status, text, length); }
void journal_del_ip(int tool, FileStatus& status) { del_kind(tool, 2, status); }

void journal_get_er(int tool, FileStatus& status, char* buffer, int size) { get_text(tool, 3, status, buffer, size); }
void journal_get_er_f(int tool, FileStatus& status, char* text, int length) { get_text_f(tool, 3, status, text, length); }
void journal_put_er(int tool, FileStatus& status, const char* text) {
  put_text_f(tool, 3, status, text, text ? int(std::strlen(text)) : 0);
}
void journal_put_er_f(int tool, FileStatus& status, const char* text, int length) { put_text_f(tool, 3, status, text, length); }
void journal_del_er(int tool, FileStatus& status) { del_kind(tool, 3, status); }

// The pairs use kinds 4, 5 and 6, the positions of CO, CS and CR in kToolKinds.
void journal_get_co(int tool, FileStatus& status, std::int32_t& a, std::int32_t& b) { get_pair(tool, 4, status, a, b); }
void journal_put_co(int tool, FileStatus& status, const std::int32_t& a, const std::int32_t& b) { put_pair(tool, 4, status, a, b); }
void journal_del_co(int tool, FileStatus& status) { del_kind(tool, 4, status); }

void journal_get_cs(int tool, FileStatus& status, std::int32_t& a, std::int32_t& b) { get_pair(tool, 5, status, a, b); }
void journal_put_cs(int tool, FileStatus& status, const std::int32_t& a, const std::int32_t& b) { put_pair(tool, 5, status, a, b); }
void journal_del_cs(int tool, FileStatus& status) { del_kind(tool, 5, status); }

void journal_get_cr(int tool, FileStatus& status, std::int32_t& a, std::int32_t& b) { get_pair(tool, 6, status, a, b); }
void journal_put_cr(int tool, FileStatus& status, const std::int32_t& a, const std::int32_t& b) { put_pair(tool, 6, status, a, b); }
void journal_del_cr(int tool, FileStatus& status) { del_kind(tool, 6, status); }

// ---- keyed operations --------------------------------------------------------------------

int journal_get_key(int tool, FileStatus& status, int key, char* buffer, int size) {
  // Cleared before the key is checked, so a refused key also leaves the buffer zeroed.
  if (buffer && size > 0) std::memset(buffer, 0, std::size_t(size));
  const int kind = key_kind(key);
  if (kind < 0) {
    status = ZF_SYNTAX;
    return 0;
  }
  use_tool(tool);
  return store().get_key(kind, status, buffer, size);
}

void journal_get_key_f(int tool, FileStatus& status, int key, char* text, int length) {
  int n = journal_get_key(tool, status, key, text, length);
  StoreCore::blank_after(text, length, status > 0 ? n : 0);
}

// Turns raw bytes into a typed value according to the kind of the key. A negative length counts as
// 0 for texts. For a text kind other than kToolUser, a length of 10 with a NUL at position 2
// stores 2 characters; kToolUser keeps the full length, embedded NULs included.
void journal_put_key_f(int tool, FileStatus& status, int key, const char* value, int length) {
  const int kind = key_kind(key);
  if (kind < 0) {
    status = ZF_SYNTAX;
    return;
  }
  use_tool(tool);
  const ValueKind vk = store().kind(kind).value;
  StoreValue v;
  if (vk == ValueKind::text) {
    int n = length < 0 ? 0 : length;
    // The texts of keys 102 and 103 end at their NUL, never beyond the given length.
    if (kind != kToolUser && value) n = int(strnlen(value, std::size_t(n)));
    v = StoreValue::text(value, n);
  } else {
    // Starts zeroed, so a null value stores zeros. The bytes are copied out as both floats and
    // integers, which avoids alignment trouble: a point takes its reals from bytes 0 to 15 and its
    // type from w[4], bytes 16 to 19, while a pair takes the first two integers.
    char bytes[20] = {};
    if (value) std::memcpy(bytes, value, std::size_t(value_size(vk)));
    float f[4];
    std::int32_t w[5];
    std::memcpy(f, bytes, 16);
    std::memcpy(w, bytes, 20);
    if (vk == ValueKind::point) v = StoreValue::point(f[0], f[1], f[2], f[3], w[4]);
    else v = StoreValue::pair(w[0], w[1]);
  }
  store().put(kind, status, v);
}

void journal_put_key(int tool, FileStatus& status, int key, const char* text) {
  journal_put_key_f(tool, status, key, text, text ? int(std::strlen(text)) : 0);
}

// Key -1 means the whole store and must be handled before key_kind, which refuses negative keys.
// In the active in-memory mode the incoming status serves as the position and receives the
// outcome; otherwise the store itself is removed and status is set to 0.
void journal_del_key(int tool, FileStatus& status, int key) {
  if (key == -1) {
    use_tool(tool);
    if (store().mem().active) {
      int position = status;
      store().mem_del(position, -1);
      status = position;
    } else {
      journal_remove(tool);
      status = 0;
    }
    return;
  }
  const int kind = key_kind(key);
  if (kind < 0) {
    status = ZF_SYNTAX;
    return;
  }
  del_kind(tool, kind, status);
}

void journal_next_key(int tool, int& n, int key) {
  if (key < 0) {
    n = ZF_SYNTAX;
    return;
  }
  // Keys 101 to 107 map straight to kinds 1 to 7, so 107 gives 7 here although key_kind refuses
  // it. Other keys still go through key_kind.
  int kind = key >= 101 && key <= 107 ? key - 100 : key_kind(key);
  use_tool(tool);
  store().next(kind, n);
}

void journal_size(int tool, int& n, int& size) {
  use_tool(tool);
  store().record_size(n, size);
}

// ---- the in-memory mode ------------------------------------------------------------------

void journal_mem_start(int tool, FileStatus& status) {
  give_up_other(tool);
  ToolStore& s = store();
  s.target = tool;
  s.mem_start(status);
  if (s.mem().loaded) s.mem().tool = tool;
}

void journal_mem_load(int tool, FileStatus& status) {
  give_up_other(tool);
  ToolStore& s = store();
  s.target = tool;
  s.mem_load(status);
  if (s.mem().loaded) s.mem().tool = tool;
}

// The target may have moved since the load, for instance through journal_open on another tool, so
// it is set back to the entries' owner before anything is written.
void journal_mem_save(FileStatus& status) {
  ToolStore& s = store();
  s.target = s.mem().tool;
  s.mem_save(status);
}

void journal_mem_end(FileStatus& status) {
  ToolStore& s = store();
  s.target = s.mem().tool;
  s.mem_end(status);
}

void journal_mem_free(FileStatus& status) { store().mem_free(status); }

int journal_mem_get(int& n, int key, char* buffer, int size) {
  return store().mem_get(n, key, buffer, size);
}

// n doubles as the status: unless it is positive after the call, the length counts as 0.
void journal_mem_get_f(int& n, int key, char* text, int length) {
  int len = store().mem_get(n, key, text, length);
  StoreCore::blank_after(text, length, n > 0 ? len : 0);
}

void journal_mem_put(int& n, int key, const char* value, int length) {
  store().mem_put(n, key, value, length);
}

void journal_mem_del(int& n, int key) { store().mem_del(n, key); }

// Names the dump after the tool that owns the entries, not after the current target.
void journal_dump() { store().mem_dump(crenom_name(store().mem().tool, ".inf")); }

const MemZone& journal_mem_state() { return store().mem(); }

}  // namespace zonedata
