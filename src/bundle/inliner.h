// The scene with every #include "name" replaced by the file it names, nested
// ones too: a tree of units (one per inclusion; the scene is unit 0) and the
// flat stream of their tokens in the order POV-Ray reads them, as segments. An include
// whose name is not a string literal is left as it stands, and so is one in
// a macro body that names a file the scene writes (#fopen): the macro reads
// it when it runs. One in a macro body or a conditional block that names no
// file is left too, with a warning: POV-Ray looks for it only if it runs.
#ifndef SKEV_BUNDLE_INLINER_H_
#define SKEV_BUNDLE_INLINER_H_

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/host.h"
#include "bundle/tokenizer.h"
#include "host/pieces.h"

namespace skev::bundle {

// POV-Ray refuses the 32nd nested include file.
inline constexpr int kMaxIncludeDepth = 31;
// Inlined text beyond this is refused, so that includes repeated inside
// includes cannot grow the bundle without end.
inline constexpr std::uint64_t kMaxInlinedBytes = 256u << 20;
// And so many inclusions at most, for files too small to reach that size.
inline constexpr std::size_t kMaxInclusions = 100000;

struct SourceFile {
  std::string path;
  FileBytes bytes;
  std::string_view text;  // the bytes
  std::vector<Token> tokens;
  TokenTags tags;          // one per token
  bool stretches = false;  // read with stretches: only ever the scene
  std::string_view token_text(std::uint32_t index) const {
    const Token& token = tokens[index];
    return text.substr(token.begin, token.end - token.begin);
  }
};

struct Unit {
  const SourceFile* file;
  int parent;  // -1 for the scene
  int depth;
  std::uint32_t flat_begin = 0;  // its tokens and its children's in the flat stream
  std::uint32_t flat_end = 0;
  // The #include directive tokens that this unit replaces, with the unit
  // that takes their place; the name token after each is dropped too.
  std::map<std::uint32_t, int> includes;
};

// A stretch of the flat stream: tokens that follow one another in one
// unit's file. The stream is a few of these, one more on each side of every
// include, where a table of every token would cost eight bytes a token.
struct Segment {
  std::uint32_t flat_begin;  // its first token's place in the stream
  std::uint32_t unit;
  std::uint32_t token;  // its first token's index in the unit's file
};

struct Inlined;

// Reads a stream's tokens by place, through the segment it last looked in:
// the passes walk the stream mostly in order, so the segment is seldom
// searched for. The stream holds one for its own reads; a thread that reads
// it side by side with others takes one of its own.
class TokenCursor {
 public:
  const Token& token(const Inlined& in, std::uint32_t at) {
    if (at - begin_ >= size_) find(in, at);
    return tokens_[at - begin_];
  }
  std::string_view text(const Inlined& in, std::uint32_t at) {
    const Token& t = token(in, at);
    return text_.substr(t.begin, t.end - t.begin);
  }
  TokenTag tag(const Inlined& in, std::uint32_t at) {
    if (at - begin_ >= size_) find(in, at);
    return tags_[at - begin_];
  }
  std::uint32_t unit_of(const Inlined& in, std::uint32_t at) {
    if (at - begin_ >= size_) find(in, at);
    return unit_;
  }

 private:
  void find(const Inlined& in, std::uint32_t at);

  std::uint32_t begin_ = 0;
  std::uint32_t size_ = 0;
  std::uint32_t unit_ = 0;
  const Token* tokens_ = nullptr;
  const TokenTag* tags_ = nullptr;
  std::string_view text_;
};

struct Inlined {
  std::deque<SourceFile> files;  // each file read once
  std::vector<Unit> units;
  std::vector<Segment> segments;      // in stream order; each ends where the next begins
  std::uint32_t size = 0;             // the tokens in the stream
  std::uint64_t inlined_bytes = 0;    // every unit's whole text, comments included
  std::vector<std::string> warnings;  // includes left as they stand, in the compiler form

  // Through the stream's own cursor: from one thread at a time.
  const Token& token(std::uint32_t at) const { return cursor_.token(*this, at); }
  std::string_view text(std::uint32_t at) const { return cursor_.text(*this, at); }
  // The unit whose file holds the token at `at`.
  std::uint32_t unit_of(std::uint32_t at) const { return cursor_.unit_of(*this, at); }

 private:
  mutable TokenCursor cursor_;
};

// Reads and inlines `scene`; throws BundleError for anything unreadable,
// unterminated, not found, self-including or nested too deep. `data_runs` is
// the tokenizer's (off only to check that it changes no bundle). A scene of
// `ahead_bytes` or more has the files that it includes itself read first and
// their tokens read side by side, where each is under 512 KiB; the outcome,
// errors included, is that of reading them one by one as they are met.
Inlined inline_scene(Host& host, const std::string& scene, const std::vector<std::string>& library,
                     std::uint64_t max_inlined_bytes = kMaxInlinedBytes, bool data_runs = true,
                     std::uint64_t ahead_bytes = 2 * kPieceBytes);

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_INLINER_H_
