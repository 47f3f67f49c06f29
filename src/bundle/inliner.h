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

struct Inlined {
  std::deque<SourceFile> files;  // each file read once
  std::vector<Unit> units;
  std::vector<Segment> segments;      // in stream order; each ends where the next begins
  std::uint32_t size = 0;             // the tokens in the stream
  std::uint64_t inlined_bytes = 0;    // every unit's whole text, comments included
  std::vector<std::string> warnings;  // includes left as they stand, in the compiler form

  const Token& token(std::uint32_t at) const {
    if (at - cached_begin_ >= cached_size_) find(at);
    return cached_tokens_[at - cached_begin_];
  }
  std::string_view text(std::uint32_t at) const {
    const Token& t = token(at);
    return cached_text_.substr(t.begin, t.end - t.begin);
  }
  // The unit whose file holds the token at `at`.
  std::uint32_t unit_of(std::uint32_t at) const {
    if (at - cached_begin_ >= cached_size_) find(at);
    return cached_unit_;
  }

 private:
  // Points the cache at the segment that holds `at`: the passes walk the
  // stream mostly in order, so this is seldom needed.
  void find(std::uint32_t at) const;

  mutable std::uint32_t cached_begin_ = 0;
  mutable std::uint32_t cached_size_ = 0;
  mutable std::uint32_t cached_unit_ = 0;
  mutable const Token* cached_tokens_ = nullptr;
  mutable std::string_view cached_text_;
};

// Reads and inlines `scene`; throws BundleError for anything unreadable,
// unterminated, not found, self-including or nested too deep. `data_runs` is
// the tokenizer's (off only to check that it changes no bundle).
Inlined inline_scene(Host& host, const std::string& scene, const std::vector<std::string>& library,
                     std::uint64_t max_inlined_bytes = kMaxInlinedBytes, bool data_runs = true);

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_INLINER_H_
