#include "scan/name_matcher.h"

#include <cstring>

namespace skev {

NameMatcher::NameMatcher(std::vector<TextView> names)
    : names_(std::move(names)), next_long_(names_.size(), kNone), seen_(names_.size(), 0) {
  for (int& slot : root_children_)
    slot = kNone;
  nodes_.emplace_back();  // the root; its children live in root_children_
  for (int id = 0; id < static_cast<int>(names_.size()); ++id) {
    const TextView name = names_[id];
    if (name.empty() || name.find(' ') != TextView::npos) continue;
    const std::size_t depth = name.size() < kDepth ? name.size() : kDepth;
    int node = 0;
    for (std::size_t i = 0; i < depth; ++i) {
      const auto byte = static_cast<unsigned char>(name[name.size() - 1 - i]);
      int next = child(node, byte);
      if (next == kNone) next = add_child(node, byte);
      node = next;
    }
    if (name.size() <= kDepth) {
      nodes_[node].name = id;
    } else {
      next_long_[id] = nodes_[node].long_names;
      nodes_[node].long_names = id;
    }
  }
}

int NameMatcher::child(int node, unsigned char byte) const {
  if (node == 0) return root_children_[byte];
  for (int c = nodes_[node].first_child; c != kNone; c = nodes_[c].next_sibling) {
    if (nodes_[c].byte == byte) return c;
  }
  return kNone;
}

int NameMatcher::add_child(int node, unsigned char byte) {
  const int created = static_cast<int>(nodes_.size());
  Node fresh;
  fresh.byte = byte;
  if (node == 0) {
    root_children_[byte] = created;
  } else {
    fresh.next_sibling = nodes_[node].first_child;
    nodes_[node].first_child = created;
  }
  nodes_.push_back(fresh);
  return created;
}

bool NameMatcher::first_occurrence_at(TextView line, std::size_t start, int id) const {
  if (start == 0) return true;
  const TextView name = names_[id];
  // Any occurrence that begins before `start` lies within this prefix.
  const TextView before = line.substr(0, start + name.size() - 1);
  return before.find(name) == TextView::npos;
}

}  // namespace skev
