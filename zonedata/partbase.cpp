/*
 * Gives access to a part's entity records, its four point bases and its box base, each a
 * direct-access file opened on one unit. Record 1 of the entity file is a header with the record
 * count, the counts by kind and the last used record of each point base, so opening a point base
 * also goes through the entity file. The calls share one process-wide state: open mode, units and
 * counters. To add a point list, debls ends the previous list and stores the new start in the
 * entity, ajpt appends the points, and eccpt saves the counter; closing does not save it.
 */
#include "zonedata/partbase.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/dirs.h"
#include "core/expand.h"
#include "core/fixed_text.h"
#include "core/ident.h"
#include "platform/process.h"
#include "zonedata/partbase_internal.h"
#include "zonedata/record_layout.h"
#include "zonedata/records.h"

ZLM_IDENT("partbase.cpp ZLM")

namespace zonedata {

using namespace core;
using namespace partbase_detail;

namespace {

constexpr int kNameBuffer = 384;
// Largest number that codrec keeps in a single float. decrec does not need this limit, because the
// sign of the high part tells the two forms apart.
constexpr std::int64_t kPackLimit = 4999999;
// ecdim takes a box as empty when |xmin| is strictly above this, so 90000 itself still counts as a
// real box.
constexpr float kEmptyBoxLimit = 90000.0f;

// The unit is meaningful only while open is true. After an ajpt, last runs ahead of the counter in
// the header until eccpt stores it, and closing the base leaves last as it was.
struct BaseSlot {
  int unit = 0;
  bool open = false;
  int last = 0;  // last used record number (point bases)
};

struct PartBaseState {
  // Consulted when a file is opened; changing it does not affect units that are already open.
  int mode = kModeRead;
  int part_unit = 0;
  bool part_open = false;
  // Records in use in the entity file, header records included, so the entities are kFirstEntity
  // to n.
  int n = 0;
  int kind1 = 0;
  int kind2 = 0;
  BaseSlot bases[5];  // 8 to 12
  // The status location of every record operation of the part base: it outlives the calls,
  // so the record layer never keeps a pointer to a finished call's variable.
  FileStatus io = 0;
};

// Allocated once and not deleted, so the address of io given to the record layer stays valid until
// the process ends, static destruction included.
PartBaseState& state() {
  static PartBaseState* s = new PartBaseState;
  return *s;
}


bool is_base(int k) { return k >= kBaseVisu && k <= kBaseDim; }
bool is_point_base(int k) { return k >= kBaseVisu && k <= kBaseFace; }
// Does no range check: k must have passed is_base or is_point_base, or be one of the base
// constants.
BaseSlot& slot(int k) { return state().bases[k - kBaseVisu]; }

// "$ZLMZONE/" and the file name, expanded.
FileStatus zone_file_name(const char* file, std::string& path) {
  const std::string text = std::string("$ZLMZONE/") + file;
  std::string buffer(std::size_t(kNameBuffer), ' ');
  FileStatus st = 0;
  expand_path_f(text.data(), int(text.size()), buffer.data(), kNameBuffer, st);
  // An undefined name in the path is tolerated and the text left in the buffer is used; any other
  // status returns with path unchanged.
  if (st != 0 && st != ZF_UNDEFINED) return st;
  path.assign(trimmed(buffer.data(), kNameBuffer));
  return 0;
}

bool file_present(const std::string& path) { return file_exists(path.c_str()) != 0; }

// The records of an open unit, a started record right after the last one included.
int unit_record_count(int unit) {
  if (unit < 1) return 0;
  const UnitState* u = fb_state(unit);
  if (!u || !u->is_open()) return 0;
  int count = u->header.count;
  // A record that is started but not yet stored is missing from the header count. With 4 stored
  // records and record 5 pending the answer is 5, so the record just appended can be read back.
  if (u->pending() && !u->on_block && u->record == count + 1) ++count;
  return count;
}

// Reads record r (1 to the unit's records, checked first) into n floats.
FileStatus read_floats(int unit, int r, float* values, int n) {
  if (r < 1 || r > unit_record_count(unit)) return ZF_EOF;
  PartBaseState& g = state();
  // Cleared first, so that the status returned belongs to this read and not to an earlier
  // operation sharing the same location.
  g.io = 0;
  fb_read_rec(unit, r, g.io);
  fb_get_ra(n, values);
  return g.io;
}

// Starts record r and puts n floats: the status of the start and the puts. `started`
// receives whether the record was started (it is then stored by the next record operation).
// A unit open for reading gives ZF_BADMODE.
FileStatus write_floats(int unit, int r, const float* values, int n, bool* started = nullptr) {
  if (started) *started = false;
  const UnitState* u = unit >= 1 ? fb_state(unit) : nullptr;
  // A write to a file open for reading is refused here, so that it leaves no error on the
  // unit that every later read would report.
  if (u && u->is_open() && u->mode == kModeRead) return ZF_BADMODE;
  PartBaseState& g = state();
  g.io = 0;
  fb_write_rec(unit, r, g.io);
  // The floats are put only if record r really became the unit's pending record; after a failed
  // start they could otherwise go into a different record.
  const bool begun = u && u->is_open() && u->pending() && !u->on_block && u->record == r;
  if (begun) fb_put_ra(n, values);
  if (started) *started = begun;
  return g.io;
}

// Leaves the open mode and the point bases alone; only what describes the entity file is reset.
void forget_part_base() {
  PartBaseState& g = state();
  g.part_open = false;
  g.part_unit = 0;
  g.n = 0;
  g.kind1 = 0;
  g.kind2 = 0;
}

// Closes a unit that an open could not complete and forgets it.
void abandon(int unit) {
  if (unit >= 1) fb_close(unit);
}

// Closing a base that is not open succeeds. When the close fails but the unit is no longer open,
// the slot is still released and the error returned.
FileStatus close_base(int k) {
  BaseSlot& b = slot(k);
  if (!b.open) return 0;
  FileStatus st = fb_close(b.unit);
  const UnitState* u = fb_state(b.unit);
  // A pending record that cannot be stored leaves the file open; a second close closes it.
  if (u && u->is_open()) return st;
  b.open = false;
  b.unit = 0;
  return st;
}

std::int64_t unpack(float high, float low) {
  std::int64_t n = 0;
  decrec(high, low, n);
  return n;
}

// Record numbers are 64-bit once unpacked, while callers of the field routines take an int; larger
// numbers saturate instead of wrapping.
int clamp_int(std::int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return int(v);
}

}  // namespace

// ---- Shared pieces -----------------------------------------------------------------------

namespace partbase_detail {

// Compared after rounding to the nearest integer, so a marker that is slightly off in its decimals
// still ends the list.
bool is_end(float x) { return field_int(x) == 99998; }
bool is_break(float x, float z) { return x >= MARKER_LIMIT || z >= MARKER_LIMIT; }

int base_record_count(int k) {
  if (!is_base(k) || !slot(k).open) return 0;
  return unit_record_count(slot(k).unit);
}

// Goes through lirbas, so it opens the entity file when needed. n is set only when the count
// covers at least the header records and does not exceed the records present.
FileStatus read_entity_count(int& n) {
  float rec[kEntityFields];
  FileStatus st = 0;
  lirbas(1, rec, st);
  if (st != 0) return st;
  const int v = field_int(rec[0]);
  if (v < kHeaderRecords || v > unit_record_count(state().part_unit)) return ZF_READ;
  n = v;
  return 0;
}

}  // namespace partbase_detail

// Rounds to nearest with halves away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives the
// smallest int, which the range checks on counts and record numbers then refuse.
int field_int(float value) {
  if (std::isnan(value)) return std::numeric_limits<int>::min();
  // As a float this constant is 2147483648, so everything from 2^31 up saturates here and lround
  // receives only values that fit an int.
  if (value >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return int(std::lround(value));
}

int PartBaseHeader::record_count() const { return field_int(field[0]); }
int PartBaseHeader::kind1_count() const { return field_int(field[1]); }
int PartBaseHeader::kind2_count() const { return field_int(field[2]); }
// A base number is also its field number in the header: base 8 is field 8, at index 7. Base 10
// needs the pair of fields 10 and 12, and a base without a counter gives -1.
std::int64_t PartBaseHeader::last_used(int base) const {
  if (base == kBaseUsis) return unpack(field[9], field[11]);
  if (base == kBaseVisu || base == kBaseUsib || base == kBaseFace)
    return field_int(field[base - 1]);
  return -1;
}

int EntityRecord::kind() const { return field_int(field[0]); }
int EntityRecord::state() const { return field_int(field[2]); }
int EntityRecord::group_code() const { return field_int(field[4]); }
// The group is the thousands part of the code: 3007 belongs to group 3, and codes 0 to 999 to
// group 0.
int EntityRecord::group() const { return group_code() / 1000; }
int EntityRecord::flag6() const { return field_int(field[5]); }
float EntityRecord::thickness() const { return field[6]; }
int EntityRecord::visu_start() const { return field_int(field[7]); }
int EntityRecord::usib_start() const { return field_int(field[8]); }
std::int64_t EntityRecord::usis_start() const { return unpack(field[9], field[11]); }
int EntityRecord::face_start() const { return field_int(field[10]); }

// ---- PackedRecordNumber ------------------------------------------------------------------

void codrec(std::int64_t n, float& high, float& low) {
  // Above the limit the number is split so that both parts stay exact in a float, and the high
  // part is made negative as the sign of the split form. 12345678 becomes -12345 and 678; 4999999
  // stays 4999999 and 0.
  if (n <= kPackLimit) {
    high = float(n);
    low = 0.0f;
  } else {
    high = -float(n / 1000);
    low = float(n % 1000);
  }
}

void decrec(float high, float low, std::int64_t& n) {
  auto whole = [](float v) -> std::int64_t {
    if (std::isnan(v)) return 0;
    const double d = std::round(double(v));
    // Bounding each part at 9e15 keeps the multiplication by 1000 below, plus the low part, inside
    // 64 bits; a NaN part counts as 0.
    if (d >= 9.0e15) return std::int64_t(9.0e15);
    if (d <= -9.0e15) return -std::int64_t(9.0e15);
    return std::int64_t(d);
  };
  const std::int64_t h = whole(high);
  // A high part of zero or more is the number itself and low is ignored. Otherwise -12345 and 678
  // give 12345 * 1000 + 678 = 12345678.
  n = h >= 0 ? h : -h * 1000 + whole(low);
}

// ---- Opening and closing -----------------------------------------------------------------

void modbas(int mode) {
  // Any other mode is ignored and the previous one stays. A file already open keeps its mode until
  // it is closed and opened again.
  if (mode == kModeRead || mode == kModeUpdate) state().mode = mode;
}

int open_mode() { return state().mode; }

void openbas(FileStatus& status) {
  PartBaseState& g = state();
  // An open file is kept as it is, even when modbas has since chosen another mode.
  if (g.part_open) {
    status = 0;
    return;
  }
  std::string path;
  FileStatus st = zone_file_name(PartBase::kEntityFile, path);
  if (st != 0) {
    status = st;
    return;
  }
  int unit = 0;
  fb_unit(unit, st);
  if (st != 0) {
    status = st;
    return;
  }
  if (file_present(path)) {
    g.io = 0;
    fb_open_direct_x(unit, path, g.mode, PartBase::kEntityLayout, g.io);
    if (g.io != 0) {
      status = g.io;  // nothing kept: no later read takes another file's unit for this one
      return;
    }
    float rec[kEntityFields];
    st = read_floats(unit, 1, rec, kEntityFields);
    if (st == 0) {
      const int n = field_int(rec[0]);
      // A count smaller than the header, or larger than the file really holds, is refused before
      // any loop relies on it.
      if (n < kHeaderRecords || n > unit_record_count(unit)) st = ZF_READ;
      g.n = n;
    }
    if (st != 0) {
      abandon(unit);
      forget_part_base();
      status = st;
      return;
    }
  } else {
    // Reading does not create files: a missing file gives status 1, and the point bases follow the
    // same rule.
    if (g.mode == kModeRead) {
      status = 1;
      return;
    }
    g.io = 0;
    fb_open_direct_x(unit, path, kModeCreate, PartBase::kEntityLayout, g.io);
    if (g.io != 0) {
      status = g.io;
      return;
    }
    const float zero[kEntityFields] = {};
    // The header records are first written in ascending order as zeros; record 1 is then rewritten
    // with the count. A new file therefore starts with no entities and with every last used number
    // at 0.
    for (int r = 1; r <= kHeaderRecords && st == 0; ++r)
      st = write_floats(unit, r, zero, kEntityFields);
    if (st == 0) {
      float first[kEntityFields] = {};
      first[0] = float(kHeaderRecords);
      st = write_floats(unit, 1, first, kEntityFields);
    }
    if (st != 0) {
      abandon(unit);
      forget_part_base();
      status = st;
      return;
    }
    g.n = kHeaderRecords;
  }
  g.part_unit = unit;
  g.part_open = true;
  g.kind1 = 0;
  g.kind2 = 0;
  // The counts by kind are recomputed from the entities instead of being taken from the header;
  // crent later writes these recomputed values back.
  for (int r = kFirstEntity; r <= g.n; ++r) {
    float rec[kEntityFields];
    st = read_floats(unit, r, rec, kEntityFields);
    if (st != 0) {
      abandon(unit);
      forget_part_base();
      status = st;
      return;
    }
    const int kind = field_int(rec[0]);
    if (kind == 1) ++g.kind1;
    if (kind == 2) ++g.kind2;
  }
  status = 0;
}

// record receives n unchanged even when the open fails, so the status must be checked first.
void ouvbas(int n, int& record, FileStatus& status) {
  openbas(status);
  record = n;
}

void openb(int k, FileStatus& status) {
  if (!is_base(k)) {
    status = ZF_BADUNIT;
    return;
  }
  PartBaseState& g = state();
  BaseSlot& b = slot(k);
  if (b.open) {
    status = 0;
    return;
  }
  std::string path;
  FileStatus st = zone_file_name(PartBase::file(k), path);
  if (st != 0) {
    status = st;
    return;
  }
  int unit = 0;
  fb_unit(unit, st);
  if (st != 0) {
    status = st;
    return;
  }
  // Undoes a partial open completely, so that a later call tries again instead of finding a slot
  // marked open.
  auto fail = [&](FileStatus code) {
    abandon(unit);
    b.open = false;
    b.unit = 0;
    b.last = 0;
    status = code;
  };
  if (file_present(path)) {
    g.io = 0;
    fb_open_direct_x(unit, path, g.mode, PartBase::layout(k), g.io);
    if (g.io != 0) {
      status = g.io;  // not open, no unit kept
      return;
    }
    // The slot must be filled before the checks below, because ajpt and eccpt work through it.
    b.unit = unit;
    b.open = true;
    // The box base has neither a counter in the header nor list markers, so there is nothing more
    // to check.
    if (k == kBaseDim) {
      status = 0;
      return;
    }
    int last = 0;
    // Reads the header of the entity file, opening that file in the current mode if necessary; its
    // failure also fails this open.
    licpt(k, last, st);
    if (st != 0) return fail(st);
    if (last < 0) return fail(ZF_READ);
    if (last > unit_record_count(unit)) return fail(ZF_EOF);
    b.last = last;
    bool terminated = false;
    if (last >= 1) {
      float p[3];
      st = read_floats(unit, last, p, 3);
      if (st != 0) return fail(st);
      terminated = is_end(p[0]);
    }
    // The last used record must be an end marker so that the last list is closed. An empty base
    // (last 0) gets its first marker here too; in read mode the base is accepted as it stands.
    if (!terminated && g.mode != kModeRead) {
      st = ajpt(k, END_OF_LIST, END_OF_LIST, END_OF_LIST);
      if (st == 0) st = eccpt(k);
      if (st != 0) return fail(st);
    }
    status = 0;
    return;
  }
  if (g.mode == kModeRead) {
    status = 1;
    return;
  }
  g.io = 0;
  fb_open_direct_x(unit, path, kModeCreate, PartBase::layout(k), g.io);
  if (g.io != 0) {
    status = g.io;
    return;
  }
  b.unit = unit;
  b.open = true;
  b.last = 0;
  if (k != kBaseDim) {
    // A new base starts with one end marker in record 1, and eccpt replaces whatever counter the
    // header held for an earlier file.
    st = ajpt(k, END_OF_LIST, END_OF_LIST, END_OF_LIST);
    if (st == 0) st = eccpt(k);
    if (st != 0) return fail(st);
  }
  status = 0;
}

void openbv(FileStatus& status) { openb(kBaseVisu, status); }
void openbb(FileStatus& status) { openb(kBaseUsib, status); }
void openbs(FileStatus& status) { openb(kBaseUsis, status); }
void openbf(FileStatus& status) { openb(kBaseFace, status); }
void openbd(FileStatus& status) { openb(kBaseDim, status); }

void ferbv(FileStatus& status) { status = close_base(kBaseVisu); }
void ferbb(FileStatus& status) { status = close_base(kBaseUsib); }
void ferbs(FileStatus& status) { status = close_base(kBaseUsis); }
void ferbf(FileStatus& status) { status = close_base(kBaseFace); }
void ferbd(FileStatus& status) { status = close_base(kBaseDim); }

FileStatus ferbas() {
  PartBaseState& g = state();
  if (!g.part_open) return 0;
  FileStatus st = fb_close(g.part_unit);
  const UnitState* u = fb_state(g.part_unit);
  // If the unit is still open the state is kept, so that ferbas can be called again.
  if (u && u->is_open()) return st;
  forget_part_base();
  return st;
}

// Closes every base and the entity file even after an error, and returns the first error met.
FileStatus ferall() {
  FileStatus first = 0;
  for (int k = kBaseVisu; k <= kBaseDim; ++k) {
    FileStatus st = close_base(k);
    if (first == 0) first = st;
  }
  FileStatus st = ferbas();
  if (first == 0) first = st;
  return first;
}

// ---- Entity records ----------------------------------------------------------------------

void lirbas(int n, float values[kEntityFields], FileStatus& status) {
  // Opens the entity file on first use in the current mode, so callers need not call openbas
  // themselves.
  PartBaseState& g = state();
  if (!g.part_open) {
    FileStatus st = 0;
    openbas(st);
    if (st != 0) {
      status = st;
      return;
    }
  }
  // Checked against the records in use, header records included; outside that range the status is
  // 1 and values is untouched.
  if (n < 1 || n > g.n) {
    status = 1;
    return;
  }
  status = read_floats(g.part_unit, n, values, kEntityFields);
}

void ecrbas(int n, const float values[kEntityFields], FileStatus& status) {
  PartBaseState& g = state();
  if (!g.part_open) {
    FileStatus st = 0;
    openbas(st);
    if (st != 0) {
      status = st;
      return;
    }
  }
  if (n < 1 || n > g.n) {
    status = 1;
    return;
  }
  // Only existing records can be rewritten here; a new one is added by crent, which writes first
  // and raises the count afterwards.
  status = write_floats(g.part_unit, n, values, kEntityFields);
}

void lichp(int n, int k, int& ivalue, float& rvalue, FileStatus& status) {
  if (k < 1 || k > kEntityFields) {
    status = ZF_OVERFLOW;
    return;
  }
  float rec[kEntityFields];
  lirbas(n, rec, status);
  if (status != 0) return;
  // Field 10 is only half of a packed number, so it is combined with field 12 and clamped to int;
  // the real value is then meaningless and set to 0.
  if (k == 10) {
    ivalue = clamp_int(unpack(rec[9], rec[11]));
    rvalue = 0.0f;
  } else {
    ivalue = field_int(rec[k - 1]);
    rvalue = rec[k - 1];
  }
}

// Reads the whole record, changes one field and writes it all back, so the other fields survive.
// For k = 10 it leaves field 12 alone; a packed number goes through ecchp10.
void ecchp(int n, int k, float value, FileStatus& status) {
  if (k < 1 || k > kEntityFields) {
    status = ZF_OVERFLOW;
    return;
  }
  float rec[kEntityFields];
  lirbas(n, rec, status);
  if (status != 0) return;
  rec[k - 1] = value;
  ecrbas(n, rec, status);
}

void ecchp10(int n, float high, float low, FileStatus& status) {
  float rec[kEntityFields];
  lirbas(n, rec, status);
  if (status != 0) return;
  // Both halves change in a single record write, so an entity does not end up with a new high part
  // beside an old low one.
  rec[9] = high;
  rec[11] = low;
  ecrbas(n, rec, status);
}

namespace {
void lichp_int(int n, int k, int& value, FileStatus& status) {
  float r = 0.0f;
  lichp(n, k, value, r, status);
}
}  // namespace

void lichp3(int n, int& value, FileStatus& status) { lichp_int(n, 3, value, status); }
void lichp4(int n, int& value, FileStatus& status) { lichp_int(n, 4, value, status); }
void lichp5(int n, int& value, FileStatus& status) { lichp_int(n, 5, value, status); }
void lichp6(int n, int& value, FileStatus& status) { lichp_int(n, 6, value, status); }
void lichp8(int n, int& value, FileStatus& status) { lichp_int(n, 8, value, status); }
void lichp9(int n, int& value, FileStatus& status) { lichp_int(n, 9, value, status); }
void lichp10(int n, int& value, FileStatus& status) { lichp_int(n, 10, value, status); }
void lichp11(int n, int& value, FileStatus& status) { lichp_int(n, 11, value, status); }
void lichp7(int n, float& value, FileStatus& status) {
  int i = 0;
  lichp(n, 7, i, value, status);
}
void ecchp3(int n, int value, FileStatus& status) { ecchp(n, 3, float(value), status); }
void ecchp4(int n, int value, FileStatus& status) { ecchp(n, 4, float(value), status); }
void ecchp5(int n, int value, FileStatus& status) { ecchp(n, 5, float(value), status); }
void ecchp6(int n, int value, FileStatus& status) { ecchp(n, 6, float(value), status); }
void ecchp7(int n, float value, FileStatus& status) { ecchp(n, 7, value, status); }

// Reads one field of the header record. With a base number as k it gives the last used record of
// that base, as openb needs.
void licpt(int k, int& value, FileStatus& status) {
  if (k < 1 || k > kEntityFields) {
    status = ZF_OVERFLOW;
    return;
  }
  float rec[kEntityFields];
  lirbas(1, rec, status);
  if (status != 0) return;
  value = k == 10 ? clamp_int(unpack(rec[9], rec[11])) : field_int(rec[k - 1]);
}

void crent(int kind, int& entity, FileStatus& status) {
  PartBaseState& g = state();
  status = 1;
  if (!g.part_open) {
    // Selects update mode for this open and leaves it selected. A file already open for reading
    // stays so, and the write below then returns ZF_BADMODE.
    modbas(kModeUpdate);
    FileStatus st = 0;
    openbas(st);
    if (st != 0) {
      status = st;
      return;
    }
  }
  if (kind != 1 && kind != 2) {
    platform::write_stdout("Unknown entity type \n");
    status = 1;
    return;
  }
  const int n = g.n + 1;
  float rec[kEntityFields] = {};
  rec[0] = float(kind);
  // Written directly, since ecrbas refuses a number above g.n. The count is raised only once this
  // succeeds, so a failed write leaves the state unchanged.
  FileStatus st = write_floats(g.part_unit, n, rec, kEntityFields);
  if (st != 0) {
    status = st;
    return;
  }
  g.n = n;
  if (kind == 1) ++g.kind1;
  else ++g.kind2;
  entity = n;
  float first[kEntityFields];
  // The header is read back before the update so that the last used numbers of the point bases are
  // preserved. If this or the write fails, entity is already set and the counts in memory already
  // include it.
  lirbas(1, first, st);
  if (st != 0) {
    status = st;
    return;
  }
  first[0] = float(g.n);
  first[1] = float(g.kind1);
  first[2] = float(g.kind2);
  ecrbas(1, first, st);
  status = st;
}

namespace {

// Sets field k of every entity of group g, then closes basepart.bas and basedim.bas.
FileStatus set_group_field(int group, int k, float value) {
  modbas(kModeUpdate);
  int n = 0;
  FileStatus first = read_entity_count(n);
  if (first != 0) return first;
  for (int r = kFirstEntity; r <= n; ++r) {
    EntityRecord e;
    FileStatus st = 0;
    lirbas(r, e.field, st);
    if (st == 0 && e.group() == group) {
      e.field[k - 1] = value;
      ecrbas(r, e.field, st);
    }
    if (first == 0) first = st;
  }
  // Closing stores the last pending record. Entity and box units obtained earlier are no longer
  // valid after this call; the next access reopens the files.
  FileStatus st = ferbas();
  if (first == 0) first = st;
  st = close_base(kBaseDim);
  if (first == 0) first = st;
  return first;
}

}  // namespace

FileStatus ecgrp7(int g, float value) { return set_group_field(g, 7, value); }
FileStatus ecgrp3(int g, int state) { return set_group_field(g, 3, float(state)); }
FileStatus etgrp3(int g) { return ecgrp3(g, 3); }
FileStatus etgrp1(int g) { return ecgrp3(g, 1); }

// ---- Point bases -------------------------------------------------------------------------

void lidern(int k, int& value) { value = is_point_base(k) ? slot(k).last : 0; }

void incder(int k, int& value) {
  if (!is_point_base(k)) {
    value = 0;
    return;
  }
  // Moves the counter without writing a record, so a following ajpt writes after the number handed
  // out here.
  value = ++slot(k).last;
}

void unibas(int k, int& unit) { unit = is_base(k) && slot(k).open ? slot(k).unit : 0; }

// Unlike the entity and box routines this does not open the base: openb must come first. The
// record is checked against the records in the file, not against last, and x, y, z change only on
// success.
void lipt(int k, int r, float& x, float& y, float& z, FileStatus& status) {
  if (!is_point_base(k)) {
    status = ZF_BADUNIT;
    return;
  }
  const BaseSlot& b = slot(k);
  if (!b.open) {
    status = ZF_NOTOPEN;
    return;
  }
  float p[3] = {x, y, z};
  status = read_floats(b.unit, r, p, 3);
  if (status == 0) {
    x = p[0];
    y = p[1];
    z = p[2];
  }
}

void liptv(int r, float& x, float& y, float& z, FileStatus& status) { lipt(kBaseVisu, r, x, y, z, status); }
void liptb(int r, float& x, float& y, float& z, FileStatus& status) { lipt(kBaseUsib, r, x, y, z, status); }
void lipts(int r, float& x, float& y, float& z, FileStatus& status) { lipt(kBaseUsis, r, x, y, z, status); }
void liptf(int r, float& x, float& y, float& z, FileStatus& status) { lipt(kBaseFace, r, x, y, z, status); }

FileStatus ajpt(int k, float x, float y, float z) {
  if (!is_point_base(k)) return ZF_BADUNIT;
  BaseSlot& b = slot(k);
  if (!b.open) return ZF_NOTOPEN;
  if (b.last == std::numeric_limits<int>::max()) return ZF_OVERFLOW;
  const float p[3] = {x, y, z};
  bool started = false;
  FileStatus st = write_floats(b.unit, b.last + 1, p, 3, &started);
  // The counter follows the started record even if putting the floats failed, because that record
  // now exists in the file. The header is not touched until eccpt.
  if (started) ++b.last;
  return st;
}

FileStatus ajptv(float x, float y, float z) { return ajpt(kBaseVisu, x, y, z); }
FileStatus ajptb(float x, float y, float z) { return ajpt(kBaseUsib, x, y, z); }
FileStatus ajpts(float x, float y, float z) { return ajpt(kBaseUsis, x, y, z); }
FileStatus ajptf(float x, float y, float z) { return ajpt(kBaseFace, x, y, z); }

// The marker closes the preceding list before the new one starts. In a new base, where last is 1,
// the marker goes to record 2 and the entity receives start 3, where the next ajpt writes.
void debls(int n, int k, FileStatus& status) {
  FileStatus st = ajpt(k, END_OF_LIST, END_OF_LIST, END_OF_LIST);
  if (st != 0) {
    status = st;
    return;
  }
  // Reached only after ajpt has accepted k, which makes the slot access valid. If storing the
  // start fails, the marker has still been appended.
  const std::int64_t start = std::int64_t(slot(k).last) + 1;
  if (k == kBaseUsis) {
    float high = 0.0f, low = 0.0f;
    codrec(start, high, low);
    ecchp10(n, high, low, status);
  } else {
    ecchp(n, k, float(start), status);
  }
}

void deblsv(int n, FileStatus& status) { debls(n, kBaseVisu, status); }
void deblsb(int n, FileStatus& status) { debls(n, kBaseUsib, status); }
void deblss(int n, FileStatus& status) { debls(n, kBaseUsis, status); }
void deblsf(int n, FileStatus& status) { debls(n, kBaseFace, status); }

// Saves the last used number to the header so that the next openb finds the appended points. The
// record is read first to keep the counts and the numbers of the other bases.
FileStatus eccpt(int k) {
  if (!is_point_base(k)) return ZF_BADUNIT;
  float rec[kEntityFields];
  FileStatus st = 0;
  lirbas(1, rec, st);
  if (st != 0) return st;
  const int last = slot(k).last;
  if (k == kBaseUsis) {
    codrec(last, rec[9], rec[11]);
  } else {
    rec[k - 1] = float(last);
  }
  ecrbas(1, rec, st);
  return st;
}

FileStatus eccptv() { return eccpt(kBaseVisu); }
FileStatus eccptb() { return eccpt(kBaseUsib); }
FileStatus eccpts() { return eccpt(kBaseUsis); }
FileStatus eccptf() { return eccpt(kBaseFace); }

// Opens the box base on demand; box is left unchanged when the open or the read fails.
void lidim(int n, Box6& box, FileStatus& status) {
  BaseSlot& b = slot(kBaseDim);
  if (!b.open) {
    FileStatus st = 0;
    openb(kBaseDim, st);
    if (st != 0) {
      status = st;
      return;
    }
  }
  float v[6];
  status = read_floats(b.unit, n, v, 6);
  if (status == 0) box = Box6{v[0], v[1], v[2], v[3], v[4], v[5]};
}

void ecdim(int n, const Box6& box, FileStatus& status) {
  BaseSlot& b = slot(kBaseDim);
  if (!b.open) {
    FileStatus st = 0;
    openb(kBaseDim, st);
    if (st != 0) {
      status = st;
      return;
    }
  }
  if (n < 1) {
    status = ZF_EOF;
    return;
  }
  FileStatus first = 0;
  // Record n of the box base belongs to entity n: an empty box sets that entity's state to 2. The
  // box is written in either case, and an error from the state change takes precedence in the
  // status.
  if (std::fabs(box.xmin) > kEmptyBoxLimit) ecchp3(n, 2, first);
  const float v[6] = {box.xmin, box.xmax, box.ymin, box.ymax, box.zmin, box.zmax};
  FileStatus st = write_floats(b.unit, n, v, 6);
  status = first != 0 ? first : st;
}

const char* PartBase::file(int base) {
  switch (base) {
    case kBaseVisu: return "basevisu.bas";
    case kBaseUsib: return "baseusib.bas";
    case kBaseUsis: return "baseusis.bas";
    case kBaseFace: return "baseface.bas";
    default: return "basedim.bas";
  }
}

// Boxes take six reals per record and points three, matching the lengths passed to the read and
// write helpers.
const char* PartBase::layout(int base) { return base == kBaseDim ? "6R" : "3R"; }

}  // namespace zonedata
