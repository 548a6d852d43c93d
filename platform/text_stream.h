// Host layer: text-mode streams. Writing turns every '\n' into CR LF; reading accepts CR LF
// and a lone LF as the end of a line and hands lines back without their line end.
#pragma once

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace platform {

// The longest line a text reader takes: a longer line (an endless input among them) ends
// the reading with the reader's error, after at most this many characters were read.
constexpr std::size_t kMaxTextLine = std::size_t(1) << 20;

class TextReader {
 public:
  bool open(std::string_view path);
  bool is_open() const { return file_.is_open(); }
  // The next line without its line end; false at end of file (a last line without a line
  // end is still returned), on a read error or for a line longer than kMaxTextLine
  // (error() then tells; too_long() for the latter).
  bool read_line(std::string& line);
  // The next piece of at most `max` characters of the current line, the way a C line read
  // into a buffer of max + 1 takes it: `ended` tells that the line end (or the end of the
  // file) follows the piece and was passed over; otherwise the next call goes on with the
  // same line. False at end of file, on a read error or once the line has grown beyond
  // kMaxTextLine.
  bool read_piece(std::string& piece, std::size_t max, bool& ended);
  bool error() const { return error_; }
  bool too_long() const { return too_long_; }
  void close();

 private:
  bool ensure(std::size_t n);  // at least n bytes held from pos_ on, unless the file ends
  bool take(std::string* out, std::size_t max, bool& ended);
  File file_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::size_t line_length_ = 0;  // characters of the current line read so far
  bool eof_ = false;
  bool error_ = false;
  bool too_long_ = false;
};

class TextWriter {
 public:
  enum class Mode { truncate, append, exclusive };
  bool open(std::string_view path, Mode mode = Mode::truncate);
  bool is_open() const { return file_.is_open(); }
  // Writes text with every '\n' turned into CR LF; false once any write failed.
  bool write(std::string_view text);
  bool write_line(std::string_view text) { return write(text) && write("\n"); }
  bool flush();
  bool close();  // flushes; false when any write or the close failed

 private:
  File file_;
  std::string buf_;
  bool failed_ = false;
};

// The lines of a text file (CR LF or LF); false when it cannot be opened or read.
bool read_text_lines(std::string_view path, std::vector<std::string>& lines);

}  // namespace platform
