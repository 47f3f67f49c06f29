// The report's reading of the scene language: what counts as code, the
// tokens, and how nesting is counted.
#include "report/pov_code.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace skev::report {
namespace {

using skev::testing::for_each_scan_form;

// Lines for the fast paths' tests: mostly numbers, blanks and punctuation,
// with now and then a byte that opens or names something.
std::vector<std::string> generated_lines(int count) {
  const std::string common = "0123456789.,<>-+*() \t";
  const std::string rare = "/\"#{}eEx_*\\aZ9";
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  std::vector<std::string> lines;
  for (int n = 0; n < count; ++n) {
    std::string line;
    const int length = static_cast<int>(next() % 24);
    for (int i = 0; i < length; ++i)
      line += next() % 40 == 0 ? rare[next() % rare.size()] : common[next() % common.size()];
    lines.push_back(line);
  }
  return lines;
}

// The code of a line read byte by byte, the plain way; `depth` is the
// comment depth, carried from line to line.
std::string plain_code(const std::string& line, int& depth) {
  std::string code = line;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    const bool pair = i + 1 < n;
    if (depth > 0) {
      if (line[i] == '*' && pair && line[i + 1] == '/') {
        code[i] = code[i + 1] = ' ';
        i += 2;
        --depth;
      } else if (line[i] == '/' && pair && line[i + 1] == '*') {
        code[i] = code[i + 1] = ' ';
        i += 2;
        ++depth;
      } else {
        code[i++] = ' ';
      }
    } else if (line[i] == '/' && pair && line[i + 1] == '/') {
      for (; i < n; ++i)
        code[i] = ' ';
    } else if (line[i] == '/' && pair && line[i + 1] == '*') {
      code[i] = code[i + 1] = ' ';
      i += 2;
      ++depth;
    } else if (line[i] == '"') {
      for (++i; i < n && line[i] != '"';) {
        if (line[i] == '\\' && i + 1 < n) code[i++] = ' ';
        code[i++] = ' ';
      }
      if (i < n) ++i;
    } else {
      ++i;
    }
  }
  return code;
}

TEST(CodeReader, MatchesThePlainReadingOnGeneratedLines) {
  CodeReader reader;
  int depth = 0;
  int in_comment = 0;
  for (const std::string& line : generated_lines(20000)) {
    EXPECT_EQ(reader.code_of(line), plain_code(line, depth)) << line;
    EXPECT_EQ(reader.in_comment(), depth > 0) << line;
    in_comment += depth > 0;
  }
  EXPECT_GT(in_comment, 100);
}

