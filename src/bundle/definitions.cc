#include "bundle/definitions.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace skev::bundle {

namespace {

constexpr std::uint32_t kFailed = UINT32_MAX;
// Deeper vectors than this inside a value are left as uncertain.
constexpr int kMaxNesting = 64;

// Where each bracket and block opener closes, and the names of the macros:
// what a walk for definitions looks up anywhere in the stream.
struct Tables {
  std::vector<std::uint32_t> closing;           // per opening token: one past its closing one
  std::unordered_set<std::string_view> macros;  // views of the files' text
};

// The openers and closers of a part of the stream that do not pair within
// it, per kind (three brackets, then blocks), in stream order; the macro
// names it defines.
struct Unpaired {
  std::vector<std::uint32_t> closers[4];
  std::vector<std::uint32_t> openers[4];
  std::vector<std::string_view> macros;
};

// Pairs the brackets and blocks of tokens [begin, end) among themselves, in
// `closing`, and gives back what does not pair there. Brackets of each kind
// pair among themselves, as block directives pair with #end; a closer with
// nothing open is passed over.
Unpaired pair_part(const Inlined& in, std::uint32_t begin, std::uint32_t end,
                   std::vector<std::uint32_t>& closing) {
  TokenCursor cursor;
  Unpaired part;
  auto& open = part.openers;
  // By the tags, which the tokenizer made where the text was at hand: the
  // text of the directives and brackets lies all over a big scene.
  for (std::uint32_t at = begin; at < end; ++at) {
    const TokenTag tag = cursor.tag(in, at);
    if (is_directive(tag)) {
      if (tag == TokenTag::kMacro && at + 1 < in.size &&
          cursor.token(in, at + 1).kind == TokenKind::kIdentifier)
        part.macros.push_back(cursor.text(in, at + 1));
      if (opens_block(tag)) open[3].push_back(at);
      if (tag == TokenTag::kEnd) {
        if (open[3].empty()) {
          part.closers[3].push_back(at);
        } else {
          closing[open[3].back()] = at + 1;
          open[3].pop_back();
        }
      }
      continue;
    }
    const int bracket = bracket_of(tag);
    if (bracket >= 3) {
      if (open[bracket - 3].empty()) {
        part.closers[bracket - 3].push_back(at);
      } else {
        closing[open[bracket - 3].back()] = at + 1;
        open[bracket - 3].pop_back();
      }
    } else if (bracket >= 0) {
      open[bracket].push_back(at);
    }
  }
  return part;
}

// Every bracket and block opener matched once, so that finding an end never
// rescans the stream. Each piece pairs its own; what is left pairs across
// them in order afterwards: a piece's unpaired closers meet the openers left
// open before it, innermost first, as one pass in order would pair them.
Tables make_tables(const Inlined& in, const std::vector<std::uint32_t>& cuts) {
  Tables tables;
  tables.closing.assign(in.size, kFailed);
  std::vector<Unpaired> parts(cuts.size() - 1);
  run_pieces(parts.size(), [&](std::size_t k) {
    parts[k] = pair_part(in, cuts[k], cuts[k + 1], tables.closing);
  });
  std::vector<std::uint32_t> open[4];
  for (const Unpaired& part : parts) {
    for (int kind = 0; kind < 4; ++kind) {
      for (const std::uint32_t closer : part.closers[kind]) {
        if (open[kind].empty()) continue;
        tables.closing[open[kind].back()] = closer + 1;
        open[kind].pop_back();
      }
      open[kind].insert(open[kind].end(), part.openers[kind].begin(), part.openers[kind].end());
    }
    tables.macros.insert(part.macros.begin(), part.macros.end());
  }
  return tables;
}

class Finder {
 public:
  Finder(const Inlined& inlined, const Tables& tables)
      : in_(inlined), size_(inlined.size), tables_(tables) {}

