// The fast marking (NameMatcher) against the plain rule (line_uses_name),
// and that rule against the model of reference.h, line by line, on names
// and lines from the fuzz input.
//
// Input: byte 0 is a separator; the rest is cut at every separator into the
// lines (the first piece, cut again at LF) and the names (the other pieces).
// Each word of each line, and the second half of each word, are names too,
// so that most lines use some of them. Names are distinct, as the
// catalogue's are.
//
// Two matchers see the same lines: one asked about every name, which must
// report exactly the names the rule finds, once each; and one that skips
// the names already found, as the marking does, which must report exactly
// the new ones. The empty name, which the matcher leaves to its caller, is
// held to the caller's shortcut: used by exactly the lines that begin with
// a blank.
//
// Then the lines joined with CR LF are marked in one scan of the whole
// buffer, in each form of the scan this processor runs: the lines it takes
// must be whole lines from the start that read as their bytes, and the marks
// those the rule gives for them.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "reference.h"
#include "scan/catalogue.h"
#include "scan/marking.h"
#include "scan/name_matcher.h"
#include "text/byte_scan.h"

namespace {

using skev::fuzz::shown;

std::vector<std::string_view> cut(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(separator, from);
    pieces.push_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return pieces;
    from = at + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string_view> pieces = cut(input, static_cast<char>(data[0]));
  const std::vector<std::string_view> lines = cut(pieces[0], '\n');

  std::vector<std::string> names;
  std::set<std::string_view> known;
  auto add_name = [&](std::string_view name) {
    if (known.count(name) != 0) return;
    names.emplace_back(name);
    known.insert(name);
  };
  // `known` holds views into `names`, which must not move: reserve first.
  std::size_t most = pieces.size();
  for (std::string_view line : lines)
    most += 2 * cut(line, ' ').size();
  names.reserve(most);
  for (std::size_t i = 1; i < pieces.size(); ++i)
    add_name(pieces[i]);
  for (std::string_view line : lines) {
    for (std::string_view word : cut(line, ' ')) {
      add_name(word);
      add_name(word.substr(word.size() / 2));
    }
  }

  std::vector<skev::TextView> views(names.begin(), names.end());
  skev::NameMatcher every(views);
  skev::NameMatcher unmarked(views);
  std::vector<bool> marked(names.size(), false);

  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    const auto about = [&] { return " on line " + std::to_string(n + 1) + " " + shown(line); };
    FUZZ_CHECK(skev::line_uses_name(line, "") == (!line.empty() && line.front() == ' '),
               "the empty name's shortcut disagrees with the rule" + about());
    std::vector<bool> expected(names.size(), false);
    for (std::size_t id = 0; id < names.size(); ++id) {
      const bool used = skev::line_uses_name(line, names[id]);
      FUZZ_CHECK(used == skev::fuzz::reference_detail::uses(line, names[id]),
                 "line_uses_name says " + shown(names[id]) + (used ? " is" : " is not") +
                     " used, the reference says otherwise" + about());
      expected[id] = !names[id].empty() && used;
    }

    std::vector<int> reported(names.size(), 0);
    every.find_uses(
        line, [](int) { return false; }, [&](int id) { ++reported[id]; });
    for (std::size_t id = 0; id < names.size(); ++id) {
      FUZZ_CHECK(reported[id] == (expected[id] ? 1 : 0),
                 "the matcher reported " + shown(names[id]) + " " + std::to_string(reported[id]) +
                     " times, the rule says " + (expected[id] ? "used" : "not used") + about());
    }

    std::vector<bool> before = marked;
    unmarked.find_uses(
        line, [&](int id) { return marked[id]; },
        [&](int id) {
          FUZZ_CHECK(!before[id], "a skipped name was reported: " + shown(names[id]) + about());
          FUZZ_CHECK(!marked[id], "a name reported twice: " + shown(names[id]) + about());
          marked[id] = true;
        });
    for (std::size_t id = 0; id < names.size(); ++id) {
      FUZZ_CHECK(
          marked[id] == (before[id] || expected[id]),
          "marking left " + shown(names[id]) + (marked[id] ? " marked" : " unmarked") + about());
    }
  }

  if (names.size() > static_cast<std::size_t>(skev::DeclarationCatalogue::kSlots)) return 0;
  std::string joined;
  for (std::string_view line : lines) {
    joined += line;
    joined += "\r\n";
  }
  // The lines of `joined` that read as their bytes, from the start.
  std::vector<std::string_view> plain;
  for (std::size_t at = 0;;) {
    const std::size_t cr = joined.find_first_of(std::string_view("\r\0\x1a", 3), at);
    if (cr == std::string::npos || joined[cr] != '\r' || cr + 1 >= joined.size() ||
        joined[cr + 1] != '\n' || (cr > at && joined[cr - 1] == '\n') ||
        cr - at >= static_cast<std::size_t>(skev::kMaxTextLength)) {
      break;
    }
    plain.push_back(std::string_view(joined).substr(at, cr - at));
    at = cr + 2;
  }
  for (const bool wide : {false, true}) {
#if defined(SKEV_WIDE_SCANS)
    if (wide && !skev::wide_scans_possible()) continue;
    skev::wide_scans() = wide;
#else
    if (wide) continue;
#endif
    const std::string form = wide ? " (32-byte scan)" : " (baseline scan)";
    skev::DeclarationCatalogue catalogue;
    for (const std::string& name : names)
      catalogue.add(name);
    skev::Marker marker(catalogue);
    std::uint64_t count = 0;
    const std::size_t taken = marker.mark_plain_lines(joined, count);
    FUZZ_CHECK(count <= plain.size(), "the bulk marking took more lines than are plain" + form);
    std::size_t expected_bytes = 0;
    std::vector<bool> expected(names.size(), false);
    for (std::size_t n = 0; n < count; ++n) {
      expected_bytes += plain[n].size() + 2;
      for (std::size_t id = 0; id < names.size(); ++id) {
        if (skev::line_uses_name(plain[n], names[id])) expected[id] = true;
      }
    }
    FUZZ_CHECK(taken == expected_bytes, "the bulk marking stopped inside a line" + form);
    for (std::size_t id = 0; id < names.size(); ++id) {
      FUZZ_CHECK(catalogue.is_referenced(static_cast<int>(id)) == expected[id],
                 "the bulk marking left " + shown(names[id]) +
                     (expected[id] ? " unmarked" : " marked") + " over its first " +
                     std::to_string(count) + " lines" + form);
    }
  }
#if defined(SKEV_WIDE_SCANS)
  skev::wide_scans() = skev::wide_scans_possible();
#endif
  return 0;
}
