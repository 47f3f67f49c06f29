#include "report/source_file.h"

#include <algorithm>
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
  prefer_large_pages(traits_.data(), traits_.capacity());
}

void LineStarts::reserve(std::size_t lines) {
  offsets_.reserve(lines);
  prefer_large_pages(offsets_.data(), offsets_.capacity() * sizeof(std::uint32_t));
}

void SourceFile::add_line(TextView line) {
  starts_.push_back(bytes_.size());
  bytes_ += line;
  bytes_ += "\r\n";
  traits_.push_back(line_traits(line));
}

namespace {

// What 64 bytes hold, one bit a byte: the bytes that end or spoil a line
// (CR, byte 0, byte 26), the rare ones ('/', quotes, '#', LF: a line that
// holds one is read again for its traits), capitals, and telling bytes.
struct LineMasks {
  std::uint64_t special = 0, rare = 0, capital = 0, telling = 0;
};

#if defined(__SSE2__)
// The masks sixteen bytes a step.
class LineMasks16 {
 public:
  LineMasks operator()(const char* at) const {
    LineMasks m;
    for (int k = 0; k < 4; ++k) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
      const auto bits = [&](__m128i hits) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)))
               << (16 * k);
      };
      m.special |=
          bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr_), _mm_cmpeq_epi8(block, zero_)),
                            _mm_cmpeq_epi8(block, eof_)));
      m.rare |= bits(_mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(block, slash_), _mm_cmpeq_epi8(block, quote_)),
          _mm_or_si128(_mm_cmpeq_epi8(block, hash_), _mm_cmpeq_epi8(block, line_feed_))));
      const __m128i from_a = _mm_sub_epi8(block, capital_a_);
      m.capital |= bits(_mm_cmpeq_epi8(_mm_min_epu8(from_a, letters_), from_a));
      // A letter is a byte whose lower case lies in 'a' to 'z'.
      const __m128i offset = _mm_sub_epi8(_mm_or_si128(block, lower_), a_);
      const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(offset, letters_), offset);
      m.telling |= bits(
          _mm_or_si128(_mm_or_si128(letter, _mm_cmpeq_epi8(block, underscore_)),
                       _mm_or_si128(_mm_cmpeq_epi8(block, open_), _mm_cmpeq_epi8(block, close_))));
    }
    return m;
  }

 private:
  const __m128i cr_ = _mm_set1_epi8('\r'), zero_ = _mm_setzero_si128();
  const __m128i eof_ = _mm_set1_epi8('\x1a'), slash_ = _mm_set1_epi8('/');
  const __m128i quote_ = _mm_set1_epi8('"'), hash_ = _mm_set1_epi8('#');
  const __m128i line_feed_ = _mm_set1_epi8('\n'), underscore_ = _mm_set1_epi8('_');
  const __m128i open_ = _mm_set1_epi8('{'), close_ = _mm_set1_epi8('}');
  const __m128i lower_ = _mm_set1_epi8(0x20), a_ = _mm_set1_epi8('a');
  const __m128i letters_ = _mm_set1_epi8(25), capital_a_ = _mm_set1_epi8('A');
};
#else
// The masks a byte at a time, where there is no vector form.
struct LineMasksPlain {
  LineMasks operator()(const char* at) const {
    LineMasks m;
    for (int i = 0; i < 64; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      const std::uint8_t traits = line_traits_plain(TextView(at + i, 1));
      if (is_special_byte(at[i])) m.special |= bit;
      if ((traits & (kSlash | kQuote | kHash | kLineFeed)) != 0) m.rare |= bit;
      if ((traits & kCapital) != 0) m.capital |= bit;
      if ((traits & kTelling) != 0) m.telling |= bit;
    }
    return m;
  }
};
#endif

// Takes the lines as SourceFile::add_plain_lines does, 64 bytes a step,
// `masks_of` telling what each step holds: the lines' ends and traits come
// from the masks, with no reading of each line of its own, so that a line
// costs a few bit operations (a mesh's vertex line is under 40 bytes, and a
// step holds parts of two or three). The bytes past the last whole step
// are taken a line at a time.
template <typename Masks>
inline __attribute__((always_inline)) const char* take_plain_lines(
    const char* begin, const char* end, std::size_t first, LineStarts& starts,
    std::vector<std::uint8_t>& all, std::uint64_t& lines, const Masks& masks_of) {
  // A line ends at its CR LF; it reads as its bytes when the first special
  // byte after its start is that CR, it is short enough, and no LF stands
  // just before the CR.
  const auto plain_end = [&](const char* start, const char* cr) {
    return cr + 1 < end && cr[0] == '\r' && cr[1] == '\n' && cr - start < kMaxTextLength &&
           (cr == start || cr[-1] != '\n');
  };
  const char* at = begin;  // the start of the line in hand
  // What the line in hand holds in the steps before this one.
  std::uint64_t rare = 0, capital = 0, telling = 0;
  const auto take = [&](const char* cr) {
    const std::uint8_t traits = rare != 0
                                    ? line_traits(TextView(at, static_cast<std::size_t>(cr - at)))
                                    : static_cast<std::uint8_t>((telling != 0 ? kTelling : 0) |
                                                                (capital != 0 ? kCapital : 0));
    starts.push_back(first + static_cast<std::size_t>(at - begin));
    all.push_back(traits);
    ++lines;
    at = cr + 2;
  };
  for (const char* base = begin; end - base >= 64; base += 64) {
    const LineMasks m = masks_of(base);
    // The bits from the line in hand's start on (it may have begun before).
    std::uint64_t from = at <= base ? ~std::uint64_t{0} : ~std::uint64_t{0} << (at - base);
    for (std::uint64_t stops = m.special & from; stops != 0; stops = m.special & from) {
      const int bit = __builtin_ctzll(stops);
      const std::uint64_t line = from & ((std::uint64_t{1} << bit) - 1);
      rare |= m.rare & line;
      capital |= m.capital & line;
      telling |= m.telling & line;
      if (!plain_end(at, base + bit)) return at;
      take(base + bit);
      rare = capital = telling = 0;
      // The CR LF may end the step, or stand across its end.
      if (bit >= 62) {
        from = 0;
        break;
      }
      from = ~std::uint64_t{0} << (bit + 2);
    }
    rare |= m.rare & from;
    capital |= m.capital & from;
    telling |= m.telling & from;
  }
  while (at < end) {
    const char* cr = find_special_byte(at, end);
    if (!plain_end(at, cr)) break;
    rare = 1;  // its traits read from the line itself
    take(cr);
  }
  return at;
}

