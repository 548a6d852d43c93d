#include "platform/text_stream.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
constexpr std::size_t kChunk = 65536;
}

bool TextReader::open(std::string_view path) {
  file_ = File::open(path, open_read);
  buf_.clear();
  pos_ = 0;
  line_length_ = 0;
  eof_ = false;
  error_ = false;
  too_long_ = false;
  return file_.is_open();
}

bool TextReader::ensure(std::size_t n) {
  while (buf_.size() - pos_ < n) {
    if (eof_ || error_ || !file_.is_open()) return false;
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    const std::size_t held = buf_.size();
    buf_.resize(held + kChunk);
    long long got = file_.read(buf_.data() + held, kChunk);
    if (got < 0) {
      buf_.resize(held);
      error_ = true;
      return false;
    }
    buf_.resize(held + std::size_t(got));
    if (got < (long long)kChunk) eof_ = true;
  }
  return true;
}

// Takes up to `max` characters of the current line into *out (passes them over when out
// is null); each byte is looked at once, and at most kChunk + 1 bytes are held.
bool TextReader::take(std::string* out, std::size_t max, bool& ended) {
  ended = false;
  std::size_t taken = 0;
  bool any = false;
  char last = 0;  // the last character taken
  for (;;) {
    if (!ensure(1)) {
      if (error_ || (!any && line_length_ == 0)) return false;
      // A last line without its line end: a CR before the end of the file is not kept.
      if (taken > 0 && last == '\r' && out) out->pop_back();
      line_length_ = 0;
      ended = true;
      return true;
    }
    any = true;
    const char c = buf_[pos_];
    if (c == '\n') {
      ++pos_;
      if (taken > 0 && last == '\r' && out) out->pop_back();
      line_length_ = 0;
      ended = true;
      return true;
    }
    if (taken == max) {
      // The piece is full: the line goes on unless its end follows.
      if (c == '\r') {
        if (ensure(2)) {
          if (buf_[pos_ + 1] == '\n') {
            pos_ += 2;
            line_length_ = 0;
            ended = true;
          }
        } else if (!error_) {
          ++pos_;
          line_length_ = 0;
          ended = true;
        }
      }
      return !error_;
    }
    const char* from = buf_.data() + pos_;
    const std::size_t room = std::min(buf_.size() - pos_, max - taken);
    const void* nl = std::memchr(from, '\n', room);
    const std::size_t run = nl ? std::size_t(static_cast<const char*>(nl) - from) : room;
    if (run > kMaxTextLine - line_length_) {
      error_ = too_long_ = true;
      return false;
    }
    if (out) out->append(from, run);
    if (run > 0) last = from[run - 1];
    line_length_ += run;
    taken += run;
    pos_ += run;
  }
}

bool TextReader::read_piece(std::string& piece, std::size_t max, bool& ended) {
  piece.clear();
  return take(&piece, max, ended);
}

bool TextReader::read_line(std::string& line) {
  line.clear();
  bool ended = false;
  if (!take(&line, kMaxTextLine, ended)) return false;
  if (ended) return true;
  // Only a line longer than the limit is left over.
  error_ = too_long_ = true;
  return false;
}

void TextReader::close() {
  file_.close();
  buf_.clear();
  pos_ = 0;
  line_length_ = 0;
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
