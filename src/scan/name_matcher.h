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
//
// Names the caller retires (marked ones: marks are never cleared) are left
// out for good, and the walk stops at any node below which every name is
// retired: once most names a file uses are marked, a line costs little more
// than finding its blanks.
//
// Before any walk, an anchor is tested against a bitmap of the live names'
// hashed last four bytes (or all of them, for shorter names): in scene text
// most anchors end a number or a keyword, and that one test turns them away.
#ifndef SKEV_SCAN_NAME_MATCHER_H_
#define SKEV_SCAN_NAME_MATCHER_H_

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/text.h"

namespace skev {

class NameMatcher {
 public:
  // `names[id]` is the name numbered `id`; names must be distinct, and the
  // views must outlive the matcher.
  explicit NameMatcher(std::vector<TextView> names);

  // Calls `use(id)` for each name that `line` uses, leaving out every id for
  // which `skip(id)` is true and every retired one. `use` may retire ids.
  template <typename Skip, typename Use>
  void find_uses(TextView line, Skip&& skip, Use&& use);

  // Leaves `id` out of every later search.
  void retire(int id);

  // For callers that find a line's anchors themselves, as a scan over many
  // lines at once does: start_line() before each line, then test_anchor()
  // for each anchor (the byte before each blank, and the last byte).
  bool any_live() const { return nodes_[0].live > 0; }
  void start_line() { ++line_number_; }
  // Whether some live name ends with `byte`, as 1 or 0.
  unsigned may_end_with(char byte) const {
    return last_byte_live_[static_cast<unsigned char>(byte)];
  }
  // The same set of bytes as 32 bytes of nibble tables: bit h of byte l is
  // set when byte h * 16 + l is in it (h below 8), and of byte 16 + l when
  // byte (h + 8) * 16 + l is.
  const unsigned char* last_byte_nibbles() const { return last_byte_nibbles_; }
  // The same set when it is every byte from `first` to `last` and no other
  // (all below 128, as a scene's are when every name ends with a digit):
  // `exact` then, for a test of two comparisons instead of the tables.
  struct ByteRange {
    unsigned char first = 0;
    unsigned char last = 0;
    bool exact = false;
  };
  ByteRange last_byte_range() const { return last_byte_range_; }
  // False when no live name can end at line[end]; `line` is the line's start.
  bool may_end_name(const char* line, std::size_t end) const;
  // Whether may_end_name(line, first + i) for some bit i of `ends`; with
  // fewer tests where every name has four bytes or more. `kLiveBytes`: the
  // caller's byte set has already found that a live name ends with each of
  // those bytes.
  template <bool kLiveBytes = false>
  bool may_end_any(const char* line, std::size_t first, std::uint64_t ends) const;
  // The first i below `count` with may_end_name(line, base + offsets[i]), or
  // `count`; `kLiveBytes` as for may_end_any.
  template <bool kLiveBytes = false>
  std::size_t first_end_of_any(const char* line, std::size_t base, const std::uint16_t* offsets,
                               std::size_t count) const;
  template <typename Skip, typename Use>
  void test_anchor(TextView line, std::size_t end, Skip& skip, Use& use) {
    if (may_end_name(line.data(), end)) walk_from(line, end, skip, use);
  }

 private:
  static constexpr int kNone = -1;
  // Names are indexed by at most their last kDepth bytes, fewer where fewer
  // tell them from the others, and checked in full when those match, which
  // keeps the trie small for any catalogue.
  static constexpr std::size_t kDepth = 64;

  struct Node {
    int parent = kNone;
    int name = kNone;               // the name whose reversed bytes end here
    int long_names = kNone;         // head of the names indexed only in part that end here
    int live = 0;                   // names ending here or below not yet retired
    std::uint32_t children = 0;     // first child in child_bytes_ and child_nodes_
    std::uint32_t child_count = 0;  // children, in byte order
  };

