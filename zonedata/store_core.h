// The information store core shared by the zone store (zone.inf) and the tool stores
// (outil<n>.inf): one typed sequential record file of ZoneRecords under a lock file, its
// kind table, the open-work-close cycle, the search, get, put and delete of records by kind,
// the free-record search with its reservation, and the in-memory mode (MemZone).
//
// ZoneRecord (offsets from the start of the record's RecordHeader):
//    0  4        RecordHeader: body length, previous body length
//    4  15       the kind's RecordDescriptor, always 15 characters
//   19  1        NUL
//   20  1        status: ' ' live, 'X' free (deleted), 'x' free and reserved by a put
//   21  2        kind code (user records: two decimal digits)
//   23  4/8/20   value: int32 or float, two int32, the tool point (int32 type, float X, Y,
//       or 1+P   Zmax, Zmin), or a counted string whose room P is 80, 160 or 240
//
// Text values of L characters are padded with bytes 0x01 to P = (L div 80) x 80 + 80; a P
// above 256 (L of 240 or more) is refused with ZF_TOOLONG. The length byte holds L, so the
// record keeps its room P while a read returns the L characters.
//
// Status arguments of the get, put and delete operations work both ways: on entry they name
// a record or a search start (get: 0 the first record of the kind, n the next after record
// n; put: 0 append, n rewrite record n, negative reuse a free record; delete: 0 every record
// of the kind, n record n), on return they hold the record number found or written or a
// negative FileStatus code.
//
// The lock protocol: every operation takes the store's lock, opens the store, works, closes
// it and releases the lock, unless the store is held open across operations. A lock that
// cannot be taken makes every write fail with ZF_BUSY, while reads go on from the store
// opened read-only; a lock is released only while it is still this process's. A store that
// exists but cannot be opened for update is never emptied: it is created afresh only when it
// is missing or shorter than its header, otherwise it is opened read-only (or not at all).
//
// Memory values (the keyed buffers and MemZone entries) are in host order: an integer or a
// float as 4 bytes, a pair as 8, a tool point as X, Y, Zmax, Zmin, type (20 bytes), a text
// as its characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"

namespace zonedata {

using core::FileStatus;

enum class ValueKind : std::uint8_t { none, text, integer, real, pair, point };

// One entry of a kind table.
struct StoreKind {
  char code[3];
  const char* descriptor;
  ValueKind value;
  int size;  // the value size of the table (a text's size is its largest buffer)
};

constexpr int kStorePathSize = 128;   // the store and lock path buffers
constexpr int kStoreTextRoom = 256;   // the largest text room P
constexpr int kStoreWorkText = 256;   // the work buffer of a text read
constexpr int kStoreDescriptorLength = 15;

// A value in memory form.
struct StoreValue {
  ValueKind kind = ValueKind::none;
  int length = 0;                        // bytes (a text: its characters)
  char bytes[kStoreWorkText + 1] = {};   // a text is kept NUL-terminated

  static StoreValue text(const char* t, int n);
  static StoreValue integer(std::int32_t v);
  static StoreValue real(float v);
  static StoreValue pair(std::int32_t a, std::int32_t b);
  static StoreValue point(float x, float y, float zmax, float zmin, std::int32_t type);
  std::int32_t i(int k) const;
  float r(int k) const;
};

// The bytes of a value kind in memory form (a text: 0).
int value_size(ValueKind kind);
// The text room P of a text of L characters.
inline int text_room(int length) { return (length / 80) * 80 + 80; }

// How a store reads the keys of its keyed operations; the zone store and the tool stores
// differ only here. Key 100 + k names the kind k for k from 1 to the last kind before the
// user kind; every other key of 0 or more is a user record whose code it selects (the key
// modulo 100), except key 100 + the user kind, which is the store's to rule on.
struct StoreKeyRules {
  // Key 100 + the user kind: the user records of the code selected last (true), or a key the
  // keyed get, put and delete refuse with ZF_SYNTAX (false).
  bool user_kind_key;
  // The bytes a keyed get of a number wants in its buffer beyond the value itself: a tool
  // store wants one more (a tool point in 21 bytes, a pair in 9), the zone store none (an
  // integer or a float in 4, a pair in 8). A smaller buffer gives ZF_TOOSMALL.
  int number_spare;
};

// MemZoneEntry: one per record of the store, in file order.
struct MemZoneEntry {
  std::int32_t key;     // 100 + kind, the user code's number 0-99, -1 free
  std::int32_t size;    // the record's value room
  std::int32_t change;  // -1 unchanged, -2 new, otherwise the key it held before a change
  std::int32_t length;  // bytes of value
  char* value;          // owned; a text is NUL-terminated
  bool stored;          // the entry's record is in the file
  bool rewritten;       // its value changed since it was loaded or saved
};

// MemZone: the in-memory state of one store.
struct MemZone {
  bool active = false;    // the mode is on: puts and deletes go to the entries
  bool loaded = false;    // the entries are loaded: gets, searches and sizes read them
  bool modified = false;
  bool emptied = false;
  int count = 0;
  int capacity = 0;
  MemZoneEntry* entries = nullptr;
  int tool = 0;           // the tool store in memory (tool stores only)
};

class StoreCore {
 public:
  StoreCore(const StoreKind* kinds, int kind_count, StoreKeyRules rules);
  virtual ~StoreCore() = default;