// Tokens read byte by byte with the character tests of <cctype>.
std::vector<std::string> plain_tokens(const std::string& code) {
  std::vector<std::string> out;
  const std::size_t n = code.size();
  const auto digit = [&](std::size_t at) {
    return at < n && std::isdigit(static_cast<unsigned char>(code[at])) != 0;
  };
  const auto word = [&](std::size_t at) {
    return at < n && (std::isalnum(static_cast<unsigned char>(code[at])) || code[at] == '_');
  };
  std::size_t i = 0;
  while (i < n) {
    const char c = code[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t j = i;
      while (word(j))
        ++j;
      out.push_back("id:" + std::to_string(i) + ":" + code.substr(i, j - i));
      i = j;
    } else if (digit(i) || (c == '.' && digit(i + 1))) {
      while (digit(i) || (i < n && code[i] == '.'))
        ++i;
      if (i < n && (code[i] == 'e' || code[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (code[j] == '+' || code[j] == '-')) ++j;
        if (digit(j))
          for (i = j; digit(i);)
            ++i;
      }
    } else if (c == '#') {
      std::size_t j = i + 1;
      while (j < n && (code[j] == ' ' || code[j] == '\t'))
        ++j;
      std::size_t k = j;
      while (word(k))
        ++k;
      out.push_back(k > j ? "#:" + std::to_string(i) + ":" + code.substr(j, k - j)
                          : "p:" + std::to_string(i) + ":#");
      i = k > j ? k : i + 1;
    } else if (c == '"') {
      out.push_back("str:" + std::to_string(i));
      const std::size_t close = code.find('"', i + 1);
      i = close == std::string::npos ? n : close + 1;
    } else {
      out.push_back("p:" + std::to_string(i) + ":" + std::string(1, c));
      ++i;
    }
  }
  return out;
}

TEST(Tokens, MatchThePlainReadingOnGeneratedLines) {
  for (const std::string& line : generated_lines(20000)) {
    std::vector<std::string> seen;
    for (const Token& token : tokens_of(line)) {
      const std::string at = std::to_string(token.position);
      seen.push_back(token.kind == Token::kIdentifier  ? "id:" + at + ":" + std::string(token.text)
                     : token.kind == Token::kDirective ? "#:" + at + ":" + std::string(token.text)
                     : token.kind == Token::kString    ? "str:" + at
                                                       : "p:" + at + ":" + std::string(token.text));
    }
    EXPECT_EQ(seen, plain_tokens(line)) << line;
    // The identifiers alone are those of the whole reading, in its order.
    std::vector<Token> identifiers;
    identifiers_into(line, identifiers);
    std::vector<std::string> alone, filtered;
    for (const Token& token : identifiers)
      alone.push_back(std::to_string(token.position) + ":" + std::string(token.text));
    for (const Token& token : tokens_of(line))
      if (token.kind == Token::kIdentifier)
        filtered.push_back(std::to_string(token.position) + ":" + std::string(token.text));
    EXPECT_EQ(alone, filtered) << line;
  }
}

// The identifiers of plain code (no '#', no quote), as "position:text";
// with `capitals`, only those that begin with a capital letter.
enum class Reading { kWhole, kFast, kFastForCapitals };
std::vector<std::string> identifiers(TextView code, Reading reading, bool capitals = false) {
  std::vector<std::string> found;
  const auto add = [&](std::size_t position, TextView identifier) {
    if (capitals && !(identifier[0] >= 'A' && identifier[0] <= 'Z')) return;
    found.push_back(std::to_string(position) + ":" + std::string(identifier));
  };
  if (reading == Reading::kFast) {
    for_each_identifier_in_plain_code(code, add);
  } else if (reading == Reading::kFastForCapitals) {
    for_each_identifier_in_plain_code<true>(code, add);
  } else {
    for_each_identifier(code, add);
  }
  return found;
}

void expect_same_identifiers(const std::string& code) {
  EXPECT_EQ(identifiers(code, Reading::kFast), identifiers(code, Reading::kWhole)) << code;
  EXPECT_EQ(identifiers(code, Reading::kFastForCapitals, true),
            identifiers(code, Reading::kWhole, true))
      << code;
}

// The run-by-run reading of plain code against the token-by-token one: the
// numbers that take letters (exponents, after dots and signs), runs that
// cross its 64-byte steps, and lines that end inside a number.
TEST(Tokens, PlainCodeIdentifiersMatchTheWholeReading) {
  const std::vector<std::string> cases = {
      "object { Obj_Birch_0982 translate <-20.19, 9.16, 94.28> rotate y*38 }",
      "1e5 1e5x 1ex 2x 12abc 0x1F _1 a2 x.y x.5y .5e3x ..e5 5..e5 5. e5",
      "1.e5 x.e5 x1.e5 1e5.e5 x1.2.e5 1.5.e5 1.ex 1.x 1.5x 1.5e3x 1.5e.3 5e+ 5e+3 5e-3x",
      "1e+x 1.e+5.e5 1.e+5x 5e3.e5 5_x E5 1E5 1.E-2y 1.e 1.e+ 1.e-",
      "1.e-5E3 1.e-5e3 1.e-5Obj x.e-5E3 2Obj_Pine _Obj aObj Obj2Obj e-5E3 1e-5E3",
      "9",
      "e",
      ".",
      "5e",
      "5e-",
      "5e-1",
      "x.e5",
      std::string(70, 'a') + " b",
      std::string(63, ' ') + "ab" + std::string(64, 'c') + " 1" + std::string(60, '.') + "e5x",
      std::string(62, '1') + ".e5 q",
      "caf\xc3\xa9 na\xefve \x80x",
  };
  for (const std::string& code : cases)
    expect_same_identifiers(code);
  // Every byte but '#' and the quote, between letters and digits, in each
  // scan form: the classes of each byte value.
  std::string every_byte;
  for (int c = 1; c < 256; ++c) {
    if (c == '#' || c == '"') continue;
    every_byte += std::string("x") + static_cast<char>(c) + "9" + static_cast<char>(c) + "E";
  }
  for_each_scan_form([&](const std::string& form) {
    SCOPED_TRACE(form);
    expect_same_identifiers(every_byte);
  });

  std::uint32_t seed = 99;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  const std::string alphabet =
      "0123456789..eEeE+-xZ_ ,<>*()\t\x80\xe9"
      "AOb";
  for (int round = 0; round < 100000; ++round) {
    std::string code(next() % 160, ' ');
    for (char& c : code)
      c = alphabet[next() % alphabet.size()];
    expect_same_identifiers(code);
    if (::testing::Test::HasFailure()) break;
  }
}

// Many lines read as one stretch, each ended by CR LF: the same identifiers
// as each line read alone, each told its line, in every scan form, for
// stretches that cross the reader's steps and its chunks of windows, and
// with bytes after the stretch that it may read but must not take.
TEST(Tokens, PlainStretchIdentifiersMatchEachLineReadAlone) {
  std::uint32_t seed = 7;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  const std::string alphabet =
      "0123456789..eEeE+-xZ_ ,<>*()\t\n\x80"
      "AOb";
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> lines(1 + next() % 40);
    std::string stretch;
    for (std::string& line : lines) {
      line.assign(next() % (next() % 8 == 0 ? 200 : 70), ' ');
      for (char& c : line)
        c = alphabet[next() % alphabet.size()];
      if (&line != &lines.front()) stretch += "\r\n";
      stretch += line;
    }
    for (const bool capitals : {false, true}) {
      std::vector<std::string> expected;
      for (std::size_t l = 0; l < lines.size(); ++l) {
        for (const std::string& found : identifiers(
                 lines[l], capitals ? Reading::kFastForCapitals : Reading::kWhole, capitals))
          expected.push_back(std::to_string(l) + ":" + found);
      }
      for_each_scan_form([&](const std::string& form) {
        std::vector<std::string> seen;
        std::vector<std::size_t> starts = {0};
        for (std::size_t l = 0; l + 1 < lines.size(); ++l)
          starts.push_back(starts.back() + lines[l].size() + 2);
        const auto add = [&](std::size_t position, TextView identifier, std::size_t line) {
          if (capitals && !(identifier[0] >= 'A' && identifier[0] <= 'Z')) return;
          ASSERT_LT(line, lines.size());
          seen.push_back(std::to_string(line) + ":" + std::to_string(position - starts[line]) +
                         ":" + std::string(identifier));
        };
        // Read where it ends the text, and where word bytes that it may
        // read but must not look at follow it.
        const std::string followed = stretch + std::string(next() % 80, 'Z');
        for (const TextView code : {TextView(stretch), TextView(followed)}) {
          seen.clear();
          const TextView text = code.substr(0, stretch.size());
          const std::size_t after = code.size() - stretch.size();
          if (capitals) {
            for_each_identifier_in_plain_code<true>(text, add, after);
          } else {
            for_each_identifier_in_plain_code(text, add, after);
          }
          EXPECT_EQ(seen, expected) << form << " " << after << "\n" << stretch;
        }
      });
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// What a line holds, sixteen bytes a step, against byte by byte, on lines
// of every length around the steps, each telling byte alone at each place;
// and what the traits say of inertness is inert_line's word.
TEST(LineTraits, MatchTheByteByByteReading) {
  std::vector<std::string> lines = generated_lines(20000);
  const std::string telling = "azAZM_m{}/#\"\n[`@~\x80\xff\xc1\xda";
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char c : telling) {
        std::string line(length, '1');
        line[at] = c;
        lines.push_back(line);
      }
    }
  }
  for (const std::string& line : lines) {
    const std::uint8_t traits = line_traits(line);
    ASSERT_EQ(traits, line_traits_plain(line)) << line;
    EXPECT_EQ((traits & kTelling) == 0, inert_line(line, false)) << line;
    EXPECT_EQ((traits & kSlash) == 0, inert_line(line, true)) << line;
  }
}

