/*
 * Looks for trouble that comes from cutting include files into declaration blocks. The first check
 * walks each include file's code with a running count of open braces and directives, warns about
 * scene statements and #default that stand between blocks, and sums up further directive lines in
 * one note per file. The second reads kept blocks from a fresh state and warns when braces,
 * directives or a comment do not close inside the block, then adds notes on odd catalogue names
 * and unnamed #include lines. Both only read the Analysis, so its blocks, kept marks and
 * directives must be filled in beforehand, and neither depends on the other having run.
 */
#include <set>

#include "report/checks.h"
#include "report/finding_text.h"
#include "report/pov_code.h"
#include "report/source_file.h"

namespace skev::report {
namespace {

// Statements that put something into the scene or change how it renders.
bool is_scene_statement(TextView word) {
  // The set is built once, on the first call. It can hold views because they point at string
  // literals, which last as long as the program. Whole words are compared, so "mesh" does not
  // cover "mesh2" and both have to be listed.
  static const std::set<TextView> words{"object",
                                        "sphere",
                                        "box",
                                        "cylinder",
                                        "cone",
                                        "torus",
                                        "plane",
                                        "union",
                                        "merge",
                                        "difference",
                                        "intersection",
                                        "light_source",
                                        "camera",
                                        "background",
                                        "fog",
                                        "sky_sphere",
                                        "rainbow",
                                        "global_settings",
                                        "media",
                                        "photons",
                                        "mesh",
                                        "mesh2",
                                        "text",
                                        "blob",
                                        "lathe",
                                        "sor",
                                        "prism",
                                        "superellipsoid",
                                        "height_field",
                                        "julia_fractal",
                                        "isosurface",
                                        "parametric",
                                        "polygon",
                                        "triangle",
                                        "smooth_triangle",
                                        "disc",
                                        "bicubic_patch",
                                        "sphere_sweep",
                                        "quadric",
                                        "quartic",
                                        "poly",
                                        "cubic",
                                        "ovus",
                                        "lemon",
                                        "light_group",
                                        "radiosity"};
  return words.count(word) != 0;
}

}  // namespace

Findings check_outside_blocks(const Analysis& analysis, const LineIndex& index) {
  Findings found;
  std::set<std::string> done;  // a file listed twice is looked at once
  // Starts at 1 because files[0] is the scene, which has no declaration blocks to stand outside
  // of.
  for (std::size_t f = 1; f < analysis.files.size(); ++f) {
    const SourceFile& file = analysis.files[f];
    if (!done.insert(file.path).second) continue;
    // Only what stands at the top level counts: inside braces or a macro, a
    // statement belongs to something else, which is reported if at all.
    int braces = 0;
    // Like the brace count, this is made afresh for each file, so a macro or brace left open in
    // one file cannot hide statements in the next.
    DirectiveStack open;
    int directive_lines = 0;
    Place first_directive;
    Text first_directive_word;
    for_each_code_line(file, [&](int number, TextView, TextView, const std::vector<Token>& tokens) {
      const Place at{static_cast<int>(f), number};
      const bool outside = index.block_of(static_cast<int>(f), number) < 0;
      // The state tested is the one before this line, since the line's own tokens are stepped
      // through further down. With "union {" on one line and "sphere {" on the next, the first is
      // reported at depth 0 and the second is passed over at depth 1. A stray "}" takes the count
      // below zero, which still counts as the top level. Only the line's first token is looked at.
      if (outside && !tokens.empty() && !open.in_macro() && braces <= 0) {
        const Token& first = tokens.front();
        if (first.kind == Token::kIdentifier && is_scene_statement(first.text)) {
          add_finding(
              found.warnings, at, static_cast<int>(first.position), "outside-block",
              Text(first.text), in_quotes(first.text) + " stands outside every declaration block",
              "so the pruned include leaves it out of the scene",
              "move it into the scene, or " + keep_as_include(analysis, static_cast<int>(f)));
        } else if (first.kind == Token::kDirective && first.text == "default") {
          add_finding(
              found.warnings, at, static_cast<int>(first.position), "outside-block", "#default",
              "'#default' stands outside every declaration block",
              "so the pruned include leaves the scene's defaults unchanged",
              "move it into the scene, or " + keep_as_include(analysis, static_cast<int>(f)));
        } else if (first.kind == Token::kDirective && first.text != "include" &&
                   first.text != "macro" && first.text != "local") {
          // Only counted here, so that a file full of such lines gives a single note, placed at
          // the first of them. #include, #macro and #local lines are left out of the count.
          if (directive_lines++ == 0) {
            first_directive = at;
            first_directive_word = Text(first.text);
          }
        }
      }
      // Runs for lines inside blocks and macros too: skipping them would leave the depth wrong for
      // the code that follows.
      for (const Token& token : tokens) {
        if (token.kind == Token::kPunctuation && token.text == "{") ++braces;
        if (token.kind == Token::kPunctuation && token.text == "}") --braces;
        open.step(token);
      }
    });
    if (directive_lines > 0) {
      add_finding(
          found.notes, first_directive, -1, "outside-directives",
          concatenate("#", first_directive_word),
          std::to_string(directive_lines) + " directive line(s) outside every declaration block",
          "such as #version and #ifndef guards; the pruned include leaves them out",
          "nothing to do, unless the scene needs what they set");
    }
  }
  return found;
}

Findings check_kept_blocks(const Analysis& analysis) {
  Findings found;
  std::set<std::pair<std::string, int>> done;
  // Declaration b is paired with block b by position, so the two lists must stay in step.
  for (std::size_t b = 0; b < analysis.blocks.size(); ++b) {
    const Declaration& declaration = analysis.declarations[b];
    if (!declaration.kept) continue;
    const Block& block = analysis.blocks[b];
    const SourceFile& file = analysis.files[block.file];
    // A file listed twice has the same path under two indices, hence the key of path and first
    // line. The kept test comes before this one, so that a copy which is not kept cannot use up
    // the key and silence the kept one.
    if (!done.insert({file.path, block.first}).second) continue;
    // Read the block on its own, as the renderer reads it in the pruned include.
    CodeReader reader;
    // Reader and nesting begin anew for each block, so whatever an earlier block left open is not
    // charged to this one.
    Nesting nesting;
    Text code;
    std::vector<Token> tokens;
    std::size_t quiet = file.quiet_cursor(block.first);
    for (int line = block.first; line <= block.last; ++line) {
      // A run found here is passed over without touching the reader or the nesting, even inside a
      // comment, so it must hold nothing that could change either. The value is the run's last
      // line, and the loop's own increment moves past it; a run that reaches beyond the block
      // simply ends the loop.
      if (const int end = file.quiet_run_end(line, quiet); end != 0) {
        line = end;
        continue;
      }
      // The comment state is passed along because whether a line can be skipped may depend on it.
      if (file.inert(line, reader.in_comment())) continue;
      reader.code_into(file.line(line), code);
      tokens_into(code, tokens);
      nesting.add(tokens);
    }
    const Place at{block.file, block.first};
    const std::string range = where(analysis, at) + "-" + std::to_string(block.last);
    // Called at most three times per block, for braces, directives and a comment. The findings
    // share one kind, so those of one file are shown as one diagnostic.
    auto warn = [&](std::string message) {
      add_finding(found.warnings, at, -1, "open-block", declaration.name,
                  "the kept block of " + in_quotes(declaration.name) + " is not whole",
                  "the block " + range + " " + message,
                  "end the statement before the first empty line, or " +
                      keep_as_include(analysis, block.file));
    };
    // The final count alone is not enough: a block that reads "} {" ends at 0 but went down to -1,
    // and the lowest value catches it as one brace closed too many. When both apply, as in "} {
    // {", which ends at 1, only the open brace is reported.
    if (nesting.braces > 0) {
      warn("ends with " + std::to_string(nesting.braces) +
           " brace(s) still open: an empty line ended it before its statement ended");
    } else if (nesting.lowest_braces < 0) {
      warn("closes " + std::to_string(-nesting.lowest_braces) + " brace(s) that it did not open");
    }
    // Judged apart from the braces, with the same pairing of final and lowest count, so a block
    // can get a warning for each.
    if (nesting.directives > 0) {
      warn("ends inside " + std::to_string(nesting.directives) +
           " unfinished #if, #while, #macro or similar directive(s)");
    } else if (nesting.lowest_directives < 0) {
      warn("holds " + std::to_string(-nesting.lowest_directives) +
           " #end(s) of directive(s) that began outside it");
    }
    if (reader.in_comment()) warn("ends inside a /* comment */");
  }
  // Goes over the whole catalogue, dropped declarations included, since a wrong name can be the
  // very reason why a block was not kept.
  for (const Declaration& declaration : analysis.declarations) {
    // The empty name: "#declare" at the end of a line, or two blanks after
    // it, as in a comment that mentions the word.
    if (declaration.name.empty()) {
      add_finding(
          found.notes, declaration.at, -1, "empty-name", "", "skev catalogues an empty name here",
          "'#declare' with no name after it; every line that begins with a blank uses "
          "that name: " +
              std::string(declaration.kept ? "its block is kept"
                                           : "no such line is read, so its block is dropped"),
          "write a name after '#declare', or reword the line so that it does not hold "
          "'#declare'");
      // Keeps an empty name from being reported a second time as an odd one.
      continue;
    }
    // For example, "#declare Red=rgb 1" is catalogued as "Red=rgb", up to the first blank, while
    // the renderer sees Red declared.
    if (!declaration.odd_name) continue;
    add_finding(found.notes, declaration.at, -1, "odd-name", declaration.name,
                "declares " + in_quotes(declaration.identifier) + " but is catalogued as " +
                    in_quotes(declaration.name),
                "a catalogued name runs to the first blank",
                "write '#declare " + std::string(declaration.identifier) +
                    " =', with one blank before the name and one after it");
  }
  // These directives are the scene's own, so the place is given with kSceneFile; column -1 makes
  // the finding about the whole line.
  for (const IncludeDirective& directive : analysis.directives) {
    if (!directive.has_name) {
      add_finding(found.notes, {kSceneFile, directive.line}, -1, "include-unnamed", "#include",
                  "skev finds no name in this #include",
                  "it looks between the two quotes after it, and lists nothing",
                  "write the name between two quotes: #include \"name.inc\"");
    }
  }
  return found;
}

}  // namespace skev::report
