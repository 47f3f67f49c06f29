// A light reading of the scene language, enough for the report's warnings:
// which bytes of a line are code rather than comment or string, where the
// identifiers and directives stand, and how braces and directive blocks
// nest. It never decides what skev keeps; that is skev's own code.
#ifndef SKEV_REPORT_POV_CODE_H_
#define SKEV_REPORT_POV_CODE_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>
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
  friend bool operator==(const CodeReader&, const CodeReader&) = default;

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
// a line without '#' holds no directive; kLineFeed: it holds an LF;
// kCapital: it holds a capital letter, as most declared names do.
enum LineTrait : std::uint8_t {
  kTelling = 1,
  kSlash = 2,
  kQuote = 4,
  kHash = 8,
  kLineFeed = 16,
  kCapital = 32
};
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

// for_each_identifier for code that holds no '#' and no quote, as a scene
// line mostly is, reading its runs of identifier bytes sixteen bytes a step.
// With `kCapitalsFirst`, for a reader that wants only the identifiers that
// begin with a capital letter, it may leave the others out. The code may
// be many lines, each ended by CR LF and holding no CR itself: a `visit`
// that takes a third argument is told how many CRs stand before the
// identifier, that is the index of its line.
// `readable` bytes after the code may be read (and are not looked at).
template <bool kCapitalsFirst = false, typename Visit>
void for_each_identifier_in_plain_code(TextView code, Visit&& visit, std::size_t readable = 0);

// Of each 64 bytes, as bits: the identifier bytes, the digits, and the
// bytes a wanted identifier's run may start with (with `capitals`, the
// capital letters and 'e', whose run may be a number's exponent and so
// decide how the run after it is read; else every byte).
struct IdentifierMasks {
  std::uint64_t word, digit, start, cr;
  std::size_t crs;  // how many
};
// The masks of up to kMaskWindows windows of 64 bytes from `p`, of which
// `size` bytes are the text's; bytes past them count as blanks, and the
// `readable` bytes after them may be read. One call makes many windows, so
// that its constants and the call cost little a byte.
inline constexpr std::size_t kMaskWindows = 8;
void identifier_masks(const char* p, std::size_t size, std::size_t readable, bool capitals,
                      IdentifierMasks (&masks)[kMaskWindows]);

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

// The bits set in `x`, in a few instructions on any processor: without
// the population-count instruction the library call costs far more.
inline std::size_t bits_set(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<std::size_t>((x * 0x0101010101010101u) >> 56);
}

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