  // The suffix filter: per class of names (by length 1, 2, 3, or 4 and
  // more), two bitmaps over two hashes of their last bytes, each bit set
  // while a live name of the class has that hash. Both must agree: in scene
  // text one alone lets a few percent of the anchors through to the trie.
  static constexpr int kHashBits = 14;
  static constexpr std::uint32_t kHashes = std::uint32_t{1} << kHashBits;  // per bitmap
  struct SuffixClass {
    std::vector<std::uint64_t> bits;    // both bitmaps; empty when the class has no names
    std::vector<std::uint16_t> counts;  // live names per hash; at the top, stuck
  };
  struct SuffixHashes {
    std::uint32_t first;   // in the first bitmap
    std::uint32_t second;  // in the second, from kHashes on
  };
  static SuffixHashes suffix_hashes(const unsigned char* last, std::size_t length);
  static std::uint64_t bit_of(const std::uint64_t* bits, std::uint32_t hash) {
    return bits[hash >> 6] >> (hash & 63);
  }
  static bool has_bits(const SuffixClass& c, SuffixHashes hashes) {
    return (bit_of(c.bits.data(), hashes.first) & bit_of(c.bits.data(), hashes.second) & 1) != 0;
  }

  void find_last_byte_range();
  int child(int node, unsigned char byte) const;
  bool first_occurrence_at(TextView line, std::size_t start, int id) const;
  template <typename Skip, typename Use>
  void walk_from(TextView line, std::size_t end, Skip& skip, Use& use);

  std::vector<TextView> names_;
  std::vector<Node> nodes_;  // nodes_[0] is the root
  std::vector<unsigned char> child_bytes_;
  std::vector<int> child_nodes_;
  int root_children_[256];
  std::vector<int> end_node_;  // per name, the node its reversed bytes end at
  std::vector<char> retired_;
  std::vector<int> next_long_;            // per name, the next long name in its node's list
  std::vector<std::uint32_t> unindexed_;  // per name, its first bytes that the trie leaves out
  std::vector<std::uint64_t> seen_;       // per name, the last line on which it was tested
  std::uint64_t line_number_ = 0;
  SuffixClass suffixes_[5];            // [k]: names of length k, [4]: of 4 bytes or more
  bool short_names_ = false;           // some name is shorter than 4 bytes
  bool long_names_only_ = false;       // names are indexed, none shorter than 4 bytes
  unsigned char last_byte_live_[256];  // some live name ends with the byte
  unsigned char last_byte_nibbles_[32];
  ByteRange last_byte_range_;
};

inline NameMatcher::SuffixHashes NameMatcher::suffix_hashes(const unsigned char* first,
                                                            std::size_t length) {
  std::uint32_t x = 0;
  if (length >= 4) {
    std::memcpy(&x, first, 4);
  } else {
    for (std::size_t i = 0; i < length; ++i)
      x = x << 8 | first[i];
  }
  return {(x * 0x9e3779b1u) >> (32 - kHashBits), kHashes + ((x * 0x85ebca6bu) >> (32 - kHashBits))};
}

inline bool NameMatcher::may_end_name(const char* line, std::size_t end) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  if (!last_byte_live_[bytes[end]]) return false;
  if (end >= 3 && !suffixes_[4].bits.empty() &&
      has_bits(suffixes_[4], suffix_hashes(bytes + end - 3, 4))) {
    return true;
  }
  if (!short_names_) return false;
  for (std::size_t k = 1; k <= 3 && k <= end + 1; ++k) {
    const SuffixClass& c = suffixes_[k];
    if (!c.bits.empty() && has_bits(c, suffix_hashes(bytes + end + 1 - k, k))) return true;
  }
  return false;
}

template <bool kLiveBytes>
inline bool NameMatcher::may_end_any(const char* line, std::size_t first,
                                     std::uint64_t ends) const {
  if (!long_names_only_ || first < 3) {
    for (; ends != 0; ends &= ends - 1) {
      if (may_end_name(line, first + static_cast<std::size_t>(__builtin_ctzll(ends)))) return true;
    }
    return false;
  }
  // Only the last byte's set and the four-byte class decide.
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  const std::uint64_t* const bits = suffixes_[4].bits.data();
  for (; ends != 0; ends &= ends - 1) {
    const std::size_t end = first + static_cast<std::size_t>(__builtin_ctzll(ends));
    const SuffixHashes hashes = suffix_hashes(bytes + end - 3, 4);
    std::uint64_t pass = bit_of(bits, hashes.first);
    if (!kLiveBytes) pass &= last_byte_live_[bytes[end]];
    // The second bitmap only for the few that pass the first.
    if ((pass & 1) != 0 && (bit_of(bits, hashes.second) & 1) != 0) {
      return true;
    }
  }
  return false;
}

