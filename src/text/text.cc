/*
 * Searches, cuts and rebuilds byte strings, turning 1-based positions into 0-based offsets once
 * the range checks are done. The steps behind a check rely on raise_failure not returning.
 * mid_part copies what mid_view selects; the other functions stand alone, and no state is shared.
 */
#include "text/text.h"

#include <cstring>

#include "failure/run_failure.h"

namespace skev {

Position find_from(Position start, TextView text, TextView pattern) {
  if (text.empty()) return 0;
  if (start < 1) raise_failure(kBadArgument);
  const auto length = static_cast<Position>(text.size());
  if (start > length) return 0;
  // An empty pattern must be answered here, because front() below needs a byte and size() - 1
  // would wrap.
  if (pattern.empty()) return start;
  const auto needed = static_cast<Position>(pattern.size());
  if (length - start + 1 < needed) return 0;

  // A plain left-to-right scan: find the pattern's first byte with memchr,
  // then compare the rest there. memchr keeps long lines without that byte
  // (vertex data, say) at memory speed.
  const char* base = text.data();
  const char* cursor = base + (start - 1);
  // The check above keeps this from falling before cursor: with 5 bytes, start 4 and a 3-byte
  // pattern only 2 bytes remain, and 0 was already returned.
  const char* last = base + (length - needed);  // last candidate that still fits
  const char first = pattern.front();
  const char* rest = pattern.data() + 1;
  const std::size_t rest_size = pattern.size() - 1;
  while (cursor <= last) {
    const void* hit = std::memchr(cursor, first, static_cast<std::size_t>(last - cursor) + 1);
    if (hit == nullptr) return 0;
    const char* candidate = static_cast<const char*>(hit);
    if (rest_size == 0 || std::memcmp(candidate + 1, rest, rest_size) == 0) {
      return static_cast<Position>(candidate - base) + 1;
    }
    // Moves on by one byte only, so overlapping starts are tried: "aab" in "aaab" fails at offset
    // 0 and matches at offset 1, giving position 2.
    cursor = candidate + 1;
  }
  return 0;
}

Position text_length(TextView text) {
  return static_cast<Position>(text.size());
}

TextView mid_view(TextView text, Position start, Position length) {
  if (start < 1) raise_failure(kBadArgument);
  if (length < 0) raise_failure(kBadArgument);
  const auto size = static_cast<Position>(text.size());
  if (start > size) return {};
  const Position available = size - start + 1;
  // With size 5, start 4 and length 32767, 2 bytes are available and 2 are taken.
  const Position taken = length < available ? length : available;
  return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(taken));
}

Text mid_part(TextView text, Position start, Position length) {
  return Text(mid_view(text, start, length));
}

Text right_part(TextView text, Position n) {
  if (n < 0) raise_failure(kBadArgument);
  const auto size = static_cast<Position>(text.size());
  // Returning here keeps size - n positive for the unsigned cast below.
  if (n >= size) return Text(text);
  return Text(text.substr(static_cast<std::size_t>(size - n)));
}

Text trim_leading_blanks(TextView text) {
  const std::size_t first = text.find_first_not_of(kBlank);
  // Covers empty text too; substr(npos) would throw.
  if (first == TextView::npos) return {};
  return Text(text.substr(first));
}

Text trim_trailing_blanks(TextView text) {
  const std::size_t last = text.find_last_not_of(kBlank);
  if (last == TextView::npos) return {};
  return Text(text.substr(0, last + 1));
}

Text upper_case(TextView text) {
  Text result(text);
  for (char& byte : result) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - ('a' - 'A'));
  }
  return result;
}

bool texts_equal(TextView a, TextView b) {
  return a == b;
}

Text concatenate(TextView a, TextView b) {
  if (static_cast<Position>(a.size() + b.size()) > kMaxTextLength) raise_failure(kBadArgument);
  Text result;
  result.reserve(a.size() + b.size());
  result.append(a);
  result.append(b);
  return result;
}

Text text_of_byte(int code) {
  if (code < 0 || code > 255) raise_failure(kBadArgument);
  // Going through unsigned char keeps codes 128 to 255 as the same byte where char is signed.
  return Text(1, static_cast<char>(static_cast<unsigned char>(code)));
}

}  // namespace skev
