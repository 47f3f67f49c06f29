// skev-report --help: man/skev-report.1 as groff renders it for a plain
// terminal. CI compares the two; after editing the page, paste the output of
//   groff -man -Tascii -rHY=0 -P-cbou man/skev-report.1 | cat -s
// here.
#include "report/report_command.h"

namespace skev::report {

// Keeps the whole manual page as one raw string literal, so the quotes, parentheses and line
// breaks of the page and its JSON schema stand as they are, without escapes. Every byte between
// the delimiters is output, spaces included, so the title starts right after the opening
// parenthesis to avoid a blank first line, and the closing delimiter has its own line so that the
// text ends with a line feed. The page must never contain a closing parenthesis followed directly
// by help and a double quote, which would end the literal early.
const char kHelpText[] =
    R"help(SKEV-REPORT(1)                   User Commands                  SKEV-REPORT(1)

NAME
       skev-report - show what skev keeps in skeved.inc, and what it will miss

SYNOPSIS
       skev-report [--full | --json | --dot] [--color=WHEN]
       [--fail-on-warning] [--library DIR]... SCENE.POV INCLUDE.INC
       skev-report -h | --help | --version

DESCRIPTION
       skev-report takes the same  two  words  as  skev(1),  runs  skev's  own
       include  list,  catalogue,  marking and closure on them, and tells what
       the pruned include will  probably  miss,  before  you  render,  without
       writing any file.

       The  words  are  read  as  skev  reads them: upper-cased, the last word
       ending in .POV is the scene file and the last ending  in  .INC  is  the
       include  argument,  which leaves out every include whose name occurs in
       it.  Files are named by the path  that  was  opened,  relative  to  the
       current  directory  when  they  lie  below  it,  in  the  file system's
       spelling; skev's upper-cased name follows in brackets where it differs.
       Output  goes  to standard output with LF line ends; the screen is never
       cleared.

OPTIONS
       --full Also list the includes and every declaration, kept  or  dropped,
              with the chain of blocks that kept it, before the diagnostics.

       --json Print the whole analysis as one JSON document (see JSON OUTPUT).

       --dot  Print  the kept declarations and what first used each of them as
              a Graphviz graph.

       --color=WHEN
              Colour the diagnostics: auto (the default: when standard  output
              is  a  terminal,  unless the NO_COLOR variable is set or TERM is
              dumb), always or never.

       --fail-on-warning
              Exit with status 3 when there is any warning, for CI.

       --library DIR
              Also look in DIR for the files that include files name in  their
              own  #include  lines, as the renderer's library path would.  May
              be given more than once; --library=DIR is the same.  A directory
              that does not exist is an error.

       -h, --help
              Print the help and exit.

       --version
              Print the version and exit.

       --     Every later argument is one of skev's words.

OUTPUT
       By default, the diagnostics and then the summary.

       Diagnostics
              Each  in  the  form  compilers  use,  so  that  editors  and  CI
              annotators can open it:

              path:line:col: warning: what is wrong [kind]
                why, as skev and the renderer read the files
                 12 | the source line
                    |       ^~~~
              note: what to do about it

              Columns count bytes from 1.  Findings of one kind  in  one  file
              are  one  diagnostic, with a note that gives their count and the
              places of the next few.  A diagnostic about a file that  is  not
              read  (skeved.inc)  has  no line: path: warning: message [kind].
              The first line is never wrapped, so that tools  read  it  whole;
              the  rest  fits  in  80  columns.   The  kinds  of warning, each
              something the pruned include will probably miss:

              line-ends
                     a file with lone LF line ends (a Unix text  file),  which
                     skev reads as one long line, or with mixed line ends;

