// Where runs of one kind of byte end: the bytes of a word and the bytes of a
// data run that need no decision (the tokenizer's), the bytes of a stretch
// of ordinary statements up to the next byte that needs a look (the
// tokenizer's), and the bytes before a
// line end (the writer's). Each is a pure test of a byte and the one after it, so sixteen bytes are
// tested in one step with SSE2 where the compiler targets it; the plain loops are the reference the
// fast ones are tested against, and the only form built for Windows.
#ifndef SKEV_BUNDLE_BYTE_RUNS_H_
#define SKEV_BUNDLE_BYTE_RUNS_H_

#include <cstddef>
#include <string_view>

#if defined(__SSE2__) && !defined(_WIN32)
#include <emmintrin.h>
#define SKEV_BUNDLE_WIDE_RUNS 1
#endif

namespace skev::bundle {

inline bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A data run's byte that leaves nothing to decide: a digit, a blank, a line
// end, `, + -`, a `.` before a digit, or `< >` not before `=`.
inline bool is_plain_data_at(std::string_view text, std::size_t at) {
  const char c = text[at];
  if ((c >= '0' && c <= '9') || c == ' ' || (c >= '\t' && c <= '\r') || c == ',' || c == '+' ||
      c == '-')
    return true;
  const bool more = at + 1 < text.size();
  if (c == '.') return more && text[at + 1] >= '0' && text[at + 1] <= '9';
  if (c == '<' || c == '>') return !more || text[at + 1] != '=';
  return false;
}

inline std::size_t word_end_plain(std::string_view text, std::size_t at) {
  while (at < text.size() && is_word_byte(text[at]))
    ++at;
  return at;
}

template <typename Seen>
bool each_line_end_plain(std::string_view text, std::size_t at, Seen seen) {
  for (; at < text.size(); ++at)
    if ((text[at] == '\n' || text[at] == '\r') && !seen(at)) return false;
  return true;
}

inline bool is_gap_byte(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether a line end stands at `at` with a blank or another line end just
// before it (a CR LF counts as one line end, at its CR).
inline bool is_line_end_after_gap(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c != '\n' && c != '\r') return false;
  if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return false;  // seen at its LF
  const std::size_t before = c == '\n' && at >= 1 && text[at - 1] == '\r' ? at - 1 : at;
  return before >= 1 && is_gap_byte(text[before - 1]);
}

inline std::size_t line_end_after_gap_plain(std::string_view text, std::size_t at) {
  while (at < text.size() && !is_line_end_after_gap(text, at))
    ++at;
  return at;
}

inline std::size_t plain_data_end_plain(std::string_view text, std::size_t at) {
  while (at < text.size() && is_plain_data_at(text, at))
    ++at;
  return at;
}

inline bool is_stretch_stop(char c) {
  return c == '#' || c == '"' || c == '/';
}

inline std::size_t stretch_stop_plain(std::string_view text, std::size_t at) {
  while (at < text.size() && !is_stretch_stop(text[at]))
    ++at;
  return at;
}

#if defined(SKEV_BUNDLE_WIDE_RUNS)
namespace wide {

// Bytes of `v` in [lo, hi], as all-ones bytes.
inline __m128i in_range(__m128i v, char lo, char hi) {
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(lo));
  const __m128i top = _mm_set1_epi8(static_cast<char>(hi - lo));
  return _mm_cmpeq_epi8(_mm_min_epu8(shifted, top), shifted);
}

inline __m128i equal(__m128i v, char c) {
  return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
}

// The first of the 16 bytes at `at` whose bit is clear in `mask`, or 16.
inline std::size_t first_clear(int mask) {
  return static_cast<std::size_t>(__builtin_ctz(~static_cast<unsigned>(mask)));
}

}  // namespace wide
#endif

// The end of the word bytes from `at`.
inline std::size_t word_end(std::string_view text, std::size_t at) {
#if defined(SKEV_BUNDLE_WIDE_RUNS)
  using namespace wide;
  while (at + 16 <= text.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    // `| 0x20` makes the capitals small and no other byte a letter.
    const __m128i word =
        _mm_or_si128(_mm_or_si128(in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'),
                                  in_range(v, '0', '9')),
                     equal(v, '_'));
    const int mask = _mm_movemask_epi8(word);
    if (mask != 0xFFFF) return at + first_clear(mask);
    at += 16;
  }
#endif
  return word_end_plain(text, at);
}

