#!/usr/bin/env python3
"""Writes the seed corpus under fuzz/corpus/<target>/ (checked in; rerun after
changing an input format). Each seed is small; the fuzzers grow them."""

import pathlib
import shutil

HERE = pathlib.Path(__file__).resolve().parent
EXAMPLES = HERE.parent / "examples"


def crlf(*lines):
    return b"".join(line + b"\r\n" for line in lines)


def line_reader():
    # Header: shift and read limit, 24-bit buffer size, repeat count, flags.
    def seed(body, buffer=16, read_limit=0, shift=0, repeat=0, flags=0):
        value = buffer - 16
        return bytes([shift << 4 | read_limit, value >> 16 & 255, value >> 8 & 255, value & 255,
                      repeat, flags]) + body

    cases = {
        "crlf": seed(b"A\r\nB\r\n"),
        "last_line_open": seed(b"A\r\nB", read_limit=1),
        "empty_lines": seed(b"A\r\n\r\n\r\n", flags=1),
        "ctrl_z_alone": seed(b"\x1a"),
        "ctrl_z_after_line": seed(b"A\r\n\x1aB\r\n"),
        "ctrl_z_in_line": seed(b"A\x1aB", read_limit=2),
        "cr_only": seed(b"A\rB\r", flags=2),
        "cr_cr_lf": seed(b"A\r\r\n", read_limit=1, flags=8),
        "lone_lf": seed(b"A\nB\r\n"),
        "lf_cr": seed(b"A\n\rB\r\n", read_limit=3),
        "lf_zero_cr": seed(b"A\n\x00\rB\r\n"),
        "zero_in_line": seed(b"A\x00B\r\n", flags=4),
        "zero_alone": seed(b"\x00"),
        "lf_only_file": seed(b"one\ntwo\nthree\n", buffer=17),
        "straddle": seed(b"0123456789abcdef\r\n0123456789abcde\r", buffer=16, read_limit=7,
                         flags=10),
        "scene": seed((EXAMPLES / "room.pov").read_bytes(), buffer=64, read_limit=13, flags=3),
        # 129 bytes 254 times: a line of 32,766 bytes, the longest that reads.
        "longest_line": seed(b"a" * 129, buffer=4096, repeat=253),
        # 151 bytes 217 times: 32,767 bytes, one too many.
        "line_too_long": seed(b"b" * 151, buffer=70000, repeat=216, read_limit=14),
        "long_line_small_buffer": seed(b"c" * 150 + b"\r\n", buffer=100, repeat=255, flags=8),
    }
    return cases


def command_tail():
    return {
        "plain": b"room.pov room.inc",
        "empty": b"",
        "blanks": b"   ",
        "two_blanks": b"scene.pov  my.inc",
        "trailing_blank": b"scene.pov my.inc ",
        "leading_blanks": b"   scene.pov my.inc",
        "last_wins": b"a.pov b.pov c.inc",
        "tab": b"scene.pov\tmy.inc",
        "eleven_words": b"1 2 3 4 5 6 7 8 9 10.pov x.inc",
        "ten_words": b"1 2 3 4 5 6 7 8 9.pov x.inc",
        "mixed_case": b"Scene.Pov MY.inc -v",
        "bare_endings": b".pov .inc",
        "drive": b"c:\\scenes\\room.pov room.inc",
        "cut_at_cr": b"scene.pov my.inc\r\ngarbage",
        "cut_at_zero": b"x.pov\x00 y.inc",
        "high_bytes": b"\xe9t\xe9.pov \xff.inc",
        "comma": b"scene.pov,my.inc",
    }


