/*
 * Scans text 32 bytes a step with AVX2 for the end of a plain data run, a line end after a gap, or
 * the next stretch stop. Each scan turns its byte tests into a 32-bit mask, one bit a byte, and
 * the lowest deciding bit gives the offset. A tail too short for a block goes to the header's
 * narrower form, which finds the same offset. The header's inline functions come here only when
 * `kHasAvx2` is true, since these instructions fault on a processor without them.
 */
#include "bundle/byte_runs.h"

#if defined(SKEV_BUNDLE_AVX2_RUNS)
#include <immintrin.h>

namespace skev::bundle {

// Set during dynamic initialization; a static initializer that runs earlier reads false and takes
// the narrower path.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();  // needed before the query when run before main
  return __builtin_cpu_supports("avx2") != 0;
}();

namespace {

__attribute__((target("avx2"))) inline __m256i in_range(__m256i v, char lo, char hi) {
  // The subtraction wraps bytes below `lo` to large unsigned values, so one unsigned minimum
  // checks both bounds: for '0' to '9', '5' becomes 5 and passes, '/' becomes 255 and fails
  // against 9.
  const __m256i shifted = _mm256_sub_epi8(v, _mm256_set1_epi8(lo));
  const __m256i top = _mm256_set1_epi8(static_cast<char>(hi - lo));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, top), shifted);
}

__attribute__((target("avx2"))) inline __m256i equal(__m256i v, char c) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

__attribute__((target("avx2"))) inline __m256i load(const char* from) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

__attribute__((target("avx2"))) inline __m256i gap(__m256i v) {
  return _mm256_or_si256(equal(v, ' '), in_range(v, '\t', '\r'));
}

}  // namespace

// The same tests as plain_data_end_narrow's, on 32 bytes.
__attribute__((target("avx2"))) std::size_t plain_data_end_avx2(std::string_view text,
                                                                std::size_t at) {
  // 33, not 32: `next` reads the byte after the block.
  while (at + 33 <= text.size()) {
    const char* const p = text.data() + at;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i plain =
        _mm256_or_si256(_mm256_or_si256(in_range(v, '0', '9'), in_range(v, '\t', '\r')),
                        _mm256_or_si256(equal(v, ' '), in_range(v, '+', '-')));
    const __m256i dot = _mm256_and_si256(equal(v, '.'), in_range(next, '0', '9'));
    const __m256i angle =
        _mm256_andnot_si256(equal(next, '='), _mm256_or_si256(equal(v, '<'), equal(v, '>')));
    const auto mask = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(plain, _mm256_or_si256(dot, angle))));
    // `~mask` is not zero here, as `__builtin_ctz` requires: 0xFFFFFFF7 inverts to 8, so the run
    // ends at `at + 3`.
    if (mask != 0xFFFFFFFFu) return at + static_cast<std::size_t>(__builtin_ctz(~mask));
    at += 32;
  }
  return plain_data_end_narrow(text, at);
}

// The same test as is_line_end_after_gap's, on 32 bytes: each byte with the
// two before it and the one after.
__attribute__((target("avx2"))) std::size_t line_end_after_gap_avx2(std::string_view text,
                                                                    std::size_t at) {
  // The blocks load from `p - 2`, so they may start at offset 2 at the earliest.
  for (; at < 2 && at < text.size(); ++at)
    if (is_line_end_after_gap(text, at)) return at;
  while (at + 33 <= text.size()) {
    const char* const p = text.data() + at;
    const __m256i v = load(p), before = load(p - 1), before2 = load(p - 2), next = load(p + 1);
    // Without this split the CR of each CR LF would itself pass as the gap before its LF.
    const __m256i cr_before = equal(before, '\r');
    // An LF's line end starts at the CR before it, if any.
    const __m256i lf = _mm256_and_si256(
        equal(v, '\n'), _mm256_or_si256(_mm256_and_si256(cr_before, gap(before2)),
                                        _mm256_andnot_si256(cr_before, gap(before))));
    // A CR before an LF is left to that LF: in "a \r\n" the answer is 3, not 2.
    const __m256i cr =
        _mm256_and_si256(_mm256_andnot_si256(equal(next, '\n'), equal(v, '\r')), gap(before));
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(lf, cr)));
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
    at += 32;
  }
  return line_end_after_gap_plain(text, at);
}

// The same as stretch_stop_narrow, on 32 bytes.
__attribute__((target("avx2"))) std::size_t stretch_stop_avx2(std::string_view text,
                                                              std::size_t at) {
  // No neighbouring byte is read, so 32 are enough.
  while (at + 32 <= text.size()) {
    const __m256i v = load(text.data() + at);
    const auto stops = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_or_si256(equal(v, '#'), equal(v, '"')), equal(v, '/'))));
    if (stops) return at + static_cast<std::size_t>(__builtin_ctz(stops));
    at += 32;
  }
  return stretch_stop_narrow(text, at);
}

}  // namespace skev::bundle
#endif
