/*
 * Reads scene-language text byte by byte in two stages: CodeReader blanks comments and string
 * contents, then the tokenizers cut what is left into tokens, whose braces and directives Nesting
 * and DirectiveStack follow. CodeReader carries its comment depth from line to line, so lines must
 * reach it in file order. The scalar byte tests share one lookup table, which the vector paths
 * restate as arithmetic or as tables of half bytes, so a change to a byte class has to be made in
 * each of them. identifier_masks serves the header's fast identifier scan with 64-byte windows
 * turned into bit masks.
 */
#include "report/pov_code.h"

#include <algorithm>
#include <cstring>

#include "text/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skev::report {

// Looks at bytes only, so a reserved word of the language passes too; an empty text and one such
// as "2x" fail on the first test.
bool is_identifier(TextView text) {
  if (text.empty() || !is_identifier_start(static_cast<unsigned char>(text.front()))) return false;
  for (char c : text)
    if (!is_identifier_byte(static_cast<unsigned char>(c))) return false;
  return true;
}

namespace {

// One entry for each byte value, so a test is a single load. Index it with an unsigned char: a
// plain char may be negative for bytes from 0x80.
struct ByteClasses {
  bool telling[256] = {};  // may matter outside a comment
  bool opening[256] = {};  // may open a comment or a string
  bool blank[256] = {};
  bool digit[256] = {};
  bool word[256] = {};      // may stand in an identifier
  bool starting[256] = {};  // may start an identifier, number, directive or string
  std::uint8_t traits[256] = {};
  std::uint8_t identifying[256] = {};  // kWordByte, kDigitByte, kStartingByte
  ByteClasses() {
    for (int c = 0; c < 256; ++c) {
      telling[c] = is_identifier_start(static_cast<unsigned char>(c));
      digit[c] = c >= '0' && c <= '9';
      word[c] = is_identifier_byte(static_cast<unsigned char>(c));
    }
    // A '.' is included because ".5" is a number. Bytes outside this class, such as ',' or '<',
    // can be passed over without looking at what follows them.
    for (int c = 0; c < 256; ++c)
      starting[c] = word[c] || c == '.' || c == '#' || c == '"';
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'})
      blank[c] = true;
    for (unsigned char c : {'/', '#', '"', '{', '}'})
      telling[c] = true;
    opening[static_cast<unsigned char>('/')] = opening[static_cast<unsigned char>('"')] = true;
    // This assigns whole entries, so it must come after the last change to `telling` and before
    // the lines that or further bits in. '/' ends up as kTelling | kSlash.
    for (int c = 0; c < 256; ++c)
      traits[c] = telling[c] ? kTelling : 0;
    traits[static_cast<unsigned char>('/')] |= kSlash;
    traits[static_cast<unsigned char>('"')] |= kQuote;
    traits[static_cast<unsigned char>('#')] |= kHash;
    traits[static_cast<unsigned char>('\n')] |= kLineFeed;
    for (int c = 'A'; c <= 'Z'; ++c)
      traits[c] |= kCapital;
    // Packs three of the tables into one byte, so that the header's scanners can test several
    // classes with one load. A digit has all three bits, a letter only kWordByte and
    // kStartingByte.
    for (int c = 0; c < 256; ++c)
      identifying[c] =
          static_cast<std::uint8_t>((word[c] ? kWordByte : 0) | (digit[c] ? kDigitByte : 0) |
                                    (starting[c] ? kStartingByte : 0));
  }
};
// Built during static initialization, so static initializers in other source files must not rely
// on it.
const ByteClasses kByteClasses;

}  // namespace

bool inert_line(TextView line, bool in_comment) {
  if (in_comment) return line.find('/') == TextView::npos;
  const bool* telling = kByteClasses.telling;
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  std::size_t i = 0;
  // Eight bytes a test: a generated mesh is mostly such lines.
  for (; i + 8 <= n; i += 8) {
    // The bitwise or joins the eight lookups without a branch between them, leaving one jump per
    // eight bytes.
    if (telling[p[i]] | telling[p[i + 1]] | telling[p[i + 2]] | telling[p[i + 3]] |
        telling[p[i + 4]] | telling[p[i + 5]] | telling[p[i + 6]] | telling[p[i + 7]])
      return false;
  }
  for (; i < n; ++i)
    if (telling[p[i]]) return false;
  return true;
}

