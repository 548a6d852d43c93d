/*
 * Checks the block allocator, the growable storage that takes its blocks from it, and the helpers
 * that express a block's address as a record offset. Tests in this process compare block headers,
 * contents and reported byte counts around a call. The budget, the system heap and the counters
 * belong to the whole process, so counts are compared as differences and the fixture puts the
 * first two back. Default state, message texts and fatal misuse are checked by running a driver
 * program and comparing its exit code and both output streams.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/process.h"
#include "tools/testkit/testkit.h"

using namespace core;

namespace {

// The header lies directly before the address handed to the caller, so stepping back by its size
// reaches it. The result is meaningful just for a live block; after a resize that succeeds it must
// be computed again from the new address.
GuardHeader* header_of(void* p) {
  return reinterpret_cast<GuardHeader*>(static_cast<char*>(p) - sizeof(GuardHeader));
}

// Byte counts, not block counts: permanent covers permanent blocks alone, total covers both kinds.
struct Counters {
  int permanent = 0;
  int total = 0;
};

// The counters as the report shows them.
Counters counters() {
  char buf[kMemoryReportSize];
  Counters c;
  unsigned free_bytes = 0;
  // Parsing the text ties its wording and field order to these tests. All three conversions must
  // succeed, and on a mismatch the report itself is printed.
  EXPECT_EQ(std::sscanf(memory_report(buf), "data base memory : %d/%d, rest : %u", &c.permanent,
                        &c.total, &free_bytes),
            3)
      << buf;
  // Cross-checks the text against the accessor, so that whoever takes counters also verifies that
  // the two agree.
  EXPECT_EQ(c.permanent, memory_permanent());
  return c;
}

// Writes a byte pattern that depends on position: seed 3 gives 3, 10, 17 and so on, wrapping at
// 256. As 7 is odd, it repeats after 256 bytes only, so shifted or partly copied contents show up
// in holds().
void fill(void* p, int n, int seed) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 7);
}
// The counterpart of fill(): n may be smaller than the filled length, which is how the surviving
// prefix is checked after a resize. The seed must be the one given to fill().
bool holds(const void* p, int n, int seed) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (int i = 0; i < n; ++i)
    if (b[i] != static_cast<unsigned char>(seed + i * 7)) return false;
  return true;
}

// Keeps the budget of the process as it found it.
class Memory : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = memory_budget(); }
  // Runs even when an ASSERT leaves a test early, so a tiny budget or a failing heap does not leak
  // into the next test.
  void TearDown() override {
    set_memory_budget(saved_);
    set_system_heap(nullptr);
  }
  std::int32_t saved_ = 0;
};

// A system heap whose resize and (optionally) allocation fail, counting its calls.
struct FailingHeap {
  static inline bool allocate_fails = false;
  static inline int allocations = 0, resizes = 0, releases = 0;
  static void* allocate(std::size_t n) {
    ++allocations;
    return allocate_fails ? nullptr : std::malloc(n);
  }
  // Returns null without touching the block, as a failed realloc does, so the caller still owns
  // the old block.
  static void* resize(void*, std::size_t) {
    ++resizes;
    return nullptr;
  }
  static void release(void* p) {
    ++releases;
    std::free(p);
  }
  // Clears the counts, so they cover just the calls made after this point. Passing false leaves
  // allocation working, which makes a copy into a new block possible after the failed resize.
  static void install(bool fail_allocations) {
    allocate_fails = fail_allocations;
    allocations = resizes = releases = 0;
    // Static, so the address handed over stays valid after this function returns.
    static const SystemHeap heap{allocate, resize, release};
    set_system_heap(&heap);
  }
};

}  // namespace

// Sizes 3 and 5 are no multiples of the alignment, so the test shows that the header keeps the
// requested size rather than a rounded one. Serials come from one sequence shared by both kinds,
// hence the difference of 1.
TEST_F(Memory, BlocksCarryAnAlignedHeaderWithStateSizeAndSerial) {
  void* p = Zmallocp(3);
  void* t = Zmalloc(5);
  ASSERT_TRUE(p && t);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t) % 16, 0u);
  EXPECT_EQ(header_of(p)->state, BLOCK_PERMANENT);
  EXPECT_EQ(header_of(p)->size, 3);
  EXPECT_EQ(header_of(t)->state, BLOCK_TEMPORARY);
  EXPECT_EQ(header_of(t)->size, 5);
  EXPECT_EQ(header_of(t)->serial, header_of(p)->serial + 1);
  EXPECT_EQ(Zfree(p), 0);
  EXPECT_EQ(Zfree(t), 0);
}

TEST_F(Memory, CountersFollowAllocResizeAndFree) {
  Counters c0 = counters();
  void* p = Zmallocp(100);
  void* t = Zmalloc(40);
  Counters c = counters();
  // The differences equal the requested sizes exactly, so header bytes are not counted.
  EXPECT_EQ(c.permanent - c0.permanent, 100);
  EXPECT_EQ(c.total - c0.total, 140);

  p = Zreallocp(p, 300);
  t = Zrealloc(t, 10);
  ASSERT_TRUE(p && t);
  c = counters();
  EXPECT_EQ(c.permanent - c0.permanent, 300);
  // 300 permanent plus 10 temporary bytes: a resize replaces the old size in the counts instead of
  // adding to it.
  EXPECT_EQ(c.total - c0.total, 310);
  // The 10 temporary bytes do not reduce the rest, since permanent bytes alone are charged to the
  // budget.
  EXPECT_EQ(memory_rest(), memory_budget() - memory_permanent());

  // A null block makes a resize an allocation of its kind.
  void* q = Zreallocp(nullptr, 8);
  void* u = Zrealloc(nullptr, 4);
  ASSERT_TRUE(q && u);
  EXPECT_EQ(header_of(q)->state, BLOCK_PERMANENT);
  EXPECT_EQ(header_of(u)->state, BLOCK_TEMPORARY);
  c = counters();
  EXPECT_EQ(c.permanent - c0.permanent, 308);
  EXPECT_EQ(c.total - c0.total, 322);

  EXPECT_EQ(Zfree(t), 0);
  c = counters();
  EXPECT_EQ(c.permanent - c0.permanent, 308);
  EXPECT_EQ(c.total - c0.total, 312);
  EXPECT_EQ(Zfree(p), 0);
  EXPECT_EQ(Zfree(q), 0);
  EXPECT_EQ(Zfree(u), 0);
  c = counters();
  EXPECT_EQ(c.permanent, c0.permanent);
  EXPECT_EQ(c.total, c0.total);
}

// A permanent request above 1024 bytes is granted only while permanent plus request stays strictly
// below the budget. The start count is subtracted from the filler, so bytes already held do not
// shift the edge.
TEST_F(Memory, PermanentRequestsAtTheBudgetEdge) {
  set_memory_budget(1048576);
  const int start = memory_permanent();
  // Fill up to the point where permanent + 1025 reaches the budget exactly.
  void* filler = Zmallocp(std::uint32_t(1048576 - 1025 - start));
  ASSERT_NE(filler, nullptr);
  EXPECT_EQ(memory_permanent() + 1025, 1048576);
  EXPECT_EQ(Zmallocp(1025), nullptr);
  // Brings permanent to 1048576 - 1025 + 1024 = 1048575, one byte below the budget. The next 1024
  // bytes then take it to 1049599.
  void* small = Zmallocp(1024);  // never refused by the budget
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(Zmallocp(1025), nullptr);
  void* more = Zmallocp(1024);  // even beyond the budget
  ASSERT_NE(more, nullptr);
  EXPECT_GT(memory_permanent(), 1048576 - 1025);
  EXPECT_EQ(Zfree(small), 0);
  EXPECT_EQ(Zfree(more), 0);

  // One byte less and the same request fits.
  ASSERT_EQ(Zfree(filler), 0);
  // Permanent is now 1047550, and 1025 more makes 1048575, which is below the budget.
  filler = Zmallocp(std::uint32_t(1048576 - 1026 - start));
  ASSERT_NE(filler, nullptr);
  void* fits = Zmallocp(1025);
  EXPECT_NE(fits, nullptr);
  EXPECT_EQ(Zfree(fits), 0);
  EXPECT_EQ(Zfree(filler), 0);
  EXPECT_EQ(memory_permanent(), start);

  // Temporary blocks are never checked.
  set_memory_budget(memory_permanent() + 1);
  void* t = Zmalloc(100000);
  EXPECT_NE(t, nullptr);
  EXPECT_EQ(Zfree(t), 0);
}

// The increase, not the new size, is compared with the headroom, and it must be strictly smaller.
// Going from 1000 to 1025 adds 25 bytes: a headroom of 26 grants it, 25 refuses it.
TEST_F(Memory, AResizeAsksTheBudgetForTheIncreaseOnly) {
  struct Case {
    std::uint32_t to;
    int headroom;  // budget minus permanent bytes (with the 1000-byte block counted)
    bool granted;
  } cases[] = {
      {1100, 101, true},   // the increase of 100 fits below the budget
      {1100, 100, false},  // permanent + 100 reaches the budget
      {900, 0, true},      // a shrink is never checked
      {900, -5000, true},
      {1024, 0, true},     // a new size of at most 1024 bytes is never checked
      {1025, 26, true},
      {1025, 25, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.to) + " with headroom " + std::to_string(c.headroom));
    // Lifts the tight budget of the previous case before a new block is set up.
    set_memory_budget(0x7FFFFFFF);
    void* p = Zmallocp(1000);
    ASSERT_NE(p, nullptr);
    fill(p, 1000, 3);
    const int serial = header_of(p)->serial;
    // Set after the allocation, so the 1000 bytes are already part of the permanent count and the
    // headroom is exactly the case's value.
    set_memory_budget(memory_permanent() + c.headroom);
    const Counters before = counters();
    void* q = Zreallocp(p, c.to);
    if (c.granted) {
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(header_of(q)->size, int(c.to));
      EXPECT_EQ(header_of(q)->serial, serial);
      // The surviving prefix is the smaller of both sizes: 900 bytes for the shrink, 1000 for the
      // growth to 1100.
      EXPECT_TRUE(holds(q, c.to < 1000 ? int(c.to) : 1000, 3));
      EXPECT_EQ(counters().permanent - before.permanent, int(c.to) - 1000);
      EXPECT_EQ(counters().total - before.total, int(c.to) - 1000);
      // After a granted resize the old address must not be used again; after a refusal p is still
      // the live block. Either way p is what gets freed below.
      p = q;
    } else {
      EXPECT_EQ(q, nullptr);
    }
    EXPECT_EQ(Zfree(p), 0);
  }
}

TEST_F(Memory, ARefusedResizeLeavesTheBlockValidAndPermanent) {
  set_memory_budget(0x7FFFFFFF);
  void* p = Zmallocp(1000);
  ASSERT_NE(p, nullptr);
  fill(p, 1000, 11);
  // A copy of the header by value, to compare with after the failed calls.
  const GuardHeader h = *header_of(p);
  set_memory_budget(memory_permanent() + 50);
  const Counters before = counters();

  // Refused by the budget, then by the system (no resize and no room for a copy).
  EXPECT_EQ(Zreallocp(p, 2000), nullptr);
  set_memory_budget(0x7FFFFFFF);
  // The count checks below cover the second request alone: one resize, then one attempt at a new
  // block. No release may follow, because the old block is still the caller's.
  FailingHeap::install(true);
  EXPECT_EQ(Zreallocp(p, 2000), nullptr);
  EXPECT_EQ(FailingHeap::resizes, 1);
  EXPECT_EQ(FailingHeap::allocations, 1);
  EXPECT_EQ(FailingHeap::releases, 0);
  // The default heap has to be back before the growth to 1500, which is expected to succeed.
  set_system_heap(nullptr);

  EXPECT_EQ(header_of(p)->state, BLOCK_PERMANENT);
  EXPECT_EQ(header_of(p)->size, 1000);
  EXPECT_EQ(header_of(p)->serial, h.serial);
  EXPECT_TRUE(holds(p, 1000, 11));
  EXPECT_EQ(counters().permanent, before.permanent);
  EXPECT_EQ(counters().total, before.total);
  // Still a permanent block that grows and frees as one.
  void* q = Zreallocp(p, 1500);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(header_of(q)->serial, h.serial);
  EXPECT_TRUE(holds(q, 1000, 11));
  EXPECT_EQ(Zfree(q), 0);
  // The baseline was taken while the block existed, so freeing it ends 1000 bytes lower.
  EXPECT_EQ(counters().permanent, before.permanent - 1000);
}

TEST_F(Memory, TheCopyingFallbackCopiesWhatFitsAndReleasesTheOldBlock) {
  set_memory_budget(0x7FFFFFFF);
  // One growth and one shrink. For 500 the copy must stop at the new size, or it would write past
  // the end of the new block; for 2000 it must stop at the old one.
  for (std::uint32_t to : {2000u, 500u}) {
    SCOPED_TRACE(to);
    void* p = Zmallocp(1000);
    ASSERT_NE(p, nullptr);
    fill(p, 1000, 5);
    const int serial = header_of(p)->serial;
    const Counters before = counters();
    FailingHeap::install(false);
    void* q = Zreallocp(p, to);
    EXPECT_EQ(FailingHeap::resizes, 1);
    EXPECT_EQ(FailingHeap::allocations, 1);
    EXPECT_EQ(FailingHeap::releases, 1);
    set_system_heap(nullptr);
    ASSERT_NE(q, nullptr);
    // Old and new block exist at the same time during the copy, so their addresses must differ.
    EXPECT_NE(q, p);
    EXPECT_EQ(header_of(q)->state, BLOCK_PERMANENT);
    EXPECT_EQ(header_of(q)->size, int(to));
    // The serial moves along with the contents, so the block keeps its identity although its
    // address changed.
    EXPECT_EQ(header_of(q)->serial, serial);
    EXPECT_TRUE(holds(q, to < 1000 ? int(to) : 1000, 5));
    // 1000 more for the growth and 500 less for the shrink: the old block leaves the count when
    // the new one enters it.
    EXPECT_EQ(counters().permanent - before.permanent, int(to) - 1000);
    EXPECT_EQ(Zfree(q), 0);
  }
}

TEST_F(Memory, TemporaryResizeKeepsContentsAndKind) {
  void* t = Zmalloc(64);
  ASSERT_NE(t, nullptr);
  fill(t, 64, 9);
  const int serial = header_of(t)->serial;
  const Counters before = counters();
  void* u = Zrealloc(t, 100000);
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(holds(u, 64, 9));
  EXPECT_EQ(header_of(u)->state, BLOCK_TEMPORARY);
  EXPECT_EQ(header_of(u)->serial, serial);
  EXPECT_EQ(counters().total - before.total, 100000 - 64);
  EXPECT_EQ(counters().permanent, before.permanent);
  // No copying fallback: the block stays as it was.
  FailingHeap::install(false);
  EXPECT_EQ(Zrealloc(u, 200000), nullptr);
  EXPECT_EQ(FailingHeap::allocations, 0);
  set_system_heap(nullptr);
  EXPECT_EQ(header_of(u)->state, BLOCK_TEMPORARY);
  EXPECT_EQ(header_of(u)->size, 100000);
  EXPECT_TRUE(holds(u, 64, 9));
  EXPECT_EQ(Zfree(u), 0);
  // The baseline included the first 64 bytes, and all later sizes of the block are gone from the
  // total.
  EXPECT_EQ(counters().total, before.total - 64);
}

// A budget of 0 means unset. The probe is a whole number of kilobytes limited to 32 bits, and the
// budget becomes 70 percent of it, limited to the largest signed 32-bit value.
TEST_F(Memory, AnUnsetBudgetIsTakenFromTheFreeMemory) {
  const std::uint32_t probe = probe_memory();
  EXPECT_EQ(probe % 1024, 0u);
  const std::uint64_t avail = platform::available_memory();
  const double expected_probe = double(avail > 0xFFFFFFFFu ? 0xFFFFFFFFu : avail);
  // Free memory changes between the two readings, hence the 5 percent; the 1024 covers rounding to
  // kilobytes.
  EXPECT_NEAR(double(probe), expected_probe, expected_probe * 0.05 + 1024);

  set_memory_budget(0);
  const std::int32_t b = memory_budget();
  EXPECT_GT(b, 0);
  const double expected = 0.7 * double(probe);
  // A probe near 4 GiB would give about 3.0e9, which does not fit, so 2147483647 is expected
  // instead.
  EXPECT_NEAR(double(b), expected > 2147483647.0 ? 2147483647.0 : expected, expected * 0.05 + 1024);
  EXPECT_EQ(memory_budget(), b);  // probed once, then kept
  EXPECT_EQ(memory_rest(), b - memory_permanent());

  // A budget left unset is probed by the first checked request too.
  set_memory_budget(0);
  // Above 1024 bytes, so the budget is consulted. Taken literally, a budget of 0 would refuse the
  // request.
  void* p = Zmallocp(2000);
  EXPECT_NE(p, nullptr);
  EXPECT_GT(memory_budget(), 0);
  EXPECT_EQ(Zfree(p), 0);
}

// Reservations return byte offsets, not addresses, because growth may move the data. Sizes are
// rounded up to multiples of 4, and capacity grows by the size given at creation.
TEST_F(Memory, DynamicStorageReservesInWordsAndGrowsByWholeSteps) {
  const int start = memory_permanent();
  DynamicStorage* s = dyn_create(16);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(header_of(s)->state, BLOCK_PERMANENT);
  EXPECT_EQ(header_of(s->data)->state, BLOCK_PERMANENT);
  EXPECT_EQ(memory_permanent() - start, int(sizeof(DynamicStorage)) + 16);
  EXPECT_EQ(s->used, 0);
  EXPECT_EQ(s->capacity, 16);
  EXPECT_EQ(s->step, 16);

  EXPECT_EQ(dyn_reserve(s, 1), 0);
  EXPECT_EQ(s->used, 4);
  // An empty reservation returns the current end without advancing it.
  EXPECT_EQ(dyn_reserve(s, 0), 4);
  EXPECT_EQ(s->used, 4);
  EXPECT_EQ(dyn_store_string(s, "abcdef"), 4);  // 7 bytes take 8
  EXPECT_EQ(s->used, 12);
  EXPECT_EQ(s->capacity, 16);
  // The terminator alone takes a whole word, which fills the 16 bytes exactly; reaching the
  // capacity does not cause growth.
  EXPECT_EQ(dyn_store_string(s, ""), 12);
  EXPECT_EQ(s->used, 16);
  EXPECT_EQ(s->capacity, 16);

  // 37 bytes take 40 and need three more steps.
  EXPECT_EQ(dyn_reserve(s, 37), 16);
  EXPECT_EQ(s->used, 56);
  EXPECT_EQ(s->capacity, 64);
  EXPECT_EQ(memory_permanent() - start, int(sizeof(DynamicStorage)) + 64);
  EXPECT_STREQ(static_cast<char*>(dyn_pointer(s, 4)), "abcdef");
  EXPECT_STREQ(static_cast<char*>(dyn_pointer(s, 12)), "");

  // Valid offsets run from 0 to used - 1; spare capacity beyond used is not accessible.
  EXPECT_EQ(dyn_pointer(s, -1), nullptr);
  EXPECT_EQ(dyn_pointer(s, s->used), nullptr);  // one past the end, with a warning
  EXPECT_EQ(static_cast<char*>(dyn_pointer(s, s->used - 1)), s->data + s->used - 1);

  dyn_shrink(s);
  EXPECT_EQ(s->capacity, 56);
  EXPECT_EQ(header_of(s->data)->size, 56);
  EXPECT_STREQ(static_cast<char*>(dyn_pointer(s, 4)), "abcdef");
  EXPECT_EQ(dyn_reserve(s, 4), 56);
  // Growth starts from the shrunk capacity, 56 + 16 = 72, so capacity need not be a multiple of
  // the step.
  EXPECT_EQ(s->capacity, 72);

  dyn_free(s);
  EXPECT_EQ(memory_permanent(), start);
}

TEST_F(Memory, DynamicStorageThatCannotGrowReservesNothing) {
  set_memory_budget(0x7FFFFFFF);
  DynamicStorage* s = dyn_create(2000);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(dyn_reserve(s, 1996), 0);
  // Room for one more step but not for two.
  set_memory_budget(memory_permanent() + 2001);
  EXPECT_EQ(dyn_reserve(s, 4000), -1);
  EXPECT_EQ(s->used, 1996);
  EXPECT_EQ(dyn_store_string(s, std::string(5000, 'x').c_str()), -1);
  EXPECT_EQ(s->used, 1996);
  // The last 4 bytes still fit in the original 2000, so a failed reservation leaves the storage
  // usable.
  EXPECT_EQ(dyn_reserve(s, 4), 1996);
  dyn_free(s);

  // A storage made without a step gives up instead of stepping for ever.
  DynamicStorage* z = dyn_create(0);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(dyn_reserve(z, 0), 0);
  EXPECT_EQ(dyn_reserve(z, 1), -1);
  EXPECT_EQ(z->used, 0);
  dyn_free(z);

  // A data block over the budget: no storage, and the record is given back.
  const int before = memory_permanent();
  set_memory_budget(before + 100);
  // 5000 is above the unchecked size and beyond the 100 bytes of headroom. The unchanged permanent
  // count shows that nothing was kept.
  EXPECT_EQ(dyn_create(5000), nullptr);
  EXPECT_EQ(memory_permanent(), before);
}

// The holder stores a block's address as an integer, and the offset counts records from the holder
// itself to that block. Both sets of functions must meet the same expectations.
TEST(IndexOffset, AllocateReindexAndFree) {
  using Alloc = void (*)(DynHolder&, const std::int32_t&, const std::int32_t&, std::int64_t&);
  using Reindex = std::int64_t (*)(DynHolder&, const std::int32_t&);
  using Free = void (*)(DynHolder&);
  struct Entry {
    Alloc alloc;
    Reindex reindex;
    Free release;
  } entries[] = {{fdyn_alloc_f, fdyn_reindex_f, fdyn_free_f},
                 {fdyn_alloc2_f, fdyn_reindex2_f, fdyn_free2_f}};
  for (const auto& e : entries) {
    for (std::int32_t words : {1, 3, 8}) {
      SCOPED_TRACE(words);
      std::array<DynHolder, 4> array{};  // the holder is a word of the caller's array
      DynHolder& holder = array[1];
      const std::int32_t count = 10;
      // An arbitrary start value, so the call has to write the offset for the checks to pass.
      std::int64_t offset = 12345;
      e.alloc(holder, words, count, offset);
      ASSERT_NE(holder, 0);
      const std::int64_t size = std::int64_t(words) * 4;
      // The offset is the smallest whole number of records from the holder to the block.
      const auto here = std::int64_t(reinterpret_cast<std::uintptr_t>(&holder));
      const std::int64_t distance = std::int64_t(holder) - here;
      // Together these two lines state that offset is distance divided by size, rounded up.
      EXPECT_GE(offset * size, distance);
      EXPECT_LT((offset - 1) * size, distance);
      // So the count records from there lie within the zero-filled block.
      EXPECT_LE(offset * size + count * size, distance + (count + 1) * size);
      const auto* bytes = reinterpret_cast<const unsigned char*>(holder);
      // Rounding up can start the records up to size - 1 bytes inside the block, so one extra
      // record is allocated. With size 12 and distance 100 the offset is 9: records start at byte
      // 108, and ten of them end at 228, within the block's end at 232.
      EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + (count + 1) * size),
                std::vector<unsigned char>(std::size_t((count + 1) * size), 0));
      EXPECT_EQ(e.reindex(holder, words), offset);
      EXPECT_EQ(fdyn_index(&holder, holder, size), offset);

      // A copy of the holder elsewhere in the array counts from its own address.
      array[2] = holder;
      const std::int64_t moved = e.reindex(array[2], 1);
      // The copy sits one holder further on, so the block is that many bytes nearer. The record
      // size is one word here, hence the factor 4.
      const std::int64_t d2 = distance - std::int64_t(sizeof(DynHolder));
      EXPECT_GE(moved * 4, d2);
      EXPECT_LT((moved - 1) * 4, d2);
      // Drops the copied address without freeing it; the block is released once, through the
      // original holder.
      array[2] = 0;

      e.release(holder);
      EXPECT_EQ(holder, 0);
      // An empty holder gives offset 0 instead of a distance to address zero.
      EXPECT_EQ(e.reindex(holder, words), 0);
    }
  }
}

// Pure arithmetic on addresses around h, with no block behind them. Rounding goes towards plus
// infinity: 5 / 4 gives 2 but -5 / 4 gives -1. Integer division truncates towards zero, so it is
// already right for negative distances, while positive ones with a remainder need one more.
TEST(IndexOffset, OffsetsRoundUpOnBothSides) {
  DynHolder h = 0;
  const auto at = std::intptr_t(reinterpret_cast<std::uintptr_t>(&h));
  struct Case {
    std::intptr_t delta;
    std::int64_t size, expected;
  } cases[] = {{0, 4, 0}, {1, 4, 1}, {4, 4, 1}, {5, 4, 2}, {-1, 4, 0}, {-4, 4, -1}, {-5, 4, -1},
               {-8, 4, -2}, {100, 12, 9}, {-100, 12, -8}};
  for (const auto& c : cases)
    EXPECT_EQ(fdyn_index(&h, at + c.delta, c.size), c.expected) << c.delta << " / " << c.size;
}

// ---------------------------------------------------------------------------------------
// Messages and misuse, in a process of their own.

TEST(MemoryDriver, AFreshProcessStartsWithTheDefaultBudget) {
  auto r = testkit::run("core_memory", {"defaults"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "budget 1048576 permanent 0 rest 1048576\n"
            "data base memory : 0/0\n"
            "filler granted, 1025 refused, 1024 granted\n"
            "budget 1048576 permanent 1048575\n");
}

// Running out of memory is reported but not fatal: the driver exits with 0 and callers get null or
// -1. A failed expansion also leaves used and capacity at 60000.
TEST(MemoryDriver, ShortageMessages) {
  const std::string out =
      "Zmalloc null\nZmallocp null\nZrealloc null\nZreallocp null\n"
      "dyn_create null\ndyn_create over budget null\n"
      "reserve 0\nreserve -1\nused 60000 capacity 60000\npointer null\n";
  const std::string rest =
      "Zmallocp: No more memory !\n"
      "Zrealloc: unable to increase size from 1000 to 200000.\n"
      "Zreallocp: unable to increase size from 1000 to 200000.\n"
      "Zmallocp: No more memory !\n"
      "Dynamic storage: no more memory\n\n"
      "Dynamic storage: no more memory\n\n"
      "Zreallocp: unable to increase size from 60000 to 120000.\n"
      "Dynamic storage: no more memory, could not expand from 60000 to 120000 bytes\n\n"
      "Dynamic storage: trying to access unallocated memory\n\n";
  // The optional second argument changes just the first message, which gives the requested size in
  // two cases and omits it in the other two.
  struct Case {
    std::vector<std::string> args;
    std::string first;
  } cases[] = {
      {{"shortage"}, "Zmalloc(200000) : No more memory !\n"},
      {{"shortage", "sweepfin2"}, "Zmalloc(200000) : No more memory !\n"},
      {{"shortage", "passlink"}, "Zmalloc: No more memory !\n"},
      {{"shortage", "contoursel"}, "Zmalloc: No more memory !\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = testkit::run("core_memory", c.args);
    EXPECT_EQ(r.exit_code, 0);
    // The streams are compared whole and separately, so a missing, extra or reordered message
    // within one of them fails the test.
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, c.first + rest);
  }
}

// Misuse ends the process with status 255, so one run can show one scenario only. Freeing null
// counts as misuse, whereas resizing null is a plain allocation. The texts must match to the
// character, including the spacing before the number.
TEST(MemoryDriver, MisuseIsFatal) {
  struct Case {
    const char* scenario;
    std::string err;
  } cases[] = {
      {"double_free", "Trying to free previously freed memory\n"},
      {"double_free_permanent", "Trying to free previously freed memory\n"},
      {"free_moved", "Trying to free previously freed memory\n"},
      {"free_copied",
       "Zrealloc: unable to increase size from 16 to 32.\nTrying to free previously freed memory\n"},
      {"free_foreign", "Trying to free not allocated or corrupted memory\n"},
      {"free_inside", "Trying to free not allocated or corrupted memory\n"},
      {"free_null", "Trying to free not allocated or corrupted memory\n"},
      {"free_corrupted", "Trying to free not allocated or corrupted memory\n"},
      {"realloc_permanent", "Trying to realloc (tmp) permanently allocated memory\n"},
      {"realloc_freed", "Trying to realloc previously freed memory\n"},
      {"realloc_foreign", "Trying to realloc (tmp) not allocated or corrupted memory\n"},
      {"reallocp_temporary", "Trying to reallocp temporary allocated memory#1\n"},
      {"reallocp_freed", "Trying to reallocp previously freed memory #1\n"},
      {"reallocp_moved", "Trying to reallocp previously freed memory #0\n"},
      {"reallocp_foreign", "Trying to reallocp not allocated or corrupted memory #-1\n"},
      {"reallocp_corrupted", "Trying to reallocp not allocated or corrupted memory #2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    auto r = testkit::run("core_memory", {c.scenario});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}
