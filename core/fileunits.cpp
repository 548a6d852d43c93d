// The unit table, opening and closing, the buffered sequential and direct transfers, and
// the run-time error of the statements without a status.
#include "core/fileunits.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/segmented.h"
#include "core/fileunits_format.h"
#include "core/fileunits_items.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text_stream.h"

ZLM_IDENT("fileunits.cpp ZLM")

namespace core {

namespace {

// ---------------------------------------------------------------------------------------
// The unit table.

constexpr std::size_t kBufSize = 64 * 1024;
constexpr std::size_t kPageSize = 4096;  // direct files

// One open unit. Sequential units use the buffer as a single window on the file, direct units
// divide the same buffer into pages. The unit table holds the object from the end of open_unit
// until close_one deletes it.
struct Unit {
  int number = 0;
  std::string name;  // as given (trimmed), system form
  std::string key;   // full native path, for the inquiry by name
  platform::File file;
  Access access = Access::sequential;
  Form form = Form::formatted;
  // The record length in bytes of a direct unit, at least 1 because open_unit refuses less;
  // direct_offset divides by it. Sequential units keep 0.
  int recl = 0;
  // The file is deleted at the close, whatever close mode the caller gives.
  bool scratch = false;
  // Also set when the file could be opened for reading alone although writing was wanted; the
  // refusal then comes with the first write.
  bool read_only = false;
  std::size_t max_record = kDefaultMaxRecord;  // segmented reading: the longest record taken

  // The bytes are not cleared at allocation. What counts is set by len for a sequential unit and
  // by the loaded pages for a direct one.
  std::unique_ptr<std::uint8_t[]> buf{new std::uint8_t[kBufSize]};

  // Sequential: the buffer holds file bytes from `base` on. Reading: `pos` is the next
  // byte, `len` the bytes held; writing: `len` bytes wait to be written at `base`. The
  // position in the file is base + pos (reading), base + len (writing), base (idle).
  enum class Mode : std::uint8_t { idle, reading, writing } mode = Mode::idle;
  std::int64_t base = 0;
  std::size_t pos = 0, len = 0;
  bool phys_eof = false;         // the last fill reached the end of the file
  bool lead_checked = false;     // segmented: the first byte was seen (or need not be)
  bool wrote = false;            // segmented: written since open or rewind (0x82 due)
  bool broken = false;           // segmented: a read found the layout broken
  bool pending_newline = false;  // formatted append after a last line without its end
  bool unended = false;          // formatted: the last read gave a last line without its end
  std::string line;              // formatted: a line that crossed the buffer's end
  std::string rec;               // segmented: a record that crossed segments or buffers

