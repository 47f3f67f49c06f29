#include "report/source_file.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/pieces.h"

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
// are taken a line at a time. Each line goes to `take(start, traits)`;
// without kTraits only where lines end is found, and its traits are 0.
template <bool kTraits, typename Masks, typename Take>
inline __attribute__((always_inline)) const char* take_plain_lines(const char* begin,
                                                                   const char* end,
                                                                   const Masks& masks_of,
                                                                   Take& take_line) {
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
    std::uint8_t traits = 0;
    if constexpr (kTraits) {
      traits = rare != 0 ? line_traits(TextView(at, static_cast<std::size_t>(cr - at)))
                         : static_cast<std::uint8_t>((telling != 0 ? kTelling : 0) |
                                                     (capital != 0 ? kCapital : 0));
    }
    take_line(at, traits);
    at = cr + 2;
  };
  for (const char* base = begin; end - base >= 64; base += 64) {
    const LineMasks m = masks_of(base);
    // The bits from the line in hand's start on (it may have begun before).
    std::uint64_t from = at <= base ? ~std::uint64_t{0} : ~std::uint64_t{0} << (at - base);
    for (std::uint64_t stops = m.special & from; stops != 0; stops = m.special & from) {
      const int bit = __builtin_ctzll(stops);
      if constexpr (kTraits) {
        const std::uint64_t line = from & ((std::uint64_t{1} << bit) - 1);
        rare |= m.rare & line;
        capital |= m.capital & line;
        telling |= m.telling & line;
      }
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
    if constexpr (kTraits) {
      rare |= m.rare & from;
      capital |= m.capital & from;
      telling |= m.telling & from;
    }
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

// Only the bytes that end or spoil a line, 32 bytes a step: where lines end.
class SpecialMasks32 {
 public:
  SKEV_WIDE_TARGET LineMasks operator()(const char* at) const {
    LineMasks m;
    for (int k = 0; k < 2; ++k) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * k));
      const __m256i hits = _mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(block, cr_), _mm256_cmpeq_epi8(block, zero_)),
          _mm256_cmpeq_epi8(block, eof_));
      m.special |=
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)))
          << (32 * k);
    }
    return m;
  }
  SKEV_WIDE_TARGET SpecialMasks32()
      : cr_(_mm256_set1_epi8('\r')),
        zero_(_mm256_setzero_si256()),
        eof_(_mm256_set1_epi8('\x1a')) {}

 private:
  const __m256i cr_, zero_, eof_;
};

template <bool kTraits, typename Take>
SKEV_WIDE_TARGET const char* take_plain_lines_wide(const char* begin, const char* end, Take& take) {
  if constexpr (kTraits) {
    const LineMasks32 masks;
    return take_plain_lines<kTraits>(begin, end, masks, take);
  } else {
    const SpecialMasks32 masks;
    return take_plain_lines<kTraits>(begin, end, masks, take);
  }
}
#endif

#if defined(__SSE2__)
// Only the bytes that end or spoil a line, 16 bytes a step.
struct SpecialMasks16 {
  LineMasks operator()(const char* at) const {
    LineMasks m;
    for (int k = 0; k < 4; ++k) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
      const __m128i hits =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr_), _mm_cmpeq_epi8(block, zero_)),
                       _mm_cmpeq_epi8(block, eof_));
      m.special |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)))
                   << (16 * k);
    }
    return m;
  }
  const __m128i cr_ = _mm_set1_epi8('\r'), zero_ = _mm_setzero_si128();
  const __m128i eof_ = _mm_set1_epi8('\x1a');
};
#endif

// take_plain_lines in the widest form the processor has.
template <bool kTraits, typename Take>
const char* take_lines(const char* begin, const char* end, Take& take) {
#if defined(SKEV_WIDE_SCANS)
  if (wide_scans()) return take_plain_lines_wide<kTraits>(begin, end, take);
#endif
#if defined(__SSE2__)
  if constexpr (!kTraits) return take_plain_lines<kTraits>(begin, end, SpecialMasks16(), take);
  return take_plain_lines<kTraits>(begin, end, LineMasks16(), take);
#else
  return take_plain_lines<kTraits>(begin, end, LineMasksPlain(), take);
#endif
}

