#include "scan/marking.h"

#include <algorithm>
#include <vector>

#include "text/byte_scan.h"

namespace skev {

bool line_uses_name(TextView line, TextView name) {
  static const Text blank(1, kBlank);
  const Position p = find_from(1, line, name);
  if (p == 0) return false;
  const Position r = find_from(p, line, blank);
  const TextView word = r == 0 ? mid_view(line, p, kMaxTextLength) : mid_view(line, p, r - p);
  return texts_equal(word, name);
}

NameMatcher& Marker::matcher() {
  if (!matcher_) {
    std::vector<TextView> names;
    names.reserve(static_cast<std::size_t>(catalogue_.name_count()));
    for (int id = 0; id < catalogue_.name_count(); ++id)
      names.push_back(catalogue_.name(id));
    matcher_ = std::make_unique<NameMatcher>(std::move(names));
    for (int id = 0; id < catalogue_.name_count(); ++id) {
      if (catalogue_.is_referenced(id)) matcher_->retire(id);
    }
  }
  return *matcher_;
}

void Marker::mark_line(TextView line) {
  DeclarationCatalogue& catalogue = catalogue_;
#ifdef SKEV_STRAIGHTFORWARD_MARKING
  // One search per entry per line, every entry every time: the baseline the
  // benchmark measures the fast marking against.
  for (int index = 0; index < catalogue.count(); ++index) {
    const TextView name = catalogue.entry(index).name;
    if (line_uses_name(line, name)) catalogue.set_referenced(catalogue.id_of(name));
  }
  return;
#endif
  if (catalogue.unreferenced_count() == 0) return;
  // The empty name's first occurrence is position 1 of any non-empty line, so
  // it is used exactly by the lines that begin with a blank.
  const int empty = catalogue.empty_name_id();
  if (empty >= 0 && !line.empty() && line.front() == kBlank) catalogue.set_referenced(empty);
  NameMatcher& names = matcher();
  // A referenced name never needs testing again: retiring it lets the
  // matcher stop early on the paths of names that are all referenced.
  names.find_uses(
      line, [&](int id) { return catalogue.is_referenced(id); },
      [&](int id) {
        catalogue.set_referenced(id);
        names.retire(id);
      });
}

namespace {

// The scan behind mark_plain_lines. A line's candidate anchors are only
// collected while its bytes go by and tested once its line end shows that
// it reads as its bytes: a byte 0 dropped further on could make an earlier
// occurrence of a name.
class PlainLineMarker {
 public:
  PlainLineMarker(DeclarationCatalogue& catalogue, NameMatcher& matcher, TextView bytes)
      : catalogue_(catalogue),
        matcher_(matcher),
        empty_(catalogue.empty_name_id()),
        data_(bytes.data()),
        size_(bytes.size()),
        ascii_ends_(no_high_bytes(matcher.last_byte_nibbles())) {}

