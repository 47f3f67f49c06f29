#include "bundle/pruning.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>

#include "bundle/name_table.h"
#include "bundle/stretch_uses.h"

namespace skev::bundle {

namespace {

bool is_word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_word(char c) {
  return is_word_start(c) || (c >= '0' && c <= '9');
}

// The identifier-like words of a string token.
template <typename Visit>
void words_of(std::string_view text, Visit visit) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_word_start(text[at])) {
      ++at;
      continue;
    }
    const std::size_t begin = at;
    while (at < text.size() && is_word(text[at]))
      ++at;
    visit(text.substr(begin, at - begin));
  }
}

class Planner {
 public:
  Planner(const Inlined& inlined, const std::vector<Definition>& definitions,
          const StretchSplit& split)
      : in_(inlined), defs_(definitions), split_(split), size_(inlined.size) {}

  Plan run() {
    rename_locals();
    follow_uses();
    return std::move(plan_);
  }

 private:
  std::string_view name(std::uint32_t at) const {
    if (plan_.renamed.empty()) return in_.text(at);
    const auto renamed = plan_.renamed.find(at);
    return renamed != plan_.renamed.end() ? std::string_view(renamed->second) : in_.text(at);
  }

  std::string fresh_name(std::string_view base) {
    if (taken_.empty()) {
      for (std::uint32_t at = 0; at < size_; ++at) {
        const Token& token = in_.token(at);
        if (token.kind == TokenKind::kIdentifier) taken_.insert(std::string(in_.text(at)));
        if (token.kind != TokenKind::kStretch) continue;
        const std::string_view text = in_.units[in_.unit_of(at)].file->text;
        for (const Token& inner : stretch_tokens(text, token)) {
          if (inner.kind == TokenKind::kIdentifier)
            taken_.insert(std::string(text.substr(inner.begin, inner.end - inner.begin)));
        }
      }
    }
    for (;;) {
      std::string candidate = std::string(base) + "_L" + std::to_string(++counter_);
      if (taken_.insert(candidate).second) return candidate;
    }
  }

  void rename_locals() {
    for (std::size_t u = 1; u < in_.units.size(); ++u) {
      const Unit& unit = in_.units[u];
      std::map<std::string, std::string, std::less<>> active;
      // Renames that start after the #local's own value, which still sees the
      // outer name.
      std::vector<std::pair<std::uint32_t, std::pair<std::string, std::string>>> pending;
      std::uint32_t at = unit.flat_begin;
      // The definitions, in stream order, met one after another as `at`
      // moves on (a table by token would cost four bytes a token).
      std::size_t next = static_cast<std::size_t>(
          std::lower_bound(defs_.begin(), defs_.end(), at,
                           [](const Definition& def, std::uint32_t x) { return def.begin < x; }) -
          defs_.begin());
      while (at < unit.flat_end) {
        for (auto p = pending.begin(); p != pending.end();) {
          if (p->first <= at) {
            active[p->second.first] = p->second.second;
            p = pending.erase(p);
          } else {
            ++p;
          }
        }
        while (next < defs_.size() && defs_[next].begin < at)
          ++next;
        // Until a #local is met, no token is renamed: on to the next definition.
        if (active.empty() && pending.empty()) {
          const std::uint32_t to =
              next < defs_.size() ? std::min(defs_[next].begin, unit.flat_end) : unit.flat_end;
          if (to > at) {
            at = to;
            continue;
          }
        }
        const int d = next < defs_.size() && defs_[next].begin == at ? static_cast<int>(next) : -1;
        if (d >= 0 && defs_[d].kind == Definition::kLocal && in_.unit_of(at) == u &&
            defs_[d].name_at != defs_[d].begin) {
          const std::uint32_t name_at = defs_[d].name_at;
          const std::string old(name(name_at));
          const auto known = active.find(old);
          if (known != active.end()) {
            plan_.renamed[name_at] = known->second;
          } else {
            std::string fresh = fresh_name(old);
            plan_.renamed[name_at] = fresh;
            pending.push_back({defs_[d].end, {old, fresh}});
          }
          at = name_at + 1;
          continue;
        }
        if (in_.token(at).kind == TokenKind::kIdentifier && !active.empty()) {
          const auto hit = active.find(name(at));
          if (hit != active.end()) plan_.renamed[at] = hit->second;
        }
        ++at;
      }
    }
  }

