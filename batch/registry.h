// The demon registry of a host: every task demon writes a record of itself into
// "$ZLMCONF/demons.lst" while it runs and clears it when it ends. The registry is read and
// written only under an exclusion, taken by creating "$ZLMCONF/demons.lck".
//
// DemonListRecord: 249 bytes of text, zero-padded (the record is cleared before it is
// filled); a record whose first byte is 0 is free. Layout (offset:size):
//   0:33 host name (at most 31 characters)   33:4 " - "   37:5 the batch server's port
//   42:4 " - "   46:128 the demon's process id   174:4 " - "   178:20 start time (seconds
//   since 1970)   198:4 " - "   202:20 last time   222:4 " - "   226:8 "Running" or "Hanging"
//   234:4 " - "   238:8 "Windows"   246:3 "\n"
// (the system word is "Windows" on every host: the registry's other readers know no other)
// Each separator is followed by its zero byte within its field. Numbers are written in
// decimal before the separators, so a five-digit port loses its terminator to the blank
// that follows; readers take each number with a decimal read that stops at the first
// non-digit. A record is known by its host name and port. The registry file is a plain
// sequence of records, created when missing and deleted when its last used record is
// cleared.
//
// The exclusion is the lock of core/lock.h with settings of its own (core::LockProtocol):
// the lock file holds the holder's identity "<host> <pid>" and a zero byte; its time stamp
// is its modification time (written once, when the lock is made). A waiter tries every
// 100 ms, each retry after that pause; it deletes a lock whose time stamp has stayed the
// same for 10 seconds (on platform::monotonic_ms; both times are the timing table's,
// batch/timings.h). It gives up at once when the lock cannot be made for any reason but an
// existing one (a missing directory, no permission, a symbolic link in its place, which is
// never followed), and at the take-over time when the abandoned lock cannot be removed (a
// directory in its place); the reason is then written on standard error as "Demon registry
// : lock <name> not taken (<reason>)". Only a lock that holds this process's identity is
// released. Every wait goes through platform::sleep_ms.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace batch {

inline constexpr int kDemonRecordSize = 249;
inline constexpr int kDemonNameCapacity = 128;

struct DemonListRecord {
  std::array<char, kDemonRecordSize> bytes{};

  bool used() const { return bytes[0] != '\0'; }
  std::string host() const;
  int port() const;
  long long pid() const;
  long long start_time() const;
  long long last_time() const;
  std::string state() const;
  std::string system() const;
};

// A record filled as RegisterDemon writes it (host cut to 31 characters).
DemonListRecord MakeDemonRecord(std::string_view host, int port, long long pid, long long start_time,
                                long long last_time, bool running);

// The open registry (OpenDemonList), with the record read last.
struct DemonList {
  platform::File file;
  std::string name;
  std::optional<DemonListRecord> last_read;
};
using DemonListHandle = std::unique_ptr<DemonList>;

// ---- registry -----------------------------------------------------------------------------

// Writes this demon's record (this host, port, pid, start = last = now, "Running"), over its
// old record for that port, else a free record, else at the end. 0, ZF_NOTOPEN (-12) when
// the registry cannot be opened, ZF_WRITE (-26) when the write fails.
int RegisterDemon(long long pid, int port);
// Clears the record of the host (empty: this host; cut to 32 characters) and port. 0, -12,
// ZF_BADMODE (-13) when the registry has no used record, ZF_NOTFOUND (-21) when none
// matches, -26.
int UnregisterDemon(std::string_view host, int port);
// Sets the matching record's last time to now (one more than the stored one when that is
// not older than now) and its state to "Running" (running != 0) or "Hanging". As
// UnregisterDemon.
int UpdateDemonRecord(std::string_view host, int port, int running);

// Takes the exclusion, opens the registry (created when missing) and, with count given,
// counts its used records; the file is positioned at its start. None when the names cannot
// be made, the exclusion cannot be taken or the file cannot be opened (the exclusion is then
// released).
DemonListHandle OpenDemonList(int* count);
// Closes the registry, deletes it when no used record is left, and releases the exclusion.
// 0, or ZF_NOTOPEN (-12) when the close failed.
int CloseDemonList(DemonListHandle file);
// The n-th used record (from 0), or none after the last.
std::optional<DemonListRecord> ReadDemonRecord(DemonList& file, int n);
// Positions the file on the record of host and port, else on the first free record, else
// at the end; returns the offset.
std::int64_t SeekDemonRecord(DemonList& file, std::string_view host, int port);
// The pid or the last time of the record of host and port, -1 without one (the record read
// last is tried first).
long long DemonPid(DemonList& file, std::string_view host, int port);
long long DemonLastTime(DemonList& file, std::string_view host, int port);

// The expanded names (cached once made); none when the expansion fails or names an undefined
// variable. A buffer, when given, receives a copy (at most size - 1 characters).
std::optional<std::string> DemonListName(char* buffer = nullptr, int size = 0);
std::optional<std::string> DemonLockName(char* buffer = nullptr, int size = 0);
// The later of the registry's access and modification times; 0 when it is missing.
long long DemonListTime();
// "<local host> <pid>", made once per process.
std::string GetLockId();
// 1 when the process runs, else 0.
int PidAlive(long long pid);
// The present in universal time as "Www Mmm dd hh:mm:ss yyyy\n".
std::string CurrentTimeText();
// The text of a moment (seconds since 1970) in universal time, as CurrentTimeText.
std::string UniversalTimeText(long long seconds);

void SetDemonListDebug(int on);
int GetDemonListDebug();

// ---- exclusion ------------------------------------------------------------------------------

// Creates the lock file exclusively, writes the id and a zero byte and closes it. 0 when it
// was made (or already holds the id); -1 when another's exists; -2 when it cannot be made
// for another reason (a symbolic link in its place among them).
int CreateLockFile(std::string_view name, std::string_view id);
// The lock's time stamp when it holds exactly the id, else 0.
long long verif_newexclusion(std::string_view name, std::string_view id);
// Takes the exclusion: removed is set to 1 when a stale lock was deleted on the way. Returns
// the last time stamp seen (0 when the lock was free), or -1 when the lock cannot be taken
// (then the exclusion is not held, and the reason is on standard error).
long long start_newexclusion(std::string_view name, std::string_view id, int* removed);
// Releases the exclusion: result 1 removed, 2 not removed (gone, or not holding the id
// that start_newexclusion was given: another's lock is left in place).
void end_newexclusion(std::string_view name, int* result);
// 1 when time != 0 and the lock's time stamp minus time is under 6 seconds (an older stamp
// too); else 0. A missing lock with no directory part is tried in the current directory.
int check_lockfile(std::string_view name, long long time);
void set_exclusion_debug(int on);

}  // namespace batch
