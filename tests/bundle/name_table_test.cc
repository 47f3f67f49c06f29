// The name table against a std::map on generated names: every length the
// hash reads differently, names that differ only where it does not look,
// and lookups of names never inserted.
#include "bundle/name_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace skev::bundle {
namespace {

TEST(NameTable, FindsWhatAMapFinds) {
  std::mt19937 random(3);
  std::vector<std::string> names;
  for (int i = 0; i < 4000; ++i) {
    std::string name(random() % 24, 'a');
    for (char& c : name)
      c = "ab_Z0"[random() % 5];  // few letters: many names alike
    names.push_back(name);
  }
  NameTable table;
  std::map<std::string, int> expected;
  for (std::size_t i = 0; i < names.size(); i += 2) {
    const int value = static_cast<int>(i);
    const auto known = expected.emplace(names[i], value).first->second;
    EXPECT_EQ(table.insert(names[i], value), known) << names[i];
  }
  EXPECT_EQ(table.size(), expected.size());
  for (const std::string& name : names) {
    const auto known = expected.find(name);
    EXPECT_EQ(table.find(name), known == expected.end() ? NameTable::kAbsent : known->second)
        << "'" << name << "'";
  }
}

// Names that differ in one byte only, at every place of every length up to
// well past the 16 bytes a slot holds: the slot's words alone must not be
// taken for the whole name, nor the held text be read at the wrong place.
TEST(NameTable, TellsApartNamesThatDifferInOneByte) {
  std::vector<std::string> names;
  for (std::size_t length = 1; length <= 40; ++length)
    for (std::size_t at = 0; at < length; ++at) {
      std::string name(length, 'a');
      name[at] = 'b';
      names.push_back(name);
    }
  NameTable table;
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(table.insert(names[i], static_cast<int>(i)), static_cast<int>(i)) << names[i];
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(table.find(names[i]), static_cast<int>(i)) << names[i];
    std::string other = names[i];
    other[names[i].find('b')] = 'c';
    EXPECT_EQ(table.find(other), NameTable::kAbsent) << other;
    EXPECT_EQ(table.find(std::string(names[i].size(), 'a')), NameTable::kAbsent) << names[i];
  }
}

}  // namespace
}  // namespace skev::bundle
