#include "bundle/inliner.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "bundle/bundle_error.h"
#include "bundle/include_search.h"

namespace skev::bundle {

namespace {

std::string normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().generic_string();
}

// A file whose data runs are only right for itself: the whole scene is
// inlined again without them.
struct RunsUnsafe {};

class Inliner {
 public:
  Inliner(Host& host, const std::vector<std::string>& library, std::uint64_t max_bytes,
          bool data_runs, std::uint64_t ahead_bytes)
      : host_(host),
        library_(library),
        max_bytes_(max_bytes),
        data_runs_(data_runs),
        ahead_bytes_(ahead_bytes) {}

  Inlined run(const std::string& scene) {
    FileBytes bytes;
    std::string why;
    if (!host_.read(scene, bytes, why)) throw BundleError(scene, 1, 1, "cannot read: " + why);
    const SourceFile* file = load(scene, std::move(bytes));
    if (file->text.size() >= ahead_bytes_) read_ahead(*file);
    add_unit(file, -1, 0);
    if (result_.files.front().stretches) check_stretches();
    return std::move(result_);
  }

 private:
  // A file read ahead, with its tokens where they were read without fault.
  struct Ahead {
    std::string path;
    FileBytes bytes;
    std::vector<Token> tokens;
    TokenTags tags;
    RunsLeftOpen runs;
    bool tokens_read = false;
  };

  // The files that the scene names in its own #includes, read in order and
  // their tokens read side by side. Only what succeeds is kept: a name not
  // found, a file that cannot be read or whose tokens fail is met again
  // where the inlining in order reaches it, and fails there as it would
  // have.
  void read_ahead(const SourceFile& scene) {
    std::set<std::string> names;
    // No more than the inlined text may hold: the inlining in order stops
    // there, and so many bytes read ahead would never be used.
    std::uint64_t total = scene.text.size();
    for (std::uint32_t at = 0; at + 1 < scene.tokens.size(); ++at) {
      if (scene.tags[at] != TokenTag::kInclude || scene.tokens[at + 1].kind != TokenKind::kString)
        continue;
      const std::string name = unquoted(scene.token_text(at + 1));
      if (!names.insert(name).second) continue;
      const std::string path = find_include(host_, name, library_);
      if (path.empty() || path == scene.path || ahead_.count(path)) continue;
      Ahead file;
      std::string why;
      if (!host_.read(path, file.bytes, why)) continue;
      total += file.bytes.view().size();
      if (total > max_bytes_) break;
      file.path = path;
      ahead_.emplace(path, std::move(file));
    }
    std::vector<Ahead*> small;
    for (auto& [path, file] : ahead_)
      if (file.bytes.view().size() < 2 * kPieceBytes) small.push_back(&file);
    // Each piece keeps its own failure: the inlining in order meets it.
    run_pieces(small.size(), [&](std::size_t k) {
      Ahead& file = *small[k];
      try {
        file.tokens =
            tokenize(file.bytes.view(), file.path, data_runs_, &file.runs, false, {}, &file.tags);
        file.tokens_read = true;
      } catch (...) {
        file.tokens.clear();
        file.tags.clear();
      }
    });
  }

  const SourceFile* load(const std::string& path, FileBytes bytes, Ahead* ahead = nullptr) {
    const auto known = by_path_.find(path);
    if (known != by_path_.end()) return known->second;
    const std::size_t size = bytes.view().size();
    if (size >= (std::uint64_t{1} << 32) - 1) throw BundleError(path, 1, 1, "file too large");
    // Past the tokens' reach, a file is refused as the inlined text's limit
    // would refuse it once added.
    if (size > kMaxTokenOffset && size > max_bytes_) throw too_much(path);
    const bool scene = result_.files.empty();
    SourceFile& file = result_.files.emplace_back();
    file.path = path;
    file.bytes = std::move(bytes);
    file.text = file.bytes.view();
    RunsLeftOpen runs;
    if (ahead != nullptr && ahead->tokens_read) {
      file.tokens = std::move(ahead->tokens);
      file.tags = std::move(ahead->tags);
      runs = ahead->runs;
    } else {
      file.tokens = tokenize(file.text, path, data_runs_, &runs, scene, {}, &file.tags);
    }
    file.stretches = scene && data_runs_;
    // The scene's end is the stream's: nothing follows a value left open there.
    if (runs.at_include || (runs.at_end && !scene)) throw RunsUnsafe{};
    by_path_[path] = &file;
    return &file;
  }

