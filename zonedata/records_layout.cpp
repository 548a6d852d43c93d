// Record files: the file header, descriptors and layouts, and the buffered stream.
#include <algorithm>
#include <cstdio>
#include <new>

#include "core/ident.h"
#include "zonedata/record_layout.h"

// Turns a record file's header into bytes and back, builds and reads the text descriptors that
// spell a record's fields, and gives file access through one buffered window. Headers carry a
// magic number whose byte order tells the decoder whether the words must be swapped. In the
// stream, reads and writes share one position, one window and one dirty range inside it. Changed
// bytes reach the file when the window has to move, on flush or on close, and a write failure is
// remembered until the stream is closed or opened again.
ZLM_IDENT("records_layout.cpp ZLM")

namespace zonedata {

// ---- RecordFileHeader ----------------------------------------------------------------------

void encode_file_header(const RecordFileHeader& h, bool foreign, char out[kFileHeaderSize]) {
  std::memset(out, 0, kFileHeaderSize);
  store_u32(out + 0, h.magic, foreign);
  store_u32(out + 4, std::uint32_t(h.minus_one), foreign);
  store_u32(out + 8, std::uint32_t(h.last), foreign);
  store_u32(out + 12, std::uint32_t(h.data_start), foreign);
  store_u32(out + 16, std::uint32_t(h.count), foreign);
  store_u32(out + 20, std::uint32_t(h.zero), foreign);
  std::memcpy(out + 24, h.title, kTitleSize);
  auto* b = reinterpret_cast<unsigned char*>(out);
  b[152] = h.one_a;
  b[153] = h.one_b;
  b[154] = h.kind;
  b[155] = h.typed;
  b[156] = h.closed_at_exit;
  b[157] = h.reserved[0];
  b[158] = h.reserved[1];
  b[159] = h.reserved[2];
}

FileStatus decode_file_header(const char in[kFileHeaderSize], RecordFileHeader& h,
                              bool& foreign) {
  // The magic is tried in both byte orders, and the order that matches sets foreign for the words
  // read below. When neither matches, h and foreign keep their old values.
  if (load_u32(in, false) == kRecordMagic) {
    foreign = false;
  } else if (load_u32(in, true) == kRecordMagic) {
    foreign = true;
  } else {
    return core::ZF_MAGIC;
  }
  h.magic = load_u32(in + 0, foreign);
  h.minus_one = std::int32_t(load_u32(in + 4, foreign));
  h.last = std::int32_t(load_u32(in + 8, foreign));
  h.data_start = std::int32_t(load_u32(in + 12, foreign));
  h.count = std::int32_t(load_u32(in + 16, foreign));
  h.zero = std::int32_t(load_u32(in + 20, foreign));
  std::memcpy(h.title, in + 24, kTitleSize);
  auto* b = reinterpret_cast<const unsigned char*>(in);
  h.one_a = b[152];
  h.one_b = b[153];
  h.kind = b[154];
  h.typed = b[155];
  h.closed_at_exit = b[156];
  h.reserved[0] = b[157];
  h.reserved[1] = b[158];
  h.reserved[2] = b[159];
  return 0;
}

// ---- RecordDescriptor and DirectLayout ---------------------------------------------------------

FileStatus RecordDescriptor::append_group(int count, char letter) {
  if (count < 0 || count > kMaxGroupCount) return core::ZF_SYNTAX;
  if (length + kGroupWidth > kMaxGroups * kGroupWidth) return core::ZF_SYNTAX;
  char group[8];
  std::snprintf(group, sizeof group, "%03d%c ", count, letter);
  std::memcpy(text + length, group, kGroupWidth);
  length += kGroupWidth;
  text[length] = '\0';
  return 0;
}

// Reads one group from cursor on: from "012R 003I " at cursor 0 it gives count 12, letter R and
// cursor 5. ZF_OVERFLOW means that only separators are left, which is how a caller sees the end.
// The cursor, count and letter change only on success.
FileStatus next_group(const char* text, int length, int& cursor, int& count, char& letter) {
  int i = cursor;
  while (i < length && (text[i] == ' ' || text[i] == ',')) ++i;
  if (i >= length) return core::ZF_OVERFLOW;
  int digits = 0;
  long value = 0;
  // Stopping after six digits bounds value before it is compared with kMaxBody; a further digit is
  // then looked at as the type letter.
  while (i < length && text[i] >= '0' && text[i] <= '9' && digits < 6) {
    value = value * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0 || i >= length || value <= 0 || value > kMaxBody) return core::ZF_SYNTAX;
  char l = text[i];
  if (TypeLetters::size(l) == 0) return core::ZF_SYNTAX;
  ++i;
  if (i < length && text[i] == ' ') ++i;
  cursor = i;
  count = int(value);
  letter = l;
  return 0;
}

FileStatus parse_direct_layout(std::string_view layout, RecordDescriptor& descriptor,
                               int& record_size) {
  struct Group {
    int count;
    char letter;
  };
  Group groups[kMaxGroups];
  int ngroups = 0;
  std::size_t i = 0;
  auto separator = [](char c) { return static_cast<unsigned char>(c) <= 32 || c == ','; };
  while (true) {
    while (i < layout.size() && separator(layout[i])) ++i;
    if (i >= layout.size()) break;
    int count = 0;
    int digits = 0;
    while (i < layout.size() && layout[i] >= '0' && layout[i] <= '9') {
      if (++digits > 3) return core::ZF_SYNTAX;
      count = count * 10 + (layout[i] - '0');
      ++i;
    }
    if (digits == 0) count = 1;
    if (i >= layout.size() || TypeLetters::kDirect.find(layout[i]) == std::string_view::npos)
      return core::ZF_SYNTAX;
    char letter = layout[i++];
    // Neighbours of one letter share a group, so the count limit below applies to their sum and
    // not to the counts as typed.
    if (ngroups > 0 && groups[ngroups - 1].letter == letter) {
      groups[ngroups - 1].count += count;
    } else {
      if (ngroups == kMaxGroups) return core::ZF_SYNTAX;
      groups[ngroups++] = Group{count, letter};
    }
  }
  if (ngroups == 0) return core::ZF_SYNTAX;
  RecordDescriptor d;
  long size = 0;
  for (int g = 0; g < ngroups; ++g) {
    // A count the descriptor cannot spell in three digits, or a group without values.
    if (groups[g].count < 1 || groups[g].count > kMaxGroupCount) return core::ZF_SYNTAX;
    if (d.append_group(groups[g].count, groups[g].letter) != 0) return core::ZF_SYNTAX;
    size += long(groups[g].count) * TypeLetters::size(groups[g].letter);
  }
  if (size > kMaxBody) return core::ZF_SYNTAX;
  descriptor = d;
  record_size = int(size);
  return 0;
}

// ---- RecordStream --------------------------------------------------------------------------

bool RecordStream::open(std::string_view path, unsigned flags) {
  file_ = platform::File::open(path, flags);
  win_start_ = 0;
  win_len_ = 0;
  dirty_lo_ = dirty_hi_ = 0;
  pos_ = 0;
  failed_ = false;
  return file_.is_open();
}

// A failed allocation is remembered, so later calls go straight to the file instead of asking
// again; close lifts this.
bool RecordStream::ensure_window() {
  if (window_) return true;
  if (no_window_) return false;
  window_.reset(new (std::nothrow) char[kWindow]);
  if (!window_) no_window_ = true;
  return bool(window_);
}

bool RecordStream::write_back() {
  if (dirty_hi_ <= dirty_lo_) return true;
  std::size_t n = dirty_hi_ - dirty_lo_;
  long long r = file_.pwrite(window_.get() + dirty_lo_, n, win_start_ + std::int64_t(dirty_lo_));
  // The range is cleared before the result is looked at, so bytes that failed are not tried again.
  // A short write counts as a failure, and failed_ then makes write refuse further data.
  dirty_lo_ = dirty_hi_ = 0;
  if (r != (long long)n) {
    failed_ = true;
    return false;
  }
  return true;
}

long long RecordStream::read(void* dst, std::size_t n) {
  char* out = static_cast<char*>(dst);
  std::size_t done = 0;
  while (done < n) {
    // With a window of 50 bytes at 100 and the position at 140, a read of 20 copies 10 bytes here,
    // then the window is refilled at 150 for the rest.
    if (win_len_ > 0 && pos_ >= win_start_ && pos_ < win_start_ + std::int64_t(win_len_)) {
      std::size_t off = std::size_t(pos_ - win_start_);
      std::size_t k = std::min(n - done, win_len_ - off);
      std::memcpy(out + done, window_.get() + off, k);
      done += k;
      pos_ += std::int64_t(k);
      continue;
    }
    // A failed write-back is remembered for the close; the read goes on from the file.
    write_back();
    std::size_t want = n - done;
    // A request of a whole window or more, or one without a window, is read directly. The
    // write-back above has already put changed bytes into the file, so they are seen.
    if (want >= kWindow || !ensure_window()) {
      long long r = file_.pread(out + done, want, pos_);
      if (r < 0) return -1;
      done += std::size_t(r);
      pos_ += r;
      break;
    }
    long long r = file_.pread(window_.get(), kWindow, pos_);
    if (r < 0) {
      // The failed read may have touched the buffer, so its contents no longer count as file
      // bytes.
      win_len_ = 0;
      return -1;
    }
    win_start_ = pos_;
    win_len_ = std::size_t(r);
    // Nothing more to read: the caller gets the bytes copied so far, fewer than it asked for.
    if (r == 0) break;
  }
  return (long long)done;
}

bool RecordStream::write(const void* src, std::size_t n) {
  if (failed_) return false;
  const char* in = static_cast<const char*>(src);
  std::size_t done = 0;
  while (done < n) {
    // A write may start right at the end of the valid bytes but not beyond it, since a gap would
    // bring undefined bytes into the window.
    if (window_ && pos_ >= win_start_ && pos_ <= win_start_ + std::int64_t(win_len_) &&
        pos_ < win_start_ + std::int64_t(kWindow)) {
      std::size_t off = std::size_t(pos_ - win_start_);
      std::size_t k = std::min(n - done, kWindow - off);
      std::memcpy(window_.get() + off, in + done, k);
      if (dirty_hi_ <= dirty_lo_) {
        dirty_lo_ = off;
        dirty_hi_ = off + k;
      } else {
        // One range covers all changes: bytes 10 to 20 and then 40 to 44 give 10 to 44. The bytes
        // between are valid window bytes, so writing them again does no harm.
        dirty_lo_ = std::min(dirty_lo_, off);
        dirty_hi_ = std::max(dirty_hi_, off + k);
      }
      win_len_ = std::max(win_len_, off + k);
      done += k;
      pos_ += std::int64_t(k);
      continue;
    }
    if (!write_back()) return false;
    std::size_t want = n - done;
    if (want >= kWindow || !ensure_window()) {
      long long r = file_.pwrite(in + done, want, pos_);
      if (r != (long long)want) {
        failed_ = true;
        return false;
      }
      // The window may hold older bytes of the range just written.
      if (win_len_ > 0 && pos_ < win_start_ + std::int64_t(win_len_) &&
          pos_ + std::int64_t(want) > win_start_)
        win_len_ = 0;
      pos_ += std::int64_t(want);
      return true;
    }
    // An empty window is placed at the position without reading the file; the next pass finds the
    // position at its start and fills it.
    win_start_ = pos_;
    win_len_ = 0;
  }
  return true;
}

// The write-back comes first, so it is tried even after an earlier failure; the answer covers
// both.
bool RecordStream::flush() {
  bool ok = write_back();
  return ok && !failed_;
}

// The state is reset even when the flush or the close fails, so the stream can be opened again.
// The result is then the last word on lost writes.
bool RecordStream::close() {
  if (!file_.is_open()) return false;
  bool ok = flush();
  if (!file_.close()) ok = false;
  window_.reset();
  no_window_ = false;
  win_start_ = 0;
  win_len_ = 0;
  dirty_lo_ = dirty_hi_ = 0;
  pos_ = 0;
  failed_ = false;
  return ok;
}

}  // namespace zonedata
