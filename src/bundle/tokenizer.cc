#include "bundle/tokenizer.h"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <utility>

#include "bundle/bundle_error.h"
#include "bundle/byte_runs.h"

namespace skev::bundle {

namespace {

// Byte classes, one table lookup a byte.
enum : std::uint8_t { kBlankClass = 1, kLineEndClass = 2, kWordStartClass = 4, kDigitClass = 8 };

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 'a'; c <= 'z'; ++c)
    classes[c] = kWordStartClass;
  for (int c = 'A'; c <= 'Z'; ++c)
    classes[c] = kWordStartClass;
  classes['_'] = kWordStartClass;
  for (int c = '0'; c <= '9'; ++c)
    classes[c] = kDigitClass;
  for (const char c : {' ', '\t', '\f', '\v'})
    classes[static_cast<unsigned char>(c)] = kBlankClass;
  classes['\r'] = classes['\n'] = kLineEndClass;
  return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

constexpr std::array<bool, 256> make_puncts() {
  std::array<bool, 256> puncts{};
  for (const char c : std::string_view("{}()[]<>;,=+-*/&|!?:.#"))
    puncts[static_cast<unsigned char>(c)] = true;
  return puncts;
}
constexpr std::array<bool, 256> kPuncts = make_puncts();

// The bytes that a data run may start with: a superset of those that
// start a number or are punctuation a run holds.
constexpr std::array<bool, 256> make_may_start_data() {
  std::array<bool, 256> may{};
  for (const char c : std::string_view("0123456789.,+-<>"))
    may[static_cast<unsigned char>(c)] = true;
  return may;
}
constexpr std::array<bool, 256> kMayStartData = make_may_start_data();

std::uint8_t class_of(char c) {
  return kClasses[static_cast<unsigned char>(c)];
}
bool is_word_start(char c) {
  return class_of(c) & kWordStartClass;
}
bool is_digit(char c) {
  return class_of(c) & kDigitClass;
}
bool is_blank(char c) {
  return class_of(c) & kBlankClass;
}
bool is_space(char c) {
  return class_of(c) & (kBlankClass | kLineEndClass);
}

// Where a value being read stands, for data runs and stretches: what the
// token loop knows between one token and the next.
enum Shape { kName, kAfterName, kValueStart, kValueWord, kValueGroup, kTextureAfter, kOther };
struct ScanState {
  bool zone = false;
  long depth[3] = {0, 0, 0};  // ( [ {, counted as each pairs with its own kind
  long zone_depth[3] = {0, 0, 0};
  bool include_in_zone = false;
  bool plain_word_before = false;  // the last token was a word, not a colour word
  Shape shape = kOther;
  bool texture = false;  // the value's word is `texture`
  // For stretches: the brackets of each kind opened outside stretches and
  // not closed yet, and the tokens since the last directive.
  long open_outside[3] = {0, 0, 0};
  int since_directive = 2;
};

// The text with a NUL past its end, so that looking one or two bytes ahead
// needs no bounds check: a NUL is no byte that any rule below continues on.
class Scanner {
 public:
  Scanner(std::string_view text, const std::string& path, bool data_runs, bool stretches)
      : text_(text), path_(path), data_runs_(data_runs), stretches_(data_runs && stretches) {}

  std::vector<Token> run(RunsLeftOpen* runs);

  // The tokens that start from `p` up to `limit`, from `state` on, added to
  // the tokens; returns where the loop stopped (past `limit` when a token
  // runs on over it).
  std::size_t scan(std::size_t p, std::size_t limit, ScanState& state);
  std::vector<Token>& tokens() { return tokens_; }

 private:
  // The byte at `at`, or NUL past the end.
  char at(std::size_t at) const { return at < text_.size() ? text_[at] : '\0'; }
  bool done(std::size_t at) const { return at >= text_.size(); }

  std::size_t scan_number(std::size_t p) const {
    while (!done(p) && is_digit(text_[p]))
      ++p;
    if (at(p) == '.' && !is_word_start(at(p + 1))) {
      ++p;
      while (!done(p) && is_digit(text_[p]))
        ++p;
    }
    if ((at(p) == 'e' || at(p) == 'E') &&
        (is_digit(at(p + 1)) || ((at(p + 1) == '+' || at(p + 1) == '-') && is_digit(at(p + 2))))) {
      p += 2;
      while (!done(p) && is_digit(text_[p]))
        ++p;
    }
    return p;
  }

