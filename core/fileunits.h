// The unit layer: files by number.
//
// The computation programs read and write their files through numbered units, in the
// manner of their run-time: a file is opened on a unit number (1 to 999), then read and
// written by statements that name the unit, and closed (or left open: every open unit is
// closed when the process ends). The console is not a unit; see print_fmt / print_list.
//
// Three kinds of unit:
//   - sequential formatted:   text lines, written with CR LF, read with CR LF or LF;
//                             transfers by a format ("(3F10.3,I6)"), list-directed
//                             (free format) or whole lines;
//   - sequential unformatted: the segmented layout (core/segmented.h): the first byte 0x4B,
//                             each record as segments of at most 128 data bytes between two
//                             equal length bytes, and 0x82 at the end, written when a file
//                             that was written to is closed or rewound; only that mark
//                             as the file's last byte (or a file of 0 bytes) reads as the
//                             end of the file: a file that stops short of it, and a mark
//                             that any byte follows ("the end mark 0x82 stands before
//                             byte N of M"), are format errors (ZF_READ); so is a record
//                             that takes more segments than the longest record of the
//                             file's layout (OpenOptions::max_record), found before the
//                             record is held;
//   - direct (unformatted):   fixed-length records numbered from 1, record k at
//                             (k - 1) x length, no header.
// Items of unformatted records are 4-byte integers and reals and 8-byte reals,
// little-endian, and texts as their bytes, one after the other without padding.
//
// Two forms of every statement.
//   - With a status: the last argument is a FileStatus& that receives 0 on success or a
//     negative code; the function also returns it. ZF_EOF means the end of the file (or,
//     on a direct unit, a record that was never written); every other negative code is an
//     error. This is the form of a statement with an end-of-file or error branch.
//   - Without a status: a failure of any kind (the end of the file included) is a run-time
//     error: one line on standard error
//         File error on unit 13, file "outil1.usi": read: end of file
//     (operation, unit, file name, reason), then the process ends with exit code 1 through
//     platform::exit_process, so the exit routines run and every unit is closed.
//
// The codes:
//   ZF_BADUNIT  unit number outside 1 to 999
//   ZF_NOTOPEN  the unit is not open
//   ZF_BADMODE  the statement does not fit the unit (a formatted transfer on an unformatted
//               unit, a record number on a sequential one, a write on a read-only unit), or
//               bad open settings (a direct file without a record length)
//   ZF_OPEN     the file is already open on another unit
//   ZF_NOTFOUND "old" file missing, or the file cannot be opened (or removed at a close)
//   ZF_CREATE   "new" file exists, or the file cannot be created
//   ZF_EOF      end of file; no such record
//   ZF_READ     read error, a segmented file that breaks its layout (one that ends without
//               its end mark among them), a value that does not
//               read as its item (a letter in an integer field), a direct record that the
//               file holds only in part
//   ZF_WRITE    write error
//   ZF_SYNTAX   a format that does not parse
//   ZF_TYPE     an item that does not fit its edit descriptor (a text for an I field)
//   ZF_OVERFLOW a read of more bytes than the record holds; a direct record longer than the
//               record length; a direct write to a record number below 1
// last_unit_error() gives the message line of the last failure in both forms.
//
// Translating statements:
//   OPEN(13, FILE=name, STATUS='OLD', FORM='UNFORMATTED')
//       open_unit(13, name, segmented_file(OpenStatus::old_file));
//   READ(13, END=100) N, X, Y              (with an end branch: ask for the status)
//       if (read_record(13, {&n, &x, &y}, st) == ZF_EOF) goto end;
//   READ(13) N, (A(I), I=1,N)
//       read_record(13, {&n, Ref::array(a, &n, 100)});
//   WRITE(14) X, Y, Z, K                   write_record(14, {x, y, z, k});
//   WRITE(15, '(3F10.3,I6)') X, Y, Z, K    write_fmt(15, "(3F10.3,I6)", {x, y, z, k});
//   READ(16, '(A70,I2)') TEXT, N           read_fmt(16, "(A70,I2)", {Ref::text(text, 70), &n});
//   READ(16, *) A, B, N                    read_list(16, {&a, &b, &n});
//   WRITE(17, *) 'count', N                write_list(17, {"count", n});
//   READ(18, REC=K, IOSTAT=IOS) U, V       read_direct(18, k, {&u, &v}, ios);
//   REWIND(13)                             rewind_unit(13);
//   BACKSPACE(15)                          backspace_unit(15);
//   CLOSE(13, STATUS='DELETE')             close_unit(13, CloseMode::remove);
//   INQUIRE(UNIT=13, OPENED=L)             l = unit_is_open(13);
//   WRITE(*, '(1X,A,I4)') 'n =', N         print_fmt("(1X,A,I4)", {"n =", n});
//   WRITE(LINE, '(F10.3,A20)') G, WORD     (WORD a CHARACTER*20 variable)
//       line = internal_write("(F10.3,A20)", {g, std::string_view(word, 20)});
//   READ(LINE, '(F14.0)') V                internal_read(line, "(F14.0)", {&v});
//
// Formats (interpreted at run time; parsed once and kept in a process-wide cache):
//   "(" list ")" where the list holds, separated by commas (which may be left out where
//   the descriptors stay apart, as beside "/" or a literal), in upper or lower case:
//     Aw, A         text; on output a shorter text is right-justified in w, a longer one
//                   cut to its first w characters; A alone writes the whole text
//     Iw, Iw.m      integer right-justified in w (at least m digits); I0: minimal width
//     Fw.d          fixed point, d decimals, correctly rounded from the value (to_chars)
//     Ew.d, Ew.dEe  0.ddddE+xx; Dw.d the same with D
//     Gw.d          F when the value has 0 to d digits before the point, else E
//     nX            skip n positions; Tn, TLn, TRn tabs
//     'text', "text", nHtext   literals ('' inside '...' is one quote)
//     /             end of the record (on input: go to the next record)
//     :             stop here when no items are left
//     r(...), rD    repeat counts on groups and descriptors
//     BN, S, SS     accepted; they are the defaults
//   Widths, counts and repeats are at most 32767.
//   When the items run out, the record ends at the next data descriptor (the literals and
//   positions before it are still written); when the format ends while items remain, a
//   new record starts and the format goes on from the last top-level group (with its
//   repeat count), or from its start when it has none.
//   Output: a number that does not fit its field is written as w asterisks. A negative
//   value whose digits round to zero keeps its sign ("-0.000" for -0.0001 in F6.3); zero
//   itself, negative zero included, is written without a sign ("0.000"). An F field
//   writes the decimal point always ("3." in F3.0) and drops the zero before it when the
//   field is one short (".500" in F4.3). Ties of the decimal expansion round to even, as
//   printf does. An integer item given to an F, E, D or G field is written as its value;
//   a real given to an I field or a text to a numeric field is ZF_TYPE.
//   Input: fixed-width fields; blanks are ignored (a blank field reads 0); an F, E, D or
//   G field without a decimal point has d implied decimals; an exponent may follow (E, D,
//   or a bare sign); a field or record shorter than w is padded with blanks. Aw reads w
//   characters into a std::string; into a fixed text of length n it keeps the rightmost n
//   when w >= n, else the w characters followed by blanks; A alone reads the rest of the
//   record into a std::string, or n characters into a fixed text of length n.
//
// Reals read into a 4-byte real (a float item), in a field or list-directed: a value that
// does not round to a finite 4-byte real (1e39, -1e39) is ZF_READ, like a letter in the
// field; 3.4028235e38 reads as the largest one. An 8-byte item takes any finite double.
//
// List-directed (free-format) transfers:
//   Read: values separated by blanks, commas or line ends; the read goes on onto the next
//   lines until every item has a value; "/" ends the read (the items left keep their
//   values); two commas in a row leave the item between them unchanged; r*value repeats a
//   value and r* leaves r items unchanged; texts may be quoted ('..' or "..", within one
//   line) or bare (up to the next blank, comma or "/"); reals
//   accept integers and exponent forms (1, 1.5, .5, 1e3, 1.5D-3). The rest of the last
//   line read is skipped.
//   Write: one record; it begins with one blank and each item is preceded by one blank,
//   except a text that follows a text. Integers are written in full ("-12"); reals in the
//   house "G" spelling: 7 significant digits for a 4-byte real, 15 for an 8-byte one,
//   fixed point when the value has 0 to that many digits before the point ("1.000000",
//   "123.4560", "0.5000000"), else 0.dddE+xx ("0.1000000E-04"); texts as they are.
//     write_list(u, {1, 2.5f, "ab"}) writes " 1 2.500000 ab".
//
// Sequential positioning: a read or a write goes on from where the previous one left off.
// A write on a sequential unit makes its record the last of the file: the file is cut at
// the point where the write starts (so writing after a rewind, or after reading some
// records, replaces the rest). A read after a write finds the end of the file.
//
// Buffering: every unit has one 64 KiB buffer; records are decoded straight from it and
// written into it, so there is no system call per record. A direct unit uses it as a cache
// of pages of whole records (about 4 KiB each, 16 of them for short records; a record
// longer than 64 KiB goes to the file directly). flush_unit writes a unit's pending output
// out.
//
// At process exit every open unit is closed (keep); a failure then (a full disk) is told
// on standard error in the same one-line form, and the exit code stays what it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace core {