template <bool kCapitalsFirst, typename Visit>
void for_each_identifier_in_plain_code(TextView code, Visit&& visit, std::size_t readable) {
  std::size_t lines = 0;  // CRs before the identifier being visited
#if defined(__SSE2__)
  // Every identifier lies in a run of identifier bytes (letters, digits,
  // '_'). A run that starts with a letter or '_' is one, unless a number
  // takes its 'e' as an exponent ("1.e5"); one that starts with a digit is
  // a number, then an exponent, then perhaps an identifier ("2x", "1e5x"),
  // so only the runs that start with a digit and hold a letter or '_' are
  // read. `exponent_at` is where a run of exponent digits starts after a
  // sign ("1e-5").
  const char* p = code.data();
  const std::size_t n = code.size();
  const std::uint8_t* classes = identifier_byte_classes();
  const auto is_digit = [&](std::size_t at) {
    return static_cast<unsigned char>(p[at] - '0') < 10;
  };
  const auto is_word = [&](std::size_t at) {
    return (classes[static_cast<unsigned char>(p[at])] & kWordByte) != 0;
  };
  std::size_t exponent_at = TextView::npos;
  // The first byte after the exponent that begins at `e`, or `e` when the
  // 'e' begins none.
  const auto after_exponent = [&](std::size_t e, std::size_t end) {
    if (e + 1 < end && is_digit(e + 1)) {
      std::size_t k = e + 1;
      while (k < end && is_digit(k))
        ++k;
      return k;
    }
    if (e + 1 == end && end + 1 < n && (p[end] == '+' || p[end] == '-') && is_digit(end + 1)) {
      exponent_at = end + 1;
      return end;
    }
    return e;
  };
  // Whether a number goes on up to `at` through the dots before it: the
  // run before them is all digits and no exponent's.
  const auto number_runs_to = [&](std::size_t at) {
    std::size_t gap = at;
    while (gap > 0 && p[gap - 1] == '.')
      --gap;
    if (gap == at || gap == 0 || !is_digit(gap - 1)) return false;
    std::size_t run = gap - 1;
    while (run > 0 && is_word(run - 1))
      --run;
    for (std::size_t i = run; i < gap; ++i)
      if (!is_digit(i)) return false;
    return run != exponent_at;
  };
  // A run [start, end) whose first byte that is not a digit is at `k`.
  const auto take_run = [&](std::size_t start, std::size_t k, std::size_t end) {
    std::size_t from = k;
    if (k > start) {
      if (start != exponent_at && k < end && (p[k] == 'e' || p[k] == 'E'))
        from = after_exponent(k, end);
    } else if ((p[start] == 'e' || p[start] == 'E') && number_runs_to(start)) {
      from = after_exponent(start, end);
    }
    if (from >= end) return;
    if constexpr (std::is_invocable_v<Visit, std::size_t, TextView, std::size_t>) {
      visit(from, code.substr(from, end - from), lines);
    } else {
      visit(from, code.substr(from, end - from));
    }
  };
  bool word_before = false;  // the byte before the window is an identifier byte
  IdentifierMasks masks[kMaskWindows];
  std::size_t lines_before = 0;  // CRs before the window
  for (std::size_t base = 0; base < n; base += 64) {
    const std::size_t window = (base / 64) % kMaskWindows;
    if (window == 0) identifier_masks(p + base, n - base, readable, kCapitalsFirst, masks);
    const std::uint64_t word = masks[window].word, digit = masks[window].digit;
    const std::uint64_t wanted_start = masks[window].start;
    const std::uint64_t starts = word & ~((word << 1) | (word_before ? 1u : 0u));
    word_before = (word >> 63) != 0;
    // The runs to read: those that start with a letter or '_', and those
    // that start with a digit and hold one after a digit, or that run on
    // into the next window (its runs' starts are this window's business).
    const auto start_of = [&](unsigned bit) -> int {
      const std::uint64_t below = starts & (~std::uint64_t{0} >> (63 - bit));
      return below != 0 ? 63 - __builtin_clzll(below) : -1;
    };
    std::uint64_t read = starts & ~digit & wanted_start;
    for (std::uint64_t after_digit = word & ~digit & (digit << 1); after_digit != 0;
         after_digit &= after_digit - 1) {
      const int start = start_of(static_cast<unsigned>(__builtin_ctzll(after_digit)));
      if (start >= 0) read |= std::uint64_t{1} << start;
    }
    // The next window's masks, when this chunk holds them, tell where a run
    // that runs on into it ends, and whether it holds a letter there.
    const bool next_known = window + 1 < kMaskWindows && base + 64 < n;
    const std::uint64_t next_ends = next_known ? ~masks[window + 1].word : 0;
    if (word_before) {
      // A run that starts with a digit may hold a letter past the window,
      // where the next window does not look for it.
      const int start = start_of(63);
      const std::uint64_t carried = next_ends != 0 ? (next_ends - 1) & ~next_ends : 0;
      if (start >= 0 && ((digit >> start) & 1) != 0 &&
          (next_ends == 0 || (carried & ~masks[window + 1].digit) != 0))
        read |= std::uint64_t{1} << start;
    }
    while (read != 0) {
      const auto offset = static_cast<unsigned>(__builtin_ctzll(read));
      read &= read - 1;
      const std::uint64_t from_here = ~std::uint64_t{0} << offset;
      const std::uint64_t after = ~word & from_here;
      std::size_t end = base + (after != 0 ? __builtin_ctzll(after) : 64);
      if (after == 0) {
        if (next_ends != 0) {
          end += static_cast<std::size_t>(__builtin_ctzll(next_ends));
        } else {
          while (end < n && is_word(end))
            ++end;
        }
      }
      std::size_t k = base + offset;
      if ((digit >> offset) & 1) {
        const std::uint64_t not_digit = ~digit & from_here;
        k = base + (not_digit != 0 ? __builtin_ctzll(not_digit) : 64);
        while (k < end && is_digit(k))
          ++k;
      }
      lines = lines_before + bits_set(masks[window].cr & ~from_here);
      take_run(base + offset, k, end);
    }
    lines_before += masks[window].crs;
  }
#else
  (void)readable;
  if constexpr (std::is_invocable_v<Visit, std::size_t, TextView, std::size_t>) {
    std::size_t counted = 0;
    for_each_identifier(code, [&](std::size_t position, TextView identifier) {
      for (; counted < position; ++counted)
        lines += code[counted] == '\r';
      visit(position, identifier, lines);
    });
  } else {
    for_each_identifier(code, visit);
  }
#endif
}

}  // namespace skev::report

#endif  // SKEV_REPORT_POV_CODE_H_
