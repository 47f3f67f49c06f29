#include "bundle/definitions.h"

#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace skev::bundle {

namespace {

constexpr std::uint32_t kFailed = UINT32_MAX;
// Deeper vectors than this inside a value are left as uncertain.
constexpr int kMaxNesting = 64;

bool opens_block(std::string_view word) {
  return word == "if" || word == "ifdef" || word == "ifndef" || word == "while" ||
         word == "switch" || word == "for" || word == "macro";
}

class Finder {
 public:
  explicit Finder(const Inlined& inlined) : in_(inlined), size_(inlined.size) { match_all(); }

  std::vector<Definition> run() {
    std::vector<Definition> found;
    std::uint32_t at = 0;
    while (at < size_) {
      if (kind(at) != TokenKind::kDirective) {
        ++at;
        continue;
      }
      if (is_directive(at, "declare") || is_directive(at, "local")) {
        found.push_back(definition(at));
        at = found.back().end;
      } else if (is_directive(at, "macro")) {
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
    return found;
  }

 private:
  TokenKind kind(std::uint32_t at) const { return in_.token(at).kind; }
  std::string_view text(std::uint32_t at) const { return in_.text(at); }
  bool is_punct(std::uint32_t at, std::string_view punct) const {
    return at < size_ && kind(at) == TokenKind::kPunct && text(at) == punct;
  }
  bool is_word(std::uint32_t at, std::string_view word) const {
    return at < size_ && kind(at) == TokenKind::kIdentifier && text(at) == word;
  }
  bool is_directive(std::uint32_t at, std::string_view word) const {
    return at < size_ && kind(at) == TokenKind::kDirective && directive_word(text(at)) == word;
  }

  // One past the #end that closes the block opened at `at`.
  std::uint32_t matching_end(std::uint32_t at) const { return closing_[at]; }

  // One past the bracket that closes the one at `at`.
  std::uint32_t skip_group(std::uint32_t at) const { return closing_[at]; }

  // Every bracket and block opener matched once, so that finding an end
  // never rescans the stream: brackets of each kind pair among themselves,
  // as block directives pair with #end.
  void match_all() {
    closing_.assign(size_, kFailed);
    std::vector<std::uint32_t> open[4];
    for (std::uint32_t at = 0; at < size_; ++at) {
      const TokenKind k = kind(at);
      if (k == TokenKind::kDirective) {
        const auto word = directive_word(text(at));
        if (word == "macro" && at + 1 < size_ && kind(at + 1) == TokenKind::kIdentifier)
          macros_.insert(text(at + 1));
        if (opens_block(word)) open[3].push_back(at);
        if (word == "end" && !open[3].empty()) {
          closing_[open[3].back()] = at + 1;
          open[3].pop_back();
        }
        continue;
      }
      if (k != TokenKind::kPunct) continue;
      const std::string_view punct = text(at);
      const int bracket = punct.size() == 1 ? bracket_of(punct[0]) : -1;
      if (bracket >= 3 && !open[bracket - 3].empty()) {
        closing_[open[bracket - 3].back()] = at + 1;
        open[bracket - 3].pop_back();
      } else if (bracket >= 0 && bracket < 3) {
        open[bracket].push_back(at);
      }
    }
  }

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
        directive_word(text(at)) == "local" ? Definition::kLocal : Definition::kDeclare;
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
      if (kind(i) == TokenKind::kIdentifier && (text(i) == "rand" || macros_.count(text(i))))
        prunable = false;
    }
    return {kind_of, at, std::max(end, next + 1), name, prunable};
  }

  const Inlined& in_;
  const std::uint32_t size_;
  std::unordered_set<std::string_view> macros_;  // views of the files' text
  std::vector<std::uint32_t> closing_;           // per opening token: one past its closing one
};

}  // namespace

std::vector<Definition> find_definitions(const Inlined& inlined) {
  return Finder(inlined).run();
}

}  // namespace skev::bundle