static_assert(sizeof(int) == 4 && sizeof(float) == 4 && sizeof(double) == 8,
              "the unit layer's items are 4-byte integers and reals and 8-byte reals");

inline constexpr int kFirstUnit = 1;
inline constexpr int kLastUnit = 999;

// ---------------------------------------------------------------------------------------
// Items of the statements.

// One output item: a 4-byte integer, a 4-byte or 8-byte real, a text (its bytes), or an
// array of integers or reals (each element is one item). The item refers to the caller's
// data, which must live until the statement returns: always the case for a braced list in
// the call, but a std::vector<Item> built ahead must not hold texts or arrays of
// temporaries. Other integer types (long, size_t, unsigned) are refused at compile time:
// convert them to int; a char or bool is an int item.
class Item {
 public:
  enum class Kind : std::uint8_t { i32, f32, f64, text, i32_array, f32_array, f64_array };

  Item(int v) : kind_(Kind::i32), i_(v) {}
  Item(float v) : kind_(Kind::f32), f_(v) {}
  Item(double v) : kind_(Kind::f64), d_(v) {}
  Item(const char* s) : kind_(Kind::text), p_(s), n_(s ? std::char_traits<char>::length(s) : 0) {}
  Item(std::string_view s) : kind_(Kind::text), p_(s.data()), n_(s.size()) {}
  Item(const std::string& s) : kind_(Kind::text), p_(s.data()), n_(s.size()) {}