  // ---- kinds and keys ----
  int user_kind() const { return kind_count_ - 1; }
  const StoreKind& kind(int k) const { return kinds_[k]; }
  // The kind index of a two-letter code, compared with the table's codes in index order
  // (the user entry holds the selected user code); 0 when none.
  int kind_of(const char* code) const;
  // Selects the user code of a key: '0' + (k mod 100) div 10, '0' + k mod 10.
  void select_user_code(int key);
  int selected_user_number() const;
  // The memory key of a kind index (100 + kind; the user kind: the selected code's number).
  int memory_key(int kind) const;
  // The value kind a memory key holds (keys 0 to 100: text; none for a key of no kind).
  ValueKind key_value(int key) const;
  // The kind of a key of the keyed get, put and delete (StoreKeyRules): -1 for a negative
  // key and for a key the store refuses; a user key selects its code.
  int key_kind(int key);

  // ---- the store cycle ----
  // Begins an operation: opens and locks the store (reusing it while held, opening and
  // locking it again when the held lock is no longer this process's) and makes its unit
  // current with status as the unit's caller's status location; true when status is 0.
  // write: the operation changes the store (ZF_BUSY without the lock).
  virtual bool open(int& unit, FileStatus& status, bool write);
  // Ends an operation: nothing while held; ZF_NOTOPEN when no store is open; otherwise the
  // unit is closed (its error in status), an empty store that nothing was put into is
  // deleted, and the lock is released.
  virtual void close(FileStatus& status);
  bool hold(FileStatus& status);
  void release(FileStatus& status);
  // The exit work: closes an open or held store and releases the lock when this process
  // still holds it.
  void end();
  bool held() const { return held_; }
  bool is_open() const { return open_; }
  int unit() const { return unit_; }
  const std::string& store_path() const { return store_path_; }

  // One operation: open; the work (unit, its own status) when the open succeeded; close. An
  // error of the work goes to status, the close's error only when the work succeeded.
  template <class Work>
  void run(FileStatus& status, bool write, Work&& work) {
    int unit = 0;
    FileStatus os = 0;
    if (!open(unit, os, write)) {
      status = os;
      return;
    }
    FileStatus ws = 0;
    work(unit, ws);
    FileStatus cs = 0;
    close(cs);
    status = ws;
    if (ws >= 0 && cs < 0) status = cs;
  }

  // ---- work on the open store's unit ----
  // The number of the first live record of the kind after record n (n receives it), or 0
  // and ZF_EOF.
  int find(int unit, int kind, int& n, FileStatus& status);
  // Reads record n with the kind's descriptor: its kind index and status character.
  int read_head(int unit, int n, int kind, FileStatus& status, char& status_char);
  // Writes a record with the kind's descriptor, status ' ' and the code (n >= 1 rewrite,
  // else append; n receives the record number).
  void write_record(int unit, int& n, int kind, const char* code, const StoreValue& v,
                    FileStatus& status);
  // Writes the status character of record n in place.
  FileStatus mark_record(int unit, int n, char status_char);

