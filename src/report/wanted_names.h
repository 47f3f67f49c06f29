// A set of names, numbered as they are added, for a reader that looks up
// every identifier of a big scene: most identifiers are turned away by
// their shape (length, first and last bytes) before any hashing, and the
// others found in an open table with a hash of at most sixteen of their
// bytes. The views must outlive the set until it is sealed; then it holds
// the names' bytes itself, side by side, so that the lookups that follow
// read them from a few cache lines rather than from wherever each was made.
// A name of 8 to 16 bytes, as most are, is held in its slot whole (its
// first and last eight bytes), so that finding it takes one load of the
// table and none that waits on another.
#ifndef SKEV_REPORT_WANTED_NAMES_H_
#define SKEV_REPORT_WANTED_NAMES_H_

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "text/text.h"

namespace skev::report {

class WantedNames {
 public:
  WantedNames() = default;
  WantedNames(const WantedNames&) = delete;  // the names view its own bytes
  WantedNames& operator=(const WantedNames&) = delete;
  void add(TextView name) {
    if (ids_.try_emplace(name, static_cast<int>(names_.size())).second) names_.push_back(name);
  }
  // After the last add, before the first find.
  void seal() {
    std::size_t total = 0;
    for (TextView name : names_)
      total += name.size();
    bytes_.resize(total);
    char* at = bytes_.data();
    for (TextView& name : names_) {
      if (!name.empty()) std::memcpy(at, name.data(), name.size());
      name = TextView(at, name.size());
      at += name.size();
    }
    // The names no longer view what they were added from, which may go now.
    ids_.clear();
    for (TextView name : names_)
      shapes_[shape(name) >> 6] |= std::uint64_t{1} << (shape(name) & 63);
    std::size_t size = 16;
    // A quarter full at most, so that a miss the shapes let through ends
    // on an empty slot at once.
    while (size < 4 * names_.size())
      size *= 2;
    slots_.assign(size, Slot{});
    for (std::size_t id = 0; id < names_.size(); ++id) {
      const TextView name = names_[id];
      std::size_t at = hash(name) & (size - 1);
      while (slots_[at].id >= 0)
        at = (at + 1) & (size - 1);
      slots_[at].id = static_cast<int>(id);
      if (name.size() >= 8 && name.size() <= 16) {
        slots_[at].size = static_cast<std::uint32_t>(name.size());
        slots_[at].head = head_of(name);
        slots_[at].tail = tail_of(name);
      }
    }
  }
  int count() const { return static_cast<int>(names_.size()); }
  TextView name(int id) const { return names_[static_cast<std::size_t>(id)]; }
  // The name's number, or -1.
  int find(TextView name) const {
    const std::size_t s = shape(name);
    if (((shapes_[s >> 6] >> (s & 63)) & 1) == 0) return -1;
    const std::size_t mask = slots_.size() - 1;
    const std::size_t n = name.size();
    if (n >= 8 && n <= 16) {
      const std::uint64_t head = head_of(name), tail = tail_of(name);
      for (std::size_t at = hash_of(n, head, tail) & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.id < 0 || (slot.size == n && slot.head == head && slot.tail == tail))
          return slot.id;
      }
    }
    for (std::size_t at = hash(name) & mask;; at = (at + 1) & mask) {
      const int id = slots_[at].id;
      if (id < 0 || names_[static_cast<std::size_t>(id)] == name) return id;
    }
  }
  bool has(TextView name) const { return find(name) >= 0; }

 private:
  static std::size_t shape(TextView name) {
    if (name.empty()) return 0;
    const auto first = static_cast<unsigned char>(name.front());
    const auto last = static_cast<unsigned char>(name.back());
    return (name.size() * 1021 + first * 31 + last) % kShapes;
  }
  // The first and the last eight bytes of a name of at least eight.
  static std::uint64_t head_of(TextView name) {
    std::uint64_t head;
    std::memcpy(&head, name.data(), 8);
    return head;
  }
  static std::uint64_t tail_of(TextView name) {
    std::uint64_t tail;
    std::memcpy(&tail, name.data() + name.size() - 8, 8);
    return tail;
  }
  static std::size_t hash_of(std::size_t n, std::uint64_t head, std::uint64_t tail) {
    std::uint64_t h = n * 0x9e3779b97f4a7c15u;
    h = (h ^ head) * 0xc2b2ae3d27d4eb4fu;
    h = (h ^ tail) * 0x9e3779b97f4a7c15u;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  static std::size_t hash(TextView name) {
    const std::size_t n = name.size();
    if (n >= 8) return hash_of(n, head_of(name), tail_of(name));
    std::uint64_t h = n * 0x9e3779b97f4a7c15u;
    for (char c : name)
      h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    h *= 0xc2b2ae3d27d4eb4fu;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  static constexpr std::size_t kShapes = 1 << 16;
  std::vector<std::uint64_t> shapes_ = std::vector<std::uint64_t>(kShapes / 64);
  std::unordered_map<TextView, int> ids_;
  std::vector<TextView> names_;
  std::vector<char> bytes_;  // the names' bytes once sealed
  struct Slot {
    std::uint64_t head = 0, tail = 0;  // of a name of 8 to 16 bytes
    int id = -1;
    std::uint32_t size = 0;  // 0 for the others
  };
  std::vector<Slot> slots_;
};

}  // namespace skev::report

#endif  // SKEV_REPORT_WANTED_NAMES_H_