#if defined(SKEV_BUNDLE_WIDE_RUNS)
// Which of the 16 bytes at `p` are plain data bytes, as bits; p[16] is read
// too, as the byte after the last.
inline int plain_data_mask(const char* p) {
  using namespace wide;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i plain = _mm_or_si128(_mm_or_si128(in_range(v, '0', '9'), in_range(v, '\t', '\r')),
                                     _mm_or_si128(equal(v, ' '), in_range(v, '+', '-')));
  const __m128i dot = _mm_and_si128(equal(v, '.'), in_range(next, '0', '9'));
  const __m128i angle =
      _mm_andnot_si128(equal(next, '='), _mm_or_si128(equal(v, '<'), equal(v, '>')));
  return _mm_movemask_epi8(_mm_or_si128(plain, _mm_or_si128(dot, angle)));
}
#endif

// The first `#`, `"` or `/` from `at`, or the text's size, sixteen bytes a
// step.
inline std::size_t stretch_stop_narrow(std::string_view text, std::size_t at) {
#if defined(SKEV_BUNDLE_WIDE_RUNS)
  using namespace wide;
  while (at + 16 <= text.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const auto stops = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(equal(v, '#'), equal(v, '"')), equal(v, '/'))));
    if (stops) return at + static_cast<std::size_t>(__builtin_ctz(stops));
    at += 16;
  }
#endif
  return stretch_stop_plain(text, at);
}

// The end of the plain data bytes from `at`, sixteen bytes a step.
inline std::size_t plain_data_end_narrow(std::string_view text, std::size_t at) {
#if defined(SKEV_BUNDLE_WIDE_RUNS)
  while (at + 17 <= text.size()) {
    const int mask = plain_data_mask(text.data() + at);
    if (mask != 0xFFFF) return at + wide::first_clear(mask);
    at += 16;
  }
#endif
  return plain_data_end_plain(text, at);
}

#if defined(SKEV_BUNDLE_WIDE_RUNS) && defined(__GNUC__) && defined(__x86_64__)
// Mesh data is nearly all plain data bytes: where the processor has AVX2
// (told once, when the program starts), they go 32 a step.
#define SKEV_BUNDLE_AVX2_RUNS 1
extern const bool kHasAvx2;
std::size_t plain_data_end_avx2(std::string_view text, std::size_t at);
std::size_t line_end_after_gap_avx2(std::string_view text, std::size_t at);
std::size_t stretch_stop_avx2(std::string_view text, std::size_t at);
#endif

// The first `#`, `"` or `/` from `at`, or the text's size.
inline std::size_t stretch_stop(std::string_view text, std::size_t at) {
#if defined(SKEV_BUNDLE_AVX2_RUNS)
  if (kHasAvx2) return stretch_stop_avx2(text, at);
#endif
  return stretch_stop_narrow(text, at);
}

// The end of the plain data bytes from `at`.
inline std::size_t plain_data_end(std::string_view text, std::size_t at) {
#if defined(SKEV_BUNDLE_AVX2_RUNS)
  if (kHasAvx2) return plain_data_end_avx2(text, at);
#endif
  return plain_data_end_narrow(text, at);
}

// Calls `seen(at)` for the offset of each CR and LF of `text` in order,
// while it returns true; whether it always did.
template <typename Seen>
bool each_line_end(std::string_view text, Seen seen) {
  std::size_t at = 0;
#if defined(SKEV_BUNDLE_WIDE_RUNS)
  using namespace wide;
  // Lines are short: the ends in each block are taken from its mask, not
  // found by a scan started again after each.
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    for (auto mask =
             static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(equal(v, '\n'), equal(v, '\r'))));
         mask != 0; mask &= mask - 1) {
      if (!seen(at + static_cast<std::size_t>(__builtin_ctz(mask)))) return false;
    }
  }
#endif
  return each_line_end_plain(text, at, seen);
}

// The first line end of `text` with a blank or another line end before it,
// or the text's size.
inline std::size_t line_end_after_gap(std::string_view text) {
#if defined(SKEV_BUNDLE_AVX2_RUNS)
  if (kHasAvx2) return line_end_after_gap_avx2(text, 0);
#endif
  // Narrower steps gain nothing here over line ends taken one by one.
  std::size_t found = text.size();
  each_line_end(text, [&](std::size_t at) {
    if (!is_line_end_after_gap(text, at)) return true;
    found = at;
    return false;
  });
  return found;
}

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_BYTE_RUNS_H_
