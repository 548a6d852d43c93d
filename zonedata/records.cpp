// Record files: the unit table, opening, closing, the exit handler and file deletion.
#include <algorithm>
#include <new>
#include <string>

#include "core/fixed_text.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "zonedata/record_layout.h"
#include "zonedata/records.h"

ZLM_IDENT("records.cpp ZLM")

namespace zonedata {

using namespace core;

namespace {

// Process-wide state: the unit table and the current unit (plain pointers: nothing here is
// destroyed at process end before the exit handler has run).
UnitBlock* g_table = nullptr;
int g_current_unit = 0;
// Points into a block of g_table, so it must be cleared whenever the blocks are deleted.
UnitState* g_current = nullptr;

// The typed flag and the title of new headers.
constexpr std::uint8_t kTypedFlag = 1;

std::string_view trim_name(std::string_view text) {
  return core::trimmed(text.data(), int(text.size()));
}

// A name longer than a record-file name holds is refused (ZF_BADMODE); the warning names it
// whole, so that a zone folder of too long a path is told for what it is.
void name_too_long(std::string_view name) {
  core::warning(core::format("Name too long (%zu characters, at most %d): '%.*s'", name.size(), kMaxName,
                             int(name.size()), name.data()));
}

// Releases what an open unit holds and marks it not open.
void release(UnitState& u) {
  // Mode, name, header and status stay as they are, so the last error can still be looked up after
  // a close.
  u.buffer.reset();
  u.buffer_size = 0;
  u.record_template.reset();
  u.flags = 0;
  // This points at a variable of the caller that may be gone by the next call.
  u.caller_status = nullptr;
  u.on_block = false;
}

// Closes a stream that an open left behind after a failure.
FileStatus open_failed(UnitState& u, FileStatus code, FileStatus& status) {
  // The result of this close is dropped because the code of the first failure is what the caller
  // needs. As release clears caller_status, the status is set through the reference instead of
  // fb_fail.
  if (u.stream.is_open()) u.stream.close();
  release(u);
  u.status = code;
  status = code;
  return code;
}

}  // namespace

// ---- Unit table --------------------------------------------------------------------------

UnitBlock* fb_block(int base) {
  // Blocks are neither moved nor freed before fb_atexit, so a UnitState pointer stays valid until
  // then.
  for (UnitBlock* b = g_table; b; b = b->next)
    if (b->base == base) return b;
  UnitBlock* b = new (std::nothrow) UnitBlock;
  if (!b) return nullptr;
  b->base = base;
  bool first = g_table == nullptr;
  b->next = g_table;
  g_table = b;
  // The first block of a table registers the exit handler (again, for a table created after
  // the previous one was released).
  if (first) platform::at_exit(fb_atexit);
  return b;
}

// Unit 16 gives base 0 and slot 15, unit 17 base 16 and slot 0. Asking for a state creates the
// block when it is missing, so a non-null result does not mean that the unit is open.
UnitState* fb_state(int unit) {
  if (unit < 1) return nullptr;
  int base = ((unit - 1) / kUnitsPerBlock) * kUnitsPerBlock;
  UnitBlock* b = fb_block(base);
  if (!b) return nullptr;
  return &b->units[unit - 1 - base];
}

// Takes the first unit that is not open, searching the newest block first: with blocks 0 and 16
// present, 17 is offered before 1. The number is not reserved, so a second call before it is
// opened returns the same one.
int fb_new_unit() {
  if (!g_table && !fb_block(0)) return ZF_NOMEM;
  for (UnitBlock* b = g_table; b; b = b->next)
    for (int i = 0; i < kUnitsPerBlock; ++i)
      if (!b->units[i].is_open()) return b->base + i + 1;
  // With every present block full, the next unused base above 0 is taken: blocks 0 and 16 full
  // give base 32 and unit 33.
  for (int base = kUnitsPerBlock;; base += kUnitsPerBlock) {
    bool used = false;
    for (UnitBlock* b = g_table; b; b = b->next)
      if (b->base == base) used = true;
    if (used) {
      // Stops well before the step of the loop could overflow an int.
      if (base > std::numeric_limits<int>::max() - 2 * kUnitsPerBlock) return ZF_NOMEM;
      continue;
    }
    if (!fb_block(base)) return ZF_NOMEM;
    return base + 1;
  }
}

// The status address is kept, not copied, so the variable must live until another call replaces it
// or the unit is released.
void fb_make_current(int unit, UnitState* state, FileStatus* status) {
  g_current_unit = unit;
  g_current = state;
  if (state) state->caller_status = status;
}

UnitState* fb_current() { return g_current; }

FileStatus fb_fail(UnitState& u, FileStatus code) {
  u.status = code;
  if (u.caller_status) *u.caller_status = code;
  return code;
}

// A number without a state leaves the current unit as it was, while a unit that is not open
// becomes current all the same, so that fb_fail reaches the caller's status. On success the status
// is not touched.
UnitState* fb_opened_unit(int unit, FileStatus& status) {
  UnitState* u = fb_state(unit);
  if (!u) {
    status = ZF_BADUNIT;
    return nullptr;
  }
  fb_make_current(unit, u, &status);
  if (!u->is_open()) {
    fb_fail(*u, ZF_NOTOPEN);
    return nullptr;
  }
  return u;
}

bool UnitState::reserve(int n) {
  if (n <= buffer_size) return true;
  // Doubles the buffer, between 128 bytes and 32768, unless n asks for more: from 128 bytes, n =
  // 200 gives 256 and n = 300 gives 300. The new tail is zeroed.
  int size = std::max(n, std::min(std::max(buffer_size * 2, kMinBuffer), kMaxBody + 1));
  std::unique_ptr<char[]> b(new (std::nothrow) char[std::size_t(size)]);
  if (!b) return false;
  if (buffer_size > 0) std::memcpy(b.get(), buffer.get(), std::size_t(buffer_size));
  std::memset(b.get() + buffer_size, 0, std::size_t(size - buffer_size));
  buffer = std::move(b);
  buffer_size = size;
  // A direct unit's capacity stays at its record size. While a unit is still being opened this
  // does not apply either, which is why the open functions set capacity themselves.
  if (is_open() && sequential()) capacity = size;
  return true;
}

bool fb_read_exact(UnitState& u, void* dst, std::size_t n) {
  return u.stream.read(dst, n) == (long long)n;
}

// ---- Headers -----------------------------------------------------------------------------

FileStatus fb_read_header(UnitState& u) {
  // Read at the stream's current position, so this has to come before anything moves the stream
  // off the start of the file. The unit's header is replaced only after a successful decode.
  char bytes[kFileHeaderSize];
  if (!fb_read_exact(u, bytes, kFileHeaderSize)) return ZF_READ;
  bool foreign = false;
  RecordFileHeader h;
  if (FileStatus st = decode_file_header(bytes, h, foreign); st != 0) return st;
  u.header = h;
  // Set or cleared each time, as later encoding and decoding on this unit follows the flag.
  if (foreign) u.flags |= kUnitForeign;
  else u.flags &= ~unsigned(kUnitForeign);
  return 0;
}

namespace {
RecordFileHeader fresh_header(std::uint8_t kind) {
  RecordFileHeader h;
  h.kind = kind;
  h.typed = kTypedFlag;
  return h;
}
}  // namespace

FileStatus fb_new_header_seq(UnitState& u) {
  // A new file is always written in this host's order, whatever the unit held before.
  u.flags &= ~unsigned(kUnitForeign);
  u.header = fresh_header(1);
  char bytes[kFileHeaderSize];
  encode_file_header(u.header, false, bytes);
  u.stream.seek(0);
  if (!u.stream.write(bytes, kFileHeaderSize)) return ZF_WRITE;
  return 0;
}

FileStatus fb_new_header_direct(UnitState& u) {
  u.flags &= ~unsigned(kUnitForeign);
  u.header = fresh_header(0);
  // For the layout "3R2I" the descriptor is "003R 002I ", 10 characters, so the data start is 160
  // + 10 + 1 = 171 and the first record goes to 171 + 128 = 299.
  if (u.typed()) u.header.data_start += u.descriptor.length + 1;
  u.header.last = u.header.data_start + kHeaderBlockSize;
  char bytes[kFileHeaderSize];
  encode_file_header(u.header, false, bytes);
  u.stream.seek(0);
  if (!u.stream.write(bytes, kFileHeaderSize)) return ZF_WRITE;
  // The extra byte is the closing NUL, which check_direct compares as well.
  if (u.typed() && !u.stream.write(u.descriptor.text, std::size_t(u.descriptor.length) + 1))
    return ZF_WRITE;
  char block[kHeaderBlockSize] = {};
  if (!u.stream.write(block, kHeaderBlockSize)) return ZF_WRITE;
  return 0;
}

// Unlike the new headers, this one is encoded in the file's own order. It leaves the stream behind
// the header, not at the unit's position, so a caller that goes on using the file must seek again.
FileStatus fb_save_header(UnitState& u) {
  u.header.one_a = 1;
  u.header.one_b = 1;
  char bytes[kFileHeaderSize];
  encode_file_header(u.header, u.foreign(), bytes);
  u.stream.seek(0);
  if (!u.stream.write(bytes, kFileHeaderSize)) return ZF_WRITE;
  if (!u.sequential() && u.typed() &&
      !u.stream.write(u.descriptor.text, std::size_t(u.descriptor.length)))
    return ZF_WRITE;
  return 0;
}

// ---- Opening -----------------------------------------------------------------------------

namespace {

constexpr unsigned kRb = platform::open_read;
// Without the create flag: a missing file makes the open fail, and fb_open_direct relies on that
// to choose between using a file and making one.
constexpr unsigned kRPlusB = platform::open_read | platform::open_write;
constexpr unsigned kWPlusB =
    platform::open_read | platform::open_write | platform::open_create | platform::open_truncate;

// Steps common to both kinds up to the mode check. Returns the unit's state, or null with
// the status set.
UnitState* open_common(int& unit, std::string_view name, int mode, FileStatus& status) {
  // Unit 0 asks for a free number, which goes back to the caller through the reference even if the
  // open fails later on.
  if (unit == 0) unit = fb_new_unit();
  UnitState* u = unit >= 1 ? fb_state(unit) : nullptr;
  if (!u) {
    status = ZF_BADUNIT;
    return nullptr;
  }
  fb_make_current(unit, u, &status);
  // A unit in use keeps its file and position; only its status and status location change.
  if (u->is_open()) {
    u->status = ZF_OPEN;
    status = ZF_OPEN;
    return nullptr;
  }
  // The copy has no length check: both callers have already limited the name to kMaxName, and the
  // zero fill supplies the NUL.
  std::memset(u->name, 0, sizeof u->name);
  std::memcpy(u->name, name.data(), name.size());
  // Only the low byte counts, so a mode of 258 is taken as 2.
  u->mode = std::uint8_t(mode & 0xFF);
  if (u->mode < 1 || u->mode > 3) {
    u->status = ZF_BADMODE;
    status = ZF_BADMODE;
    return nullptr;
  }
  // release leaves the cursors, group state and record headers of the previous file behind, so
  // they are reset here.
  u->flags = 0;
  u->on_block = false;
  u->group = 'X';
  u->group_count = 0;
  u->cursor = 0;
  u->desc_cursor = 0;
  u->current = RecordHeader{};
  u->next = RecordHeader{};
  return u;
}

// The open succeeded.
void open_done(UnitState& u, FileStatus& status) {
  u.status = 0;
  status = 0;
  u.flags &= ~unsigned(kUnitPending);
  u.flags |= kUnitOpen;
}

// A sequential file's header must agree with the file it heads: the count and the offsets
// it gives are used to find and append records.
bool sane_seq_header(const RecordFileHeader& h, std::int64_t size) {
  // A size of -1, when the host cannot tell it, fails here because data_start exceeds it.
  if (h.count < 0 || h.data_start < kFileHeaderSize || h.data_start > size) return false;
  // Every record takes at least its 4-byte header.
  if (std::int64_t(h.count) > (size - h.data_start) / kRecordHeaderSize) return false;
  // The sum is in 64 bits because last may be close to the 32-bit limit. Without records last is
  // not checked, and fb_open_seq does not use it then.
  if (h.count > 0 &&
      (h.last < h.data_start || std::int64_t(h.last) + kRecordHeaderSize > size))
    return false;
  return true;
}

// A direct file's header: its records must lie within the file.
bool sane_direct_header(const RecordFileHeader& h, int record_size, std::int64_t size) {
  if (h.count < 0 || h.data_start < kFileHeaderSize) return false;
  std::int64_t end = std::int64_t(h.data_start) + kHeaderBlockSize +
                     std::int64_t(h.count) * record_size;
  // The second limit keeps the end within the 32-bit fields that hold offsets, and makes the
  // 32-bit position sum in fb_open_direct fit.
  return end <= size && end <= std::numeric_limits<std::int32_t>::max();
}

bool new_buffer(UnitState& u, int size) {
  // Dropping the old buffer first means nothing is copied from it and the new one is zeroed
  // throughout.
  u.buffer.reset();
  u.buffer_size = 0;
  return u.reserve(size);
}

}  // namespace

void fb_open_seq(int& unit, std::string_view name_arg, int mode, FileStatus& status) {
  std::string_view name = trim_name(name_arg);
  // Checked before open_common, so the unit and its number are left alone.
  if (name.size() > std::size_t(kMaxName)) {
    name_too_long(name);
    status = ZF_BADMODE;
    return;
  }
  UnitState* up = open_common(unit, name, mode, status);
  if (!up) return;
  UnitState& u = *up;
  u.descriptor.clear();
  u.record_template.reset();
  u.record_size = 0;
  std::string path(name);

  if (u.mode == kModeRead || u.mode == kModeUpdate) {
    if (path.empty() || !u.stream.open(path, u.mode == kModeRead ? kRb : kRPlusB)) {
      open_failed(u, ZF_NOTFOUND, status);
      return;
    }
    // Taken before anything is written, as host_size does not count buffered writes.
    std::int64_t size = u.stream.host_size();
    if (FileStatus st = fb_read_header(u); st != 0) {
      open_failed(u, st, status);
      return;
    }
    if (!u.sequential()) {
      open_failed(u, ZF_BADMODE, status);
      return;
    }
    if (!sane_seq_header(u.header, size)) {
      open_failed(u, ZF_READ, status);
      return;
    }
    if (!new_buffer(u, kMinBuffer)) {
      open_failed(u, ZF_NOMEM, status);
      return;
    }
    u.capacity = kMinBuffer;
    u.cursor = 0;
    if (u.mode == kModeRead) {
      u.position = u.header.data_start;
      u.record = 0;
      // The first record's header is read ahead into next, and the stream then goes back to it. A
      // file that ends at its data start has no header there and gives ZF_READ.
      char rh[kRecordHeaderSize];
      u.stream.seek(u.header.data_start);
      if (!fb_read_exact(u, rh, kRecordHeaderSize)) {
        open_failed(u, ZF_READ, status);
        return;
      }
      u.next = decode_record_header(rh, u.foreign());
      u.stream.seek(u.header.data_start);
      u.current = RecordHeader{};
      u.io = kIoRead;
    } else {
      // Update mode goes to the end, ready to append. With the last header at 200 and a body of 36
      // bytes, the position becomes 200 + 4 + 36 = 240.
      u.position = u.header.last;
      u.record = u.header.count;
      u.stream.seek(u.position);
      if (u.header.count > 0) {
        char rh[kRecordHeaderSize];
        if (!fb_read_exact(u, rh, kRecordHeaderSize)) {
          open_failed(u, ZF_READ, status);
          return;
        }
        RecordHeader last = decode_record_header(rh, u.foreign());
        // The last record must end within the file.
        if (last.length < 0 ||
            std::int64_t(u.position) + kRecordHeaderSize + last.length > size) {
          open_failed(u, ZF_READ, status);
          return;
        }
        u.current = last;
        // An appended record must store the body length of the one before it, so that length is
        // kept in next.previous.
        u.next = RecordHeader{0, last.length};
        u.position += kRecordHeaderSize + last.length;
        u.stream.seek(u.position);
      } else {
        // header.last was not checked for a file without records, so the data start is used.
        u.position = u.header.data_start;
        u.stream.seek(u.position);
        u.current = RecordHeader{};
        u.next = RecordHeader{};
      }
      u.io = kIoRead;
    }
  } else {  // create
    if (path.empty() || !u.stream.open(path, kWPlusB)) {
      open_failed(u, ZF_NOTFOUND, status);
      return;
    }
    if (FileStatus st = fb_new_header_seq(u); st != 0) {
      open_failed(u, st, status);
      return;
    }
    u.position = kFileHeaderSize;
    u.record = 0;
    if (!new_buffer(u, kMinBuffer)) {
      open_failed(u, ZF_NOMEM, status);
      return;
    }
    u.capacity = kMinBuffer;
    u.current = RecordHeader{};
    u.next = RecordHeader{};
    u.io = kIoWrite;
  }
  u.group = 'X';
  u.group_count = 0;
  open_done(u, status);
}

namespace {

// Reads and checks the header, kind and stored descriptor of an existing direct file.
FileStatus check_direct(UnitState& u, int record_size) {
  // The checks run in a fixed order: magic, kind, descriptor, then size. The size check uses the
  // record size of the caller's layout, which describes the file only once the descriptors have
  // matched.
  std::int64_t size = u.stream.host_size();
  if (FileStatus st = fb_read_header(u); st != 0) return st;
  if (u.sequential()) return ZF_BADMODE;
  if (u.typed()) {
    // The full 64 bytes can be read even for a short descriptor, because the 128-byte header block
    // follows it.
    char stored[kDescriptorBuffer];
    if (!fb_read_exact(u, stored, kDescriptorBuffer)) return ZF_READ;
    // The NUL is compared too, so a layout of "003R " does not match a file that holds "003R 002I
    // ".
    if (std::memcmp(stored, u.descriptor.text, std::size_t(u.descriptor.length) + 1) != 0)
      return ZF_TYPE;
  }
  if (!sane_direct_header(u.header, record_size, size)) return ZF_READ;
  return 0;
}

}  // namespace

void fb_open_direct(int& unit, std::string_view name_arg, int mode, std::string_view layout,
                    FileStatus& status) {
  std::string_view name = trim_name(name_arg);
  if (name.size() > std::size_t(kMaxName)) {
    name_too_long(name);
    status = ZF_BADMODE;
    return;
  }
  RecordDescriptor descriptor;
  int record_size = 0;
  // A bad layout is refused before the unit or the file is touched.
  if (parse_direct_layout(trim_name(layout), descriptor, record_size) != 0) {
    status = ZF_SYNTAX;
    return;
  }
  UnitState* up = open_common(unit, name, mode, status);
  if (!up) return;
  UnitState& u = *up;
  u.descriptor = descriptor;
  u.record_size = record_size;
  u.record_template.reset();
  std::string path(name);
  const std::int32_t rs = record_size;

  if (u.mode == kModeRead) {
    if (path.empty() || !u.stream.open(path, kRb)) {
      open_failed(u, ZF_NOTFOUND, status);
      return;
    }
    if (FileStatus st = check_direct(u, rs); st != 0) {
      open_failed(u, st, status);
      return;
    }
    u.position = u.header.data_start + kHeaderBlockSize;
    u.stream.seek(u.position);
    u.record = 0;
    u.io = kIoPositioned;
  } else {
    // Create mode deletes first so that the open below fails and a new file is made. Update mode
    // takes the same path, so it also creates a file that is missing.
    if (u.mode == kModeCreate && !path.empty() && platform::path_exists(path))
      platform::remove_file(path);  // a failure to delete is not an error
    if (!path.empty() && u.stream.open(path, kRPlusB)) {
      if (FileStatus st = check_direct(u, rs); st != 0) {
        open_failed(u, st, status);
        return;
      }
      if (u.mode == kModeUpdate) {
        // With the data start at 171 and five records of 20 bytes, the next record goes to 171 +
        // 128 + 100 = 399.
        u.position = u.header.data_start + kHeaderBlockSize + u.header.count * rs;
        u.record = u.header.count;
      } else {
        // A file that could not be deleted is used as it is, positioned on record 1.
        u.position = u.header.data_start + kHeaderBlockSize;
        u.record = 0;
      }
      u.stream.seek(u.position);
      u.io = kIoPositioned;
    } else {
      if (path.empty() || !u.stream.open(path, kWPlusB)) {
        open_failed(u, ZF_NOTFOUND, status);
        return;
      }
      if (FileStatus st = fb_new_header_direct(u); st != 0) {
        open_failed(u, st, status);
        return;
      }
      u.position = u.header.data_start + kHeaderBlockSize;
      u.record = 0;
      u.io = kIoWrite;
    }
  }

  // Record buffer and template.
  if (!new_buffer(u, std::max(rs, kMinBuffer))) {
    open_failed(u, ZF_NOMEM, status);
    return;
  }
  u.cursor = 0;
  u.desc_cursor = 0;
  // The capacity is the record size even where the buffer is larger, such as 20 of 128 bytes.
  u.capacity = rs;
  u.group = 'X';
  u.group_count = 0;
  u.record_template.reset(new (std::nothrow) char[std::size_t(std::max(rs, 1))]);
  if (!u.record_template) {
    open_failed(u, ZF_NOMEM, status);
    return;
  }
  // The template: every value of the descriptor at its type's undefined value, put through
  // the put operations (so that a foreign file gets them in its order).
  u.flags |= kUnitOpen;
  FileStatus build = 0;
  // The put operations take no unit and report through the current unit's status location, so it
  // points at a local while the template is built. A failure then ends both loops and reaches the
  // caller by way of open_failed.
  FileStatus* saved = u.caller_status;
  u.caller_status = &build;
  std::memset(u.buffer.get(), 0, std::size_t(u.buffer_size));
  int cursor = 0;
  int count = 0;
  char letter = 'X';
  // For "003R 002I " this puts three floats and two integers, 20 bytes; next_group ends the loop
  // when no group is left.
  while (build == 0 && next_group(u.descriptor.text, u.descriptor.length, cursor, count,
                                  letter) == 0) {
    for (int i = 0; i < count && build == 0; ++i) {
      switch (letter) {
        case 'L': fb_put_l(TypeLetters::kUndefinedL); break;
        case 'C': fb_put_c(std::string_view(&TypeLetters::kUndefinedC, 1)); break;
        case 'W': fb_put_w(TypeLetters::kUndefinedW); break;
        case 'I': fb_put_i(TypeLetters::kUndefinedI); break;
        case 'R': fb_put_r(TypeLetters::kUndefinedR); break;
        case 'D': fb_put_d(TypeLetters::kUndefinedD); break;
        default: build = ZF_SYNTAX; break;
      }
    }
  }
  u.caller_status = saved;
  // Taken back so that only open_done marks the unit open for good.
  u.flags &= ~unsigned(kUnitOpen);
  if (build != 0) {
    open_failed(u, build, status);
    return;
  }
  std::memcpy(u.record_template.get(), u.buffer.get(), std::size_t(rs));
  // The puts have moved the cursors and the group state; the first real record must start from the
  // beginning.
  u.cursor = 0;
  u.desc_cursor = 0;
  u.group = 'X';
  u.group_count = 0;
  open_done(u, status);
}

// ---- Closing -----------------------------------------------------------------------------

FileStatus fb_close(int unit) {
  UnitState* up = fb_state(unit);
  if (!up) return ZF_BADUNIT;
  UnitState& u = *up;
  if (!u.is_open()) return ZF_NOTOPEN;
  if (u.pending()) {
    FileStatus st = fb_flush(u);
    // The unit stays open on this failure, with its file and buffer, so the close can be called
    // again.
    if (st != 0) {
      u.status = st;
      return st;
    }
  }
  FileStatus result = 0;
  if (u.mode != kModeRead && fb_save_header(u) != 0) result = ZF_WRITE;
  // Closed even when the header could not be saved, and the unit is released in either case.
  if (!u.stream.close()) result = ZF_WRITE;
  release(u);
  // An earlier error is kept in the unit's status when the close itself succeeds.
  if (result != 0) u.status = result;
  return result;
}

FileStatus fb_close_f(int unit, FileStatus& status) {
  status = fb_close(unit);
  return status;
}

// Only looks up a number: until the unit is opened, another call may return the same one.
void fb_unit(int& unit, FileStatus& status) {
  int n = fb_new_unit();
  if (n < 1) {
    unit = 0;
    status = n < 0 ? n : ZF_NOMEM;
    return;
  }
  unit = n;
  status = 0;
}

void fb_atexit() {
  // Every unit is closed before any block is deleted, since fb_close finds its unit through the
  // table. The block is already there, so the list does not change during the walk.
  for (UnitBlock* b = g_table; b; b = b->next) {
    for (int i = 0; i < kUnitsPerBlock; ++i) {
      UnitState& u = b->units[i];
      if (!u.is_open()) continue;
      // Set before the close because fb_close writes the header; a unit open for reading does not
      // get the mark into its file.
      u.header.closed_at_exit = 1;
      fb_close(b->base + i + 1);
      if (u.is_open()) fb_close(b->base + i + 1);  // a pending record that failed to store
    }
  }
  // With the table empty, the next fb_block call registers the exit handler again.
  while (g_table) {
    UnitBlock* b = g_table;
    g_table = b->next;
    delete b;
  }
  g_current = nullptr;
  g_current_unit = 0;
}

// Shares the exit handler, so headers of writable files are marked closed at exit here too, and
// every UnitState pointer held elsewhere becomes invalid.
void fb_close_all() { fb_atexit(); }

void fb_exit() { platform::exit_process(1); }

}  // namespace zonedata
