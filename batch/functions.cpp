/*
 * Supplies the batch code with times, zone paths, zone identifiers and the client limit, each
 * computed from a text argument or from the host. DecimalValue is the shared number reader: the
 * delayed start time and the client limit both pass their text through it, so both tolerate
 * trailing characters. The zone functions build the name of the zone's number file, check that it
 * exists and then read at most nine bytes of it. Nothing is kept between calls, but
 * CanonicalZonePath moves the whole process into the zone directory for a moment, which any other
 * thread using relative paths would notice.
 */
#include "batch/functions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/environ.h"
#include "core/expand.h"
#include "core/hooks.h"
#include "core/ident.h"
#include "core/status.h"
#include "core/strings.h"
#include "platform/clock.h"
#include "platform/fs.h"

ZLM_IDENT("functions.cpp ZLM")

namespace batch {

namespace {

// Indexed directly by the state number, so the order is fixed and the upper bound in TaskStateName
// must follow any change of length.
constexpr const char* kStateNames[] = {"None",    "Running", "Ready",  "Finished",
                                       "Stopped", "Paused",  "Delayed"};

constexpr const char* kZoneNumberFile = "workzone.num";

using core::is_separator;

std::string twelve_hour_text(int hours, int minutes, int seconds) {
  if (hours > 12) return core::format("%.2d:%.2d:%.2d %s", hours - 12, minutes, seconds, "PM");
  return core::format("%.2d:%.2d:%.2d %s", hours, minutes, seconds, "AM");
}

// The zone's number file "<zone>\workzone.num".
std::string zone_number_file(std::string_view zone) {
  std::string name(zone);
  name += '\\';
  name += kZoneNumberFile;
  return name;
}

// Up to `n` bytes from the start of a file; nullopt when it cannot be opened or read.
std::optional<std::string> read_head(const std::string& name, std::size_t n) {
  platform::File f = platform::File::open(name, platform::open_read);
  if (!f.is_open()) return std::nullopt;
  std::string buf(n, '\0');
  long long got = f.read(buf.data(), n);
  if (got < 0) return std::nullopt;
  // A file shorter than `n` yields a shorter string, not a failure; callers check the size to
  // learn whether enough was there.
  buf.resize(std::size_t(got));
  return buf;
}

}  // namespace

long long DecimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once the value has reached 10^12 further digits are skipped, so it stays below 10^13 and
    // cannot overflow; the loop still runs to the end of the digits.
    if (v < 1000000000000LL) v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

const char* TaskStateName(int state) {
  if (state < 0 || state > 6) return nullptr;
  return kStateNames[state];
}

std::int64_t DelayedStartTime(std::string_view text) {
  if (text.find_first_of("0123456789") == std::string_view::npos) return 0;
  std::string_view head = text.substr(0, 19);
  long long part[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    std::size_t colon = head.find(':');
    // Without a colon the count is npos and substr takes all that is left, so "7:30" gives 7, 30
    // and an untouched 0.
    part[k] = DecimalValue(head.substr(0, colon));
    if (colon == std::string_view::npos) break;
    head.remove_prefix(colon + 1);
  }
  if (part[0] == 0 && part[1] == 0 && part[2] == 0) part[2] = 1;
  std::int64_t s = part[0] * 3600 + part[1] * 60 + part[2];
  std::int64_t now = platform::wall_seconds();
  platform::LocalTime lt = platform::local_time_at(now);
  std::int64_t c = std::int64_t(lt.hour) * 3600 + lt.minute * 60 + lt.second;
  std::int64_t result = now + (s - c);
  // At 08:00:00 (c = 28800) the text "7:30" gives s = 27000 and a result 1800 seconds in the past;
  // the added day makes it now + 84600.
  if (c >= s) result += kSecondsPerDay;
  return result;
}

std::string FormatTime(std::int64_t time, int twelve_hour) {
  if (time >= kSecondsPerDay) {
    platform::LocalTime lt = platform::local_time_at(time);
    if (twelve_hour != 0) return twelve_hour_text(lt.hour, lt.minute, lt.second);
    return core::format("%.2d:%.2d:%.2d", lt.hour, lt.minute, lt.second);
  }
  // A time of day is split by arithmetic alone, without the time zone: 3725 gives 1, 2 and 5,
  // shown as "01:02:05".
  int hours = int(time / 3600);
  int rest = int(time % 3600);
  int minutes = rest / 60;
  int seconds = rest % 60;
  if (twelve_hour == 1) return twelve_hour_text(hours, minutes, seconds);
  return core::format("%.2d:%.2d:%.2d", hours, minutes, seconds);
}

void LowerCase(char* text) {
  if (!text) return;
  for (char* p = text; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
}

void LowerCase(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

std::string CanonicalZonePath(std::string_view path) {
  if (!path.empty() && path[0] == '@') return std::string(path);
  std::vector<char> buf(kZonePathLimit, '\0');
  // At most 1023 bytes are copied, which keeps the last zero of the buffer as the terminator that
  // the expansion in place needs.
  std::size_t n = path.size() < buf.size() - 1 ? path.size() : buf.size() - 1;
  if (n > 0) std::memcpy(buf.data(), path.data(), n);
  // A failed expansion leaves the text as it was given.
  core::expand_path_c(buf.data(), kZonePathLimit);
  std::string expanded(buf.data());
  // The root alone keeps its separator.
  if (expanded.size() > 1 && is_separator(expanded.back())) expanded.pop_back();

  // Stays the answer when the directory cannot be entered, so a path that does not exist still
  // gets a usable form.
  std::string result = expanded;
  std::string previous = platform::current_directory();
  if (!expanded.empty() && platform::change_directory(expanded)) {
    result = platform::current_directory();
    platform::change_directory(previous);
  }
  // A drive path is lower-cased; a full name that the host reports has no drive, and this
  // host's names are told apart by case, so nothing else is folded.
  if (result.size() >= 2 && result[1] == ':' &&
      ((result[0] >= 'A' && result[0] <= 'Z') || (result[0] >= 'a' && result[0] <= 'z')))
    LowerCase(result);
  return result;
}

std::string ReadZoneId(std::string_view zone) {
  std::string name = zone_number_file(zone);
  // The name has to be shorter than the buffer, so that a terminating zero is left after the copy.
  if (name.size() >= std::size_t(kZonePathLimit)) return kAnyZoneId;
  std::vector<char> buf(kZonePathLimit, '\0');
  std::memcpy(buf.data(), name.data(), name.size());
  core::FileStatus st = core::expand_path_c(buf.data(), kZonePathLimit);
  // An undefined variable is not fatal here, since the existence test below decides about the
  // resulting name.
  if (st < 0 && st != core::ZF_UNDEFINED) return kAnyZoneId;
  std::string file(buf.data());
  if (!platform::path_exists(file)) return kAnyZoneId;
  // One byte beyond the identifier is requested: a file of exactly eight bytes counts as having no
  // number.
  std::optional<std::string> head = read_head(file, kZoneIdLength + 1);
  if (!head || head->size() < std::size_t(kZoneIdLength + 1)) return kAnyZoneId;
  std::string id = head->substr(0, kZoneIdLength);
  // The identifier is a text: it ends at a zero byte.
  id.resize(std::strlen(id.c_str()));
  return id;
}

// Unlike ReadZoneId, the name is only normalised, not expanded, and eight bytes in the file are
// enough for the comparison.
int CheckZoneAccess(std::string_view zone, std::string_view id) {
  std::string file = zone_number_file(zone);
  if (NormalizePath(file, kZonePathLimit) != 0) return 0;
  if (platform::path_exists(file)) {
    if (id == kAnyZoneId) return 1;
    std::optional<std::string> head = read_head(file, kZoneIdLength + 1);
    if (!head || head->size() < std::size_t(kZoneIdLength)) return 0;
    // The first 8 bytes against the id, as texts of at most 8 characters.
    std::string a = head->substr(0, kZoneIdLength);
    a.resize(std::strlen(a.c_str()));
    std::string_view b = id.substr(0, kZoneIdLength);
    // Cuts the id at a zero byte, as was done for the file's text; without a zero, find gives npos
    // and min keeps the full size.
    b = b.substr(0, std::min(b.size(), b.find('\0')));
    return a == b ? 1 : 0;
  }
  // Reached only without a number file, so the id plays no part in this answer.
  return platform::path_exists(std::string(zone)) ? 1 : 0;
}

int GetBatchClientMax() {
  std::optional<std::string> v = core::get_variable("ZLM_BATCH_CLIENT");
  if (!v) return 1;
  long long n = DecimalValue(*v);
  if (n <= 1) return 1;
  // The clamp comes before the narrowing to int: "100" gives 32 and "4 demons" gives 4.
  return n > kMaxBatchClients ? kMaxBatchClients : int(n);
}

int SameZoneId(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return 1;
  if (a == kAnyZoneId || b == kAnyZoneId) return 1;
  return a == b ? 1 : 0;
}

int HasSlash(std::string_view path) { return path.find('/') != std::string_view::npos ? 1 : 0; }

// Works in place because the write position never passes the read position: "//a/\b/" becomes
// "\a\b\".
int NormalizePath(char* path, int limit) {
  if (!path) return 0;
  std::size_t len = std::strlen(path);
  // Tested before the first write, which is what leaves a path that is too long unchanged.
  if (len > std::size_t(limit < 0 ? 0 : limit)) return core::ZF_TOOLONG;
  std::size_t out = 0;
  bool after_separator = false;
  for (std::size_t i = 0; i < len; ++i) {
    char c = path[i];
    if (is_separator(c)) {
      if (!after_separator) path[out++] = '\\';
      after_separator = true;
    } else {
      path[out++] = c;
      after_separator = false;
    }
  }
  path[out] = '\0';
  return 0;
}

int NormalizePath(std::string& path, int limit) {
  // The text form ends at a zero byte, as the terminated one does.
  path.resize(std::strlen(path.c_str()));
  int st = NormalizePath(path.data(), limit);
  // Normalising can only shorten the text, so the string's size is brought back to the new
  // terminator.
  path.resize(std::strlen(path.c_str()));
  return st;
}

}  // namespace batch
