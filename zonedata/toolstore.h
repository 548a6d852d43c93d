// The tool information stores: one store per operation (tool) number n, the file
// outil<n>.inf of the zone directory under the lock outil<n>.lck, holding the operation's
// tool point (PP), texts (IP, ER), integer pairs (CO, CS, CR) and user records under
// two-digit codes; programs outside this system share them. They work like the zone store
// (zonedata/zonestore.h, zonedata/store_core.h): the same ZoneRecord layout, status
// characters, text padding, get, put, delete and free-record rules, the same store cycle
// and lock protocol, holding and an in-memory mode. The tool number is the first argument
// of every public operation.
//
// Files of tool n (the zone directory of zone_dir(), cut only of its trailing blanks):
//   store  <dir>\ + "outil" + n mod 10000 [+ "." + n div 10000 from 10000 on] + ".inf"
//          (tool 0: outil.inf, in the zone directory as well)
//   lock   <dir>\ + "outil" + n in full decimal + ".lck"
// Tool 12345: outil2345.1.inf and outil12345.lck; tool 0: outil.inf and outil0.lck.
//
// ToolKindTable (index, code, descriptor, value):
//   0 "??"  -                  no kind
//   1 "PP"  "003C 001I 004R "  tool point: int32 type, float X, Y, Zmax, Zmin
//   2 "IP"  "001C 002C 001S "  text           5 "CS"  "001C 002C 002I "  two int32
//   3 "ER"  "001C 002C 001S "  text           6 "CR"  "001C 002C 002I "  two int32
//   4 "CO"  "001C 002C 002I "  two int32      7 "00"  "001C 002C 001S "  user record (text)
// Entry 7's code is the user code selected last.
//
// Keys: 101 to 106 name the kinds 1 to 6; key 107 is refused by the keyed get, put and
// delete (ZF_SYNTAX) and names kind 7 with the selected code in journal_next_key; every
// other key k >= 0 is a user record of code '0' + (k mod 100) div 10, '0' + k mod 10. In a
// delete key -1 removes the store file; other negative keys are refused with ZF_SYNTAX.
//
// ToolLockTable: 999 slots (tool number, lock name, lock time, lock result). Only one tool
// store is open or held at a time: opening another tool's store while one is held releases
// the held one (and its lock) and holds the new one.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"
#include "zonedata/store_core.h"

namespace zonedata {

using core::FileStatus;

constexpr int kToolLockSlots = 999;

// ---- the store cycle and the locks ----
int journal_open(int& unit, int tool, FileStatus& status);
void journal_close(FileStatus& status);
void journal_hold(int tool, FileStatus& status);
void journal_hold_f(int tool, FileStatus& status);
void journal_release(FileStatus& status);
void journal_release_f(FileStatus& status);
void journal_end();
void journal_atexit();
// Builds the store and lock paths of the tool (0 or the failure); registers the exit
// handler on the first call.
FileStatus journal_paths(int tool);
const std::string& journal_store_path();
const std::string& journal_lock_path();
// Takes the tool's lock in a slot of the lock table; returns the lock time.
std::int64_t journal_lock(int tool);
void journal_unlock(int tool);
// The slot holding the tool, numbered from 1; 0 when none.
int journal_slot(int tool);
// Deletes the tool store file (under its lock). The status is not reported.
void journal_remove(int tool);
// Marks every record after record n free: n = 0 on success, else the error.
void journal_free_after(int tool, int& n);

// ---- operations by kind index ----
int journal_kind(const char* code);
int journal_find(int unit, int kind, int& n, FileStatus& status);
int journal_read_head(int n, int kind, FileStatus& status, char& status_char);
void journal_del_kind(int tool, FileStatus& status, int kind);
FileStatus journal_find_free(int tool, int key, int& size, int& n, int reserve);

// ---- the per-kind family ----
void journal_get_pp(int tool, FileStatus& status, float& x, float& y, float& zmax, float& zmin,
                    std::int32_t& type);
void journal_put_pp(int tool, FileStatus& status, const float& x, const float& y,
                    const float& zmax, const float& zmin, const std::int32_t& type);
void journal_del_pp(int tool, FileStatus& status);
void journal_get_ip(int tool, FileStatus& status, char* buffer, int size);
void journal_get_ip_f(int tool, FileStatus& status, char* text, int length);
void journal_put_ip(int tool, FileStatus& status, const char* text);
void journal_put_ip_f(int tool, FileStatus& status, const char* text, int length);
void journal_del_ip(int tool, FileStatus& status);
void journal_get_er(int tool, FileStatus& status, char* buffer, int size);
void journal_get_er_f(int tool, FileStatus& status, char* text, int length);
void journal_put_er(int tool, FileStatus& status, const char* text);
void journal_put_er_f(int tool, FileStatus& status, const char* text, int length);
void journal_del_er(int tool, FileStatus& status);
void journal_get_co(int tool, FileStatus& status, std::int32_t& a, std::int32_t& b);
void journal_put_co(int tool, FileStatus& status, const std::int32_t& a, const std::int32_t& b);
void journal_del_co(int tool, FileStatus& status);
void journal_get_cs(int tool, FileStatus& status, std::int32_t& a, std::int32_t& b);
void journal_put_cs(int tool, FileStatus& status, const std::int32_t& a, const std::int32_t& b);
void journal_del_cs(int tool, FileStatus& status);
void journal_get_cr(int tool, FileStatus& status, std::int32_t& a, std::int32_t& b);
void journal_put_cr(int tool, FileStatus& status, const std::int32_t& a, const std::int32_t& b);
void journal_del_cr(int tool, FileStatus& status);

// ---- keyed operations ----
// Key 101 copies X, Y, Zmax, Zmin, type (20 bytes; size at least 21), keys 104 to 106 the
// pair (8 bytes; size at least 9), texts their characters; returns the value length.
int journal_get_key(int tool, FileStatus& status, int key, char* buffer, int size);
void journal_get_key_f(int tool, FileStatus& status, int key, char* text, int length);
// Key 101 takes 20 bytes (X, Y, Zmax, Zmin, type), keys 104 to 106 8 bytes, keys 102 and 103
// the text up to its NUL (never beyond length), user keys a text of the given length.
void journal_put_key_f(int tool, FileStatus& status, int key, const char* value, int length);
void journal_put_key(int tool, FileStatus& status, int key, const char* text);
void journal_del_key(int tool, FileStatus& status, int key);
void journal_next_key(int tool, int& n, int key);
void journal_size(int tool, int& n, int& size);

// ---- the in-memory mode ----
void journal_mem_start(int tool, FileStatus& status);
void journal_mem_save(FileStatus& status);
void journal_mem_end(FileStatus& status);
void journal_mem_free(FileStatus& status);
void journal_mem_load(int tool, FileStatus& status);
int journal_mem_get(int& n, int key, char* buffer, int size);
void journal_mem_get_f(int& n, int key, char* text, int length);
void journal_mem_put(int& n, int key, const char* value, int length);
void journal_mem_del(int& n, int key);
void journal_dump();
const MemZone& journal_mem_state();

}  // namespace zonedata
