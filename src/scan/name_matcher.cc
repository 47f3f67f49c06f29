#include "scan/name_matcher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace skev {
namespace {

int nibble_slot(int byte) {
  return (byte & 15) + (byte >= 128 ? 16 : 0);
}
unsigned char nibble_bit(int byte) {
  return static_cast<unsigned char>(1u << ((byte >> 4) & 7));
}

}  // namespace

NameMatcher::NameMatcher(std::vector<TextView> names)
    : names_(std::move(names)),
      end_node_(names_.size(), kNone),
      retired_(names_.size(), 0),
      next_long_(names_.size(), kNone),
      unindexed_(names_.size(), 0),
      seen_(names_.size(), 0) {
  // The indexed names in the order of their reversed bytes (the last
  // kDepth of them): the trie is then made in one walk down and up that
  // order, each node's children coming in byte order, with no search among
  // siblings and no sorting of them.
  const auto depth_of = [&](int id) { return std::min(names_[id].size(), kDepth); };
  const auto key_byte = [&](int id, std::size_t i) {
    return static_cast<unsigned char>(names_[id][names_[id].size() - 1 - i]);
  };
  // Sorted by the first eight of those bytes packed into a number, the
  // first one highest (a shorter name padded with zeros, which sorts it
  // first among its equals), and by all of them only where those tie.
  std::vector<std::pair<std::uint64_t, int>> keyed;
  keyed.reserve(names_.size());
  for (int id = 0; id < static_cast<int>(names_.size()); ++id) {
    const TextView name = names_[id];
    if (name.empty() || name.find(' ') != TextView::npos) continue;
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < 8; ++i)
      packed = packed << 8 | (i < name.size() ? key_byte(id, i) : 0);
    keyed.push_back({packed, id});
  }
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const std::size_t shorter = std::min(depth_of(a.second), depth_of(b.second));
    for (std::size_t i = 8; i < shorter; ++i) {
      const unsigned char x = key_byte(a.second, i);
      const unsigned char y = key_byte(b.second, i);
      if (x != y) return x < y;
    }
    return depth_of(a.second) < depth_of(b.second);
  });
  // A name is indexed only as deep as it takes to tell it from every other
  // (one byte past the most it shares with a neighbour in that order), and
  // checked in full where that ends: past it, a path would lead to that
  // name alone, and most of a catalogue's nodes were such paths (on a
  // generated scene, 12,000 nodes for 1,000 names, where the last few
  // bytes tell them apart).
  std::vector<std::size_t> shared_with_previous(keyed.size() + 1, 0);
  for (std::size_t k = 1; k < keyed.size(); ++k) {
    const int id = keyed[k].second;
    const int previous = keyed[k - 1].second;
    const std::size_t limit = std::min(depth_of(id), depth_of(previous));
    std::size_t shared = 0;
    while (shared < limit && key_byte(id, shared) == key_byte(previous, shared))
      ++shared;
    shared_with_previous[k] = shared;
  }
  std::vector<std::size_t> indexed(keyed.size());
  std::size_t node_count = 1;
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    const std::size_t telling = 1 + std::max(shared_with_previous[k], shared_with_previous[k + 1]);
    indexed[k] = std::min(depth_of(keyed[k].second), telling);
    node_count += indexed[k] - shared_with_previous[k];
  }
  nodes_.reserve(node_count);
  nodes_.emplace_back();
  std::vector<unsigned char> byte_of;  // per node, the byte of the edge into it
  byte_of.reserve(node_count);
  byte_of.push_back(0);
  int path[kDepth + 1];  // the nodes from the root along the previous name
  path[0] = 0;
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    const int id = keyed[k].second;
    const std::size_t depth = indexed[k];
    // Within what both index: each is indexed past what it shares.
    const std::size_t shared = shared_with_previous[k];
    unindexed_[id] = static_cast<std::uint32_t>(names_[id].size() - depth);
    for (std::size_t i = shared; i < depth; ++i) {
      Node fresh;
      fresh.parent = path[i];
      path[i + 1] = static_cast<int>(nodes_.size());
      nodes_.push_back(fresh);
      byte_of.push_back(key_byte(id, i));
    }
    end_node_[id] = path[depth];
  }
  for (int id = 0; id < static_cast<int>(names_.size()); ++id) {
    const int node = end_node_[id];
    if (node == kNone) continue;
    const TextView name = names_[id];
    if (unindexed_[id] == 0) {
      nodes_[node].name = id;
    } else {
      next_long_[id] = nodes_[node].long_names;
      nodes_[node].long_names = id;
    }
    ++nodes_[node].live;
    const std::size_t k = name.size() < 4 ? name.size() : 4;
    SuffixClass& c = suffixes_[k];
    if (c.bits.empty()) {
      c.bits.assign(2 * kHashes / 64, 0);
      c.counts.assign(2 * kHashes, 0);
    }
    const SuffixHashes hashes =
        suffix_hashes(reinterpret_cast<const unsigned char*>(name.data()) + name.size() - k, k);
    for (const std::uint32_t hash : {hashes.first, hashes.second}) {
      if (c.counts[hash] == 0) c.bits[hash >> 6] |= std::uint64_t{1} << (hash & 63);
      if (c.counts[hash] != UINT16_MAX) ++c.counts[hash];
    }
    if (k < 4) short_names_ = true;
  }
  // Every node was made after its parent: the live counts add up from the
  // last node, and each parent's children are laid out in the order made.
  for (std::size_t node = nodes_.size() - 1; node > 0; --node) {
    nodes_[nodes_[node].parent].live += nodes_[node].live;
    ++nodes_[nodes_[node].parent].child_count;
  }
  std::uint32_t laid = 0;
  for (Node& node : nodes_) {
    node.children = laid;
    laid += node.child_count;
  }
  for (int& slot : root_children_)
    slot = kNone;
  // Sixteen bytes of padding after the end, for the wide search in child().
  child_bytes_.assign(laid + 16, 0);
  child_nodes_.assign(laid, kNone);
  std::vector<std::uint32_t> placed(nodes_.size(), 0);
  for (std::size_t node = 1; node < nodes_.size(); ++node) {
    const int parent = nodes_[node].parent;
    const std::uint32_t slot = nodes_[parent].children + placed[parent]++;
    child_bytes_[slot] = byte_of[node];
    child_nodes_[slot] = static_cast<int>(node);
    if (parent == 0) root_children_[byte_of[node]] = static_cast<int>(node);
  }
  long_names_only_ = !short_names_ && !suffixes_[4].bits.empty();
  for (unsigned char& bits : last_byte_nibbles_)
    bits = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const int first = root_children_[byte];
    last_byte_live_[byte] = first != kNone && nodes_[first].live > 0 ? 1 : 0;
    if (last_byte_live_[byte]) last_byte_nibbles_[nibble_slot(byte)] |= nibble_bit(byte);
  }
  find_last_byte_range();
}