  void add_unit(const SourceFile* file, int parent, int depth) {
    result_.inlined_bytes += file->text.size();
    if (result_.inlined_bytes > max_bytes_) throw too_much(file->path);
    if (result_.units.size() >= kMaxInclusions) {
      throw BundleError(file->path, 1, 1,
                        "more than " + std::to_string(kMaxInclusions) + " inclusions");
    }
    const int index = static_cast<int>(result_.units.size());
    result_.units.push_back({file, parent, depth, 0, 0, {}});
    result_.units[index].flat_begin = result_.size;
    const auto count = static_cast<std::uint32_t>(file->tokens.size());
    // The blocks open at this point of the file, and how many are macros: an
    // include in a macro body is read when the macro runs.
    std::vector<bool> blocks;
    std::size_t macros = 0;
    Positions positions(file->text);
    // By the tags alone, but for an #include's or #fopen's name: the text
    // of a big scene's directives lies all over it.
    const TokenTag* tags = file->tags.data();
    for (std::uint32_t at = 0; at < count; ++at) {
      if (!is_directive(tags[at])) {
        // Up to the next directive, nothing is decided: the tokens join
        // the stream together.
        std::uint32_t end = at + 1;
        while (end < count && !is_directive(tags[end]))
          ++end;
        add_tokens(static_cast<std::uint32_t>(index), at, end - at);
        at = end - 1;
        continue;
      }
      const TokenTag tag = tags[at];
      if (opens_block(tag)) {
        blocks.push_back(tag == TokenTag::kMacro);
        macros += tag == TokenTag::kMacro;
      } else if (tag == TokenTag::kEnd && !blocks.empty()) {
        macros -= blocks.back();
        blocks.pop_back();
      } else if (tag == TokenTag::kFopen && at + 2 < count &&
                 file->tokens[at + 2].kind == TokenKind::kString) {
        written_.insert(unquoted(file->token_text(at + 2)));
      }
      if (tag == TokenTag::kInclude && at + 1 < count &&
          file->tokens[at + 1].kind == TokenKind::kString) {
        const int child = include(index, at, macros > 0, !blocks.empty(), positions);
        if (child >= 0) {
          result_.units[index].includes[at] = child;
          ++at;
          continue;
        }
      }
      add_tokens(static_cast<std::uint32_t>(index), at, 1);
    }
    result_.units[index].flat_end = result_.size;
  }

  // The `n` tokens of the unit's file from `token` on, next in the stream.
  void add_tokens(std::uint32_t unit, std::uint32_t token, std::uint32_t n) {
    auto& segments = result_.segments;
    if (segments.empty() || segments.back().unit != unit ||
        segments.back().token + (result_.size - segments.back().flat_begin) != token)
      segments.push_back({result_.size, unit, token});
    result_.size += n;
  }

  // The scene's file opens no bracket outside a stretch that is still open
  // at the next stretch, but an include may: the brackets in the stretch
  // might close it, and the definitions are found with brackets paired.
  void check_stretches() const {
    std::size_t open[3] = {0, 0, 0};
    const auto& segments = result_.segments;
    for (std::size_t s = 0; s < segments.size(); ++s) {
      const std::uint32_t end = s + 1 < segments.size() ? segments[s + 1].flat_begin : result_.size;
      const TokenTag* tags = result_.units[segments[s].unit].file->tags.data() + segments[s].token;
      for (std::uint32_t n = 0; n < end - segments[s].flat_begin; ++n) {
        if (tags[n] == TokenTag::kStretch && (open[0] | open[1] | open[2]) != 0) throw RunsUnsafe{};
        const int bracket = bracket_of(tags[n]);
        if (bracket >= 3 && open[bracket - 3] > 0) --open[bracket - 3];
        if (bracket >= 0 && bracket < 3) ++open[bracket];
      }
    }
  }

  BundleError too_much(const std::string& path) const {
    return BundleError(path, 1, 1,
                       "the inlined text would exceed " + std::to_string(max_bytes_) + " bytes");
  }

