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

// Walks the text; positions are found only for messages (position_of).
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return at_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  bool has(std::size_t ahead) const { return at_ + ahead < text_.size(); }
  void advance() { ++at_; }
  std::uint32_t at() const { return static_cast<std::uint32_t>(at_); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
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
  bool started = false;
  std::uint32_t begin = 0;
  for (;;) {
    while (!at.done() && (is_blank(at.peek()) || at.peek() == '\r' || at.peek() == '\n'))
      at.advance();
    if (at.done()) break;
    const bool number = starts_number(at);
    if (!number && !is_data_punct(at)) break;
    if (!started) {
      started = true;
      begin = at.at();
    }
    if (number) {
      scan_number(at);
    } else {
      at.advance();
    }
    last = at;
  }
  if (!started) return;
  cursor = last;
  tokens.push_back({TokenKind::kData, begin, cursor.at()});
}

}  // namespace

std::vector<Token> tokenize(std::string_view text, const std::string& path, bool data_runs) {
  std::vector<Token> tokens;
  Cursor cursor(text);
  auto error = [&](std::uint32_t begin, const std::string& message) {
    const Position where = position_of(text, begin);
    return BundleError(path, static_cast<int>(where.line), static_cast<int>(where.column), message);
  };
  while (!cursor.done()) {
    const char c = cursor.peek();
    if (is_blank(c) || c == '\r' || c == '\n') {
      cursor.advance();
      continue;
    }
    const std::uint32_t begin = cursor.at();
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
          throw error(begin, "unterminated comment");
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
        if (cursor.done()) throw error(begin, "unterminated string");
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
    tokens.push_back({kind, begin, cursor.at()});
    if (data_runs && c == '{') data_run(cursor, tokens);
  }
  return tokens;
}

Position Positions::at(std::uint32_t offset) {
  if (offset < offset_) *this = Positions(text_);
  for (; offset_ < offset && offset_ < text_.size(); ++offset_) {
    const char c = text_[offset_];
    if (c == '\n' || (c == '\r' && (offset_ + 1 >= text_.size() || text_[offset_ + 1] != '\n'))) {
      ++position_.line;
      position_.column = 1;
    } else if (c != '\r') {
      ++position_.column;
    }
  }
  return position_;
}

Position position_of(std::string_view text, std::uint32_t offset) {
  return Positions(text).at(offset);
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
