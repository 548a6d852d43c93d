#include "core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "core/hooks.h"
#include "core/ident.h"
#include "core/profile.h"
#include "platform/process.h"

ZLM_IDENT("memory.cpp ZLM")

namespace core {

namespace {

constexpr std::uint32_t kUnchecked = 1024;          // requests up to this size skip the budget
constexpr std::uint32_t kLargest = 0x7FFFFFFFu;     // the largest size a header can hold
constexpr std::size_t kHeader = sizeof(GuardHeader);

// What the registry knows of an address handed out to a caller.
struct BlockRecord {
  std::uint32_t state;  // BLOCK_PERMANENT, BLOCK_TEMPORARY or BLOCK_FREED
  std::int32_t serial;
  std::uint32_t kind;   // BLOCK_PERMANENT or BLOCK_TEMPORARY, for the life of the block
  std::int32_t size;
};

using Registry = std::map<std::uintptr_t, BlockRecord>;

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed
  return *r;
}

void* std_allocate(std::size_t n) { return std::malloc(n); }
void* std_resize(void* p, std::size_t n) { return std::realloc(p, n); }
void std_release(void* p) { std::free(p); }
constexpr SystemHeap kStandardHeap{std_allocate, std_resize, std_release};

SystemHeap g_heap = kStandardHeap;
std::int32_t g_permanent = 0;
std::int32_t g_total = 0;
std::int32_t g_budget = 1048576;
std::int32_t g_serial = 0;

// The counters are 32-bit words; they wrap rather than overflow.
std::int32_t wrapped(std::int32_t value, std::int64_t delta) {
  return std::int32_t(std::uint32_t(value) + std::uint32_t(std::uint64_t(delta)));
}

std::uintptr_t key(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
GuardHeader* header_of(void* p) {
  return reinterpret_cast<GuardHeader*>(static_cast<char*>(p) - kHeader);
}

void* system_allocate(std::uint32_t n) {
  if (n > kLargest) return nullptr;
  return g_heap.allocate(std::size_t(n) + kHeader);
}

std::int32_t budget_from_probe() {
  double v = 0.7 * double(probe_memory());
  if (v > 2147483647.0) return 0x7FFFFFFF;
  return std::int32_t(v);
}

// The budget test for a growth of d bytes.
bool budget_allows(std::uint32_t d) {
  if (g_budget == 0) g_budget = budget_from_probe();
  return std::uint64_t(std::uint32_t(g_permanent)) + d < std::uint64_t(std::uint32_t(g_budget));
}

// The state word that decides what may be done with p: the registry's word, except that a
// live block whose header no longer agrees reads as corrupted (0).
std::uint32_t state_of(void* p, BlockRecord*& rec) {
  auto it = registry().find(key(p));
  if (it == registry().end()) {
    rec = nullptr;
    return 0;
  }
  rec = &it->second;
  if (rec->state == BLOCK_FREED) return BLOCK_FREED;
  if (header_of(p)->state != rec->state) return 0;
  return rec->state;
}

void* new_block(std::uint32_t n, std::uint32_t kind) {
  void* base = system_allocate(n);
  if (!base) return nullptr;
  void* p = static_cast<char*>(base) + kHeader;
  BlockRecord rec{kind, g_serial, kind, std::int32_t(n)};
  try {
    registry()[key(p)] = rec;
  } catch (const std::bad_alloc&) {
    g_heap.release(base);
    return nullptr;
  }
  g_serial = wrapped(g_serial, 1);
  GuardHeader* h = header_of(p);
  h->size = std::int32_t(n);
  h->state = kind;
  h->serial = rec.serial;
  h->spare = 0;
  if (kind == BLOCK_PERMANENT) g_permanent = wrapped(g_permanent, n);
  g_total = wrapped(g_total, n);
  return p;
}

// Resizes the live block p to n bytes. With `copying`, a block that the system cannot
// resize is copied into a new one (header and min(old, n) bytes) and the old one released.
// Null when neither works; p is then untouched.
void* resize_block(void* p, std::uint32_t n, bool copying) {
  BlockRecord rec = registry().at(key(p));
  void* old_base = static_cast<char*>(p) - kHeader;
  void* base = n > kLargest ? nullptr : g_heap.resize(old_base, std::size_t(n) + kHeader);
  if (!base && copying) {
    base = system_allocate(n);
    if (base) {
      std::uint32_t keep = std::uint32_t(rec.size) < n ? std::uint32_t(rec.size) : n;
      std::memcpy(base, old_base, kHeader + keep);
      g_heap.release(old_base);
    }
  }
  if (!base) return nullptr;

  void* q = static_cast<char*>(base) + kHeader;
  BlockRecord live = rec;
  live.state = rec.kind;
  live.size = std::int32_t(n);
  Registry& reg = registry();
  if (q == p) {
    reg[key(p)] = live;
  } else {
    // The record moves with the block (no allocation), and the old address is remembered
    // as freed when there is room for it.
    auto node = reg.extract(key(p));
    node.key() = key(q);
    node.mapped() = live;
    auto res = reg.insert(std::move(node));
    if (!res.inserted) res.position->second = live;
    BlockRecord freed = rec;
    freed.state = BLOCK_FREED;
    try {
      reg[key(p)] = freed;
    } catch (const std::bad_alloc&) {
    }
  }
  GuardHeader* h = header_of(q);
  h->size = std::int32_t(n);
  h->state = rec.kind;
  h->serial = rec.serial;
  std::int64_t delta = std::int64_t(n) - rec.size;
  if (rec.kind == BLOCK_PERMANENT) g_permanent = wrapped(g_permanent, delta);
  g_total = wrapped(g_total, delta);
  return q;
}

}  // namespace

void* Zmallocp(std::uint32_t n) {
  if (n > kUnchecked && !budget_allows(n)) return nullptr;
  void* p = new_block(n, BLOCK_PERMANENT);
  if (!p) warning("Zmallocp: No more memory !");
  return p;
}

void* Zmalloc(std::uint32_t n) {
  void* p = new_block(n, BLOCK_TEMPORARY);
  if (!p) {
    if (profile().early_memory_text) warning("Zmalloc: No more memory !");
    else warning(format("Zmalloc(%d) : No more memory !", std::int32_t(n)));
  }
  return p;
}

void* Zreallocp(void* p, std::uint32_t n) {
  if (!p) return Zmallocp(n);
  BlockRecord* rec;
  std::uint32_t state = state_of(p, rec);
  std::int32_t serial = rec ? rec->serial : -1;
  if (state == BLOCK_FREED)
    fatal(format("Trying to reallocp previously freed memory #%d", serial));
  if (state == BLOCK_TEMPORARY)
    fatal(format("Trying to reallocp temporary allocated memory#%d", serial));
  if (state != BLOCK_PERMANENT)
    fatal(format("Trying to reallocp not allocated or corrupted memory #%d", serial));
  std::int32_t old = rec->size;
  if (std::uint32_t(old) < n && n > kUnchecked && !budget_allows(n - std::uint32_t(old)))
    return nullptr;
  void* q = resize_block(p, n, true);
  if (!q) warning(format("Zreallocp: unable to increase size from %d to %d.", old, std::int32_t(n)));
  return q;
}

void* Zrealloc(void* p, std::uint32_t n) {
  if (!p) return Zmalloc(n);
  BlockRecord* rec;
  std::uint32_t state = state_of(p, rec);
  if (state == BLOCK_FREED) fatal("Trying to realloc previously freed memory");
  if (state == BLOCK_PERMANENT) fatal("Trying to realloc (tmp) permanently allocated memory");
  if (state != BLOCK_TEMPORARY) fatal("Trying to realloc (tmp) not allocated or corrupted memory");
  std::int32_t old = rec->size;
  void* q = resize_block(p, n, false);
  if (!q) warning(format("Zrealloc: unable to increase size from %d to %d.", old, std::int32_t(n)));
  return q;
}

int Zfree(void* p) {
  BlockRecord* rec;
  std::uint32_t state = state_of(p, rec);
  if (state == BLOCK_FREED) {
    fatal("Trying to free previously freed memory");
    return -1;
  }
  if (state != BLOCK_PERMANENT && state != BLOCK_TEMPORARY) {
    fatal("Trying to free not allocated or corrupted memory");
    return -1;
  }
  if (state == BLOCK_PERMANENT) g_permanent = wrapped(g_permanent, -std::int64_t(rec->size));
  g_total = wrapped(g_total, -std::int64_t(rec->size));
  rec->state = BLOCK_FREED;
  header_of(p)->state = BLOCK_FREED;
  g_heap.release(header_of(p));
  return 0;
}

// Free memory used to be measured by taking blocks of 4 MB, then of halving sizes down to
// 1024 bytes, until the system refused. With overcommit that never ends well, so the figure
// comes from the host's available memory, in the same granularity and within the 32-bit
// result.
std::uint32_t probe_memory() {
  std::uint64_t avail = platform::available_memory();
  if (avail > 0xFFFFFFFFu) avail = 0xFFFFFFFFu;
  return std::uint32_t(avail & ~std::uint64_t(1023));
}

void set_memory_budget(std::int32_t n) { g_budget = n; }

std::int32_t memory_budget() {
  if (g_budget == 0) g_budget = budget_from_probe();
  return g_budget;
}

std::int32_t memory_permanent() { return g_permanent; }

std::int32_t memory_rest() { return wrapped(g_budget, -std::int64_t(g_permanent)); }

char* memory_report(char* buffer) {
  std::snprintf(buffer, kMemoryReportSize, "data base memory : %d/%d, rest : %u", g_permanent,
                g_total, probe_memory());
  return buffer;
}

void set_system_heap(const SystemHeap* heap) { g_heap = heap ? *heap : kStandardHeap; }

// ---------------------------------------------------------------------------------------
// Dynamic storage

DynamicStorage* dyn_create(std::int32_t n) {
  auto* s = static_cast<DynamicStorage*>(Zmallocp(sizeof(DynamicStorage)));
  if (!s) return nullptr;
  void* data = n < 0 ? nullptr : Zmallocp(std::uint32_t(n));
  if (!data) {
    Zfree(s);
    warning("Dynamic storage: no more memory\n");
    return nullptr;
  }
  s->data = static_cast<char*>(data);
  s->used = 0;
  s->capacity = n;
  s->step = n;
  return s;
}

std::int32_t dyn_reserve(DynamicStorage* s, std::uint32_t k) {
  std::int64_t end = std::int64_t(s->used) + ((std::int64_t(k) + 3) & ~std::int64_t(3));
  while (end > s->capacity) {
    std::int64_t want = std::int64_t(s->capacity) + s->step;
    // A pool without a step, or one that would pass the 32-bit sizes, cannot grow.
    void* data = nullptr;
    if (s->step > 0 && end <= 0x7FFFFFFF && want <= 0x7FFFFFFF)
      data = Zreallocp(s->data, std::uint32_t(want));
    if (!data) {
      warning(format("Dynamic storage: no more memory, could not expand from %d to %d bytes\n",
                     s->capacity, wrapped(s->capacity, s->step)));
      return -1;
    }
    s->data = static_cast<char*>(data);
    s->capacity = std::int32_t(want);
  }
  std::int32_t off = s->used;
  s->used = std::int32_t(end);
  return off;
}

void dyn_shrink(DynamicStorage* s) {
  void* data = Zreallocp(s->data, std::uint32_t(s->used));
  if (!data) return;  // the pool stays as it was
  s->data = static_cast<char*>(data);
  s->capacity = s->used;
}

void dyn_free(DynamicStorage* s) {
  Zfree(s->data);
  Zfree(s);
}

void* dyn_pointer(DynamicStorage* s, std::int32_t off) {
  if (off < 0) return nullptr;
  if (off >= s->used) {
    warning("Dynamic storage: trying to access unallocated memory\n");
    return nullptr;
  }
  return s->data + off;
}

std::int32_t dyn_store_string(DynamicStorage* s, const char* text) {
  std::size_t n = std::strlen(text) + 1;
  std::int32_t off = dyn_reserve(s, n > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(n));
  if (off < 0) return -1;
  std::memcpy(s->data + off, text, n);
  return off;
}

// ---------------------------------------------------------------------------------------
// Index-offset routines

std::int64_t fdyn_index(const DynHolder* holder, std::intptr_t block, std::int64_t record_size) {
  if (record_size <= 0) return 0;
  auto distance = std::int64_t(std::uint64_t(block) - std::uint64_t(reinterpret_cast<std::uintptr_t>(holder)));
  std::int64_t q = distance / record_size;  // toward zero: already the ceiling when negative
  if (distance % record_size > 0) ++q;
  return q;
}

std::int64_t fdyn_alloc(DynHolder* holder, std::int64_t record_size, std::int64_t count) {
  void* block = nullptr;
  if (record_size > 0 && count >= 0)
    block = std::calloc(std::size_t(count) + 1, std::size_t(record_size));
  if (!block) {
    *holder = 0;
    return 0;
  }
  *holder = reinterpret_cast<std::intptr_t>(block);
  return fdyn_index(holder, *holder, record_size);
}

std::int64_t fdyn_reindex(const DynHolder* holder, std::int64_t record_size) {
  if (*holder == 0) return 0;
  return fdyn_index(holder, *holder, record_size);
}

void fdyn_free(DynHolder* holder) {
  std::free(reinterpret_cast<void*>(*holder));
  *holder = 0;
}

void fdyn_alloc_f(DynHolder& holder, const std::int32_t& record_words, const std::int32_t& count,
                  std::int64_t& offset) {
  offset = fdyn_alloc(&holder, std::int64_t(record_words) * 4, count);
}

std::int64_t fdyn_reindex_f(DynHolder& holder, const std::int32_t& record_words) {
  return fdyn_reindex(&holder, std::int64_t(record_words) * 4);
}

void fdyn_free_f(DynHolder& holder) { fdyn_free(&holder); }

void fdyn_alloc2_f(DynHolder& holder, const std::int32_t& record_words, const std::int32_t& count,
                   std::int64_t& offset) {
  fdyn_alloc_f(holder, record_words, count, offset);
}

std::int64_t fdyn_reindex2_f(DynHolder& holder, const std::int32_t& record_words) {
  return fdyn_reindex_f(holder, record_words);
}

void fdyn_free2_f(DynHolder& holder) { fdyn_free_f(holder); }

}  // namespace core
