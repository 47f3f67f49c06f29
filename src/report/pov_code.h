// A light reading of the scene language, enough for the report's warnings:
// which bytes of a line are code rather than comment or string, where the
// identifiers and directives stand, and how braces and directive blocks
// nest. It never decides what skev keeps; that is skev's own code.
#ifndef SKEV_REPORT_POV_CODE_H_
#define SKEV_REPORT_POV_CODE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/text.h"

namespace skev::report {

inline bool is_identifier_start(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline bool is_identifier_byte(unsigned char c) {
  return is_identifier_start(c) || (c >= '0' && c <= '9');
}

// True when `text` is one identifier of the language.
bool is_identifier(TextView text);

// Turns lines into their code: every byte of a comment and of a string's
// contents becomes a blank (the quotes stay), so positions are unchanged.
// Block comments nest and run across lines, as the renderer reads them.
class CodeReader {
 public:
  Text code_of(TextView line);
  // The same into `code`, whose buffer is reused from line to line.
  void code_into(TextView line, Text& code);
  bool in_comment() const { return comment_depth_ > 0; }

 private:
  int comment_depth_ = 0;
};

// True when reading `line` can change nothing a check sees: it holds no
// '/', so the comment state stays as it is, and, outside a comment, no
// identifier byte, '#', quote or brace, so its tokens are numbers and
// punctuation that no check looks at. The bulk of a generated mesh is such
// lines, and the readers pass over them.
bool inert_line(TextView line, bool in_comment);

// What a line holds that the readers' fast paths turn on, found in one
// reading of it: kTelling when some byte makes the line not inert outside a
// comment (see inert_line), and whether it holds a '/', a quote or a '#'.
// A line with neither '/' nor quote is its own code outside a comment, and
// a line without '#' holds no directive.
enum LineTrait : std::uint8_t { kTelling = 1, kSlash = 2, kQuote = 4, kHash = 8 };
std::uint8_t line_traits(TextView line);
// The same, a byte at a time: what line_traits is tested against.
std::uint8_t line_traits_plain(TextView line);

struct Token {
  enum Kind { kIdentifier, kDirective, kString, kPunctuation };
  Kind kind;
  std::size_t position;  // 0-based byte offset in the line
  TextView text;         // identifier, directive word without '#', the quote, or one byte
};

// The tokens of one line's code; numbers are skipped.
std::vector<Token> tokens_of(TextView code);
// The same into `tokens`, whose buffer is reused from line to line.
void tokens_into(TextView code, std::vector<Token>& tokens);

// The identifier tokens of tokens_into alone, for readers that look at
// nothing else: a scene line is mostly numbers and punctuation.
void identifiers_into(TextView code, std::vector<Token>& tokens);
// The same as calls of `visit(position, identifier)`, with no tokens kept.
template <typename Visit>
void for_each_identifier(TextView code, Visit&& visit);

// Per byte: whether it may stand in an identifier, is a digit, or may start
// an identifier, number, directive or string.
inline constexpr std::uint8_t kWordByte = 1, kDigitByte = 2, kStartingByte = 4;
const std::uint8_t* identifier_byte_classes();

// Directives that open a block closed by "#end".
bool opens_directive_block(TextView directive);

// How a stretch of code nests: braces opened less closed, directive blocks
// opened less "#end"s, and the lowest the two fell along the way.
struct Nesting {
  int braces = 0;
  int directives = 0;
  int lowest_braces = 0;
  int lowest_directives = 0;
  void add(const std::vector<Token>& tokens);
  bool balanced() const {
    return braces == 0 && directives == 0 && lowest_braces == 0 && lowest_directives == 0;
  }
};

// Which directive blocks are open at a point of a file, and whether one of
// them is a macro: what a macro holds only happens when the macro is called.
class DirectiveStack {
 public:
  // Follows one token; true when it opened or closed a directive block.
  bool step(const Token& token);
  bool in_macro() const { return macro_depth_ > 0; }

 private:
  std::vector<bool> open_;  // per open block: is it a macro
  int macro_depth_ = 0;
};

// Offsets at which `name` stands in `code` as a whole identifier.
std::vector<std::size_t> identifier_positions(TextView code, TextView name);

template <typename Visit>
void for_each_identifier(TextView code, Visit&& visit) {
  // Bytes that start no identifier, number, directive or string are passed
  // over in one run; from the others on, the whole reading takes over.
  const std::uint8_t* classes = identifier_byte_classes();
  const auto is = [&](std::size_t at, std::uint8_t what) {
    return (classes[static_cast<unsigned char>(code[at])] & what) != 0;
  };
  std::size_t from = 0;
  const std::size_t n = code.size();
  while (from < n) {
    while (from < n && !is(from, kStartingByte))
      ++from;
    if (from == n) break;
    // One token at a time: a word, a number, a directive or a string.
    std::size_t i = from;
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if ((classes[c] & (kWordByte | kDigitByte)) == kWordByte) {
      std::size_t j = i + 1;
      while (j < n && is(j, kWordByte))
        ++j;
      visit(i, code.substr(i, j - i));
      from = j;
      continue;
    }
    const auto digit = [&](std::size_t at) { return at < n && is(at, kDigitByte); };
    if (digit(i) || (c == '.' && digit(i + 1))) {
      while (digit(i) || (i < n && code[i] == '.'))
        ++i;
      if (i < n && (code[i] == 'e' || code[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (code[j] == '+' || code[j] == '-')) ++j;
        if (digit(j)) {
          i = j;
          while (digit(i))
            ++i;
        }
      }
      from = i;
    } else if (c == '#') {
      std::size_t j = i + 1;
      while (j < n && (code[j] == ' ' || code[j] == '\t'))
        ++j;
      std::size_t k = j;
      while (k < n && is(k, kWordByte))
        ++k;
      from = k > j ? k : i + 1;
    } else if (c == '"') {
      std::size_t j = i + 1;
      while (j < n && code[j] != '"')
        ++j;
      from = j < n ? j + 1 : n;
    } else {
      from = i + 1;  // a '.' that starts no number
    }
  }
}

}  // namespace skev::report

#endif  // SKEV_REPORT_POV_CODE_H_