  // The definitions met walking on from `from` while before `until`, into
  // `found`; where the walk stops (at or past `until`, where a definition
  // that starts before it ends).
  std::uint32_t walk(std::uint32_t from, std::uint32_t until,
                     std::vector<Definition>& found) const {
    std::uint32_t at = from;
    while (at < until) {
      const TokenTag tag = cursor_.tag(in_, at);
      if (tag == TokenTag::kDeclare || tag == TokenTag::kLocal) {
        found.push_back(definition(at));
        at = found.back().end;
      } else if (tag == TokenTag::kMacro) {
        const std::uint32_t end = matching_end(at);
        if (end == kFailed) {
          ++at;
          continue;
        }
        const bool named = at + 1 < end && kind(at + 1) == TokenKind::kIdentifier;
        found.push_back({Definition::kMacro, at, end, named ? at + 1 : at, named});
        at = end;
      } else {
        ++at;
      }
    }
    return at;
  }

 private:
  TokenKind kind(std::uint32_t at) const { return cursor_.token(in_, at).kind; }
  std::string_view text(std::uint32_t at) const { return cursor_.text(in_, at); }
  bool is_punct(std::uint32_t at, std::string_view punct) const {
    return at < size_ && kind(at) == TokenKind::kPunct && text(at) == punct;
  }
  bool is_word(std::uint32_t at, std::string_view word) const {
    return at < size_ && kind(at) == TokenKind::kIdentifier && text(at) == word;
  }

  // One past the #end that closes the block opened at `at`.
  std::uint32_t matching_end(std::uint32_t at) const { return tables_.closing[at]; }

  // One past the bracket that closes the one at `at`.
  std::uint32_t skip_group(std::uint32_t at) const { return tables_.closing[at]; }

  std::uint32_t operand(std::uint32_t at, int nesting) const {
    // Signs, negation and colour keywords (color rgb <...>) lead an operand.
    while (is_punct(at, "-") || is_punct(at, "+") || is_punct(at, "!") ||
           (at < size_ && kind(at) == TokenKind::kIdentifier && is_color_word(text(at))))
      ++at;
    if (at >= size_) return kFailed;
    if (kind(at) == TokenKind::kNumber || kind(at) == TokenKind::kString) {
      ++at;
    } else if (kind(at) == TokenKind::kIdentifier) {
      ++at;
      if (is_punct(at, "(") || is_punct(at, "{")) at = skip_group(at);
    } else if (is_punct(at, "(")) {
      at = skip_group(at);
    } else if (is_punct(at, "<")) {
      if (nesting >= kMaxNesting) return kFailed;
      at = expression(at + 1, true, nesting + 1);
      while (at != kFailed && is_punct(at, ","))
        at = expression(at + 1, true, nesting + 1);
      if (at == kFailed || !is_punct(at, ">")) return kFailed;
      ++at;
    } else {
      return kFailed;
    }
    while (at != kFailed && at < size_) {
      if (is_punct(at, ".") && at + 1 < size_ && kind(at + 1) == TokenKind::kIdentifier) {
        at += 2;
      } else if (is_punct(at, "[")) {
        at = skip_group(at);
      } else {
        break;
      }
    }
    return at;
  }

  std::uint32_t expression(std::uint32_t at, bool in_vector, int nesting) const {
    static const std::set<std::string_view> kOperators = {"+",  "-", "*",  "/",  "&", "|", "=",
                                                          "!=", "<", "<=", ">=", "?", ":"};
    at = operand(at, nesting);
    while (at != kFailed && at < size_) {
      const bool binary = kind(at) == TokenKind::kPunct &&
                          (kOperators.count(text(at)) || (!in_vector && text(at) == ">"));
      const bool component = kind(at) == TokenKind::kIdentifier && is_color_word(text(at));
      if (!binary && !component) break;
      at = operand(at + 1, nesting);
    }
    return at;
  }

  // The end of the value starting at `at`, and whether that end is certain.
  std::pair<std::uint32_t, bool> value(std::uint32_t at) const {
    if (at >= size_) return {at, false};
    if (kind(at) == TokenKind::kIdentifier) {
      const auto word = text(at);
      std::uint32_t end = kFailed;
      if (word == "array") {
        end = at + 1;
        while (end != kFailed && is_punct(end, "["))
          end = skip_group(end);
        if (end != kFailed && is_punct(end, "{")) end = skip_group(end);
      } else if (word == "function" && is_punct(at + 1, "(")) {
        end = skip_group(at + 1);
        end = end != kFailed && is_punct(end, "{") ? skip_group(end) : kFailed;
      } else if (is_punct(at + 1, "{")) {
        end = skip_group(at + 1);
        // Layered textures: texture {...} texture {...} is one value.
        while (word == "texture" && end != kFailed && is_word(end, "texture") &&
               is_punct(end + 1, "{"))
          end = skip_group(end + 1);
      } else {
        return expression_value(at);
      }
      if (end == kFailed) return {at, false};
      if (is_punct(end, ";")) ++end;
      return {end, true};
    }
    return expression_value(at);
  }

