// The scan at the heart of line reading: the first byte in a range that is
// not plain line content (CR, byte 0 or byte 26).
#ifndef SKEV_TEXT_BYTE_SCAN_H_
#define SKEV_TEXT_BYTE_SCAN_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skev {

inline bool is_special_byte(char byte) {
  return byte == '\r' || byte == '\0' || byte == '\x1a';
}

// The first special byte in [begin, end), or end.
inline const char* find_special_byte(const char* begin, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: line content is nearly all plain bytes.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  const __m128i eof = _mm_set1_epi8('\x1a');
  while (end - begin >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, zero)),
                     _mm_cmpeq_epi8(block, eof));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return begin + __builtin_ctz(static_cast<unsigned>(mask));
    begin += 16;
  }
#endif
  while (begin < end && !is_special_byte(*begin))
    ++begin;
  return begin;
}

// The first byte in [begin, end) that is special or is `extra`, or end.
inline const char* find_special_byte_or(const char* begin, const char* end, char extra) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  const __m128i eof = _mm_set1_epi8('\x1a');
  const __m128i wanted = _mm_set1_epi8(extra);
  while (end - begin >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, zero)),
                     _mm_or_si128(_mm_cmpeq_epi8(block, eof), _mm_cmpeq_epi8(block, wanted)));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return begin + __builtin_ctz(static_cast<unsigned>(mask));
    begin += 16;
  }
#endif
  while (begin < end && !is_special_byte(*begin) && *begin != extra)
    ++begin;
  return begin;
}

}  // namespace skev

#endif  // SKEV_TEXT_BYTE_SCAN_H_