  bool starts_number(std::size_t p) const {
    return is_digit(at(p)) || (at(p) == '.' && is_digit(at(p + 1)));
  }

  // A one-byte token that a data run may hold: as the plain tokenizer reads
  // it, one punctuation byte on its own.
  bool is_data_punct(std::size_t p) const {
    if (done(p)) return false;
    const char c = text_[p];
    if (c == ',' || c == '-' || c == '+') return true;
    return (c == '<' || c == '>') && at(p + 1) != '=';
  }

  // The data run from `p`, as one token; `p` as it was when there is none.
  // It ends before the blanks that follow its last number or punctuation,
  // so that the gap after it is read as any other.
  std::size_t data_run(std::size_t p) {
    // Most tokens have none after them: told by the next byte, inline.
    std::size_t q = p;
    while (q < text_.size() && is_space(text_[q]))
      ++q;
    if (q >= text_.size() || !kMayStartData[static_cast<unsigned char>(text_[q])]) return p;
    return data_run_from(p, q);
  }

  // The same, `q` being the first byte from `p` that is no blank or line end.
  std::size_t data_run_from(std::size_t p, std::size_t q) {
    std::size_t last = p;
    bool started = false;
    std::size_t begin = 0;
    for (;;) {
      while (!done(q) && is_space(text_[q]))
        ++q;
      if (done(q)) break;
      const bool number = starts_number(q);
      if (!number && !is_data_punct(q)) break;
      if (!started) {
        started = true;
        begin = q;
      }
      q = number ? scan_number(q) : q + 1;
      last = q;
      q = skip_plain_data(q, last);
    }
    if (!started) return p;
    push(begin, last, TokenKind::kData);
    return last;
  }

  // From `q`, just after a token of a data run, past the bytes that the
  // loop above would take one token at a time with nothing to decide:
  // digits with dots before digits, blanks, line ends, `, + -`, and `< >`
  // not before `=`. Returns where a token last ended and another may begin
  // (after a blank or a punctuation byte), so that the loop goes on there
  // as if it had come that far itself; `last` is the end of the run so far.
  std::size_t skip_plain_data(std::size_t q, std::size_t& last) const {
    const std::size_t r = plain_data_end(text_, q);
    // Back to the start of the number that was cut short, if any: the
    // token loop reads it whole.
    std::size_t resume = r;
    while (resume > q && (is_digit(text_[resume - 1]) || text_[resume - 1] == '.'))
      --resume;
    if (resume == q) return q;
    std::size_t end = resume;
    while (is_space(text_[end - 1]))
      --end;
    last = std::max(last, end);
    return resume;
  }

  // The stretch from `p`, as one token; `p` as it was when there is none.
  // It ends before the blanks, line ends and comments in front of the next
  // `#` (a directive, or a lone `#` the token loop reads) or the text's end.
  // Its brackets are not counted: the depths are only compared within a
  // value being read, from where it starts, and no stretch is made there.
  std::size_t stretch(std::size_t p) {
    constexpr std::size_t kNone = SIZE_MAX;
    std::size_t first = kNone, last = p;
    // Between two stops there are only tokens that nothing reads one by one,
    // and the gaps between them.
    auto tokens_between = [&](std::size_t from, std::size_t to) {
      std::size_t end = to;
      while (end > from && is_space(text_[end - 1]))
        --end;
      if (end == from) return;
      if (first == kNone) {
        first = from;
        while (is_space(text_[first]))
          ++first;
      }
      last = end;
    };
    std::size_t q = p;
    for (;;) {
      const std::size_t stop = stretch_stop(text_, q);
      tokens_between(q, stop);
      if (done(stop) || text_[stop] == '#') break;
      q = stop;
      if (text_[q] == '"') {
        q = string_end(q);
        if (first == kNone) first = stop;
        last = q;
      } else if (at(q + 1) == '/') {
        while (q < text_.size() && text_[q] != '\n' && text_[q] != '\r')
          ++q;
      } else if (at(q + 1) == '*') {
        q = comment_end(q);
      } else {
        ++q;
        if (first == kNone) first = stop;
        last = q;
      }
    }
    if (first == kNone) return p;
    push(first, last, TokenKind::kStretch);
    return last;
  }