TEST(CodeReader, BlanksCommentsAndStringContentsKeepingPositions) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> code;
  };
  const std::vector<Case> cases = {
      {{"color Red // Blue"}, {"color Red        "}},
      {{"a /* b */ c"}, {"a         c"}},
      // Block comments nest and run across lines.
      {{"x /* a /* b */ still", "comment */ y"}, {"x                   ", "           y"}},
      {{"#include \"colors.inc\" Red"}, {"#include \"          \" Red"}},
      // An escaped quote does not end a string; "//" inside one is no comment.
      {{"\"a\\\"b // c\" Red"}, {"\"         \" Red"}},
      {{"/* open", "#declare Hidden = 1;", "*/ #declare Seen = 2;"},
       {"       ", "                    ", "   #declare Seen = 2;"}},
  };
  for (const Case& c : cases) {
    CodeReader reader;
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(reader.code_of(c.lines[i]), c.code[i]) << c.lines[i];
    EXPECT_FALSE(reader.in_comment()) << c.lines.front();
  }
  CodeReader open;
  open.code_of("a /* never closed");
  EXPECT_TRUE(open.in_comment());
}

TEST(Tokens, IdentifiersDirectivesAndNumbers) {
  const std::string code = "# declare Gray60=White*0.60e2; #end 1e5 x.5";
  std::vector<std::string> seen;
  for (const Token& token : tokens_of(code)) {
    const char* kind = token.kind == Token::kIdentifier  ? "id:"
                       : token.kind == Token::kDirective ? "#"
                       : token.kind == Token::kString    ? "str:"
                                                         : "p:";
    seen.push_back(kind + std::string(token.text));
  }
  // Exponents belong to their numbers, and "# declare" is a directive.
  EXPECT_EQ(seen, (std::vector<std::string>{"#declare", "id:Gray60", "p:=", "id:White", "p:*",
                                            "p:;", "#end", "id:x"}));
}