              dropped-name
                     a  dropped  name  that  the  scene  or  a kept block uses
                     followed by something other than a blank (Clear], White*,
                     {Red}), or whose first occurrence on the line is inside a
                     longer word;

              uncatalogued
                     a name used but defined by a macro, a  #local,  a  second
                     declaration on one line, or a #declare catalogued under a
                     name holding =, ;, {, ( or a tab;

              nested-include, include-unread
                     an include file's own #include lines, which skev does not
                     read;

              include-kept
                     such a line inside a kept block, which the pruned include
                     keeps;

              order  a kept block that uses  a  name  whose  kept  declaration
                     comes  only  later  in  the  pruned  include,  where  the
                     renderer stops with an undeclared identifier;

              include-commented
                     an #include that only a comment holds, which  skev  lists
                     all  the  same, and a redeclared name that the scene then
                     declares a second time;

              outside-block
                     objects, cameras, lights  or  #default  standing  outside
                     every declaration block;

              open-block
                     a  kept  block  whose  braces,  directives or comment are
                     still open where it ends;

              predicted-end
                     skev would not end normally in this directory: skeved.inc
                     or  the directory cannot be written (error 75, or 70 on a
                     read-only file system).

              Notes say what is left out but probably harmless: #version lines
              and #ifndef guards outside every block, nested includes that the
              scene lists itself, declarations catalogued under odd names, and
              the  empty  name  that  a  #declare  with  nothing  after  it is
              catalogued as.

       Summary
              Includes, declarations kept and dropped, lines  and  bytes  kept
              against  the total, the count of warnings and notes, and the end
              of skev that this run predicts.

       Includes and Declarations
              With --full: the include list in order with the scene line  that
              names each, the includes that the include argument left out, and
              every catalogued declaration: path:line, its name as catalogued,
              kept  or dropped; for a kept one, the line whose marking kept it
              and the chain of kept blocks back to the scene.

JSON OUTPUT
       --json prints one object; its keys keep their order and meaning  within
       a  version.   Strings hold the files' bytes read as Latin-1.  Lines and
       columns count from 1; 0 means none.  In files, index 0 is the scene and
       index  k  the  k-th listed include (a file listed twice appears twice);
       file in includes and  chain  in  declarations  hold  such  indices  and
       declaration  indices.   chain  leads from the block whose line kept the
       declaration back to the scene; it is empty when the scene kept it.  The
       document follows this schema (JSON Schema):

       {"type": "object",
        "required": ["format", "version", "scene_argument", "include_argument",
                     "files", "includes", "declarations", "diagnostics", "summary"],
        "additionalProperties": false,
        "properties": {
         "format": {"enum": ["skev-report"]},
         "version": {"enum": [1]},
         "scene_argument": {"type": "string"},
         "include_argument": {"type": "string"},
         "files": {"type": "array", "items": {"type": "object",
           "required": ["index", "role", "name", "path", "lines"],
           "additionalProperties": false,
           "properties": {
            "index": {"type": "integer", "minimum": 0},
            "role": {"enum": ["scene", "include"]},
            "name": {"type": "string"},
            "path": {"type": "string"},
            "lines": {"type": "integer", "minimum": 0}}}},
         "includes": {"type": "array", "items": {"type": "object",
           "required": ["line", "column", "name", "written", "left_out", "file"],
           "additionalProperties": false,
           "properties": {
            "line": {"type": "integer", "minimum": 1},
            "column": {"type": "integer", "minimum": 1},
            "name": {"type": ["string", "null"]},
            "written": {"type": "string"},
            "left_out": {"type": "boolean"},
            "file": {"type": ["integer", "null"], "minimum": 1}}}},
         "declarations": {"type": "array", "items": {"type": "object",
           "required": ["name", "declares", "file", "line", "last_line", "kept",
                        "used_at", "chain"],
           "additionalProperties": false,
           "properties": {
            "name": {"type": "string"},
            "declares": {"type": "string"},
            "file": {"type": "string"},
            "line": {"type": "integer", "minimum": 1},
            "last_line": {"type": "integer", "minimum": 1},
            "kept": {"type": "boolean"},
            "used_at": {"type": ["object", "null"],
              "required": ["file", "line"],
              "additionalProperties": false,
              "properties": {
               "file": {"type": "string"},
               "line": {"type": "integer", "minimum": 1}}},
            "chain": {"type": "array",
              "items": {"type": "integer", "minimum": 0}}}}},
         "diagnostics": {"type": "array", "items": {"type": "object",
           "required": ["severity", "kind", "file", "line", "column", "subject",
                        "message", "detail", "fix", "count", "places"],
           "additionalProperties": false,
           "properties": {
            "severity": {"enum": ["warning", "note"]},
            "kind": {"type": "string"},
            "file": {"type": "string"},
            "line": {"type": "integer", "minimum": 0},
            "column": {"type": "integer", "minimum": 0},
            "subject": {"type": "string"},
            "message": {"type": "string"},
            "detail": {"type": "string"},
            "fix": {"type": "string"},
            "count": {"type": "integer", "minimum": 1},
            "places": {"type": "array", "items": {"type": "object",
              "required": ["line", "column", "subject", "message", "detail"],
              "additionalProperties": false,
              "properties": {
               "line": {"type": "integer", "minimum": 0},
               "column": {"type": "integer", "minimum": 0},
               "subject": {"type": "string"},
               "message": {"type": "string"},
               "detail": {"type": "string"}}}}}}},
         "summary": {"type": "object",
           "required": ["includes", "left_out", "declarations", "kept", "dropped",
                        "lines", "kept_lines", "bytes", "kept_bytes", "writes",
                        "warnings", "notes", "skev_end"],
           "additionalProperties": false,
           "properties": {
            "includes": {"type": "integer", "minimum": 0},
            "left_out": {"type": "integer", "minimum": 0},
            "declarations": {"type": "integer", "minimum": 0},
            "kept": {"type": "integer", "minimum": 0},
            "dropped": {"type": "integer", "minimum": 0},
            "lines": {"type": "integer", "minimum": 0},
            "kept_lines": {"type": "integer", "minimum": 0},
            "bytes": {"type": "integer", "minimum": 0},
            "kept_bytes": {"type": "integer", "minimum": 0},
            "writes": {"type": "integer", "minimum": 1},
            "warnings": {"type": "integer", "minimum": 0},
            "notes": {"type": "integer", "minimum": 0},
            "skev_end": {"type": "object",
              "required": ["error", "exit_status", "why"],
              "additionalProperties": false,
              "properties": {
               "error": {"type": "integer", "minimum": 0},
               "exit_status": {"enum": [0, 255]},
               "why": {"type": "string"}}}}}}}

EXIT STATUS
       0      The report was printed.

       1      A file could not be read, or skev would stop while reading it (a
              17th include, a 1001st declaration, a line too long: the message
              gives  skev's  error  number  and  its  meaning); the message on
              standard error has the form path:line:col:  error:  message  and
              names the file, or the scene line that names it.

       2      The  command  line  was  not  understood;  the usage is shown on
              standard error.

       3      With --fail-on-warning: the  report  was  printed  and  holds  a
              warning.

ENVIRONMENT
       NO_COLOR
              When set and not empty, no colour unless --color=always asks for
              it.

       TERM   dumb means no colour unless asked for.

EXAMPLES
       skev-report room.pov room.inc
       skev-report --full room.pov room.inc | less
       skev-report --json room.pov room.inc > report.json
       skev-report --dot room.pov room.inc | dot -Tsvg > kept.svg
       skev-report --library /usr/share/povray-3.7/include scene.pov scene.inc

SEE ALSO
       skev(1), dot(1)

skev 1.0.0                           2026                       SKEV-REPORT(1)
)help";

}  // namespace skev::report
