// Record files: reading and writing records, storing the pending record, and the typed put
// and get operations on the current unit's record.
#include <algorithm>
#include <bit>
#include <limits>

#include "core/fixed_text.h"
#include "core/ident.h"
#include "zonedata/record_layout.h"
#include "zonedata/records.h"

// Moves records between a unit's buffer and its file, and values between the program and that
// buffer. A write only prepares the buffer and marks the record pending; the puts then fill it,
// and fb_flush stores it when a later record operation on the unit needs the buffer. A read brings
// a whole record into the buffer, from which the gets take values in order. Puts and gets share
// the unit's cursor and, for typed records, the group in progress, so values must be taken in the
// order and with the types in which they were put.
ZLM_IDENT("records_io.cpp ZLM")

namespace zonedata {

using namespace core;

namespace {

// Positions are kept as 32-bit values, so the write operations refuse a direct record whose end
// would lie beyond this offset.
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

// The offset of direct record n (n >= 1).
std::int64_t direct_offset(const UnitState& u, std::int64_t n) {
  // Record 1 follows the header block directly. With 12-byte records, record 3 starts at
  // data_start + 128 + 24. The 64-bit arithmetic lets callers test the result against kMaxOffset
  // before narrowing it.
  return std::int64_t(u.header.data_start) + kHeaderBlockSize +
         std::int64_t(u.record_size) * (n - 1);
}

// Reads the record at the unit's position: the header block when `block`, else the next
// record.
FileStatus read_next(UnitState& u, bool block) {
  // This test comes before the flush: a record just begun at the end has number count + 1, so
  // reading on from it gives ZF_EOF and leaves it pending.
  if (!block && u.record >= u.header.count) return fb_fail(u, ZF_EOF);
  if (u.pending()) {
    if (FileStatus st = fb_flush(u); st != 0) return fb_fail(u, st);
  }
  // After a write the stream must be repositioned before it can be read, even when the position is
  // unchanged.
  if (u.io == kIoWrite) u.stream.seek(u.position);
  if (u.sequential()) {
    char rh[kRecordHeaderSize];
    if (!fb_read_exact(u, rh, kRecordHeaderSize)) return fb_fail(u, ZF_READ);
    RecordHeader h = decode_record_header(rh, u.foreign());
    if (h.length < 0) return fb_fail(u, ZF_READ);
    u.current = h;
    // The buffer grows to the longest body met so far. The old contents are not copied because the
    // read below replaces them.
    if (h.length > u.buffer_size) {
      std::unique_ptr<char[]> b(new (std::nothrow) char[std::size_t(h.length)]);
      if (!b) return fb_fail(u, ZF_NOMEM);
      u.buffer = std::move(b);
      u.buffer_size = h.length;
      u.capacity = h.length;
    }
    if (!fb_read_exact(u, u.buffer.get(), std::size_t(h.length))) return fb_fail(u, ZF_READ);
    // The next header written after this record must carry this body's length as its previous
    // length, so it is remembered here.
    u.next = RecordHeader{0, h.length};
    u.position += kRecordHeaderSize + h.length;
    // In a sequential file record_size is the length of the record just read; get_limit uses it to
    // stop gets at the end of the body.
    u.record_size = h.length;
    u.cursor = 0;
    u.desc_cursor = 0;
    u.io = kIoRead;
    u.group = 'X';
    u.group_count = 0;
    u.on_block = false;
    // The record counts as read before its descriptor is examined, so after a ZF_SYNTAX below the
    // next read goes on with the following record.
    u.record += 1;
    if (u.typed()) {
      // The body begins with its descriptor and a NUL, within the body and the descriptor
      // buffer; a record without one has no values to get.
      const char* body = u.buffer.get();
      int n = 0;
      while (n < h.length && n < kDescriptorBuffer && body[n] != '\0') ++n;
      // Stopping short of kDescriptorBuffer keeps one byte free for the NUL stored after the copy.
      if (n >= h.length || n >= kDescriptorBuffer) {
        u.descriptor.clear();
        u.cursor = h.length;
        return fb_fail(u, ZF_SYNTAX);
      }
      std::memcpy(u.descriptor.text, body, std::size_t(n));
      u.descriptor.text[n] = '\0';
      u.descriptor.length = n;
      // Values start behind the NUL: a descriptor of 5 characters has its NUL at index 5 and its
      // first value at offset 6.
      u.cursor = n + 1;
    }
    return 0;
  } else {
    // The buffer must hold kHeaderBlockSize bytes even when the file's records are shorter, since
    // the header block is read into it too.
    int n = block ? kHeaderBlockSize : u.record_size;
    if (!fb_read_exact(u, u.buffer.get(), std::size_t(n))) return fb_fail(u, ZF_READ);
    u.position += n;
    u.cursor = 0;
    u.desc_cursor = 0;
  }
  u.io = kIoRead;
  u.group = 'X';
  u.group_count = 0;
  u.on_block = block;
  // The header block counts as record 0 and ends where record 1 starts, so a plain fb_read after
  // it delivers record 1.
  u.record = block ? 0 : u.record + 1;
  return 0;
}

// The start of a record that fb_write or fb_write_rec begins: pending set, cursors at their
// starts, no group.
void begin_record(UnitState& u) {
  // From here on the buffer belongs to a record not yet in the file; the next flush stores it,
  // whether or not any value was put.
  u.flags |= kUnitPending;
  u.cursor = 0;
  u.desc_cursor = 0;
  // 'X' stands for no group in progress. Together with a zero count it makes the first value open
  // a new group or fetch the first one of the layout.
  u.group = 'X';
  u.group_count = 0;
}

}  // namespace

// ---- Storing the pending record ----------------------------------------------------------

FileStatus fb_flush(UnitState& u) {
  // Cleared before anything is written, so a record that cannot be stored is given up rather than
  // tried again by the next operation.
  u.flags &= ~unsigned(kUnitPending);
  // A write may begin exactly where the last read ended without any seek, so the change from
  // reading to writing is made here.
  if (u.io == kIoRead) u.stream.seek(u.position);
  if (u.sequential()) {
    // A sequential record is as long as the values put into it; the cursor is its data length.
    int data = u.cursor;
    int body = data;
    if (u.typed()) {
      // The last group is still open, because put_slot closes a group only when another letter
      // arrives or it is full. Without this step its values would be missing from the descriptor.
      if (u.group != 'X' && u.group_count > 0) {
        if (u.descriptor.append_group(u.group_count, u.group) != 0) {
          u.group = 'X';
          u.group_count = 0;
          return ZF_SYNTAX;
        }
      }
      u.group = 'X';
      u.group_count = 0;
      // Three floats with a descriptor of length 5 make a body of 12 + 5 + 1 = 18 bytes.
      body = data + u.descriptor.length + 1;
    }
    // The header holds the length in 16 bits, so the limit must be checked before the casts below.
    if (body > kMaxBody) return ZF_OVERFLOW;
    RecordHeader h{std::int16_t(body), u.next.previous};
    char rh[kRecordHeaderSize];
    encode_record_header(h, u.foreign(), rh);
    // The order on file is header, descriptor with its NUL, then data; read_next relies on it.
    if (!u.stream.write(rh, kRecordHeaderSize)) return ZF_WRITE;
    if (u.typed() &&
        !u.stream.write(u.descriptor.text, std::size_t(u.descriptor.length) + 1))
      return ZF_WRITE;
    if (data > 0 && !u.stream.write(u.buffer.get(), std::size_t(data))) return ZF_WRITE;
    u.current = h;
    u.next = RecordHeader{0, std::int16_t(body)};
    // A record written after the last one is appended; one written in place of an existing
    // record (at or before the last record's header) leaves the count and offset alone.
    bool append = u.header.count == 0 || u.position > u.header.last;
    if (append) {
      // header.last is the offset of the last record's header, not of the end of the file;
      // fb_write finds the end from it.
      u.header.last = u.position;
      u.header.count += 1;
      u.record = u.header.count;
    }
    u.position += kRecordHeaderSize + body;
  } else {
    // A direct record is always written whole, whatever the cursor says; bytes no put has reached
    // keep what the template gave them.
    int n = u.on_block ? kHeaderBlockSize : u.record_size;
    if (!u.stream.write(u.buffer.get(), std::size_t(n))) return ZF_WRITE;
    // Only a record just past the end extends the file. Rewriting an existing record or the header
    // block leaves count and last alone.
    if (!u.on_block && u.record == u.header.count + 1) {
      u.header.count += 1;
      u.header.last += u.record_size;
    }
    u.position += n;
  }
  u.io = kIoWrite;
  return 0;
}

// ---- Record operations -------------------------------------------------------------------

void fb_read(int unit, FileStatus& status) {
  UnitState* u = fb_opened_unit(unit, status);
  if (!u) return;
  if (read_next(*u, false) != 0) return;
  status = u->status;
}

void fb_read_rec(int unit, int n, FileStatus& status) {
  UnitState* up = fb_opened_unit(unit, status);
  if (!up) return;
  UnitState& u = *up;
  if (u.sequential()) {
    fb_fail(u, ZF_BADMODE);
    return;
  }
  // Storing the pending record before the range test lets it be read back at once: with 5 records
  // stored and the sixth pending, record 6 is found.
  if (u.pending()) {
    if (FileStatus st = fb_flush(u); st != 0) {
      fb_fail(u, st);
      return;
    }
  }
  if (n >= 1 && n <= u.header.count) {
    // read_next compares the record number with the count and then adds 1, so it must start from
    // the record before n.
    u.record = n - 1;
    u.position = std::int32_t(direct_offset(u, n));
    u.stream.seek(u.position);
    u.io = kIoPositioned;
    if (read_next(u, false) != 0) return;
  } else if (n == 0) {
    u.position = u.header.data_start;
    u.stream.seek(u.position);
    u.io = kIoPositioned;
    if (read_next(u, true) != 0) return;
  } else {
    fb_fail(u, ZF_EOF);
    return;
  }
  status = u.status;
}

void fb_write(int unit, FileStatus& status) {
  UnitState* up = fb_opened_unit(unit, status);
  if (!up) return;
  UnitState& u = *up;
  if (u.mode == kModeRead) {
    fb_fail(u, ZF_BADMODE);
    return;
  }
  if (u.pending()) {
    if (FileStatus st = fb_flush(u); st != 0) {
      fb_fail(u, st);
      return;
    }
  }
  if (u.sequential()) {
    // Records are always appended: a unit positioned before the end (after reads) goes back
    // after the last record first.
    if (u.header.count > 0 &&
        (u.record < u.header.count || u.position < u.header.last + kRecordHeaderSize)) {
      // The last header is read again for its length, which gives both the end of the file's
      // records and the previous length for the new header. A last record at offset 1000 with an
      // 18-byte body puts the new one at 1022.
      u.position = u.header.last;
      u.stream.seek(u.position);
      char rh[kRecordHeaderSize];
      if (!fb_read_exact(u, rh, kRecordHeaderSize)) {
        fb_fail(u, ZF_READ);
        return;
      }
      RecordHeader last = decode_record_header(rh, u.foreign());
      if (last.length < 0) {
        fb_fail(u, ZF_READ);
        return;
      }
      u.next = RecordHeader{0, last.length};
      u.position += kRecordHeaderSize + last.length;
      // Reading the header moved the stream to the start of the last body; the new record must go
      // behind that body.
      u.stream.seek(u.position);
      u.io = kIoPositioned;
    }
    if (u.header.count == std::numeric_limits<std::int32_t>::max()) {
      fb_fail(u, ZF_OVERFLOW);
      return;
    }
    u.record = u.header.count + 1;
    // The descriptor of a sequential record is built from its own puts, so what the last record
    // left must go.
    u.descriptor.clear();
    u.on_block = false;
  } else {
    // After record 2 was read this begins record 3, replacing it if it exists; after the header
    // block it begins record 1. Adding in 64 bits avoids overflow at the largest record number.
    std::int64_t n = std::int64_t(u.record) + 1;
    std::int64_t at = direct_offset(u, n);
    if (at + u.record_size > kMaxOffset) {
      fb_fail(u, ZF_OVERFLOW);
      return;
    }
    u.record = std::int32_t(n);
    // Without a seek io keeps its value, from which fb_flush can tell that a read came last.
    if (u.position != at) {
      u.position = std::int32_t(at);
      u.stream.seek(u.position);
      u.io = kIoPositioned;
    }
    // Starting from the template gives defined contents to every byte of the record that no put
    // fills.
    std::memcpy(u.buffer.get(), u.record_template.get(), std::size_t(u.record_size));
    u.on_block = false;
  }
  begin_record(u);
  status = u.status;
}

void fb_write_rec(int unit, int n, FileStatus& status) {
  UnitState* up = fb_opened_unit(unit, status);
  if (!up) return;
  UnitState& u = *up;
  if (u.mode == kModeRead || u.sequential()) {
    fb_fail(u, ZF_BADMODE);
    return;
  }
  if (u.pending()) {
    if (FileStatus st = fb_flush(u); st != 0) {
      fb_fail(u, st);
      return;
    }
  }
  if (n < 0) {
    fb_fail(u, ZF_EOF);
    return;
  }
  // Checked before the buffer or the file is touched, so a refused number causes no filling of
  // skipped records.
  if (n >= 1 && direct_offset(u, n) + u.record_size > kMaxOffset) {
    fb_fail(u, ZF_OVERFLOW);
    return;
  }
  const std::size_t rs = std::size_t(u.record_size);
  std::memcpy(u.buffer.get(), u.record_template.get(), rs);
  if (n == 0) {
    // The template covers only one record length. With 12-byte records, bytes 12 to 127 of the
    // block are set to zero.
    if (rs < std::size_t(kHeaderBlockSize))
      std::memset(u.buffer.get() + rs, 0, std::size_t(kHeaderBlockSize) - rs);
    u.record = 0;
    u.position = u.header.data_start;
    u.stream.seek(u.position);
    u.io = kIoPositioned;
    u.on_block = true;
  } else {
    if (n > u.header.count + 1) {
      // The records between the end and n are stored as copies of the template.
      u.position = std::int32_t(direct_offset(u, std::int64_t(u.header.count) + 1));
      u.stream.seek(u.position);
      // With 5 records stored and n = 9, records 6, 7 and 8 are written and the position ends at
      // record 9. The header is advanced with each record, so a failing write leaves count at what
      // was really stored.
      while (u.header.count + 1 < n) {
        if (!u.stream.write(u.record_template.get(), rs)) {
          fb_fail(u, ZF_WRITE);
          return;
        }
        u.header.count += 1;
        u.header.last += u.record_size;
        u.position += u.record_size;
      }
      u.io = kIoWrite;
    } else {
      u.position = std::int32_t(direct_offset(u, n));
      u.stream.seek(u.position);
      u.io = kIoPositioned;
    }
    u.record = n;
    u.on_block = false;
  }
  begin_record(u);
  status = u.status;
}

// ---- Values ------------------------------------------------------------------------------

namespace {

// The current unit when it is open; puts and gets without one do nothing.
UnitState* value_unit() {
  UnitState* u = fb_current();
  return u && u->is_open() ? u : nullptr;
}

// Finds room for k values of type t taking `bytes` bytes in the current record: the place
// to copy them to, or null after reporting the failure (nothing is changed then).
char* put_slot(UnitState& u, char t, int k, int bytes) {
  // Sequential records grow with their values, up to kMaxBody; direct records have a fixed length,
  // and in typed ones each value must match the layout.
  if (u.sequential()) {
    std::int64_t end = std::int64_t(u.cursor) + bytes;
    if (u.typed()) {
      // The descriptor grows as values arrive: a value of another letter than the group in
      // progress closes that group. A group holds at most 999 values (the descriptor spells
      // three digits): more go to a new group of the same letter.
      RecordDescriptor d = u.descriptor;
      // The group state is worked out in local copies, so a failure further down leaves the unit
      // as it was.
      char group = u.group;
      int count = u.group_count;
      int left = k;
      if (group != t) {
        if (group != 'X' && count > 0 && d.append_group(count, group) != 0) {
          fb_fail(u, ZF_SYNTAX);
          return nullptr;
        }
        group = t;
        count = 0;
      }
      while (count + left > kMaxGroupCount) {
        // With 990 values in the group and 20 arriving, 9 complete it to 999, it is closed, and
        // the remaining 11 start a new group.
        int take = kMaxGroupCount - count;
        if (d.append_group(kMaxGroupCount, group) != 0) {
          fb_fail(u, ZF_SYNTAX);
          return nullptr;
        }
        left -= take;
        count = 0;
      }
      count += left;
      // The body is the data, the descriptor with this group and its NUL.
      if (end + d.length + kGroupWidth + 1 > kMaxBody) {
        fb_fail(u, ZF_OVERFLOW);
        return nullptr;
      }
      if (!u.reserve(int(end))) {
        fb_fail(u, ZF_NOMEM);
        return nullptr;
      }
      // Taken over only now that both the size and the memory are assured.
      u.descriptor = d;
      u.group = group;
      u.group_count = count;
    } else {
      if (end > kMaxBody) {
        fb_fail(u, ZF_OVERFLOW);
        return nullptr;
      }
      if (!u.reserve(int(end))) {
        fb_fail(u, ZF_NOMEM);
        return nullptr;
      }
    }
    // The address is formed after reserve, so that it lies in the buffer in which room was made.
    char* p = u.buffer.get() + u.cursor;
    u.cursor += bytes;
    return p;
  }
  int limit = u.on_block ? kHeaderBlockSize : u.record_size;
  if (!u.on_block && u.typed()) {
    // A group that is used up, or none yet, makes the next one come from the layout; desc_cursor
    // remembers how far the layout has been read.
    if (u.group_count == 0) {
      int count = 0;
      char letter = 'X';
      FileStatus st = next_group(u.descriptor.text, u.descriptor.length, u.desc_cursor, count,
                                 letter);
      if (st != 0) {
        fb_fail(u, st);
        return nullptr;
      }
      u.group = letter;
      u.group_count = count;
    }
    if (u.group != t) {
      fb_fail(u, ZF_TYPE);
      return nullptr;
    }
    // One put may not run across groups. With "3R, 2I", after two floats a put of two more fails,
    // while a single one completes the group and the next put must be an I.
    if (u.group_count < k) {
      fb_fail(u, ZF_TOOSMALL);
      return nullptr;
    }
  }
  if (std::int64_t(u.cursor) + bytes > limit || u.cursor + bytes > u.buffer_size) {
    fb_fail(u, ZF_OVERFLOW);
    return nullptr;
  }
  // Counted off only after the space check, so a put that does not fit uses up nothing of the
  // group.
  if (!u.on_block && u.typed()) u.group_count -= k;
  char* p = u.buffer.get() + u.cursor;
  u.cursor += bytes;
  return p;
}

// The limit of the values of the record in the buffer.
int get_limit(const UnitState& u) {
  int limit = u.on_block ? kHeaderBlockSize : u.record_size;
  return std::min(limit, u.buffer_size);
}

// Takes k values of type t from the descriptor of a typed record (not the header block).
bool get_group(UnitState& u, char t, int k) {
  // The header block and untyped files carry no types; there the byte limit is the only check.
  if (u.on_block || !u.typed()) return true;
  if (u.group_count == 0) {
    int count = 0;
    char letter = 'X';
    FileStatus st =
        next_group(u.descriptor.text, u.descriptor.length, u.desc_cursor, count, letter);
    if (st != 0) {
      fb_fail(u, st);
      return false;
    }
    u.group = letter;
    u.group_count = count;
  }
  if (u.group != t || u.group_count < k) {
    fb_fail(u, ZF_TYPE);
    return false;
  }
  // The count is not reduced here. The callers do that after their own limit checks, so a get that
  // fails there leaves the group's values available.
  return true;
}

// The place of k values of type t taking `bytes` bytes in the current record, or null after
// reporting the failure.
const char* get_slot(UnitState& u, char t, int k, int bytes) {
  if (!get_group(u, t, k)) return nullptr;
  if (std::int64_t(u.cursor) + bytes > get_limit(u)) {
    fb_fail(u, ZF_OVERFLOW);
    return nullptr;
  }
  if (!u.on_block && u.typed()) u.group_count -= k;
  const char* p = u.buffer.get() + u.cursor;
  u.cursor += bytes;
  return p;
}

// Encoders of one value in the file's order.
void put_value(char* p, std::int16_t v, bool f) { store_u16(p, std::uint16_t(v), f); }
void put_value(char* p, std::int32_t v, bool f) { store_u32(p, std::uint32_t(v), f); }
// Floating-point values go through their bit patterns, so they are byte-ordered like integers and
// come back bit for bit.
void put_value(char* p, float v, bool f) { store_u32(p, std::bit_cast<std::uint32_t>(v), f); }
void put_value(char* p, double v, bool f) { store_u64(p, std::bit_cast<std::uint64_t>(v), f); }
void get_value(const char* p, std::int16_t& v, bool f) { v = std::int16_t(load_u16(p, f)); }
void get_value(const char* p, std::int32_t& v, bool f) { v = std::int32_t(load_u32(p, f)); }
void get_value(const char* p, float& v, bool f) { v = std::bit_cast<float>(load_u32(p, f)); }
void get_value(const char* p, double& v, bool f) { v = std::bit_cast<double>(load_u64(p, f)); }

template <class T>
void put_numbers(char t, int n, const T* values) {
  UnitState* u = value_unit();
  if (!u || n < 1 || !values) return;
  // Bounds n before it is multiplied by the element size in int arithmetic.
  if (n > kMaxBody) {
    fb_fail(*u, ZF_OVERFLOW);
    return;
  }
  char* p = put_slot(*u, t, n, n * int(sizeof(T)));
  if (!p) return;
  // Values are packed without alignment gaps: a float after one logical starts at offset 1.
  for (int i = 0; i < n; ++i) put_value(p + i * int(sizeof(T)), values[i], u->foreign());
}

template <class T>
void get_numbers(char t, int n, T* values) {
  UnitState* u = value_unit();
  if (!u || n < 1 || !values) return;
  if (n > kMaxBody) {
    fb_fail(*u, ZF_OVERFLOW);
    return;
  }
  const char* p = get_slot(*u, t, n, n * int(sizeof(T)));
  // On any failure the caller's values stay as they were.
  if (!p) return;
  for (int i = 0; i < n; ++i) get_value(p + i * int(sizeof(T)), values[i], u->foreign());
}

void put_logicals(int n, const std::int32_t* values) {
  UnitState* u = value_unit();
  if (!u || n < 1 || !values) return;
  if (n > kMaxBody) {
    fb_fail(*u, ZF_OVERFLOW);
    return;
  }
  char* p = put_slot(*u, 'L', n, n);
  if (!p) return;
  // Only the low bit counts: 2 is stored as 0 and -1 as 1.
  for (int i = 0; i < n; ++i) p[i] = char(values[i] & 1);
}

void get_logicals(int n, std::int32_t* values) {
  UnitState* u = value_unit();
  if (!u || n < 1 || !values) return;
  if (n > kMaxBody) {
    fb_fail(*u, ZF_OVERFLOW);
    return;
  }
  const char* p = get_slot(*u, 'L', n, n);
  if (!p) return;
  // Any nonzero byte reads as 1, so the caller gets 0 or 1 even if the file holds something else.
  for (int i = 0; i < n; ++i) values[i] = p[i] != 0 ? 1 : 0;
}

void put_chars(std::string_view text) {
  UnitState* u = value_unit();
  if (!u || text.empty()) return;
  if (text.size() > std::size_t(kMaxBody)) {
    fb_fail(*u, ZF_OVERFLOW);
    return;
  }
  int n = int(text.size());
  char* p = put_slot(*u, 'C', n, n);
  if (p) std::memcpy(p, text.data(), text.size());
}

void get_chars(char* text, int n) {
  UnitState* u = value_unit();
  if (!u || n < 1 || !text) return;
  if (n > kMaxBody) {
    fb_fail(*u, ZF_OVERFLOW);
    return;
  }
  const char* p = get_slot(*u, 'C', n, n);
  // Exactly n characters are copied, with no padding and no closing NUL.
  if (p) std::memcpy(text, p, std::size_t(n));
}

}  // namespace

void fb_put_l(std::int32_t value) { put_logicals(1, &value); }
// put_chars ignores an empty text, so a blank is passed instead and one character value is always
// asked for.
void fb_put_c(std::string_view text) { put_chars(text.empty() ? " " : text.substr(0, 1)); }
void fb_put_w(std::int16_t value) { put_numbers('W', 1, &value); }
void fb_put_i(std::int32_t value) { put_numbers('I', 1, &value); }
void fb_put_r(float value) { put_numbers('R', 1, &value); }
void fb_put_d(double value) { put_numbers('D', 1, &value); }

void fb_put_s(std::string_view text) {
  UnitState* u = value_unit();
  if (!u) return;
  // The length is tested before trimming, so a text of 300 characters is refused even if most of
  // them are trailing blanks.
  if (text.size() > 255) {
    fb_fail(*u, ZF_TOOSMALL);
    return;
  }
  std::string_view t = core::trimmed(text.data(), int(text.size()));
  int n = int(t.size());
  // A string is one value of its group however long it is, but takes its length byte and
  // characters from the record: "ABC" takes 4 bytes.
  char* p = put_slot(*u, 'S', 1, 1 + n);
  if (!p) return;
  p[0] = char(static_cast<unsigned char>(n));
  if (n > 0) std::memcpy(p + 1, t.data(), t.size());
}

void fb_put_la(int n, const std::int32_t* values) { put_logicals(n, values); }
void fb_put_wa(int n, const std::int16_t* values) { put_numbers('W', n, values); }
void fb_put_ia(int n, const std::int32_t* values) { put_numbers('I', n, values); }
void fb_put_ra(int n, const float* values) { put_numbers('R', n, values); }
void fb_put_da(int n, const double* values) { put_numbers('D', n, values); }
void fb_put_ca(std::string_view text) { put_chars(text); }

void fb_get_l(std::int32_t& value) { get_logicals(1, &value); }

void fb_get_c(char* text, int length) {
  if (!text || length < 1) return;
  char c = 0;
  UnitState* u = value_unit();
  if (!u) return;
  const char* p = get_slot(*u, 'C', 1, 1);
  // The text is written only after the value was found, so a failed get leaves it unchanged.
  if (!p) return;
  c = *p;
  text[0] = c;
  if (length > 1) std::memset(text + 1, ' ', std::size_t(length - 1));
}

void fb_get_w(std::int16_t& value) { get_numbers('W', 1, &value); }
void fb_get_i(std::int32_t& value) { get_numbers('I', 1, &value); }
void fb_get_r(float& value) { get_numbers('R', 1, &value); }
void fb_get_d(double& value) { get_numbers('D', 1, &value); }

void fb_get_s(char* text, int length) {
  UnitState* u = value_unit();
  if (!u || !text || length < 0) return;
  // get_slot cannot serve here because the size is known only from the length byte, so the type is
  // checked first and the limit in two steps, for that byte and then for the characters.
  if (!get_group(*u, 'S', 1)) return;
  int limit = get_limit(*u);
  if (u->cursor + 1 > limit) {
    fb_fail(*u, ZF_OVERFLOW);
    return;
  }
  // Read as unsigned, since lengths 128 to 255 would otherwise come out negative where char is
  // signed.
  int n = static_cast<unsigned char>(u->buffer[std::size_t(u->cursor)]);
  if (u->cursor + 1 + n > limit) {
    fb_fail(*u, ZF_OVERFLOW);
    return;
  }
  if (!u->on_block && u->typed()) u->group_count -= 1;
  const char* chars = u->buffer.get() + u->cursor + 1;
  // The cursor passes the whole stored string even when the caller's text is shorter, so the next
  // get finds its value. A 6-character string read into 4 gives the first 4, moves the cursor by 7
  // and reports ZF_TOOSMALL.
  u->cursor += 1 + n;
  int copy = std::min(n, length);
  if (copy > 0) std::memcpy(text, chars, std::size_t(copy));
  if (length > copy) std::memset(text + copy, ' ', std::size_t(length - copy));
  if (n > length) fb_fail(*u, ZF_TOOSMALL);
}

void fb_get_la(int n, std::int32_t* values) { get_logicals(n, values); }
void fb_get_wa(int n, std::int16_t* values) { get_numbers('W', n, values); }
void fb_get_ia(int n, std::int32_t* values) { get_numbers('I', n, values); }
void fb_get_ra(int n, float* values) { get_numbers('R', n, values); }
void fb_get_da(int n, double* values) { get_numbers('D', n, values); }
void fb_get_ca(char* text, int length) { get_chars(text, length); }

}  // namespace zonedata
