// The near candidates of the fine band (NearCandidateList) summarised in blocks, so that the
// contact search of a sample passes over the runs of candidates that cannot hold the tool at
// its abscissa without reading them one by one.
//
// The contact searches (contelem, contelem1) read the near list in its order, decreasing z +
// reach, and stop at the first candidate whose z + reach is below the height found. Along a
// steep contact segment the list holds thousands of candidates a few apart in u: before this
// index every sample read all those above the height found (beyond the tool's reach, or of a
// segment already examined), so that the cost of a section grew with the samples times the
// segment's candidates. The index keeps, for each block of kBlock consecutive positions and
// for each node of a binary tree over the blocks, the range of u, the largest reach, the
// segment field when every candidate of the block has the same one (0 otherwise), the smallest
// d2, and
// whether some candidate has the segment field 0. A search asks the tree for the next block
// its own test cannot rule out and reads only those blocks' candidates, with the test of
// every candidate unchanged.
//
// Passing over candidates changes no result: each candidate passed over is one that the
// search would have passed over too (its own test rules it out whatever the height found
// is), and the early stop is kept, because the keys do not increase along the list: when
// the last key of the positions passed over lies below the height found, the search would
// have stopped among them; otherwise none of them stops it. For the contact segments of the
// section sweep the list is also split into streams: one per segment with many candidates in
// it (a steep one), one for all the others, each with its own tree; the search merges them in
// list order and drops a segment's stream once it has been examined, so that several steep
// segments whose candidates interleave cost a few blocks each. The index is usable only where
// those premises hold for the list it was made from: every key, u and reach a number, d2
// not below 0, the keys in decreasing order (equal ones allowed). A search on a list the
// index was not made from, or on one where it is not usable, reads every candidate.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sweep {

class NearIndex {
 public:
  static constexpr int kBlock = 16;

  // The summary of a block or of a node of the tree.
  struct Node {
    float umin, umax;  // the range of u (umin > umax: no candidate)
    float rmax;        // the largest reach
    float d2min;       // the smallest d2
    int segment;       // the segment field of every candidate, or 0 when they differ
    bool zero;         // some candidate has the segment field 0
  };

  // Room for `capacity` positions (the near list's capacity). The streams are made of the
  // segments (by_table false) or of runs of consecutive candidate table positions (by_table
  // true: the contact points of one segment of the first-generation sweep stand in a run).
  explicit NearIndex(int capacity, bool by_table = false);

  // A new list: positions are then added in list order, and finish makes the summaries.
  void clear();
  // One position: the candidate's u, z, reach, d2 and segment field, and its table position.
  void add(float u, float z, float reach, float d2, int segment, int table = 0);
  void finish();

  int count() const { return count_; }
  bool usable() const { return usable_; }
  int segment_min() const { return segment_min_; }
  int segment_max() const { return segment_max_; }
  // The key z + reach of position i (0-based), as the list was ordered.
  float key(int i) const { return keys_[std::size_t(i)]; }
  int blocks() const { return whole_.blocks; }

  // The first block b >= from whose node `skip` does not rule out, or blocks() when none;
  // skip(node) returns true for a node none of whose candidates needs reading.
  template <class Skip>
  int next_block(int from, Skip&& skip) const {
    return next_in(nodes_, whole_, from, skip);
  }

  // The candidates of each segment with at least kLongSegment of them in the list (a
  // long segment: a stream of its own) and those of all other segments (stream 0), each
  // stream its positions ascending with a tree over their blocks. Made by finish when every
  // segment field is 1 or more (the contact segments of the section sweep); by table
  // position, the runs are streams of their own, none ended by an examination.
  static constexpr int kLongSegment = 64;
  int streams() const { return int(trees_.size()); }
  int stream_segment(int s) const { return trees_[std::size_t(s)].segment; }
  int stream_size(int s) const { return trees_[std::size_t(s)].n; }
  int stream_position(int s, int i) const { return stream_pos_[std::size_t(trees_[std::size_t(s)].first + i)]; }
  int stream_blocks(int s) const { return trees_[std::size_t(s)].blocks; }
  template <class Skip>
  int next_stream_block(int s, int from, Skip&& skip) const {
    return next_in(pool_, trees_[std::size_t(s)], from, skip);
  }

 private:
  // A binary tree over the blocks of the whole list or of one stream: node k (1 the root) at
  // nodes[base + k] of the vector that holds it, the blocks its leaves from node `leaves` on.
  struct Tree {
    int segment = 0;             // a stream's segment field, 0 for stream 0
    int first = 0, n = 0;        // a stream's positions: stream_pos_[first .. first + n)
    int blocks = 0, leaves = 1;  // blocks of kBlock positions, leaves a power of 2
    int base = 0;                // its nodes: nodes[base + 1 .. base + 2 leaves)
  };

