// Writes the bundle: the kept tokens byte for byte, unit by unit, each
// include's text where its #include stood. Between tokens it copies the
// source's blanks, line ends and comments: the scene's as they are, an
// include's without comments (unless they are to be kept). Where left-out
// tokens or comments leave a gap, runs of line ends are squeezed.
#ifndef SKEV_BUNDLE_BUNDLE_WRITER_H_
#define SKEV_BUNDLE_BUNDLE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bundle/host.h"
#include "bundle/inliner.h"
#include "bundle/pruning.h"
#include "host/pieces.h"

namespace skev::bundle {

struct WriteOptions {
  bool keep_comments = false;  // keep the comments of included files
  bool compact = false;        // drop the scene's comments too, squeeze blank lines
  // Kept tokens with nothing left out between them are written without the
  // general gap rules, which give the same bytes for them (off only to test
  // that).
  bool fast_gaps = true;
  // Spans of the source text at least this long go to the sink as they are,
  // with what is buffered before them, not copied into the buffer first.
  std::size_t direct_bytes = std::size_t{64} << 10;
  // A bundle of `side_by_side_bytes` or more of inlined text is made in
  // pieces of about `piece_bytes` of source text side by side, on up to
  // `threads` threads (0: one for each usable CPU, and no piece where there
  // is one), each piece written as soon as those before it are. The bytes
  // are those of one piece, which the calling thread writes as it goes.
  std::size_t side_by_side_bytes = 2 * kPieceBytes;
  std::size_t piece_bytes = kPieceBytes;
  unsigned threads = 0;
  // A piece holds spans of the source at least this long as they are, and
  // copies shorter ones: the pieces ready to be written go out together, in
  // one write of many parts where the sink can gather them.
  std::size_t piece_direct_bytes = std::size_t{4} << 10;
  // Pieces made ahead of the writes cover at most this much source text
  // (0: the inputs' size, or 4 MiB where that is more), so that a bundle
  // that repeats an include many times is not held whole.
  std::size_t ahead_bytes = 0;
};

struct Written {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;  // as count_lines counts them, when asked for
};

// Writes the bundle to `sink` in pieces of a few hundred KiB, so that it is
// never held whole (pieces made side by side are held until written). Reads the units and their
// files' tokens, never the flat stream.
Written write_bundle(const Inlined& inlined, const Plan& plan, const WriteOptions& options,
                     ByteSink& sink, bool count_lines = false);

// The bundle as one string.
std::string write_bundle(const Inlined& inlined, const Plan& plan, const WriteOptions& options);

// The lines of `text`: each line end form counts once, and a last line
// without one counts too.
std::uint64_t count_lines(std::string_view text);

}  // namespace skev::bundle

#endif  // SKEV_BUNDLE_BUNDLE_WRITER_H_
