/*
 * Keeps a chain of blocks in one fixed array of 32-bit words and builds typed curve and surface
 * blocks on it. Blocks lie end to end from address 1 to an end block at kStoreEnd; each opens with
 * a link word holding the previous and next addresses, and a positive next marks it free.
 * Allocation takes the first free block large enough, and release merges free neighbours. A typed
 * block keeps its type as a float in word 1 and reaches its child blocks by offsets from its own
 * address, so releasing it releases the children first.
 */
#include "curves/blockstore.h"

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "core/ident.h"
#include "core/trail.h"
#include "core/fileunits.h"
#include "curves/curvefile.h"

ZLM_IDENT("blockstore.cpp ZLM")

namespace curves {

namespace {

constexpr int kTypeTable = 41;  // types 0 to 40

// Payload words per type, link word not counted. 0 makes alltyp stop; composites stay at 0 because
// their size depends on their element count.
struct SizeTable {
  bool filled = false;
  int size[kTypeTable] = {};
};

SizeTable& sizes() {
  static SizeTable* t = new SizeTable();
  return *t;
}

// Previous goes in the low half and next in the high half, each as a signed 16-bit value, so
// addresses must not exceed 32767. pack(1, -10) gives 0xFFF60001.
std::uint32_t pack(int previous, int next) {
  const auto lo = static_cast<std::uint16_t>(static_cast<std::int16_t>(previous));
  const auto hi = static_cast<std::uint16_t>(static_cast<std::int16_t>(next));
  return static_cast<std::uint32_t>(lo) | (static_cast<std::uint32_t>(hi) << 16);
}

void unpack(std::uint32_t v, int& previous, int& next) {
  previous = static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xffffu));
  next = static_cast<std::int16_t>(static_cast<std::uint16_t>(v >> 16));
}

// Word 0 is the started mark and belongs to no block, which leaves address 0 free to mean "none".
void ensure_started() {
  BlockStore& s = block_store();
  if (s.real(0) == 0.0f) {
    inipil();
    s.set_real(0, 1.0f);
  }
}

// A block of n words for a block of the type (n 0: a type without a size), with alltyp's
// failures.
void allocate_typed(int type, int n, int& address) {
  if (n == 0) core::errfat1("alltyp", "Unknown block type %", type);
  allblc(n, address);
  if (address == 0) core::errfat("alltyp", "Not enough memory for type % (%)", {type, n});
}

}  // namespace

// Bounds check of the accessors below: an address outside the store ends the program instead of
// returning.
int BlockStore::index(int a) {
  if (a < 0 || a >= kStoreWords) core::errfat("blcstore", "Invalid address: %", {a});
  return a;
}

float BlockStore::real(int a) const { return std::bit_cast<float>(w_[index(a)]); }
void BlockStore::set_real(int a, float v) { w_[index(a)] = std::bit_cast<std::uint32_t>(v); }
std::int32_t BlockStore::integer(int a) const { return std::bit_cast<std::int32_t>(w_[index(a)]); }
void BlockStore::set_integer(int a, std::int32_t v) { w_[index(a)] = std::bit_cast<std::uint32_t>(v); }

BlockStore& block_store() {
  static BlockStore* s = new BlockStore();
  return *s;
}

float blkw(int a, int k) { return block_store().real(a + k); }
void setblkw(int a, int k, float v) { block_store().set_real(a + k, v); }

// ---- Link words -----------------------------------------------------------------------------

void setlnk(int address, int previous, int next) { block_store().set_bits(address, pack(previous, next)); }

// The free state is read before the word is overwritten, so the block keeps it whatever the sign
// of next passed in.
void setlkf(int address, int previous, int next) {
  const bool free = blclib(address);
  next = std::abs(next);
  setlnk(address, previous, free ? next : -next);
}

void getlnk(int address, int& previous, int& next) { unpack(block_store().bits(address), previous, next); }

void getlka(int address, int& previous, int& next) {
  getlnk(address, previous, next);
  previous = std::abs(previous);
  next = std::abs(next);
}

// The end block has next 0 and so counts as not free, which keeps relblc from merging it.
bool blclib(int address) {
  int p, n;
  getlnk(address, p, n);
  return n > 0;
}

void setlib(int address, bool free) {
  int p, n;
  getlka(address, p, n);
  setlnk(address, p, free ? n : -n);
}

void inipil() {
  BlockStore& s = block_store();
  // The loop also clears word 0, so the mark is saved and put back; otherwise the next allocation
  // would wipe the store again.
  const float mark = s.real(0);
  for (int a = 0; a < kStoreWords; ++a) s.set_bits(a, 0);
  s.set_real(0, mark);
  setlnk(1, 0, kStoreEnd);
  setlnk(kStoreEnd, 1, 0);
}

