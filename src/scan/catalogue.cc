#include "scan/catalogue.h"

#include "failure/run_failure.h"

namespace skev {

void DeclarationCatalogue::add(Text name) {
  if (count() == kSlots) raise_failure(kTableFull);
  // Room for every distinct name up front: the index holds views into them.
  if (names_.capacity() == 0) names_.reserve(kSlots);
  auto found = ids_.find(name);
  int id;
  if (found == ids_.end()) {
    id = static_cast<int>(names_.size());
    names_.push_back(name);
    entries_of_.emplace_back();
    referenced_.push_back(0);
    ids_.emplace(names_.back(), id);
    if (name.empty()) empty_id_ = id;
    ++unreferenced_;
  } else {
    id = found->second;
  }
  entries_of_[id].push_back(count());
  entries_.push_back({std::move(name), referenced_[id] != 0});
}

int DeclarationCatalogue::id_of(TextView name) const {
  const auto found = ids_.find(name);
  return found == ids_.end() ? -1 : found->second;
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

TextView declared_name_view(TextView line, Position p) {
  static const Text blank(1, kBlank);
  const Position r = find_from(p + 9, line, blank);
  if (r == 0) return mid_view(line, p + 9, kMaxTextLength);
  return mid_view(line, p + 9, r - p - 9);
}

Text declared_name_of(TextView line, Position p) {
  return Text(declared_name_view(line, p));
}

}  // namespace skev