// Ors the table entries of the bytes, so an empty line has no traits. A trait added to the table
// needs its vector counterpart in line_traits, or the answer would depend on the line's length.
std::uint8_t line_traits_plain(TextView line) {
  std::uint8_t traits = 0;
  for (char c : line)
    traits |= kByteClasses.traits[static_cast<unsigned char>(c)];
  return traits;
}

std::uint8_t line_traits(TextView line) {
#if defined(__SSE2__)
  const std::size_t n = line.size();
  // The overlapping last step needs sixteen bytes to stand on; with fewer, n - 16 would wrap
  // around.
  if (n < 16) return line_traits_plain(line);
  // Sixteen bytes a step, the last step on the line's last sixteen bytes:
  // bytes read twice change nothing in an or.
  const char* p = line.data();
  const __m128i slash = _mm_set1_epi8('/'), quote = _mm_set1_epi8('"'), hash = _mm_set1_epi8('#');
  const __m128i underscore = _mm_set1_epi8('_'), open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}'), lower = _mm_set1_epi8(0x20);
  const __m128i a = _mm_set1_epi8('a'), letters = _mm_set1_epi8(25);
  const __m128i line_feed = _mm_set1_epi8('\n');
  __m128i telling = _mm_setzero_si128(), slashes = telling, quotes = telling, hashes = telling;
  __m128i line_feeds = telling, capitals = telling;
  const __m128i capital_a = _mm_set1_epi8('A');
  for (std::size_t i = 0;; i += 16) {
    // For n = 20 the steps start at 0 and 4: the second would start at 16 and pass the end, so it
    // moves back and rereads bytes 4 to 15.
    const std::size_t at = i + 16 <= n ? i : n - 16;
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    // A letter is a byte whose lower case lies in 'a' to 'z'.
    const __m128i offset = _mm_sub_epi8(_mm_or_si128(block, lower), a);
    // SSE2 has no unsigned byte comparison, so "offset <= 25" is written as min(offset, 25) ==
    // offset. '[' gives 26 and '@' wraps to 255, so both fail, as do bytes from 0x80.
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(offset, letters), offset);
    const __m128i s = _mm_cmpeq_epi8(block, slash), q = _mm_cmpeq_epi8(block, quote);
    const __m128i h = _mm_cmpeq_epi8(block, hash);
    slashes = _mm_or_si128(slashes, s);
    quotes = _mm_or_si128(quotes, q);
    hashes = _mm_or_si128(hashes, h);
    line_feeds = _mm_or_si128(line_feeds, _mm_cmpeq_epi8(block, line_feed));
    // The same range test without folding the case: 'a' lies 32 above 'A' and fails.
    const __m128i from_a = _mm_sub_epi8(block, capital_a);
    capitals = _mm_or_si128(capitals, _mm_cmpeq_epi8(_mm_min_epu8(from_a, letters), from_a));
    telling = _mm_or_si128(telling, _mm_or_si128(letter, _mm_cmpeq_epi8(block, underscore)));
    telling = _mm_or_si128(telling,
                           _mm_or_si128(_mm_cmpeq_epi8(block, open), _mm_cmpeq_epi8(block, close)));
    if (at + 16 >= n) break;
  }
  // These three were gathered for their own traits, so they join `telling` once here instead of in
  // every step.
  telling = _mm_or_si128(telling, _mm_or_si128(slashes, _mm_or_si128(quotes, hashes)));
  return static_cast<std::uint8_t>((_mm_movemask_epi8(telling) != 0 ? kTelling : 0) |
                                   (_mm_movemask_epi8(slashes) != 0 ? kSlash : 0) |
                                   (_mm_movemask_epi8(quotes) != 0 ? kQuote : 0) |
                                   (_mm_movemask_epi8(hashes) != 0 ? kHash : 0) |
                                   (_mm_movemask_epi8(line_feeds) != 0 ? kLineFeed : 0) |
                                   (_mm_movemask_epi8(capitals) != 0 ? kCapital : 0));
#else
  return line_traits_plain(line);
#endif
}

Text CodeReader::code_of(TextView line) {
  Text code;
  code_into(line, code);
  return code;
}

