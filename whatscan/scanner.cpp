#include "whatscan/scanner.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/ident.h"

ZLM_IDENT("scanner.cpp ZLM")

namespace whatscan {

namespace {

// The marker "@(#)", kept with every bit inverted so that the lister's own program does not
// hold the four marker characters in a row (it would list a stray text of itself).
constexpr unsigned char kMarkerInverted[4] = {
    static_cast<unsigned char>(~'@'), static_cast<unsigned char>(~'('),
    static_cast<unsigned char>(~'#'), static_cast<unsigned char>(~')')};

inline bool is_marker_char(int index, char c) {
  return static_cast<unsigned char>(~static_cast<unsigned char>(c)) == kMarkerInverted[index];
}

inline bool ends_text(char c) {
  return c == '\n' || c == '\'' || c == '>' || c == '"' || c == '\0';
}

}  // namespace

MarkerScanner::MarkerScanner(std::string_view filter)
    : filter_(filter.substr(0, kFilterLimit)) {}

void MarkerScanner::finish_text(std::string& out) {
  std::string_view text(text_, held_);
  if (filter_.empty() || text.find(filter_) != std::string_view::npos) {
    out.append(text);
    out.push_back('\n');
  }
  held_ = 0;
  matched_ = 0;
}

void MarkerScanner::feed(std::string_view bytes, std::string& out) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (matched_ == 0) {
      // Nothing matched: every byte but the first marker character leaves the count at 0.
      const void* at = std::memchr(p, '@', std::size_t(end - p));
      if (!at) return;
      p = static_cast<const char*>(at) + 1;
      matched_ = 1;
    } else if (matched_ < kMarkerLength) {
      const char c = *p++;
      if (!is_marker_char(matched_, c)) matched_ = 0;
      if (is_marker_char(matched_, c)) ++matched_;
    } else {
      const char c = *p++;
      if (ends_text(c) || held_ == kTextLimit) {
        finish_text(out);  // a terminator, or the byte beyond the limit, is not kept
      } else {
        text_[held_++] = c;
      }
    }
  }
}

ScanResult scan_stream(std::FILE* in, std::FILE* out, std::string_view filter) {
  MarkerScanner scanner(filter);
  const std::unique_ptr<char[]> block(new char[kReadBlock]);
  std::string listed;
  for (;;) {
    const std::size_t n = std::fread(block.get(), 1, kReadBlock, in);
    if (n > 0) {
      listed.clear();
      scanner.feed(std::string_view(block.get(), n), listed);
      if (!listed.empty() && std::fwrite(listed.data(), 1, listed.size(), out) != listed.size())
        return {ScanEnd::kWriteError, errno};
    }
    if (n < kReadBlock) {
      if (std::ferror(in)) return {ScanEnd::kReadError, errno};
      if (std::feof(in)) break;
    }
  }
  if (std::fflush(out) != 0 || std::ferror(out)) return {ScanEnd::kWriteError, errno};
  return {};
}

}  // namespace whatscan
