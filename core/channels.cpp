// Text channels (numbered binary streams read and written by lines with CR LF) and the
// sequential file routines that open numbered units on resolved names.
#include "core/channels.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/search.h"
#include "core/trail.h"
#include "core/fileunits.h"

// Two separate file layers live here. Text channels are numbers that index one process-wide slot
// table: opening fills the first free slot, reads go through a per-slot read-ahead buffer, writes
// first give that buffer back to the file, and closing frees the slot for reuse. The sequential
// routines work on caller-chosen unit numbers instead, resolve the file name first and pass the
// work to the unit layer, reporting through an integer error code. The two layers share no state.
ZLM_IDENT("channels.cpp ZLM")

namespace core {

namespace {

// One open stream with its read-ahead.
struct Channel {
  // The system position of the file is ahead of the channel's logical position by the unread bytes
  // buf[pos..], so any operation on file other than a read has to account for them first.
  platform::File file;
  std::string buf;
  std::size_t pos = 0;
};

constexpr std::size_t kReadAhead = 4096;

// The table of channels; a slot is empty when null. Never destroyed.
// TextChannelTable: the process-wide slots, a channel number being a slot index.
using TextChannelTable = std::array<Channel*, kChannelSlots>;
TextChannelTable g_slots = {};

Channel* slot(int channel) {
  if (channel < 0 || channel >= kChannelSlots) return nullptr;
  return g_slots[channel];
}

// The next byte of the stream, -1 at the end of the file or on a read error.
int next_byte(Channel& c) {
  // The buffer is refilled only once it is used up. A failed or empty read leaves it empty, so a
  // later call tries the file again.
  if (c.pos >= c.buf.size()) {
    c.buf.resize(kReadAhead);
    long long n = c.file.read(c.buf.data(), kReadAhead);
    if (n <= 0) {
      c.buf.clear();
      c.pos = 0;
      return -1;
    }
    c.buf.resize(std::size_t(n));
    c.pos = 0;
  }
  // The cast keeps byte 0xFF at 255; as a signed char it would be mistaken for the -1 that means
  // no more bytes.
  return static_cast<unsigned char>(c.buf[c.pos++]);
}

// Gives the read-ahead back to the file before a write, so that the write lands where the
// reading stopped (in append mode every write goes to the end all the same).
void drop_read_ahead(Channel& c) {
  // Seeks back from the current position: with 4096 bytes buffered and 10 consumed, the file moves
  // by -4086, to the byte the next read would have returned.
  if (c.pos < c.buf.size()) c.file.seek(-std::int64_t(c.buf.size() - c.pos), 1);
  c.buf.clear();
  c.pos = 0;
}

void write_line_bytes(int channel, std::string_view text, FileStatus& status) {
  Channel* c = slot(channel);
  if (!c) {
    status = ZF_BADUNIT;
    return;
  }
  drop_read_ahead(*c);
  bool ok = c->file.write(text.data(), text.size()) == static_cast<long long>(text.size());
  // The line end is written even when the text failed, since the write stands before "&& ok";
  // either failure gives ZF_WRITE.
  ok = c->file.write("\r\n", 2) == 2 && ok;
  status = ok ? ZF_OK : ZF_WRITE;
}

// The resolver fills a fixed field of 200 characters, whose padding is trimmed off here. The
// caller must look at st, since a string comes back whatever the outcome.
std::string resolved_name(std::string_view name, FileStatus& st) {
  char out[200];
  resolve_name_f(name.data(), int(name.size()), out, int(sizeof out), st);
  return std::string(trimmed(out, int(sizeof out)));
}

std::string trimmed_view(std::string_view s) { return std::string(trimmed(s.data(), int(s.size()))); }

// The shared worker of opensq and openseq.
void open_sequential(int handle, std::string_view name, int mode, int& ierr) {
  // The sign only selects how failures are reported: -2 opens like 2 but ends in errfat on an
  // error. INT32_MIN is mapped separately because negating it overflows.
  int magnitude = mode < 0 ? (mode == INT32_MIN ? INT32_MAX : -mode) : mode;
  if (magnitude < 1 || magnitude > 3)
    errfat1("opensq(" + trimmed_view(name.substr(0, 64)) + ")", "mode=%", magnitude);

  // Codes set below: 1 the open failed, 2 the old file could not be removed, 3 the name is blank
  // or the file is missing (mode 1 only), 5 the rewind failed.
  ierr = 0;
  bool opened = false;
  std::string path;
  FileStatus st = 0, resolve_st = 0;
  bool empty = trimmed_length(name.data(), int(name.size())) == 0;
  if (!empty) path = resolved_name(name, resolve_st);

  if (magnitude == 1) {
    if (empty) {
      ierr = 3;
    } else if (open_unit(handle, path, text_file(OpenStatus::old_file), st) < 0) {
      ierr = (st == ZF_NOTFOUND && !inquire_exists(path)) ? 3 : 1;
    } else {
      opened = true;
      if (rewind_unit(handle, st) < 0) ierr = 5;
    }
  } else if (magnitude == 2) {
    if (empty) {
      ierr = 1;
    } else {
      // Has to be asked before the open, which with status unknown may itself create the file;
      // afterwards an old file could not be told from a new one.
      bool existed = inquire_exists(path);
      if (open_unit(handle, path, text_file(OpenStatus::unknown), st) < 0) {
        ierr = 1;
      } else if (existed) {
        // An existing file is emptied by closing it with removal and opening the same path as new.
        // Until that second open succeeds, opened stays false.
        if (close_unit(handle, CloseMode::remove, st) < 0) {
          ierr = 2;
        } else if (open_unit(handle, path, text_file(OpenStatus::new_file), st) < 0) {
          ierr = 1;
        } else {
          opened = true;
        }
      } else {
        opened = true;
      }
      if (ierr == 0 && rewind_unit(handle, st) < 0) ierr = 5;
    }
  } else {
    if (empty) {
      ierr = 1;
    } else if (open_unit(handle, path, text_file(OpenStatus::unknown, Position::append), st) < 0) {
      ierr = 1;
    } else {
      opened = true;
    }
  }

  // A unit opened before a later step failed, such as the rewind, is closed again with its file
  // kept.
  if (ierr != 0 && opened && unit_is_open(handle)) close_unit(handle, CloseMode::keep, st);
  if (ierr != 0 && mode < 0)
    errfat("opensq", "Fichier " + trimmed_view(name) + " iomode= %, err= %", {magnitude, ierr});
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Text channels.

int chan_alloc(platform::File& stream) {
  // The stream is moved from only when a slot is found. On -1 it still belongs to the caller,
  // which is why chan_open closes it itself.
  for (int k = 0; k < kChannelSlots; ++k) {
    if (g_slots[k]) continue;
    Channel* c = new Channel();
    c->file = std::move(stream);
    g_slots[k] = c;
    return k;
  }
  return -1;
}

void chan_open(int& channel, const char* name, int mode, FileStatus& status) {
  channel = -1;
  int m = mode < 0 ? (mode == INT32_MIN ? INT32_MAX : -mode) : mode;
  if (m >= 4) {
    status = ZF_BADMODE;
    return;
  }
  using namespace platform;
  // Indexed by the magnitude of the mode, 0 to 3; larger values were turned away above.
  static constexpr unsigned kFlags[4] = {
      open_read | open_write,                             // "r+b"
      open_read,                                          // "rb"
      open_read | open_write | open_create | open_truncate,  // "w+b"
      open_read | open_append | open_create,              // "a+b"
  };
  File f = File::open(name ? std::string_view(name) : std::string_view(), kFlags[m]);
  if (!f.is_open()) {
    status = m == 2 ? ZF_CREATE : ZF_NOTOPEN;
    return;
  }
  int k = chan_alloc(f);
  if (k < 0) {
    f.close();
    status = ZF_BUSY;
    return;
  }
  channel = k;
  status = ZF_OK;
}

void chan_open_f(int& channel, std::string_view name, int mode, FileStatus& status) {
  std::string_view n = name.substr(0, kChannelLine);
  std::string text(trimmed(n.data(), int(n.size())));
  chan_open(channel, text.c_str(), mode, status);
}

void chan_write(int channel, const char* text, FileStatus& status) {
  write_line_bytes(channel, text ? std::string_view(text) : std::string_view(), status);
}

void chan_write_f(int channel, std::string_view text, FileStatus& status) {
  std::string_view t = text.substr(0, kChannelLine);
  int n = trimmed_length(t.data(), int(t.size()));
  // Trailing blanks are dropped, but an all-blank text keeps one: "AB  " is written as "AB", "   "
  // as " ", and an empty text as a bare line end.
  if (n == 0 && !t.empty()) n = 1;
  write_line_bytes(channel, t.substr(0, std::size_t(n)), status);
}

// Stores at most size - 1 characters plus the terminator. What does not fit stays for the next
// call: with size 5, the line "abcdef" gives "abcd" and ZF_TOOLONG, then "ef" and ZF_OK.
void chan_read(int channel, char* buffer, int size, FileStatus& status) {
  if (size < 1) {
    status = ZF_TOOSMALL;
    return;
  }
  Channel* c = slot(channel);
  if (!c) {
    buffer[0] = '\0';
    status = ZF_BADUNIT;
    return;
  }
  int held = 0;
  bool line_feed = false, failed = false;
  while (held < size - 1) {
    int b = next_byte(*c);
    if (b < 0) {
      failed = true;
      break;
    }
    buffer[held++] = char(b);
    if (b == '\n') {
      line_feed = true;
      break;
    }
  }
  if (line_feed || !failed) {
    while (held > 0 && (buffer[held - 1] == '\r' || buffer[held - 1] == '\n')) --held;
    status = line_feed ? ZF_OK : ZF_TOOLONG;
  } else {
    // A last line without a line feed is still handed over, with ZF_READ; ZF_EOF means that
    // nothing at all was read.
    status = held > 0 ? ZF_READ : ZF_EOF;
  }
  buffer[held] = '\0';
}

void chan_read_f(int channel, char* buffer, int length, FileStatus& status) {
  char work[kChannelLine];
  chan_read(channel, work, kChannelLine, status);
  std::string_view line(work);
  // Cutting the line to the caller's field leaves status as chan_read set it, so ZF_OK can come
  // with a shortened line.
  if (line.size() > std::size_t(length)) line = line.substr(0, std::size_t(length));
  put_fixed(buffer, length, line);
}

void chan_close(int channel, FileStatus& status) {
  Channel* c = slot(channel);
  if (!c) {
    status = ZF_BADUNIT;
    return;
  }
  // If the close fails, the slot stays occupied and the channel number remains in use.
  if (!c->file.close()) {
    status = ZF_NOTOPEN;
    return;
  }
  delete c;
  g_slots[channel] = nullptr;
  status = ZF_OK;
}

void chan_close_f(int channel, FileStatus& status) { chan_close(channel, status); }

// ---------------------------------------------------------------------------------------
// Sequential files.

void opensq(int handle, std::string_view name, int mode, int& ierr) { open_sequential(handle, name, mode, ierr); }

void openseq(int handle, std::string_view name, int mode, int& ierr) { open_sequential(handle, name, mode, ierr); }

int iunlib() { return free_unit(3); }

void exfich(std::string_view name, bool& exists) {
  FileStatus st;
  resolved_name(name, st);
  // Existence is judged by whether the name resolves; the path itself is discarded.
  exists = st == ZF_OK;
}

bool exfich(std::string_view name) {
  bool exists = false;
  exfich(name, exists);
  return exists;
}

void openuf(int handle, std::string_view name, int mode, int& ierr, std::size_t max_record) {
  FileStatus st;
  std::string path = resolved_name(name, st);
  // ierr reports the name resolution alone, as the opens below pass no status variable.
  ierr = st;
  if (mode == 2) {
    // The old file goes first because the unit is then opened with status new.
    if (inquire_exists(path)) platform::remove_file(path);
    open_unit(handle, path, segmented_file(OpenStatus::new_file));
  } else if (st == ZF_OK) {
    open_unit(handle, path, segmented_input(max_record));
    rewind_unit(handle);
  }
}

void val960(int& value) { value = 960; }

}  // namespace core