  // One past the string whose opening quote is at `open`.
  std::size_t string_end(std::size_t open) const {
    std::size_t p = open + 1;
    for (;;) {
      if (done(p)) throw error(open, "unterminated string");
      const char d = text_[p++];
      if (d == '"') return p;
      if (d == '\\' && !done(p)) ++p;
    }
  }

  // One past the comment `/* */` at `p`, nested ones counted.
  std::size_t comment_end(std::size_t p) const {
    const std::size_t begin = p;
    int depth_of_comment = 0;
    do {
      if (done(p)) throw error(begin, "unterminated comment");
      if (text_[p] == '/' && at(p + 1) == '*') {
        ++depth_of_comment;
        p += 2;
      } else if (text_[p] == '*' && at(p + 1) == '/') {
        --depth_of_comment;
        p += 2;
      } else {
        ++p;
      }
    } while (depth_of_comment > 0);
    return p;
  }

  // Offsets fit: the text is at most kMaxTokenOffset bytes.
  void push(std::size_t begin, std::size_t end, TokenKind kind) {
    Token& token = tokens_.emplace_back();
    token.begin = static_cast<std::uint32_t>(begin);
    token.end = static_cast<std::uint32_t>(end);
    token.kind = kind;
  }

  BundleError error(std::size_t begin, const std::string& message) const {
    const Position where = position_of(text_, static_cast<std::uint32_t>(begin));
    return BundleError(path_, static_cast<int>(where.line), static_cast<int>(where.column),
                       message);
  }