void CodeReader::code_into(TextView line, Text& code) {
  // Starting from a copy, the loop writes only the bytes that become blank, and each offset in
  // `code` stays the offset in `line`.
  code.assign(line);
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    if (comment_depth_ > 0) {
      if (line[i] == '*' && i + 1 < n && line[i + 1] == '/') {
        code[i] = code[i + 1] = kBlank;
        i += 2;
        --comment_depth_;
      } else if (line[i] == '/' && i + 1 < n && line[i + 1] == '*') {
        code[i] = code[i + 1] = kBlank;
        i += 2;
        ++comment_depth_;
      } else {
        code[i++] = kBlank;
      }
      continue;
    }
    // Code runs on unchanged up to the next byte that may open something.
    while (i < n && !kByteClasses.opening[static_cast<unsigned char>(line[i])])
      ++i;
    // The rest of the line is plain code and was already copied.
    if (i == n) break;
    if (line[i] == '/' && i + 1 < n && line[i + 1] == '/') {
      for (; i < n; ++i)
        code[i] = kBlank;
      break;
    }
    if (line[i] == '/' && i + 1 < n && line[i + 1] == '*') {
      code[i] = code[i + 1] = kBlank;
      i += 2;
      ++comment_depth_;
      continue;
    }
    if (line[i] == '"') {
      // A string ends at its closing quote or, unclosed, at the line end.
      ++i;
      while (i < n && line[i] != '"') {
        // A backslash is blanked together with the byte after it, so an escaped quote does not end
        // the string. As the last byte of the line it has no partner and is blanked alone.
        if (line[i] == '\\' && i + 1 < n) code[i++] = kBlank;
        code[i++] = kBlank;
      }
      if (i < n) ++i;
      continue;
    }
    // A '/' that opens no comment, such as a division, stays code.
    ++i;
  }
}

std::vector<Token> tokens_of(TextView code) {
  std::vector<Token> tokens;
  tokens_into(code, tokens);
  return tokens;
}

// Expects the output of CodeReader, not a raw line: it knows neither comments nor escaped quotes.
// for_each_identifier splits text by the same rules, so the two must be changed together.
void tokens_into(TextView code, std::vector<Token>& tokens) {
  tokens.clear();
  const std::size_t n = code.size();
  std::size_t i = 0;
  const ByteClasses& classes = kByteClasses;
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(code[at]); };
  // Checks the bound itself, so callers may ask about i + 1 or the end of the code.
  auto digit = [&](std::size_t at) { return at < n && classes.digit[byte(at)]; };
  while (i < n) {
    const unsigned char c = byte(i);
    if (classes.blank[c]) {
      ++i;
    } else if (classes.word[c] && !classes.digit[c]) {
      std::size_t j = i + 1;
      while (j < n && classes.word[byte(j)])
        ++j;
      tokens.push_back({Token::kIdentifier, i, code.substr(i, j - i)});
      i = j;
    } else if (digit(i) || (c == '.' && digit(i + 1))) {
      // Any mix of digits and dots counts as one number, "1.2.3" included, and no token is made of
      // it.
      while (digit(i) || (i < n && byte(i) == '.'))
        ++i;
      if (i < n && (byte(i) == 'e' || byte(i) == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (byte(j) == '+' || byte(j) == '-')) ++j;
        // The 'e' belongs to the number only when a digit follows, perhaps after a sign. "1e5x"
        // leaves the identifier "x", while in "2em" the number ends at 2 and "em" is the
        // identifier.
        if (digit(j)) {
          i = j;
          while (digit(i))
            ++i;
        }
      }
    } else if (c == '#') {
      std::size_t j = i + 1;
      while (j < n && (byte(j) == ' ' || byte(j) == '\t'))
        ++j;
      std::size_t k = j;
      while (k < n && is_identifier_byte(byte(k)))
        ++k;
      if (k > j) {
        // The position is that of the '#', but the text starts at the word: "#  declare" gives
        // position 0 and "declare".
        tokens.push_back({Token::kDirective, i, code.substr(j, k - j)});
        i = k;
      } else {
        tokens.push_back({Token::kPunctuation, i, code.substr(i, 1)});
        ++i;
      }
    } else if (c == '"') {
      // One token stands for the whole string and holds just its opening quote. The contents are
      // blanks by now, so the next quote is the closing one; without one the string takes the rest
      // of the code.
      tokens.push_back({Token::kString, i, code.substr(i, 1)});
      std::size_t j = i + 1;
      while (j < n && code[j] != '"')
        ++j;
      i = j < n ? j + 1 : n;
    } else {
      tokens.push_back({Token::kPunctuation, i, code.substr(i, 1)});
      ++i;
    }
  }
}