def whole_run():
    def seed(tail, files, console=b"0"):
        parts = [tail]
        for name, content in files:
            parts += [name, content]
        return console + b"|||".join(parts)

    room = [(path.name.encode(), path.read_bytes()) for path in sorted(EXAMPLES.iterdir())]
    gold_scene = crlf(b'#include "colors.inc"', b"sphere { 0, 1 pigment { color Gold } }")
    gold_colors = crlf(b"// colours", b"#declare Yellow = color rgb <1, 1, 0>;", b"",
                       b"#declare Gold = color Yellow", b"", b"#declare Red = color rgb x;")
    return {
        "room": seed(b"room.pov room.inc", room),
        "gold": seed(b"scene.pov scene.inc", [(b"scene.pov", gold_scene),
                                              (b"colors.inc", gold_colors)]),
        "gold_console": seed(b"SCENE.POV x.inc", [(b"scene.pov", gold_scene),
                                                   (b"Colors.Inc", gold_colors)], console=b"3"),
        "textures": seed(b"t.pov t.inc", [
            (b"t.pov", crlf(b'#include "woods.inc"', b'#include "more.inc"',
                            b"box { 0, 1 texture { Pine } }", b"// uses Knot ")),
            (b"woods.inc", crlf(b"#declare Pine = texture {", b"  pigment { Pine_Colour }", b"}",
                                b"", b"#declare Pine_Colour = color rgb 0.7", b"#declare Knot = 1",
                                b"#declare Unused = 2")),
            (b"more.inc", crlf(b"#declare Pine_Colour = color rgb 0.6", b"", b"#declare X = 1")),
        ]),
        "excluded_include": seed(b"s.pov my_colors.inc", [
            (b"s.pov", crlf(b'#include "colors.inc"', b'#include "other.inc"', b"A ")),
            (b"colors.inc", crlf(b"#declare A = 1")),
            (b"other.inc", crlf(b"#declare A = 2", b"#declare B = A ")),
        ]),
        "missing_include": seed(b"s.pov s.inc", [
            (b"s.pov", crlf(b'#include "nowhere.inc"', b"Thing ")),
        ], console=b"1"),
        "missing_scene": seed(b"absent.pov x.inc", [(b"s.pov", crlf(b"x"))]),
        "include_is_output": seed(b"s.pov s.inc", [
            (b"s.pov", crlf(b'#include "a.inc"', b'#include "skeved.inc"', b"A B ")),
            (b"a.inc", crlf(b"#declare A = 1")),
            (b"skeved.inc", crlf(b"#declare B = 2", b"old")),
        ], console=b"2"),
        "subdirectory": seed(b"scenes/s.pov s.inc", [
            (b"scenes/S.POV", crlf(b'#include "lib\\parts.inc"', b"Part ")),
            (b"LIB/Parts.inc", crlf(b"#declare Part = union { Bolt }", b"#declare Bolt = 1")),
        ]),
        "odd_bytes": seed(b"s.pov s.inc", [
            (b"s.pov", b'#include "a.inc"\r\nx Name \x00\r\nLone\nLF\r\n\x1a#include "b.inc"\r\n'),
            (b"a.inc", b"#declare Name = 1\n\r\n\x00\r\n#declare  = empty\r\n\t\xff\r\n"),
        ]),
        "missing_directory": seed(b"s.pov s.inc", [
            (b"s.pov", crlf(b'#include "lib/gone/x.inc"')),
            (b"lib/x.inc", crlf(b"#declare X = 1")),
        ]),
        "usage": seed(b"scene.pov", [(b"scene.pov", crlf(b"x"))]),
        "eleven_words": seed(b"s.pov s.inc 3 4 5 6 7 8 9 10 11", [(b"s.pov", crlf(b"y"))]),
        "seventeen_includes": seed(b"s.pov s.inc", [
            (b"s.pov", crlf(*[b'#include "a.inc"'] * 17)),
            (b"a.inc", crlf(b"#declare A = 1")),
        ]),
        # 16 includes of 63 declarations: the 1001st declaration.
        "thousand_declarations": seed(b"s.pov s.inc", [
            (b"s.pov", crlf(*[b'#include "d.inc"'] * 16)),
            (b"d.inc", crlf(*[b"#declare D%d = 1" % i for i in range(63)])),
        ]),
        "output_is_directory": seed(b"s.pov s.inc", [
            (b"s.pov", crlf(b'#include "a.inc"', b"A ")),
            (b"a.inc", crlf(b"#declare A = 1")),
            (b"skeved.inc/keep", b"x"),
        ]),
        "unix_line_ends": seed(b"s.pov s.inc", [
            (b"s.pov", b'#include "a.inc"\r\nA\n'),
            (b"a.inc", b"#declare A = B\n#declare B = 2\n"),
        ]),
        "chain": seed(b"s.pov s.inc", [
            (b"s.pov", crlf(b'#include "c.inc"', b"object { D }")),
            (b"c.inc", crlf(b"#declare A = 1", b"", b"#declare B = A ", b"", b"#declare C = B ",
                            b"#declare D = C ", b"#declare E = D")),
        ]),
        # Lines that end in LF run together when skeved.inc is read back,
        # into one line too long to read.
        "reread_too_long": seed(b"s.pov s.inc", [
            (b"s.pov", crlf(b'#include "a.inc"', b"A ")),
            (b"a.inc", crlf(b"#declare A = 1") + (b"x" * 60 + b"\n\x00\r\n") * 560),
        ]),
        "duplicate_include": seed(b"d.pov d.inc", [
            (b"d.pov", crlf(b'#include "a.inc"', b'#include " A.INC "', b" leading blank")),
            (b"a.inc", crlf(b"#declare  = 0", b"", b"#declare A = 1")),
        ]),
    }


