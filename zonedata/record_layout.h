// Record files, inside view: the file formats (file header, record header, descriptors and
// layouts, value types), the buffered stream, the per-unit state and the unit table. The
// programs use zonedata/records.h; the store record engine and the tests use this header too.
//
// Byte order: a record file keeps the byte order of the machine that created it. Every value
// of more than one byte is encoded and decoded here explicitly in the file's order; a unit
// whose file is in the other order than this host is marked foreign.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "core/status.h"
#include "platform/fs.h"

namespace zonedata {

using core::FileStatus;

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8);

// ---------------------------------------------------------------------------------------
// Explicit encoding of multi-byte values. `foreign` means: in the other byte order than this
// host's.

constexpr bool kHostLittle = std::endian::native == std::endian::little;

inline void store_u16(char* p, std::uint16_t v, bool foreign) {
  bool little = kHostLittle != foreign;
  auto* b = reinterpret_cast<unsigned char*>(p);
  if (little) {
    b[0] = std::uint8_t(v);
    b[1] = std::uint8_t(v >> 8);
  } else {
    b[0] = std::uint8_t(v >> 8);
    b[1] = std::uint8_t(v);
  }
}
inline std::uint16_t load_u16(const char* p, bool foreign) {
  bool little = kHostLittle != foreign;
  auto* b = reinterpret_cast<const unsigned char*>(p);
  return little ? std::uint16_t(b[0] | (b[1] << 8)) : std::uint16_t((b[0] << 8) | b[1]);
}
inline void store_u32(char* p, std::uint32_t v, bool foreign) {
  bool little = kHostLittle != foreign;
  auto* b = reinterpret_cast<unsigned char*>(p);
  for (int i = 0; i < 4; ++i) b[little ? i : 3 - i] = std::uint8_t(v >> (8 * i));
}
inline std::uint32_t load_u32(const char* p, bool foreign) {
  bool little = kHostLittle != foreign;
  auto* b = reinterpret_cast<const unsigned char*>(p);
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(b[little ? i : 3 - i]) << (8 * i);
  return v;
}
inline void store_u64(char* p, std::uint64_t v, bool foreign) {
  bool little = kHostLittle != foreign;
  auto* b = reinterpret_cast<unsigned char*>(p);
  for (int i = 0; i < 8; ++i) b[little ? i : 7 - i] = std::uint8_t(v >> (8 * i));
}
inline std::uint64_t load_u64(const char* p, bool foreign) {
  bool little = kHostLittle != foreign;
  auto* b = reinterpret_cast<const unsigned char*>(p);
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(b[little ? i : 7 - i]) << (8 * i);
  return v;
}

// ---------------------------------------------------------------------------------------
// RecordFileHeader: the 160 bytes at offset 0 of every record file.
//
//   0  magic "ZLMR" as one 32-bit integer in the writer's order
//   4  int32 -1
//   8  int32 sequential: offset of the last RecordHeader (160 without records);
//            direct: end of the data = data start + 128 + count x record size
//  12  int32 data start (sequential 160; direct 160, + descriptor length + 1 when typed)
//  16  int32 record count
//  20  int32 0
//  24  title, 128 bytes, NUL-terminated (written empty)
// 152  1    153  1    154  kind (1 sequential, 0 direct)    155  typed (1)
// 156  closed at exit    157..159 reserved 0
//
// In memory the six 32-bit fields are kept as host integers.

constexpr int kFileHeaderSize = 160;
constexpr int kTitleSize = 128;
// The four characters Z, L, M, R as the integer whose little-endian bytes they are.
constexpr std::uint32_t kRecordMagic =
    std::uint32_t('Z') | (std::uint32_t('L') << 8) | (std::uint32_t('M') << 16) |
    (std::uint32_t('R') << 24);

struct RecordFileHeader {
  std::uint32_t magic = kRecordMagic;
  std::int32_t minus_one = -1;
  std::int32_t last = kFileHeaderSize;  // last RecordHeader offset, or end of the data
  std::int32_t data_start = kFileHeaderSize;
  std::int32_t count = 0;
  std::int32_t zero = 0;
  char title[kTitleSize] = {};
  std::uint8_t one_a = 1;
  std::uint8_t one_b = 1;
  std::uint8_t kind = 1;   // 1 sequential, 0 direct
  std::uint8_t typed = 1;
  std::uint8_t closed_at_exit = 0;
  std::uint8_t reserved[3] = {};

  bool sequential() const { return kind != 0; }
};

// The 160 bytes of the header in the given order (foreign: the other order than the host's).
void encode_file_header(const RecordFileHeader& h, bool foreign, char out[kFileHeaderSize]);

// Decodes 160 bytes: the magic tells the order. foreign receives whether the file is in the
// other order than the host's. ZF_MAGIC when the magic matches in neither order.
FileStatus decode_file_header(const char in[kFileHeaderSize], RecordFileHeader& h,
                              bool& foreign);

// ---------------------------------------------------------------------------------------
// RecordHeader: 4 bytes before every record body of a sequential file, in the file's order:
// int16 body length, int16 body length of the previous record.

