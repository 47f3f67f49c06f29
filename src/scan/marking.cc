#include "scan/marking.h"

#include <vector>

namespace skev {

bool line_uses_name(TextView line, TextView name) {
  static const Text blank(1, kBlank);
  const Position p = find_from(1, line, name);
  if (p == 0) return false;
  const Position r = find_from(p, line, blank);
  const TextView word = r == 0 ? mid_view(line, p, kMaxTextLength) : mid_view(line, p, r - p);
  return texts_equal(word, name);
}

NameMatcher& Marker::matcher() {
  if (!matcher_) {
    std::vector<TextView> names;
    names.reserve(static_cast<std::size_t>(catalogue_.name_count()));
    for (int id = 0; id < catalogue_.name_count(); ++id)
      names.push_back(catalogue_.name(id));
    matcher_ = std::make_unique<NameMatcher>(std::move(names));
    for (int id = 0; id < catalogue_.name_count(); ++id) {
      if (catalogue_.is_referenced(id)) matcher_->retire(id);
    }
  }
  return *matcher_;
}

void Marker::mark_line(TextView line) {
  DeclarationCatalogue& catalogue = catalogue_;
#ifdef SKEV_STRAIGHTFORWARD_MARKING
  // One search per entry per line, every entry every time: the baseline the
  // benchmark measures the fast marking against.
  for (int index = 0; index < catalogue.count(); ++index) {
    const TextView name = catalogue.entry(index).name;
    if (line_uses_name(line, name)) catalogue.set_referenced(catalogue.id_of(name));
  }
  return;
#endif
  if (catalogue.unreferenced_count() == 0) return;
  // The empty name's first occurrence is position 1 of any non-empty line, so
  // it is used exactly by the lines that begin with a blank.
  const int empty = catalogue.empty_name_id();
  if (empty >= 0 && !line.empty() && line.front() == kBlank) catalogue.set_referenced(empty);
  NameMatcher& names = matcher();
  // A referenced name never needs testing again: retiring it lets the
  // matcher stop early on the paths of names that are all referenced.
  names.find_uses(
      line, [&](int id) { return catalogue.is_referenced(id); },
      [&](int id) {
        catalogue.set_referenced(id);
        names.retire(id);
      });
}

}  // namespace skev
