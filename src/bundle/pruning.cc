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
  Planner(const Inlined& inlined, const std::vector<Definition>& definitions)
      : in_(inlined), defs_(definitions), size_(inlined.size) {}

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
    std::vector<bool> inside(size_, false);
    // Names as views of the files' text or of the new names, which stay put
    // from here on: no string is made per use. Only defined names are held:
    // a use of any other name changes nothing.
    NameTable defining;
    std::vector<std::vector<int>> definitions_of;
    std::vector<bool> is_name(size_, false);
    for (std::size_t d = 0; d < defs_.size(); ++d) {
      const Definition& def = defs_[d];
      if (def.name_at != def.begin) is_name[def.name_at] = true;
      if (!def.prunable) continue;
      ++plan_.definitions;
      const int index = defining.insert(name(def.name_at), static_cast<int>(definitions_of.size()));
      if (index == static_cast<int>(definitions_of.size())) definitions_of.emplace_back();
      definitions_of[index].push_back(static_cast<int>(d));
      for (std::uint32_t at = def.begin; at < def.end; ++at) {
        inside[at] = true;
        plan_.keep[at] = false;
      }
    }
    // A byte each, not a bit: a scene's every use of a name tests it.
    std::vector<char> live(definitions_of.size(), 0);
    std::vector<int> work;
    auto use = [&](std::string_view word) {
      const int index = defining.find(word);
      if (index == NameTable::kAbsent || live[index]) return;
      live[index] = 1;
      for (int d : definitions_of[index])
        work.push_back(d);
    };
    struct Uses : StretchUses {
      explicit Uses(decltype(use)& use) : use_(use) {}
      void name(std::string_view word) override { use_(word); }
      void string(std::string_view quoted) override { words_of(quoted, use_); }
      decltype(use)& use_;
    } stretch_use(use);
    stretch_use.want(defining.lengths_and_first_bytes());
    auto use_token = [&](std::uint32_t at) {
      if (is_name[at]) return;  // defining a name is no use of it
      const TokenKind kind = in_.token(at).kind;
      if (kind == TokenKind::kIdentifier) use(name(at));
      if (kind == TokenKind::kString) words_of(in_.text(at), use);
      if (kind == TokenKind::kStretch) stretch_uses(in_.text(at), stretch_use);
    };
    for (std::uint32_t at = 0; at < size_; ++at)
      if (!inside[at]) use_token(at);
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

  const Inlined& in_;
  const std::vector<Definition>& defs_;
  const std::uint32_t size_;
  std::unordered_set<std::string> taken_;
  unsigned counter_ = 0;
  Plan plan_;
};

}  // namespace

Plan plan_bundle(const Inlined& inlined, const std::vector<Definition>& definitions) {
  return Planner(inlined, definitions).run();
}

}  // namespace skev::bundle