  void follow_uses() {
    plan_.keep.assign(size_, true);
    // Whether a token is inside a prunable definition or names a definition,
    // a byte each: the walks below test every token of the stream.
    enum : std::uint8_t { kInside = 1, kName = 2 };
    std::vector<std::uint8_t> role(size_, 0);
    // Names as views of the files' text or of the new names, which stay put
    // from here on: no string is made per use. Only defined names are held:
    // a use of any other name changes nothing.
    NameTable defining;
    std::vector<std::vector<int>> definitions_of;
    for (std::size_t d = 0; d < defs_.size(); ++d) {
      const Definition& def = defs_[d];
      if (def.name_at != def.begin) role[def.name_at] |= kName;
      if (!def.prunable) continue;
      ++plan_.definitions;
      const int index = defining.insert(name(def.name_at), static_cast<int>(definitions_of.size()));
      if (index == static_cast<int>(definitions_of.size())) definitions_of.emplace_back();
      definitions_of[index].push_back(static_cast<int>(d));
      for (std::uint32_t at = def.begin; at < def.end; ++at) {
        role[at] |= kInside;
        plan_.keep[at] = false;
      }
    }
    // A byte each, not a bit: a scene's every use of a name tests it.
    std::vector<char> live(definitions_of.size(), 0);
    std::vector<int> work;
    auto use_index = [&](int index) {
      if (live[index]) return;
      live[index] = 1;
      for (int d : definitions_of[index])
        work.push_back(d);
    };
    auto use = [&](std::string_view word) {
      const int index = defining.find(word);
      if (index != NameTable::kAbsent) use_index(index);
    };
    struct Uses : StretchUses {
      explicit Uses(decltype(use)& use) : use_(use) {}
      void name(std::string_view word) override { use_(word); }
      void string(std::string_view quoted) override { words_of(quoted, use_); }
      decltype(use)& use_;
    } stretch_use(use);
    stretch_use.want(defining.lengths_and_first_bytes());
    auto use_token = [&](std::uint32_t at) {
      if (role[at] & kName) return;  // defining a name is no use of it
      const TokenKind kind = in_.token(at).kind;
      if (kind == TokenKind::kIdentifier) use(name(at));
      if (kind == TokenKind::kString) words_of(in_.text(at), use);
      if (kind == TokenKind::kStretch) stretch_uses(in_.text(at), stretch_use);
    };
    // The stretches outside every definition are most of a big scene's
    // text. Which names are live does not depend on the order in which the
    // uses are met, so a big scene's stretches are read side by side and
    // their names told afterwards; the other tokens outside every definition
    // that may name something go to the same pieces, since reading their
    // names touches the text all over the scene.
    const std::size_t piece_bytes = std::max<std::size_t>(split_.piece_bytes, 1);
    // Only the scene has stretches: a small one is read in order, as it stands.
    if (in_.units[0].file->text.size() / piece_bytes < 2) {
      for (std::uint32_t at = 0; at < size_; ++at)
        if (!(role[at] & kInside)) use_token(at);
    } else {
      std::vector<std::string_view> stretches;
      std::vector<std::uint32_t> others;  // identifiers and strings
      std::size_t stretch_bytes = 0;
      for (std::uint32_t at = 0; at < size_; ++at) {
        if (role[at] != 0) continue;
        const TokenKind kind = in_.token(at).kind;
        if (kind == TokenKind::kStretch) {
          stretches.push_back(in_.text(at));
          stretch_bytes += stretches.back().size();
        } else if (kind == TokenKind::kIdentifier || kind == TokenKind::kString) {
          others.push_back(at);
        }
      }
      std::size_t count = 1;
      if (stretch_bytes / piece_bytes >= 2) {
        const std::size_t most = split_.pieces != 0 ? split_.pieces : pieces_for_cpus();
        count = std::max<std::size_t>(1, std::min(most, stretch_bytes / piece_bytes));
      }
      if (count == 1) {
        for (const std::string_view stretch : stretches)
          stretch_uses(stretch, stretch_use);
        for (const std::uint32_t at : others)
          use_token(at);
      } else {
        names_in_pieces(stretches, stretch_bytes, others, count, defining, definitions_of.size(),
                        use_index, stretch_use);
      }
    }
    while (!work.empty()) {
      const Definition& def = defs_[work.back()];
      work.pop_back();
      if (plan_.keep[def.begin]) continue;
      for (std::uint32_t at = def.begin; at < def.end; ++at)
        plan_.keep[at] = true;
      for (std::uint32_t at = def.begin; at < def.end; ++at)
        use_token(at);
    }
    for (const Definition& def : defs_)
      if (def.prunable && !plan_.keep[def.begin]) ++plan_.dropped;
  }

