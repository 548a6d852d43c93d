#include "sweep/nearindex.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ident.h"

ZLM_IDENT("nearindex.cpp ZLM")

namespace sweep {

namespace {
int blocks_for(int capacity) { return std::max(1, (std::max(capacity, 0) + NearIndex::kBlock - 1) / NearIndex::kBlock); }
int leaves_for(int blocks) {
  int n = 1;
  while (n < blocks) n *= 2;
  return n;
}
}  // namespace

NearIndex::NearIndex(int capacity, bool by_table) : by_table_(by_table) {
  const int blocks = blocks_for(capacity);
  keys_.reserve(std::size_t(std::max(capacity, 1)));
  leaf_.reserve(std::size_t(std::max(capacity, 1)));
  stream_pos_.reserve(std::size_t(std::max(capacity, 1)));
  const int streams = std::max(capacity, 0) / kLongSegment + 2;
  pool_.reserve(std::size_t(4 * blocks + 8 * streams + 256));
  trees_.reserve(std::size_t(std::max(streams, 64)));
  counts_.reserve(std::size_t(4 * std::max(capacity, 1) + 4096));
  if (by_table) table_.reserve(std::size_t(std::max(capacity, 1)));
  block_.reserve(std::size_t(blocks));
  nodes_.reserve(std::size_t(2 * leaves_for(blocks)));
  clear();
}

NearIndex::Node NearIndex::empty_node() {
  const float inf = std::numeric_limits<float>::infinity();
  return Node{inf, -inf, -inf, inf, -1, false};
}

NearIndex::Node NearIndex::merge(const Node& a, const Node& b) {
  if (a.segment == -1) return b;  // an empty node
  if (b.segment == -1) return a;
  Node n;
  n.umin = std::min(a.umin, b.umin);
  n.umax = std::max(a.umax, b.umax);
  n.rmax = std::max(a.rmax, b.rmax);
  n.d2min = std::min(a.d2min, b.d2min);
  n.segment = a.segment == b.segment ? a.segment : 0;
  n.zero = a.zero || b.zero;
  return n;
}

void NearIndex::clear() {
  keys_.clear();
  leaf_.clear();
  table_.clear();
  stream_pos_.clear();
  trees_.clear();
  pool_.clear();
  block_.clear();
  nodes_.clear();
  count_ = 0;
  whole_ = Tree{};
  segment_min_ = 0;
  segment_max_ = 0;
  usable_ = false;
  ordered_ = true;
}

void NearIndex::add(float u, float z, float reach, float d2, int segment, int table) {
  if (by_table_) table_.push_back(table);
  const float key = z + reach;
  // Not finite or no number: key - key, u - u and reach - reach are not 0.
  if (!(key - key == 0.0f && u - u == 0.0f && reach - reach == 0.0f && d2 >= 0.0f)) ordered_ = false;
  if (count_ > 0 && !(key <= keys_.back())) ordered_ = false;
  if (count_ == 0) {
    segment_min_ = segment_max_ = segment;
  } else {
    if (segment < segment_min_) segment_min_ = segment;
    if (segment > segment_max_) segment_max_ = segment;
  }
  keys_.push_back(key);
  const int field = segment == -1 ? 0 : segment;
  leaf_.push_back(Node{u, u, reach, d2, field, segment == 0});
  if (count_ % kBlock == 0) {
    block_.push_back(Node{u, u, reach, d2, field, segment == 0});
  } else {
    Node& b = block_.back();
    if (u < b.umin) b.umin = u;
    if (u > b.umax) b.umax = u;
    if (reach > b.rmax) b.rmax = reach;
    if (d2 < b.d2min) b.d2min = d2;
    if (b.segment != field) b.segment = 0;
    if (segment == 0) b.zero = true;
  }
  ++count_;
}

void NearIndex::finish() {
  whole_.blocks = int(block_.size());
  whole_.leaves = leaves_for(whole_.blocks);
  nodes_.assign(std::size_t(2 * whole_.leaves), empty_node());
  for (int b = 0; b < whole_.blocks; ++b) nodes_[std::size_t(whole_.leaves + b)] = block_[std::size_t(b)];
  for (int i = whole_.leaves - 1; i >= 1; --i)
    nodes_[std::size_t(i)] = merge(nodes_[std::size_t(2 * i)], nodes_[std::size_t(2 * i + 1)]);
  usable_ = ordered_ && count_ > 0;
  // Streams for contact segments (fields from 1), their fields counted in a table no
  // larger than a few times the list.
  if (usable_ && (by_table_ || (segment_min_ >= 1 && std::size_t(segment_max_) - std::size_t(segment_min_) <
                                                         4 * std::size_t(count_) + 4096)))
    make_streams();
}

void NearIndex::make_streams() {
  if (by_table_) {
    // Runs of the table positions: at most 48 streams of 1024 positions or more.
    const auto bounds = std::minmax_element(table_.begin(), table_.end());
    const long long lo = *bounds.first;
    const long long range = (long long)(*bounds.second) - lo + 1;
    const long long run = std::max<long long>(16LL * kLongSegment, (range + 47) / 48);
    const int n = int((range + run - 1) / run);
    trees_.assign(std::size_t(n), Tree{});
    bucket([&](int i) { return int(((long long)table_[std::size_t(i)] - lo) / run); });
    return;
  }
  const int span = segment_max_ - segment_min_ + 1;
  counts_.assign(std::size_t(span), 0);
  for (const Node& n : leaf_) ++counts_[std::size_t(n.segment - segment_min_)];
  // Stream numbers: 0 for the short segments, 1 .. for the long ones in order of fields.
  int long_segments = 0;
  for (int& c : counts_) c = c >= kLongSegment ? ++long_segments : 0;
  trees_.assign(std::size_t(long_segments + 1), Tree{});
  for (int f = 0; f < span; ++f)
    if (counts_[std::size_t(f)] > 0) trees_[std::size_t(counts_[std::size_t(f)])].segment = segment_min_ + f;
  bucket([&](int i) { return counts_[std::size_t(leaf_[std::size_t(i)].segment - segment_min_)]; });
}

// The positions put into the streams of trees_ (made, their sizes 0): stream_of(i) the
// stream of position i. Each stream's positions ascending, the streams one after another in
// stream_pos_; then the trees over their blocks.
template <class StreamOf>
void NearIndex::bucket(StreamOf stream_of) {
  for (int i = 0; i < count_; ++i) ++trees_[std::size_t(stream_of(i))].n;
  int first = 0;
  for (Tree& t : trees_) {
    t.first = first;
    first += t.n;
    t.n = 0;
  }
  stream_pos_.resize(std::size_t(count_));
  for (int i = 0; i < count_; ++i) {
    Tree& t = trees_[std::size_t(stream_of(i))];
    stream_pos_[std::size_t(t.first + t.n++)] = i;
  }
  make_trees();
}

void NearIndex::make_trees() {
  // The trees over each stream's blocks.
  pool_.clear();
  for (Tree& t : trees_) {
    t.blocks = (t.n + kBlock - 1) / kBlock;
    t.leaves = leaves_for(std::max(t.blocks, 1));
    t.base = int(pool_.size()) - 1;  // node k at pool_[base + k], k from 1
    pool_.resize(pool_.size() + std::size_t(2 * t.leaves - 1), empty_node());
    for (int b = 0; b < t.blocks; ++b) {
      Node acc = empty_node();
      for (int i = b * kBlock, e = std::min(t.n, (b + 1) * kBlock); i < e; ++i)
        acc = merge(acc, leaf_[std::size_t(stream_pos_[std::size_t(t.first + i)])]);
      pool_[std::size_t(t.base + t.leaves + b)] = acc;
    }
    for (int k = t.leaves - 1; k >= 1; --k)
      pool_[std::size_t(t.base + k)] = merge(pool_[std::size_t(t.base + 2 * k)], pool_[std::size_t(t.base + 2 * k + 1)]);
  }
}

}  // namespace sweep
