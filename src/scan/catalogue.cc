#include "scan/catalogue.h"

#include <cstdint>
#include <cstring>

#include "failure/run_failure.h"

namespace skev {

namespace {

// Eight bytes at a time, each step a multiply: names are short, and this
// runs for every declaration line of every pass.
std::uint64_t hash_of(TextView name) {
  constexpr std::uint64_t kMix = 0x9e3779b97f4a7c15u;
  std::uint64_t hash = name.size() * kMix;
  std::size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, name.data() + at, 8);
    hash = (hash ^ chunk) * kMix;
    hash ^= hash >> 29;
  }
  if (at == name.size()) return hash;
  // The rest in loads of fixed size, overlapping bytes already taken: a copy
  // of a varying size would cost a call.
  const char* const data = name.data();
  const std::size_t size = name.size();
  std::uint64_t chunk = 0;
  if (size >= 8) {
    std::memcpy(&chunk, data + size - 8, 8);
  } else if (size >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, data, 4);
    std::memcpy(&high, data + size - 4, 4);
    chunk = low | std::uint64_t{high} << 32;
  } else {
    const auto byte = [&](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(data[i])};
    };
    chunk = byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16;
  }
  hash = (hash ^ chunk) * kMix;
  hash ^= hash >> 29;
  return hash;
}

}  // namespace

std::size_t DeclarationCatalogue::slot_of(TextView name) const {
  // The top bits: every byte of the name reaches them.
  std::size_t slot = hash_of(name) >> (64 - kIdBits);
  while (ids_[slot] != kNoId && TextView(names_[ids_[slot]]) != name)
    slot = (slot + 1) & (kIdSlots - 1);
  return slot;
}

void DeclarationCatalogue::add(Text name) {
  if (count() == kSlots) raise_failure(kTableFull);
  if (ids_.empty()) {
    ids_.assign(kIdSlots, kNoId);
    names_.reserve(kSlots);
  }
  const std::size_t slot = slot_of(name);
  int id = ids_[slot];
  if (id == kNoId) {
    id = static_cast<int>(names_.size());
    ids_[slot] = id;
    names_.push_back(name);
    entries_of_.emplace_back();
    referenced_.push_back(0);
    if (name.empty()) empty_id_ = id;
    ++unreferenced_;
  }
  entries_of_[id].push_back(count());
  entries_.push_back({std::move(name), referenced_[id] != 0});
}

int DeclarationCatalogue::id_of(TextView name) const {
  return ids_.empty() ? kNoId : ids_[slot_of(name)];
}

void DeclarationCatalogue::set_referenced(int id) {
  if (referenced_[id]) return;
  referenced_[id] = 1;
  --unreferenced_;
  for (int entry : entries_of_[id])
    entries_[entry].referenced = true;
}

bool DeclarationCatalogue::is_referenced(TextView name) const {
  const int id = id_of(name);
  return id >= 0 && referenced_[id] != 0;
}

Text declared_name_of(TextView line, Position p) {
  return Text(declared_name_view(line, p));
}

}  // namespace skev