  static Item array(const int* p, std::size_t n) { return Item(Kind::i32_array, p, n); }
  static Item array(const float* p, std::size_t n) { return Item(Kind::f32_array, p, n); }
  static Item array(const double* p, std::size_t n) { return Item(Kind::f64_array, p, n); }

  Kind kind() const { return kind_; }
  int as_int() const { return i_; }
  float as_float() const { return f_; }
  double as_double() const { return d_; }
  std::string_view as_text() const { return {static_cast<const char*>(p_), n_}; }
  const void* data() const { return p_; }
  std::size_t count() const { return n_; }  // elements of an array, bytes of a text
  // Bytes in an unformatted record.
  std::size_t bytes() const;

 private:
  Item(Kind k, const void* p, std::size_t n) : kind_(k), p_(p), n_(n) {}
  Kind kind_;
  union {
    int i_;
    float f_;
    double d_;
    const void* p_;
  };
  std::size_t n_ = 0;
};

// One input item: where a value goes. Integers, reals, a std::string, a fixed-length text
// (a buffer and its length, blank-padded), an array, or, in an unformatted record, bytes
// to skip.
//   Unformatted: an int or float takes 4 bytes, a double 8, a fixed text its length, a
//   std::string as many bytes as its size() on entry, an array its count of elements.
//   Ref::array(p, &n, capacity) takes its element count from *count at the time the array
//   is reached, so that a count read earlier in the same statement can size it; a count
//   above the capacity or below 0 is ZF_OVERFLOW.
class Ref {
 public:
  enum class Kind : std::uint8_t { i32, f32, f64, string, fixed, i32_array, f32_array, f64_array, skip };

