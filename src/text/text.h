// Texts and their operations. A text is 0 to 32767 bytes, every byte value is
// data; positions are 1-based and signed, 0 means "not found", a start past
// the end finds and takes nothing, and a length of 32767 takes the rest.
// Operations are pure. Arguments outside an operation's domain raise
// RunFailure 5; running out of memory for a text surfaces as std::bad_alloc,
// which the run sequence reports as error number 14.
#ifndef SKEV_TEXT_TEXT_H_
#define SKEV_TEXT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace skev {

using Text = std::string;           // a text value, owned
using TextView = std::string_view;  // a text being examined, not owned

// Positions and lengths: wide enough that position arithmetic never wraps.
using Position = std::int64_t;

inline constexpr Position kMaxTextLength = 32767;
inline constexpr char kBlank = ' ';

// Position of the first occurrence of `pattern` in `text` that begins at or
// after `start`, or 0. An empty text gives 0 before `start` is checked.
Position find_from(Position start, TextView text, TextView pattern);

Position text_length(TextView text);

// The last `n` bytes of `text` (the whole text when n is at least its length).
Text right_part(TextView text, Position n);

// At most `length` bytes of `text` from `start`; empty when start is past the end.
Text mid_part(TextView text, Position start, Position length);

Text trim_leading_blanks(TextView text);
Text trim_trailing_blanks(TextView text);

// Bytes 'a' to 'z' made capitals; every other byte unchanged.
Text upper_case(TextView text);

bool texts_equal(TextView a, TextView b);

// `a` followed by `b`; raises 5 when the result would exceed 32767 bytes.
Text concatenate(TextView a, TextView b);

// The one-byte text holding `code`; raises 5 for a code outside 0 to 255.
Text text_of_byte(int code);

// The non-copying forms of mid_part and right_part, for passes that only
// look at the part; same domain checks and results.
TextView mid_view(TextView text, Position start, Position length);

}  // namespace skev

#endif  // SKEV_TEXT_TEXT_H_