  // `Masks::of` gives the masks of 64 bytes (see byte_scan.h),
  // `Masks::name_ends` a mask of those that may end a live name, or all, and
  // `Masks::quiet_blocks` the loop of the cheap first look at blocks.
  template <typename Masks>
  std::size_t run(std::uint64_t& lines) {
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixty-four bytes at a time: a mask of the blanks that can end an
    // anchor (a blank after a blank cannot: no indexed name holds one) and
    // one of the control bytes, among them those that end or spoil a line,
    // taken in order.
    for (; at + 64 <= size_; at += 64) {
      // A block in which no anchor can end a live name, and no line with
      // candidates ends, needs nothing but its line ends counted. Most
      // blocks of a scene are such: one cheap look takes them, in a loop of
      // its own until a block needs the closer look below. Nothing is
      // marked in that loop, so the empty name's flag and the live names
      // stay as they are.
      if (at > 0 && (empty_ < 0 || catalogue_.is_referenced(empty_))) {
        // In locals, which stay in registers through the loop.
        std::size_t line_start = line_start_;
        std::uint64_t taken = 0;
        const bool pending = anchor_count_ != 0;
        const auto take = [&](std::size_t block, std::uint64_t cr, std::uint64_t anchors) {
          return (!pending || cr == 0) && no_name_ends<Masks::kLiveEnds>(block - 1, anchors) &&
                 take_checked_block(data_, block, size_, cr, true, line_start, taken);
        };
        const unsigned char* const nibbles = matcher_.last_byte_nibbles();
        if constexpr (Masks::kLiveEnds) {
          const auto first_live = [&](std::size_t base, const std::uint16_t* offsets,
                                      std::size_t count) {
            return matcher_.first_end_of_any<true>(data_, base, offsets, count);
          };
          const NameMatcher::ByteRange range = matcher_.last_byte_range();
          at = ascii_ends_
                   ? Masks::template quiet_batches<true>(data_, at, size_, nibbles, range, pending,
                                                         line_start, taken, first_live)
                   : Masks::template quiet_batches<false>(data_, at, size_, nibbles, range, pending,
                                                          line_start, taken, first_live);
        } else {
          at = ascii_ends_ ? Masks::template quiet_blocks<true>(data_, at, size_, nibbles, take)
                           : Masks::template quiet_blocks<false>(data_, at, size_, nibbles, take);
        }
        line_start_ = line_start;
        lines += taken;
        if (at + 64 > size_) break;
      }
      const Masks64 masks = Masks::of(data_ + at, ' ');
      const std::uint64_t stops = masks.controls;
      // Only a blank after a byte that may end a live name can end a use.
      // (So a blank after a blank cannot: no indexed name holds one.)
      const std::uint64_t ends = Masks::name_ends(data_ + at, matcher_.last_byte_nibbles());
      const std::uint64_t before = at > 0 && data_[at - 1] == ' ' ? 0u : 1u;
      const std::uint64_t blanks =
          masks.wanted &
          ((ends << 1) | (at > 0 ? before & matcher_.may_end_with(data_[at - 1]) : 0u)) &
          ~(masks.wanted << 1);
      for (std::uint64_t events = blanks | stops; events != 0; events &= events - 1) {
        const auto bit = static_cast<unsigned>(__builtin_ctzll(events));
        const std::size_t i = at + bit;
        if ((stops >> bit & 1) != 0) {
          if (!is_special_byte(data_[i])) continue;  // an LF, a TAB, ...
          if (!end_line(i)) return line_start_;
          ++lines;
          // Its LF, and a blank that begins the next line, anchor nothing.
          events &= ~((std::uint64_t{2} << bit) | (blanks & (std::uint64_t{4} << bit)));
        } else if (i > line_start_ && !collect(i - 1)) {
          return line_start_;
        }
      }
    }
#endif
    for (; at < size_; ++at) {
      if (data_[at] == ' ') {
        if (at > line_start_ && data_[at - 1] != ' ' && !collect(at - 1)) return line_start_;
      } else if (is_special_byte(data_[at])) {
        if (!end_line(at)) return line_start_;
        ++lines;
      }
    }
    return line_start_;
  }

 private:
  static constexpr std::size_t kMaxAnchors = 256;

  static bool no_high_bytes(const unsigned char* nibbles) {
    for (int slot = 16; slot < 32; ++slot) {
      if (nibbles[slot] != 0) return false;
    }
    return true;
  }

  // Whether no live name can end at any of the bytes `first` + bit of
  // `anchors`. They are tested as if their lines began at the buffer's
  // start, which can only let more through.
  template <bool kLiveBytes>
  bool no_name_ends(std::size_t first, std::uint64_t anchors) const {
    return !matcher_.may_end_any<kLiveBytes>(data_, first, anchors);
  }

  // False when the line has more candidates than are kept.
  bool collect(std::size_t end) {
    if (!matcher_.may_end_name(data_ + line_start_, end - line_start_)) return true;
    if (anchor_count_ == kMaxAnchors) return false;
    anchors_[anchor_count_++] = end;
    return true;
  }