template <bool kLiveBytes>
inline std::size_t NameMatcher::first_end_of_any(const char* line, std::size_t base,
                                                 const std::uint16_t* offsets,
                                                 std::size_t count) const {
  if (!long_names_only_ || base < 3) {
    for (std::size_t i = 0; i < count; ++i) {
      if (may_end_name(line, base + offsets[i])) return i;
    }
    return count;
  }
  // As may_end_any: the last byte's set and the four-byte class decide.
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  const std::uint64_t* const bits = suffixes_[4].bits.data();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = base + offsets[i];
    const SuffixHashes hashes = suffix_hashes(bytes + end - 3, 4);
    std::uint64_t pass = bit_of(bits, hashes.first);
    if (!kLiveBytes) pass &= last_byte_live_[bytes[end]];
    if ((pass & 1) != 0 && (bit_of(bits, hashes.second) & 1) != 0) return i;
  }
  return count;
}

inline int NameMatcher::child(int node, unsigned char byte) const {
  const std::uint32_t first = nodes_[node].children;
  const std::uint32_t count = nodes_[node].child_count;
  const unsigned char* bytes = child_bytes_.data() + first;
#if defined(__SSE2__)
  // child_bytes_ has sixteen bytes of padding after its end.
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  for (std::uint32_t i = 0; i < count; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    if (count - i < 16) mask &= (1u << (count - i)) - 1;
    if (mask != 0) return child_nodes_[first + i + static_cast<std::uint32_t>(__builtin_ctz(mask))];
  }
  return kNone;
#else
  for (std::uint32_t i = 0; i < count && bytes[i] <= byte; ++i) {
    if (bytes[i] == byte) return child_nodes_[first + i];
  }
  return kNone;
#endif
}

template <typename Skip, typename Use>
void NameMatcher::walk_from(TextView line, std::size_t end, Skip& skip, Use& use) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  int node = root_children_[bytes[end]];
  std::size_t depth = 1;
  while (node != kNone && nodes_[node].live > 0) {
    const Node& here = nodes_[node];
    auto consider = [&](int id) {
      if (seen_[id] == line_number_ || retired_[id] || skip(id)) return;
      seen_[id] = line_number_;
      const std::size_t start = end + 1 - names_[id].size();
      if (first_occurrence_at(line, start, id)) use(id);
    };
    if (here.name != kNone) consider(here.name);
    for (int id = here.long_names; id != kNone; id = next_long_[id]) {
      const TextView name = names_[id];
      if (name.size() > end + 1) continue;
      const std::size_t start = end + 1 - name.size();
      if (std::memcmp(bytes + start, name.data(), unindexed_[id]) == 0) consider(id);
    }
    if (depth > end) break;
    node = child(node, bytes[end - depth]);
    ++depth;
  }
}

template <typename Skip, typename Use>
void NameMatcher::find_uses(TextView line, Skip&& skip, Use&& use) {
  if (line.empty() || nodes_[0].live == 0) return;
  ++line_number_;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  // The anchors are the bytes just before each blank, and the last byte.
  // Most anchors end no name: the suffix filter is tested before walking.
  const auto anchor = [&](std::size_t end) { test_anchor(line, end, skip, use); };
  std::size_t at = 0;
#if defined(__SSE2__)
  if (size >= 16) {
    // Sixteen bytes at a time; the last block is the line's last sixteen
    // bytes, with the ones already looked at masked off.
    const __m128i blank = _mm_set1_epi8(' ');
    for (;;) {
      const bool last = at + 16 >= size;
      const std::size_t from = last ? size - 16 : at;
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, blank)));
      // A blank after a blank anchors nothing (no indexed name holds one):
      // indentation costs no lookups.
      const unsigned after_blank = (mask << 1) | (from > 0 && bytes[from - 1] == ' ' ? 1u : 0u);
      mask &= ~after_blank & (~0u << (at - from));
      while (mask != 0) {
        const std::size_t i = from + static_cast<std::size_t>(__builtin_ctz(mask));
        mask &= mask - 1;
        if (i > 0) anchor(i - 1);
      }
      if (last) break;
      at += 16;
    }
    at = size;
  }
#endif
  for (; at < size; ++at) {
    if (bytes[at] == ' ' && at > 0) anchor(at - 1);
  }
  anchor(size - 1);
}

}  // namespace skev

#endif  // SKEV_SCAN_NAME_MATCHER_H_
