#include "bundle/stretch_uses.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "bundle/byte_runs.h"
#include "bundle/tokenizer.h"

#if defined(SKEV_BUNDLE_AVX2_RUNS)
#include <immintrin.h>
#endif

namespace skev::bundle {

namespace {

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_exponent_mark(char c) {
  return c == 'e' || c == 'E';
}
bool is_sign(char c) {
  return c == '+' || c == '-';
}

// Where the scan stops, byte by byte: a letter after no letter, `"`, `/`;
// and where a word that starts at a stop ends.
class PlainStops {
 public:
  PlainStops(std::string_view text, const std::uint8_t*) : text_(text) {}
  std::size_t next(std::size_t at) const {
    for (; at < text_.size(); ++at) {
      const char c = text_[at];
      if (c == '"' || c == '/') return at;
      if (is_letter(c) && (at == 0 || !is_letter(text_[at - 1]))) return at;
    }
    return text_.size();
  }
  std::size_t word_end(std::size_t at) const { return word_end_plain(text_, at); }

 private:
  std::string_view text_;
};

#if defined(SKEV_BUNDLE_WIDE_RUNS)
// Of each 64 bytes of a chunk: which are letters (or `_`), which are word
// bytes, which are `"` or `/`, and which are bytes that a wanted name may
// start with, as bits. A chunk is made in one call, so that the constants
// and the call cost little a byte.
constexpr std::size_t kBlocks = 8;
constexpr std::size_t kChunk = 64 * kBlocks;
struct Masks {
  std::uint64_t letters[kBlocks], words[kBlocks], stops[kBlocks], firsts[kBlocks];
};

// The masks of the `blocks` blocks of 64 bytes at `p`, into masks[at...].
void masks_sse2(const char* p, std::size_t blocks, std::size_t at, const std::uint8_t* rows,
                Masks& masks) {
  using namespace wide;
  (void)rows;
  for (std::size_t block = 0; block < blocks; ++block, ++at) {
    std::uint64_t letters = 0, digits = 0, stops = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * block + 16 * part));
      const __m128i letter =
          _mm_or_si128(in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'), equal(v, '_'));
      const __m128i stop = _mm_or_si128(equal(v, '"'), equal(v, '/'));
      const int shift = 16 * part;
      letters |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(letter))} << shift;
      digits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(in_range(v, '0', '9')))}
                << shift;
      stops |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(stop))} << shift;
    }
    masks.letters[at] = letters;
    masks.words[at] = letters | digits;
    masks.stops[at] = stops;
    // Without a byte shuffle, every letter may start a wanted name.
    masks.firsts[at] = letters;
  }
}

#if defined(SKEV_BUNDLE_AVX2_RUNS)
__attribute__((target("avx2"))) void masks_avx2(const char* p, std::size_t blocks, std::size_t at,
                                                const std::uint8_t* rows, Masks& masks) {
  // A byte's low half picks the rows of its first-byte bits, its high half
  // the one row it is in (low six bits: rows 0 to 3 of 16).
  const __m256i low_table =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(rows)));
  const __m256i high_table = _mm256_setr_epi8(1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8, 1, 2,
                                              4, 8, 1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i small = _mm256_set1_epi8(0x20), a = _mm256_set1_epi8('a'),
                z = _mm256_set1_epi8('z' - 'a'), underscore = _mm256_set1_epi8('_'),
                zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9),
                quote = _mm256_set1_epi8('"'), slash = _mm256_set1_epi8('/');
  for (std::size_t block = 0; block < blocks; ++block, ++at) {
    std::uint64_t letters = 0, digits = 0, stops = 0, firsts = 0;
    for (int half = 0; half < 2; ++half) {
      const __m256i v =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * block + 32 * half));
      const __m256i folded = _mm256_sub_epi8(_mm256_or_si256(v, small), a);
      const __m256i letter = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(folded, z), folded),
                                             _mm256_cmpeq_epi8(v, underscore));
      const __m256i shifted = _mm256_sub_epi8(v, zero);
      const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, nine), shifted);
      const __m256i stop =
          _mm256_or_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v, slash));
      const __m256i rows = _mm256_shuffle_epi8(low_table, _mm256_and_si256(v, nibble));
      const __m256i row =
          _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
      const __m256i wanted = _mm256_cmpeq_epi8(_mm256_and_si256(rows, row), _mm256_setzero_si256());
      const int shift = 32 * half;
      letters |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(letter))} << shift;
      digits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(digit))} << shift;
      stops |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(stop))} << shift;
      firsts |= std::uint64_t{~static_cast<std::uint32_t>(_mm256_movemask_epi8(wanted))} << shift;
    }
    masks.letters[at] = letters;
    masks.words[at] = letters | digits;
    masks.stops[at] = stops;
    masks.firsts[at] = letters & firsts;
  }
}
#endif

