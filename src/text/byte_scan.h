// The scan at the heart of line reading: the first byte in a range that is
// not plain line content (CR, byte 0 or byte 26), and the masks that let a
// pass go through many lines of a buffer in one scan.
#ifndef SKEV_TEXT_BYTE_SCAN_H_
#define SKEV_TEXT_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "text/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The scans of many lines at once also have a 32-byte form, chosen at run
// time on processors that have AVX2 (and the bit operations that came with it).
#define SKEV_WIDE_SCANS 1
#define SKEV_WIDE_TARGET __attribute__((target("avx2,bmi,popcnt")))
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
  std::uint64_t cr = 0;  // and of the CRs and the LFs on their own
  std::uint64_t lf = 0;
};

inline Masks64 masks_of_64(const char* bytes, char wanted) {
  const __m128i want = _mm_set1_epi8(wanted);
  const __m128i last_control = _mm_set1_epi8('\x1a');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  Masks64 masks;
  for (int part = 0; part < 4; ++part) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const auto w = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, want)));
    const auto c = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, last_control), block)));
    const auto r = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
    const auto l = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
    masks.wanted |= std::uint64_t{w} << (16 * part);
    masks.controls |= std::uint64_t{c} << (16 * part);
    masks.cr |= std::uint64_t{r} << (16 * part);
    masks.lf |= std::uint64_t{l} << (16 * part);
  }
  return masks;
}

// The cheap first look at a block: true when none of the 64 bytes at
// `bytes` is byte 0 or 26, and each of them is an LF exactly when the byte
// before it (bytes[-1] for the first) is a CR; `cr` gets their CRs and `hits`
// those that are `wanted`. Such a block needs only the checks of
// take_checked_block to be taken whole.
inline bool plain_block_64(const char* bytes, char wanted, std::uint64_t& cr, std::uint64_t& hits) {
  const __m128i cr_byte = _mm_set1_epi8('\r');
  const __m128i lf_byte = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  const __m128i eof = _mm_set1_epi8('\x1a');
  const __m128i wanted_byte = _mm_set1_epi8(wanted);
  __m128i bad = zero;
  std::uint64_t crs = 0;
  std::uint64_t found = 0;
  for (int part = 0; part < 4; ++part) {
    const char* at = bytes + 16 * part;
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i is_cr = _mm_cmpeq_epi8(block, cr_byte);
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(block, zero), _mm_cmpeq_epi8(block, eof)));
    bad = _mm_or_si128(
        bad, _mm_xor_si128(_mm_cmpeq_epi8(before, cr_byte), _mm_cmpeq_epi8(block, lf_byte)));
    crs |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(is_cr))} << (16 * part);
    found |= std::uint64_t{static_cast<std::uint32_t>(
                 _mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted_byte)))}
             << (16 * part);
  }
  cr = crs;
  hits = found;
  return _mm_movemask_epi8(bad) == 0;
}

// Takes the 64 bytes at `at` whole, when plain_block_64 or its like found
// them plain with the CRs `cr` and the byte before them is a line's: adds the
// lines they end to `lines`, moves `line_start` (the current line's first
// byte) past the last, and returns true. What is left to check is the LF
// after a last CR, each line's length and, unless `empty_too`, that none is
// empty. Returns false, changing nothing, when any byte needs a closer look.
inline bool take_checked_block(const char* buffer, std::size_t at, std::size_t limit,
                               std::uint64_t cr, bool empty_too, std::size_t& line_start,
                               std::uint64_t& lines) {
  if ((cr >> 63) != 0 && (at + 64 >= limit || buffer[at + 64] != '\n')) return false;
  // A CR right after an LF: an empty line when that LF ended a line, else an
  // LF just before the CR. Past the first byte every LF ends a line.
  if ((cr & 1) != 0 && buffer[at - 1] == '\n' && (!empty_too || line_start != at)) return false;
  if (!empty_too && (cr & ((cr << 2) | (buffer[at - 1] == '\r' ? 2u : 0u))) != 0) return false;
  const std::size_t first_end =
      cr != 0 ? at + static_cast<std::size_t>(__builtin_ctzll(cr)) : at + 64;
  if (first_end - line_start >= static_cast<std::size_t>(kMaxTextLength)) return false;
  if (cr != 0) {
    lines += static_cast<std::uint64_t>(__builtin_popcountll(cr));
    line_start = at + 65 - static_cast<std::size_t>(__builtin_clzll(cr));
  }
  return true;
}

struct BaselineMasks {
  static Masks64 of(const char* bytes, char wanted) { return masks_of_64(bytes, wanted); }
  // No group form here: the blocks take every run.
  template <typename MayOccur>
  static std::size_t plain_groups(const char*, std::size_t at, std::size_t, char, MayOccur&,
                                  std::size_t&, std::size_t&) {
    return at;
  }
  // From the block at `at` on (its byte before is read), while each is
  // plain_block_64's plain and `take(at, cr, hits)` takes it, moves on by 64
  // bytes; returns where it stopped.
  template <typename Take>
  static std::size_t plain_blocks(const char* buffer, std::size_t at, std::size_t limit,
                                  char wanted, Take&& take) {
    for (; at + 64 <= limit; at += 64) {
      std::uint64_t cr = 0;
      std::uint64_t hits = 0;
      if (!plain_block_64(buffer + at, wanted, cr, hits) || !take(at, cr, hits)) break;
    }
    return at;
  }
};
#endif

