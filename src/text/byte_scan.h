// The scan at the heart of line reading: the first byte in a range that is
// not plain line content (CR, byte 0 or byte 26), and the masks that let a
// pass go through many lines of a buffer in one scan.
#ifndef SKEV_TEXT_BYTE_SCAN_H_
#define SKEV_TEXT_BYTE_SCAN_H_

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The scans of many lines at once also have a 32-byte form, chosen at run
// time on processors that have AVX2.
#define SKEV_WIDE_SCANS 1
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

#if defined(__SSE2__)
// For the 64 bytes at `bytes`, bit i set where byte i is `wanted`, and where
// it is a control byte up to 26: all that can end or spoil a line (CR, 0,
// 26), with LF and TAB and the like among them for the caller to pass over.
// One unsigned comparison finds them all.
struct Masks64 {
  std::uint64_t wanted = 0;
  std::uint64_t controls = 0;
};

inline Masks64 masks_of_64(const char* bytes, char wanted) {
  const __m128i want = _mm_set1_epi8(wanted);
  const __m128i last_control = _mm_set1_epi8('\x1a');
  Masks64 masks;
  for (int part = 0; part < 4; ++part) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const auto w = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, want)));
    const auto c = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, last_control), block)));
    masks.wanted |= std::uint64_t{w} << (16 * part);
    masks.controls |= std::uint64_t{c} << (16 * part);
  }
  return masks;
}

struct BaselineMasks {
  static Masks64 of(const char* bytes, char wanted) { return masks_of_64(bytes, wanted); }
};
#endif

#if defined(SKEV_WIDE_SCANS)
__attribute__((target("avx2"))) inline Masks64 masks_of_64_avx2(const char* bytes, char wanted) {
  const __m256i want = _mm256_set1_epi8(wanted);
  const __m256i last_control = _mm256_set1_epi8('\x1a');
  Masks64 masks;
  for (int part = 0; part < 2; ++part) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part));
    const auto w = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, want)));
    const auto c = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(block, last_control), block)));
    masks.wanted |= std::uint64_t{w} << (32 * part);
    masks.controls |= std::uint64_t{c} << (32 * part);
  }
  return masks;
}

struct WideMasks {
  __attribute__((target("avx2"))) static Masks64 of(const char* bytes, char wanted) {
    return masks_of_64_avx2(bytes, wanted);
  }
};

// Whether the scans take their 32-byte form: set from the processor at
// start; tests turn it off to hold the baseline form to the same results.
inline bool& wide_scans() {
  static bool wide = __builtin_cpu_supports("avx2");
  return wide;
}
#endif

}  // namespace skev

#endif  // SKEV_TEXT_BYTE_SCAN_H_