// ---- Allocator ----------------------------------------------------------------------------

void allblc(int n, int& address) {
  ensure_started();
  address = 0;
  if (n < 1) return;
  int a = 1;
  for (;;) {
    int prev, next;
    getlnk(a, prev, next);
    if (next == 0) return;  // the end block
    if (next > 0) {
      const int payload = next - a - 1;
      if (payload >= n) {
        // Splits only when more than 3 words are left over; otherwise the caller gets the whole
        // block, up to 3 words more than asked. With a=1 and next=20 the payload is 18: n=8 leaves
        // a free block at 10, n=15 takes all 18.
        const int used = payload - n > 3 ? n : payload;
        const int after = a + used + 1;
        setlnk(a, prev, -after);
        if (used < payload) {
          setlnk(after, a, next);
          int np, nn;
          // Read with its sign, so the following block stays free or used when its previous
          // address changes.
          getlnk(next, np, nn);
          setlnk(next, after, nn);
        }
        address = a;
        return;
      }
    }
    a = std::abs(next);
  }
}

// Joins two neighbours given in either order; the result keeps the free state of the lower one.
// Blocks 10 (next 20) and 20 (next 35) become 10 (next 35), and the previous address of 35 becomes
// 10.
void catblc(int address1, int address2) {
  if (address1 == address2) return;
  const int lo = std::min(address1, address2), hi = std::max(address1, address2);
  int hp, hn, lp, ln;
  getlka(hi, hp, hn);
  getlka(lo, lp, ln);
  if (hp != lo || ln != hi) {
    core::print_list({"CATBLC - blocs ", address1, address2, " non-contiguous"});
    core::plain_stop();
  }
  setlkf(lo, lp, hn);
  if (hn != 0) {
    int np, nn;
    getlnk(hn, np, nn);
    setlnk(hn, lo, nn);
  }
}

void relblc(int address) {
  setlib(address, true);
  int prev, next;
  getlka(address, prev, next);
  // The next block is merged first, while address still heads its block; the second merge then
  // reads the link already extended.
  if (next != 0 && blclib(next)) catblc(address, next);
  if (prev != 0 && blclib(prev)) catblc(prev, address);
}

// ---- Typed blocks ---------------------------------------------------------------------------

void initab() {
  SizeTable& t = sizes();
  for (int& s : t.size) s = 0;
  t.size[kBlockArc] = 8;
  t.size[kBlockSegment] = 9;
  t.size[kBlockFrame] = 13;
  t.size[kBlockRuled] = 10;
  t.size[kBlockRevolution] = 41;
  t.filled = true;
}

void chktab() {
  if (!sizes().filled) initab();
}

int type_size(int type) {
  chktab();
  if (type < 0 || type >= kTypeTable) return 0;
  return sizes().size[type];
}

void alltyp(int type, int& address) {
  allocate_typed(type, type_size(type), address);
  setblkw(address, 1, static_cast<float>(type));
}

int typblc(int address) { return static_cast<int>(blkw(address, 1)); }

int btbtyp(int address) {
  // Address 0 must be refused here: its word 1 is the link word of the first block, not a type.
  if (address <= 0) core::errfat1("btbtyp", "Invalid address: %", address);
  return typblc(address);
}

void chktpb(int address, int expected) {
  const int t = typblc(address);
  if (t != expected) core::errfat("chktpb", "Bloc type % <> %", {t, expected});
}

void libfrm(int address) { relblc(address); }
void libseg(int address) { relblc(address); }

void libarc(int address) {
  // Word 8 holds the offset of the arc's frame, 0 for none: an arc at 100 with 20 there releases
  // the frame at 120.
  const int f = static_cast<int>(blkw(address, 8));
  if (f != 0) libfrm(address + f);
  relblc(address);
}

void lbcsmp(int address) {
  const int t = typblc(address);
  if (t == kBlockArc) {
    libarc(address);
  } else if (t == kBlockSegment) {
    libseg(address);
  } else {
    core::errfat1("lbcsmp", "Unknown simple curve type: %", t);
  }
}

// Word 4 is the element count, and element k has its offset in word 3k+2: words 5, 8, 11 and so
// on. Offsets of 0 or less are skipped, and a composite inside a composite is fatal.
void lbccmp(int address) {
  const int n = static_cast<int>(blkw(address, 4));
  for (int k = 1; k <= n; ++k) {
    const int offset = static_cast<int>(blkw(address, 3 * k + 2));
    if (offset <= 0) continue;
    if (typblc(address + offset) == kBlockComposite)
      core::errfat("lbccmp", "Composite curve @% in a composite curve @%", {k, address});
    lbcsmp(address + offset);
  }
  relblc(address);
}