#if defined(SKEV_WIDE_SCANS)
SKEV_WIDE_TARGET inline Masks64 masks_of_64_avx2(const char* bytes, char wanted) {
  const __m256i want = _mm256_set1_epi8(wanted);
  const __m256i last_control = _mm256_set1_epi8('\x1a');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  Masks64 masks;
  for (int part = 0; part < 2; ++part) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part));
    const auto w = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, want)));
    const auto c = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(block, last_control), block)));
    const auto r = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, cr)));
    const auto l = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, lf)));
    masks.wanted |= std::uint64_t{w} << (32 * part);
    masks.controls |= std::uint64_t{c} << (32 * part);
    masks.cr |= std::uint64_t{r} << (32 * part);
    masks.lf |= std::uint64_t{l} << (32 * part);
  }
  return masks;
}

// The offset just past the LF of the last CR in the `size` bytes at `bytes`
// (a multiple of 64, 128 or more), which must hold a CR and end no line
// without its LF. Where lines are shorter than 128 bytes the last CR lies
// in the last 128: it is taken from their two masks with no branch on
// which of them holds it (in a scene, 64 bytes hold no line end about one
// time in six); further back, one block of 64 at a time.
SKEV_WIDE_TARGET inline std::size_t after_last_cr_avx2(const char* bytes, std::size_t size) {
  const __m256i cr_byte = _mm256_set1_epi8('\r');
  const auto crs = [&](std::size_t from) SKEV_WIDE_TARGET {
    const auto half = [&](std::size_t lane) SKEV_WIDE_TARGET {
      return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + lane)), cr_byte)))};
    };
    return half(from) | half(from + 32) << 32;
  };
  const std::uint64_t high = crs(size - 64);
  const std::uint64_t low = crs(size - 128);
  if ((high | low) != 0) {
    const std::size_t in_high = size + 1 - static_cast<std::size_t>(__builtin_clzll(high | 1));
    const std::size_t in_low = size - 63 - static_cast<std::size_t>(__builtin_clzll(low | 1));
    return in_low ^ ((in_low ^ in_high) & (std::size_t{0} - (high != 0 ? 1 : 0)));
  }
  for (std::size_t from = size - 128; from > 0;) {
    from -= 64;
    const std::uint64_t found = crs(from);
    if (found != 0) return from + 65 - static_cast<std::size_t>(__builtin_clzll(found));
  }
  return 0;
}

