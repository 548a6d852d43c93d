// Label texts: the shared table of loaded text files and the label table of the operation
// parameters.
#include "core/labels.h"

#include <cstring>
#include <string>

#include "core/channels.h"
#include "core/fixed_text.h"
#include "core/ident.h"
#include "core/search.h"
#include "core/strings.h"
#include "core/trail.h"
#include "core/fileunits.h"

ZLM_IDENT("labels.cpp ZLM")

namespace core {

namespace {

constexpr int kLineRoom = 128;  // the part of a line that chlign reads
constexpr int kLabelLine = 200; // the part of a label line that is read

struct LoadedFile {
  char name[kTexteName];
  int lines;
  int before;  // the row before the file's first line
};

// The rows 0 to 1000, flat: row r at r x 70. Never destroyed.
char g_texte[(kTexteRows + 1) * kTexteWidth];
LoadedFile g_files[kTexteFiles];
int g_file_count = 0;
bool g_texte_blank = false;

LabelTable g_tbtext;  // zero at start; blanked on first use
bool g_tbtext_blank = false;

// Strips blanks alone, unlike trimmed(), which also drops other bytes below 32.
std::string_view without_blanks(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Copies `from` into the fixed-length buffer, cut or blank-padded.
void put_cut(char* to, int length, std::string_view from) {
  if (length <= 0) return;
  std::size_t n = from.size() < std::size_t(length) ? from.size() : std::size_t(length);
  std::memcpy(to, from.data(), n);
  std::memset(to + n, ' ', std::size_t(length) - n);
}

char* row(int r) { return g_texte + std::size_t(r) * kTexteWidth; }

// Access to the label table goes through here, so that entries never loaded read as blanks instead
// of the zero bytes of static storage.
LabelTable& table() {
  if (!g_tbtext_blank) {
    g_tbtext_blank = true;
    for (LabelHalf& h : g_tbtext.half) {
      for (LabelEntry& e : h.entries) {
        std::memset(e.text, ' ', sizeof e.text);
        e.number = 0;
      }
      h.count = 0;
      h.loaded = false;
    }
  }
  return g_tbtext;
}

// The half's file name, resolved, as a 200-character text.
void load_labels(LabelHalf& half, const char* name) {
  // A half is read once. If the open below fails, loaded stays false and a later call tries again.
  if (half.loaded) return;
  char path[kTexteName];
  FileStatus st;
  resolve_name_f(name, int(std::strlen(name)), path, kTexteName, st);
  int channel = -1;
  chan_open_f(channel, std::string_view(path, kTexteName), 1, st);
  if (st != 0) return;
  for (int k = 1; k <= kLabelEntries; ++k) {
    char line[kLabelLine];
    chan_read_f(channel, line, kLabelLine, st);
    if (st != 0) break;
    LabelEntry& e = half.entries[k - 1];
    char text[kLabelText];
    int number = 0;
    FileStatus rst;
    // The line is decoded into locals, so one that does not parse leaves its entry blank and is
    // not counted.
    if (internal_read(std::string_view(line, kLabelLine), "(A70,I2)", {Ref::text(text, kLabelText), &number}, rst) < 0)
      break;
    std::memcpy(e.text, text, sizeof e.text);
    // A zero or blank number field stands for the text's own length: "Speed" with blanks in
    // columns 71 and 72 gets 5.
    e.number = number != 0 ? number : int(without_blanks(std::string_view(text, kLabelText)).size());
    half.count = k;
  }
  half.loaded = true;
  chan_close_f(channel, st);
}

void chtext_resolved(char (&name)[kTexteName], bool& resolved, const char* search, int n, char* text,
                     int text_length, int& length) {
  // The flag is set whatever the resolution returns, so the name is looked up a single time and
  // the value of ZLMLANG at the first call holds for the rest of the run.
  if (!resolved) {
    resolved = true;
    FileStatus st;
    resolve_name_f(search, int(std::strlen(search)), name, kTexteName, st);
  }
  chtext(std::string_view(name, kTexteName), n, text, text_length, length);
}

}  // namespace

void chlign(std::string_view file, char* table, int element_length, int max, int& count, int& status) {
  count = 0;
  status = 0;
  char path[kTexteName];
  FileStatus st;
  resolve_name_f(file.data(), int(file.size()), path, kTexteName, st);
  if (st == ZF_NOTFOUND) {
    status = 1;
    return;
  }
  int handle = iunlib();
  if (handle < 0) {
    status = 1;
    return;
  }
  int ierr = 0;
  opensq(handle, file, 1, ierr);
  if (ierr != 0) {
    status = ierr;
    return;
  }
  for (;;) {
    char line[kLineRoom];
    if (read_fmt(handle, "(A)", {Ref::text(line, kLineRoom)}, st) < 0) break;
    // Tested after a successful read, so a file of exactly max lines ends normally. With max = 2
    // and three lines, the third read sets count to 3 and status to -1, and the table keeps two
    // lines.
    if (count >= max) {
      count = max + 1;
      status = -1;
      break;
    }
    put_cut(table + std::size_t(count) * std::size_t(element_length), element_length,
            std::string_view(line, kLineRoom));
    ++count;
  }
  // Reached from both ways out of the loop, at the end of the file and on too many lines, so the
  // unit is closed in either case.
  close_unit(handle, CloseMode::keep, st);
}

void chcfg(std::string_view name, char* table, int element_length, int max, int& count, int& status) {
  std::string file = "CFG?" + std::string(without_blanks(name));
  chlign(file, table, element_length, max, count, status);
}

void chtext(std::string_view file, int n, char* text, int text_length, int& length) {
  if (!g_texte_blank) {
    g_texte_blank = true;
    std::memset(g_texte, ' ', sizeof g_texte);
  }
  // Names are compared without their trailing bytes up to 32, so the same name in buffers of
  // different lengths finds the same loaded file.
  std::string key(trimmed(file.data(), int(file.size())));
  int k = 0;
  while (k < g_file_count && trimmed(g_files[k].name, kTexteName) != key) ++k;
  bool not_read = false;
  if (k == g_file_count) {
    if (g_file_count >= kTexteFiles)
      errfat1("chtext (chtexg)", "Cannot load \"" + key + "\" - maximum of % files only.", kTexteFiles);
    // Files lie back to back, so the last one tells how many rows are taken. If the first file has
    // 120 lines, used is 120 and the second file starts at row 121, with 880 rows left.
    int used = g_file_count == 0 ? 0 : g_files[g_file_count - 1].before + g_files[g_file_count - 1].lines;
    int count = 0, status = 0;
    // chlign writes straight into the shared table; the + 1 keeps row 0 free for the message.
    chlign(file, row(used + 1), kTexteWidth, kTexteRows - used, count, status);
    if (status == -1)
      errfat1("chtext (chtexg)", "Internal array \"texte\" too small (%) to load file \"" + key + "\".", kTexteRows);
    // The file is registered even when it could not be read, with 0 lines. Later requests then
    // find it and do not try the disk again, and the next file starts at the same row because
    // nothing was used.
    LoadedFile& f = g_files[g_file_count++];
    put_cut(f.name, kTexteName, file);
    f.lines = status == 0 ? count : 0;
    f.before = used;
    not_read = status != 0;
  }
  const LoadedFile& f = g_files[k];
  int r = 0;
  if (n >= 1 && n <= f.lines) {
    r = f.before + n;
  } else {
    // Row 0 is written over by each failed request and then handed out like a normal line, so the
    // caller gets the message as its text. The suffix depends on not_read, which is true only in
    // the call that tried the load.
    std::string message = "No text in file \"" + key + "\" at line " + entxt(n);
    if (not_read) message += "(file not found)";
    put_cut(row(0), kTexteWidth, message);
  }
  std::string_view line(row(r), kTexteWidth);
  put_cut(text, text_length, line);
  // Measured on the full row, not on the caller's buffer: a 40-character line put into 20
  // characters still gives 40.
  length = int(without_blanks(line).size());
}

void chtxtg(int n, char* text, int text_length, int& length) {
  // The resolved name and its flag live as long as the process and are separate from those of
  // chtxte, so each file is resolved on its own first use.
  static char name[kTexteName];
  static bool resolved = false;
  chtext_resolved(name, resolved, "?TXT/textg.$ZLMLANG", n, text, text_length, length);
}

void chtxte(int n, char* text, int text_length, int& length) {
  static char name[kTexteName];
  static bool resolved = false;
  chtext_resolved(name, resolved, "?TXT/texte.$ZLMLANG", n, text, text_length, length);
}

const LabelTable& tbtext() { return table(); }

void litexte() { load_labels(table().half[kLabelsTexte], "?TXT/texte.$ZLMLANG"); }

void litextg() { load_labels(table().half[kLabelsTextg], "?TXT/textg.$ZLMLANG"); }

}  // namespace core