  // Direct: the buffer is a cache of pages of whole records (page_size bytes each, 0 for
  // records longer than the buffer, which go to the file directly).
  struct Page {
    std::int64_t base = -1;      // file offset; -1 = empty
    // One span per page, empty when dhi <= dlo. Two changed records with others between them make
    // a single span that covers those others too.
    std::size_t dlo = 0, dhi = 0;  // changed bytes
    std::size_t filled = 0;      // the bytes from the page's start that hold the file's data:
                                 // read from the file, or written through the page
  };
  // Counts records that are still in the cache, so it can be ahead of the size on disk until a
  // flush.
  std::int64_t dsize = 0;  // the file's size as the unit sees it
  std::size_t page_size = 0;
  std::vector<Page> pages;
  std::size_t victim = 0;  // the next page to reuse
};

// Indexed by the unit number itself. Plain pointers have no destructor at the end of the process,
// so the units are still there when close_at_exit closes them.
Unit* g_units[kLastUnit + 1];  // process-wide; null = not open
bool g_exit_registered = false;

// Created at first use and not freed, so that the closing at exit can still compose a message
// after other static objects are gone. There is one message for the process: the next failure
// replaces it.
std::string& g_message() {
  static std::string* m = new std::string();
  return *m;
}

// Call it straight after the failing platform call, before another call can replace the error it
// describes.
std::string host_reason(const char* what) {
  return std::string(what) + " (" + platform::last_error_text() + ")";
}

// Builds the message and sets the status. An end of file on unit 7 gives: File error on unit 7,
// file "a.dat": read: end of file. Without a reason the status name stands in its place.
FileStatus fail(FileStatus& st, const char* op, int unit, std::string_view name, FileStatus code,
                const std::string& reason) {
  std::string& m = g_message();
  m = "File error on unit " + std::to_string(unit);
  if (!name.empty()) {
    m += ", file \"";
    m += name;
    m += '"';
  }
  m += ": ";
  m += op;
  m += ": ";
  m += reason.empty() ? (status_name(code) ? status_name(code) : "failed") : reason;
  st = code;
  return code;
}

FileStatus fail(FileStatus& st, const char* op, const Unit& u, FileStatus code, const std::string& reason) {
  return fail(st, op, u.number, u.name, code, reason);
}

// Prints the stored message, so one of the functions that set it must have run just before.
[[noreturn]] void run_time_error() {
  platform::write_stderr(g_message() + "\n");
  platform::exit_process(1);
}

// Finds the open unit for an operation. With a bad number u is not set at all, so a caller must
// return on a nonzero result before it touches u.
FileStatus get_unit(int unit, const char* op, FileStatus& st, Unit*& u) {
  if (unit < kFirstUnit || unit > kLastUnit)
    return fail(st, op, unit, {}, ZF_BADUNIT, "unit number outside 1 to 999");
  u = g_units[unit];
  if (!u) return fail(st, op, unit, {}, ZF_NOTOPEN, "unit not open");
  return 0;
}

// The full native path of a name, for comparing names.
std::string file_key(std::string_view name) {
  std::string p = platform::resolve(name);
  // A relative name is taken from the current directory, so that different spellings of one path
  // give the same key. With the directory /w, "x/../a.dat" becomes "/w/a.dat": the part "x" is
  // pushed and then removed by "..".
  if (p.empty() || p[0] != '/') p = platform::to_native(platform::current_directory()) + "/" + p;
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string c = p.substr(i, j - i);
    if (c == "..") {
      // A ".." at the root has nothing to remove and is dropped.
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    i = j + 1;
  }
  std::string key;
  for (const std::string& c : parts) key += "/" + c;
  return key.empty() ? "/" : key;
}

// ---------------------------------------------------------------------------------------
// Sequential buffering.

FileStatus flush_out(Unit& u, std::string& why) {
  // An idle or reading unit has no waiting bytes. The mode stays as it is, and since base moves on
  // by what len loses, position() gives the same value before and after.
  if (u.mode != Unit::Mode::writing || u.len == 0) return 0;
  long long r = u.file.pwrite(u.buf.get(), u.len, u.base);
  // The buffer is emptied before the result is looked at, so the bytes of a failed write are not
  // tried again by a later flush or by the close.
  u.base += std::int64_t(u.len);
  u.len = 0;
  if (r < 0) {
    why = host_reason("write error");
    return ZF_WRITE;
  }
  return 0;
}

std::int64_t position(const Unit& u) {
  switch (u.mode) {
    case Unit::Mode::reading: return u.base + std::int64_t(u.pos);
    case Unit::Mode::writing: return u.base + std::int64_t(u.len);
    case Unit::Mode::idle: break;
  }
  return u.base;
}

// Switches the unit to reading at its current position. The order matters: position() depends on
// the old mode, so base is set before mode, pos and len change. A writer with base 0 and 120
// waiting bytes writes them and then reads from 120.
FileStatus begin_read(Unit& u, std::string& why) {
  if (u.mode == Unit::Mode::reading) return 0;
  FileStatus st = flush_out(u, why);
  u.base = position(u);
  u.mode = Unit::Mode::reading;
  u.pos = u.len = 0;
  // The end seen by an earlier reading phase may no longer be the end after writes, so the next
  // fill has to look again.
  u.phys_eof = false;
  return st;
}

// Starts writing at the current position: the file is cut there.
FileStatus begin_write(Unit& u, std::string& why) {
  if (u.mode == Unit::Mode::writing) return 0;
  if (u.read_only) {
    why = "the unit is open for reading only";
    return ZF_BADMODE;
  }
  // The position counts the bytes consumed, not those read ahead. A reader that has taken 300 of
  // 5000 buffered bytes cuts the file at base + 300, and the other 4700 are dropped with the rest.
  std::int64_t at = position(u);
  std::int64_t size = u.file.size();
  if (size < 0) {
    why = host_reason("cannot find the file's size");
    return ZF_WRITE;
  }
  if (size > at && !u.file.truncate_at(at)) {
    why = host_reason("cannot cut the file");
    return ZF_WRITE;
  }
  u.mode = Unit::Mode::writing;
  u.base = at;
  // Bytes read ahead are discarded; kept, they would be taken for output waiting to be written.
  u.pos = u.len = 0;
  return 0;
}

// Reads more bytes behind the held ones; returns the bytes added (0 at the end), -1 on a
// read error.
long long fill(Unit& u, std::string& why) {
  // The unread bytes move to the front, so pointers into the buffer and saved values of pos do not
  // survive a fill. With base 1000, pos 60000 and len 65536, base becomes 61000, len 5536, and up
  // to 60000 bytes are read behind them.
  if (u.pos > 0) {
    std::memmove(u.buf.get(), u.buf.get() + u.pos, u.len - u.pos);
    u.base += std::int64_t(u.pos);
    u.len -= u.pos;
    u.pos = 0;
  }
  // A full buffer also returns 0, not just the end of the file. Callers that wait for more bytes
  // must make room first, as next_line does.
  if (u.phys_eof || u.len == kBufSize) return 0;
  std::size_t want = kBufSize - u.len;
  long long r = u.file.pread(u.buf.get() + u.len, want, u.base + std::int64_t(u.len));
  if (r < 0) {
    why = host_reason("read error");
    return -1;
  }
  // A read shorter than asked is taken as the end of the file, and no further read is tried until
  // the flag is cleared.
  if (std::size_t(r) < want) u.phys_eof = true;
  u.len += std::size_t(r);
  return r;
}

// Appends n bytes to the output.
FileStatus out_bytes(Unit& u, const void* data, std::size_t n, std::string& why) {
  // The unit must already be in writing mode. What does not fit behind the waiting bytes makes
  // them go out first, which keeps the order; a piece larger than the whole buffer then goes
  // straight to the file.
  if (kBufSize - u.len < n) {
    if (FileStatus st = flush_out(u, why)) return st;
    if (n > kBufSize) {
      long long r = u.file.pwrite(data, n, u.base);
      if (r < 0) {
        why = host_reason("write error");
        return ZF_WRITE;
      }
      u.base += std::int64_t(n);
      return 0;
    }
  }
  std::memcpy(u.buf.get() + u.len, data, n);
  u.len += n;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Segmented records.

FileStatus broken(Unit& u, std::string& why, std::string text) {
  // The mark lasts until a rewind. After damage the start of the next record is unknown, so later
  // reads are refused instead of going on from a doubtful place.
  u.broken = true;
  why = std::move(text);
  return ZF_READ;
}

std::string hex_byte(unsigned v) {
  static const char* d = "0123456789ABCDEF";
  // Takes the two halves of the byte in turn: 130 is 8 * 16 + 2 and gives "0x82".
  return std::string("0x") + d[(v >> 4) & 15] + d[v & 15];
}

// An end mark with bytes behind it (u.pos at the mark, the next byte held).
FileStatus end_mark_inside(Unit& u, std::string& why) {
  // A mark at offset 10 is byte 11 of the file, so the byte behind it is number 12.
  const std::int64_t next = position(u) + 2;  // the byte after the mark, counted from 1
  std::int64_t size = u.file.size();
  // The size can be -1 when it cannot be found; at least the byte seen behind the mark is known to
  // exist.
  if (size < next) size = next;
  return broken(u, why, "the end mark 0x82 stands before byte " + std::to_string(next) + " of " +
                            std::to_string(size));
}

// The bytes a unit reads of one record, for the longest record of the file's layout: whole
// segments, so that a record may carry bytes beyond the fields its reader takes (in its
// last segment), as the reading rules allow; a record that goes on past them is no record
// of the layout.
std::size_t record_bound(std::size_t longest) {
  // Near the top of the range the rounding below would wrap to a small number, so the bound
  // becomes the largest value instead. Were a segment 100 bytes, a longest record of 250 would
  // give a bound of 300.
  if (longest > SIZE_MAX - kSegmentData) return SIZE_MAX;
  return (longest + kSegmentData - 1) / kSegmentData * kSegmentData;
}

// A record that goes on beyond the unit's bound (found before its bytes are held).
FileStatus record_too_long(Unit& u, std::string& why) {
  return broken(u, why, "a record longer than " + std::to_string(u.max_record) +
                            " bytes, more than a record of this file holds");
}

// The next record's bytes (in the buffer or the unit's record scratch, valid until the
// next operation on the unit).
FileStatus next_segmented(Unit& u, const std::uint8_t*& data, std::size_t& n, std::string& why) {
  if (u.broken) {
    why = "the file's layout was found broken by an earlier read";
    return ZF_READ;
  }
  if (FileStatus st = begin_read(u, why)) return st;
  if (!u.lead_checked) {
    // The lead byte stands at offset 0 and nowhere else; a unit that starts further on, after an
    // append or its own writes, has no lead to check.
    if (position(u) == 0) {
      if (u.pos >= u.len) {
        long long r = fill(u, why);
        if (r < 0) return ZF_READ;
        if (u.pos >= u.len) {
          why = "end of file";
          return ZF_EOF;  // an empty file
        }
      }
      if (u.buf[u.pos] != kSegmentedLead)
        return broken(u, why, "first byte " + hex_byte(u.buf[u.pos]) + " is not 0x4B");
      // Consumes the lead byte, so that the first length byte is next.
      ++u.pos;
    }
    u.lead_checked = true;
  }
  std::uint8_t* b = u.buf.get();
  // A one-segment record held whole in the buffer: decoded in place.
  if (u.pos < u.len) {
    std::uint8_t l = b[u.pos];
    // A length up to kSegmentData means that no further segment follows. With pos 10 and length 5
    // the data is at 11 to 15, the closing byte at 16 and the next record at 17. A record that
    // fails a condition takes the general path below.
    if (l <= kSegmentData && l <= u.max_record && u.pos + l + 2 <= u.len) {
      if (b[u.pos + l + 1] != l)
        return broken(u, why, "closing length byte " + hex_byte(b[u.pos + l + 1]) +
                                  " differs from the opening byte " + hex_byte(l));
      // The caller gets a pointer into the buffer without a copy; the next fill or write on the
      // unit overwrites it.
      data = b + u.pos + 1;
      n = l;
      u.pos += std::size_t(l) + 2;
      return 0;
    }
  }
  // The general path collects the record segment by segment in u.rec, since a fill moves the
  // buffer's bytes between two segments.
  u.rec.clear();
  for (bool first = true;; first = false) {
    if (u.pos >= u.len) {
      long long r = fill(u, why);
      if (r < 0) return ZF_READ;
      b = u.buf.get();
    }
    if (u.pos >= u.len) {
      // Only the end mark ends a file; the physical end where a record should start is
      // the end of a file that lost its end, except right after this unit's own writes
      // (the mark follows at the close or rewind).
      if (first && u.wrote) {
        why = "end of file";
        return ZF_EOF;
      }
      return broken(u, why, first ? "the file ends without its end mark 0x82 (cut where a record should start)"
                                  : "the file ends inside a record");
    }
    std::uint8_t l = b[u.pos];
    if (l == kSegmentedEnd && first) {
      // The end mark is the file's last byte; a mark that bytes follow is damage (a length
      // byte turned into the mark, bytes added after the end), never the end of the data.
      if (u.pos + 1 >= u.len && !u.phys_eof) {
        long long r = fill(u, why);
        if (r < 0) return ZF_READ;
        b = u.buf.get();
      }
      if (u.pos + 1 < u.len) return end_mark_inside(u, why);
      why = "end of file";
      return ZF_EOF;  // the position stays at the end mark
    }
    // An end mark met after the first segment also ends up here: it is a valid byte only where a
    // record starts.
    if (l > kSegmentFull) {
      return broken(u, why, first ? "length byte " + hex_byte(l) + " where a record should start"
                                  : "length byte " + hex_byte(l) + " inside a record");
    }
    // kSegmentFull is a flag rather than a length: the segment carries kSegmentData bytes and the
    // record goes on in the next one.
    std::size_t k = l == kSegmentFull ? kSegmentData : l;
    // Checked before the bytes are appended, so that a damaged file cannot make u.rec grow past
    // the bound.
    if (u.rec.size() + k > u.max_record) return record_too_long(u, why);
    // A segment is far smaller than the buffer, so one fill either brings the whole of it, both
    // length bytes included, or shows that the file ends too early.
    if (u.len - u.pos < k + 2) {
      long long r = fill(u, why);
      if (r < 0) return ZF_READ;
      b = u.buf.get();
      if (u.len - u.pos < k + 2) return broken(u, why, "the file ends inside a record");
    }
    if (b[u.pos + k + 1] != l)
      return broken(u, why, "closing length byte " + hex_byte(b[u.pos + k + 1]) +
                                " differs from the opening byte " + hex_byte(l));
    u.rec.append(reinterpret_cast<const char*>(b + u.pos + 1), k);
    u.pos += k + 2;
    // A length byte other than the full flag belongs to the record's last segment, even when it
    // holds kSegmentData bytes.
    if (l != kSegmentFull) break;
  }
  data = reinterpret_cast<const std::uint8_t*>(u.rec.data());
  n = u.rec.size();
  return 0;
}

FileStatus start_segmented_write(Unit& u, std::string& why) {
  if (FileStatus st = begin_write(u, why)) return st;
  // The lead byte is due only at the very start of the file. A unit that goes on behind existing
  // records must not put a second one between them.
  if (position(u) == 0) {
    std::uint8_t lead = kSegmentedLead;
    if (FileStatus st = out_bytes(u, &lead, 1, why)) return st;
  }
  // From here on the file lacks its end mark; finish_segmented writes it and clears the flag.
  u.wrote = true;
  return 0;
}

// Adds one record behind the output. When its encoded form fits in the free part of the buffer it
// is encoded there in one step, otherwise the loop writes it segment by segment and flushes
// between segments.
FileStatus put_segmented(Unit& u, const std::uint8_t* data, std::size_t n, std::string& why) {
  if (FileStatus st = start_segmented_write(u, why)) return st;
  if (kBufSize - u.len >= segmented_size(n)) {
    u.len += encode_segments(data, n, u.buf.get() + u.len);
    return 0;
  }
  // The body runs at least once, so an empty record still gets its segment of two zero length
  // bytes; a reader would otherwise not see the record.
  do {
    std::size_t k = n > kSegmentData ? kSegmentData : n;
    // The full flag is used only while more than one segment's worth is left. A record of exactly
    // two segments therefore gets the flag on the first and the plain length kSegmentData on the
    // second, which ends it.
    std::uint8_t l = n > kSegmentData ? kSegmentFull : std::uint8_t(k);
    if (kBufSize - u.len < k + 2)
      if (FileStatus st = flush_out(u, why)) return st;
    std::uint8_t* o = u.buf.get() + u.len;
    o[0] = l;
    if (k) std::memcpy(o + 1, data, k);
    o[k + 1] = l;
    u.len += k + 2;
    data += k;
    n -= k;
  } while (n > 0);
  return 0;
}

// The closing 0x82 of a segmented file written to.
FileStatus finish_segmented(Unit& u, std::string& why) {
  // A unit that has only been read owes no end mark, and its file stays as it was.
  if (!u.wrote) return 0;
  // The unit may have gone over to reading since its last write, so writing mode is entered again
  // before the mark is added.
  if (FileStatus st = begin_write(u, why)) return st;
  std::uint8_t end = kSegmentedEnd;
  if (FileStatus st = out_bytes(u, &end, 1, why)) return st;
  u.wrote = false;
  return flush_out(u, why);
}

// ---------------------------------------------------------------------------------------
// Formatted lines.

FileStatus put_line(Unit& u, std::string_view text, std::string& why) {
  // Writing a line after reads cuts off what follows the current position; this holds for text
  // files as for segmented ones.
  if (FileStatus st = begin_write(u, why)) return st;
  if (u.pending_newline) {
    // The old last line gets its missing line end first, or the new text would be joined to it.
    // Doing it here leaves a file alone that is opened for append and not written.
    u.pending_newline = false;
    if (FileStatus st = out_bytes(u, "\r\n", 2, why)) return st;
  }
  // The usual case copies the text and its line end in one go. A line that does not fit goes
  // through out_bytes, which flushes as needed.
  if (kBufSize - u.len >= text.size() + 2) {
    std::uint8_t* o = u.buf.get() + u.len;
    if (!text.empty()) std::memcpy(o, text.data(), text.size());
    o[text.size()] = '\r';
    o[text.size() + 1] = '\n';
    u.len += text.size() + 2;
    return 0;
  }
  if (FileStatus st = out_bytes(u, text.data(), text.size(), why)) return st;
  return out_bytes(u, "\r\n", 2, why);
}

// A line longer than the longest text line is a read error (an endless input ends there,
// after at most that much was held).
FileStatus line_too_long(std::string& why) {
  why = "line longer than " + std::to_string(platform::kMaxTextLine) + " characters";
  return ZF_READ;
}

// Finds the next line feed in the buffer and returns a view up to it. The view points into the
// buffer, or into u.line for a line that was collected in parts, and holds until the next
// operation on the unit.
FileStatus next_line(Unit& u, std::string_view& line, std::string& why) {
  u.unended = false;
  if (FileStatus st = begin_read(u, why)) return st;
  u.line.clear();
  bool pieces = false;
  for (;;) {
    const char* b = reinterpret_cast<const char*>(u.buf.get());
    const void* nl = u.pos < u.len ? std::memchr(b + u.pos, '\n', u.len - u.pos) : nullptr;
    if (nl) {
      std::size_t e = std::size_t(static_cast<const char*>(nl) - b);
      std::size_t end = e;
      // One carriage return before the line feed belongs to the line end; an earlier one stays in
      // the text.
      if (end > u.pos && b[end - 1] == '\r') --end;
      if (!pieces) {
        if (end - u.pos > platform::kMaxTextLine) return line_too_long(why);
        line = std::string_view(b + u.pos, end - u.pos);
      } else {
        u.line.append(b + u.pos, end - u.pos);
        // The line feed is the first byte of the new part, so its carriage return, if there is
        // one, was stored at the end of the previous part and is removed there.
        if (e == u.pos && !u.line.empty() && u.line.back() == '\r') u.line.pop_back();
        if (u.line.size() > platform::kMaxTextLine) return line_too_long(why);
        line = u.line;
      }
      u.pos = e + 1;
      return 0;
    }
    // The buffer is full and holds no line feed. Its bytes must move to u.line to make room,
    // because fill adds nothing to a full buffer and the 0 it returns would be taken for the end
    // of the file.
    if (u.pos == 0 && u.len == kBufSize) {
      // A line longer than the buffer: keep its first part. A CR at the end of the part
      // may still belong to the line end.
      if (u.line.size() + u.len > platform::kMaxTextLine + 1) return line_too_long(why);
      u.line.append(b, u.len);
      u.base += std::int64_t(u.len);
      u.len = 0;
      pieces = true;
    }
    long long r = fill(u, why);
    if (r < 0) return ZF_READ;
    // The buffer cannot be full here, so 0 means the physical end. After a positive result the
    // loop searches the held bytes again from their start.
    if (r == 0) {
      // Held bytes, or parts collected earlier, are still a line. With neither, the last line was
      // complete and this is the end of the file.
      if (u.pos < u.len || pieces) {
        // A last line without its line end.
        u.line.append(reinterpret_cast<const char*>(u.buf.get()) + u.pos, u.len - u.pos);
        if (!u.line.empty() && u.line.back() == '\r') u.line.pop_back();
        if (u.line.size() > platform::kMaxTextLine) return line_too_long(why);
        u.pos = u.len;
        line = u.line;
        // The line is returned as a normal one; last_line_unended lets the caller see the
        // difference.
        u.unended = true;
        return 0;
      }
      why = "end of file";
      return ZF_EOF;
    }
  }
}

// Lets the format writer put its records on a unit as lines. It refers to the caller's `why`, so
// the reason of a failed put_line reaches the message that the caller builds.
class UnitSink final : public RecordSink {
 public:
  UnitSink(Unit& u, std::string& why) : u_(u), why_(why) {}
  FileStatus put(std::string_view record) override { return put_line(u_, record, why_); }

 private:
  Unit& u_;
  std::string& why_;
};

// The reading counterpart: each record asked for is the next line of the unit, and the view is
// valid until the following one is asked for.
class UnitSource final : public RecordSource {
 public:
  UnitSource(Unit& u, std::string& why) : u_(u), why_(why) {}
  FileStatus next(std::string_view& record) override { return next_line(u_, record, why_); }

 private:
  Unit& u_;
  std::string& why_;
};

// ---------------------------------------------------------------------------------------
// Direct records.

FileStatus flush_page(Unit& u, std::size_t k, std::string& why) {
  Unit::Page& pg = u.pages[k];
  // Only the changed span is written. In a page at 8000 with a change in bytes 200 to 300, 100
  // bytes go to offset 8200; the zero bytes behind the file's end, which the page also holds, do
  // not lengthen the file.
  if (pg.dhi <= pg.dlo) return 0;
  long long r = u.file.pwrite(u.buf.get() + k * u.page_size + pg.dlo, pg.dhi - pg.dlo,
                              pg.base + std::int64_t(pg.dlo));
  pg.dlo = pg.dhi = 0;
  if (r < 0) {
    why = host_reason("write error");
    return ZF_WRITE;
  }
  return 0;
}

FileStatus flush_direct(Unit& u, std::string& why) {
  FileStatus st = 0;
  for (std::size_t k = 0; k < u.pages.size(); ++k) {
    FileStatus r = flush_page(u, k, why);
    // The other pages are still tried after a failure, and the first failing status is the one
    // returned.
    if (!st) st = r;
  }
  return st;
}

// Brings the record at `off` into the cache; returns its place in the buffer and its
// page, or null (with the status in st) on a failure.
std::uint8_t* direct_page(Unit& u, std::int64_t off, std::size_t& page, FileStatus& st, std::string& why) {
  st = 0;
  // Rounds down to the start of the page: with pages of 4000 bytes, offset 8300 lies in the page
  // at 8000, 300 bytes from its start.
  std::int64_t base = off / std::int64_t(u.page_size) * std::int64_t(u.page_size);
  for (std::size_t k = 0; k < u.pages.size(); ++k) {
    if (u.pages[k].base == base) {
      page = k;
      return u.buf.get() + k * u.page_size + (off - base);
    }
  }
  // Pages are reused in turn, regardless of when they were last used. The old page's changes have
  // to be written before the read below overwrites them.
  std::size_t k = u.victim;
  u.victim = (u.victim + 1) % u.pages.size();
  if ((st = flush_page(u, k, why)) != 0) return nullptr;
  std::uint8_t* p = u.buf.get() + k * u.page_size;
  long long r = u.file.pread(p, u.page_size, base);
  if (r < 0) {
    // The failed read may have overwritten part of the page, so the page is marked empty and
    // cannot be found under its old offset.
    u.pages[k].base = -1;
    why = host_reason("read error");
    st = ZF_READ;
    return nullptr;
  }
  std::memset(p + r, 0, u.page_size - std::size_t(r));  // past the end: zero bytes
  u.pages[k].base = base;
  // Remembers how much of the page came from the file, which is how direct_read tells stored data
  // from the zero filling.
  u.pages[k].filled = std::size_t(r);
  page = k;
  // The pointer holds until a later call reuses the page.
  return p + (off - base);
}

FileStatus direct_offset(Unit& u, long long rec, std::int64_t& off, std::string& why) {
  // The upper limit keeps the product below, and the end of the record, within 64 bits. Record 3
  // with a length of 100 gives offset 200.
  if (rec < 1 || rec > (INT64_MAX / u.recl)) {
    why = "no record " + std::to_string(rec);
    return ZF_EOF;
  }
  off = std::int64_t(rec - 1) * u.recl;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Closing.

FileStatus close_one(Unit* u, CloseMode mode, std::string& why) {
  // Finishes the output, closes the file and frees the unit. Later steps run after a failure as
  // well, and the first failure is the one reported.
  FileStatus st = 0;
  bool remove = mode == CloseMode::remove || u->scratch;
  // Output for a file about to be deleted is not worth writing, so the flushes are left out.
  if (!remove) {
    if (u->access == Access::direct) st = flush_direct(*u, why);
    else if (u->form == Form::unformatted) st = finish_segmented(*u, why);
    FileStatus s2 = flush_out(*u, why);
    if (!st) st = s2;
  }
  if (!u->file.close() && !st) {
    why = host_reason("close error");
    st = ZF_WRITE;
  }
  if (remove && !platform::remove_file(u->name) && !st) {
    why = host_reason("cannot delete the file");
    st = ZF_NOTFOUND;
  }
  // The slot is emptied and the unit deleted whether or not the close succeeded. A caller that
  // needs the name for a message must copy it beforehand.
  g_units[u->number] = nullptr;
  delete u;
  return st;
}

// At the end of the process a unit whose output cannot be written is told (one line) and
// the process ends with exit code 1, not 0: the output is lost.
void close_at_exit() {
  if (close_all_units() < 0) platform::mark_exit_failed();
}

std::string scratch_name(int unit) {
  std::string dir = platform::to_system(platform::get_env("TMPDIR").value_or("/tmp"));
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  // The process id and the unit number keep the names of programs and units running side by side
  // apart: process 4321 and unit 12 give "zlmscr4321.12.tmp".
  return dir + "zlmscr" + std::to_string(platform::process_id()) + "." + std::to_string(unit) + ".tmp";
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Opening and closing.

FileStatus open_unit(int unit, std::string_view name_in, const OpenOptions& spec, FileStatus& st) {
  // The exit handler is registered with the first open and only once, so a program that uses no
  // unit has nothing to run at its end.
  if (!g_exit_registered) {
    g_exit_registered = true;
    platform::at_exit(close_at_exit);
  }
  std::string name(trimmed(name_in.data(), int(name_in.size())));
  if (unit < kFirstUnit || unit > kLastUnit)
    return fail(st, "open", unit, name, ZF_BADUNIT, "unit number outside 1 to 999");
  if (spec.access == Access::direct && spec.record_length <= 0)
    return fail(st, "open", unit, name, ZF_BADMODE,
                "record length " + std::to_string(spec.record_length) + " of a direct file");
  if (spec.access == Access::direct && spec.form == Form::formatted)
    return fail(st, "open", unit, name, ZF_BADMODE, "a direct file is unformatted");
  // A number in use is closed after the argument checks, so a call refused by them leaves the old
  // unit open, and before the search for the same file below, so a file can be reopened on its own
  // unit.
  if (g_units[unit]) {
    FileStatus ignored;
    close_unit(unit, CloseMode::keep, ignored);
  }
  bool scratch = spec.status == OpenStatus::scratch;
  if (scratch) name = scratch_name(unit);
  if (name.empty())
    return fail(st, "open", unit, name, spec.status == OpenStatus::old_file ? ZF_NOTFOUND : ZF_CREATE,
                "no file name");
  // A file may be open on one unit at a time. Each unit buffers for itself, and two of them on one
  // file would not see each other's waiting output.
  std::string key = file_key(name);
  for (int k = kFirstUnit; k <= kLastUnit; ++k)
    if (g_units[k] && g_units[k]->key == key)
      return fail(st, "open", unit, name, ZF_OPEN, "the file is already open on unit " + std::to_string(k));

  using namespace platform;
  unsigned rw = spec.read_only ? unsigned(open_read) : unsigned(open_read | open_write);
  bool read_only = spec.read_only;
  File f;
  switch (spec.status) {
    case OpenStatus::old_file:
    case OpenStatus::unknown: {
      bool exists = path_exists(name);
      if (!exists && spec.status == OpenStatus::old_file)
        return fail(st, "open", unit, name, ZF_NOTFOUND, "file not found");
      // Creation is asked for only when the file was not found, which in this branch can happen
      // with the status unknown alone.
      f = File::open(name, rw | (exists ? 0u : unsigned(open_create)));
      // A file that may not be written is still opened for reading. The open succeeds, and
      // begin_write or direct_write refuses a later write with ZF_BADMODE.
      if (!f.is_open() && exists && !read_only && last_error() == Error::access) {
        f = File::open(name, open_read);
        read_only = f.is_open();
      }
      if (!f.is_open())
        return fail(st, "open", unit, name, exists ? ZF_NOTFOUND : ZF_CREATE,
                    host_reason(exists ? "cannot open the file" : "cannot create the file"));
      break;
    }
    case OpenStatus::new_file:
      // The exclusive flag makes the check for an existing file and the creation one step, so no
      // other program can create the file in between.
      f = File::open(name, rw | open_create | open_exclusive);
      if (!f.is_open())
        return fail(st, "open", unit, name, ZF_CREATE,
                    last_error() == Error::exists ? std::string("the file already exists")
                                                  : host_reason("cannot create the file"));
      break;
    case OpenStatus::replace:
    case OpenStatus::scratch:
      f = File::open(name, rw | open_create | open_truncate);
      if (!f.is_open()) return fail(st, "open", unit, name, ZF_CREATE, host_reason("cannot create the file"));
      break;
  }

  // The unit is made once the file is open, so the failures above leave neither an allocated unit
  // nor a half-filled slot in the table.
  Unit* u = new Unit();
  u->number = unit;
  u->name = name;
  u->key = file_key(name);
  u->file = std::move(f);
  u->access = spec.access;
  u->form = spec.access == Access::direct ? Form::unformatted : spec.form;
  u->recl = spec.access == Access::direct ? spec.record_length : 0;
  u->scratch = scratch;
  u->read_only = read_only;
  if (spec.max_record > 0) u->max_record = record_bound(spec.max_record);
  if (u->access == Access::direct) {
    u->dsize = u->file.size();
    if (u->dsize < 0) u->dsize = 0;
    // Pages of about 4 KiB of whole records, as many as the buffer holds.
    std::size_t recl = std::size_t(u->recl);
    if (recl <= kBufSize) {
      // A page holds whole records, so a record never crosses two pages. A length of 100 gives
      // pages of 4000 bytes and 16 of them; a length of 5000 gives one record per page and 13
      // pages.
      u->page_size = recl >= kPageSize ? recl : kPageSize / recl * recl;
      u->pages.resize(kBufSize / u->page_size);
    }
  } else if (spec.position == Position::append) {
    std::int64_t size = u->file.size();
    // An empty file is left in its initial state at offset 0, so the first record written still
    // gets the lead byte before it.
    if (size > 0) {
      std::uint8_t last = 0;
      u->file.pread(&last, 1, size - 1);
      if (u->form == Form::unformatted) {
        // Placed on the end mark, not behind it: in a file of 500 bytes that ends with the mark,
        // base is 499, and the first write cuts the mark off before it adds a record.
        u->base = last == kSegmentedEnd ? size - 1 : size;
      } else {
        u->base = size;
        u->pending_newline = last != '\n';
      }
      u->lead_checked = true;
    }
  }
  g_units[unit] = u;
  st = 0;
  return 0;
}

// The form without a status: a failure ends the program with the message that the other form has
// just stored. The pairs below work the same way.
void open_unit(int unit, std::string_view name, const OpenOptions& spec) {
  FileStatus st;
  if (open_unit(unit, name, spec, st) < 0) run_time_error();
}

FileStatus close_unit(int unit, CloseMode mode, FileStatus& st) {
  if (unit < kFirstUnit || unit > kLastUnit)
    return fail(st, "close", unit, {}, ZF_BADUNIT, "unit number outside 1 to 999");
  Unit* u = g_units[unit];
  st = 0;
  // Closing a unit that is not open is a success and does nothing.
  if (!u) return 0;
  // Copied because close_one deletes the unit, and the message below still needs its name.
  std::string name = u->name, why;
  FileStatus r = close_one(u, mode, why);
  if (r < 0) return fail(st, "close", unit, name, r, why);
  return 0;
}

void close_unit(int unit, CloseMode mode) {
  FileStatus st;
  if (close_unit(unit, mode, st) < 0) run_time_error();
}

// Closes in ascending order and goes on after a failure. The message store holds one text, so each
// failure is printed as it happens; the result is the first failing status. Scratch files are
// deleted even though the mode is keep.
FileStatus close_all_units() {
  FileStatus first = 0;
  for (int k = kFirstUnit; k <= kLastUnit; ++k) {
    if (!g_units[k]) continue;
    std::string name = g_units[k]->name, why;
    FileStatus st = close_one(g_units[k], CloseMode::keep, why);
    // Every unit is closed; a failure is told on its own line.
    if (st < 0) {
      FileStatus ignored;
      fail(ignored, "close", k, name, st, why);
      platform::write_stderr(g_message() + "\n");
      if (!first) first = st;
    }
  }
  return first;
}

// For an orderly end of the program, before the exit handler runs: lost output ends it with exit
// code 1. The table is empty afterwards.
void finish_units() {
  if (close_all_units() < 0) platform::exit_process(1);
}

FileStatus rewind_unit(int unit, FileStatus& st) {
  Unit* u;
  if (get_unit(unit, "rewind", st, u)) return st;
  std::string why;
  FileStatus r = 0;
  if (u->access == Access::direct) {
    // A direct unit has no current position, so rewinding it just writes its changed pages.
    r = flush_direct(*u, why);
  } else {
    // The end mark and the waiting bytes must go out while base still tells where they belong;
    // after the reset they would land at the start of the file. The reset is done even if this
    // fails.
    if (u->form == Form::unformatted) r = finish_segmented(*u, why);
    FileStatus r2 = flush_out(*u, why);
    if (!r) r = r2;
    u->mode = Unit::Mode::idle;
    u->base = 0;
    u->pos = u->len = 0;
    u->phys_eof = false;
    // The next read starts at offset 0 again and has to check and step over the lead byte.
    u->lead_checked = false;
    u->broken = false;
    u->pending_newline = false;
    u->unended = false;
  }
  if (r < 0) return fail(st, "rewind", *u, r, why);
  st = 0;
  return 0;
}

void rewind_unit(int unit) {
  FileStatus st;
  if (rewind_unit(unit, st) < 0) run_time_error();
}

FileStatus backspace_unit(int unit, FileStatus& st) {
  Unit* u;
  if (get_unit(unit, "backspace", st, u)) return st;
  if (u->access == Access::direct || u->form != Form::formatted)
    return fail(st, "backspace", *u, ZF_BADMODE, "not a sequential formatted unit");
  std::string why;
  // The search below reads the file itself and not the buffer, so waiting lines must be in the
  // file first.
  if (FileStatus r = flush_out(*u, why)) return fail(st, "backspace", *u, r, why);
  std::int64_t at = position(*u);
  // The line before the position ends with its line feed at at - 1 (or is a last line
  // without one); its start follows the line feed before that, or is the file's start.
  std::int64_t scan = at;
  if (scan > 0) {
    std::uint8_t c = 0;
    if (u->file.pread(&c, 1, scan - 1) != 1) return fail(st, "backspace", *u, ZF_READ, host_reason("read error"));
    // Steps over the line's own line feed. In "ab\r\ncd\r\n" with the position at 8, the search
    // covers bytes 0 to 6, finds the line feed at 3 and sets the start to 4, the "c".
    if (c == '\n') --scan;
  }
  std::int64_t start = 0;
  std::uint8_t chunk[4096];
  while (scan > 0) {
    // Goes back in pieces of up to 4096 bytes, so a longer line takes several rounds. If no line
    // feed is found, start stays 0, the beginning of the file.
    const std::int64_t from = scan > std::int64_t(sizeof chunk) ? scan - std::int64_t(sizeof chunk) : 0;
    const std::size_t n = std::size_t(scan - from);
    if (u->file.pread(chunk, n, from) != static_cast<long long>(n))
      return fail(st, "backspace", *u, ZF_READ, host_reason("read error"));
    std::size_t k = n;  // the bytes of the chunk up to its last line feed
    while (k > 0 && chunk[k - 1] != '\n') --k;
    if (k > 0) {
      start = from + std::int64_t(k);
      break;
    }
    scan = from;
  }
  // The buffer is dropped and the unit waits at the start of the line: a read gives that line
  // again, a write cuts the file there and replaces it.
  u->mode = Unit::Mode::idle;
  u->base = start;
  u->pos = u->len = 0;
  u->phys_eof = false;
  u->pending_newline = false;
  st = 0;
  return 0;
}

void backspace_unit(int unit) {
  FileStatus st;
  if (backspace_unit(unit, st) < 0) run_time_error();
}

FileStatus flush_unit(int unit, FileStatus& st) {
  Unit* u;
  if (get_unit(unit, "flush", st, u)) return st;
  std::string why;
  // On a segmented unit this writes the waiting records without the end mark, which follows at the
  // close or rewind.
  FileStatus r = u->access == Access::direct ? flush_direct(*u, why) : flush_out(*u, why);
  if (r < 0) return fail(st, "flush", *u, r, why);
  st = 0;
  return 0;
}

void flush_unit(int unit) {
  FileStatus st;
  if (flush_unit(unit, st) < 0) run_time_error();
}

// ---------------------------------------------------------------------------------------
// Inquiry.

bool unit_is_open(int unit) { return unit >= kFirstUnit && unit <= kLastUnit && g_units[unit]; }

void set_max_record(int unit, std::size_t bytes) {
  // A value of 0 goes back to the default bound; a unit that is not open is left out without an
  // error.
  if (unit_is_open(unit)) g_units[unit]->max_record = bytes > 0 ? record_bound(bytes) : kDefaultMaxRecord;
}

bool last_line_unended(int unit) { return unit_is_open(unit) && g_units[unit]->unended; }

std::string unit_name(int unit) { return unit_is_open(unit) ? g_units[unit]->name : std::string(); }

// Compares full paths, so a file is found under another spelling of its name too. 0 can mean
// "none" because unit numbers start at 1.
int unit_of_file(std::string_view name) {
  std::string n(trimmed(name.data(), int(name.size())));
  if (n.empty()) return 0;
  std::string key = file_key(n);
  for (int k = kFirstUnit; k <= kLastUnit; ++k)
    if (g_units[k] && g_units[k]->key == key) return k;
  return 0;
}

bool inquire_exists(std::string_view name) {
  std::string n(trimmed(name.data(), int(name.size())));
  return !n.empty() && platform::path_exists(n);
}

// The number is not reserved: until a unit is opened on it, a second call returns the same one. -1
// means that no number from `from` upwards is free.
int free_unit(int from) {
  for (int k = from < kFirstUnit ? kFirstUnit : from; k <= kLastUnit; ++k)
    if (!g_units[k]) return k;
  return -1;
}

UnitInfo inquire_unit(int unit) {
  UnitInfo info;
  // For a unit that is not open the default-built description is returned.
  if (!unit_is_open(unit)) return info;
  const Unit& u = *g_units[unit];
  info.open = true;
  info.name = u.name;
  info.access = u.access;
  info.form = u.form;
  info.record_length = u.recl;
  info.scratch = u.scratch;
  info.read_only = u.read_only;
  return info;
}

const std::string& last_unit_error() { return g_message(); }

// Lets other code report a failure in the form of the unit messages. If the unit is not open its
// name is empty and the file part is left out.
void unit_run_time_error(int unit, const char* op, const std::string& reason) {
  FileStatus st = 0;
  fail(st, op, unit, unit_name(unit), ZF_WRITE, reason);
  run_time_error();
}

void unit_run_time_error() { run_time_error(); }

void file_run_time_error(std::string_view name, const char* op, const std::string& reason) {
  g_message() = "File error on file \"" + std::string(name) + "\": " + op + ": " + reason;
  run_time_error();
}

void memory_run_time_error(std::string_view what) {
  g_message() = "Run-time error: not enough memory (" + std::string(what) + ")";
  run_time_error();
}

// ---------------------------------------------------------------------------------------
// Sequential unformatted records.

namespace {

// The check before each sequential unformatted transfer: the unit must be open, sequential and
// unformatted. Nothing is read or written before it has passed.
FileStatus segmented_unit(int unit, const char* op, FileStatus& st, Unit*& u) {
  if (get_unit(unit, op, st, u)) return st;
  if (u->access == Access::direct)
    return fail(st, op, *u, ZF_BADMODE, "a sequential transfer on a direct unit");
  if (u->form != Form::unformatted)
    return fail(st, op, *u, ZF_BADMODE, "an unformatted transfer on a formatted unit");
  return 0;
}

}  // namespace

FileStatus write_record(int unit, Items items, FileStatus& st) {
  Unit* u;
  if (segmented_unit(unit, "write", st, u)) return st;
  std::string why;
  std::size_t n = items_bytes(items);
  FileStatus r = 0;
  // wrote together with writing mode means that the lead byte is already out and the file already
  // cut, so put_segmented has nothing to prepare and the record can be encoded in place between
  // its two length bytes.
  if (n <= kSegmentData && u->mode == Unit::Mode::writing && u->wrote && kBufSize - u->len >= n + 2) {
    // The common case: a short record straight into the buffer.
    std::uint8_t* o = u->buf.get() + u->len;
    o[0] = std::uint8_t(n);
    encode_to(items, o + 1);
    o[n + 1] = std::uint8_t(n);
    u->len += n + 2;
  } else {
    u->rec.resize(n);
    encode_to(items, reinterpret_cast<std::uint8_t*>(u->rec.data()));
    std::string bytes;
    // The bytes leave u.rec while put_segmented works on the unit, and are swapped back afterwards
    // so that the string's memory serves the next record.
    bytes.swap(u->rec);
    r = put_segmented(*u, reinterpret_cast<const std::uint8_t*>(bytes.data()), n, why);
    bytes.swap(u->rec);
  }
  if (r < 0) return fail(st, "write", *u, r, why);
  st = 0;
  return 0;
}

void write_record(int unit, Items items) {
  FileStatus st;
  if (write_record(unit, items, st) < 0) run_time_error();
}

FileStatus write_record_bytes(int unit, const void* data, std::size_t n, FileStatus& st) {
  Unit* u;
  if (segmented_unit(unit, "write", st, u)) return st;
  std::string why;
  FileStatus r = put_segmented(*u, static_cast<const std::uint8_t*>(data), n, why);
  if (r < 0) return fail(st, "write", *u, r, why);
  st = 0;
  return 0;
}

void write_record_bytes(int unit, const void* data, std::size_t n) {
  FileStatus st;
  if (write_record_bytes(unit, data, n, st) < 0) run_time_error();
}

FileStatus read_record(int unit, Refs refs, FileStatus& st) {
  Unit* u;
  if (segmented_unit(unit, "read", st, u)) return st;
  std::string why;
  const std::uint8_t* data;
  std::size_t n;
  FileStatus r = next_segmented(*u, data, n, why);
  // The position is already behind the record when decoding starts, so after a decoding failure
  // the next read takes the following record.
  if (!r) r = decode_from(data, n, refs, &why);
  if (r < 0) return fail(st, "read", *u, r, why);
  st = 0;
  return 0;
}

void read_record(int unit, Refs refs) {
  FileStatus st;
  if (read_record(unit, refs, st) < 0) run_time_error();
}

FileStatus read_record_bytes(int unit, std::string& bytes, FileStatus& st) {
  Unit* u;
  if (segmented_unit(unit, "read", st, u)) return st;
  std::string why;
  const std::uint8_t* data;
  std::size_t n;
  FileStatus r = next_segmented(*u, data, n, why);
  if (r < 0) return fail(st, "read", *u, r, why);
  bytes.assign(reinterpret_cast<const char*>(data), n);
  st = 0;
  return 0;
}

void read_record_bytes(int unit, std::string& bytes) {
  FileStatus st;
  if (read_record_bytes(unit, bytes, st) < 0) run_time_error();
}

FileStatus read_record_bytes(int unit, void* buf, std::size_t want, FileStatus& st) {
  Unit* u;
  if (segmented_unit(unit, "read", st, u)) return st;
  std::string why;
  const std::uint8_t* data;
  std::size_t n;
  FileStatus r = next_segmented(*u, data, n, why);
  // Asking for less than the record holds is allowed and drops the rest. Asking for 100 bytes of
  // an 80-byte record fails, with buf untouched and the record consumed.
  if (!r && want > n) {
    why = "the record holds " + std::to_string(n) + " bytes, " + std::to_string(want) + " are asked";
    r = ZF_OVERFLOW;
  }
  if (r < 0) return fail(st, "read", *u, r, why);
  if (want) std::memcpy(buf, data, want);
  st = 0;
  return 0;
}

void read_record_bytes(int unit, void* buf, std::size_t n) {
  FileStatus st;
  if (read_record_bytes(unit, buf, n, st) < 0) run_time_error();
}

// ---------------------------------------------------------------------------------------
// Direct records.

namespace {

FileStatus direct_unit(int unit, const char* op, FileStatus& st, Unit*& u) {
  if (get_unit(unit, op, st, u)) return st;
  if (u->access != Access::direct)
    return fail(st, op, *u, ZF_BADMODE, "a record number on a sequential unit");
  return 0;
}

// Writes a record from `fill_record`, which writes at most recl bytes at the pointer.
template <class Fill>
FileStatus direct_write(Unit& u, long long rec, std::size_t n, Fill&& fill_record, std::string& why) {
  if (u.read_only) {
    why = "the unit is open for reading only";
    return ZF_BADMODE;
  }
  // Checked before fill_record runs, since that writes into a space of exactly one record and
  // could otherwise run into the next.
  if (n > std::size_t(u.recl)) {
    why = "the items take " + std::to_string(n) + " bytes, the record length is " + std::to_string(u.recl);
    return ZF_OVERFLOW;
  }
  std::int64_t off;
  if (FileStatus st = direct_offset(u, rec, off, why)) {
    why = "record number " + std::to_string(rec) + " is not 1 or more";
    // direct_offset answers a bad number with ZF_EOF, which suits a read; for a write it becomes
    // ZF_OVERFLOW.
    return st == ZF_EOF ? ZF_OVERFLOW : st;
  }
  if (u.page_size == 0) {
    // A record longer than the buffer goes to the file directly.
    std::string tmp(std::size_t(u.recl), '\0');
    fill_record(reinterpret_cast<std::uint8_t*>(tmp.data()));
    if (u.file.pwrite(tmp.data(), tmp.size(), off) < 0) {
      why = host_reason("write error");
      return ZF_WRITE;
    }
  } else {
    FileStatus st;
    std::size_t k;
    std::uint8_t* p = direct_page(u, off, k, st, why);
    if (!p) return st;
    // Items that do not fill the record leave zero bytes behind them rather than the old contents:
    // 12 bytes written to a record of 100 are followed by 88 zeros.
    std::memset(p, 0, std::size_t(u.recl));
    fill_record(p);
    Unit::Page& pg = u.pages[k];
    std::size_t lo = std::size_t(off - pg.base), hi = lo + std::size_t(u.recl);
    if (pg.dhi <= pg.dlo) {
      pg.dlo = lo;
      pg.dhi = hi;
    } else {
      // Widens the changed span to take in this record. Changes at 0 to 100 and 300 to 400 make
      // one span from 0 to 400; the bytes between are the ones the page already holds.
      if (lo < pg.dlo) pg.dlo = lo;
      if (hi > pg.dhi) pg.dhi = hi;
    }
    // The record now counts as present in the page, so direct_read accepts it before it has
    // reached the file.
    if (hi > pg.filled) pg.filled = hi;
  }
  if (off + u.recl > u.dsize) u.dsize = off + u.recl;
  return 0;
}

// A record that the unit has seen written (or found in the file at its open) but that the
// file no longer holds whole: the file was cut, or it is a device that keeps nothing (a
// scratch file linked to /dev/null). Its bytes are not the record's: a read error, never
// zero bytes taken for data.
FileStatus short_record(long long rec, long long got, int recl, std::string& why) {
  why = "short read: record " + std::to_string(rec) + " holds " + std::to_string(got < 0 ? 0 : got) + " of its " +
        std::to_string(recl) + " bytes in the file";
  return ZF_READ;
}

// The record's bytes (in the cache or in `tmp`), or null with the status.
const std::uint8_t* direct_read(Unit& u, long long rec, std::string& tmp, FileStatus& st, std::string& why) {
  std::int64_t off;
  if ((st = direct_offset(u, rec, off, why)) != 0) return nullptr;
  // With 250 bytes in the file and records of 100, record 4 starts at 300 and was never written,
  // while record 3 starts at 200 and has only 50 of its bytes, which is a read error.
  if (off >= u.dsize) {
    why = "record " + std::to_string(rec) + " was never written";
    st = ZF_EOF;
    return nullptr;
  }
  if (off + u.recl > u.dsize) {
    // The file ends inside the record: its last record is cut.
    st = short_record(rec, (long long)(u.dsize - off), u.recl, why);
    return nullptr;
  }
  if (u.page_size == 0) {
    tmp.assign(std::size_t(u.recl), '\0');
    long long r = u.file.pread(tmp.data(), tmp.size(), off);
    if (r < 0) {
      why = host_reason("read error");
      st = ZF_READ;
      return nullptr;
    }
    if (r < u.recl) {
      st = short_record(rec, r, u.recl, why);
      return nullptr;
    }
    return reinterpret_cast<const std::uint8_t*>(tmp.data());
  }
  std::size_t k;
  const std::uint8_t* p = direct_page(u, off, k, st, why);
  if (!p) return nullptr;
  const Unit::Page& pg = u.pages[k];
  const std::size_t end = std::size_t(off - pg.base) + std::size_t(u.recl);
  // dsize promised the whole record, but the page read from the file was shorter, so the tail of
  // the record in the page is just zero filling.
  if (end > pg.filled) {
    st = short_record(rec, (long long)pg.filled - (long long)(off - pg.base), u.recl, why);
    return nullptr;
  }
  return p;
}

}  // namespace

FileStatus write_direct(int unit, long long rec, Items items, FileStatus& st) {
  Unit* u;
  if (direct_unit(unit, "write", st, u)) return st;
  std::string why;
  // The items are encoded straight into the cached page, or into a temporary record when the unit
  // has no pages, and only after direct_write has checked mode, size and record number.
  FileStatus r = direct_write(*u, rec, items_bytes(items), [&](std::uint8_t* p) { encode_to(items, p); }, why);
  if (r < 0) return fail(st, "write", *u, r, why);
  st = 0;
  return 0;
}

void write_direct(int unit, long long rec, Items items) {
  FileStatus st;
  if (write_direct(unit, rec, items, st) < 0) run_time_error();
}

FileStatus write_direct_bytes(int unit, long long rec, const void* data, std::size_t n, FileStatus& st) {
  Unit* u;
  if (direct_unit(unit, "write", st, u)) return st;
  std::string why;
  FileStatus r = direct_write(*u, rec, n, [&](std::uint8_t* p) { if (n) std::memcpy(p, data, n); }, why);
  if (r < 0) return fail(st, "write", *u, r, why);
  st = 0;
  return 0;
}

void write_direct_bytes(int unit, long long rec, const void* data, std::size_t n) {
  FileStatus st;
  if (write_direct_bytes(unit, rec, data, n, st) < 0) run_time_error();
}

FileStatus read_direct(int unit, long long rec, Refs refs, FileStatus& st) {
  Unit* u;
  if (direct_unit(unit, "read", st, u)) return st;
  std::string why, tmp;
  FileStatus r;
  const std::uint8_t* p = direct_read(*u, rec, tmp, r, why);
  // Decodes from the cache without a copy. On a null pointer r already holds the status that
  // direct_read set.
  if (p) r = decode_from(p, std::size_t(u->recl), refs, &why);
  if (r < 0) {
    if (r == ZF_OVERFLOW) why = "the items ask for more than the record length " + std::to_string(u->recl);
    return fail(st, "read", *u, r, why);
  }
  st = 0;
  return 0;
}

void read_direct(int unit, long long rec, Refs refs) {
  FileStatus st;
  if (read_direct(unit, rec, refs, st) < 0) run_time_error();
}

FileStatus read_direct_bytes(int unit, long long rec, void* buf, std::size_t n, FileStatus& st) {
  Unit* u;
  if (direct_unit(unit, "read", st, u)) return st;
  std::string why, tmp;
  FileStatus r = 0;
  // A shorter request is allowed and takes the front of the record; a longer one is refused before
  // the file is touched.
  if (n > std::size_t(u->recl)) {
    why = std::to_string(n) + " bytes asked, the record length is " + std::to_string(u->recl);
    r = ZF_OVERFLOW;
  } else {
    const std::uint8_t* p = direct_read(*u, rec, tmp, r, why);
    if (p && n) std::memcpy(buf, p, n);
  }
  if (r < 0) return fail(st, "read", *u, r, why);
  st = 0;
  return 0;
}

void read_direct_bytes(int unit, long long rec, void* buf, std::size_t n) {
  FileStatus st;
  if (read_direct_bytes(unit, rec, buf, n, st) < 0) run_time_error();
}

// ---------------------------------------------------------------------------------------
// Sequential formatted records.

namespace {

FileStatus text_unit(int unit, const char* op, FileStatus& st, Unit*& u) {
  if (get_unit(unit, op, st, u)) return st;
  if (u->access == Access::direct || u->form != Form::formatted)
    return fail(st, op, *u, ZF_BADMODE, "a formatted transfer on an unformatted unit");
  return 0;
}

}  // namespace

FileStatus write_fmt(int unit, const Format& format, Items items, FileStatus& st) {
  Unit* u;
  if (text_unit(unit, "write", st, u)) return st;
  std::string why;
  UnitSink sink(*u, why);
  // The format writer hands over each finished record through the sink, so one call can write
  // several lines. Lines already put stay in the unit if a later one fails.
  FileStatus r = format_write(format, items, sink, why);
  if (r < 0) return fail(st, "write", *u, r, why);
  st = 0;
  return 0;
}

FileStatus write_fmt(int unit, std::string_view format, Items items, FileStatus& st) {
  return write_fmt(unit, *cached_format(format), items, st);
}

void write_fmt(int unit, const Format& format, Items items) {
  FileStatus st;
  if (write_fmt(unit, format, items, st) < 0) run_time_error();
}

void write_fmt(int unit, std::string_view format, Items items) {
  FileStatus st;
  if (write_fmt(unit, *cached_format(format), items, st) < 0) run_time_error();
}

FileStatus read_fmt(int unit, const Format& format, Refs refs, FileStatus& st) {
  Unit* u;
  if (text_unit(unit, "read", st, u)) return st;
  std::string why;
  UnitSource src(*u, why);
  // The reader fetches lines through the source as the format asks for them, so one call can
  // consume more than one line.
  FileStatus r = format_read(format, refs, src, why);
  if (r < 0) return fail(st, "read", *u, r, why);
  st = 0;
  return 0;
}

FileStatus read_fmt(int unit, std::string_view format, Refs refs, FileStatus& st) {
  return read_fmt(unit, *cached_format(format), refs, st);
}

void read_fmt(int unit, const Format& format, Refs refs) {
  FileStatus st;
  if (read_fmt(unit, format, refs, st) < 0) run_time_error();
}

void read_fmt(int unit, std::string_view format, Refs refs) {
  FileStatus st;
  if (read_fmt(unit, *cached_format(format), refs, st) < 0) run_time_error();
}

FileStatus write_list(int unit, Items items, FileStatus& st) {
  Unit* u;
  if (text_unit(unit, "write", st, u)) return st;
  std::string why, rec;
  // List output is composed as a single record first and then written as one line.
  list_write(items, rec);
  FileStatus r = put_line(*u, rec, why);
  if (r < 0) return fail(st, "write", *u, r, why);
  st = 0;
  return 0;
}

void write_list(int unit, Items items) {
  FileStatus st;
  if (write_list(unit, items, st) < 0) run_time_error();
}

FileStatus read_list(int unit, Refs refs, FileStatus& st) {
  Unit* u;
  if (text_unit(unit, "read", st, u)) return st;
  std::string why;
  UnitSource src(*u, why);
  FileStatus r = list_read(refs, src, why);
  if (r < 0) return fail(st, "read", *u, r, why);
  st = 0;
  return 0;
}

void read_list(int unit, Refs refs) {
  FileStatus st;
  if (read_list(unit, refs, st) < 0) run_time_error();
}

FileStatus write_line(int unit, std::string_view text, FileStatus& st) {
  Unit* u;
  if (text_unit(unit, "write", st, u)) return st;
  std::string why;
  FileStatus r = put_line(*u, text, why);
  if (r < 0) return fail(st, "write", *u, r, why);
  st = 0;
  return 0;
}

void write_line(int unit, std::string_view text) {
  FileStatus st;
  if (write_line(unit, text, st) < 0) run_time_error();
}

FileStatus read_line(int unit, std::string& text, FileStatus& st) {
  Unit* u;
  if (text_unit(unit, "read", st, u)) return st;
  std::string why;
  std::string_view line;
  FileStatus r = next_line(*u, line, why);
  if (r < 0) return fail(st, "read", *u, r, why);
  // The line is a view into the unit's buffers and is copied out here; on a failure the caller's
  // text is left as it was.
  text.assign(line);
  st = 0;
  return 0;
}

void read_line(int unit, std::string& text) {
  FileStatus st;
  if (read_line(unit, text, st) < 0) run_time_error();
}

// ---------------------------------------------------------------------------------------
// Internal records and the console.

namespace {

// Collects records in a string, with the separator either between records or after each one. The
// records "a" and "b" give "a", newline, "b" in the first form; the second adds a newline at the
// end.
class TextSink final : public RecordSink {
 public:
  explicit TextSink(std::string& out, char sep, bool after) : out_(out), sep_(sep), after_(after) {}
  FileStatus put(std::string_view record) override {
    if (!after_ && n_++) out_ += sep_;
    out_ += record;
    if (after_) out_ += sep_;
    return 0;
  }

 private:
  std::string& out_;
  char sep_;
  bool after_;
  int n_ = 0;
};

// Offers the text as a single record. A second request gets ZF_EOF, so a format that needs more
// than the text holds meets the same condition as at the end of a file.
class TextSource final : public RecordSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  FileStatus next(std::string_view& record) override {
    if (used_) return ZF_EOF;
    used_ = true;
    record = text_;
    return 0;
  }

 private:
  std::string_view text_;
  bool used_ = false;
};

// The counterpart of fail for transfers without a unit: the same message store, with a description
// in place of the unit number.
FileStatus internal_fail(FileStatus& st, const char* where, const char* op, FileStatus code, const std::string& why) {
  g_message() = std::string("File error on ") + where + ": " + op + ": " + why;
  st = code;
  return code;
}

}  // namespace

FileStatus internal_write(std::string_view format, Items items, std::string& out) {
  out.clear();
  std::string why;
  TextSink sink(out, '\n', false);
  // The records are joined by newlines, with none after the last. On a failure `out` keeps what
  // was finished before it.
  FileStatus r = format_write(*cached_format(format), items, sink, why);
  FileStatus st = 0;
  if (r < 0) internal_fail(st, "an internal record", "write", r, why);
  return st;
}

std::string internal_write(std::string_view format, Items items) {
  std::string out;
  if (internal_write(format, items, out) < 0) run_time_error();
  return out;
}

FileStatus internal_read(std::string_view text, std::string_view format, Refs refs, FileStatus& st) {
  std::string why;
  TextSource src(text);
  FileStatus r = format_read(*cached_format(format), refs, src, why);
  if (r < 0) return internal_fail(st, "an internal record", "read", r, why);
  st = 0;
  return 0;
}

void internal_read(std::string_view text, std::string_view format, Refs refs) {
  FileStatus st;
  if (internal_read(text, format, refs, st) < 0) run_time_error();
}

FileStatus internal_read_list(std::string_view text, Refs refs, FileStatus& st) {
  std::string why;
  TextSource src(text);
  FileStatus r = list_read(refs, src, why);
  if (r < 0) return internal_fail(st, "an internal record", "read", r, why);
  st = 0;
  return 0;
}

void internal_read_list(std::string_view text, Refs refs) {
  FileStatus st;
  if (internal_read_list(text, refs, st) < 0) run_time_error();
}

std::string list_text(Items items) {
  std::string rec;
  list_write(items, rec);
  return rec;
}

void print_fmt(std::string_view format, Items items) {
  std::string out, why;
  TextSink sink(out, '\n', true);
  // The whole output is composed before the first byte is printed, so a failing format leaves
  // nothing on the standard output.
  FileStatus r = format_write(*cached_format(format), items, sink, why);
  if (r < 0) {
    FileStatus st;
    internal_fail(st, "the console", "write", r, why);
    run_time_error();
  }
  platform::write_stdout(out);
}

void print_list(Items items) {
  std::string rec;
  list_write(items, rec);
  rec += '\n';
  platform::write_stdout(rec);
}

}  // namespace core
