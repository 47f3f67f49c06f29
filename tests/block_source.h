// The block rule over lines held in memory: the straightforward reading that
// the block rule's tests and the block copier's tests compare against.
#ifndef SKEV_TESTS_BLOCK_SOURCE_H_
#define SKEV_TESTS_BLOCK_SOURCE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "output/block_copier.h"
#include "scan/catalogue.h"

namespace skev::testing {

// A file's lines in memory, read as the block rule reads a channel.
class LineSource {
 public:
  explicit LineSource(const std::vector<std::string>& lines) : lines_(lines) {}
  bool at_end() const { return next_ == lines_.size(); }
  TextView read_line() { return lines_[next_++]; }
  void keep_plain_lines() {}

 private:
  const std::vector<std::string>& lines_;
  std::size_t next_ = 0;
};

// The lines that skeved.inc takes from `include` when the names in
// `referenced` are referenced.
inline std::vector<std::string> kept_lines(const std::vector<std::string>& include,
                                           const std::vector<std::string>& referenced) {
  DeclarationCatalogue catalogue;
  for (const std::string& line : include) {
    const Position p = find_from(1, line, "#declare");
    if (p != 0) catalogue.add(declared_name_of(line, p));
  }
  for (const std::string& name : referenced) {
    if (catalogue.id_of(name) >= 0) catalogue.set_referenced(catalogue.id_of(name));
  }
  LineSource source(include);
  std::vector<std::string> kept;
  for_each_kept_line(catalogue, source, [&](TextView line) { kept.emplace_back(line); });
  return kept;
}

}  // namespace skev::testing

#endif  // SKEV_TESTS_BLOCK_SOURCE_H_