  std::string_view text_;
  const std::string& path_;
  const bool data_runs_;
  const bool stretches_;
  std::vector<Token> tokens_;
};

std::vector<Token> Scanner::run(RunsLeftOpen* runs) {
  if (text_.size() > kMaxTokenOffset) throw error(0, "file too large");
  ScanState state;
  scan(0, text_.size(), state);
  if (runs) *runs = {state.include_in_zone, state.zone && state.shape != kTextureAfter};
  return std::move(tokens_);
}

std::size_t Scanner::scan(std::size_t p, std::size_t limit, ScanState& state) {
  const std::size_t size = text_.size();
  // A run may also follow any token but a directive where no definition's
  // value is being read: only a #declare or #local value is parsed token by
  // token (definitions.cc), from its directive up to a `;`, a directive or a
  // closing bracket met with every bracket opened since then closed. Inside
  // that stretch, the zone, only runs after a `{` are made.
  // Held in locals while the loop runs, where the compiler keeps them in
  // registers, and handed back at the end.
  ScanState held = state;
  bool zone = held.zone;
  long* const depth = held.depth;
  long* const zone_depth = held.zone_depth;
  bool include_in_zone = held.include_in_zone;
  bool plain_word_before = held.plain_word_before;
  Shape shape = held.shape;
  bool texture = held.texture;
  long* const open_outside = held.open_outside;
  int since_directive = held.since_directive;
  auto at_zone_level = [&] {
    return depth[0] == zone_depth[0] && depth[1] == zone_depth[1] && depth[2] == zone_depth[2];
  };
  while (p < limit) {
    const char c = text_[p];
    const std::uint8_t cls = class_of(c);
    if (cls & (kBlankClass | kLineEndClass)) {
      ++p;
      continue;
    }
    const std::size_t begin = p;
    TokenKind kind;
    if (cls & kWordStartClass) {
      kind = TokenKind::kIdentifier;
      p = word_end(text_, p + 1);
    } else if (cls & kDigitClass) {
      kind = TokenKind::kNumber;
      p = scan_number(p);
    } else if (c == '/' && at(p + 1) == '/') {
      while (p < size && text_[p] != '\n' && text_[p] != '\r')
        ++p;
      continue;
    } else if (c == '/' && at(p + 1) == '*') {
      p = comment_end(p);
      continue;
    } else if (c == '"') {
      kind = TokenKind::kString;
      p = string_end(p);
    } else if (c == '.' && is_digit(at(p + 1))) {
      kind = TokenKind::kNumber;
      p = scan_number(p);
    } else if (c == '#') {
      std::size_t ahead = p + 1;
      while (ahead < size && is_blank(text_[ahead]))
        ++ahead;
      if (ahead < size && is_word_start(text_[ahead])) {
        kind = TokenKind::kDirective;
        p = word_end(text_, ahead);
      } else {
        kind = TokenKind::kPunct;
        ++p;
      }
    } else if ((c == '<' || c == '>' || c == '!') && at(p + 1) == '=') {
      kind = TokenKind::kPunct;
      p += 2;
    } else {
      kind = kPuncts[static_cast<unsigned char>(c)] ? TokenKind::kPunct : TokenKind::kOther;
      ++p;
    }
    push(begin, p, kind);
    if (!data_runs_) continue;
    const std::string_view token = text_.substr(begin, p - begin);
    const bool level = zone && at_zone_level();
    bool close = false;
    // The shape `#declare Name[...] = word { ... }`: the value ends at the
    // brace that closes its group (layered textures may follow a texture).
    switch (zone ? shape : kOther) {
      case kName:
        shape = kind == TokenKind::kIdentifier ? kAfterName : kOther;
        break;
      case kAfterName:
        if (level && token == "=") {
          shape = kValueStart;
        } else if (level && token != "[" && token != "]") {
          shape = kOther;
        }
        break;
      case kValueStart:
        shape = kind == TokenKind::kIdentifier && token != "array" ? kValueWord : kOther;
        texture = token == "texture";
        break;
      case kValueWord:
        shape = token == "{" ? kValueGroup : kOther;
        break;
      case kValueGroup:
        if (token == "}" && depth[0] == zone_depth[0] && depth[1] == zone_depth[1] &&
            depth[2] == zone_depth[2] + 1) {
          shape = texture ? kTextureAfter : kOther;
          close = !texture;
        }
        break;
      case kTextureAfter:
        if (token == "texture") {
          shape = kValueWord;
        } else {
          zone = false;
        }
        break;
      case kOther:
        break;
    }
    if (kind == TokenKind::kIdentifier) {
      // Two words in a row, neither a colour word, end a value: the first
      // completes an operand, and the second neither joins nor continues it.
      const bool plain = !zone || !is_color_word(token);
      if (zone && plain && plain_word_before && at_zone_level()) zone = false;
      plain_word_before = plain;
    } else {
      plain_word_before = false;
    }
    if (kind == TokenKind::kDirective) {
      since_directive = 0;
      const std::string_view word = directive_word(token);
      if (zone && (word == "include" || at_zone_level())) {
        // An include's tokens stand in the stream where its directive was:
        // a value being read runs on into them, which one file alone cannot
        // follow.
        include_in_zone |= word == "include";
        zone = false;
      }
      // A definition inside a value being read stays inside its zone.
      if ((word == "declare" || word == "local") && !zone) {
        zone = true;
        shape = kName;
        std::copy(depth, depth + 3, zone_depth);
      }
      continue;
    }
    if (kind == TokenKind::kPunct && p - begin == 1) {
      const int bracket = bracket_of(c);
      if (bracket >= 3) {
        if (zone && at_zone_level()) zone = false;
        --depth[bracket - 3];
        if (open_outside[bracket - 3] > 0) --open_outside[bracket - 3];
      } else if (bracket >= 0) {
        ++depth[bracket];
        ++open_outside[bracket];
      } else if (c == ';' && zone && at_zone_level()) {
        zone = false;
      }
    }
    if (close) zone = false;
    if (since_directive < 2) ++since_directive;
    // After the brace that closes a value's group, the token after it is
    // read too (for a `;`): no stretch starts there.
    if (stretches_ && !zone && !close && since_directive == 2 && open_outside[0] == 0 &&
        open_outside[1] == 0 && open_outside[2] == 0) {
      const std::size_t end = stretch(p);
      if (end != p) {
        p = end;
        continue;
      }
    }
    if (c == '{' || !zone) p = data_run(p);
  }
  held.zone = zone;
  held.include_in_zone = include_in_zone;
  held.plain_word_before = plain_word_before;
  held.shape = shape;
  held.texture = texture;
  held.since_directive = since_directive;
  state = held;
  return p;
}

}  // namespace

