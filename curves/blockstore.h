// The block store of the curve layer: one process-wide array of 5001 single-real words
// (0 to 5000) in which curves, surfaces and frames live as typed blocks.
//
// Word 0 is the initialisation mark (0 until the store is first used, then 1). A block at
// address a occupies words a to next - 1:
//   word a      the link word: two signed 16-bit integers in its 4 bytes, the previous
//               block's address in the low half and the next block's address in the high
//               half; the next address is positive for a free block and negative for a
//               used one (a block with next address 0 counts as used). The link word is
//               kept as integer bits and never moved through a float.
//   word a + 1  the block's type code (a real holding a whole number);
//   a + 2 ...   the block's data.
// At the start the store holds one free block at 1 (previous 0, next 5000) and the end
// block at 5000 (previous 1, next 0), which is never allocated.
//
// Block types and their sizes (the words after the link word, type word included):
//   14 arc 8, 27 segment 9, 40 frame 13, 13 ruled surface 10, 11 surface of revolution 41;
//   15 composite curve: 3n + 4 for n components (allocated with allblc).
// References to other blocks are stored as the other block's address minus this block's.
//
// Failures end the run through the error trail (core::errfat) or the plain stop.
#pragma once

#include <cstdint>
#include <string_view>

namespace curves {

constexpr int kStoreWords = 5001;  // words 0 to 5000
constexpr int kStoreEnd = 5000;    // the end block

enum BlockType : int {
  kBlockRevolution = 11,
  kBlockRuled = 13,
  kBlockArc = 14,
  kBlockComposite = 15,
  kBlockSegment = 27,
  kBlockFrame = 40,
};

// The words of the store. real/set_real read and write a word as a single real; integer/
// set_integer as the 32 bits of a signed integer (a surface's identifier); link words are
// reached only through the link accessors below.
class BlockStore {
 public:
  float real(int a) const;
  void set_real(int a, float v);
  std::int32_t integer(int a) const;
  void set_integer(int a, std::int32_t v);
  std::uint32_t bits(int a) const { return w_[index(a)]; }
  void set_bits(int a, std::uint32_t v) { w_[index(a)] = v; }

 private:
  static int index(int a);
  std::uint32_t w_[kStoreWords] = {};
};

// The process-wide store.
BlockStore& block_store();
// Word k of the block at address a, as a real (k = 1 is the type word).
float blkw(int a, int k);
void setblkw(int a, int k, float v);

// ---- Allocator ----------------------------------------------------------------------------

// Allocates a block of n words (type word included): first fit from block 1; address 0 when
// no free block is large enough. The first use of the store sets it up (inipil).
void allblc(int n, int& address);
// Frees the block and merges it with free neighbours.
void relblc(int address);
// Merges two adjacent blocks into the lower one (nothing when the two are the same); two
// blocks that are not adjacent: "CATBLC - blocs " with the two addresses and
// " non-contiguous" on the console, then the plain stop.
void catblc(int address1, int address2);

// Link words. setlnk writes both halves as given; setlkf writes them keeping the block's
// free/used state (the sign of next); getlnk reads them with their signs, getlka as
// absolute values; blclib tells a free block (stored next positive); setlib sets the state.
void setlnk(int address, int previous, int next);
void setlkf(int address, int previous, int next);
void getlnk(int address, int& previous, int& next);
void getlka(int address, int& previous, int& next);
bool blclib(int address);
void setlib(int address, bool free);

// The starting state (word 0 is left as it is; allblc sets it).
void inipil();

// ---- Typed blocks ---------------------------------------------------------------------------

// The size table (filled on first use; chktab fills it when it is not yet).
void initab();
void chktab();
// The size of a block type; 0 for a type without an entry (the composite among them).
int type_size(int type);

// Allocates a block of the type's size and writes its type word; a full store is the fatal
// error "Not enough memory for type % (%)" of routine "alltyp". A type without a size is
// the fatal error "Unknown block type %" of routine "alltyp".
void alltyp(int type, int& address);

// Frees a block by type: nothing when it is already free; 11, 13, 14, 15 and 40 with the
// blocks they refer to; any other type is fatal ("type % unknown @%", routine "libblc").
void libblc(int address);
void librev(int address);  // a surface of revolution and its generatrix
void librgl(int address);  // a ruled surface and its block curves
void libcrb(int address);  // a curve: composite through lbccmp, any other through lbcsmp
void lbcsmp(int address);  // a simple curve: 14 or 27 (any other type is fatal)
void lbccmp(int address);  // a composite and its block components (not the external ones)
void libarc(int address);  // an arc and its frame
void libseg(int address);
void libfrm(int address);

// The type of the block at an address, its word 1 truncated.
int typblc(int address);
// The same; an address of 0 or less is the fatal error "Invalid address: %" (routine
// "btbtyp").
int btbtyp(int address);
// A block whose type is not the expected one: fatal "Bloc type % <> %" (routine "chktpb").
void chktpb(int address, int expected);

// ---- Dumps ----------------------------------------------------------------------------------

// The listing of the whole store on the console: "Pile <name> :", then for each block in
// chain order its address, previous and next ("(i4,a,2i6,a)", " :" and "*" for a used
// block); unless the name starts with "*", a line of twelve asterisks before each block
// and one "(i4,a,f10.2)" line per word after the link word of a used block; then
// "Fin de pile".
void dmppil(std::string_view name);
// The listing of one block: its block line and its words.
void dmpblc(int address);
// Writes the block's words to a formatted unit: its type on one line, its words (from the
// type word on) on the next.
void ecrblc(int unit, int address);
// Reads a block written by ecrblc into a new block; a type other than the expected one is
// the fatal error "Expected type %, read %" (routine "libloc"). A composite's size comes
// from its component count (word 4). Read errors end the run as the reader's line readers
// do.
void libloc(int unit, int& address, int expected);
// The component count of the composite written next on the unit (its first line), the
// unit stepped back to that line.
void licmpn(int unit, int& count);

}  // namespace curves
