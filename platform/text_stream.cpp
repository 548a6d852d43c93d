#include "platform/text_stream.h"

namespace platform {

bool TextReader::open(std::string_view path) {
  file_ = File::open(path, open_read);
  buf_.clear();
  pos_ = 0;
  eof_ = false;
  error_ = false;
  return file_.is_open();
}

bool TextReader::fill() {
  if (eof_ || error_ || !file_.is_open()) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  char chunk[65536];
  long long n = file_.read(chunk, sizeof chunk);
  if (n < 0) {
    error_ = true;
    return false;
  }
  if (n < (long long)sizeof chunk) eof_ = true;
  buf_.append(chunk, std::size_t(n));
  return n > 0;
}

bool TextReader::read_line(std::string& line) {
  for (;;) {
    std::size_t nl = buf_.find('\n', pos_);
    if (nl != std::string::npos) {
      std::size_t end = nl;
      if (end > pos_ && buf_[end - 1] == '\r') --end;
      line.assign(buf_, pos_, end - pos_);
      pos_ = nl + 1;
      return true;
    }
    if (!fill()) {
      if (error_) return false;
      if (pos_ < buf_.size()) {
        std::size_t end = buf_.size();
        if (buf_[end - 1] == '\r') --end;
        line.assign(buf_, pos_, end - pos_);
        pos_ = buf_.size();
        return true;
      }
      return false;
    }
  }
}

void TextReader::close() {
  file_.close();
  buf_.clear();
  pos_ = 0;
}

bool TextWriter::open(std::string_view path, Mode mode) {
  unsigned flags = open_write | open_create;
  if (mode == Mode::truncate) flags |= open_truncate;
  if (mode == Mode::append) flags |= open_append;
  if (mode == Mode::exclusive) flags |= open_exclusive;
  file_ = File::open(path, flags);
  buf_.clear();
  failed_ = false;
  return file_.is_open();
}

bool TextWriter::write(std::string_view text) {
  if (!file_.is_open()) return false;
  for (char c : text) {
    if (c == '\n') buf_ += '\r';
    buf_ += c;
  }
  if (buf_.size() >= 65536) flush();
  return !failed_;
}

bool TextWriter::flush() {
  if (!buf_.empty() && file_.is_open()) {
    if (file_.write(buf_.data(), buf_.size()) != (long long)buf_.size()) failed_ = true;
    buf_.clear();
  }
  return !failed_;
}

bool TextWriter::close() {
  if (!file_.is_open()) return !failed_;
  flush();
  if (!file_.close()) failed_ = true;
  return !failed_;
}

bool read_text_lines(std::string_view path, std::vector<std::string>& lines) {
  TextReader r;
  if (!r.open(path)) return false;
  std::string line;
  while (r.read_line(line)) lines.push_back(line);
  return !r.error();
}

}  // namespace platform
