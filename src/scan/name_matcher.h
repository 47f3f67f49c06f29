// Finds, in one pass over a line, every name whose first occurrence in the
// line is followed by a blank or by the line end: the use test of reference
// marking for all names at once, instead of one search per name.
//
// Only the positions just before a blank or at the line end can end a use, so
// the matcher walks back from each such position through a trie of the
// names' reversed last bytes. A name found there is used when it does not
// occur earlier in the line. The empty name and names holding a blank are not
// indexed: the caller tests the empty name by its own rule, and a name with a
// blank can never be used.
#ifndef SKEV_SCAN_NAME_MATCHER_H_
#define SKEV_SCAN_NAME_MATCHER_H_

#include <cstdint>
#include <cstring>
#include <vector>

#include "text/text.h"

namespace skev {

class NameMatcher {
 public:
  // `names[id]` is the name numbered `id`; names must be distinct, and the
  // views must outlive the matcher.
  explicit NameMatcher(std::vector<TextView> names);

  // Calls `use(id)` for each name that `line` uses, leaving out every id for
  // which `skip(id)` is true (names already marked need no test).
  template <typename Skip, typename Use>
  void find_uses(TextView line, Skip&& skip, Use&& use);

 private:
  static constexpr int kNone = -1;
  // Names longer than this are indexed by their last kDepth bytes and checked
  // in full when those match, which keeps the trie small for any catalogue.
  static constexpr std::size_t kDepth = 64;

  struct Node {
    int first_child = kNone;
    int next_sibling = kNone;
    int name = kNone;        // the name whose reversed bytes end here
    int long_names = kNone;  // head of the names longer than kDepth that end here
    unsigned char byte = 0;
  };

  int child(int node, unsigned char byte) const;
  int add_child(int node, unsigned char byte);
  bool first_occurrence_at(TextView line, std::size_t start, int id) const;

  std::vector<TextView> names_;
  std::vector<Node> nodes_;
  int root_children_[256];
  std::vector<int> next_long_;       // per name, the next long name in its node's list
  std::vector<std::uint64_t> seen_;  // per name, the last line on which it was tested
  std::uint64_t line_number_ = 0;
};

template <typename Skip, typename Use>
void NameMatcher::find_uses(TextView line, Skip&& skip, Use&& use) {
  if (line.empty() || nodes_.size() <= 1) return;
  ++line_number_;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  std::size_t from = 0;
  for (;;) {
    // The next anchor: the byte before the next blank, or the last byte.
    const void* blank = from < size ? std::memchr(bytes + from, ' ', size - from) : nullptr;
    const std::size_t stop =
        blank ? static_cast<std::size_t>(static_cast<const unsigned char*>(blank) - bytes) : size;
    if (stop > 0) {
      const std::size_t end = stop - 1;
      int node = root_children_[bytes[end]];
      std::size_t depth = 1;
      while (node != kNone) {
        const Node& here = nodes_[node];
        auto consider = [&](int id) {
          if (seen_[id] == line_number_ || skip(id)) return;
          seen_[id] = line_number_;
          const std::size_t start = end + 1 - names_[id].size();
          if (first_occurrence_at(line, start, id)) use(id);
        };
        if (here.name != kNone) consider(here.name);
        for (int id = here.long_names; id != kNone; id = next_long_[id]) {
          const TextView name = names_[id];
          if (name.size() > end + 1) continue;
          const std::size_t start = end + 1 - name.size();
          if (std::memcmp(bytes + start, name.data(), name.size() - kDepth) == 0) consider(id);
        }
        if (depth > end) break;
        node = child(node, bytes[end - depth]);
        ++depth;
      }
    }
    if (!blank) break;
    from = stop + 1;
  }
}

}  // namespace skev

#endif  // SKEV_SCAN_NAME_MATCHER_H_
