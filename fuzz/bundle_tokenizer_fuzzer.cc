// skev-bundle's tokenizer on any bytes: it either refuses them with a
// position inside the text, or its tokens cover the text in order with only
// blanks, line ends and comments between them, with data runs or without,
// and with stretches. A stretch reads back as the tokens it was made of,
// and its fast scan for names and strings finds what those tokens hold.
// Read in pieces side by side, the text gives what one reading gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bundle/bundle_error.h"
#include "bundle/stretch_uses.h"
#include "bundle/tokenizer.h"
#include "fuzz_support.h"

using skev::fuzz::shown;

namespace {

struct Recorded : skev::bundle::StretchUses {
  std::string lines;
  void name(std::string_view word) override { (lines += word) += '\n'; }
  void string(std::string_view quoted) override { (lines += quoted) += '\n'; }
};

void check_stretch(std::string_view text, const skev::bundle::Token& stretch) {
  const auto inner = skev::bundle::stretch_tokens(text, stretch);
  FUZZ_CHECK(
      !inner.empty() && inner.front().begin == stretch.begin && inner.back().end == stretch.end,
      "stretch ends in " + shown(text));
  const auto bytes = text.substr(stretch.begin, stretch.end - stretch.begin);
  Recorded fast, narrow, plain, tokens;
  skev::bundle::stretch_uses(bytes, fast);
  skev::bundle::stretch_uses_narrow(bytes, narrow);
  skev::bundle::stretch_uses_plain(bytes, plain);
  skev::bundle::stretch_uses_of_tokens(bytes, tokens);
  FUZZ_CHECK(
      fast.lines == tokens.lines && narrow.lines == tokens.lines && plain.lines == tokens.lines,
      "uses of the stretch " + shown(bytes));
}

// The tokens with their tags, the runs left open and the error, as one text.
std::string outcome(std::string_view text, bool data_runs, bool stretches,
                    const skev::bundle::TokenSplit& split) {
  std::string out;
  skev::bundle::RunsLeftOpen runs;
  try {
    skev::bundle::TokenTags tags;
    const auto tokens =
        skev::bundle::tokenize(text, "t.pov", data_runs, &runs, stretches, split, &tags);
    FUZZ_CHECK(tags.size() == tokens.size(), "a tag per token of " + shown(text));
    for (std::size_t k = 0; k < tokens.size(); ++k) {
      out += std::to_string(tokens[k].begin) + "-" + std::to_string(tokens[k].end) + ":" +
             std::to_string(static_cast<int>(tokens[k].kind)) + "/" +
             std::to_string(static_cast<int>(tags[k])) + " ";
    }
  } catch (const skev::bundle::BundleError& error) {
    return out + error.shown();
  }
  return out + std::to_string(runs.at_include) + std::to_string(runs.at_end);
}

void check_tokens(std::string_view text, bool data_runs, bool stretches = false) {
  const std::size_t size = text.size();
  // Read in pieces from every directive at a line start, as in one reading.
  const std::string one = outcome(text, data_runs, stretches, {SIZE_MAX, 1});
  FUZZ_CHECK(outcome(text, data_runs, stretches, {1, 4}) == one,
             "tokens read in pieces of " + shown(text));
  std::vector<skev::bundle::Token> tokens;
  try {
    tokens = skev::bundle::tokenize(text, "t.pov", data_runs, nullptr, stretches);
  } catch (const skev::bundle::BundleError& error) {
    FUZZ_CHECK(error.line >= 1 && error.column >= 1, "error position: " + error.shown());
    return;
  }
  std::uint32_t at = 0, line = 0;
  for (const auto& token : tokens) {
    FUZZ_CHECK(token.begin >= at && token.end > token.begin && token.end <= size,
               "token range in " + shown(text));
    const std::uint32_t token_line = skev::bundle::position_of(text, token.begin).line;
    FUZZ_CHECK(token_line >= line, "lines go back in " + shown(text));
    const auto gap = text.substr(at, token.begin - at);
    std::string rebuilt;
    for (const auto& piece : skev::bundle::split_gap(gap)) {
      rebuilt += piece.text;
      if (piece.kind == skev::bundle::GapPiece::kComment)
        FUZZ_CHECK(piece.text.size() >= 2 && piece.text[0] == '/', "comment " + shown(piece.text));
      if (piece.kind == skev::bundle::GapPiece::kBlank)
        FUZZ_CHECK(piece.text.find_first_not_of(" \t\f\v") == std::string_view::npos,
                   "blank " + shown(piece.text) + " in " + shown(text));
    }
    FUZZ_CHECK(rebuilt == gap, "gap pieces of " + shown(gap));
    if (token.kind == skev::bundle::TokenKind::kStretch) check_stretch(text, token);
    at = token.end;
    line = token_line;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool data_runs : {false, true})
    check_tokens(text, data_runs);
  check_tokens(text, true, true);
  return 0;
}
