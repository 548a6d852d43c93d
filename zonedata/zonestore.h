// The zone information store: the file zone.inf of the zone directory, in which the programs
// of the suite keep small facts about the zone (texts, integers, the zone scale, integer
// pairs) under two-letter kinds, and user records under two-digit codes. Programs outside
// this system read and write the same file. Processes are kept apart by the lock file
// zone.lck. See zonedata/store_core.h for the record layout, the two-way status convention
// and the lock protocol.
//
// ZoneKindTable (index, code, descriptor, value):
//    0 "??"  -                  no kind
//    1 "PJ"  "001C 002C 001S "  text          8 "GE"  "001C 002C 001S "  text
//    2 "PG"  "001C 002C 001S "  text          9 "CB"  "001C 002C 002I "  two int32
//    3 "CM"  "001C 002C 001S "  text         10 "RE"  "001C 002C 002I "  two int32
//    4 "SU"  "001C 002C 001S "  text         11 "DS"  "001C 002C 001I "  int32
//    5 "CN"  "001C 002C 001I "  int32        12 "CH"  "001C 002C 001I "  int32
//    6 "EC"  "001C 002C 001R "  float: the zone scale
//    7 "TB"  "001C 002C 001I "  int32        13 "00"  "001C 002C 001S "  user record (text)
// Entry 13's code is the user code selected last: every operation on a user key writes that
// key's two digits into it.
//
// ZoneKey: keys 101 to 113 name the kinds 1 to 13 (113: the user code selected last); every
// other key k >= 0 is a user record whose code is '0' + (k mod 100) div 10, '0' + k mod 10
// (31 and 131 both give "31"). In a delete, key -1 removes the whole file; other negative
// keys are refused with ZF_SYNTAX.
//
// The zone directory: the override set with zone_dir_set, else the process environment
// variable ZLMZONE, else ".". The store paths are the directory (cut only of its trailing
// blanks), a backslash and "zone.inf" / "zone.lck", canonicalised in 128-byte buffers: a
// path too long fails with ZF_TOOLONG, it is never cut.
//
// Text forms: routines with the suffix _f take and give fixed-length text (a buffer and its
// length, blank-padded); the others NUL-terminated text. Numeric routines serve both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"
#include "zonedata/store_core.h"