  // At a byte 0, 26 or CR at `i`: marks with the line it ends when that line
  // reads as its bytes; false, marking nothing, when not.
  bool end_line(std::size_t i) {
    if (data_[i] != '\r' || i + 1 >= size_ || data_[i + 1] != '\n') return false;
    if (i > line_start_ && data_[i - 1] == '\n') return false;
    if (i - line_start_ >= static_cast<std::size_t>(kMaxTextLength)) return false;
    if (i > line_start_) mark(TextView(data_ + line_start_, i - line_start_));
    line_start_ = i + 2;
    anchor_count_ = 0;
    return true;
  }

  void mark(TextView line) {
    if (empty_ >= 0 && line.front() == kBlank) catalogue_.set_referenced(empty_);
    auto skip = [&](int id) { return catalogue_.is_referenced(id); };
    auto use = [&](int id) {
      catalogue_.set_referenced(id);
      matcher_.retire(id);
    };
    matcher_.start_line();
    for (std::size_t n = 0; n < anchor_count_; ++n)
      matcher_.test_anchor(line, anchors_[n] - line_start_, skip, use);
    matcher_.test_anchor(line, line.size() - 1, skip, use);
  }

  DeclarationCatalogue& catalogue_;
  NameMatcher& matcher_;
  const int empty_;
  const char* const data_;
  const std::size_t size_;
  // No live name ends with a byte above 127 (nor will: names only retire).
  const bool ascii_ends_;
  std::size_t line_start_ = 0;
  std::size_t anchors_[kMaxAnchors];
  std::size_t anchor_count_ = 0;
};

#if defined(__SSE2__)
struct BaselineMarkMasks : BaselineMasks {
  // Its anchors are every blank and CR after a byte that is no blank.
  static constexpr bool kLiveEnds = false;
  static std::uint64_t name_ends(const char*, const unsigned char*) { return ~std::uint64_t{0}; }

  // From the block at `at` (not the first of the bytes), while `take(at,
  // cr, anchors)` takes the block at `at`, moves on by 64 bytes; returns
  // where it stopped. Only blocks that are plain_block_64's plain lines
  // (blanks allowed) are offered, with `cr` their CRs and `anchors` each
  // blank or CR whose byte before (the block's byte -1 for the first) is no
  // blank: the bit after each anchor that may end a name.
  template <bool, typename Take>
  static std::size_t quiet_blocks(const char* data, std::size_t at, std::size_t size,
                                  const unsigned char*, Take& take) {
    const __m128i cr_byte = _mm_set1_epi8('\r');
    const __m128i lf_byte = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    const __m128i eof = _mm_set1_epi8('\x1a');
    const __m128i blank = _mm_set1_epi8(' ');
    for (; at + 64 <= size; at += 64) {
      __m128i bad = zero;
      std::uint64_t crs = 0;
      std::uint64_t ends = 0;
      for (int part = 0; part < 4; ++part) {
        const char* bytes = data + at + 16 * part;
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes - 1));
        const __m128i is_cr = _mm_cmpeq_epi8(block, cr_byte);
        bad = _mm_or_si128(bad,
                           _mm_or_si128(_mm_cmpeq_epi8(block, zero), _mm_cmpeq_epi8(block, eof)));
        bad = _mm_or_si128(
            bad, _mm_xor_si128(_mm_cmpeq_epi8(before, cr_byte), _mm_cmpeq_epi8(block, lf_byte)));
        const __m128i stops = _mm_or_si128(is_cr, _mm_cmpeq_epi8(block, blank));
        const __m128i lanes = _mm_andnot_si128(_mm_cmpeq_epi8(before, blank), stops);
        crs |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(is_cr))} << (16 * part);
        ends |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(lanes))} << (16 * part);
      }
      if (_mm_movemask_epi8(bad) != 0 || !take(at, crs, ends)) break;
    }
    return at;
  }
};
#endif