  Ref(int* p) : kind_(Kind::i32), p_(p) {}
  Ref(float* p) : kind_(Kind::f32), p_(p) {}
  Ref(double* p) : kind_(Kind::f64), p_(p) {}
  Ref(std::string* s) : kind_(Kind::string), p_(s) {}

  static Ref text(char* buf, std::size_t length) { return Ref(Kind::fixed, buf, length); }
  static Ref array(int* p, std::size_t n) { return Ref(Kind::i32_array, p, n); }
  static Ref array(float* p, std::size_t n) { return Ref(Kind::f32_array, p, n); }
  static Ref array(double* p, std::size_t n) { return Ref(Kind::f64_array, p, n); }
  static Ref array(int* p, const int* count, std::size_t capacity) { return Ref(Kind::i32_array, p, capacity, count); }
  static Ref array(float* p, const int* count, std::size_t capacity) { return Ref(Kind::f32_array, p, capacity, count); }
  static Ref array(double* p, const int* count, std::size_t capacity) { return Ref(Kind::f64_array, p, capacity, count); }
  static Ref skip(std::size_t bytes) { return Ref(Kind::skip, nullptr, bytes); }

  Kind kind() const { return kind_; }
  void* target() const { return p_; }
  std::size_t capacity() const { return n_; }
  const int* count_from() const { return count_; }
  // The element count of an array (or the length of a fixed text, the bytes of a skip);
  // -1 when a counted array's count is outside 0 to its capacity.
  long long count() const;

 private:
  Ref(Kind k, void* p, std::size_t n, const int* count = nullptr) : kind_(k), p_(p), n_(n), count_(count) {}
  Kind kind_;
  void* p_;
  std::size_t n_ = 0;
  const int* count_ = nullptr;
};

// A list of items as the statements take it: a braced list {x, y, n} or a vector. It
// refers to the list, which lives until the statement returns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
class Items {
 public:
  Items() = default;
  Items(std::initializer_list<Item> l) : p_(l.begin()), n_(l.size()) {}
  Items(const std::vector<Item>& v) : p_(v.data()), n_(v.size()) {}
  Items(const Item* p, std::size_t n) : p_(p), n_(n) {}
  const Item* begin() const { return p_; }
  const Item* end() const { return p_ + n_; }
  std::size_t size() const { return n_; }
  const Item& operator[](std::size_t i) const { return p_[i]; }

 private:
  const Item* p_ = nullptr;
  std::size_t n_ = 0;
};

class Refs {
 public:
  Refs() = default;
  Refs(std::initializer_list<Ref> l) : p_(l.begin()), n_(l.size()) {}
  Refs(const std::vector<Ref>& v) : p_(v.data()), n_(v.size()) {}
  Refs(const Ref* p, std::size_t n) : p_(p), n_(n) {}
  const Ref* begin() const { return p_; }
  const Ref* end() const { return p_ + n_; }
  std::size_t size() const { return n_; }
  const Ref& operator[](std::size_t i) const { return p_[i]; }

