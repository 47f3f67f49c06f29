// The declaration catalogue: the name of every "#declare" line of the listed
// include files, in list and line order, duplicates kept, each with its
// `referenced` flag. Entries bearing the same name share one flag, so the
// marking and the block copier can work per distinct name.
#ifndef SKEV_SCAN_CATALOGUE_H_
#define SKEV_SCAN_CATALOGUE_H_

#include <cstddef>
#include <cstring>
#include <vector>

#include "text/text.h"

namespace skev {

struct CatalogueEntry {
  Text name;
  bool referenced = false;
};

class DeclarationCatalogue {
 public:
  static constexpr int kSlots = 1000;

  int count() const { return static_cast<int>(entries_.size()); }
  const CatalogueEntry& entry(int index) const { return entries_[index]; }

  // Appends an entry with the flag false; the 1001st raises 9.
  void add(Text name);

  // Distinct names, numbered from 0 in order of first appearance.
  int name_count() const { return static_cast<int>(names_.size()); }
  TextView name(int id) const { return names_[id]; }
  int id_of(TextView name) const;                  // -1 when no entry bears it
  int empty_name_id() const { return empty_id_; }  // the empty name's id, or -1

  bool is_referenced(int id) const { return referenced_[id] != 0; }
  void set_referenced(int id);  // sets the flag of every entry bearing the name
  int unreferenced_count() const { return unreferenced_; }

  // True when some entry bears `name` with its flag set.
  bool is_referenced(TextView name) const;
  // The same, for a pass that reads the files in catalogue order and asks
  // about its `index`-th declaration line: that entry answers, with no
  // search, when it bears the name, as it does while no file has changed.
  bool is_referenced_at(int index, TextView name) const {
    if (index >= 0 && index < count() && TextView(entries_[index].name) == name) {
      return entries_[index].referenced;
    }
    return is_referenced(name);
  }

 private:
  std::vector<CatalogueEntry> entries_;
  std::vector<Text> names_;
  std::vector<std::vector<int>> entries_of_;  // per name, its entry indexes
  std::vector<char> referenced_;
  // Name ids by hash, open addressing: twice the slots of the most names
  // there can be, so a probe meets few others. kNoId where empty.
  static constexpr int kNoId = -1;
  static constexpr int kIdBits = 11;
  static constexpr std::size_t kIdSlots = std::size_t{1} << kIdBits;
  static_assert(kIdSlots >= 2 * kSlots);
  // The slot where a probe for `name` ends: its id's, or an empty one.
  std::size_t slot_of(TextView name) const;
  std::vector<int> ids_;
  int unreferenced_ = 0;
  int empty_id_ = -1;
};

// Where "#declare" first begins in the line (from 1), or 0.
inline Position declaration_at(TextView line) {
  // Asked about every line holding '#' of every pass: most begin with it.
  if (line.size() >= 8 && std::memcmp(line.data(), "#declare", 8) == 0) return 1;
  return find_from(1, line, "#declare");
}

// The declared name of a line in which "#declare" begins at `p`: from `p` + 9
// up to the first blank, or to the end of the line.
inline TextView declared_name_view(TextView line, Position p) {
  const auto from = static_cast<std::size_t>(p) + 8;
  if (from >= line.size()) return {};
  const TextView rest = line.substr(from);
  return rest.substr(0, rest.find(kBlank));
}
Text declared_name_of(TextView line, Position p);

}  // namespace skev

#endif  // SKEV_SCAN_CATALOGUE_H_