void libcrb(int address) {
  if (typblc(address) == kBlockComposite) {
    lbccmp(address);
  } else {
    lbcsmp(address);
  }
}

void librev(int address) {
  const int g = static_cast<int>(blkw(address, 41));
  if (g > 0) libcrb(address + g);
  relblc(address);
}

void librgl(int address) {
  for (int k = 7; k <= 8; ++k) {
    const int r = static_cast<int>(blkw(address, k));
    if (r > 0) libcrb(address + r);
  }
  relblc(address);
}

void libblc(int address) {
  // A block already marked free is left alone, so its old words are not followed to children
  // again.
  if (blclib(address)) return;
  const int t = typblc(address);
  switch (t) {
    case kBlockRevolution: librev(address); break;
    case kBlockRuled: librgl(address); break;
    case kBlockArc: libarc(address); break;
    case kBlockComposite: lbccmp(address); break;
    case kBlockFrame: libfrm(address); break;
    default: core::errfat("libblc", "type % unknown @%", {t, address});
  }
}

// ---- Dumps ----------------------------------------------------------------------------------

namespace {

// The star marks a block that is not free, the end block included.
void block_line(int a) {
  int p, n;
  getlka(a, p, n);
  core::print_fmt("(i4,a,2i6,a)", {a, " :", p, n, blclib(a) ? " " : "*"});
}

void block_words(int a) {
  if (blclib(a)) return;
  int p, n;
  getlka(a, p, n);
  // Starts after the link and type words; for the end block the range is empty.
  const int end = n == 0 ? a + 2 : n;
  for (int k = a + 2; k < end && k < kStoreWords; ++k) core::print_fmt("(i4,a,f10.2)", {k, " :", block_store().real(k)});
}

}  // namespace

void dmppil(std::string_view name) {
  // Lets a dump made before any allocation show a valid chain: one free block and the end block.
  ensure_started();
  core::print_list({"Pile " + std::string(name) + " :"});
  const bool brief = !name.empty() && name[0] == '*';
  int a = 1;
  for (;;) {
    if (!brief) core::print_fmt("(a)", {"************"});
    block_line(a);
    if (!brief) block_words(a);
    int p, n;
    getlka(a, p, n);
    if (n == 0) break;
    a = n;
  }
  core::print_list({"Fin de pile"});
}

void dmpblc(int address) {
  block_line(address);
  block_words(address);
}

// Writes the type, with the element count for a composite, then the whole payload from the type
// word on, including any extra words allblc granted.
void ecrblc(int unit, int address) {
  int p, n;
  getlka(address, p, n);
  const int t = typblc(address);
  if (t == kBlockComposite) {
    core::write_list(unit, {t, static_cast<int>(blkw(address, 4))});
  } else {
    core::write_list(unit, {t});
  }
  std::vector<float> w;
  for (int k = address + 1; k < n; ++k) w.push_back(block_store().real(k));
  core::write_list(unit, {core::Item::array(w.data(), w.size())});
}

void licmpn(int unit, int& count) {
  int t = 0;
  count = 0;
  core::FileStatus st;
  if (core::read_list(unit, {&t, &count}, st) < 0) {
    ecline(unit);
    core::errfat1("licmpn", "erreur de lecture de % entiers", 2);
  }
  // Steps back so that the caller can read the type from the same record again.
  core::backspace_unit(unit, st);
}

void libloc(int unit, int& address, int expected) {
  int t = 0;
  int size = 0;
  if (expected == kBlockComposite) {
    int n;
    licmpn(unit, n);
    // The largest possible payload is kStoreEnd - 2, hence at most (kStoreEnd - 6) / 3 elements. A
    // negative count is passed as kStoreEnd, since ctltab stops only when the index exceeds the
    // maximum.
    if (n < 0 || 3 * n + 4 > kStoreEnd - 2) core::ctltab("libloc", "pile", (kStoreEnd - 6) / 3, n < 0 ? kStoreEnd : n);
    size = 3 * n + 4;
  }
  liint1(unit, t);
  if (t != expected) core::errfat("libloc", "Expected type %, read %", {expected, t});
  if (expected != kBlockComposite) size = type_size(t);
  allocate_typed(t, size, address);
  std::vector<float> w(static_cast<std::size_t>(size));
  lirels(unit, w.data(), size);
  // The first value read lands in word 1, so the block's type word comes from the file's values
  // and is not set separately as in alltyp.
  for (int k = 0; k < size; ++k) setblkw(address, k + 1, w[static_cast<std::size_t>(k)]);
}

}  // namespace curves
