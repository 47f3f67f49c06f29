// skev-bundle's tokenizer on any bytes: it either refuses them with a
// position inside the text, or its tokens cover the text in order with only
// blanks, line ends and comments between them, with data runs or without.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bundle/bundle_error.h"
#include "bundle/tokenizer.h"
#include "fuzz_support.h"

using skev::fuzz::shown;

namespace {

void check_tokens(std::string_view text, bool data_runs) {
  const std::size_t size = text.size();
  std::vector<skev::bundle::Token> tokens;
  try {
    tokens = skev::bundle::tokenize(text, "t.pov", data_runs);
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
    at = token.end;
    line = token_line;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool data_runs : {false, true})
    check_tokens(text, data_runs);
  return 0;
}