constexpr int kRecordHeaderSize = 4;
constexpr int kMaxBody = 32767;

struct RecordHeader {
  std::int16_t length = 0;
  std::int16_t previous = 0;
};

inline void encode_record_header(const RecordHeader& h, bool foreign, char out[4]) {
  store_u16(out, std::uint16_t(h.length), foreign);
  store_u16(out + 2, std::uint16_t(h.previous), foreign);
}
inline RecordHeader decode_record_header(const char in[4], bool foreign) {
  return RecordHeader{std::int16_t(load_u16(in, foreign)), std::int16_t(load_u16(in + 2, foreign))};
}

// HeaderBlock: record 0 of a direct file, 128 bytes at the data start.
constexpr int kHeaderBlockSize = 128;

// ---------------------------------------------------------------------------------------
// TypeLetters: the value types of a record.
//
//   L logical, 1 byte 0/1          undefined 1
//   C character, 1 byte            undefined '*'
//   W int16, 2 bytes               undefined 32767
//   I int32, 4 bytes               undefined 2147483647
//   R float, 4 bytes               undefined 3.4028235e38 (largest finite)
//   D double, 8 bytes              undefined 1.7976931348623157e308 (largest finite)
//   S counted string, 1 + n bytes  no undefined value
//
// W, I, R and D are in the file's order (reversed in a foreign file); L, C and S never.
struct TypeLetters {
  static constexpr std::string_view kAll = "LCWIRDS";
  static constexpr std::string_view kDirect = "LCWIRD";  // letters of a DirectLayout

  // The size in the file of one value (S: its length byte only), 0 for another letter.
  static constexpr int size(char letter) {
    switch (letter) {
      case 'L': case 'C': case 'S': return 1;
      case 'W': return 2;
      case 'I': case 'R': return 4;
      case 'D': return 8;
      default: return 0;
    }
  }
  static constexpr bool reversed(char letter) {
    return letter == 'W' || letter == 'I' || letter == 'R' || letter == 'D';
  }

  static constexpr std::int32_t kUndefinedL = 1;
  static constexpr char kUndefinedC = '*';
  static constexpr std::int16_t kUndefinedW = 32767;
  static constexpr std::int32_t kUndefinedI = 2147483647;
  static constexpr float kUndefinedR = std::numeric_limits<float>::max();
  static constexpr double kUndefinedD = std::numeric_limits<double>::max();
};

// ---------------------------------------------------------------------------------------
// RecordDescriptor: NUL-terminated groups of five characters "%03d%c " (count, letter,
// blank), at most 12 groups. The text buffer holds 64 bytes.

constexpr int kDescriptorBuffer = 64;
constexpr int kMaxGroups = 12;
constexpr int kGroupWidth = 5;
constexpr int kMaxGroupCount = 999;

struct RecordDescriptor {
  char text[kDescriptorBuffer] = {};
  int length = 0;

  std::string_view view() const { return std::string_view(text, std::size_t(length)); }
  void clear() {
    length = 0;
    text[0] = '\0';
  }
  // Appends the group "%03d%c "; ZF_SYNTAX when it would make a 13th group (more than 63
  // characters) or the count does not fit three digits.
  FileStatus append_group(int count, char letter);
};

// Reads the group that starts at `cursor` in a descriptor text of `length` characters:
// count and letter, cursor moved past it and its blank. Returns 0, ZF_OVERFLOW when no group
// is left, ZF_SYNTAX for a malformed group (no digits, a letter outside TypeLetters, a count
// of 0).
FileStatus next_group(const char* text, int length, int& cursor, int& count, char& letter);

// DirectLayout: the text given when a direct file is opened ("3R2I", "3R, 2I", ...).
// Groups of an optional count of at most three digits (default 1) and one letter of
// "LCWIRD", separated by runs of bytes 0 to 32 and commas; neighbouring groups of one letter
// merge. Gives the descriptor and the record size; ZF_SYNTAX for a bad layout, an empty one,
// more than 12 groups after merging, a merged count above 999 or a record size above 32767.
FileStatus parse_direct_layout(std::string_view layout, RecordDescriptor& descriptor,
                               int& record_size);

// ---------------------------------------------------------------------------------------
// The buffered stream of an open record file: one window of the file kept in memory, written
// back when the stream moves elsewhere, is flushed or closed. Positioning costs nothing; the
// stream position is its own (the unit's file position is kept apart, as the record layer
// wants). A failed write-back is remembered: later writes fail and the close reports it.

class RecordStream {
 public:
  static constexpr std::size_t kWindow = 64 * 1024;

  // Opens with platform::File::open flags; false when the file cannot be opened.
  bool open(std::string_view path, unsigned flags);
  bool is_open() const { return file_.is_open(); }

  void seek(std::int64_t position) { pos_ = position; }
  std::int64_t tell() const { return pos_; }