#if defined(SKEV_WIDE_SCANS)
// Which of 64 bytes are in the set given by `nibbles` (see
// NameMatcher::last_byte_nibbles): two table lookups per byte, by its low
// nibble, picking its high nibble's bit.
struct WideMarkMasks : WideMasks {
  // Its anchors come after bytes that end a live name.
  static constexpr bool kLiveEnds = true;
  // The set given by `nibbles` in registers, loaded once per scan.
  struct NibbleSet {
    __m256i low_table, high_table, low_bits, high_bits, nibble;

    SKEV_WIDE_TARGET static NibbleSet of(const unsigned char* nibbles) {
      return {
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles))),
          _mm256_broadcastsi128_si256(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles + 16))),
          _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32,
                           64, -128, 0, 0, 0, 0, 0, 0, 0, 0),
          _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0,
                           0, 0, 1, 2, 4, 8, 16, 32, 64, -128),
          _mm256_set1_epi8(0x0f)};
    }

    // Nonzero in the lanes whose byte is in the set; `kAscii` looks only at
    // bytes up to 127.
    template <bool kAscii>
    SKEV_WIDE_TARGET __m256i hits(__m256i bytes) const {
      const __m256i low = _mm256_and_si256(bytes, nibble);
      const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
      __m256i found = _mm256_and_si256(_mm256_shuffle_epi8(low_table, low),
                                       _mm256_shuffle_epi8(low_bits, high));
      if (!kAscii) {
        found = _mm256_or_si256(found, _mm256_and_si256(_mm256_shuffle_epi8(high_table, low),
                                                        _mm256_shuffle_epi8(high_bits, high)));
      }
      return found;
    }
  };

  // A range of bytes as two registers: its first byte, and how many follow.
  struct ByteSpan {
    __m256i first, span;

    SKEV_WIDE_TARGET static ByteSpan of(NameMatcher::ByteRange range) {
      return {_mm256_set1_epi8(static_cast<char>(range.first)),
              _mm256_set1_epi8(static_cast<char>(range.last - range.first))};
    }
  };

  // What the cheap look at a block needs, in registers through a scan.
  struct CheapLook {
    NibbleSet set;
    __m256i spoilers, cr_byte, lf_byte, blank, zero;

    SKEV_WIDE_TARGET static CheapLook of(const unsigned char* nibbles) {
      // Byte 0 and byte 26 are the only bytes equal to their entry in `spoilers`.
      return {NibbleSet::of(nibbles),
              _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 26, 0, 0, 0, 0, 0),
              _mm256_set1_epi8('\r'),
              _mm256_set1_epi8('\n'),
              _mm256_set1_epi8(' '),
              _mm256_setzero_si256()};
    }

    // The masks of the 64 bytes at `bytes` (the byte before is read): their
    // CRs, their LFs, and the blanks and CRs whose byte before is in the
    // set. False when they hold a byte 0 or 26.
    template <bool kAscii>
    SKEV_WIDE_TARGET bool masks(const char* bytes, std::uint64_t& crs, std::uint64_t& lfs,
                                std::uint64_t& ends) const {
      __m256i bad = zero;
      for (int part = 0; part < 2; ++part) {
        const char* half = bytes + 32 * part;
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(half));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(half - 1));
        const __m256i is_cr = _mm256_cmpeq_epi8(block, cr_byte);
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(spoilers, block), block));
        const __m256i hits = set.template hits<kAscii>(before);
        const __m256i stops = _mm256_or_si256(is_cr, _mm256_cmpeq_epi8(block, blank));
        const __m256i lanes = _mm256_andnot_si256(_mm256_cmpeq_epi8(hits, zero), stops);
        const int shift = 32 * part;
        crs |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(is_cr))} << shift;
        lfs |= std::uint64_t{static_cast<std::uint32_t>(
                   _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, lf_byte)))}
               << shift;
        ends |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes))} << shift;
      }
      return _mm256_testz_si256(bad, bad) != 0;
    }

    // For a batch of blocks looked at as one: the blanks and CRs of the
    // 64 bytes at `bytes` whose byte before is in the set, as `masks` gives
    // them, with nothing else made a mask. Each CR adds one to its lane of
    // `crs`; a byte 0 or 26, an LF not right after a CR or a CR not right
    // before an LF (the byte after the last is left to the caller) sets a
    // lane of `bad`.
    //
    // With kRange the set is every byte from `range.first` on, `range.span`
    // bytes more (as unsigned lanes), and taken by two comparisons.
    template <bool kAscii, bool kRange>
    SKEV_WIDE_TARGET std::uint64_t batch_ends(const char* bytes, const ByteSpan& range,
                                              __m256i& bad, __m256i& crs) const {
      std::uint64_t ends = 0;
      for (int part = 0; part < 2; ++part) {
        const char* half = bytes + 32 * part;
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(half));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(half - 1));
        const __m256i is_cr = _mm256_cmpeq_epi8(block, cr_byte);
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(spoilers, block), block));
        bad = _mm256_or_si256(bad, _mm256_xor_si256(_mm256_cmpeq_epi8(before, cr_byte),
                                                    _mm256_cmpeq_epi8(block, lf_byte)));
        crs = _mm256_sub_epi8(crs, is_cr);
        const __m256i stops = _mm256_or_si256(is_cr, _mm256_cmpeq_epi8(block, blank));
        __m256i lanes;
        if constexpr (kRange) {
          const __m256i from_first = _mm256_sub_epi8(before, range.first);
          lanes = _mm256_and_si256(
              _mm256_cmpeq_epi8(_mm256_min_epu8(from_first, range.span), from_first), stops);
        } else {
          const __m256i hits = set.template hits<kAscii>(before);
          lanes = _mm256_andnot_si256(_mm256_cmpeq_epi8(hits, zero), stops);
        }
        ends |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes))}
                << (32 * part);
      }
      return ends;
    }
  };

  SKEV_WIDE_TARGET static std::uint64_t name_ends(const char* bytes, const unsigned char* nibbles) {
    const NibbleSet set = NibbleSet::of(nibbles);
    std::uint64_t mask = 0;
    for (int part = 0; part < 2; ++part) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part));
      const auto none = static_cast<std::uint32_t>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi8(set.hits<false>(block), _mm256_setzero_si256())));
      mask |= std::uint64_t{~none} << (32 * part);
    }
    return mask;
  }

  // As BaselineMarkMasks::quiet_blocks, with only the blanks and CRs whose
  // byte before is in the set given by `nibbles`; `kAscii` when no byte of
  // the set is above 127, which halves the lookups.
  template <bool kAscii, typename Take>
  SKEV_WIDE_TARGET static std::size_t quiet_blocks(const char* data, std::size_t at,
                                                   std::size_t size, const unsigned char* nibbles,
                                                   Take& take) {
    const CheapLook look = CheapLook::of(nibbles);
    for (; at + 64 <= size; at += 64) {
      std::uint64_t crs = 0, lfs = 0, ends = 0;
      // Each LF right after a CR, and each CR but the last right before an LF.
      const std::uint64_t cr_before = data[at - 1] == '\r' ? 1 : 0;
      if (!look.template masks<kAscii>(data + at, crs, lfs, ends) ||
          lfs != ((crs << 1) | cr_before) || !take(at, crs, ends)) {
        break;
      }
    }
    return at;
  }

  static constexpr std::size_t kBatch = 8;
  static constexpr std::size_t kBatchBytes = 64 * kBatch;

  // The eight blocks from `at` as the block loop of quiet_batches takes
  // them, when it takes them all and no line's candidates wait: looked at
  // as one, with their verdicts and line ends gathered in registers and no
  // branch per block. Within them each block's look has already found that
  // an LF before it ended a line and that a CR at its end has its LF; of
  // take_checked_block's checks this leaves the LF after the last CR, and
  // the caller's: a CR first after an LF, and the length of the line that
  // they start in, the only one that can reach the limit. True, with
  // `anchors` and `any` set and the CRs counted in `lines`, when every
  // block is taken.
  template <bool kAscii, bool kRange>
  SKEV_WIDE_TARGET static bool whole_batch(const CheapLook& look, const ByteSpan& range,
                                           const char* data, std::size_t at, std::size_t size,
                                           std::uint64_t& lines, std::uint64_t* anchors,
                                           std::uint64_t& any) {
    const std::size_t end = at + kBatchBytes;
    __m256i bad = look.zero;
    __m256i crs = look.zero;
    std::uint64_t found = 0;
    for (std::size_t block = 0; block < kBatch; ++block) {
      anchors[block] =
          look.template batch_ends<kAscii, kRange>(data + at + 64 * block, range, bad, crs);
      found |= anchors[block];
    }
    if (_mm256_testz_si256(bad, bad) == 0) return false;
    if (data[end - 1] == '\r' && (end >= size || data[end] != '\n')) return false;
    const __m256i sums = _mm256_sad_epu8(crs, look.zero);
    lines =
        static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                   _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    any = found;
    return true;
  }

  // What quiet_blocks does with a `take` that asks `pending`, the live
  // names and take_checked_block (with `line_start` and `taken`), eight
  // blocks at a time: the anchors of a batch are only gathered while its
  // blocks go by, with no branch on how many a block has (a scene's blocks
  // have none to four, as likely as not a different number each time, which
  // no predictor guesses), and `first_live(base, offsets, count)` then tests
  // them in one loop, giving the first i at which a live name may end at
  // base + offsets[i], or `count`. The blocks from the first with such an
  // anchor on are given back, `line_start` and `taken` as before it.
  template <bool kAscii, typename FirstLive>
  SKEV_WIDE_TARGET static std::size_t quiet_batches(const char* data, std::size_t at,
                                                    std::size_t size, const unsigned char* nibbles,
                                                    NameMatcher::ByteRange range, bool pending,
                                                    std::size_t& line_start, std::uint64_t& taken,
                                                    FirstLive& first_live) {
    const CheapLook look = CheapLook::of(nibbles);
    // The set does not change while the blocks go by: nothing is marked.
    const bool exact_range = range.exact;
    const ByteSpan span = ByteSpan::of(range);
    // While a line's candidates wait, no block with a line end is taken.
    const std::uint64_t no_ends = pending ? ~std::uint64_t{0} : 0;
    // The batch's anchors as offsets from its byte before, written three
    // for each block whatever their number (fewer than one block in a
    // hundred has more): room for every bit of every block, and the two
    // written past the last.
    std::uint16_t offsets[kBatch * 64 + 2];
    // The last line start of a batch taken whole is found only when it is
    // needed: `unsettled` is the last such batch with a line end that
    // `line_start` does not count yet.
    constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t unsettled = kNone;
    const auto settle = [&]() SKEV_WIDE_TARGET {
      if (unsettled == kNone) return;
      line_start = unsettled + after_last_cr_avx2(data + unsettled, kBatchBytes);
      unsettled = kNone;
    };
    while (at + 64 <= size) {
      const std::size_t batch = std::min(kBatch, (size - at) / 64);
      // The line start lies past any unsettled batch's start.
      const std::size_t start_bound = unsettled != kNone ? unsettled : line_start;
      if (at + kBatchBytes - start_bound >= static_cast<std::size_t>(kMaxTextLength) ||
          (data[at] == '\r' && data[at - 1] == '\n')) {
        settle();
      }
      const std::size_t first_start = line_start;
      const std::size_t first_unsettled = unsettled;
      const std::uint64_t first_taken = taken;
      std::uint64_t anchors[kBatch];
      std::uint64_t any = 0;
      std::size_t blocks = 0;
      std::uint64_t lines = 0;
      if (!pending && batch == kBatch &&
          at + kBatchBytes - (unsettled != kNone ? unsettled : line_start) <
              static_cast<std::size_t>(kMaxTextLength) &&
          !(data[at] == '\r' && data[at - 1] == '\n' && line_start != at) &&
          (exact_range
               ? whole_batch<true, true>(look, span, data, at, size, lines, anchors, any)
               : whole_batch<kAscii, false>(look, span, data, at, size, lines, anchors, any))) {
        blocks = kBatch;
        taken += lines;
        if (lines != 0) unsettled = at;
      } else {
        settle();
      }
      for (; blocks < batch; ++blocks) {
        const std::size_t block_at = at + 64 * blocks;
        std::uint64_t crs = 0, lfs = 0, ends = 0;
        const std::uint64_t cr_before = data[block_at - 1] == '\r' ? 1 : 0;
        if (!look.template masks<kAscii>(data + block_at, crs, lfs, ends) ||
            ((lfs ^ ((crs << 1) | cr_before)) | (crs & no_ends)) != 0 ||
            !take_checked_block(data, block_at, size, crs, true, line_start, taken)) {
          break;
        }
        anchors[blocks] = ends;
        any |= ends;
      }
      // Where no block of the batch has an anchor, as in a mesh's lists of
      // numbers, nothing is gathered.
      std::size_t count = 0;
      const auto gather = [&](std::size_t block) SKEV_WIDE_TARGET {
        std::uint64_t ends = anchors[block];
        std::uint16_t* out = offsets + count;
        const auto first = static_cast<std::uint16_t>(64 * block);
        count += static_cast<std::size_t>(__builtin_popcountll(ends));
        for (int i = 0; i < 3; ++i) {
          out[i] = static_cast<std::uint16_t>(first + _tzcnt_u64(ends));
          ends = _blsr_u64(ends);
        }
        for (out += 3; ends != 0; ends &= ends - 1)
          *out++ = static_cast<std::uint16_t>(first + _tzcnt_u64(ends));
      };
      if (any != 0 && blocks == kBatch) {
        // A whole batch, the usual case: its blocks' count is known.
#pragma GCC unroll 8
        for (std::size_t block = 0; block < kBatch; ++block)
          gather(block);
      } else {
        for (std::size_t block = 0; any != 0 && block < blocks; ++block)
          gather(block);
      }
      const std::size_t live = first_live(at - 1, offsets, count);
      if (live < count) {
        // Rare: the blocks before that anchor's are taken once more, for
        // the line count and line start before it.
        const std::size_t stop = offsets[live] / 64;
        line_start = first_start;
        unsettled = first_unsettled;
        taken = first_taken;
        settle();
        for (std::size_t block = 0; block < stop; ++block) {
          const Masks64 masks = masks_of_64_avx2(data + at + 64 * block, '\r');
          take_checked_block(data, at + 64 * block, size, masks.cr, true, line_start, taken);
        }
        return at + 64 * stop;
      }
      at += 64 * blocks;
      if (blocks < kBatch) break;
    }
    settle();
    return at;
  }
};