  // Reads `stretches` (`total` bytes) and the tokens at `others` for the
  // defined names in about `count` pieces side by side, and tells each name
  // found to `use_index`.
  // A piece may begin inside a stretch, at a line start; it is read as if
  // the scan looked on from there, which it does unless a token of the piece
  // before runs past the cut (a comment or a string over a line end). Then
  // that part is read again here, from where the token ends, with `serial`.
  template <typename UseIndex>
  void names_in_pieces(const std::vector<std::string_view>& stretches, std::size_t total,
                       const std::vector<std::uint32_t>& others, std::size_t count,
                       const NameTable& defining, std::size_t names, UseIndex& use_index,
                       StretchUses& serial) const {
    using Place = std::pair<std::size_t, std::size_t>;  // stretch, offset
    std::vector<std::size_t> starts(stretches.size() + 1, 0);
    for (std::size_t s = 0; s < stretches.size(); ++s)
      starts[s + 1] = starts[s] + stretches[s].size();
    std::vector<Place> cuts{{0, 0}};
    for (std::size_t k = 1; k < count; ++k) {
      const std::size_t target = k * (total / count);
      const std::size_t s = static_cast<std::size_t>(
          std::upper_bound(starts.begin(), starts.end(), target) - starts.begin() - 1);
      if (s >= stretches.size()) break;
      const std::size_t offset = target - starts[s];
      Place cut{s, 0};
      if (offset > 0) {
        const std::size_t line_end = stretches[s].find('\n', offset - 1);
        if (line_end == std::string_view::npos || line_end + 1 == stretches[s].size()) {
          if (s + 1 == stretches.size()) break;
          cut = {s + 1, 0};
        } else {
          cut = {s, line_end + 1};
        }
      }
      if (cut > cuts.back()) cuts.push_back(cut);
    }
    const Place last{stretches.size(), 0};

    // A piece's names, in the order first found: those of its first part
    // when that begins inside a stretch (the head, which may be read again)
    // apart from the rest's.
    struct Found final : StretchUses {
      Found(const NameTable& defining, std::size_t names) : defining_(defining), seen_(names, 0) {
        want(defining.lengths_and_first_bytes());
      }
      void name(std::string_view word) override {
        const int index = defining_.find(word);
        if (index == NameTable::kAbsent || seen_[index] >= stamp_) return;
        seen_[index] = stamp_;
        into_->push_back(index);
      }
      void string(std::string_view quoted) override {
        words_of(quoted, [this](std::string_view word) { name(word); });
      }
      void to(std::vector<int>& into, std::uint8_t stamp) {
        into_ = &into;
        stamp_ = stamp;
      }
      const NameTable& defining_;
      std::vector<std::uint8_t> seen_;
      std::vector<int>* into_ = nullptr;
      std::uint8_t stamp_ = 0;
    };
    struct Piece {
      std::vector<int> head, rest;
      std::size_t head_end = 0;  // where the head's last token ends
      std::size_t end = 0;       // where the piece's last token ends
    };
    std::vector<Piece> pieces(cuts.size());
    const auto read_piece = [&](std::size_t k) {
      const Place from = cuts[k], to = k + 1 < cuts.size() ? cuts[k + 1] : last;
      Piece& piece = pieces[k];
      Found found(defining, names);
      for (std::size_t s = from.first; s < to.first || (s == to.first && to.second > 0); ++s) {
        const std::size_t begin = s == from.first ? from.second : 0;
        const std::size_t limit = s == to.first ? to.second : stretches[s].size();
        const bool head = s == from.first && begin > 0;
        found.to(head ? piece.head : piece.rest, head ? 1 : 2);
        piece.end = stretch_uses(stretches[s], begin, limit, found);
        if (head) piece.head_end = piece.end;
      }
      // Plan.renamed is only read from here on.
      found.to(piece.rest, 2);
      TokenCursor cursor;
      const std::size_t first = others.size() * k / cuts.size();
      const std::size_t last_other = others.size() * (k + 1) / cuts.size();
      for (std::size_t i = first; i < last_other; ++i) {
        const std::uint32_t at = others[i];
        if (cursor.token(in_, at).kind == TokenKind::kString) {
          found.string(cursor.text(in_, at));
        } else {
          const auto renamed = plan_.renamed.find(at);
          found.name(renamed != plan_.renamed.end() ? std::string_view(renamed->second)
                                                    : cursor.text(in_, at));
        }
      }
    };
    run_pieces(pieces.size(), read_piece);
    std::size_t carried = 0;  // where the last token read before the piece ends
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const Place from = cuts[k], to = k + 1 < cuts.size() ? cuts[k + 1] : last;
      Piece& piece = pieces[k];
      if (from.second > 0) {
        if (carried > from.second) {
          const std::size_t limit =
              to.first == from.first ? to.second : stretches[from.first].size();
          piece.head.clear();
          piece.head_end = stretch_uses(stretches[from.first], carried, limit, serial);
          if (to.first == from.first) piece.end = piece.head_end;
        }
        for (int index : piece.head)
          use_index(index);
      }
      for (int index : piece.rest)
        use_index(index);
      carried = piece.end;
    }
  }

  const Inlined& in_;
  const std::vector<Definition>& defs_;
  const StretchSplit split_;
  const std::uint32_t size_;
  std::unordered_set<std::string> taken_;
  unsigned counter_ = 0;
  Plan plan_;
};

}  // namespace

Plan plan_bundle(const Inlined& inlined, const std::vector<Definition>& definitions,
                 const StretchSplit& split) {
  return Planner(inlined, definitions, split).run();
}

}  // namespace skev::bundle