// The same stops, from the masks of a chunk at a time; the last block is
// read from a copy padded with blanks.
// A word that starts with no byte a wanted name starts with is no stop: the
// Reader sees only the runs of word bytes after digits inside it, and passes
// over them.
template <void (*kMasks)(const char*, std::size_t, std::size_t, const std::uint8_t*, Masks&)>
class WideStops {
 public:
  WideStops(std::string_view text, const std::uint8_t* rows) : text_(text), rows_(rows) {}
  std::size_t next(std::size_t at) {
    for (;;) {
      if (at >= text_.size()) return text_.size();
      const std::size_t chunk = at - at % kChunk;
      if (chunk != chunk_) load(chunk);
      std::size_t block = (at - chunk) / 64;
      std::uint64_t mask = stops_[block] & (~std::uint64_t{0} << ((at - chunk) % 64));
      while (mask == 0 && ++block < kBlocks)
        mask = stops_[block];
      if (mask != 0) return chunk + 64 * block + static_cast<std::size_t>(__builtin_ctzll(mask));
      at = chunk + kChunk;
    }
  }

  // The end of the word from `at`, a stop that next() just gave: found in
  // the block's masks unless the word runs past the block.
  std::size_t word_end(std::size_t at) const {
    const std::size_t block = (at - chunk_) / 64;
    const std::uint64_t ends = ~masks_.words[block] & (~std::uint64_t{0} << ((at - chunk_) % 64));
    if (ends != 0) return chunk_ + 64 * block + static_cast<std::size_t>(__builtin_ctzll(ends));
    return bundle::word_end(text_, chunk_ + 64 * (block + 1));
  }

 private:
  void load(std::size_t chunk) {
    chunk_ = chunk;
    const std::size_t size = std::min(kChunk, text_.size() - chunk);
    const std::size_t whole = size / 64;
    kMasks(text_.data() + chunk, whole, 0, rows_, masks_);
    std::size_t blocks = whole;
    if (size % 64 != 0) {
      char padded[64];
      std::memset(padded, ' ', sizeof padded);
      std::memcpy(padded, text_.data() + chunk + 64 * whole, size % 64);
      kMasks(padded, 1, whole, rows_, masks_);
      ++blocks;
    }
    std::uint64_t letter_before = chunk > 0 && is_letter(text_[chunk - 1]) ? 1 : 0;
    std::uint64_t word_before = chunk > 0 && is_word_byte(text_[chunk - 1]) ? 1 : 0;
    for (std::size_t block = 0; block < kBlocks; ++block) {
      if (block >= blocks) {
        stops_[block] = 0;
        continue;
      }
      const std::uint64_t letters = masks_.letters[block], words = masks_.words[block];
      const std::uint64_t after_letter = (letters << 1) | letter_before;
      const std::uint64_t after_word = (words << 1) | word_before;
      // Words that may be wanted, letters after digits, strings, comments.
      stops_[block] = (masks_.firsts[block] & ~after_word) |
                      (letters & ~after_letter & after_word) | masks_.stops[block];
      letter_before = letters >> 63;
      word_before = words >> 63;
    }
  }

  std::string_view text_;
  const std::uint8_t* rows_;
  std::size_t chunk_ = SIZE_MAX;
  Masks masks_;
  std::uint64_t stops_[kBlocks];
};
#endif

// What the tokenizer makes of the bytes at each stop.
template <typename Stops>
class Reader {
 public:
  Reader(std::string_view text, StretchUses& uses)
      : text_(text), uses_(uses), stops_(text, uses.first_byte_rows()) {}

  // The tokens from `begin` that start before `limit`; where the last ends.
  std::size_t run(std::size_t begin, std::size_t limit) {
    std::size_t end = begin;
    for (std::size_t at = begin; (at = stops_.next(at)) < limit;) {
      // Most stops start a word (a letter with no word byte before it).
      const char c = text_[at];
      if (c != '"' && c != '/' && (at == 0 || !is_word_byte(text_[at - 1]))) {
        const std::size_t word_end = stops_.word_end(at);
        tell(at, word_end);
        end = at = word_end;
      } else {
        end = at = take(at);
      }
    }
    return end;
  }
  void run() { run(0, text_.size()); }

 private:
  char byte(std::size_t at) const { return at < text_.size() ? text_[at] : '\0'; }