def marking():
    def seed(lines, names, separator=b"|"):
        return separator + separator.join([b"\n".join(lines)] + names)

    return {
        "use_cases": seed([b"pigment { color Red }", b"pigment {Red}", b"color Red",
                            b"DarkRed x", b"Redder Red", b"RED ", b"// Red is not used"],
                           [b"Red", b"Green", b"Dark"]),
        "empty_name": seed([b" begins with a blank", b"does not", b""], [b"", b"blank"]),
        "blank_in_name": seed([b"a b c", b"a b"], [b"a b", b"b c", b"c"]),
        "long_names": seed([b"x " + b"L" * 70 + b" " + b"M" * 64, b"L" * 140],
                           [b"L" * 65, b"L" * 70, b"M" * 64, b"M" * 63], separator=b"\x00"),
        "repeats": seed([b"aa aa aaa", b"aaa aa", b"a"], [b"a", b"aa", b"aaa", b"aaaa"]),
        "suffixes": seed([b"Gold Yellow", b"#declare Gold = color Yellow", b"Yellow}"],
                         [b"Gold", b"Yellow", b"ellow", b"low"]),
    }


def bundle_tokenizer():
    return {
        "room": (EXAMPLES / "room.pov").read_bytes(),
        "mixed": b'#declare A = /* x /* y */ */ "s\\"t" 1.5e-3;\r\n// c\n#  local B = <1,2>.x;\r',
    }


def bundle_whole():
    # Options byte (1 keep comments, 2 compact, 4 also the command line),
    # then scene, lib/a.inc, lib/b.inc and c.inc cut at byte 0.
    def seed(flags, *files):
        return bytes([flags]) + b"\x00".join(files)

    room = [(EXAMPLES / name).read_bytes()
            for name in ("room.pov", "palette.inc", "materials.inc", "furniture.inc")]
    return {
        "room": seed(0, *room),
        "nested_local": seed(5, b'#declare R=1;\n#include "a"\nsphere{0,R}\n',
                             b'#local R = R+1;\n#macro M() R #end\n#include "b.inc"\n',
                             b"#declare T = texture{pigment{P}} texture{finish{F}}\n"
                             b"#declare P=rand(S);\n", b'#include "c"\n'),
        "self": seed(2, b'#include "a"\n', b'#include "a.inc"\n', b"", b""),
        "macro_include": seed(7, b'#include "b"\n#declare V=P("1");\n', b"",
                              b'#macro P(S)\n#fopen F "t.tmp" write\n#include "t.tmp"\n'
                              b'#include "d.inc"\n#end\n', b""),
    }


def report():
    # Byte 0: option bits (1 colour, 2 --fail-on-warning, 4 a library, 8 an
    # #include line per include file); then scene|||i1.inc|||...|||lib/l1.inc.
    def seed(options, *parts):
        return bytes([options]) + b"|||".join(parts)

    def example(name):
        return (EXAMPLES / name).read_bytes()

    return {
        "example": seed(0, example("room.pov"), example("palette.inc"), example("materials.inc"),
                        example("furniture.inc")),
        "dropped_and_order": seed(8, crlf(b"color_map { [0 Clear] }", b"Oak "),
                                  crlf(b"#declare Clear = rgbf 1;", b"",
                                       b"#declare Oak = texture { pigment { Oak_Light } }", b"",
                                       b"#declare Oak_Light = rgb x;")),
        "nested": seed(12, crlf(b"color Deep ", b"Kept "),
                       crlf(b'#include "l1.inc"', b"#declare Kept = 1;", b'#include "x.inc"'),
                       b"", b"", b"", crlf(b"#declare Deep = rgb 0;")),
        "outside_and_open": seed(9, crlf(b"Cut "),
                                 crlf(b"light_source { 1, 1 }", b"#default { finish { ambient 0 } }",
                                      b"#declare Cut = union {", b"  sphere { 0, 1 }", b"",
                                      b"}", b"#macro M(A) A #end", b"/* open")),
        "line_ends": seed(10, b'#include "i1.inc"\nA \n', b"#declare A = 1;\n#declare B=2;\r\n"),
        "commented": seed(3, crlf(b'// #include "i1.inc"', b"#declare Twice = 2;", b"Twice "),
                          crlf(b"// #declare", b"#declare Twice = 1;", b"#local L = 1;")),
    }


def main():
    for target, cases in [("line_reader", line_reader()), ("command_tail", command_tail()),
                          ("whole_run", whole_run()), ("marking", marking()),
                          ("bundle_tokenizer", bundle_tokenizer()),
                          ("bundle_whole", bundle_whole()), ("report", report())]:
        directory = HERE / "corpus" / target
        shutil.rmtree(directory, ignore_errors=True)
        directory.mkdir(parents=True)
        for name, data in cases.items():
            (directory / name).write_bytes(data)


if __name__ == "__main__":
    main()