  // Reads up to n bytes at the stream position: the count read (less than n at the end of
  // the file), -1 on a read error.
  long long read(void* dst, std::size_t n);
  // Writes n bytes at the stream position; false on failure.
  bool write(const void* src, std::size_t n);
  // Writes back the window; false when this or an earlier write-back failed.
  bool flush();
  // Flushes and closes; false when any write-back or the close itself failed. The stream is
  // closed afterwards in every case.
  bool close();
  // The size of the file as the host sees it (-1 when unknown), before buffered writes.
  std::int64_t host_size() const { return file_.is_open() ? file_.size() : -1; }
  bool failed() const { return failed_; }

 private:
  bool write_back();
  bool ensure_window();

  platform::File file_;
  std::unique_ptr<char[]> window_;
  bool no_window_ = false;       // the window could not be allocated: unbuffered
  std::int64_t win_start_ = 0;   // file offset of window_[0]
  std::size_t win_len_ = 0;      // valid bytes in the window
  std::size_t dirty_lo_ = 0, dirty_hi_ = 0;  // bytes to write back (none when equal)
  std::int64_t pos_ = 0;
  bool failed_ = false;
};

// ---------------------------------------------------------------------------------------
// UnitState: one per unit number.

enum UnitFlags : unsigned {
  kUnitOpen = 1,
  kUnitForeign = 2,
  kUnitPending = 4,
};

enum IoState : std::uint8_t {
  kIoRead = 0,
  kIoWrite = 1,
  kIoPositioned = 2,
};

constexpr int kMaxName = 127;  // a record-file name holds at most 127 characters
constexpr int kMinBuffer = 128;

struct UnitState {
  std::uint8_t mode = 0;                // 1 read, 2 create, 3 update
  FileStatus status = 0;                // the unit's last error, cleared by an open only
  FileStatus* caller_status = nullptr;  // status argument of the last call naming the unit
  RecordStream stream;
  char name[kMaxName + 1] = {};
  RecordFileHeader header;              // host order while open
  std::int32_t position = 0;            // where the next record is read or written
  std::int32_t record = 0;              // current record number
  std::uint8_t io = kIoRead;            // last stream operation
  RecordHeader current;                 // header of the current record
  RecordHeader next;                    // its .previous is the previous length of an append
  std::unique_ptr<char[]> buffer;       // record buffer
  int buffer_size = 0;                  // bytes allocated
  int cursor = 0;                       // transfer cursor (offset in buffer)
  int capacity = 0;                     // capacity field (16-bit in the layout)
  std::unique_ptr<char[]> record_template;  // RecordTemplate of a direct file
  RecordDescriptor descriptor;
  int desc_cursor = 0;
  char group = 'X';                     // letter of the group in progress, 'X' none
  int group_count = 0;                  // values left (reading, direct) or gathered (writing)
  int record_size = 0;                  // direct: fixed size; sequential: last body read
  unsigned flags = 0;
  bool on_block = false;                // the current record is the HeaderBlock

  bool is_open() const { return (flags & kUnitOpen) != 0; }
  bool foreign() const { return (flags & kUnitForeign) != 0; }
  bool pending() const { return (flags & kUnitPending) != 0; }
  bool sequential() const { return header.sequential(); }
  bool typed() const { return header.typed != 0; }

  // Makes sure the record buffer holds at least n bytes, keeping its content; false (and
  // the buffer as it was) when memory is short.
  bool reserve(int n);
};

constexpr int kUnitsPerBlock = 16;

// UnitBlock: the units base + 1 to base + 16 (base a multiple of 16). UnitTable: the list
// of blocks, newest first.
struct UnitBlock {
  UnitBlock* next = nullptr;
  int base = 0;
  UnitState units[kUnitsPerBlock];
};

// The state of a unit number: null for a number below 1 or when its block cannot be had.
UnitState* fb_state(int unit);
// Finds or creates the block of a base; null when it cannot be allocated.
UnitBlock* fb_block(int base);
// A free unit number, or ZF_NOMEM.
int fb_new_unit();

// Makes the unit current and its status argument the caller's status location.
void fb_make_current(int unit, UnitState* state, FileStatus* status);
// The current unit's state, null when none.
UnitState* fb_current();

// Records a failure in the unit (its status and its caller's status location); returns it.
FileStatus fb_fail(UnitState& u, FileStatus code);

// The unit of a record operation, made current with `status` as its caller's status
// location; null (status set) when it has no state or is not open.
UnitState* fb_opened_unit(int unit, FileStatus& status);

// Header operations on an open stream.
FileStatus fb_read_header(UnitState& u);
FileStatus fb_new_header_seq(UnitState& u);
FileStatus fb_new_header_direct(UnitState& u);
// Rewrites the header (and a typed direct file's descriptor) at offset 0.
FileStatus fb_save_header(UnitState& u);

// Stores the pending record of a unit: 0, ZF_WRITE or ZF_SYNTAX.
FileStatus fb_flush(UnitState& u);

// The exit handler: closes every open unit (marking its header closed at exit) and empties
// the table.
void fb_atexit();

// Reads exactly n bytes at the stream position; false on a short read or a read error.
bool fb_read_exact(UnitState& u, void* dst, std::size_t n);

}  // namespace zonedata