  // A stop that starts no word: a string, a comment, or a letter after a
  // word byte. Kept out of line, so that the loop over the words stays small.
  __attribute__((noinline)) std::size_t take(std::size_t at) {
    const char c = text_[at];
    if (c == '"') {
      std::size_t end = at + 1;
      while (end < text_.size()) {
        const char d = text_[end++];
        if (d == '"') break;
        if (d == '\\' && end < text_.size()) ++end;
      }
      uses_.string(text_.substr(at, end - at));
      return end;
    }
    if (c == '/') {
      std::size_t end = at + 1;
      if (byte(end) == '/') {
        end = line_end(end);
      } else if (byte(end) == '*') {
        int depth = 0;
        end = at;
        do {
          if (byte(end) == '/' && byte(end + 1) == '*') {
            ++depth;
            end += 2;
          } else if (byte(end) == '*' && byte(end + 1) == '/') {
            --depth;
            end += 2;
          } else {
            ++end;
          }
        } while (depth > 0 && end < text_.size());
      }
      return end;
    }
    // A letter after a digit, in a run of word bytes that starts with a
    // digit (a wanted word's run was taken whole from its start): a number,
    // and a word where the number stops short of the run's end.
    std::size_t run = at;
    while (run > 0 && is_word_byte(text_[run - 1]))
      --run;
    const std::size_t run_end = stops_.word_end(at);
    if (is_letter(text_[run])) return run_end;  // a word that cannot be wanted
    std::size_t p = run;
    while (is_digit(byte(p)))
      ++p;
    if (!exponent_digits(run) && is_exponent_mark(byte(p)) &&
        (is_digit(byte(p + 1)) || (is_sign(byte(p + 1)) && is_digit(byte(p + 2))))) {
      p += 2;
      while (is_digit(byte(p)))
        ++p;
    }
    if (p < run_end) tell(p, run_end);
    return run_end;
  }

  // The first CR or LF from `at`, or the text's size.
  std::size_t line_end(std::size_t at) const {
    std::size_t found = text_.size();
    each_line_end(text_.substr(at), [&](std::size_t end) {
      found = at + end;
      return false;
    });
    return found;
  }

  void tell(std::size_t begin, std::size_t end) {
    const std::size_t length = end - begin;
    const std::uint64_t* wanted = uses_.wanted();
    if (wanted != nullptr && !(wanted[length < 63 ? length : 63] >> (text_[begin] & 63) & 1))
      return;
    uses_.name(text_.substr(begin, length));
  }

  // Whether the digits that start the run at `run` are the exponent of a
  // number before it (`1e+5x`: the number ends after the 5). So they are
  // when a sign and an exponent mark stand before them and the run before
  // those is digits that are no exponent themselves. Each run's answer is
  // kept for the next, so that a chain of them is walked once.
  bool exponent_digits(std::size_t run) {
    std::size_t links = 0, at = run;
    bool first = false;
    for (;;) {
      if (at == known_at_) {
        first = known_;
        break;
      }
      if (at < 2 || !is_sign(text_[at - 1]) || !is_exponent_mark(text_[at - 2])) break;
      std::size_t before = at - 2;
      while (before > 0 && is_digit(text_[before - 1]))
        --before;
      if (before == at - 2 || (before > 0 && is_word_byte(text_[before - 1]))) break;
      ++links;
      at = before;
    }
    known_at_ = run;
    known_ = first != (links % 2 == 1);
    return known_;
  }

  std::string_view text_;
  StretchUses& uses_;
  Stops stops_;
  std::size_t known_at_ = SIZE_MAX;
  bool known_ = false;
};

}  // namespace

void StretchUses::want(const std::uint64_t* wanted) {
  wanted_ = wanted;
  std::uint64_t firsts = 0;
  for (int length = 0; length < 64; ++length)
    firsts |= wanted != nullptr ? wanted[length] : ~std::uint64_t{0};
  for (int low = 0; low < 16; ++low) {
    rows_[low] = 0;
    for (int row = 0; row < 4; ++row)
      rows_[low] |= static_cast<std::uint8_t>((firsts >> (16 * row + low) & 1) << row);
  }
}

void stretch_uses(std::string_view text, StretchUses& uses) {
#if defined(SKEV_BUNDLE_AVX2_RUNS)
  if (kHasAvx2) return Reader<WideStops<masks_avx2>>(text, uses).run();
#endif
  stretch_uses_narrow(text, uses);
}

std::size_t stretch_uses(std::string_view text, std::size_t begin, std::size_t limit,
                         StretchUses& uses) {
#if defined(SKEV_BUNDLE_AVX2_RUNS)
  if (kHasAvx2) return Reader<WideStops<masks_avx2>>(text, uses).run(begin, limit);
#endif
#if defined(SKEV_BUNDLE_WIDE_RUNS)
  return Reader<WideStops<masks_sse2>>(text, uses).run(begin, limit);
#else
  return Reader<PlainStops>(text, uses).run(begin, limit);
#endif
}

void stretch_uses_narrow(std::string_view text, StretchUses& uses) {
#if defined(SKEV_BUNDLE_WIDE_RUNS)
  Reader<WideStops<masks_sse2>>(text, uses).run();
#else
  Reader<PlainStops>(text, uses).run();
#endif
}

void stretch_uses_plain(std::string_view text, StretchUses& uses) {
  Reader<PlainStops>(text, uses).run();
}

void stretch_uses_of_tokens(std::string_view text, StretchUses& uses) {
  static const std::string kPath = "stretch";
  for (const Token& token : tokenize(text, kPath)) {
    const std::string_view bytes = text.substr(token.begin, token.end - token.begin);
    if (token.kind == TokenKind::kIdentifier) uses.name(bytes);
    if (token.kind == TokenKind::kString) uses.string(bytes);
  }
}

}  // namespace skev::bundle