namespace zonedata {

using core::FileStatus;

constexpr int kZoneDirSize = 129;  // the characters of the directory override

// ---- the store cycle ----
int zone_open(int& unit, FileStatus& status);
void zone_close(FileStatus& status);
void zone_hold(FileStatus& status);
void zone_hold_f(FileStatus& status);
void zone_release(FileStatus& status);
void zone_release_f(FileStatus& status);
void zone_end();
void zone_atexit();

// ---- the zone directory and the paths ----
int zone_dir_set(std::string_view path);  // returns the length kept (at most 129)
std::string zone_dir();
void zone_dir_reset();
int zone_dir_isset();
// Builds the paths of zone.inf and zone.lck (0 or the failure); registers the exit handler.
FileStatus zone_paths();
const std::string& zone_store_path();
const std::string& zone_lock_path();
// Canonicalises a NUL-terminated path in place with expand_path_c (capacity 128).
FileStatus zone_canon_path(char* path);

// ---- operations by kind index ----
int zone_kind(const char* code);
int zone_find(int unit, int kind, int& n, FileStatus& status);
int zone_read_head(int n, int kind, FileStatus& status, char& status_char);
void zone_get_str(int kind, FileStatus& status, char* buffer, int size);
void zone_get_int(int kind, FileStatus& status, std::int32_t& value);
void zone_get_real(int kind, FileStatus& status, float& value);
void zone_get_pair(int kind, FileStatus& status, std::int32_t& a, std::int32_t& b);
void zone_put_str(int kind, FileStatus& status, const char* text, int length);
void zone_put_int(int kind, FileStatus& status, const std::int32_t& value);
void zone_put_real(int kind, FileStatus& status, const float& value);
void zone_put_pair(int kind, FileStatus& status, const std::int32_t& a, const std::int32_t& b);
void zone_del_kind(FileStatus& status, int kind);
// The free-record search after record n (key: a key 101 to 113, a kind index, or 100 / 0 for
// any kind); n receives the record (0 when none), size its room (0 asks for the largest).
// With reserve the record found is marked 'x' under the lock. 0 or the error.
FileStatus zone_find_free(int key, int& size, int& n, int reserve);

// ---- the per-kind family ----
void zone_get_pj(FileStatus& status, char* buffer, int size);
void zone_get_pj_f(FileStatus& status, char* text, int length);
void zone_put_pj(FileStatus& status, const char* text);
void zone_put_pj_f(FileStatus& status, const char* text, int length);
void zone_del_pj(FileStatus& status);
void zone_get_pg(FileStatus& status, char* buffer, int size);
void zone_get_pg_f(FileStatus& status, char* text, int length);
void zone_put_pg(FileStatus& status, const char* text);
void zone_put_pg_f(FileStatus& status, const char* text, int length);
void zone_del_pg(FileStatus& status);
void zone_get_cm(FileStatus& status, char* buffer, int size);
void zone_get_cm_f(FileStatus& status, char* text, int length);
void zone_put_cm(FileStatus& status, const char* text);
void zone_put_cm_f(FileStatus& status, const char* text, int length);
void zone_del_cm(FileStatus& status);
void zone_get_su(FileStatus& status, char* buffer, int size);
void zone_get_su_f(FileStatus& status, char* text, int length);
void zone_put_su(FileStatus& status, const char* text);
void zone_put_su_f(FileStatus& status, const char* text, int length);
void zone_del_su(FileStatus& status);
void zone_get_ge(FileStatus& status, char* buffer, int size);
void zone_get_ge_f(FileStatus& status, char* text, int length);
void zone_put_ge(FileStatus& status, const char* text);
void zone_put_ge_f(FileStatus& status, const char* text, int length);
void zone_del_ge(FileStatus& status);
void zone_get_cn(FileStatus& status, std::int32_t& value);
void zone_put_cn(FileStatus& status, const std::int32_t& value);
void zone_del_cn(FileStatus& status);
void zone_get_tb(FileStatus& status, std::int32_t& value);
void zone_put_tb(FileStatus& status, const std::int32_t& value);
void zone_del_tb(FileStatus& status);
void zone_get_ds(FileStatus& status, std::int32_t& value);
void zone_put_ds(FileStatus& status, const std::int32_t& value);
void zone_del_ds(FileStatus& status);
void zone_get_ch(FileStatus& status, std::int32_t& value);
void zone_put_ch(FileStatus& status, const std::int32_t& value);
void zone_del_ch(FileStatus& status);
void zone_get_ec(FileStatus& status, float& value);
void zone_put_ec(FileStatus& status, const float& value);
void zone_del_ec(FileStatus& status);
void zone_get_cb(FileStatus& status, std::int32_t& a, std::int32_t& b);
void zone_put_cb(FileStatus& status, const std::int32_t& a, const std::int32_t& b);
void zone_del_cb(FileStatus& status);
void zone_get_re(FileStatus& status, std::int32_t& a, std::int32_t& b);
void zone_put_re(FileStatus& status, const std::int32_t& a, const std::int32_t& b);
void zone_del_re(FileStatus& status);

// ---- keyed operations ----
// The value copied into buffer (numbers as 4 or 8 bytes in host order: size at least 4 or
// 8, else ZF_TOOSMALL); returns its length (0 when status is not positive).
int zone_get_key(FileStatus& status, int key, char* buffer, int size);
void zone_get_key_f(FileStatus& status, int key, char* text, int length);
// Stores a value of the given length (numeric kinds: 4 or 8 bytes taken from value).
void zone_put_key_f(FileStatus& status, int key, const char* value, int length);
void zone_put_key(FileStatus& status, int key, const char* text);
void zone_del_key(FileStatus& status, int key);
// n receives the next live record holding the key after record n, or ZF_EOF.
void zone_next_key(int& n, int key);
// The value room of record n, or the error (also stored in n).
void zone_size(int& n, int& size);

// ---- MemZone, the in-memory mode ----
void memzone_start(FileStatus& status);
void memzone_save(FileStatus& status);
void memzone_end(FileStatus& status);
void memzone_free(FileStatus& status);
void memzone_load(FileStatus& status);
int memzone_get(int& position, int key, char* buffer, int size);
void memzone_get_f(int& position, int key, char* text, int length);
void memzone_put(int& position, int key, const char* value, int length);
void memzone_del(int& position, int key);
void memzone_dump();
const MemZone& memzone_state();

}  // namespace zonedata