// The plain lines of 256 bytes at a time, for a skip that takes empty lines
// too: in a long run of short lines, most of plain_blocks' work per block is
// finding each block's last line end, which a group needs only once. From
// the group at `at` (its byte before is read), while the group is plain
// (no byte 0 or 26, each LF right after a CR and only there), its last CR
// has its LF, every `wanted` in it fails `may_occur(i)`, and no line from
// `line_start` to its end can reach the length limit, adds its lines to
// `lines`, moves `line_start` past the last and moves on; returns where it
// stopped. The bytes before `at` must have been taken by the blocks or a
// group: then every LF before it ended a line. What it leaves, the blocks
// take or refuse exactly.
template <typename MayOccur>
SKEV_WIDE_TARGET std::size_t plain_groups_avx2(const char* buffer, std::size_t at,
                                               std::size_t limit, char wanted, MayOccur& may_occur,
                                               std::size_t& line_start, std::size_t& lines) {
  constexpr std::size_t kGroup = 256;
  const __m256i spoilers = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0, 0);
  const __m256i cr_byte = _mm256_set1_epi8('\r');
  const __m256i lf_byte = _mm256_set1_epi8('\n');
  const __m256i wanted_byte = _mm256_set1_epi8(wanted);
  const __m256i zero = _mm256_setzero_si256();
  // A group's last line start is found only once the groups stop, or a
  // line may reach the length limit: `unsettled` is the last group taken
  // with a line end that `line_start` does not count yet.
  constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t unsettled = kNone;
  const auto settle = [&]() SKEV_WIDE_TARGET {
    if (unsettled == kNone) return;
    line_start = unsettled + after_last_cr_avx2(buffer + unsettled, kGroup);
    unsettled = kNone;
  };
  for (; at + kGroup <= limit; at += kGroup) {
    // The line start lies past an unsettled group's start.
    if (at + kGroup - (unsettled != kNone ? unsettled : line_start) >=
        static_cast<std::size_t>(kMaxTextLength)) {
      settle();
      if (at + kGroup - line_start >= static_cast<std::size_t>(kMaxTextLength)) break;
    }
    if (buffer[at + kGroup - 1] == '\r' && (at + kGroup >= limit || buffer[at + kGroup] != '\n')) {
      break;
    }
    const char* const group = buffer + at;
    __m256i bad = zero;
    __m256i hits = zero;
    __m256i crs = zero;  // per byte, the CRs at it in the eight lanes
    for (std::size_t lane = 0; lane < kGroup; lane += 32) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group + lane));
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group + lane - 1));
      const __m256i is_cr = _mm256_cmpeq_epi8(block, cr_byte);
      bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(spoilers, block), block));
      bad = _mm256_or_si256(bad, _mm256_xor_si256(_mm256_cmpeq_epi8(before, cr_byte),
                                                  _mm256_cmpeq_epi8(block, lf_byte)));
      hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(block, wanted_byte));
      crs = _mm256_sub_epi8(crs, is_cr);
    }
    if (!_mm256_testz_si256(bad, bad)) break;
    if (!_mm256_testz_si256(hits, hits)) {
      // Their places gathered first, the first of each 64 bytes with no
      // branch on which of them holds it, and asked in order in one loop:
      // a group mostly holds one.
      std::uint16_t places[kGroup + 1];
      std::size_t count = 0;
      for (std::size_t word = 0; word < kGroup; word += 64) {
        const auto half = [&](std::size_t lane) SKEV_WIDE_TARGET {
          return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group + lane)), wanted_byte)))};
        };
        std::uint64_t found = half(word) | half(word + 32) << 32;
        places[count] = static_cast<std::uint16_t>(word + _tzcnt_u64(found));
        count += static_cast<std::size_t>(__builtin_popcountll(found));
        found = _blsr_u64(found);
        for (std::size_t more = count - static_cast<std::size_t>(__builtin_popcountll(found));
             found != 0; found &= found - 1) {
          places[more++] = static_cast<std::uint16_t>(word + _tzcnt_u64(found));
        }
      }
      bool occurs = false;
      for (std::size_t i = 0; i < count && !occurs; ++i)
        occurs = may_occur(at + places[i]);
      if (occurs) break;
    }
    const __m256i sums = _mm256_sad_epu8(crs, zero);
    const auto count =
        static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                 _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    if (count == 0) continue;
    lines += count;
    unsettled = at;
  }
  settle();
  return at;
}

struct WideMasks {
  SKEV_WIDE_TARGET static Masks64 of(const char* bytes, char wanted) {
    return masks_of_64_avx2(bytes, wanted);
  }
  template <typename MayOccur>
  SKEV_WIDE_TARGET static std::size_t plain_groups(const char* buffer, std::size_t at,
                                                   std::size_t limit, char wanted,
                                                   MayOccur& may_occur, std::size_t& line_start,
                                                   std::size_t& lines) {
    return plain_groups_avx2(buffer, at, limit, wanted, may_occur, line_start, lines);
  }
  // As BaselineMasks::plain_blocks, the constants kept in registers through
  // the loop.
  template <typename Take>
  SKEV_WIDE_TARGET static std::size_t plain_blocks(const char* buffer, std::size_t at,
                                                   std::size_t limit, char wanted, Take&& take) {
    // Byte 0 and byte 26 are the only bytes equal to their entry here.
    const __m256i spoilers = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0, 0);
    const __m256i cr_byte = _mm256_set1_epi8('\r');
    const __m256i lf_byte = _mm256_set1_epi8('\n');
    const __m256i wanted_byte = _mm256_set1_epi8(wanted);
    const auto mask_of = [](__m256i low, __m256i high) SKEV_WIDE_TARGET {
      return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
             std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
    };
    for (; at + 64 <= limit; at += 64) {
      const char* bytes = buffer + at;
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
      const __m256i bad =
          _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(spoilers, low), low),
                          _mm256_cmpeq_epi8(_mm256_shuffle_epi8(spoilers, high), high));
      const std::uint64_t cr =
          mask_of(_mm256_cmpeq_epi8(low, cr_byte), _mm256_cmpeq_epi8(high, cr_byte));
      const std::uint64_t lf =
          mask_of(_mm256_cmpeq_epi8(low, lf_byte), _mm256_cmpeq_epi8(high, lf_byte));
      const std::uint64_t hits =
          mask_of(_mm256_cmpeq_epi8(low, wanted_byte), _mm256_cmpeq_epi8(high, wanted_byte));
      // Each LF right after a CR, and each CR but the last right before an LF.
      const std::uint64_t cr_before = bytes[-1] == '\r' ? 1 : 0;
      if (!_mm256_testz_si256(bad, bad) || lf != ((cr << 1) | cr_before) || !take(at, cr, hits)) {
        break;
      }
    }
    return at;
  }
};

// Whether this processor can run the 32-byte form.
inline bool wide_scans_possible() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}

// Whether the scans take their 32-byte form: set from the processor at
// start; tests turn it off to hold the baseline form to the same results.
inline bool& wide_scans() {
  static bool wide = wide_scans_possible();
  return wide;
}
#endif

}  // namespace skev

#endif  // SKEV_TEXT_BYTE_SCAN_H_