 private:
  const Ref* p_ = nullptr;
  std::size_t n_ = 0;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A parsed format. Building one is optional (the statements also take the text and keep
// its parse in a cache); ok() is false and error() tells why when the text does not parse.
class Format;  // core/fileunits_format.h

// ---------------------------------------------------------------------------------------
// Opening and closing.

enum class OpenStatus {
  old_file,  // the file must exist (ZF_NOTFOUND otherwise)
  new_file,  // the file must not exist (ZF_CREATE otherwise); it is created
  unknown,   // opened when it exists, created otherwise; never cut at open
  replace,   // created, or cut to 0 bytes when it exists
  scratch,   // a new file of its own under $TMPDIR (or \tmp), removed when closed; the name
             // given is ignored
};
enum class Access { sequential, direct };
enum class Form { formatted, unformatted };
enum class Position {
  start,   // at the first record
  append,  // after the last record: a formatted file after its last line (a last line
           // without its line end gets one before the next line written); a segmented file
           // before its closing 0x82
};
enum class CloseMode { keep, remove };

// The longest segmented record that a unit opened without a bound of its own reads.
inline constexpr std::size_t kDefaultMaxRecord = std::size_t(16) << 20;

struct OpenOptions {
  OpenStatus status = OpenStatus::unknown;
  Access access = Access::sequential;
  Form form = Form::formatted;  // a direct unit is always unformatted
  int record_length = 0;        // direct: the record length in bytes (> 0)
  Position position = Position::start;
  bool read_only = false;       // no write is allowed (ZF_BADMODE); the file is opened for
                                // reading only. An "old" or "unknown" file that cannot be
                                // opened for writing is opened read-only too.
  std::size_t max_record = 0;   // segmented reading: the longest record (data bytes) of the
                                // file's layout, which the reader passes. A read takes a
                                // record of up to that many bytes rounded up to whole
                                // segments of 128 (bytes beyond the fields read may follow
                                // them); one that goes on past them is ZF_READ before its
                                // bytes are held. 0: the default bound, kDefaultMaxRecord.
};

// The usual open settings.
inline OpenOptions text_file(OpenStatus s = OpenStatus::unknown, Position p = Position::start) {
  OpenOptions o;
  o.status = s;
  o.form = Form::formatted;
  o.position = p;
  return o;
}
inline OpenOptions segmented_file(OpenStatus s = OpenStatus::unknown, Position p = Position::start) {
  OpenOptions o;
  o.status = s;
  o.form = Form::unformatted;
  o.position = p;
  return o;
}
// A segmented file to read whose layout's longest record holds max_record bytes.
inline OpenOptions segmented_input(std::size_t max_record, OpenStatus s = OpenStatus::old_file) {
  OpenOptions o = segmented_file(s);
  o.max_record = max_record;
  return o;
}
inline OpenOptions direct_file(int record_length, OpenStatus s = OpenStatus::unknown) {
  OpenOptions o;
  o.status = s;
  o.access = Access::direct;
  o.form = Form::unformatted;
  o.record_length = record_length;
  return o;
}

// Opens the file `name` (system form; trailing blanks and bytes below 33 are ignored, so a
// fixed-length name can be passed whole) on the unit. A unit that is already open is
// closed first (keep). The first open registers the routine that closes every unit at
// process exit.
FileStatus open_unit(int unit, std::string_view name, const OpenOptions& spec, FileStatus& st);
void open_unit(int unit, std::string_view name, const OpenOptions& spec);

// Closes the unit: pending output is written, a segmented file written to gets its closing
// 0x82, and with CloseMode::remove (or for a scratch unit) the file is deleted. Closing a
// unit that is not open does nothing.
FileStatus close_unit(int unit, CloseMode mode, FileStatus& st);
void close_unit(int unit, CloseMode mode = CloseMode::keep);

// Back to the first record. A segmented file that was written to gets its closing 0x82
// first; the next read checks the first byte again; the next write cuts the file there.
FileStatus rewind_unit(int unit, FileStatus& st);
void rewind_unit(int unit);

// Steps a sequential formatted unit back over one line: the next read starts at the line
// that ends just before the current position (after the end of the file: the last line).
// Pending output is written first. At the start of the file nothing happens. A unit of
// another kind is ZF_BADMODE.
FileStatus backspace_unit(int unit, FileStatus& st);
void backspace_unit(int unit);

// Writes the unit's pending output to the file (the file stays open).
FileStatus flush_unit(int unit, FileStatus& st);
void flush_unit(int unit);

// Closes every open unit (keep; scratch units are removed); each failure is told on a
// standard-error line and the first one is returned (0 when every unit closed well). Runs
// at process exit, where a failure makes the exit code 1 instead of 0
// (platform::mark_exit_failed).
FileStatus close_all_units();

// The end of a program's output: every open unit is closed as close_all_units does, and
// when one of them fails the run ends with the run-time error (its line is on standard
// error; exit code 1). A program calls it before it ends its error trail, so that output
// lost at its last write leaves the trail behind rather than a run that looks as if it had
// succeeded.
void finish_units();

// ---------------------------------------------------------------------------------------
// Inquiry.

bool unit_is_open(int unit);
// Sets the bound of the open segmented unit's reads as OpenOptions::max_record does (0: the
// default bound), for a unit opened by a routine that does not take it.
void set_max_record(int unit, std::size_t bytes);
// Whether the last line that a read of the sequential formatted unit took was the file's
// last line without its line end (a file cut inside its last line, or written without the
// end); false after a read that found no line, and for a unit of another kind.
bool last_line_unended(int unit);
std::string unit_name(int unit);  // the name given at open (trimmed); empty when not open
// The unit on which the file is open (the same file by its resolved full path), 0 when
// none.
int unit_of_file(std::string_view name);
// Whether the file exists (system form; trailing blanks ignored).
bool inquire_exists(std::string_view name);
// The first unit from `from` (at least 1) up to 999 that is not open; -1 when all are.
int free_unit(int from = 10);

struct UnitInfo {
  bool open = false;
  std::string name;
  Access access = Access::sequential;
  Form form = Form::formatted;
  int record_length = 0;
  bool scratch = false;
  bool read_only = false;
};
UnitInfo inquire_unit(int unit);

// The message line (without line end) of the last failure of a statement, in both forms.
const std::string& last_unit_error();

// Ends the run with the unit layer's run-time error for a failure found by a caller that
// works on top of a unit (a record layout it refuses, say): one standard-error line naming
// the unit, its file, the operation and the reason, then exit code 1.
[[noreturn]] void unit_run_time_error(int unit, const char* op, const std::string& reason);
// The run-time error of the last statement that failed with a status (last_unit_error()),
// for a caller that asked for the status and finds the failure fatal after all.
[[noreturn]] void unit_run_time_error();
// The same for a file that no unit holds (a file that cannot be deleted, say):
//     File error on file "\tmp\z\nega.tmp": delete: cannot delete the file (Permission denied)
[[noreturn]] void file_run_time_error(std::string_view name, const char* op, const std::string& reason);

// The run-time error of an allocation that failed (std::bad_alloc and the like; `what` its
// text), in the same one-line form on standard error and with exit code 1:
//     Run-time error: not enough memory (std::bad_alloc)
[[noreturn]] void memory_run_time_error(std::string_view what);

// ---------------------------------------------------------------------------------------
// Sequential unformatted (segmented) records.

// Writes one record of the items in order.
FileStatus write_record(int unit, Items items, FileStatus& st);
void write_record(int unit, Items items);
// Writes one record of n bytes.
FileStatus write_record_bytes(int unit, const void* data, std::size_t n, FileStatus& st);
void write_record_bytes(int unit, const void* data, std::size_t n);

// Reads the next record into the items. Items that ask for fewer bytes than the record
// holds leave the rest unread (the next read starts at the next record); asking for more
// is ZF_OVERFLOW (the items before keep what they read; the record is passed).
FileStatus read_record(int unit, Refs refs, FileStatus& st);
void read_record(int unit, Refs refs);
// Reads the next record whole into `bytes`.
FileStatus read_record_bytes(int unit, std::string& bytes, FileStatus& st);
void read_record_bytes(int unit, std::string& bytes);
// Reads the first n bytes of the next record into buf (ZF_OVERFLOW when it holds fewer).
FileStatus read_record_bytes(int unit, void* buf, std::size_t n, FileStatus& st);
void read_record_bytes(int unit, void* buf, std::size_t n);

// Decoding and encoding of unformatted record bytes outside a unit (a record read whole
// with read_record_bytes, a direct record): the same rules as read_record/write_record.
FileStatus decode_items(const void* data, std::size_t n, Refs refs);
void encode_items(Items items, std::string& out);  // appends

// ---------------------------------------------------------------------------------------
// Direct records (numbered from 1).

// Writes record `rec`: the items, then zero bytes up to the record length (ZF_OVERFLOW,
// nothing written, when the items are longer than the record).
FileStatus write_direct(int unit, long long rec, Items items, FileStatus& st);
void write_direct(int unit, long long rec, Items items);
FileStatus write_direct_bytes(int unit, long long rec, const void* data, std::size_t n, FileStatus& st);
void write_direct_bytes(int unit, long long rec, const void* data, std::size_t n);

// Reads record `rec` into the items: ZF_EOF when the record lies past the end of the file
// (a record never written); a record inside the file that was never written (a hole)
// reads as zero bytes; items longer than the record are ZF_OVERFLOW. A record of which the
// file holds fewer bytes than the record length is ZF_READ ("short read"), never bytes
// taken for data: a file whose last record is cut, or one that no longer holds what was
// written to it (a file cut by another process, a device such as /dev/null in its place).
FileStatus read_direct(int unit, long long rec, Refs refs, FileStatus& st);
void read_direct(int unit, long long rec, Refs refs);
FileStatus read_direct_bytes(int unit, long long rec, void* buf, std::size_t n, FileStatus& st);
void read_direct_bytes(int unit, long long rec, void* buf, std::size_t n);

// ---------------------------------------------------------------------------------------
// Sequential formatted records.

FileStatus write_fmt(int unit, std::string_view format, Items items, FileStatus& st);
void write_fmt(int unit, std::string_view format, Items items);
FileStatus write_fmt(int unit, const Format& format, Items items, FileStatus& st);
void write_fmt(int unit, const Format& format, Items items);

FileStatus read_fmt(int unit, std::string_view format, Refs refs, FileStatus& st);
void read_fmt(int unit, std::string_view format, Refs refs);
FileStatus read_fmt(int unit, const Format& format, Refs refs, FileStatus& st);
void read_fmt(int unit, const Format& format, Refs refs);

FileStatus write_list(int unit, Items items, FileStatus& st);
void write_list(int unit, Items items);
FileStatus read_list(int unit, Refs refs, FileStatus& st);
void read_list(int unit, Refs refs);

// One whole line as it is (no line end in the text).
FileStatus write_line(int unit, std::string_view text, FileStatus& st);
void write_line(int unit, std::string_view text);
FileStatus read_line(int unit, std::string& text, FileStatus& st);
void read_line(int unit, std::string& text);

// ---------------------------------------------------------------------------------------
// Internal records (a text variable as the file) and the console.

// The records that the format writes, joined by '\n' (usually one record).
FileStatus internal_write(std::string_view format, Items items, std::string& out);
std::string internal_write(std::string_view format, Items items);
// Reads from one record held in `text` ("/" or reversion beyond it is ZF_EOF).
FileStatus internal_read(std::string_view text, std::string_view format, Refs refs, FileStatus& st);
void internal_read(std::string_view text, std::string_view format, Refs refs);
FileStatus internal_read_list(std::string_view text, Refs refs, FileStatus& st);
void internal_read_list(std::string_view text, Refs refs);
// The list-directed spelling of one record (" 1 2.500000 ab").
std::string list_text(Items items);

// Writes the records to standard output, each ended by a line feed.
void print_fmt(std::string_view format, Items items);
void print_list(Items items);

}  // namespace core
