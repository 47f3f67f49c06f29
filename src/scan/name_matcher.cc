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
      seen_(names_.size(), 0) {
  // Built with sibling lists first, then laid out flat, children in byte order.
  struct Building {
    int first_child = kNone;
    int next_sibling = kNone;
    unsigned char byte = 0;
  };
  // At most one node per indexed byte: room for all of them up front.
  std::size_t most = 1;
  for (const TextView name : names_)
    most += name.size() < kDepth ? name.size() : kDepth;
  std::vector<Building> building;
  building.reserve(most);
  building.emplace_back();
  nodes_.reserve(most);
  nodes_.emplace_back();
  const auto find_or_add = [&](int node, unsigned char byte) {
    for (int c = building[node].first_child; c != kNone; c = building[c].next_sibling) {
      if (building[c].byte == byte) return c;
    }
    const int created = static_cast<int>(nodes_.size());
    Node fresh;
    fresh.parent = node;
    nodes_.push_back(fresh);
    building.push_back({kNone, building[node].first_child, byte});
    building[node].first_child = created;
    return created;
  };
  for (int id = 0; id < static_cast<int>(names_.size()); ++id) {
    const TextView name = names_[id];
    if (name.empty() || name.find(' ') != TextView::npos) continue;
    const std::size_t depth = name.size() < kDepth ? name.size() : kDepth;
    int node = 0;
    for (std::size_t i = 0; i < depth; ++i)
      node = find_or_add(node, static_cast<unsigned char>(name[name.size() - 1 - i]));
    end_node_[id] = node;
    if (name.size() <= kDepth) {
      nodes_[node].name = id;
    } else {
      next_long_[id] = nodes_[node].long_names;
      nodes_[node].long_names = id;
    }
    for (int up = node; up != kNone; up = nodes_[up].parent)
      ++nodes_[up].live;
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
  for (int& slot : root_children_)
    slot = kNone;
  child_bytes_.reserve(nodes_.size());
  child_nodes_.reserve(nodes_.size());
  std::vector<std::pair<unsigned char, int>> children;
  for (std::size_t node = 0; node < building.size(); ++node) {
    children.clear();
    for (int c = building[node].first_child; c != kNone; c = building[c].next_sibling)
      children.push_back({building[c].byte, c});
    if (children.size() > 1) std::sort(children.begin(), children.end());
    nodes_[node].children = static_cast<std::uint32_t>(child_bytes_.size());
    nodes_[node].child_count = static_cast<std::uint32_t>(children.size());
    for (const auto& [byte, c] : children) {
      child_bytes_.push_back(byte);
      child_nodes_.push_back(c);
      if (node == 0) root_children_[byte] = c;
    }
  }
  child_bytes_.resize(child_bytes_.size() + 16, 0);
  long_names_only_ = !short_names_ && !suffixes_[4].bits.empty();
  for (unsigned char& bits : last_byte_nibbles_)
    bits = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const int first = root_children_[byte];
    last_byte_live_[byte] = first != kNone && nodes_[first].live > 0 ? 1 : 0;
    if (last_byte_live_[byte]) last_byte_nibbles_[nibble_slot(byte)] |= nibble_bit(byte);
  }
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