namespace {

// Where the pieces of `text` start: 0, then for each further piece the
// first directive at a line start within a short way after its share's
// start, where there is one.
std::vector<std::size_t> piece_starts(std::string_view text, const TokenSplit& split) {
  const std::size_t size = text.size();
  std::vector<std::size_t> starts{0};
  const std::size_t shares = size / std::max<std::size_t>(split.piece_bytes, 1);
  if (shares < 2) return starts;
  const std::size_t most = split.pieces != 0 ? split.pieces : pieces_for_cpus();
  const std::size_t count = std::min(most, shares);
  // A text without directives at line starts (a mesh's data) is searched
  // only a short way for each piece, and for a `#`, which it seldom holds.
  constexpr std::size_t kSearch = 64 << 10;
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t from = std::max(k * (size / count), starts.back() + 1);
    const std::size_t to = std::min(size, from + kSearch);
    for (std::size_t at = from; at < to;) {
      const std::size_t found = text.substr(at, to - at).find('#');
      if (found == std::string_view::npos) break;
      const std::size_t hash = at + found;
      std::size_t word = hash + 1;
      while (word < size && is_blank(text[word]))
        ++word;
      if (text[hash - 1] == '\n' && word < size && is_word_start(text[word])) {
        starts.push_back(hash);
        break;
      }
      at = hash + 1;
    }
  }
  return starts;
}

bool outside_everything(const ScanState& state) {
  return !state.zone && state.open_outside[0] == 0 && state.open_outside[1] == 0 &&
         state.open_outside[2] == 0;
}

}  // namespace

namespace {

void add_tags(std::string_view text, const Token* tokens, std::size_t count, TokenTags& tags) {
  tags.reserve(tags.size() + count);
  for (std::size_t k = 0; k < count; ++k)
    tags.push_back(tag_of(text, tokens[k]));
}

}  // namespace

std::vector<Token> tokenize(std::string_view text, const std::string& path, bool data_runs,
                            RunsLeftOpen* runs, bool stretches, const TokenSplit& split,
                            TokenTags* tags) {
  const std::vector<std::size_t> starts =
      text.size() > kMaxTokenOffset ? std::vector<std::size_t>{0} : piece_starts(text, split);
  if (starts.size() == 1) {
    std::vector<Token> tokens = Scanner(text, path, data_runs, stretches).run(runs);
    if (tags) {
      tags->clear();
      add_tags(text, tokens.data(), tokens.size(), *tags);
    }
    return tokens;
  }
  // Each piece from the state a file has at its start: outside every value
  // and bracket, as it is at a directive after which nothing is open. The
  // depths of brackets are compared only with those at a value's start,
  // which the piece then sees itself.
  struct Piece {
    std::vector<Token> tokens;
    TokenTags tags;  // made here while the piece's text is in this CPU's caches
    ScanState state;
    std::size_t end = 0;
    std::exception_ptr failure;  // raised only if the piece is taken as read
  };
  std::vector<Piece> pieces(starts.size());
  run_pieces(pieces.size(), [&](std::size_t k) {
    Piece& piece = pieces[k];
    try {
      Scanner scanner(text, path, data_runs, stretches);
      piece.end =
          scanner.scan(starts[k], k + 1 < starts.size() ? starts[k + 1] : text.size(), piece.state);
      piece.tokens = std::move(scanner.tokens());
      if (tags) add_tags(text, piece.tokens.data(), piece.tokens.size(), piece.tags);
    } catch (...) {
      piece.failure = std::current_exception();
    }
  });
  // Room for every piece's tokens at once: each time a big vector grows,
  // the pages of its new home are touched for the first time.
  std::size_t total = 0;
  for (const Piece& piece : pieces)
    total += piece.tokens.size();
  std::vector<Token> tokens;
  tokens.reserve(total);
  if (tags) {
    tags->clear();
    tags->reserve(total);
  }
  ScanState state;
  bool include_in_zone = false;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Piece& piece = pieces[k];
    if (k > 0 && (pieces[k - 1].end != starts[k] || !outside_everything(state))) {
      // Read on from where the piece before ended, as one reading would.
      Scanner scanner(text, path, data_runs, stretches);
      const std::size_t taken = tokens.size();
      scanner.tokens() = std::move(tokens);
      scanner.scan(pieces[k - 1].end, text.size(), state);
      tokens = std::move(scanner.tokens());
      if (tags) add_tags(text, tokens.data() + taken, tokens.size() - taken, *tags);
      include_in_zone |= state.include_in_zone;
      break;
    }
    if (piece.failure) std::rethrow_exception(piece.failure);
    tokens.insert(tokens.end(), piece.tokens.begin(), piece.tokens.end());
    std::vector<Token>().swap(piece.tokens);
    if (tags) tags->insert(tags->end(), piece.tags.begin(), piece.tags.end());
    TokenTags().swap(piece.tags);
    state = piece.state;
    include_in_zone |= state.include_in_zone;
  }
  if (runs) *runs = {include_in_zone, state.zone && state.shape != kTextureAfter};
  return tokens;
}