void identifiers_into(TextView code, std::vector<Token>& tokens) {
  tokens.clear();
  for_each_identifier(code, [&](std::size_t position, TextView identifier) {
    tokens.push_back({Token::kIdentifier, position, identifier});
  });
}

namespace {

// The masks of `windows` whole windows at `p` into masks[at...].
using MaskWindows = void (*)(const char* p, std::size_t windows, std::size_t at, bool capitals,
                             IdentifierMasks* masks);

#if defined(__SSE2__)
// Bit i of each mask stands for byte i of the window, put together from four blocks of sixteen. It
// reads 64 bytes per window whatever the text's length, so the caller must make sure they are
// readable.
void masks_sse2(const char* p, std::size_t windows, std::size_t at, bool capitals,
                IdentifierMasks* masks) {
  const __m128i zero_digit = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const __m128i lower = _mm_set1_epi8(0x20), a = _mm_set1_epi8('a');
  const __m128i letters = _mm_set1_epi8(25), underscore = _mm_set1_epi8('_');
  const __m128i capital_a = _mm_set1_epi8('A'), small_e = _mm_set1_epi8('e');
  const __m128i cr_byte = _mm_set1_epi8('\r');
  for (std::size_t w = 0; w < windows; ++w, ++at) {
    // Without `capitals` every bit of `start` is set, so that the scan's and with it rules out no
    // run.
    std::uint64_t word = 0, digit = 0, cr = 0, start = capitals ? 0 : ~std::uint64_t{0};
    for (int k = 0; k < 4; ++k) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * w + 16 * k));
      const __m128i digits = _mm_sub_epi8(block, zero_digit);
      const __m128i is_digit_byte = _mm_cmpeq_epi8(_mm_min_epu8(digits, nine), digits);
      const __m128i offset = _mm_sub_epi8(_mm_or_si128(block, lower), a);
      const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(offset, letters), offset);
      const __m128i any =
          _mm_or_si128(_mm_or_si128(is_digit_byte, letter), _mm_cmpeq_epi8(block, underscore));
      word |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(any))} << (16 * k);
      digit |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(is_digit_byte))}
               << (16 * k);
      cr |= std::uint64_t{static_cast<std::uint16_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(block, cr_byte)))}
            << (16 * k);
      if (capitals) {
        const __m128i from_a = _mm_sub_epi8(block, capital_a);
        const __m128i capital = _mm_cmpeq_epi8(_mm_min_epu8(from_a, letters), from_a);
        // The 'e' is kept because it can change how the next run is read. In "1.e-5E3" the number
        // ends at the 5 and "E3" is an identifier; with the "e" run passed over, "5E3" would look
        // like a number.
        const __m128i starting = _mm_or_si128(capital, _mm_cmpeq_epi8(block, small_e));
        start |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(starting))} << (16 * k);
      }
    }
    masks[at] = {word, digit, start, cr, bits_set(cr)};
  }
}
#else
// The same masks a byte at a time, for builds without SSE2; the header's scan relies on none of
// the versions differing.
void masks_plain(const char* p, std::size_t windows, std::size_t at, bool capitals,
                 IdentifierMasks* masks) {
  for (std::size_t w = 0; w < windows; ++w, ++at) {
    std::uint64_t word = 0, digit = 0, cr = 0, start = capitals ? 0 : ~std::uint64_t{0};
    for (int i = 0; i < 64; ++i) {
      const auto c = static_cast<unsigned char>(p[64 * w + i]);
      word |= std::uint64_t{is_identifier_byte(c)} << i;
      digit |= std::uint64_t{c >= '0' && c <= '9'} << i;
      cr |= std::uint64_t{c == '\r'} << i;
      if (capitals) start |= std::uint64_t{(c >= 'A' && c <= 'Z') || c == 'e'} << i;
    }
    masks[at] = {word, digit, start, cr, bits_set(cr)};
  }
}
#endif

#if defined(SKEV_WIDE_SCANS)
// Each byte's classes from two table lookups, one by its low half and one
// by its high half, whose bits are ANDed: each class below is a set of high
// halves by a set of low halves, and a byte's bit stands when both hold it.
// Bytes from 0x80 have high halves that no class holds.
constexpr std::uint8_t kLettersAToO = 0x01, kLettersPToZ = 0x02, kUnderscore = 0x04, kDigit = 0x08,
                       kCr = 0x10, kCapitalsAToO = 0x20, kCapitalsPToZ = 0x40, kSmallE = 0x80;