TEST(Nesting, CountsBracesAndDirectiveBlocks) {
  Nesting open;
  open.add(tokens_of("#declare T = texture { pigment {"));
  EXPECT_EQ(open.braces, 2);
  EXPECT_FALSE(open.balanced());

  Nesting stray;
  stray.add(tokens_of("#declare A = 1; #end"));
  EXPECT_EQ(stray.lowest_directives, -1);
  EXPECT_FALSE(stray.balanced());

  Nesting whole;
  whole.add(tokens_of("#macro M(a) #if (a) sphere { 0, 1 } #end #end"));
  EXPECT_TRUE(whole.balanced());

  // Closing first and opening later nets to zero but is not balanced.
  Nesting crossed;
  crossed.add(tokens_of("} {"));
  EXPECT_EQ(crossed.braces, 0);
  EXPECT_FALSE(crossed.balanced());
}

TEST(IdentifierPositions, WholeIdentifiersOnly) {
  EXPECT_EQ(identifier_positions("Red DarkRed Red_Glass {Red} Red", "Red"),
            (std::vector<std::size_t>{0, 23, 28}));
  EXPECT_TRUE(identifier_positions("Redder", "Red").empty());
  EXPECT_TRUE(identifier_positions("anything", "").empty());
  EXPECT_TRUE(is_identifier("Gray_05"));
  EXPECT_FALSE(is_identifier("Glass_Finish="));
  EXPECT_FALSE(is_identifier("5a"));
  EXPECT_FALSE(is_identifier(""));
}

TEST(DirectiveStack, FollowsBlocksAndMacros) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<bool> in_macro;  // after each line
  };
  const std::vector<Case> cases = {
      {{"#macro M()", "#if (A)", "#end", "#end"}, {true, true, true, false}},
      {{"#if (A) #macro M() #end", "#end"}, {false, false}},
      {{"#while (1) #for (I, 0, 2)", "#macro N() #end #end", "#end"}, {false, false, false}},
      // An #end with nothing open is the renderer's error; the count stays put.
      {{"#end", "#macro M()", "#switch (X) #end"}, {false, true, true}},
      {{"#ifndef (G) #declare G = 1; #macro M(A) A", "#undef A #end #end"}, {true, false}},
  };
  for (const Case& c : cases) {
    DirectiveStack open;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      CodeReader reader;
      const std::string code = reader.code_of(c.lines[i]);
      for (const Token& token : tokens_of(code))
        open.step(token);
      EXPECT_EQ(open.in_macro(), c.in_macro[i]) << c.lines[i];
    }
  }
}

// The readers pass over inert lines: on generated lines, mostly numbers and
// punctuation with a rare byte that matters, reading an inert line the plain
// way must leave the comment state as it was and yield no token a check
// looks at; and some lines of each state must be inert, so the fast path is
// taken at all.
TEST(InertLine, MatchesReadingTheLine) {
  CodeReader reader;
  int inert[2] = {0, 0};
  for (const std::string& line : generated_lines(20000)) {
    const bool in_comment = reader.in_comment();
    const bool skip = inert_line(line, in_comment);
    const Text code = reader.code_of(line);
    if (!skip) continue;
    ++inert[in_comment];
    EXPECT_EQ(reader.in_comment(), in_comment) << line;
    for (const Token& token : tokens_of(code)) {
      EXPECT_EQ(token.kind, Token::kPunctuation) << line;
      EXPECT_NE(token.text, "{") << line;
      EXPECT_NE(token.text, "}") << line;
    }
  }
  EXPECT_GT(inert[0], 100);
  EXPECT_GT(inert[1], 100);
}

}  // namespace
}  // namespace skev::report