// Flattened so that the whole scan is compiled for the wider registers.
SKEV_WIDE_TARGET __attribute__((flatten)) std::size_t run_wide(PlainLineMarker& marker,
                                                               std::uint64_t& lines) {
  return marker.run<WideMarkMasks>(lines);
}
#endif

#if !defined(__SSE2__)
struct BaselineMarkMasks {};
#endif

}  // namespace

std::size_t Marker::mark_plain_lines(TextView bytes, std::uint64_t& lines) {
  if (bytes.empty()) return 0;
  PlainLineMarker marker(catalogue_, matcher(), bytes);
#if defined(SKEV_WIDE_SCANS)
  if (wide_scans()) return run_wide(marker, lines);
#endif
  return marker.run<BaselineMarkMasks>(lines);
}

std::uint64_t Marker::mark_lines(Channels& channels, int channel, std::uint64_t& counted) {
  std::uint64_t lines = 0;
  for (;;) {
#ifndef SKEV_STRAIGHTFORWARD_MARKING
    std::uint64_t plain = 0;
    channels.consume(channel, mark_plain_lines(channels.waiting(channel), plain));
    lines += plain;
    counted += plain;
#endif
    if (channels.at_end(channel)) break;
    ++counted;
    ++lines;
    mark_line(channels.read_line(channel));
  }
  return lines;
}

}  // namespace skev