// Each line's start and traits added to a file's tables.
struct AddLines {
  LineStarts& starts;
  std::vector<std::uint8_t>& traits;
  const char* begin;
  std::size_t first;  // the offset of `begin` in the file
  std::uint64_t& lines;
  void operator()(const char* at, std::uint8_t line_traits) {
    starts.push_back(first + static_cast<std::size_t>(at - begin));
    traits.push_back(line_traits);
    ++lines;
  }
};

// Each line only counted, with a mark left every `spacing` bytes or so at a
// line's start: where the lines can later be cut into pieces.
struct CountLines {
  const char* begin;
  std::size_t first;    // the offset of `begin` in the file
  std::uint64_t lines;  // before the first taken
  std::size_t spacing;
  std::vector<CountedLines::Mark>& marks;
  void operator()(const char* at, std::uint8_t) {
    const std::size_t offset = first + static_cast<std::size_t>(at - begin);
    if (offset >= marks.back().offset + spacing) marks.push_back({offset, lines});
    ++lines;
  }
};

// Each line's start and traits written in place, for a piece of the lines
// whose count is known.
struct WriteLines {
  std::uint32_t* starts;
  std::uint8_t* traits;
  const char* begin;
  std::size_t first;  // the offset of `begin` in the file
  std::size_t count = 0;
  std::size_t room;
  void operator()(const char* at, std::uint8_t line_traits) {
    if (count == room) return;  // checked by the caller, which finds the lines differ
    starts[count] = static_cast<std::uint32_t>(first + static_cast<std::size_t>(at - begin));
    traits[count++] = line_traits;
  }
};

}  // namespace

void SourceFile::add_line(TextView line) {
  // The lines counted so far get their tables first, in order, and the
  // counting goes on after this one.
  if (deferred_) {
    // A line that reads as its bytes is counted with the others (the
    // channel's buffer ends in the middle of one now and then); another
    // is tabled here, after those counted before it.
    const bool plain = line.size() < static_cast<std::size_t>(kMaxTextLength) &&
                       std::none_of(line.begin(), line.end(), is_special_byte) &&
                       (line.empty() || line.back() != '\n');
    if (plain) {
      const std::uint64_t before = deferred_->marks.front().line + deferred_->lines;
      CountLines count{line.data(), bytes_.size(), before, deferred_->spacing, deferred_->marks};
      count(line.data(), 0);
      ++deferred_->lines;
      bytes_ += line;
      bytes_ += "\r\n";
      return;
    }
    if (deferred_->lines > 0) table_counted_lines(1);
  }
  starts_.push_back(bytes_.size());
  bytes_ += line;
  bytes_ += "\r\n";
  traits_.push_back(line_traits(line));
  if (deferred_) {
    deferred_->lines = 0;
    deferred_->marks.assign(1, {bytes_.size(), starts_.size()});
  }
}

std::size_t SourceFile::add_plain_lines(TextView bytes, std::uint64_t& lines) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* at = nullptr;
  if (deferred_) {
    // Lines only found and counted now; their starts and traits are worked
    // out in pieces side by side once the file is read.
    const std::uint64_t before = deferred_->marks.front().line + deferred_->lines;
    CountLines count{begin, bytes_.size(), before, deferred_->spacing, deferred_->marks};
    at = take_lines<false>(begin, end, count);
    lines += count.lines - before;
    deferred_->lines += count.lines - before;
  } else {
    AddLines add{starts_, traits_, begin, bytes_.size(), lines};
    at = take_lines<true>(begin, end, add);
  }
  bytes_.append(begin, static_cast<std::size_t>(at - begin));
  return static_cast<std::size_t>(at - begin);
}

void SourceFile::defer_line_tables(std::size_t piece_bytes) {
  deferred_.emplace(CountedLines{0, std::max<std::size_t>(piece_bytes, 1), {}});
  deferred_->marks.push_back({bytes_.size(), starts_.size()});
}