  // ---- operations by kind (file or memory) ----
  void get(int kind, FileStatus& status, StoreValue& v);
  // A text get into a buffer of size bytes (cleared first, always NUL-terminated in file
  // mode: at most size - 1 characters).
  void get_text(int kind, FileStatus& status, char* buffer, int size);
  // The keyed get of a kind (the key's kind, its user code selected): in memory mode the
  // memory get; a text as get_text; a number copied into the buffer in memory form when the
  // buffer holds its bytes and the rules' spare bytes (else ZF_TOOSMALL, the buffer left as
  // it was). Returns the value length: the text's characters, or 4, 8 or 20; 0 when status
  // is not positive.
  int get_key(int kind, FileStatus& status, char* buffer, int size);
  void put(int kind, FileStatus& status, const StoreValue& v);
  void del(FileStatus& status, int kind);
  // Free-record search after record n: n receives the record found (0 when none or on an
  // error) and size its room; 0 or the error.
  FileStatus find_free(int key, int& size, int& n, bool reserve);
  void next(int kind, int& n);
  void record_size(int& n, int& size);
  // Deletes the store file under the lock; 0 or the error.
  FileStatus remove_store();
  // Marks every record after record n free; 0 or the error.
  FileStatus free_after(int n);

  // ---- the in-memory mode ----
  MemZone& mem() { return mem_; }
  const MemZone& mem() const { return mem_; }
  void mem_start(FileStatus& status);
  void mem_load(FileStatus& status);
  void mem_save(FileStatus& status);
  void mem_end(FileStatus& status);
  void mem_free(FileStatus& status);
  int mem_get(int& position, int key, char* buffer, int size);
  void mem_put(int& position, int key, const char* value, int length);
  void mem_del(int& position, int key);
  int mem_next(int n, int key) const;
  int mem_size(int n) const;
  FileStatus mem_find_free(int start, int& size, int& n) const;
  // Prints the entries on standard output under the title "<label> : <count> records".
  void mem_dump(const std::string& label) const;

  // ---- the fixed-length text forms ----
  // Blank-pads text from position `from` (below 0: 0) to its length.
  static void blank_after(char* text, int length, int from);
  // The characters of a text up to its NUL, at most size (0 without a text).
  static int text_length(const char* text, int size);

 protected:
  // Builds store_path_ and lock_path_; 0 or the failure.
  virtual FileStatus make_paths() = 0;
  // Takes the lock; false when it could not be taken.
  virtual bool take_lock() = 0;
  // Whether the lock taken is still this process's.
  virtual bool lock_valid() = 0;
  // Releases the lock when it is still this process's, and forgets it.
  virtual void drop_lock() = 0;

  // The steps after the held check: a new unit, the paths, the lock, the open chain.
  bool open_file(FileStatus& status, bool write);
  void close_file(FileStatus& status);
  // Makes the open unit current with status as its caller's status location.
  bool make_current(int& unit, FileStatus& status);

  std::string store_path_;
  std::string lock_path_;
  int unit_ = 0;
  int mode_ = 0;
  bool open_ = false;
  bool held_ = false;
  bool written_ = false;
  bool locked_ = false;

 private:
  void get_file(int kind, FileStatus& status, StoreValue& v);
  FileStatus read_value(int unit, int n, int kind, StoreValue& v, char& status_char);
  FileStatus mem_append(const MemZoneEntry& e);
  void mem_release_value(MemZoneEntry& e);
  void mem_clear();
  void mem_free_entry(MemZoneEntry& e);
  FileStatus mem_write_entry(int position, MemZoneEntry& e);
  FileStatus mem_rebuild();
  // The kind of a memory key (a user key selects its code).
  int entry_kind(int key);

  StoreKind kinds_[16];
  int kind_count_;
  StoreKeyRules rules_;
  char last_code_[2] = {' ', ' '};
  MemZone mem_;
};

// Builds "<dir><backslash><name>" from the zone directory (cut only of its trailing blanks)
// and canonicalises it with expand_path_c in a buffer of kStorePathSize bytes: 0 with the
// path in out, or ZF_TOOLONG (never a cut path) and the expansion's other failures.
FileStatus store_join_path(std::string_view dir, std::string_view name, std::string& out);

}  // namespace zonedata
