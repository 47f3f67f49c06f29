// The names and strings of a stretch of ordinary statements (a kStretch
// token's text): what pruning counts as uses there. Read as the tokenizer
// reads it, but without tokens: a scan stops only at the start of a run of
// letters (and `_`), at a `"` and at a `/`, 32 or 16 bytes a step where the
// processor allows, and takes a whole word where one starts. The plain form
// (a byte a step, the only one built for Windows) and the tokens' own form
// are the references the wide ones are tested against.
#ifndef SKEV_BUNDLE_STRETCH_USES_H_
#define SKEV_BUNDLE_STRETCH_USES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace skev::bundle {

class StretchUses {
 public:
  virtual ~StretchUses() = default;
  virtual void name(std::string_view word) = 0;      // an identifier token
  virtual void string(std::string_view quoted) = 0;  // a string token, with its quotes

  // From then on, a name is told only if bit (its first byte & 63) of
  // wanted[min(its length, 63)] is set: most names of a scene are keywords,
  // which no definition has, and the table turns them away before the call.
  // The table must stay as it is while it is used. Without it, every name is
  // told.
  void want(const std::uint64_t* wanted);
  const std::uint64_t* wanted() const { return wanted_; }

  // The first bytes that some wanted name has, as the wide scan looks them
  // up: bit (byte >> 4) & 3 of first_byte_rows()[byte & 15].
  const std::uint8_t* first_byte_rows() const { return rows_; }

 private:
  const std::uint64_t* wanted_ = nullptr;
  alignas(16) std::uint8_t rows_[16] = {15, 15, 15, 15, 15, 15, 15, 15,
                                        15, 15, 15, 15, 15, 15, 15, 15};
};

// The identifiers and strings of `text`, which must read as whole tokens
// (no unterminated comment or string), in order.
void stretch_uses(std::string_view text, StretchUses& uses);

// The same for the tokens of `text` that start in [begin, limit), as the
// scan of the whole text reads them when it looks on from `begin`; what lies
// before `begin` is read only as the tokens there would read it. Returns
// where the last token read ends (`begin` when none is): if that is past
// `limit`, a scan of the rest that starts at `limit` reads it out of step.
std::size_t stretch_uses(std::string_view text, std::size_t begin, std::size_t limit,
                         StretchUses& uses);

// The same, 16 bytes a step (a byte a step where SSE2 is not built).
void stretch_uses_narrow(std::string_view text, StretchUses& uses);

// The same, a byte a step.
void stretch_uses_plain(std::string_view text, StretchUses& uses);

// The same, from the tokenizer's tokens.
void stretch_uses_of_tokens(std::string_view text, StretchUses& uses);

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_STRETCH_USES_H_
