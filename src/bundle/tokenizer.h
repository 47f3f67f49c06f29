// The scene language's tokens: identifiers, numbers, strings (with their
// escapes), operators and `#` directives, each with its byte range and its
// line and column. What lies between two tokens is only blanks, line ends and
// comments (`//` to the line end, `/* */` nesting). A CR LF, a lone CR and a
// lone LF each end a line. An unterminated comment or string is an error.
#ifndef SKEV_BUNDLE_TOKENIZER_H_
#define SKEV_BUNDLE_TOKENIZER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/pieces.h"

namespace skev::bundle {

// Four bytes wide, as the offset beside it in Token: the two then share one
// word in every compiler's layout of bit-fields.
enum class TokenKind : std::uint32_t {
  kIdentifier,
  kNumber,
  kString,     // with its quotes
  kDirective,  // `#`, any blanks, and the word after it
  kPunct,      // an operator or bracket: one byte, or <= >= !=
  kOther,      // any other byte
  kData,       // a run of numbers and `< > , - +`, with the blanks and line
               // ends between them (see tokenize)
  kStretch,    // a run of the scene's ordinary statements (see tokenize)
};

// Eight bytes: a big scene has millions, so a token's line and column are
// found from its offset when a message needs them (position_of). Offsets
// reach kMaxTokenOffset at most; tokenize refuses a longer text.
inline constexpr std::uint32_t kMaxTokenOffset = (std::uint32_t{1} << 29) - 1;

struct Token {
  std::uint32_t begin;  // byte offsets into the file
  std::uint32_t end : 29;
  TokenKind kind : 3;
};
static_assert(sizeof(Token) == 8);

struct Position {
  std::uint32_t line;  // 1-based
  std::uint32_t column;
};

// The line and column of byte `offset` of `text`: every line end form counts
// once, and a CR before an LF takes no column.
Position position_of(std::string_view text, std::uint32_t offset);

// The same for offsets asked in increasing order, each found from the last,
// so that many messages on one file cost one walk of it.
class Positions {
 public:
  explicit Positions(std::string_view text) : text_(text) {}
  Position at(std::uint32_t offset);

 private:
  std::string_view text_;
  std::uint32_t offset_ = 0;
  Position position_{1, 1};
};

// Throws BundleError naming `path` for an unterminated comment or string,
// and for a text longer than kMaxTokenOffset bytes.
// With `data_runs`, a run of numbers and vector punctuation (`< > , - +`)
// is one kData token where nothing reads those tokens one by one: after a
// `{` (a definition's value skips a brace group whole), and after any token
// but a directive outside a #declare or #local value. Mesh data and vector
// lists then cost one token, not one per number. `runs` (when given) tells
// whether such a value may run on into another file: the runs are then only
// right for this file alone.
struct RunsLeftOpen {
  bool at_include = false;  // an #include inside a value being read
  // The file ends inside one. Not after a texture's group: the layers that
  // may follow it in the stream (`texture {...}`, then a `;`) are never runs.
  bool at_end = false;
};
// With `stretches` too (for the scene only), everything from the token
// after a data run could start up to the last token before the next `#` is
// one kStretch token, where that token is outside a value being read, is
// neither of the two after a directive (its operands: an #include's name,
// #fopen's file) and no bracket outside a stretch is open. Only its names
// and strings count (stretch_uses), and it is copied whole.
// A big text is read in pieces side by side: of at least `piece_bytes`
// bytes each and at most `pieces` of them (0: pieces_for_cpus), each from a
// directive at the start of a line. A piece is taken as read only where the
// one before it ends at its start outside every value and bracket; from the
// first piece that is not, the rest is read on in order. One piece is read
// on the calling thread alone. Tokens, runs and errors are the same for
// every split.
struct TokenSplit {
  std::size_t piece_bytes = kPieceBytes;
  unsigned pieces = 0;
};

// What the passes that walk a whole file ask of a token, a byte per token
// (TokenTags below), so that they need not read the token's text, which
// lies all over a big file: the bracket of a one-byte operator, the word of
// a directive, whether it is a stretch.
enum class TokenTag : std::uint8_t {
  kNone,
  kStretch,
  kBracket,    // and the next five: kBracket + bracket_of
  kMacro = 8,  // the directives that open a block, to kFor
  kIf,
  kIfdef,
  kIfndef,
  kWhile,
  kSwitch,
  kFor,
  kEnd,
  kFopen,
  kInclude,
  kDeclare,
  kLocal,
  kDirective,  // any other
};
using TokenTags = std::vector<TokenTag>;

// `tags` (when given) gets the tag of each token, made in the pieces that
// read them.
std::vector<Token> tokenize(std::string_view text, const std::string& path, bool data_runs = false,
                            RunsLeftOpen* runs = nullptr, bool stretches = false,
                            const TokenSplit& split = {}, TokenTags* tags = nullptr);

// The tag of `token`, a token of `text`.
TokenTag tag_of(std::string_view text, const Token& token);
inline bool is_directive(TokenTag tag) {
  return tag >= TokenTag::kMacro;
}
inline bool opens_block(TokenTag tag) {
  return tag >= TokenTag::kMacro && tag <= TokenTag::kFor;
}
// 0 to 5 as bracket_of, or -1.
inline int bracket_of(TokenTag tag) {
  const int bracket = static_cast<int>(tag) - static_cast<int>(TokenTag::kBracket);
  return bracket >= 0 && bracket < 6 ? bracket : -1;
}

// The tokens inside a kStretch token of `text`, with offsets into `text`.
std::vector<Token> stretch_tokens(std::string_view text, const Token& stretch);

// Whether `word` is one of the colour keywords that lead or join the
// operands of a value (color rgb <...>, rgb 1 filter 0.5).
bool is_color_word(std::string_view word);

// Which bracket byte `c` is: 0, 1, 2 for `(`, `[`, `{`, and 3 more for the
// closing one of each; -1 for any other byte.
inline int bracket_of(char c) {
  switch (c) {
    case '(':
      return 0;
    case '[':
      return 1;
    case '{':
      return 2;
    case ')':
      return 3;
    case ']':
      return 4;
    case '}':
      return 5;
    default:
      return -1;
  }
}

// The word of a directive token: "declare" for `#  declare`.
std::string_view directive_word(std::string_view token_text);

// One piece of the text between two tokens.
struct GapPiece {
  enum Kind : std::uint8_t { kBlank, kLineEnd, kComment } kind;
  std::string_view text;
};

// The piece of a gap (blanks, line ends and comments only) that starts at
// `at`, which moves past it; the writer walks gaps with it, allocating nothing.
GapPiece next_gap_piece(std::string_view gap, std::size_t& at);

// Splits a gap into its pieces.
std::vector<GapPiece> split_gap(std::string_view gap);

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_TOKENIZER_H_