// Letters are split at 'O' and 'P' because their low halves differ. As one class, high halves 4
// and 5 would pair with all sixteen low halves and let '@' and '[' through.
constexpr std::uint8_t kWordClasses = kLettersAToO | kLettersPToZ | kUnderscore | kDigit;
constexpr std::uint8_t kStartClasses = kCapitalsAToO | kCapitalsPToZ | kSmallE;

// Example: 'e' is 0x65. low[5] holds both letter ranges, both capital ranges, the digits and
// kSmallE; high[6] holds kLettersAToO and kSmallE. Their and leaves those two, so it is a word
// byte and a possible start. For '5', 0x35, the same low[5] meets high[3] and leaves kDigit.
struct NibbleTables {
  std::uint8_t low[16] = {}, high[16] = {};
  constexpr NibbleTables() {
    for (int l = 0; l < 16; ++l) {
      if (l >= 1) low[l] |= kLettersAToO | kCapitalsAToO;
      if (l <= 10) low[l] |= kLettersPToZ | kCapitalsPToZ;
      if (l <= 9) low[l] |= kDigit;
      if (l == 15) low[l] |= kUnderscore;
      if (l == 13) low[l] |= kCr;
      if (l == 5) low[l] |= kSmallE;
    }
    high[0] = kCr;
    high[3] = kDigit;
    high[4] = kLettersAToO | kCapitalsAToO;
    high[5] = kLettersPToZ | kUnderscore | kCapitalsPToZ;
    high[6] = kLettersAToO | kSmallE;
    high[7] = kLettersPToZ;
  }
};
constexpr NibbleTables kNibbles;

SKEV_WIDE_TARGET void masks_avx2(const char* p, std::size_t windows, std::size_t at, bool capitals,
                                 IdentifierMasks* masks) {
  // The shuffle looks up within each 128-bit half separately, so both halves need a copy of the
  // table.
  const __m256i low_table =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibbles.low)));
  const __m256i high_table =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kNibbles.high)));
  const __m256i nibble = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
  const __m256i word_classes = _mm256_set1_epi8(static_cast<char>(kWordClasses));
  const __m256i start_classes = _mm256_set1_epi8(static_cast<char>(kStartClasses));
  const auto bits = [](__m256i v) SKEV_WIDE_TARGET {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v))};
  };
  // The bytes in any of `wanted`'s classes.
  const auto in_any = [&](__m256i classes, __m256i wanted) SKEV_WIDE_TARGET {
    // The comparison marks the bytes in none of the classes, so it is inverted. That happens in 32
    // bits, before widening: inverted as 64 bits, the first half would set all the bits of the
    // second.
    return std::uint64_t{~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(classes, wanted), zero)))};
  };
  for (std::size_t w = 0; w < windows; ++w, ++at) {
    std::uint64_t word = 0, digit = 0, cr = 0, start = capitals ? 0 : ~std::uint64_t{0};
    for (int k = 0; k < 2; ++k) {
      const __m256i block =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * w + 32 * k));
      // The 16-bit shift drags in bits of the neighbouring byte, which the and with `nibble`
      // removes. Masking the low index matters too, since the shuffle yields zero for an index
      // with its top bit set.
      const __m256i classes = _mm256_and_si256(
          _mm256_shuffle_epi8(low_table, _mm256_and_si256(block, nibble)),
          _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble)));
      // A shift within 16-bit lanes by less than 8 brings each byte's own
      // bit to its top, where the mask reads it.
      const int shift = 32 * k;
      word |= in_any(classes, word_classes) << shift;
      digit |= bits(_mm256_slli_epi16(classes, 4)) << shift;  // kDigit is bit 3
      cr |= bits(_mm256_slli_epi16(classes, 3)) << shift;     // kCr is bit 4
      if (capitals) start |= in_any(classes, start_classes) << shift;
    }
    masks[at] = {word, digit, start, cr, static_cast<std::size_t>(__builtin_popcountll(cr))};
  }
}
#endif

}  // namespace