std::vector<Token> stretch_tokens(std::string_view text, const Token& stretch) {
  static const std::string kPath = "stretch";
  // A stretch holds whole tokens and no directive: read alone, it gives
  // the tokens it was made of, and no error.
  std::vector<Token> tokens =
      tokenize(text.substr(stretch.begin, stretch.end - stretch.begin), kPath, true);
  for (Token& token : tokens) {
    token.begin += stretch.begin;
    token.end += stretch.begin;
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

bool is_color_word(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "color",  "colour", "rgb",   "rgbf", "rgbt",   "rgbft",    "srgb", "srgbf", "srgbt",
      "srgbft", "red",    "green", "blue", "filter", "transmit", "gray", "grey"};
  // Most words are none of these: their length or first letter tells.
  if (word.size() < 3 || word.size() > 8) return false;
  switch (word[0]) {
    case 'b':
    case 'c':
    case 'f':
    case 'g':
    case 'r':
    case 's':
    case 't':
      break;
    default:
      return false;
  }
  for (const std::string_view known : kWords)
    if (word == known) return true;
  return false;
}

TokenTag tag_of(std::string_view text, const Token& token) {
  switch (token.kind) {
    case TokenKind::kStretch:
      return TokenTag::kStretch;
    case TokenKind::kPunct: {
      const int bracket = token.end - token.begin == 1 ? bracket_of(text[token.begin]) : -1;
      return bracket < 0 ? TokenTag::kNone
                         : static_cast<TokenTag>(static_cast<int>(TokenTag::kBracket) + bracket);
    }
    case TokenKind::kDirective:
      break;
    default:
      return TokenTag::kNone;
  }
  static constexpr std::pair<std::string_view, TokenTag> kWords[] = {
      {"macro", TokenTag::kMacro},     {"if", TokenTag::kIf},
      {"ifdef", TokenTag::kIfdef},     {"ifndef", TokenTag::kIfndef},
      {"while", TokenTag::kWhile},     {"switch", TokenTag::kSwitch},
      {"for", TokenTag::kFor},         {"end", TokenTag::kEnd},
      {"fopen", TokenTag::kFopen},     {"include", TokenTag::kInclude},
      {"declare", TokenTag::kDeclare}, {"local", TokenTag::kLocal}};
  const std::string_view word = directive_word(text.substr(token.begin, token.end - token.begin));
  for (const auto& [known, tag] : kWords)
    if (word == known) return tag;
  return TokenTag::kDirective;
}

std::string_view directive_word(std::string_view token_text) {
  std::size_t at = 1;
  while (at < token_text.size() && is_blank(token_text[at]))
    ++at;
  return token_text.substr(at);
}

GapPiece next_gap_piece(std::string_view gap, std::size_t& at) {
  const auto opens = [&](std::size_t i, char second) {
    return i + 1 < gap.size() && gap[i] == '/' && gap[i + 1] == second;
  };
  const std::size_t begin = at;
  GapPiece::Kind kind;
  if (gap[at] == '\r' || gap[at] == '\n') {
    kind = GapPiece::kLineEnd;
    at += (gap[at] == '\r' && at + 1 < gap.size() && gap[at + 1] == '\n') ? 2 : 1;
  } else if (opens(at, '/')) {
    kind = GapPiece::kComment;
    while (at < gap.size() && gap[at] != '\r' && gap[at] != '\n')
      ++at;
  } else if (opens(at, '*')) {
    kind = GapPiece::kComment;
    int depth = 0;
    do {
      if (opens(at, '*')) {
        ++depth;
        at += 2;
      } else if (at + 1 < gap.size() && gap[at] == '*' && gap[at + 1] == '/') {
        --depth;
        at += 2;
      } else {
        ++at;
      }
    } while (depth > 0 && at < gap.size());
  } else {
    kind = GapPiece::kBlank;
    while (at < gap.size() && gap[at] != '\r' && gap[at] != '\n' && !opens(at, '/') &&
           !opens(at, '*'))
      ++at;
  }
  return {kind, gap.substr(begin, at - begin)};
}

std::vector<GapPiece> split_gap(std::string_view gap) {
  std::vector<GapPiece> pieces;
  for (std::size_t at = 0; at < gap.size();)
    pieces.push_back(next_gap_piece(gap, at));
  return pieces;
}

}  // namespace skev::bundle