bool SourceFile::finish_line_tables(unsigned pieces) {
  if (!deferred_) return true;
  const bool as_counted = table_counted_lines(pieces);
  deferred_.reset();
  return as_counted;
}

bool SourceFile::table_counted_lines(unsigned pieces) {
  const std::vector<CountedLines::Mark>& marks = deferred_->marks;
  const CountedLines::Mark first = marks.front();
  const std::size_t size = bytes_.size();
  const std::size_t lines = deferred_->lines;
  const char* const bytes = bytes_.data();
  const auto in_one_go = [&] {
    std::uint64_t counted = 0;
    AddLines add{starts_, traits_, bytes + first.offset, first.offset, counted};
    take_lines<true>(bytes + first.offset, bytes + size, add);
  };
  // Past 4 GiB a start takes more than its low bits: such a file, and lines
  // with room for a single piece, are tabled here in one go.
  const std::size_t most = pieces != 0 ? pieces : pieces_for_cpus();
  if (size > UINT32_MAX || marks.size() < 2 || most < 2) {
    in_one_go();
    return true;
  }
  // The pieces cut at the marks nearest equal shares of the bytes.
  std::vector<CountedLines::Mark> cuts = {first};
  const std::size_t count = std::min(most, marks.size());
  const std::size_t share = (size - first.offset) / count;
  for (std::size_t k = 1, m = 1; k < count; ++k) {
    while (m < marks.size() && marks[m].offset < first.offset + k * share)
      ++m;
    if (m == marks.size()) break;
    if (marks[m].offset > cuts.back().offset) cuts.push_back(marks[m]);
  }
  cuts.push_back({size, first.line + lines});
  // The tables for the counted lines, written in place by the pieces.
  std::uint32_t* const starts = starts_.extend(lines) - first.line;
  traits_.resize(traits_.size() + lines);
  std::uint8_t* const traits = traits_.data();
  std::vector<char> whole(cuts.size() - 1, 0);  // per piece: it read as the count said
  run_pieces(cuts.size() - 1, [&](std::size_t k) {
    const CountedLines::Mark& from = cuts[k];
    const CountedLines::Mark& to = cuts[k + 1];
    WriteLines write{starts + from.line,
                     traits + from.line,
                     bytes + from.offset,
                     from.offset,
                     0,
                     static_cast<std::size_t>(to.line - from.line)};
    const char* at = take_lines<true>(bytes + from.offset, bytes + to.offset, write);
    whole[k] = at == bytes + to.offset && write.count == write.room;
  });
  if (std::find(whole.begin(), whole.end(), 0) == whole.end()) return true;
  // Every line was taken whole when it was counted, and a mark stands at a
  // line's start: a piece cannot read otherwise, but if one did, the
  // tables are made again in one go rather than left wrong.
  starts_.resize(first.line);
  traits_.resize(first.line);
  in_one_go();
  return false;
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

int SourceFile::next_line_holding(int number, std::uint8_t traits) const {
  const std::size_t count = traits_.size();
  std::size_t index = static_cast<std::size_t>(std::max(number, 1) - 1);
  const std::uint8_t* const table = traits_.data();
  // Eight lines' traits a step: most lines of a scene have none of them.
  const std::uint64_t wanted = traits * std::uint64_t{0x0101010101010101};
  for (; index + 8 <= count; index += 8) {
    std::uint64_t word;
    std::memcpy(&word, table + index, sizeof word);
    if ((word & wanted) != 0) break;
  }
  for (; index < count; ++index)
    if ((table[index] & traits) != 0) break;
  return static_cast<int>(index) + 1;
}

std::vector<int> SourceFile::piece_starts(std::size_t count) const {
  const std::size_t share = bytes_.size() / std::max<std::size_t>(count, 1);
  std::vector<int> starts = {1};
  for (std::size_t k = 1; k < count; ++k) {
    // The first line that starts at the share's end or after it.
    std::size_t low = 0;
    std::size_t high = starts_.size();
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (starts_[middle] < k * share) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    const int at = std::max(static_cast<int>(low) + 1, starts.back() + 1);
    if (at > line_count()) break;
    starts.push_back(at);
  }
  return starts;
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
