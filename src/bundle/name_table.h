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
    const Bytes bytes = bytes_of(name);
    for (std::size_t at = hash(bytes, name.size()) & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.value == kAbsent) return kAbsent;
      if (same(slot, at, bytes, name)) return slot.value;
    }
  }

  // The value of `name`, given `value` when it has none yet.
  int insert(std::string_view name, int value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    const Bytes bytes = bytes_of(name);
    for (std::size_t at = hash(bytes, name.size()) & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.value == kAbsent) {
        slot = {bytes.head, bytes.tail, static_cast<std::uint32_t>(name.size()), value};
        data_[at] = name.data();
        seen_[key(name)] |= bit(name);
        ++size_;
        return value;
      }
      if (same(slot, at, bytes, name)) return slot.value;
    }
  }

  std::size_t size() const { return size_; }

  // Bit (first byte & 63) of entry min(length, 63) is set for each name held:
  // a name with no bit set is not held.
  const std::uint64_t* lengths_and_first_bytes() const { return seen_; }

 private:
  // A name's bytes as two words, which with its length tell it apart from
  // every other name of at most 16 bytes. A slot holds them, so that a
  // lookup reads no held name's text unless that name is longer: the text
  // lies all over the files, and a scene makes a lookup for every use.
  struct Bytes {
    std::uint64_t head = 0, tail = 0;
  };
  struct Slot {
    std::uint64_t head = 0, tail = 0;
    std::uint32_t size = 0;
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
  // of a length known only at run time is a call to the library. For the
  // shortest names, three bytes cover the whole name.
  static Bytes bytes_of(std::string_view name) {
    const std::size_t n = name.size();
    const char* const p = name.data();
    if (n >= 8) return {load8(p), load8(p + n - 8)};
    if (n >= 4) return {load4(p) | (load4(p + n - 4) << 32), 0};
    if (n > 0)
      return {static_cast<std::uint64_t>(static_cast<unsigned char>(p[0]) |
                                         (static_cast<unsigned char>(p[n / 2]) << 8) |
                                         (static_cast<unsigned char>(p[n - 1]) << 16)),
              0};
    return {};
  }

  // Whether the name in `slot` (at `at`) is `name`, whose words are `bytes`.
  bool same(const Slot& slot, std::size_t at, const Bytes& bytes, std::string_view name) const {
    if (slot.size != name.size() || slot.head != bytes.head || slot.tail != bytes.tail)
      return false;
    return name.size() <= 16 || std::memcmp(data_[at] + 8, name.data() + 8, name.size() - 16) == 0;
  }

  static std::size_t hash(const Bytes& bytes, std::size_t n) {
    std::uint64_t h = bytes.head ^ (bytes.tail * 0x9E3779B97F4A7C15u);
    // Every bit of the loads reaches the low bits that pick the slot: names
    // that differ in a digit or two must not crowd one run of slots.
    h = (h ^ n) * 0xFF51AFD7ED558CCDu;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53u;
    return static_cast<std::size_t>(h ^ (h >> 33));
  }

  void grow() {
    const std::vector<Slot> old = std::move(slots_);
    const std::vector<const char*> old_data = std::move(data_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    data_.assign(slots_.size(), nullptr);
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (std::size_t at = 0; at < old.size(); ++at)
      if (old[at].value != kAbsent)
        insert(std::string_view(old_data[at], old[at].size), old[at].value);
  }

  // Which first bytes (their low six bits) the names of each length have:
  // most words of a scene are keywords, and are turned away by this alone.
  static std::size_t key(std::string_view name) { return name.size() < 63 ? name.size() : 63; }
  static std::uint64_t bit(std::string_view name) {
    return std::uint64_t{1} << (name.empty() ? 0 : name[0] & 63);
  }

  std::uint64_t seen_[64] = {};
  std::vector<Slot> slots_;
  std::vector<const char*> data_;  // each slot's name, read only past 16 bytes
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_NAME_TABLE_H_
