#include "bundle/tokenizer.h"

#include "bundle/bundle_error.h"

namespace skev::bundle {

namespace {

bool is_word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_word(char c) {
  return is_word_start(c) || is_digit(c);
}
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

// Walks the text keeping line and column; every line end form counts once.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return at_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  bool has(std::size_t ahead) const { return at_ + ahead < text_.size(); }
  void advance() {
    const char c = text_[at_++];
    if (c == '\n' || (c == '\r' && peek() != '\n')) {
      ++line_;
      column_ = 1;
    } else if (c != '\r') {
      ++column_;
    }
  }
  std::uint32_t at() const { return static_cast<std::uint32_t>(at_); }
  std::uint32_t line() const { return line_; }
  std::uint32_t column() const { return column_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 1;
};

bool starts_number(const Cursor& cursor) {
  return is_digit(cursor.peek()) || (cursor.peek() == '.' && is_digit(cursor.peek(1)));
}

void scan_number(Cursor& cursor) {
  while (is_digit(cursor.peek()) && !cursor.done())
    cursor.advance();
  if (cursor.peek() == '.' && !is_word_start(cursor.peek(1))) {
    cursor.advance();
    while (is_digit(cursor.peek()) && !cursor.done())
      cursor.advance();
  }
  if ((cursor.peek() == 'e' || cursor.peek() == 'E') &&
      (is_digit(cursor.peek(1)) ||
       ((cursor.peek(1) == '+' || cursor.peek(1) == '-') && is_digit(cursor.peek(2))))) {
    cursor.advance();
    cursor.advance();
    while (is_digit(cursor.peek()) && !cursor.done())
      cursor.advance();
  }
}

// A one-byte token that a data run may hold: as the plain tokenizer reads
// it, one punctuation byte on its own.
bool is_data_punct(const Cursor& cursor) {
  const char c = cursor.peek();
  if (cursor.done()) return false;
  if (c == ',' || c == '-' || c == '+') return true;
  return (c == '<' || c == '>') && cursor.peek(1) != '=';
}

// The data run after a `{`, as one token; the cursor stays where it was when
// there is none. It ends before the blanks that follow its last number or
// punctuation, so that the gap after it is read as any other.
void data_run(Cursor& cursor, std::vector<Token>& tokens) {
  Cursor at = cursor;
  Cursor last = cursor;
  std::uint32_t line = 0, column = 0, begin = 0;
  for (;;) {
    while (!at.done() && (is_blank(at.peek()) || at.peek() == '\r' || at.peek() == '\n'))
      at.advance();
    if (at.done()) break;
    const bool number = starts_number(at);
    if (!number && !is_data_punct(at)) break;
    if (line == 0) {
      line = at.line();
      column = at.column();
      begin = at.at();
    }
    if (number) {
      scan_number(at);
    } else {
      at.advance();
    }
    last = at;
  }
  if (line == 0) return;
  cursor = last;
  tokens.push_back({TokenKind::kData, begin, cursor.at(), line, column});
}

}  // namespace

std::vector<Token> tokenize(std::string_view text, const std::string& path, bool data_runs) {
  std::vector<Token> tokens;
  Cursor cursor(text);
  auto error = [&](std::uint32_t line, std::uint32_t column, const std::string& message) {
    return BundleError(path, static_cast<int>(line), static_cast<int>(column), message);
  };
  while (!cursor.done()) {
    const char c = cursor.peek();
    if (is_blank(c) || c == '\r' || c == '\n') {
      cursor.advance();
      continue;
    }
    const std::uint32_t line = cursor.line(), column = cursor.column(), begin = cursor.at();
    if (c == '/' && cursor.peek(1) == '/') {
      while (!cursor.done() && cursor.peek() != '\n' && cursor.peek() != '\r')
        cursor.advance();
      continue;
    }
    if (c == '/' && cursor.peek(1) == '*') {
      int depth = 0;
      do {
        if (cursor.peek() == '/' && cursor.peek(1) == '*') {
          ++depth;
          cursor.advance();
          cursor.advance();
        } else if (cursor.peek() == '*' && cursor.peek(1) == '/') {
          --depth;
          cursor.advance();
          cursor.advance();
        } else if (cursor.done()) {
          throw error(line, column, "unterminated comment");
        } else {
          cursor.advance();
        }
      } while (depth > 0);
      continue;
    }
    TokenKind kind;
    if (c == '"') {
      kind = TokenKind::kString;
      cursor.advance();
      for (;;) {
        if (cursor.done()) throw error(line, column, "unterminated string");
        const char d = cursor.peek();
        cursor.advance();
        if (d == '"') break;
        if (d == '\\' && !cursor.done()) cursor.advance();
      }
    } else if (is_word_start(c)) {
      kind = TokenKind::kIdentifier;
      while (is_word(cursor.peek()) && !cursor.done())
        cursor.advance();
    } else if (is_digit(c) || (c == '.' && is_digit(cursor.peek(1)))) {
      kind = TokenKind::kNumber;
      scan_number(cursor);
    } else if (c == '#') {
      std::size_t ahead = 1;
      while (cursor.has(ahead) && is_blank(cursor.peek(ahead)))
        ++ahead;
      cursor.advance();
      if (cursor.has(ahead - 1) && is_word_start(cursor.peek(ahead - 1))) {
        kind = TokenKind::kDirective;
        while (is_blank(cursor.peek()) && !cursor.done())
          cursor.advance();
        while (is_word(cursor.peek()) && !cursor.done())
          cursor.advance();
      } else {
        kind = TokenKind::kPunct;
      }
    } else if ((c == '<' || c == '>' || c == '!') && cursor.peek(1) == '=') {
      kind = TokenKind::kPunct;
      cursor.advance();
      cursor.advance();
    } else {
      static constexpr std::string_view kPuncts = "{}()[]<>;,=+-*/&|!?:.#";
      kind = kPuncts.find(c) != std::string_view::npos ? TokenKind::kPunct : TokenKind::kOther;
      cursor.advance();
    }
    tokens.push_back({kind, begin, cursor.at(), line, column});
    if (data_runs && c == '{') data_run(cursor, tokens);
  }
  return tokens;
}

std::string_view directive_word(std::string_view token_text) {
  std::size_t at = 1;
  while (at < token_text.size() && is_blank(token_text[at]))
    ++at;
  return token_text.substr(at);
}

std::vector<GapPiece> split_gap(std::string_view gap) {
  std::vector<GapPiece> pieces;
  std::size_t at = 0;
  while (at < gap.size()) {
    const std::size_t begin = at;
    GapPiece::Kind kind;
    if (gap[at] == '\r' || gap[at] == '\n') {
      kind = GapPiece::kLineEnd;
      at += (gap[at] == '\r' && at + 1 < gap.size() && gap[at + 1] == '\n') ? 2 : 1;
    } else if (gap.compare(at, 2, "//") == 0) {
      kind = GapPiece::kComment;
      while (at < gap.size() && gap[at] != '\r' && gap[at] != '\n')
        ++at;
    } else if (gap.compare(at, 2, "/*") == 0) {
      kind = GapPiece::kComment;
      int depth = 0;
      do {
        if (gap.compare(at, 2, "/*") == 0) {
          ++depth;
          at += 2;
        } else if (gap.compare(at, 2, "*/") == 0) {
          --depth;
          at += 2;
        } else {
          ++at;
        }
      } while (depth > 0 && at < gap.size());
    } else {
      kind = GapPiece::kBlank;
      while (at < gap.size() && gap[at] != '\r' && gap[at] != '\n' &&
             gap.compare(at, 2, "//") != 0 && gap.compare(at, 2, "/*") != 0)
        ++at;
    }
    pieces.push_back({kind, gap.substr(begin, at - begin)});
  }
  return pieces;
}

}  // namespace skev::bundle
