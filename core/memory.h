// Guarded memory and dynamic storage.
//
// Every block that the services keep for longer than one call is a guarded block: a
// GuardHeader sits in front of it and the caller receives the address right after the
// header. A block is permanent (counted against the memory budget) or temporary (not
// counted) from its allocation to its free. Misuse (a double free, a resize of the wrong
// kind of block, a pointer that was never allocated) ends the process through the fatal
// hook; a shortage never does: the allocators warn and return null, the budget refuses
// silently.
//
// The state of a block is decided by a side registry of the addresses handed out (state,
// serial, kind), never by reading memory that may already belong to the system again; the
// header is kept up to date on live blocks only. The header is 16 bytes so that the
// caller's address keeps the system's alignment.
//
// Single-threaded: the counters, the budget and the registry are process-wide state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

// State words of a guarded block; any other value means "not allocated or corrupted".
constexpr std::uint32_t BLOCK_PERMANENT = 0xA5A5A5A5u;
constexpr std::uint32_t BLOCK_TEMPORARY = 0xFC0DCAB4u;
constexpr std::uint32_t BLOCK_FREED = 0xFD0ECBB5u;

struct GuardHeader {
  std::int32_t size;    // bytes the caller asked for, header not counted
  std::uint32_t state;  // BLOCK_PERMANENT or BLOCK_TEMPORARY while the block lives
  std::int32_t serial;  // from the process-wide allocation counter; kept by a resize
  std::int32_t spare;   // pads the header to 16 bytes
};
static_assert(sizeof(GuardHeader) == 16);

// A permanent block of n bytes. A request of more than 1024 bytes is refused (null, no
// message) when permanent bytes + n is not below the budget; "Zmallocp: No more memory !"
// and null when the system has no memory.
void* Zmallocp(std::uint32_t n);
// A temporary block of n bytes, never checked against the budget; "Zmalloc(%d) : No more
// memory !" and null when the system has no memory.
void* Zmalloc(std::uint32_t n);
// Resizes a permanent block (null p: Zmallocp). A growth to more than 1024 bytes asks the
// budget for the increase; a refusal or a shortage returns null and leaves the block as it
// was. Fatal on a block that is not live and permanent.
void* Zreallocp(void* p, std::uint32_t n);
// Resizes a temporary block (null p: Zmalloc); no budget. Fatal on a block that is not
// live and temporary.
void* Zrealloc(void* p, std::uint32_t n);
// Frees a permanent or temporary block; 0. Fatal on anything else.
int Zfree(void* p);

// Free memory in bytes (a multiple of 1024, at most 0xFFFFFC00).
std::uint32_t probe_memory();

// The memory budget in bytes (1,048,576 at start; 0 means "not set", and the first use then
// sets it to 0.7 times probe_memory()).
void set_memory_budget(std::int32_t n);
std::int32_t memory_budget();
std::int32_t memory_permanent();  // sum of the sizes of the live permanent blocks
std::int32_t memory_rest();       // budget minus permanent bytes
// Writes "data base memory : <permanent>/<total>, rest : <free memory>" into buffer, which
// holds at least kMemoryReportSize bytes, and returns buffer.
constexpr int kMemoryReportSize = 64;
char* memory_report(char* buffer);

// The system allocator under the guarded blocks. Tests replace it to follow the paths taken
// when the system has no memory; null restores the standard one.
struct SystemHeap {
  void* (*allocate)(std::size_t bytes);
  void* (*resize)(void* block, std::size_t bytes);
  void (*release)(void* block);
};
void set_system_heap(const SystemHeap* heap);

// A growable pool addressed by offsets. Its users keep offsets, never pointers: the pool
// moves when it grows. The record and its data block are permanent guarded blocks.
struct DynamicStorage {
  char* data;             // the pool
  std::int32_t used;      // bytes in use from the start of the pool
  std::int32_t capacity;  // bytes of the data block
  std::int32_t step;      // growth step (the initial capacity)
};

// A new storage of capacity and step n; null (with "Dynamic storage: no more memory\n")
// when its data block cannot be had.
DynamicStorage* dyn_create(std::int32_t n);
// Reserves k bytes rounded up to a multiple of 4 at the end of the pool and returns their
// offset, growing the pool by steps as needed; -1 when it cannot grow (nothing reserved).
std::int32_t dyn_reserve(DynamicStorage* s, std::uint32_t k);
// Resizes the data block to the bytes in use.
void dyn_shrink(DynamicStorage* s);
// Frees the data block and the record.
void dyn_free(DynamicStorage* s);
// The address of an offset, valid until the next reservation; null for a negative offset
// and, with a warning, for one at or beyond the bytes in use.
void* dyn_pointer(DynamicStorage* s, std::int32_t off);
// Stores a terminated text with its terminator; its offset, or -1.
std::int32_t dyn_store_string(DynamicStorage* s, const char* text);

// Index-offset routines: let fixed-length-array code address a system block (not guarded)
// through an index counted in records from a holder's own address. The holder is a
// pointer-sized word inside the caller's array.
using DynHolder = std::intptr_t;

// Shared workers; the record size is in bytes.
// Allocates a zero-filled block of count + 1 records, keeps its address in the holder and
// returns the offset (0 and a cleared holder when there is no memory).
std::int64_t fdyn_alloc(DynHolder* holder, std::int64_t record_size, std::int64_t count);
// The offset from the holder's address to a block, in records, rounded up.
std::int64_t fdyn_index(const DynHolder* holder, std::intptr_t block, std::int64_t record_size);
// The offset of the block already held; 0 when the holder is clear.
std::int64_t fdyn_reindex(const DynHolder* holder, std::int64_t record_size);
// Releases the held block and clears the holder.
void fdyn_free(DynHolder* holder);

// The entries of the fixed-length-array callers (record size in 4-byte words).
void fdyn_alloc_f(DynHolder& holder, const std::int32_t& record_words, const std::int32_t& count,
                  std::int64_t& offset);
std::int64_t fdyn_reindex_f(DynHolder& holder, const std::int32_t& record_words);
void fdyn_free_f(DynHolder& holder);
// Second entries, the same as the three above.
void fdyn_alloc2_f(DynHolder& holder, const std::int32_t& record_words, const std::int32_t& count,
                   std::int64_t& offset);
std::int64_t fdyn_reindex2_f(DynHolder& holder, const std::int32_t& record_words);
void fdyn_free2_f(DynHolder& holder);

}  // namespace core
