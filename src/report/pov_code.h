// A light reading of the scene language, enough for the report's warnings:
// which bytes of a line are code rather than comment or string, where the
// identifiers and directives stand, and how braces and directive blocks
// nest. It never decides what skev keeps; that is skev's own code.
#ifndef SKEV_REPORT_POV_CODE_H_
#define SKEV_REPORT_POV_CODE_H_

#include <cstddef>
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

}  // namespace skev::report

#endif  // SKEV_REPORT_POV_CODE_H_
