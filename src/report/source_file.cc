#include "report/source_file.h"

#include <vector>

#include "host/native_host.h"
#include "text/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace skev::report {

void SourceFile::reserve(std::size_t bytes) {
  bytes_.reserve(bytes);
  prefer_large_pages(bytes_.data(), bytes_.capacity());
  // Room for lines of 32 bytes on average, which scenes and meshes rarely
  // fall below: the line tables then grow without copying themselves, and
  // room never used costs no memory.
  starts_.reserve(bytes / 32 + 16);
  traits_.reserve(bytes / 32 + 16);
}

void SourceFile::add_line(TextView line) {
  starts_.push_back(bytes_.size());
  bytes_ += line;
  bytes_ += "\r\n";
  traits_.push_back(line_traits(line));
}

namespace {

#if defined(__SSE2__)
// Finds a line's end and its traits in one reading, sixteen bytes a step:
// the first special byte (CR, byte 0, byte 26) from `start` on, and the
// traits of the bytes before it. Reads only below `end`; returns null,
// having found nothing, when the line's end is not among the whole steps
// that fit there.
class LineScanner {
 public:
  const char* scan(const char* start, const char* end, std::uint8_t& traits) const {
    // '/', quotes, '#' and LF are rare in a scene: the scan only notes that
    // one is there, and a line that holds one is read again for its traits.
    __m128i rare = _mm_setzero_si128(), capitals = rare;
    bool told = false;  // some byte is telling
    for (const char* at = start; end - at >= 16; at += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr_), _mm_cmpeq_epi8(block, zero_)),
                       _mm_cmpeq_epi8(block, eof_));
      const auto stops = static_cast<unsigned>(_mm_movemask_epi8(special));
      __m128i r = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(block, slash_), _mm_cmpeq_epi8(block, quote_)),
          _mm_or_si128(_mm_cmpeq_epi8(block, hash_), _mm_cmpeq_epi8(block, line_feed_)));
      const __m128i from_a = _mm_sub_epi8(block, capital_a_);
      __m128i c = _mm_cmpeq_epi8(_mm_min_epu8(from_a, letters_), from_a);
      __m128i t = _mm_setzero_si128();
      if (!told) {
        // A letter is a byte whose lower case lies in 'a' to 'z'.
        const __m128i offset = _mm_sub_epi8(_mm_or_si128(block, lower_), a_);
        const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(offset, letters_), offset);
        t = _mm_or_si128(_mm_or_si128(letter, _mm_cmpeq_epi8(block, underscore_)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, open_), _mm_cmpeq_epi8(block, close_)));
      }
      if (stops == 0) {
        rare = _mm_or_si128(rare, r);
        capitals = _mm_or_si128(capitals, c);
        told = told || _mm_movemask_epi8(t) != 0;
        continue;
      }
      // Bytes from the first special one on belong to no line in hand.
      const int before = __builtin_ctz(stops);
      const __m128i kept = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(before)), index_);
      rare = _mm_or_si128(rare, _mm_and_si128(r, kept));
      capitals = _mm_or_si128(capitals, _mm_and_si128(c, kept));
      told = told || _mm_movemask_epi8(_mm_and_si128(t, kept)) != 0;
      const char* const stop = at + before;
      if (_mm_movemask_epi8(rare) != 0) {
        traits = line_traits(TextView(start, static_cast<std::size_t>(stop - start)));
      } else {
        traits = static_cast<std::uint8_t>((told ? kTelling : 0) |
                                           (_mm_movemask_epi8(capitals) != 0 ? kCapital : 0));
      }
      return stop;
    }
    return nullptr;
  }

 private:
  const __m128i cr_ = _mm_set1_epi8('\r'), zero_ = _mm_setzero_si128();
  const __m128i eof_ = _mm_set1_epi8('\x1a'), slash_ = _mm_set1_epi8('/');
  const __m128i quote_ = _mm_set1_epi8('"'), hash_ = _mm_set1_epi8('#');
  const __m128i line_feed_ = _mm_set1_epi8('\n'), underscore_ = _mm_set1_epi8('_');
  const __m128i open_ = _mm_set1_epi8('{'), close_ = _mm_set1_epi8('}');
  const __m128i lower_ = _mm_set1_epi8(0x20), a_ = _mm_set1_epi8('a');
  const __m128i letters_ = _mm_set1_epi8(25), capital_a_ = _mm_set1_epi8('A');
  const __m128i index_ = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
};
#endif

