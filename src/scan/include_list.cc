/*
 * Turns a scene line into at most one normalised include name, by locating the directive, cutting
 * out the quoted text and dropping names the argument covers; the caller passes the result to the
 * bounded list.
 */
#include "scan/include_list.h"

#include "failure/run_failure.h"

namespace skev {

void IncludeList::add(Text name) {
  if (count == kSlots) raise_failure(kTableFull);
  names[count++] = std::move(name);
}

Text normal_include_name(TextView name) {
  return trim_leading_blanks(trim_trailing_blanks(upper_case(name)));
}

std::optional<Text> include_name_of(TextView line, Position p) {
  static const Text quote = text_of_byte(34);
  const Position r = find_from(p + 9, line, quote);
  if (r == 0) return std::nullopt;
  const Position q = find_from(r + 1, line, quote);
  if (q == 0) return std::nullopt;
  // For `#include "a.inc"`, p = 1, r = 10 and q = 16, so five bytes from 11 give A.INC.
  return normal_include_name(mid_view(line, r + 1, q - r - 1));
}

std::optional<Text> listed_include_of(TextView line, TextView inc_argument) {
  const Position p = find_from(1, line, "#include");
  if (p == 0) return std::nullopt;
  std::optional<Text> name = include_name_of(line, p);
  // This is a substring test: a name inside a longer one in `inc_argument` also counts as covered.
  if (!name || find_from(1, inc_argument, *name) != 0) return std::nullopt;
  return name;
}

}  // namespace skev