  static std::string unquoted(std::string_view quoted) {
    return std::string(quoted.substr(1, quoted.size() - 2));
  }

  // The unit that takes the place of the include at `at`, or -1 when the
  // include stays as it stands: in a macro body, a file that the scene
  // writes itself; in a macro body or a conditional block, a file that is
  // not there (POV-Ray looks for it only if that code runs).
  int include(int unit, std::uint32_t at, bool in_macro, bool in_block, Positions& positions) {
    const SourceFile& file = *result_.units[unit].file;
    const Position where = positions.at(file.tokens[at].begin);
    auto fail = [&](const std::string& message) {
      return BundleError(file.path, static_cast<int>(where.line), static_cast<int>(where.column),
                         message);
    };
    const std::string name = unquoted(file.token_text(at + 1));
    if (in_macro && written_.count(name)) return -1;
    const std::string path = find_include(host_, name, library_);
    if (path.empty() && (in_macro || in_block)) {
      result_.warnings.push_back(file.path + ":" + std::to_string(where.line) + ":" +
                                 std::to_string(where.column) + ": warning: include file \"" +
                                 name + "\" not found; left as it stands");
      return -1;
    }
    if (path.empty()) {
      std::string searched = "the current directory";
      for (const auto& directory : library_)
        searched += ", " + directory;
      throw fail("include file \"" + name + "\" not found (searched " + searched + ")");
    }
    if (normal(path) == normal(file.path)) throw fail("\"" + name + "\" includes itself");
    const int depth = result_.units[unit].depth + 1;
    if (depth > kMaxIncludeDepth) {
      throw fail("too many nested include files (POV-Ray allows " +
                 std::to_string(kMaxIncludeDepth) + ")");
    }
    const SourceFile* child;
    const auto known = by_path_.find(path);
    if (known != by_path_.end()) {
      child = known->second;
      // Stretches are only right where every token of the file is kept as
      // the scene keeps it.
      if (child->stretches) throw RunsUnsafe{};
    } else if (const auto ahead = ahead_.find(path); ahead != ahead_.end()) {
      child = load(path, std::move(ahead->second.bytes), &ahead->second);
      ahead_.erase(ahead);
    } else {
      FileBytes bytes;
      std::string why;
      if (!host_.read(path, bytes, why))
        throw fail("cannot read include file \"" + path + "\": " + why);
      child = load(path, std::move(bytes));
    }
    const int index = static_cast<int>(result_.units.size());
    add_unit(child, unit, depth);
    return index;
  }

  Host& host_;
  const std::vector<std::string>& library_;
  const std::uint64_t max_bytes_;
  const bool data_runs_;
  const std::uint64_t ahead_bytes_;
  std::map<std::string, Ahead> ahead_;  // read ahead and not yet met
  std::map<std::string, const SourceFile*> by_path_;
  std::set<std::string> written_;  // names that #fopen opens
  Inlined result_;
};

}  // namespace

void TokenCursor::find(const Inlined& in, std::uint32_t at) {
  const auto after = std::upper_bound(
      in.segments.begin(), in.segments.end(), at,
      [](std::uint32_t x, const Segment& segment) { return x < segment.flat_begin; });
  const Segment& segment = *(after - 1);
  begin_ = segment.flat_begin;
  size_ = (after == in.segments.end() ? in.size : after->flat_begin) - segment.flat_begin;
  unit_ = segment.unit;
  const SourceFile& file = *in.units[segment.unit].file;
  tokens_ = file.tokens.data() + segment.token;
  tags_ = file.tags.data() + segment.token;
  text_ = file.text;
}

Inlined inline_scene(Host& host, const std::string& scene, const std::vector<std::string>& library,
                     std::uint64_t max_inlined_bytes, bool data_runs, std::uint64_t ahead_bytes) {
  if (data_runs) {
    try {
      return Inliner(host, library, max_inlined_bytes, true, ahead_bytes).run(scene);
    } catch (const RunsUnsafe&) {
    }
  }
  return Inliner(host, library, max_inlined_bytes, false, ahead_bytes).run(scene);
}

}  // namespace skev::bundle
