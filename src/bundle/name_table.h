// A map from names (views of text that outlives the table) to small
// integers, for lookups made once per identifier of a big scene: open
// addressing in one array, a hash of at most the first and last eight bytes,
// no allocation per lookup.
#ifndef SKEV_BUNDLE_NAME_TABLE_H_
#define SKEV_BUNDLE_NAME_TABLE_H_

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace skev::bundle {

class NameTable {
 public:
  static constexpr int kAbsent = -1;

  // The value of `name`, or kAbsent.
  int find(std::string_view name) const {
    if (!(seen_[key(name)] & bit(name))) return kAbsent;
    for (std::size_t at = hash(name) & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.value == kAbsent) return kAbsent;
      if (same(slot.name, name)) return slot.value;
    }
  }

  // The value of `name`, given `value` when it has none yet.
  int insert(std::string_view name, int value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t at = hash(name) & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.value == kAbsent) {
        slot = {name, value};
        seen_[key(name)] |= bit(name);
        ++size_;
        return value;
      }
      if (same(slot.name, name)) return slot.value;
    }
  }

  std::size_t size() const { return size_; }

  // Bit (first byte & 63) of entry min(length, 63) is set for each name held:
  // a name with no bit set is not held.
  const std::uint64_t* lengths_and_first_bytes() const { return seen_; }

 private:
  struct Slot {
    std::string_view name;
    int value = kAbsent;
  };

  static std::uint64_t load8(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
  }
  static std::uint64_t load4(const char* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
  }

  // Loads of a fixed size only, overlapping for the lengths between: a copy
  // or comparison of a length known only at run time is a call to the
  // library.
  static bool same(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char *p = a.data(), *q = b.data();
    if (n >= 8) {
      if (load8(p) != load8(q) || load8(p + n - 8) != load8(q + n - 8)) return false;
      return n <= 16 || std::memcmp(p + 8, q + 8, n - 16) == 0;
    }
    if (n >= 4) return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] != q[i]) return false;
    return true;
  }

  static std::size_t hash(std::string_view name) {
    const std::size_t n = name.size();
    const char* const p = name.data();
    std::uint64_t h;
    if (n >= 8) {
      h = load8(p) ^ (load8(p + n - 8) * 0x9E3779B97F4A7C15u);
    } else if (n >= 4) {
      h = load4(p) | (load4(p + n - 4) << 32);
    } else if (n > 0) {
      h = static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[n / 2]) << 8) |
          (static_cast<unsigned char>(p[n - 1]) << 16);
    } else {
      h = 0;
    }
    // Every bit of the loads reaches the low bits that pick the slot: names
    // that differ in a digit or two must not crowd one run of slots.
    h = (h ^ n) * 0xFF51AFD7ED558CCDu;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53u;
    return static_cast<std::size_t>(h ^ (h >> 33));
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const Slot& slot : old)
      if (slot.value != kAbsent) insert(slot.name, slot.value);
  }

  // Which first bytes (their low six bits) the names of each length have:
  // most words of a scene are keywords, and are turned away by this alone.
  static std::size_t key(std::string_view name) { return name.size() < 63 ? name.size() : 63; }
  static std::uint64_t bit(std::string_view name) {
    return std::uint64_t{1} << (name.empty() ? 0 : name[0] & 63);
  }

  std::uint64_t seen_[64] = {};
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_NAME_TABLE_H_
