// Host layer: text-mode streams. Writing turns every '\n' into CR LF; reading accepts CR LF
// and a lone LF as the end of a line and hands lines back without their line end.
#pragma once

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace platform {

class TextReader {
 public:
  bool open(std::string_view path);
  bool is_open() const { return file_.is_open(); }
  // The next line without its line end; false at end of file (a last line without a line
  // end is still returned) or on a read error (error() then tells).
  bool read_line(std::string& line);
  bool error() const { return error_; }
  void close();

 private:
  bool fill();
  File file_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool error_ = false;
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