  std::pair<std::uint32_t, bool> expression_value(std::uint32_t at) const {
    const std::uint32_t end = expression(at, false, 0);
    if (end == kFailed) return {at, false};
    if (is_punct(end, ";")) return {end + 1, true};
    return {end, end >= size_ || kind(end) == TokenKind::kDirective};
  }

  Definition definition(std::uint32_t at) const {
    const auto kind_of =
        cursor_.tag(in_, at) == TokenTag::kLocal ? Definition::kLocal : Definition::kDeclare;
    if (at + 1 >= size_ || kind(at + 1) != TokenKind::kIdentifier)
      return {kind_of, at, at + 1, at, false};
    const std::uint32_t name = at + 1;
    std::uint32_t next = name + 1;
    while (next != kFailed && is_punct(next, "["))
      next = skip_group(next);
    if (next == kFailed || !is_punct(next, "=")) return {kind_of, at, name + 1, name, false};
    const auto [end, certain] = value(next + 1);
    bool prunable = certain;
    for (std::uint32_t i = name + 1; prunable && i < end; ++i) {
      if (kind(i) == TokenKind::kDirective) prunable = false;
      if (kind(i) == TokenKind::kIdentifier && (text(i) == "rand" || tables_.macros.count(text(i))))
        prunable = false;
    }
    return {kind_of, at, std::max(end, next + 1), name, prunable};
  }

  const Inlined& in_;
  const std::uint32_t size_;
  const Tables& tables_;
  mutable TokenCursor cursor_;  // its own: walks run side by side
};

}  // namespace

std::vector<Definition> find_definitions(const Inlined& inlined, const DefinitionSplit& split) {
  const std::uint32_t size = inlined.size;
  const std::size_t piece_tokens = std::max<std::size_t>(split.piece_tokens, 1);
  std::size_t count = 1;
  if (size / piece_tokens >= 2 && size >= split.least_tokens) {
    const std::size_t most = split.pieces != 0 ? split.pieces : pieces_for_cpus();
    count = std::max<std::size_t>(1, std::min(most, size / piece_tokens));
  }
  std::vector<std::uint32_t> cuts;
  for (std::size_t k = 0; k < count; ++k)
    cuts.push_back(static_cast<std::uint32_t>(k * (size / count)));
  cuts.push_back(size);
  const Tables tables = make_tables(inlined, cuts);
  const Finder finder(inlined, tables);
  if (count == 1) {
    std::vector<Definition> found;
    finder.walk(0, size, found);
    return found;
  }
  // Each piece walks from its first token. A walk is the same from any
  // token it passes through, so a piece's definitions are those of the walk
  // in order from the first token that both walks pass: where the walk
  // before it stopped, unless one of the piece's own definitions spans that
  // token. Then the walk in order goes on from there through the piece.
  struct Walk {
    std::vector<Definition> found;
    std::uint32_t stop = 0;
  };
  std::vector<Walk> walks(count);
  run_pieces(count, [&](std::size_t k) {
    walks[k].stop = Finder(inlined, tables).walk(cuts[k], cuts[k + 1], walks[k].found);
  });
  std::vector<Definition> found;
  std::size_t most = 0;
  for (const Walk& walk : walks)
    most += walk.found.size();
  found.reserve(most);
  std::uint32_t at = 0;  // where the walk in order stands
  for (std::size_t k = 0; k < count; ++k) {
    Walk& walk = walks[k];
    if (at >= walk.stop) continue;  // a definition before it spans the whole piece
    const auto spans = [at](const Definition& def) { return def.begin < at && at < def.end; };
    if (std::none_of(walk.found.begin(), walk.found.end(), spans)) {
      for (const Definition& def : walk.found)
        if (def.begin >= at) found.push_back(def);
      at = walk.stop;
    } else {
      at = finder.walk(at, cuts[k + 1], found);
    }
  }
  return found;
}

}  // namespace skev::bundle