#if defined(SKEV_WIDE_SCANS)
// The masks 32 bytes a step, for processors with AVX2.
class LineMasks32 {
 public:
  SKEV_WIDE_TARGET LineMasks operator()(const char* at) const {
    LineMasks m;
    for (int k = 0; k < 2; ++k) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * k));
      const auto bits = [&](__m256i hits) SKEV_WIDE_TARGET {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)))
               << (32 * k);
      };
      m.special |= bits(_mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(block, cr_), _mm256_cmpeq_epi8(block, zero_)),
          _mm256_cmpeq_epi8(block, eof_)));
      m.rare |= bits(_mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(block, slash_), _mm256_cmpeq_epi8(block, quote_)),
          _mm256_or_si256(_mm256_cmpeq_epi8(block, hash_), _mm256_cmpeq_epi8(block, line_feed_))));
      const __m256i from_a = _mm256_sub_epi8(block, capital_a_);
      m.capital |= bits(_mm256_cmpeq_epi8(_mm256_min_epu8(from_a, letters_), from_a));
      const __m256i offset = _mm256_sub_epi8(_mm256_or_si256(block, lower_), a_);
      const __m256i letter = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, letters_), offset);
      m.telling |= bits(_mm256_or_si256(
          _mm256_or_si256(letter, _mm256_cmpeq_epi8(block, underscore_)),
          _mm256_or_si256(_mm256_cmpeq_epi8(block, open_), _mm256_cmpeq_epi8(block, close_))));
    }
    return m;
  }

  SKEV_WIDE_TARGET LineMasks32()
      : cr_(_mm256_set1_epi8('\r')),
        zero_(_mm256_setzero_si256()),
        eof_(_mm256_set1_epi8('\x1a')),
        slash_(_mm256_set1_epi8('/')),
        quote_(_mm256_set1_epi8('"')),
        hash_(_mm256_set1_epi8('#')),
        line_feed_(_mm256_set1_epi8('\n')),
        underscore_(_mm256_set1_epi8('_')),
        open_(_mm256_set1_epi8('{')),
        close_(_mm256_set1_epi8('}')),
        lower_(_mm256_set1_epi8(0x20)),
        a_(_mm256_set1_epi8('a')),
        letters_(_mm256_set1_epi8(25)),
        capital_a_(_mm256_set1_epi8('A')) {}

 private:
  const __m256i cr_, zero_, eof_, slash_, quote_, hash_, line_feed_, underscore_, open_, close_;
  const __m256i lower_, a_, letters_, capital_a_;
};

SKEV_WIDE_TARGET const char* take_plain_lines_wide(const char* begin, const char* end,
                                                   std::size_t first, LineStarts& starts,
                                                   std::vector<std::uint8_t>& all,
                                                   std::uint64_t& lines) {
  const LineMasks32 masks;
  return take_plain_lines(begin, end, first, starts, all, lines, masks);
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
    at = take_plain_lines(begin, end, first, starts_, traits_, lines, LineMasks16());
#else
    at = take_plain_lines(begin, end, first, starts_, traits_, lines, LineMasksPlain());
#endif
  }
  bytes_.append(begin, static_cast<std::size_t>(at - begin));
  return static_cast<std::size_t>(at - begin);
}

void SourceFile::find_quiet_runs() {
  // Runs shorter than this are read line by line: the list stays short,
  // and a reader's step over a run costs what a few lines do.
  constexpr int kShortest = 16;
  quiet_.clear();
  const int count = line_count();
  for (int number = 1; number <= count;) {
    if ((traits(number) & kTelling) != 0) {  // a '/' is telling too
      ++number;
      continue;
    }
    const int first = number;
    while (number <= count && (traits(number) & kTelling) == 0)
      ++number;
    if (number - first >= kShortest) quiet_.push_back({first, number - 1});
  }
}

std::size_t SourceFile::quiet_cursor(int number) const {
  return static_cast<std::size_t>(
      std::lower_bound(quiet_.begin(), quiet_.end(), number,
                       [](const Run& run, int line) { return run.last < line; }) -
      quiet_.begin());
}

std::string shown_path(const std::string& absolute) {
  return path_from_current_directory(absolute);
}

}  // namespace skev::report