// Takes the lines as SourceFile::add_plain_lines does, `scan` finding each
// one's end and traits (null where it cannot tell from whole steps).
template <typename Scan>
const char* take_plain_lines(const char* begin, const char* end, std::size_t first,
                             LineStarts& starts, std::vector<std::uint8_t>& all,
                             std::uint64_t& lines, Scan&& scan) {
  // A line ends at its CR LF; it reads as its bytes when the first special
  // byte after its start is that CR, it is short enough, and no LF stands
  // just before the CR.
  const auto plain_end = [&](const char* start, const char* cr) {
    return cr + 1 < end && cr[0] == '\r' && cr[1] == '\n' && cr - start < kMaxTextLength &&
           (cr == start || cr[-1] != '\n');
  };
  const char* at = begin;  // the start of the line in hand
  while (at < end) {
    std::uint8_t traits = 0;
    const char* cr = scan(at, end, traits);
    if (cr == nullptr) {
      cr = find_special_byte(at, end);
      traits = line_traits(TextView(at, static_cast<std::size_t>(cr - at)));
    }
    if (!plain_end(at, cr)) break;
    starts.push_back(first + static_cast<std::size_t>(at - begin));
    all.push_back(traits);
    ++lines;
    at = cr + 2;
  }
  return at;
}

#if defined(SKEV_WIDE_SCANS)
// The scanner's 32-byte form, for processors with AVX2.
SKEV_WIDE_TARGET __attribute__((flatten)) const char* take_plain_lines_wide(
    const char* begin, const char* end, std::size_t first, LineStarts& starts,
    std::vector<std::uint8_t>& all, std::uint64_t& lines) {
  const __m256i cr = _mm256_set1_epi8('\r'), zero = _mm256_setzero_si256();
  const __m256i eof = _mm256_set1_epi8('\x1a'), slash = _mm256_set1_epi8('/');
  const __m256i quote = _mm256_set1_epi8('"'), hash = _mm256_set1_epi8('#');
  const __m256i line_feed = _mm256_set1_epi8('\n'), underscore = _mm256_set1_epi8('_');
  const __m256i open = _mm256_set1_epi8('{'), close = _mm256_set1_epi8('}');
  const __m256i lower = _mm256_set1_epi8(0x20), a = _mm256_set1_epi8('a');
  const __m256i letters = _mm256_set1_epi8(25), capital_a = _mm256_set1_epi8('A');
  const auto scan = [&](const char* start, const char* limit, std::uint8_t& traits)
                        SKEV_WIDE_TARGET -> const char* {
    std::uint32_t rare = 0, capitals = 0;
    bool told = false;
    for (const char* at = start; limit - at >= 32; at += 32) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const auto bits = [](__m256i hits) SKEV_WIDE_TARGET {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
      };
      const std::uint32_t stops = bits(_mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(block, cr), _mm256_cmpeq_epi8(block, zero)),
          _mm256_cmpeq_epi8(block, eof)));
      const std::uint32_t kept = stops != 0 ? (stops & (0u - stops)) - 1 : ~0u;
      rare |= kept & bits(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(block, slash),
                                                          _mm256_cmpeq_epi8(block, quote)),
                                          _mm256_or_si256(_mm256_cmpeq_epi8(block, hash),
                                                          _mm256_cmpeq_epi8(block, line_feed))));
      const __m256i from_a = _mm256_sub_epi8(block, capital_a);
      capitals |= kept & bits(_mm256_cmpeq_epi8(_mm256_min_epu8(from_a, letters), from_a));
      if (!told) {
        const __m256i offset = _mm256_sub_epi8(_mm256_or_si256(block, lower), a);
        const __m256i letter = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, letters), offset);
        told = (kept &
                bits(_mm256_or_si256(_mm256_or_si256(letter, _mm256_cmpeq_epi8(block, underscore)),
                                     _mm256_or_si256(_mm256_cmpeq_epi8(block, open),
                                                     _mm256_cmpeq_epi8(block, close))))) != 0;
      }
      if (stops == 0) continue;
      const char* const stop = at + __builtin_ctz(stops);
      if (rare != 0) {
        traits = line_traits(TextView(start, static_cast<std::size_t>(stop - start)));
      } else {
        traits = static_cast<std::uint8_t>((told ? kTelling : 0) | (capitals != 0 ? kCapital : 0));
      }
      return stop;
    }
    return nullptr;
  };
  return take_plain_lines(begin, end, first, starts, all, lines, scan);
}
#endif

}  // namespace

std::size_t SourceFile::add_plain_lines(TextView bytes, std::uint64_t& lines) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const std::size_t first = bytes_.size();
  const char* at = nullptr;
#if defined(SKEV_WIDE_SCANS)
  if (wide_scans()) at = take_plain_lines_wide(begin, end, first, starts_, traits_, lines);
#endif
  if (at == nullptr) {
#if defined(__SSE2__)
    const LineScanner scanner;
    const auto scan = [&](const char* start, const char* limit, std::uint8_t& traits) {
      return scanner.scan(start, limit, traits);
    };
#else
    const auto scan = [](const char*, const char*, std::uint8_t&) -> const char* {
      return nullptr;
    };
#endif
    at = take_plain_lines(begin, end, first, starts_, traits_, lines, scan);
  }
  bytes_.append(begin, static_cast<std::size_t>(at - begin));
  return static_cast<std::size_t>(at - begin);
}

std::string shown_path(const std::string& absolute) {
  return path_from_current_directory(absolute);
}

}  // namespace skev::report
