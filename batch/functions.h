// Batch functions: the small services that every batch party shares (task state names, the
// delayed-start time, time texts, the canonical work-zone path, the zone identifier and the
// demon's zone access test, the number of demons a server accepts, the comparison of zone
// identifiers and the normalisation of path separators).
//
// Zone identifier: the first 8 characters of the zone's workzone.num (the zone number, 8
// hexadecimal digits and a line end), or "@@@@@@@@" when the zone has no readable number;
// "@@@@@@@@" matches every identifier.
//
// Delayed start value (the ExecuteRecord field): 0 none; a value up to 86400 is a time of day
// in seconds after midnight; a larger value is an absolute time in seconds since 1970.
//
// Times are read from platform::wall_seconds and converted with platform::local_time_at, so
// a test replaces "now" with platform::set_wall_clock_hook and the time zone with TZ.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace batch {

// The zone identifier of a zone without a readable number; it matches every identifier.
inline constexpr const char* kAnyZoneId = "@@@@@@@@";
// The length of a zone identifier.
inline constexpr int kZoneIdLength = 8;
// The limit of path normalisation for zones and their file names.
inline constexpr int kZonePathLimit = 1024;
// A delayed start value up to this is a time of day.
inline constexpr std::int64_t kSecondsPerDay = 86400;
// The most demons one server accepts.
inline constexpr int kMaxBatchClients = 32;

// A decimal integer as the run-time's conversion reads it: leading white space, a sign, then
// digits up to the first other character; 0 when there are none.
long long DecimalValue(std::string_view text);

// "None", "Running", "Ready", "Finished", "Stopped", "Paused", "Delayed" for 0 to 6; nullptr
// for any other value.
const char* TaskStateName(int state);

// The absolute time (seconds since 1970) of the next occurrence of the time of day written
// as hours[:minutes[:seconds]] (the first 19 characters, each part a decimal integer, a
// missing one 0; 0:0:0 stands for 00:00:01); a time equal to the present counts as
// tomorrow. 0 for an empty text or a text without any digit.
std::int64_t DelayedStartTime(std::string_view text);

// The hours, minutes and seconds of a time as "HH:MM:SS". A time of 86400 or more is an
// absolute time, shown in local time, in the 12-hour form "HH:MM:SS AM|PM" with any
// non-zero flag; a smaller one is a time of day, in the 12-hour form with the flag 1 only.
// The 12-hour form writes the hour less 12 and "PM" above 12 o'clock, else the hour and
// "AM" (so noon is 12:00:00 AM and midnight 00:00:00 AM).
std::string FormatTime(std::int64_t time, int twelve_hour);

// Lower-cases the ASCII upper-case letters of a terminated text in place; nullptr is allowed.
void LowerCase(char* text);
void LowerCase(std::string& text);

// The canonical zone directory: a path starting with '@' unchanged; otherwise the expanded
// path (capacity 1024) without a trailing separator, replaced by the full name of the
// directory as the host reports it when the directory can be entered (the current directory
// is put back afterwards). A result in drive form ("X:...") is lower-cased.
std::string CanonicalZonePath(std::string_view path);

// The zone identifier read from "<zone>\workzone.num" (the name expanded, capacity 1024):
// its first 8 bytes when at least 9 can be read, else "@@@@@@@@".
std::string ReadZoneId(std::string_view zone);

// 1 when this host can reach the zone with that identifier, else 0: "<zone>\workzone.num"
// (separators normalised, limit 1024) exists and either the id is "@@@@@@@@" or the file's
// first 8 bytes equal it; or the file is missing but the zone itself exists (a zone without
// a number).
int CheckZoneAccess(std::string_view zone, std::string_view id);

// The number of demons a batch server accepts: ZLM_BATCH_CLIENT as a decimal integer when it
// is above 1, at most 32; otherwise (unset, not a number, 0, 1, negative) 1.
int GetBatchClientMax();

// 1 when the identifiers match: either is none (empty), either is "@@@@@@@@", or both are
// equal; otherwise 0.
int SameZoneId(std::string_view a, std::string_view b);

// 1 when the path contains a '/'.
int HasSlash(std::string_view path);

// Normalises the separators of a terminated path in place: every run of '/' and '\' becomes
// one '\', the leading run included. Returns 0, or ZF_TOOLONG (-42), the path untouched,
// when it is longer than `limit`.
int NormalizePath(char* path, int limit);
int NormalizePath(std::string& path, int limit);

}  // namespace batch
