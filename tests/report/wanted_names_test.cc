// The set of wanted names against a plain hash set, on names that share
// lengths, first and last bytes, and long prefixes and suffixes, as a
// generated scene's names do.
#include "report/wanted_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace skev::report {
namespace {

TEST(WantedNames, FindsWhatAPlainSetHolds) {
  std::uint32_t seed = 5;
  const auto next = [&](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 16) & 0x7fff) % below;
  };
  const std::vector<std::string> stems = {"", "a", "Obj_Pine_", "Col", "x", "Tex_Granite_"};
  const auto name = [&] {
    std::string text = stems[next(stems.size())];
    for (std::uint32_t n = next(24); n > 0; --n)
      text += static_cast<char>("aZ_09"[next(5)]);
    return text;
  };
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> names;
    for (std::uint32_t n = next(300); n > 0; --n)
      names.push_back(name());
    WantedNames wanted;
    std::unordered_map<std::string, int> plain;  // first number given
    for (const std::string& text : names) {
      wanted.add(text);
      plain.try_emplace(text, static_cast<int>(plain.size()));
    }
    wanted.seal();
    ASSERT_EQ(wanted.count(), static_cast<int>(plain.size()));
    for (const auto& [text, id] : plain) {
      EXPECT_EQ(wanted.find(text), id) << text;
      EXPECT_EQ(wanted.name(id), text);
    }
    // Others of the same make, and near misses of the names: one byte
    // changed, added or taken away.
    std::vector<std::string> others;
    for (int n = 0; n < 300; ++n)
      others.push_back(name());
    for (const std::string& text : names) {
      if (text.empty()) continue;
      std::string changed = text;
      changed[next(changed.size())] ^= 1;
      others.push_back(changed);
      others.push_back(text + "_");
      others.push_back(text.substr(1));
    }
    for (const std::string& text : others) {
      const auto found = plain.find(text);
      EXPECT_EQ(wanted.find(text), found == plain.end() ? -1 : found->second) << text;
      EXPECT_EQ(wanted.has(text), found != plain.end()) << text;
    }
  }
}

}  // namespace
}  // namespace skev::report