// Fills only the windows the text reaches, at most kMaskWindows of them, and leaves the other
// entries as they were.
void identifier_masks(const char* p, std::size_t size, std::size_t readable, bool capitals,
                      IdentifierMasks (&masks)[kMaskWindows]) {
#if defined(__SSE2__)
  MaskWindows of = masks_sse2;
#else
  MaskWindows of = masks_plain;
#endif
#if defined(SKEV_WIDE_SCANS)
  // Chosen at run time, and free to be either one because both give the same masks.
  if (wide_scans()) of = masks_avx2;
#endif
  const std::size_t whole = std::min(size / 64, kMaskWindows);
  of(p, whole, 0, capitals, masks);
  const std::size_t rest = size % 64;
  // Either all the windows are filled or the text ends on a window's edge, so no partial window is
  // left to do.
  if (whole == kMaskWindows || rest == 0) return;
  // With size 70, six bytes are left after the first window: 58 readable bytes allow the read in
  // place, 57 do not.
  if (rest + readable >= 64) {
    // The bytes past the text are read in place and their bits dropped.
    of(p + 64 * whole, 1, whole, capitals, masks);
    IdentifierMasks& last = masks[whole];
    // `rest` is 1 to 63 here, so the shift is defined; for 6 it keeps bits 0 to 5. The CR count is
    // taken again because the first one included CRs past the text, which would put later
    // identifiers on the wrong line.
    const std::uint64_t kept = ~(~std::uint64_t{0} << rest);
    last = {last.word & kept, last.digit & kept, last.start & kept, last.cr & kept,
            bits_set(last.cr & kept)};
    return;
  }
  // Else from a copy padded with bytes that are no identifier's, so that
  // no read passes the end of what may be read.
  char padded[64] = {};
  std::memcpy(padded, p + 64 * whole, rest);
  of(padded, 1, whole, capitals, masks);
}

const std::uint8_t* identifier_byte_classes() {
  return kByteClasses.identifying;
}

// Takes the word without its '#'. Words such as "else" and "case" are left out because they
// continue a block that is already open and have no "#end" of their own.
bool opens_directive_block(TextView directive) {
  return directive == "if" || directive == "ifdef" || directive == "ifndef" ||
         directive == "while" || directive == "for" || directive == "switch" ||
         directive == "macro";
}

// Adds to what earlier calls counted, so a stretch of many lines is measured by passing their
// tokens in order.
void Nesting::add(const std::vector<Token>& tokens) {
  for (const Token& token : tokens) {
    if (token.kind == Token::kPunctuation && token.text == "{") {
      ++braces;
    } else if (token.kind == Token::kPunctuation && token.text == "}") {
      --braces;
      // The lowest point tells "} {" from "{ }": both end at 0, but the first falls to -1 on the
      // way, so balanced() refuses it.
      if (braces < lowest_braces) lowest_braces = braces;
    } else if (token.kind == Token::kDirective) {
      if (opens_directive_block(token.text)) {
        ++directives;
      } else if (token.text == "end") {
        --directives;
        if (directives < lowest_directives) lowest_directives = directives;
      }
    }
  }
}

// Compares bytes without knowing comments or strings, so `code` should be blanked already. An
// empty name gives no offsets.
std::vector<std::size_t> identifier_positions(TextView code, TextView name) {
  std::vector<std::size_t> found;
  if (name.empty()) return found;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = code.find(name, from);
    if (at == TextView::npos) break;
    const std::size_t after = at + name.size();
    // Both neighbours must be no identifier byte, or lie outside the code: in "xab ab" the name
    // "ab" is found at 4 but not at 1.
    const bool starts = at == 0 || !is_identifier_byte(static_cast<unsigned char>(code[at - 1]));
    const bool ends =
        after >= code.size() || !is_identifier_byte(static_cast<unsigned char>(code[after]));
    if (starts && ends) found.push_back(at);
    from = at + 1;
  }
  return found;
}

// Tokens must come in file order. A directive that neither opens nor closes a block returns false
// and changes nothing.
bool DirectiveStack::step(const Token& token) {
  if (token.kind != Token::kDirective) return false;
  if (opens_directive_block(token.text)) {
    open_.push_back(token.text == "macro");
    // Counts the open macros beside the stack, so in_macro() needs no search and stays true inside
    // an "#if" within a macro.
    if (open_.back()) ++macro_depth_;
    return true;
  }
  // An "#end" with nothing open is the renderer's error, not ours to count.
  if (token.text == "end" && !open_.empty()) {
    // Read the flag before the pop that discards it; the count then always matches the macros
    // still on the stack.
    if (open_.back()) --macro_depth_;
    open_.pop_back();
    return true;
  }
  return false;
}

}  // namespace skev::report