  // The first block b >= from of tree t (its nodes in `nodes`) whose node `skip` does not
  // rule out, or t.blocks when none.
  template <class Skip>
  static int next_in(const std::vector<Node>& nodes, const Tree& t, int from, Skip& skip) {
    if (from >= t.blocks) return t.blocks;
    // The block itself first: where most blocks are read, the tree costs one test a block.
    if (!skip(nodes[std::size_t(t.base + t.leaves + from)])) return from;
    return find(nodes, t, 1, 0, t.leaves, from + 1, skip);
  }
  template <class Skip>
  static int find(const std::vector<Node>& nodes, const Tree& t, int node, int lo, int span, int from,
                  Skip& skip) {
    // The node covers blocks [lo, lo + span).
    if (lo + span <= from || lo >= t.blocks) return t.blocks;
    if (skip(nodes[std::size_t(t.base + node)])) return t.blocks;
    if (span == 1) return lo;
    const int half = span / 2;
    const int left = find(nodes, t, 2 * node, lo, half, from, skip);
    if (left < t.blocks) return left;
    return find(nodes, t, 2 * node + 1, lo + half, half, from, skip);
  }

  void make_streams();
  template <class StreamOf>
  void bucket(StreamOf stream_of);
  void make_trees();

  static Node empty_node();
  static Node merge(const Node& a, const Node& b);

  std::vector<float> keys_;
  std::vector<Node> leaf_;   // per position
  std::vector<int> table_;   // per position, by_table only
  bool by_table_ = false;
  std::vector<int> stream_pos_;
  std::vector<int> counts_;  // per segment field, then its stream
  std::vector<Tree> trees_;
  std::vector<Node> pool_;
  std::vector<Node> block_;  // per block, before the tree is made
  std::vector<Node> nodes_;  // the tree of the whole list (whole_, base 0)
  Tree whole_;
  int count_ = 0;
  int segment_min_ = 0, segment_max_ = 0;
  bool usable_ = false;
  bool ordered_ = true;
};

// Runs a contact search over the first `near` positions of a near list with its index:
// for each block that `skip` does not rule out, `visit(position)` for its positions in
// order (0-based), until visit returns false (the search stops); the blocks passed over
// end the search when their last key lies below `h` (read at each passing). Returns false
// when the index cannot serve (not made from this list, or not usable): the caller then
// reads every candidate.
template <class Skip, class Visit>
bool walk_near(const NearIndex& index, int near, const float& h, Skip&& skip, Visit&& visit) {
  if (!index.usable() || index.count() != near) return false;
  constexpr int kB = NearIndex::kBlock;
  int b = 0;
  while (b < index.blocks()) {
    const int next = index.next_block(b, skip);
    if (next > b) {
      // Blocks b .. next - 1 passed over: their last key tells whether the search would have
      // stopped among them.
      const int last = std::min(next * kB, near) - 1;
      if (index.key(last) < h) return true;
    }
    if (next >= index.blocks()) return true;
    const int end = std::min((next + 1) * kB, near);
    for (int i = next * kB; i < end; ++i)
      if (!visit(i)) return true;
    b = next + 1;
  }
  return true;
}

// The same search over the streams of the list (NearIndex::streams), merged in list order:
// the next position read is the first that some stream's blocks do not rule out; a long
// segment's stream ends once `examined(segment)` says its segment has been examined at
// this sample (its other candidates would be passed over). Positions passed over end the
// search when the last of them has a key below h. Returns false when the index cannot
// serve (then the caller reads every candidate).
template <class Skip, class Examined, class Visit>
bool walk_streams(const NearIndex& index, int near, const float& h, Skip&& skip, Examined&& examined, Visit&& visit) {
  if (!index.usable() || index.count() != near || index.streams() == 0) return false;
  constexpr int kB = NearIndex::kBlock;
  struct Cursor {
    int block = 0, i = 0, end = 0;  // the block read and its positions i .. end - 1
  };
  // A few streams (long segments are few): the next one is found by a scan.
  const int n = index.streams();
  Cursor cur[64];
  if (n > 64) return false;
  int next[64];
  auto seek = [&](int s, int from_block) {
    const int b = index.next_stream_block(s, from_block, skip);
    if (b >= index.stream_blocks(s)) {
      next[s] = near;  // done
      return;
    }
    cur[s].block = b;
    cur[s].i = b * kB;
    cur[s].end = std::min((b + 1) * kB, index.stream_size(s));
    next[s] = index.stream_position(s, cur[s].i);
  };
  for (int s = 0; s < n; ++s) seek(s, 0);
  int last = -1;  // the last position read
  for (;;) {
    int s = 0;
    for (int t = 1; t < n; ++t)
      if (next[t] < next[s]) s = t;
    const int q = next[s];
    if (q > last + 1) {
      // Positions last + 1 .. q - 1 passed over.
      if (index.key(q - 1) < h) return true;
    }
    if (q >= near) return true;
    if (!visit(q)) return true;
    last = q;
    const int g = index.stream_segment(s);
    if (g > 0 && examined(g)) {
      next[s] = near;
      continue;
    }
    if (++cur[s].i < cur[s].end) {
      next[s] = index.stream_position(s, cur[s].i);
    } else {
      seek(s, cur[s].block + 1);
    }
  }
}

}  // namespace sweep