void NameMatcher::find_last_byte_range() {
  int first = 0;
  while (first < 256 && !last_byte_live_[first])
    ++first;
  int last = first;
  while (last + 1 < 256 && last_byte_live_[last + 1])
    ++last;
  bool exact = first < 128 && last < 128;
  for (int byte = last + 1; exact && byte < 256; ++byte)
    exact = !last_byte_live_[byte];
  last_byte_range_ = {static_cast<unsigned char>(first & 255),
                      static_cast<unsigned char>(last & 255), exact};
}

void NameMatcher::retire(int id) {
  if (retired_[id]) return;
  retired_[id] = 1;
  if (end_node_[id] == kNone) return;  // never indexed
  for (int node = end_node_[id]; node != kNone; node = nodes_[node].parent)
    --nodes_[node].live;
  const TextView name = names_[id];
  const auto last = static_cast<unsigned char>(name.back());
  if (nodes_[root_children_[last]].live == 0) {
    last_byte_live_[last] = 0;
    last_byte_nibbles_[nibble_slot(last)] &= static_cast<unsigned char>(~nibble_bit(last));
    find_last_byte_range();
  }
  const std::size_t k = name.size() < 4 ? name.size() : 4;
  SuffixClass& c = suffixes_[k];
  const SuffixHashes hashes =
      suffix_hashes(reinterpret_cast<const unsigned char*>(name.data()) + name.size() - k, k);
  // A count that reached the top is never brought down: its bit stays set.
  for (const std::uint32_t hash : {hashes.first, hashes.second}) {
    if (c.counts[hash] != UINT16_MAX && --c.counts[hash] == 0) {
      c.bits[hash >> 6] &= ~(std::uint64_t{1} << (hash & 63));
    }
  }
}

bool NameMatcher::first_occurrence_at(TextView line, std::size_t start, int id) const {
  if (start == 0) return true;
  const TextView name = names_[id];
  // Any occurrence that begins before `start` lies within this prefix.
  const TextView before = line.substr(0, start + name.size() - 1);
  return before.find(name) == TextView::npos;
}

}  // namespace skev
