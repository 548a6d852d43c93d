// The information store core: the store cycle under its lock, records by kind, the free-record
// search and the in-memory mode, shared by the zone store and the tool stores.
#include "zonedata/store_core.h"

#include <cstring>
#include <string>

#include "core/expand.h"
#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/memory.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "zonedata/record_layout.h"
#include "zonedata/records.h"
#include "zonedata/store_engine.h"

// Keeps typed values as numbered records in one file, under a lock, with an optional copy of the
// whole store in memory. An operation opens the store, works on the unit and closes it, unless the
// store is held open across calls. A status argument often serves both ways: a record number going
// in, and a record number or a negative error coming out. Deleting marks a record free in place,
// so the others keep their numbers and the room can be used again. In memory, entry i stands for
// record i + 1, and saving relies on that.
ZLM_IDENT("store_core.cpp ZLM")

namespace zonedata {

using namespace core;

// ---- values ------------------------------------------------------------------------------

int value_size(ValueKind kind) {
  switch (kind) {
    case ValueKind::integer:
    case ValueKind::real: return 4;
    case ValueKind::pair: return 8;
    case ValueKind::point: return 20;
    default: return 0;
  }
}

// At most kStoreWorkText bytes are kept, but length records the full n. It can therefore exceed
// the bytes held, and write_record judges the room by it before copying. A null pointer or a
// negative length gives an empty text.
StoreValue StoreValue::text(const char* t, int n) {
  StoreValue v;
  v.kind = ValueKind::text;
  if (n < 0 || !t) n = 0;
  v.length = n;
  int copy = n < kStoreWorkText ? n : kStoreWorkText;
  if (copy > 0) std::memcpy(v.bytes, t, std::size_t(copy));
  v.bytes[copy] = '\0';
  return v;
}

StoreValue StoreValue::integer(std::int32_t x) {
  StoreValue v;
  v.kind = ValueKind::integer;
  v.length = 4;
  std::memcpy(v.bytes, &x, 4);
  return v;
}

StoreValue StoreValue::real(float x) {
  StoreValue v;
  v.kind = ValueKind::real;
  v.length = 4;
  std::memcpy(v.bytes, &x, 4);
  return v;
}

StoreValue StoreValue::pair(std::int32_t a, std::int32_t b) {
  StoreValue v;
  v.kind = ValueKind::pair;
  v.length = 8;
  std::memcpy(v.bytes, &a, 4);
  std::memcpy(v.bytes + 4, &b, 4);
  return v;
}

// In memory the type comes last, so r(0) to r(3) are the coordinates and i(4) is the type. Records
// on file have the type first; read_value, write_record and mem_load convert.
StoreValue StoreValue::point(float x, float y, float zmax, float zmin, std::int32_t type) {
  StoreValue v;
  v.kind = ValueKind::point;
  v.length = 20;
  float f[4] = {x, y, zmax, zmin};
  std::memcpy(v.bytes, f, 16);
  std::memcpy(v.bytes + 16, &type, 4);
  return v;
}

// Reads the 4-byte word k, not byte k. The kind is not checked, so the caller must know which
// words are integers. memcpy avoids any alignment demand on bytes.
std::int32_t StoreValue::i(int k) const {
  std::int32_t x;
  std::memcpy(&x, bytes + 4 * k, 4);
  return x;
}

float StoreValue::r(int k) const {
  float x;
  std::memcpy(&x, bytes + 4 * k, 4);
  return x;
}

namespace {

// A value of a kind from memory-form bytes.
StoreValue value_from(ValueKind kind, const char* bytes, int length) {
  StoreValue v;
  if (kind == ValueKind::text || kind == ValueKind::none) return StoreValue::text(bytes, length);
  v.kind = kind;
  v.length = value_size(kind);
  std::memcpy(v.bytes, bytes, std::size_t(v.length));
  return v;
}

// 'X' is a free record and 'x' one reserved by find_free. Both are passed over by searches for
// live records, but find_free offers only 'X'.
bool free_status(char c) { return c == 'X' || c == 'x'; }

// The decimal number of a user code ("0 for a code that is not a number").
int code_number(const char* code) {
  int n = 0;
  for (int i = 0; i < 2 && code[i] >= '0' && code[i] <= '9'; ++i) n = n * 10 + (code[i] - '0');
  return n;
}

// The unit's caller's status location is pointed at a status that outlives the call.
void keep_location(int unit, FileStatus* where) {
  if (UnitState* u = fb_state(unit)) u->caller_status = where;
}

}  // namespace

// The limit is tested before the copy into the fixed buffer, which is then expanded in place. An
// undefined name in the expansion is accepted. The output is set only on success.
FileStatus store_join_path(std::string_view dir, std::string_view name, std::string& out) {
  std::string_view d = core::trimmed(dir.data(), int(dir.size()));
  std::string joined(d);
  joined += '\\';
  joined += name;
  if (joined.size() >= std::size_t(kStorePathSize - 1)) return ZF_TOOLONG;
  char buffer[kStorePathSize] = {};
  std::memcpy(buffer, joined.data(), joined.size());
  FileStatus st = core::expand_path_c(buffer, kStorePathSize);
  if (st == ZF_TOOSMALL || st == ZF_TOOLONG) return ZF_TOOLONG;
  if (st != 0 && st != ZF_UNDEFINED) return st;
  out = buffer;
  return 0;
}

// ---- kinds ---------------------------------------------------------------------------------

StoreCore::StoreCore(const StoreKind* kinds, int kind_count, StoreKeyRules rules)
    : kind_count_(kind_count), rules_(rules) {
  for (int k = 0; k < kind_count; ++k) kinds_[k] = kinds[k];
}

// The first match wins, and an unknown code gives 0. A result of 0 can thus mean entry 0 or a code
// not in the table; mem_load looks at the code itself to tell them apart.
int StoreCore::kind_of(const char* code) const {
  for (int k = 0; k < kind_count_; ++k)
    if (kinds_[k].code[0] == code[0] && kinds_[k].code[1] == code[1]) return k;
  return 0;
}

// Only the last two decimal digits count: 107 selects "07" and -5 selects "05". The choice stays
// in the table until the next call that changes it.
void StoreCore::select_user_code(int key) {
  int m = key % 100;
  if (m < 0) m = -m;
  kinds_[user_kind()].code[0] = char('0' + m / 10);
  kinds_[user_kind()].code[1] = char('0' + m % 10);
}

int StoreCore::selected_user_number() const { return code_number(kinds_[user_kind()].code); }

// Memory keys put user codes at 0 to 99 and the other kinds above 100: kind 3 has key 103, while
// the user kind with "42" selected has key 42.
int StoreCore::memory_key(int kind) const {
  return kind == user_kind() ? selected_user_number() : 100 + kind;
}

// Key 100 is reported as text, although mem_put refuses it and mem_get gives it no bytes. The key
// of the user entry itself, 100 + user_kind(), is none.
ValueKind StoreCore::key_value(int key) const {
  if (key >= 0 && key <= 99) return ValueKind::text;
  if (key == 100) return ValueKind::text;
  if (key > 100 && key < 100 + user_kind()) return kinds_[key - 100].value;
  return ValueKind::none;
}

// This is more than a lookup: a key outside the fixed kinds changes the selected user code, so 100
// selects "00". The key 100 + user_kind() keeps the code already selected, and is accepted only
// when the store's rules allow it.
int StoreCore::key_kind(int key) {
  if (key < 0) return -1;
  if (key > 100 && key < 100 + user_kind()) return key - 100;
  if (key == 100 + user_kind()) return rules_.user_kind_key ? user_kind() : -1;
  select_user_code(key);
  return user_kind();
}

void StoreCore::blank_after(char* text, int length, int from) {
  if (!text || length <= 0) return;
  if (from < 0) from = 0;
  if (from < length) std::memset(text + from, ' ', std::size_t(length - from));
}

int StoreCore::text_length(const char* text, int size) {
  return text && size > 0 ? int(strnlen(text, std::size_t(size))) : 0;
}

// ---- the store cycle -----------------------------------------------------------------------

bool StoreCore::make_current(int& unit, FileStatus& status) {
  UnitState* s = fb_state(unit_);
  if (!s) {
    status = ZF_BADUNIT;
    return false;
  }
  fb_make_current(unit_, s, &status);
  unit = unit_;
  return status == 0;
}

bool StoreCore::open_file(FileStatus& status, bool write) {
  status = 0;
  int unit = fb_new_unit();
  if (unit < 1) {
    status = ZF_BADUNIT;
    return false;
  }
  if (FileStatus st = make_paths(); st != 0) {
    status = st;
    return false;
  }
  // The lock comes before the look at the file, so whether to create or update the store is
  // decided under it.
  bool locked = lock_valid() || take_lock();
  int mode = kModeRead;
  if (!locked) {
    // Without the lock nothing may change the store: writes are refused, reads go on from
    // the store opened read-only.
    if (write) {
      drop_lock();
      status = ZF_BUSY;
      return false;
    }
    fb_open_seq(unit, store_path_, kModeRead, status);
    if (status != 0) {
      drop_lock();
      return false;
    }
  } else {
    auto info = platform::stat_path(store_path_);
    mode = info ? kModeUpdate : kModeCreate;
    fb_open_seq(unit, store_path_, mode, status);
    if (status != 0) {
      // Creating empties the file: only a store that is missing or shorter than its header
      // has nothing to lose. Any other store is opened read-only, or not at all.
      if (!info || info->size < kFileHeaderSize) {
        mode = kModeCreate;
        status = 0;
        fb_open_seq(unit, store_path_, mode, status);
      }
      if (status != 0) {
        // A write can therefore get a unit that is open for reading only; mark_record and
        // find_free test the mode and answer ZF_BADMODE.
        mode = kModeRead;
        status = 0;
        fb_open_seq(unit, store_path_, mode, status);
      }
    }
    if (status != 0) {
      // A store this open created and could not finish (its header not written) is not left
      // behind as a file that no reader can take for a store.
      if (!info) {
        auto now = platform::stat_path(store_path_);
        if (now && !now->is_directory && now->size < kFileHeaderSize) platform::remove_file(store_path_);
      }
      drop_lock();
      return false;
    }
  }
  // The members change only once the file is open; the failing exits above leave them as they
  // were.
  unit_ = unit;
  mode_ = mode;
  open_ = true;
  locked_ = locked;
  return true;
}

void StoreCore::close_file(FileStatus& status) {
  status = 0;
  UnitState* u = fb_state(unit_);
  const bool was_open = open_ && u && u->is_open();
  // Read before the unit is closed, while its header is still there.
  const bool empty = was_open && u->header.count == 0;
  if (was_open) fb_close_f(unit_, status);
  else status = ZF_NOTOPEN;
  // A locked open creates a missing store, even for a read. If no put followed and it has no
  // records, the file is removed again, still under the lock.
  if (empty && !written_ && locked_ && mode_ != kModeRead) platform::remove_file(store_path_);
  // A store created by this open whose header could not be written is no store: it goes.
  if (status != 0 && locked_ && mode_ == kModeCreate) {
    auto now = platform::stat_path(store_path_);
    if (now && !now->is_directory && now->size < kFileHeaderSize) platform::remove_file(store_path_);
  }
  written_ = false;
  drop_lock();
  locked_ = false;
  open_ = false;
  unit_ = 0;
  mode_ = 0;
}

// A held store is reused after its lock has been checked, and a lost lock means a new open for
// writing, whatever write says. Otherwise the file is opened for this call, and close ends that.
bool StoreCore::open(int& unit, FileStatus& status, bool write) {
  status = 0;
  if (held_) {
    if (!lock_valid()) {
      // The lock was taken over while the store was held: open and lock it again.
      UnitState* u = fb_state(unit_);
      if (u && u->is_open()) fb_close(unit_);
      drop_lock();
      locked_ = false;
      open_ = false;
      held_ = open_file(status, true);
      if (!held_) return false;
    }
    return make_current(unit, status);
  }
  if (!open_file(status, write)) return false;
  return make_current(unit, status);
}

// For a held store this only cuts the link to the caller's status, which may go out of scope; the
// file and the lock stay.
void StoreCore::close(FileStatus& status) {
  status = 0;
  if (held_) {
    keep_location(unit_, nullptr);
    return;
  }
  if (!open_) {
    status = ZF_NOTOPEN;
    return;
  }
  close_file(status);
}

bool StoreCore::hold(FileStatus& status) {
  // Opening goes first, so holding a store that is already held checks its lock again. held_ then
  // follows the result, and a failed hold leaves the store not held.
  int unit = 0;
  bool ok = open(unit, status, true);
  held_ = ok;
  if (ok) keep_location(unit_, nullptr);
  return ok;
}

void StoreCore::release(FileStatus& status) {
  // Must be cleared before close, which otherwise would leave the store open.
  held_ = false;
  close(status);
}

// Ends any hold and closes the file, with the status dropped. The lock is let go even when nothing
// was open.
void StoreCore::end() {
  if (held_ || open_) {
    held_ = false;
    FileStatus st = 0;
    close_file(st);
  }
  drop_lock();
  locked_ = false;
}

// ---- operations on the open store ----------------------------------------------------------

int StoreCore::find(int unit, int kind, int& n, FileStatus& status) {
  status = 0;
  int r = n;
  for (;;) {
    ++r;
    FileStatus st = 0;
    rw_seq_seek(unit, r, st);
    if (st != 0) break;
    UnitState* u = fb_state(unit);
    // The RecordHeader, the descriptor (the same length for every kind) and its NUL, then
    // the status character and the two code characters.
    char head[kRecordHeaderSize + kStoreDescriptorLength + 1 + 3];
    if (!fb_read_exact(*u, head, sizeof head)) break;
    u->io = kIoRead;
    RecordHeader h = decode_record_header(head, u->foreign());
    // A record too short for the status and code characters is skipped, not treated as an error.
    if (h.length < kStoreDescriptorLength + 1 + 3) continue;
    const char* rest = head + kRecordHeaderSize + kStoreDescriptorLength + 1;
    if (free_status(rest[0])) continue;
    if (kind_of(rest + 1) == kind) {
      n = r;
      keep_location(unit, &status);
      return r;
    }
  }
  keep_location(unit, &status);
  status = ZF_EOF;
  return 0;
}

// The record is read by the descriptor of the requested kind, while its real code goes into
// last_code_. read_head uses that to tell what was found, so the two must be called on the same
// store without another read between.
FileStatus StoreCore::read_value(int unit, int n, int kind, StoreValue& v, char& status_char) {
  const char* d = kinds_[kind].descriptor;
  FileStatus st = 0;
  char code[2] = {' ', ' '};
  status_char = ' ';
  switch (kinds_[kind].value) {
    case ValueKind::text: {
      char work[kStoreWorkText + 1] = {};
      rw_seq_read(unit, n, d, st, &status_char, &code[0], &code[1], work);
      // write_record fills text up to its room with 0x01; that padding is taken off again here, so
      // a text of nothing but padding comes back empty.
      int len = int(strnlen(work, kStoreWorkText));
      while (len > 0 && work[len - 1] == '\x01') --len;
      v = StoreValue::text(work, len);
      break;
    }
    case ValueKind::integer: {
      std::int32_t x = 0;
      rw_seq_read(unit, n, d, st, &status_char, &code[0], &code[1], &x);
      v = StoreValue::integer(x);
      break;
    }
    case ValueKind::real: {
      float x = 0;
      rw_seq_read(unit, n, d, st, &status_char, &code[0], &code[1], &x);
      v = StoreValue::real(x);
      break;
    }
    case ValueKind::pair: {
      std::int32_t a = 0, b = 0;
      rw_seq_read(unit, n, d, st, &status_char, &code[0], &code[1], &a, &b);
      v = StoreValue::pair(a, b);
      break;
    }
    case ValueKind::point: {
      std::int32_t type = 0;
      float x = 0, y = 0, zmax = 0, zmin = 0;
      // The type is the first field on file, so the arguments follow the record's order and not
      // that of StoreValue::point.
      rw_seq_read(unit, n, d, st, &status_char, &code[0], &code[1], &type, &x, &y, &zmax,
                  &zmin);
      v = StoreValue::point(x, y, zmax, zmin, type);
      break;
    }
    default:
      st = ZF_SYNTAX;
      break;
  }
  // The location may still be st, which ends with this call.
  keep_location(unit, nullptr);
  last_code_[0] = code[0];
  last_code_[1] = code[1];
  return st;
}

// The result can differ from the kind asked for, and del compares the two. A failed read gives 0,
// so status has to be looked at first.
int StoreCore::read_head(int unit, int n, int kind, FileStatus& status, char& status_char) {
  StoreValue v;
  status = read_value(unit, n, kind, v, status_char);
  if (status != 0) return 0;
  return kind_of(last_code_);
}

void StoreCore::write_record(int unit, int& n, int kind, const char* code, const StoreValue& v,
                             FileStatus& status) {
  const char* d = kinds_[kind].descriptor;
  // The blank status makes the record live, so writing over a free or reserved record takes it
  // into use.
  const char sc = ' ';
  const char c0 = code[0], c1 = code[1];
  status = 0;
  switch (kinds_[kind].value) {
    case ValueKind::text: {
      // The room is tested before the copy, which keeps the text within padded. The rest is filled
      // with 0x01 so that the record takes its full room and can later be rewritten with another
      // text of the same room.
      int room = text_room(v.length);
      if (room > kStoreTextRoom) {
        status = ZF_TOOLONG;
        return;
      }
      char padded[kStoreTextRoom + 1];
      std::memcpy(padded, v.bytes, std::size_t(v.length));
      std::memset(padded + v.length, 0x01, std::size_t(room - v.length));
      padded[room] = '\0';
      rw_seq_write(unit, n, d, status, &sc, &c0, &c1, static_cast<const char*>(padded));
      break;
    }
    case ValueKind::integer: {
      std::int32_t x = v.i(0);
      rw_seq_write(unit, n, d, status, &sc, &c0, &c1, &x);
      break;
    }
    case ValueKind::real: {
      float x = v.r(0);
      rw_seq_write(unit, n, d, status, &sc, &c0, &c1, &x);
      break;
    }
    case ValueKind::pair: {
      std::int32_t a = v.i(0), b = v.i(1);
      rw_seq_write(unit, n, d, status, &sc, &c0, &c1, &a, &b);
      break;
    }
    case ValueKind::point: {
      float x = v.r(0), y = v.r(1), zmax = v.r(2), zmin = v.r(3);
      std::int32_t type = v.i(4);
      rw_seq_write(unit, n, d, status, &sc, &c0, &c1, &type, &x, &y, &zmax, &zmin);
      break;
    }
    default:
      status = ZF_SYNTAX;
      break;
  }
  keep_location(unit, nullptr);
}

// Changes one byte in place: the status character right after the descriptor's NUL. The record's
// length and its value stay, so the numbers of the other records hold and the room can be found
// again.
FileStatus StoreCore::mark_record(int unit, int n, char status_char) {
  FileStatus st = 0;
  rw_seq_seek(unit, n, st);
  keep_location(unit, nullptr);
  if (st != 0) return st;
  UnitState* u = fb_state(unit);
  if (u->mode == kModeRead) return ZF_BADMODE;
  const std::int64_t at = u->position;
  char head[kRecordHeaderSize + kDescriptorBuffer + 1];
  u->stream.seek(at);
  if (!fb_read_exact(*u, head, kRecordHeaderSize)) return ZF_READ;
  RecordHeader h = decode_record_header(head, u->foreign());
  // Only the start of the body is read, enough to find the end of the descriptor; the value is not
  // needed.
  int take = h.length < kDescriptorBuffer + 1 ? h.length : kDescriptorBuffer + 1;
  if (take <= 0 || !fb_read_exact(*u, head + kRecordHeaderSize, std::size_t(take)))
    return ZF_READ;
  const char* body = head + kRecordHeaderSize;
  int dl = 0;
  while (dl < take && body[dl] != '\0') ++dl;
  // The NUL must be among the bytes read, and the body must reach at least the status character
  // after it, or the write would fall outside the record.
  if (dl >= take || dl + 2 > h.length) return ZF_SYNTAX;
  u->stream.seek(at + kRecordHeaderSize + dl + 1);
  bool ok = u->stream.write(&status_char, 1);
  u->io = kIoWrite;
  // Stream and unit go back to the start of the record, so the next operation does not begin in
  // the middle of it.
  u->stream.seek(at);
  u->position = std::int32_t(at);
  return ok ? 0 : ZF_WRITE;
}

// ---- operations by kind ----------------------------------------------------------------------

void StoreCore::get_file(int kind, FileStatus& status, StoreValue& v) {
  // status is the input position and later the result, so it is saved before run can change it.
  // With n = 3 the search begins at record 4, once record 3 has been shown to exist.
  const int n = status;
  run(status, false, [&](int unit, FileStatus& st) {
    FileStatus s = 0;
    if (n > 0) {
      rw_seq_seek(unit, n, s);
      keep_location(unit, nullptr);
      if (s != 0) {
        st = s;
        return;
      }
    }
    int from = n;
    int r = find(unit, kind, from, s);
    if (s != 0) {
      st = s;
      return;
    }
    char sc = ' ';
    s = read_value(unit, r, kind, v, sc);
    st = s != 0 ? s : r;
  });
}

void StoreCore::get(int kind, FileStatus& status, StoreValue& v) {
  if (mem_.loaded) {
    int position = status;
    // 32 bytes hold the largest number kind, a point of 20. A longer text from memory gives
    // ZF_TOOLONG here, so texts are better fetched with get_text.
    char bytes[32] = {};
    int len = mem_get(position, memory_key(kind), bytes, int(sizeof bytes));
    status = position;
    if (position > 0) v = value_from(kinds_[kind].value, bytes, len);
    return;
  }
  get_file(kind, status, v);
}

// The buffer is zeroed first, so a failed read leaves an empty text. From memory, a text longer
// than the buffer is refused with ZF_TOOLONG, while one from the file is cut to fit.
void StoreCore::get_text(int kind, FileStatus& status, char* buffer, int size) {
  if (buffer && size > 0) std::memset(buffer, 0, std::size_t(size));
  if (mem_.loaded) {
    int position = status;
    mem_get(position, memory_key(kind), buffer, size);
    status = position;
    return;
  }
  StoreValue v;
  get_file(kind, status, v);
  if (status > 0 && buffer && size > 0) {
    // Whole when shorter than the buffer, else its first size - 1 characters; always a NUL.
    int n = v.length < size ? v.length : size - 1;
    std::memcpy(buffer, v.bytes, std::size_t(n));
    buffer[n] = '\0';
  }
}

// Returns the number of value bytes, or 0 on failure with the reason in status. From the file, a
// number kind needs number_spare bytes beyond its own length in the buffer, or nothing is read.
int StoreCore::get_key(int kind, FileStatus& status, char* buffer, int size) {
  if (mem_.loaded) {
    int position = status;
    int length = mem_get(position, memory_key(kind), buffer, size);
    status = position;
    return length;
  }
  const ValueKind vk = kinds_[kind].value;
  if (vk == ValueKind::text) {
    get_text(kind, status, buffer, size);
    return status > 0 ? text_length(buffer, size) : 0;
  }
  const int length = value_size(vk);
  if (size < length + rules_.number_spare) {
    status = ZF_TOOSMALL;
    return 0;
  }
  StoreValue v;
  get(kind, status, v);
  if (status <= 0) return 0;
  std::memcpy(buffer, v.bytes, std::size_t(length));
  return length;
}

void StoreCore::put(int kind, FileStatus& status, const StoreValue& v) {
  // Tells close_file that this store was written to, so it is not removed as an untouched empty
  // one.
  written_ = true;
  if (mem_.active) {
    int position = status;
    mem_put(position, memory_key(kind), v.bytes, v.length);
    status = position;
    return;
  }
  // For text the extra byte is the count stored in front of it; find_free compares this size with
  // the room of free records.
  const int room =
      kinds_[kind].value == ValueKind::text ? 1 + text_room(v.length) : value_size(v.kind);
  // A negative status asks for a free record to be reused: -5 gives n = 4, and the search starts
  // at record 5. If none fits, or the search fails, n comes back as 0 and the put goes on with
  // that.
  if (status < 0) {
    int n = -status - 1;
    int size = room;
    find_free(kind, size, n, true);
    status = n;
  }
  const int target = status;
  const char code[2] = {kinds_[kind].code[0], kinds_[kind].code[1]};
  run(status, true, [&](int unit, FileStatus& st) {
    int n = target;
    FileStatus s = 0;
    write_record(unit, n, kind, code, v, s);
    st = s != 0 ? s : n;
  });
}

// A positive status names one record, 0 means every live record of the kind. The single form
// refuses a record of another kind with ZF_TYPE, and one already free counts as done.
void StoreCore::del(FileStatus& status, int kind) {
  if (mem_.active) {
    int position = status;
    mem_del(position, memory_key(kind));
    status = position;
    return;
  }
  const int n = status;
  if (n < 0) return;  // names no record: nothing is done
  run(status, true, [&](int unit, FileStatus& st) {
    FileStatus s = 0;
    char sc = ' ';
    if (n > 0) {
      int k = read_head(unit, n, kind, s, sc);
      if (s != 0) {
        st = s;
        return;
      }
      if (!free_status(sc)) {
        if (k != kind) {
          st = ZF_TYPE;
          return;
        }
        if (FileStatus m = mark_record(unit, n, 'X'); m != 0) {
          st = m;
          return;
        }
      }
      st = n;
      return;
    }
    // Every record of the kind: record 1 must exist.
    rw_seq_seek(unit, 1, s);
    keep_location(unit, nullptr);
    if (s != 0) {
      st = s;
      return;
    }
    // find starts after the number it is given, so record 1 is handled apart. A record 1 that
    // cannot be read by this kind's descriptor is passed over.
    int k = read_head(unit, 1, kind, s, sc);
    if (s == 0 && !free_status(sc) && k == kind) {
      if (FileStatus m = mark_record(unit, 1, 'X'); m != 0) {
        st = m;
        return;
      }
    }
    int r = 1;
    // find moves r on to each record it returns, and marking changes no numbers, so the loop goes
    // forward until ZF_EOF.
    for (;;) {
      FileStatus fs = 0;
      int found = find(unit, kind, r, fs);
      if (fs != 0) break;
      if (FileStatus m = mark_record(unit, found, 'X'); m != 0) {
        st = m;
        return;
      }
    }
    st = 0;
  });
}

// size is the least room wanted on entry and the room found on return; n is the record to search
// after and then the result, 0 if none. Key 0 or 100 accepts any descriptor of the standard
// length, since the record will be rewritten whole.
FileStatus StoreCore::find_free(int key, int& size, int& n, bool reserve) {
  int start = n < 0 ? 0 : n;
  n = 0;
  const bool wanted = size != 0;
  const int U = user_kind();
  int kind = (key >= 101 && key <= 100 + U) ? key - 100 : (key < U ? key : U);
  if (kind < 0) kind = 0;
  if (mem_.loaded) return mem_find_free(start, size, n);
  const bool any = key == 100 || key == 0;
  const std::string_view desc = kinds_[kind].descriptor;
  int unit = 0;
  FileStatus os = 0;
  if (!open(unit, os, reserve)) return os;
  FileStatus search = 0;
  int found = 0;
  // The offset is carried along from record to record by header and body length, so the records
  // need no seek by number.
  std::int64_t found_at = 0;
  int found_dl = 0;
  bool stopped = false;
  UnitState* u = fb_state(unit);
  const int count = u->header.count;
  if (start < count) {
    rw_seq_seek(unit, start + 1, search);
    keep_location(unit, nullptr);
    std::int64_t at = u->position;
    std::string body;
    for (int i = start + 1; search == 0 && i <= count; ++i) {
      char rh[kRecordHeaderSize];
      u->stream.seek(at);
      if (!fb_read_exact(*u, rh, kRecordHeaderSize)) {
        search = ZF_READ;
        break;
      }
      RecordHeader h = decode_record_header(rh, u->foreign());
      if (h.length < 0) {
        search = ZF_READ;
        break;
      }
      body.resize(std::size_t(h.length));
      if (h.length > 0 && !fb_read_exact(*u, body.data(), body.size())) {
        search = ZF_READ;
        break;
      }
      u->io = kIoRead;
      std::size_t dl = body.find('\0');
      if (dl != std::string::npos && dl + 1 < body.size()) {
        std::string_view stored(body.data(), dl);
        bool qualifies = body[dl + 1] == 'X' &&
                         (stored == desc || (any && dl == std::size_t(kStoreDescriptorLength)));
        // The 4 stands for the descriptor's NUL, the status and the two code characters. A body of
        // 105 bytes with a descriptor of 20 has room for 81.
        int room = h.length - int(dl) - 4;
        if (qualifies && room >= size) {
          found = i;
          // With a size given, the first fit ends the search. With 0 it goes on and each find
          // raises the bar: rooms of 81, 4 and 161 end at the third record, so the largest is
          // returned.
          size = room;
          found_at = at;
          found_dl = int(dl);
          if (wanted) {
            stopped = true;
            break;
          }
        }
      }
      at += kRecordHeaderSize + h.length;
    }
  }
  if (search == 0 && stopped && reserve) {
    // The reservation: other writers skip an 'x' record until the put turns it live.
    if (u->mode == kModeRead) {
      search = ZF_BADMODE;
    } else {
      const char x = 'x';
      u->stream.seek(found_at + kRecordHeaderSize + found_dl + 1);
      if (!u->stream.write(&x, 1)) search = ZF_WRITE;
      u->io = kIoWrite;
    }
  }
  FileStatus cs = 0;
  close(cs);
  // A failed close outranks the search result, and n is then 0 so that no one uses a record whose
  // reservation may not be on file.
  FileStatus result = cs != 0 ? cs : search;
  n = result != 0 ? 0 : found;
  return result;
}

// n ends as the number of the next record of the kind, or as a negative status such as ZF_EOF.
void StoreCore::next(int kind, int& n) {
  if (mem_.loaded) {
    n = mem_next(n, memory_key(kind));
    return;
  }
  const int start = n;
  FileStatus status = 0;
  run(status, false, [&](int unit, FileStatus& st) {
    FileStatus s = 0;
    int from = start;
    int r = find(unit, kind, from, s);
    st = s != 0 ? s : r;
  });
  n = status;
}

void StoreCore::record_size(int& n, int& size) {
  if (mem_.loaded) {
    size = mem_size(n);
    if (size < 0) n = size;
    return;
  }
  int unit = 0;
  FileStatus os = 0;
  if (!open(unit, os, false)) {
    size = os;
    n = os;
    return;
  }
  int s = ZF_READ;
  rw_seq_size(unit, n, s);
  FileStatus cs = 0;
  close(cs);
  size = s;
  // An error from the size query also goes into n. When only the close failed, size stays valid
  // and n alone carries the error.
  if (s < 0) n = s;
  else if (cs != 0) n = cs;
}

FileStatus StoreCore::remove_store() {
  int unit = 0;
  FileStatus os = 0;
  if (!open(unit, os, true)) return os;
  // The unit is closed directly because close would keep a held store open. The file is removed
  // before the lock is dropped, so that another process taking the lock does not find it half
  // gone.
  FileStatus cs = fb_close(unit_);
  bool removed = platform::remove_file(store_path_);
  written_ = false;
  held_ = false;
  drop_lock();
  locked_ = false;
  open_ = false;
  unit_ = 0;
  mode_ = 0;
  if (cs != 0) return cs;
  return removed ? 0 : ZF_NOTFOUND;
}

// Marks the records from n + 1 to the end, so 0 frees the whole store. The seek that fails is the
// normal end, not an error.
FileStatus StoreCore::free_after(int n) {
  FileStatus status = 0;
  run(status, true, [&](int unit, FileStatus& st) {
    for (int r = n + 1;; ++r) {
      FileStatus s = 0;
      rw_seq_seek(unit, r, s);
      keep_location(unit, nullptr);
      if (s != 0) break;  // the end of the records
      if (FileStatus m = mark_record(unit, r, 'X'); m != 0) {
        st = m;
        return;
      }
    }
    st = 0;
  });
  return status;
}

// ---- the in-memory mode --------------------------------------------------------------------

void StoreCore::mem_release_value(MemZoneEntry& e) {
  if (e.value) Zfree(e.value);
  e.value = nullptr;
  e.length = 0;
}

// The flags of mem_ are left alone; callers set loaded, modified and emptied to suit.
void StoreCore::mem_clear() {
  for (int i = 0; i < mem_.count; ++i) mem_release_value(mem_.entries[i]);
  if (mem_.entries) Zfree(mem_.entries);
  mem_.entries = nullptr;
  mem_.count = 0;
  mem_.capacity = 0;
}

// Capacity goes 0, 16, 32 and so on. The entry is copied with its pointer, so on success the table
// owns the value, and on failure the caller must still free it.
FileStatus StoreCore::mem_append(const MemZoneEntry& e) {
  if (mem_.count == mem_.capacity) {
    int capacity = mem_.capacity ? mem_.capacity * 2 : 16;
    void* p = Zreallocp(mem_.entries, std::uint32_t(capacity) * sizeof(MemZoneEntry));
    if (!p) return ZF_NOMEM;
    mem_.entries = static_cast<MemZoneEntry*>(p);
    mem_.capacity = capacity;
  }
  mem_.entries[mem_.count++] = e;
  return 0;
}

namespace {

// A copy of value bytes in a permanent block, NUL-terminated; null when memory is short.
char* copy_value(const char* bytes, int length) {
  // The extra byte for the NUL lets mem_dump print a text directly; an empty value still gets a
  // block of its own.
  char* p = static_cast<char*>(Zmallocp(std::uint32_t(length) + 1));
  if (!p) return nullptr;
  if (length > 0) std::memcpy(p, bytes, std::size_t(length));
  p[length] = '\0';
  return p;
}

}  // namespace

// Makes one entry per record, free ones included, so that index + 1 stays the record number. Any
// unreadable record or lack of memory drops the whole table, and a partial store is never marked
// loaded.
void StoreCore::mem_load(FileStatus& status) {
  status = 0;
  mem_clear();
  mem_.loaded = false;
  mem_.modified = false;
  mem_.emptied = false;
  // The codes are matched with the user entry reset to "00".
  kinds_[user_kind()].code[0] = '0';
  kinds_[user_kind()].code[1] = '0';
  run(status, false, [&](int unit, FileStatus& st) {
    UnitState* u = fb_state(unit);
    std::string body;
    for (int r = 1;; ++r) {
      FileStatus s = 0;
      rw_seq_seek(unit, r, s);
      keep_location(unit, nullptr);
      if (s != 0) break;  // past the last record
      char rh[kRecordHeaderSize];
      if (!fb_read_exact(*u, rh, kRecordHeaderSize)) {
        st = ZF_READ;
        return;
      }
      RecordHeader h = decode_record_header(rh, u->foreign());
      body.assign(std::size_t(h.length > 0 ? h.length : 0), '\0');
      if (h.length > 0 && !fb_read_exact(*u, body.data(), body.size())) {
        st = ZF_READ;
        return;
      }
      u->io = kIoRead;
      std::size_t dl = body.find('\0');
      if (dl == std::string::npos || dl + 4 > body.size()) {
        st = ZF_READ;
        return;
      }
      const char sc = body[dl + 1];
      const char* code = body.data() + dl + 2;
      const std::size_t at = dl + 4;  // the value
      MemZoneEntry e{};
      // The same room that find_free computes on the file. A change of -1 means that nothing waits
      // to be saved.
      e.size = h.length - int(dl) - 4;
      e.change = -1;
      e.stored = true;
      e.rewritten = false;
      if (free_status(sc)) {
        e.key = -1;
      } else {
        int k = kind_of(code);
        if (k >= 1 && k < user_kind()) e.key = 100 + k;
        else if (k == 0 && code[0] == '?' && code[1] == '?') e.key = -1;
        else e.key = code_number(code);
      }
      char bytes[kStoreWorkText + 1] = {};
      int length = 0;
      ValueKind vk = e.key < 0 ? ValueKind::none : key_value(e.key);
      if (vk == ValueKind::text) {
        if (at < body.size()) {
          // The first byte of a text is its count, clipped to the bytes really present. A text
          // that begins with the filler 0x01 is loaded as empty.
          int n = static_cast<unsigned char>(body[at]);
          int avail = int(body.size() - at - 1);
          if (n > avail) n = avail;
          if (n > 0 && body[at + 1] != '\x01') {
            std::memcpy(bytes, body.data() + at + 1, std::size_t(n));
            length = n;
          }
        }
      } else if (vk != ValueKind::none) {
        const int need = value_size(vk);
        if (at + std::size_t(need) > body.size()) {
          st = ZF_READ;
          return;
        }
        const bool f = u->foreign();
        std::uint32_t w[5] = {};
        // Words are loaded in the file's byte order as raw bits, which serves integers and floats
        // alike.
        for (int i = 0; i < need / 4; ++i) w[i] = load_u32(body.data() + at + 4 * i, f);
        if (vk == ValueKind::point) {
          // In the file: type, X, Y, Zmax, Zmin; in memory: X, Y, Zmax, Zmin, type.
          std::uint32_t m[5] = {w[1], w[2], w[3], w[4], w[0]};
          std::memcpy(bytes, m, 20);
        } else {
          std::memcpy(bytes, w, std::size_t(need));
        }
        length = need;
      }
      if (e.key >= 0) {
        e.value = copy_value(bytes, length);
        if (!e.value) {
          st = ZF_NOMEM;
          return;
        }
        e.length = length;
      }
      // The table did not take the entry, so its value has to be freed here.
      if (mem_append(e) != 0) {
        mem_release_value(e);
        st = ZF_NOMEM;
        return;
      }
    }
    st = 0;
  });
  if (status != 0) {
    mem_clear();
    return;
  }
  mem_.loaded = true;
}

// The store is held for writing before it is loaded, so the copy and the file stay in step until
// the save. Reads go to memory once loaded is set, but put and del do so only when active is set
// as well.
void StoreCore::mem_start(FileStatus& status) {
  mem_.active = false;
  if (!hold(status)) return;
  mem_load(status);
  if (status != 0) {
    FileStatus rs = 0;
    // The release has its own status, so the reason the load failed is what the caller sees.
    release(rs);
    return;
  }
  mem_.active = true;
}

// The search starts after position, as on the file: position 2 begins at entries[2], which is
// record 3. On return position is the record number or an error, and the result is the value's
// length.
int StoreCore::mem_get(int& position, int key, char* buffer, int size) {
  if (size < 0) size = 0;
  int p = position < 0 ? 0 : position;
  int i = p;
  while (i < mem_.count && mem_.entries[i].key != key) ++i;
  if (i >= mem_.count) {
    position = ZF_EOF;
    return 0;
  }
  const MemZoneEntry& e = mem_.entries[i];
  ValueKind vk = key_value(key);
  if (vk != ValueKind::text && vk != ValueKind::none) {
    int len = value_size(vk);
    if (size < len) {
      position = ZF_TOOLONG;
      return 0;
    }
    std::memset(buffer, 0, std::size_t(len));
    if (e.value) std::memcpy(buffer, e.value, std::size_t(e.length < len ? e.length : len));
    position = i + 1;
    return len;
  }
  int len = key == 100 || !e.value ? 0 : e.length;
  if (len > size) {
    platform::write_stdout(
        core::format("(MemZone : ZF_TOOLONG) nbcar = %d, chaine_len = %d\n", len, size));
    position = ZF_TOOLONG;
    return 0;
  }
  if (len > 0) std::memcpy(buffer, e.value, std::size_t(len));
  // A text exactly as long as the buffer is returned without a NUL, so the caller must go by the
  // length.
  if (len < size) buffer[len] = '\0';
  position = i + 1;
  return len;
}

// A positive position rewrites that entry, 0 or one past the end appends, and a negative one looks
// for a free entry. A refused put leaves the table as it was.
void StoreCore::mem_put(int& position, int key, const char* value, int length) {
  ValueKind vk = key_value(key);
  if (key == 100 || vk == ValueKind::none) {
    position = ZF_TYPE;
    return;
  }
  if (length < 0 || !value) length = 0;
  int bytes = vk == ValueKind::text ? length : value_size(vk);
  if (vk == ValueKind::text && text_room(length) > kStoreTextRoom) {
    position = ZF_TOOLONG;
    return;
  }
  // The room for text grows in steps of 80 plus the count byte: a length of 5 needs 81 and a
  // length of 80 needs 161.
  const int needed = vk == ValueKind::text ? (length / 80) * 80 + 81 : value_size(vk);
  int idx = -1;
  if (position < 0) {
    // m counts down over free entries that are large enough, so -2 takes the second of them. If
    // there are too few, the value is appended.
    int m = -position;
    for (int i = 0; i < mem_.count; ++i) {
      if (mem_.entries[i].key == -1 && mem_.entries[i].size >= needed && --m == 0) {
        idx = i;
        break;
      }
    }
    if (idx < 0) position = 0;
  }
  if (position > mem_.count) position = 0;
  if (idx < 0 && position > 0) idx = position - 1;
  if (idx >= 0 && mem_.entries[idx].size < needed) {
    position = ZF_TOOSMALL;
    return;
  }
  // The copy is made before the old value is released, so a lack of memory does not lose it.
  char* copy = copy_value(value ? value : "", bytes);
  if (!copy) {
    position = ZF_NOMEM;
    return;
  }
  if (idx < 0) {
    MemZoneEntry e{};
    e.key = key;
    e.size = needed;
    e.change = -2;
    e.length = bytes;
    e.value = copy;
    e.stored = false;
    e.rewritten = true;
    if (mem_append(e) != 0) {
      Zfree(copy);
      position = ZF_NOMEM;
      return;
    }
    idx = mem_.count - 1;
  } else {
    MemZoneEntry& e = mem_.entries[idx];
    mem_release_value(e);
    e.value = copy;
    e.length = bytes;
    e.key = key;
    // size is not changed here: the entry keeps the room of its record even when the new value is
    // shorter.
    e.change = e.stored ? key : -2;
    e.rewritten = true;
  }
  mem_.modified = true;
  position = idx + 1;
}

void StoreCore::mem_free_entry(MemZoneEntry& e) {
  // The old key is kept in change, because the save needs it to know which kind to delete. Calling
  // this on an entry that is already free would lose it, so mem_del tests for that.
  e.change = e.key;
  e.key = -1;
  // A value not yet in the file is kept: the save writes it before marking it free.
  if (e.stored && !e.rewritten) mem_release_value(e);
  mem_.modified = true;
}

void StoreCore::mem_del(int& position, int key) {
  // Key -1 empties the whole store, whatever the position. The table is dropped at once, and
  // emptied makes the save replace the file instead of updating records.
  if (key == -1) {
    mem_clear();
    mem_.emptied = true;
    mem_.modified = true;
    position = 0;
    return;
  }
  if (position == 0) {
    for (int i = 0; i < mem_.count; ++i)
      if (mem_.entries[i].key == key) mem_free_entry(mem_.entries[i]);
  } else if (position > 0) {
    if (position > mem_.count) {
      position = ZF_READ;
      return;
    }
    MemZoneEntry& e = mem_.entries[position - 1];
    if (e.key == -1) {
      position = 0;
      return;
    }
    if (e.key != key) {
      position = ZF_TYPE;
      return;
    }
    mem_free_entry(e);
  } else {
    return;
  }
  // Once no live entry is left, the next save rebuilds the store too, which gives back the room of
  // its free records.
  bool live = false;
  for (int i = 0; i < mem_.count && !live; ++i) live = mem_.entries[i].key != -1;
  if (!live) mem_.emptied = true;
}

int StoreCore::mem_next(int n, int key) const {
  for (int i = n < 0 ? 0 : n; i < mem_.count; ++i)
    if (mem_.entries[i].key == key) return i + 1;
  return ZF_EOF;
}

int StoreCore::mem_size(int n) const {
  // Numbers of 0 or less are read as the first entry.
  int i = n <= 0 ? 0 : n - 1;
  if (i >= mem_.count) return ZF_READ;
  return mem_.entries[i].size;
}

// Follows the file search: first fit for a given size, largest room for 0. Nothing is reserved,
// and finding none is no error, only n = 0. The kind plays no part.
FileStatus StoreCore::mem_find_free(int start, int& size, int& n) const {
  n = 0;
  const bool wanted = size != 0;
  for (int i = start; i < mem_.count; ++i) {
    const MemZoneEntry& e = mem_.entries[i];
    if (e.key == -1 && e.size >= size) {
      n = i + 1;
      size = e.size;
      if (wanted) break;
    }
  }
  return 0;
}

// For a key from 0 to 99 this also selects the user code, which put then writes into the record.
// It must therefore run just before the write for that entry.
int StoreCore::entry_kind(int key) {
  if (key > 100 && key < 100 + user_kind()) return key - 100;
  select_user_code(key);
  return user_kind();
}

// Brings one entry to the file. It needs mem_.active off, or put and del would come back to the
// table. For a freed entry the kind is taken from change.
FileStatus StoreCore::mem_write_entry(int position, MemZoneEntry& e) {
  FileStatus result = 0;
  const int key = e.key >= 0 ? e.key : e.change;
  const int kind = entry_kind(key);
  const StoreValue v = value_from(kinds_[kind].value, e.value ? e.value : "", e.length);
  if (e.stored && e.rewritten) {
    FileStatus st = position;
    put(kind, st, v);
    if (st < 0) return st;
  } else if (!e.stored) {
    // A new entry is appended. One whose room is larger than its value needs (a shorter
    // value put in its place since) gets a record of its room, rewritten with the value,
    // as the same puts leave it on the file.
    const int needed = v.kind == ValueKind::text ? 1 + text_room(v.length) : value_size(v.kind);
    FileStatus st = 0;
    if (v.kind == ValueKind::text && e.size > needed) {
      // An entry with room 161 gets 80 blanks first, the length for which mem_put computes 161
      // again. The record number left in st then sends the real value into that same record.
      const std::string blanks(std::size_t(e.size - 1 - 80), ' ');
      put(kind, st, StoreValue::text(blanks.data(), int(blanks.size())));
      if (st < 0) return st;
    }
    put(kind, st, v);
    if (st < 0) return st;
  }
  // A new entry that was already deleted is written and then marked free, so the entries after it
  // still land on the record number that matches their index.
  if (e.key < 0) {
    FileStatus st = position;
    del(st, kind);
    if (st < 0) result = st;
  }
  return result;
}

FileStatus StoreCore::mem_rebuild() {
  // The whole store is replaced: the live entries make the new file, written beside it and
  // renamed over it under the lock.
  int kept = 0;
  for (int i = 0; i < mem_.count; ++i) {
    MemZoneEntry& e = mem_.entries[i];
    if (e.key == -1) {
      mem_release_value(e);
      continue;
    }
    // The entries are marked as unsaved before the file is touched. If the rebuild fails, a later
    // save still knows that they must be written.
    e.stored = false;
    e.rewritten = true;
    e.change = -2;
    // Live entries close up over the free ones, so record numbers known to callers before the save
    // may no longer fit.
    mem_.entries[kept++] = e;
  }
  mem_.count = kept;
  const bool was_held = held_;
  FileStatus status = 0;
  if (!was_held && !hold(status)) return status;
  UnitState* u = fb_state(unit_);
  // The store's own unit is closed before its file is removed or replaced.
  if (u && u->is_open()) fb_close(unit_);
  open_ = false;
  if (kept == 0) {
    platform::remove_file(store_path_);
  } else {
    // Written to a temporary beside the store and synced before it replaces the store, so
    // that the old store stays whole until the new one is complete.
    platform::FileReplacement replacement(store_path_);
    int tu = 0;
    FileStatus ts = ZF_CREATE;
    if (replacement.ok()) {
      ts = 0;
      fb_open_seq(tu, replacement.temp(), kModeCreate, ts);
    }
    if (ts == 0) {
      for (int i = 0; i < kept && ts == 0; ++i) {
        MemZoneEntry& e = mem_.entries[i];
        const int kind = entry_kind(e.key);
        const char code[2] = {kinds_[kind].code[0], kinds_[kind].code[1]};
        // Starting from 0 for each entry appends it, so the order in the table becomes the order
        // in the file.
        int n = 0;
        write_record(tu, n, kind, code, value_from(kinds_[kind].value, e.value, e.length), ts);
      }
      // The temporary is closed before the commit, and an error from that close prevents the
      // replacement as much as a failed write does.
      FileStatus cs = fb_close(tu);
      if (ts == 0) ts = cs;
      if (ts == 0 && !replacement.commit()) ts = ZF_WRITE;
      if (ts == 0 && !replacement.warning().empty()) warning(store_path_ + ": " + replacement.warning());
    }
    if (ts != 0) replacement.discard();
    status = ts;
    if (ts == 0) {
      for (int i = 0; i < kept; ++i) {
        mem_.entries[i].stored = true;
        mem_.entries[i].rewritten = false;
        mem_.entries[i].change = -1;
      }
    }
  }
  if (was_held) {
    // The hold goes on, on the new store.
    FileStatus os = 0;
    held_ = open_file(os, true);
    if (!held_) {
      drop_lock();
      locked_ = false;
    } else {
      keep_location(unit_, nullptr);
    }
    if (status == 0 && os != 0) status = os;
  } else {
    // The hold was taken just for the rebuild and its unit is already closed, so the state is
    // cleared by hand instead of through close_file.
    held_ = false;
    written_ = false;
    drop_lock();
    locked_ = false;
    unit_ = 0;
    mode_ = 0;
  }
  return status;
}

void StoreCore::mem_save(FileStatus& status) {
  status = 0;
  const bool was_active = mem_.active;
  // Turned off so that put and del reach the file, and restored at the end.
  mem_.active = false;
  if (mem_.emptied) {
    status = mem_rebuild();
  } else {
    const bool was_held = held_;
    if (was_held || hold(status)) {
      for (int i = 0; i < mem_.count; ++i) {
        MemZoneEntry& e = mem_.entries[i];
        // A live entry needs writing when it is new or rewritten. A free one needs it only when
        // change still names the key it had, since -1 means that the file already agrees.
        const bool changed = e.key >= 0 ? (!e.stored || e.rewritten) : e.change != -1;
        if (!changed) continue;
        FileStatus r = mem_write_entry(i + 1, e);
        if (r < 0) {
          // The first error is reported, but the other entries are still tried. The failed one
          // keeps its marks, so the next save takes it up again.
          if (status == 0) status = r;
          continue;
        }
        e.stored = true;
        e.rewritten = false;
        e.change = -1;
        if (e.key < 0) mem_release_value(e);
      }
      if (!was_held) {
        FileStatus rs = 0;
        release(rs);
        if (status == 0) status = rs;
      }
    }
  }
  // After an error modified and emptied stay set, so mem_end or another save still sees work to
  // do.
  if (status == 0) {
    mem_.modified = false;
    mem_.emptied = false;
  }
  mem_.active = was_active;
}

// The hold is given up first, and the save or the removal then opens the store for itself. The
// table is freed even when the save fails, so status is the caller's only notice that changes were
// lost.
void StoreCore::mem_end(FileStatus& status) {
  status = 0;
  if (held_ && mem_.active) release(status);
  mem_.active = false;
  if (mem_.modified) {
    FileStatus st = 0;
    if (mem_.count == 0) st = remove_store();
    else mem_save(st);
    if (status == 0) status = st;
  }
  FileStatus fs = 0;
  if (mem_.loaded) mem_free(fs);
  mem_.active = false;
}

// Drops the table with any unsaved changes. The hold on the store is not touched; release or end
// gives it up.
void StoreCore::mem_free(FileStatus& status) {
  status = 0;
  if (!mem_.active && !mem_.loaded) {
    status = ZF_BADMODE;
    return;
  }
  mem_clear();
  mem_.active = false;
  mem_.loaded = false;
  mem_.modified = false;
  mem_.emptied = false;
}

void StoreCore::mem_dump(const std::string& label) const {
  std::string out = core::format("\n%s : %d records\n\n", label.c_str(), mem_.count);
  for (int i = 0; i < mem_.count; ++i) {
    const MemZoneEntry& e = mem_.entries[i];
    const int num = i + 1;
    const char* text = e.value ? e.value : "";
    if (e.key == -1) {
      if (e.size <= 0) out += core::format("[%3d]  --  : -\n", num);
      else out += core::format("[%3d]  --  : (%d bytes)\n", num, e.size);
      continue;
    }
    if (e.key >= 0 && e.key <= 99) {
      out += core::format("[%3d] '%.2d' : %s\n", num, e.key, text);
      continue;
    }
    ValueKind vk = e.key > 100 && e.key < 100 + user_kind() ? kinds_[e.key - 100].value
                                                            : ValueKind::none;
    const char* code = vk != ValueKind::none ? kinds_[e.key - 100].code : "??";
    StoreValue v = value_from(vk, text, e.length);
    switch (vk) {
      case ValueKind::text:
        out += core::format("[%3d] '%s' : %s\n", num, code, text);
        break;
      case ValueKind::integer:
        out += core::format("[%3d] '%s' : %d\n", num, code, v.i(0));
        break;
      case ValueKind::real:
        out += core::format("[%3d] '%s' : %.4f\n", num, code, double(v.r(0)));
        break;
      case ValueKind::pair:
        out += core::format("[%3d] '%s' : %d %d\n", num, code, v.i(0), v.i(1));
        break;
      case ValueKind::point:
        out += core::format(
            "[%3d] '%s' : type %d, X = %.4f, Y = %.4f, Zmax = %.4f, Zmin = %.4f\n", num, code,
            v.i(4), double(v.r(0)), double(v.r(1)), double(v.r(2)), double(v.r(3)));
        break;
      default:
        out += core::format("[%3d] '%s' (%d)\n", num, "??", e.key);
        break;
    }
  }
  platform::write_stdout(out);
  platform::flush_stdout();
}

}  // namespace zonedata
