/*
 * Feeds short texts to the tokenizer and its helpers and compares kinds, text, positions, tags and
 * error messages. Tokens carry byte offsets into the text, not copies, so shown cuts each token
 * out again and has position_of turn its start into a line and column. Tags come back in a
 * separate list, one per token and in the same order. The last two tests check split_gap and
 * Positions without tokenizing.
 */
#include "bundle/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle_error.h"

namespace skev::bundle {
namespace {

// Tokens written as kind letter and text: I identifier, N number, S string,
// D directive, P punctuation, O other; each at line:column.
std::string shown(std::string_view text) {
  std::string out;
  for (const Token& token : tokenize(text, "t.pov")) {
    // Indexed by the number of the token's kind, so the letters must stay in the order of the
    // enumerators, and a new kind needs a letter here.
    static constexpr char kLetters[] = {'I', 'N', 'S', 'D', 'P', 'O'};
    if (!out.empty()) out += ' ';
    out += kLetters[static_cast<int>(token.kind)];
    out += std::string(text.substr(token.begin, token.end - token.begin));
    const Position where = position_of(text, token.begin);
    out += '@' + std::to_string(where.line) + ':' + std::to_string(where.column);
  }
  return out;
}

TEST(BundleTokenizer, SplitsTheSceneLanguage) {
  // Columns count bytes, so the two bytes of \xC3\xA9 are two tokens and the @ after the blank
  // stands at column 4. An exponent needs digits: 3e splits into the number 3 and the identifier
  // e. CR LF is one line end, and a lone CR or LF is one too.
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"#declare A=1;", "D#declare@1:1 IA@1:10 P=@1:11 N1@1:12 P;@1:13"},
      {"#  declare X", "D#  declare@1:1 IX@1:12"},
      {"# {", "P#@1:1 P{@1:3"},
      {"a // c\nb", "Ia@1:1 Ib@2:1"},
      {"a /* x /* y */ z */ b", "Ia@1:1 Ib@1:21"},
      {"\"a\\\"b\" c", "S\"a\\\"b\"@1:1 Ic@1:8"},
      {"\"\\\\\"x", "S\"\\\\\"@1:1 Ix@1:5"},
      {"1.5e-3 .5 2. 3e x", "N1.5e-3@1:1 N.5@1:8 N2.@1:11 N3@1:14 Ie@1:15 Ix@1:17"},
      {"A.x <=>= !=!", "IA@1:1 P.@1:2 Ix@1:3 P<=@1:5 P>=@1:7 P!=@1:10 P!@1:12"},
      {"a\r\nb\rc\nd", "Ia@1:1 Ib@2:1 Ic@3:1 Id@4:1"},
      {"\xC3\xA9 @", "O\xC3@1:1 O\xA9@1:2 O@@1:4"},
      {"// only a comment", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(c.text), c.expected) << "text: " << c.text;
}

TEST(BundleTokenizer, TagsWhatTheWholeFilePassesAsk) {
  // Each token's tag, in order: a directive's word, a one-byte bracket, a
  // stretch; anything else none.
  const auto bracket = [](int b) {
    // Brackets count from kBracket: 0 to 2 open with ( [ {, and 3 to 5 close with ) ] }, so a
    // closing bracket is its opening one plus 3.
    return static_cast<TokenTag>(static_cast<int>(TokenTag::kBracket) + b);
  };
  const TokenTag none = TokenTag::kNone;
  // A directive's word must match whole: #includes and #localx get the general kDirective. With
  // stretches on, the whole sphere statement becomes a single kStretch token, its brackets
  // untagged.
  struct Case {
    std::string text;
    bool stretches;
    std::vector<TokenTag> expected;
  } cases[] = {
      {"#macro M() #end", false, {TokenTag::kMacro, none, bracket(0), bracket(3), TokenTag::kEnd}},
      {"#  include \"a\" #includes # fopen",
       false,
       {TokenTag::kInclude, none, TokenTag::kDirective, TokenTag::kFopen}},
      {"#if #ifdef #ifndef #while #switch #for #else #declare",
       false,
       {TokenTag::kIf, TokenTag::kIfdef, TokenTag::kIfndef, TokenTag::kWhile, TokenTag::kSwitch,
        TokenTag::kFor, TokenTag::kDirective, TokenTag::kDeclare}},
      {"#local #localx #end", false, {TokenTag::kLocal, TokenTag::kDirective, TokenTag::kEnd}},
      {"[ { ] } <= < # {",
       false,
       {bracket(1), bracket(2), bracket(4), bracket(5), none, none, none, bracket(2)}},
      {"#version 3.7;\nsphere { 0, 1 }\n#end",
       true,
       {TokenTag::kDirective, none, none, TokenTag::kStretch, TokenTag::kEnd}},
  };
  for (const auto& c : cases) {
    TokenTags tags;
    tokenize(c.text, "t.pov", true, nullptr, c.stretches, {}, &tags);
    EXPECT_EQ(tags, c.expected) << "text: " << c.text;
  }
}

TEST(BundleTokenizer, RefusesUnterminatedCommentsAndStrings) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"a\n  /* open", "t.pov:2:3: error: unterminated comment"},
      {"/* /* */", "t.pov:1:1: error: unterminated comment"},
      {"x = \"open\n", "t.pov:1:5: error: unterminated string"},
      {"\"ends in escape\\\"", "t.pov:1:1: error: unterminated string"},
  };
  for (const auto& c : cases) {
    try {
      tokenize(c.text, "t.pov");
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const BundleError& error) {
      EXPECT_EQ(error.shown(), c.expected) << "text: " << c.text;
    }
  }
}

TEST(BundleTokenizer, SplitsGapsIntoBlanksLineEndsAndComments) {
  const auto pieces = split_gap("  // c\r\n/* a /* b */ */\n\t");
  std::vector<std::string> shown;
  for (const auto& piece : pieces)
    shown.push_back(std::to_string(piece.kind) + std::string(piece.text));
  // Each piece is its kind's number and its text: 0 blanks, 1 a line end, 2 a comment. CR LF stays
  // together, and a // comment stops before it.
  EXPECT_EQ(shown,
            (std::vector<std::string>{"0  ", "2// c", "1\r\n", "2/* a /* b */ */", "1\n", "0\t"}));
}

TEST(BundleTokenizer, FindsPositionsFromTheLastOneAsFromTheStart) {
  const std::string text = "ab\r\ncd\ref\ngh\n\r\n\rij\r";
  // One object answers throughout, so an answer spoiled by an earlier call would show.
  Positions positions(text);
  // Steps of 1 and 2 alternate, giving 0, 1, 3, 4, 6 and so on up to the text's size. Offset 3
  // falls between a CR and its LF.
  for (std::uint32_t offset = 0; offset <= text.size(); offset += offset % 3 == 0 ? 1 : 2) {
    // Straightforward: count the line ends before the offset.
    Position expected{1, 1};
    for (std::uint32_t at = 0; at < offset; ++at) {
      const bool crlf = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
      if (text[at] == '\n' || (text[at] == '\r' && !crlf)) {
        ++expected.line;
        expected.column = 1;
      } else if (!crlf) {
        // The CR of a CR LF adds neither line nor column, so its LF shares its position: offsets 2
        // and 3 are both 1:3.
        ++expected.column;
      }
    }
    const Position got = positions.at(offset);
    EXPECT_EQ(got.line, expected.line) << offset;
    EXPECT_EQ(got.column, expected.column) << offset;
  }
  EXPECT_EQ(positions.at(4).line, 2u);  // asked again from before the last offset
}

}  // namespace
}  // namespace skev::bundle
