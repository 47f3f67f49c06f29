#!/usr/bin/env python3
"""Renders POV-Ray's sample scenes with their includes and with skeved.inc in
their place, compares the pixels, and checks that skev-report warned about
whatever POV-Ray's first error names in each scene that broke. The report is
read as its --json document.

Every sample scene that names an existing include becomes a case: the scene
and the includes it names, converted to CR LF, in a directory of their own
(the same layout as the corpus test). skev runs there, then skev-report, then
two renders at 64x48 with one thread and no display:

  original  the case's scene and includes, with the standard include
            directory and the scene's own directory on the library path;
  pruned    the scene with its listed #include lines replaced by one
            #include "skeved.inc", and a library path holding only the
            resources (images, fonts, data) of those two directories, so no
            include file can be found but skeved.inc.

POV-Ray reads no INI but an empty one of ours (POVINI), so Debian's default
INI cannot add the standard include directory behind our back; a probe
render checks that the pruned setup really cannot find colors.inc.

Only the pixels are compared (the image header holds the render's date).
A broken scene is one whose pruned render fails or differs. It is explained
when the report warns about the identifier that POV-Ray's first error names,
about the include file it cannot open, about the scene line or the kept block
where the error stands, or about a name used on that line or the two before
it (errors such as "Cannot assign uninitialized identifier" name none). A
pruned render that differs without an error is explained by a warning about
something left out of the scene itself (outside-block) or, failing that,
about a name the pruned include misses. A false warning is a warning on a
scene whose pruned render is identical.

Scenes that an INI beside them animates are rendered at that INI's first
frame.

Exit status: 0, or 1 when the explained share falls below the baseline, or 2
when the check cannot run.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

POVRAY_ROOT = "/usr/share/povray-3.7"
SCENES = os.path.join(POVRAY_ROOT, "scenes")
INCLUDES = os.path.join(POVRAY_ROOT, "include")
DEFAULT_ARGUMENT = "SKEVED.INC"
RENDER_TIMEOUT = 120

# --- the case layout (the corpus test lays cases out by the same rules) ---


def skev_lines(data):
    """Lines as skev reads a CR LF file: CR ends a line, LF after it belongs
    to the line end."""
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def to_crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def listed_names(lines):
    """skev's include rule: the first '#include' of a line, then the text
    between the first two quotes from one byte after the byte that follows
    it; upper-cased, blanks trimmed."""
    names = []
    for line in lines:
        p = line.find(b"#include")
        if p < 0:
            continue
        r = line.find(b'"', p + 9)
        if r < 0:
            continue
        q = line.find(b'"', r + 1)
        if q < 0:
            continue
        names.append(line[r + 1:q].upper().strip(b" "))
    return names


def find_entry(directory, name):
    """An entry of `directory` for `name`: exact first, else the first
    case-insensitive match in byte order."""
    try:
        entries = sorted(os.listdir(directory))
    except OSError:
        return None
    if "/" in name or "\\" in name:
        return None
    if name in entries and os.path.isfile(os.path.join(directory, name)):
        return os.path.join(directory, name)
    for entry in entries:
        if entry.lower() == name.lower() and os.path.isfile(os.path.join(directory, entry)):
            return os.path.join(directory, entry)
    return None


def layout_case(scene_path, case_dir):
    """Lays a case out in case_dir; returns its description, or None when the
    scene names no existing include, or a reason string when it cannot be a
    case."""
    with open(scene_path, "rb") as f:
        scene = to_crlf(f.read())
    names = listed_names(skev_lines(scene))
    found, missing = {}, []
    for raw in names:
        name = raw.decode("latin-1")
        if name in found or name in missing:
            continue
        path = find_entry(os.path.dirname(scene_path), name) or find_entry(INCLUDES, name)
        if path:
            found[name] = path
        else:
            missing.append(name)
    if not found:
        return None
    # Includes that are not there are left out through the include argument.
    argument = "+".join(missing + [DEFAULT_ARGUMENT])
    if any(" " in name for name in missing):
        return "names a missing include whose name holds a blank"
    if any(name in argument for name in found):
        return "the include argument would leave out an existing include"
    os.makedirs(case_dir, exist_ok=True)
    scene_name = os.path.basename(scene_path)
    with open(os.path.join(case_dir, scene_name), "wb") as f:
        f.write(scene)
    listed = []
    for name, path in found.items():
        target = os.path.join(case_dir, os.path.basename(path))
        with open(path, "rb") as f:
            data = to_crlf(f.read())
        with open(target, "wb") as f:
            f.write(data)
        listed.append((name, path))
    return {"scene": scene_name, "argument": argument, "includes": listed, "missing": missing}


# --- POV-Ray's own view of the scene ---


def code_of(lines):
    """The lines with comments and string contents blanked, block comments
    nesting across lines."""
    depth = 0
    out = []
    for line in lines:
        code = bytearray(line)
        i, n = 0, len(line)
        while i < n:
            two = line[i:i + 2]
            if depth:
                if two == b"*/":
                    code[i:i + 2] = b"  "
                    depth -= 1
                    i += 2
                elif two == b"/*":
                    code[i:i + 2] = b"  "
                    depth += 1
                    i += 2
                else:
                    code[i] = 32
                    i += 1
            elif two == b"//":
                code[i:] = b" " * (n - i)
                break
            elif two == b"/*":
                code[i:i + 2] = b"  "
                depth += 1
                i += 2
            elif line[i:i + 1] == b'"':
                i += 1
                while i < n and line[i:i + 1] != b'"':
                    if line[i:i + 1] == b"\\" and i + 1 < n:
                        code[i] = 32
                        i += 1
                    code[i] = 32
                    i += 1
                i += 1
            else:
                i += 1
        out.append(bytes(code))
    return out


INCLUDE_DIRECTIVE = re.compile(rb'#\s*include\s*"')


def pruned_scene(scene, listed):
    """The scene with its listed #include directives replaced by one
    #include "skeved.inc" where the first of them stood."""
    lines = skev_lines(scene)
    codes = code_of(lines)
    placed = False
    for index, (line, code) in enumerate(zip(lines, codes)):
        for match in reversed(list(INCLUDE_DIRECTIVE.finditer(code))):
            quote = match.end() - 1
            close = line.find(b'"', quote + 1)
            if close < 0:
                continue
            if line[quote + 1:close].upper().strip(b" ").decode("latin-1") not in listed:
                continue
            lines[index] = line = line[:match.start()] + b"\x00" + line[close + 1:]
    for index, line in enumerate(lines):
        first = line.find(b"\x00")
        if first >= 0 and not placed:
            line = line[:first] + b'#include "skeved.inc"' + line[first + 1:]
            placed = True
        lines[index] = line.replace(b"\x00", b"")
    if not placed:
        # The renderer reads none of them: the pruned include goes first, on
        # line 1 so that line numbers stay those of the scene.
        lines[0] = b'#include "skeved.inc" ' + (lines[0] if lines else b"")
    return b"".join(line + b"\r\n" for line in lines)


RESOURCE_SKIP = (".pov", ".inc", ".map", ".htm", ".html", ".txt", ".doc", ".sh", ".css")


def copy_resources(source_dirs, target, keep_includes):
    os.makedirs(target, exist_ok=True)
    for directory in source_dirs:
        for entry in sorted(os.listdir(directory)):
            path = os.path.join(directory, entry)
            lower = entry.lower()
            if not os.path.isfile(path) or lower.endswith(".pov"):
                continue
            if not keep_includes and lower.endswith(RESOURCE_SKIP):
                continue
            if not os.path.exists(os.path.join(target, entry)):
                shutil.copyfile(path, os.path.join(target, entry))


def animation_options(scene_path):
    """Scenes that the INI beside them animates are rendered at its first
    frame, where frame_number and clock have the values the scene expects."""
    ini = os.path.splitext(scene_path)[0] + ".ini"
    if not os.path.exists(ini):
        return []
    settings = {}
    with open(ini, encoding="latin-1") as f:
        for line in f:
            key, _, value = line.split(";")[0].partition("=")
            settings[key.strip().lower()] = value.strip()
    first = int(settings.get("initial_frame", "1") or 1)
    final = int(settings.get("final_frame", "1") or 1)
    if final <= first:
        return []
    return ["+KFI%d" % first, "+KFF%d" % final, "+KI" + settings.get("initial_clock", "0"),
            "+KF" + settings.get("final_clock", "1"), "+SF%d" % first,
            "+EF%d" % first]


def povray(directory, scene, output, library, ini, extra=(), statistics=False):
    """Renders 64x48 on one thread; returns (image bytes or None, log text).
    With statistics, the log holds POV-Ray's statistics (its Parse Time)."""
    quiet = ["-P", "-GR"] if statistics else ["-P", "-GS", "-GR"]
    command = ["povray", "+I" + scene, "+O" + output, "+FP", "+W64", "+H48", "+WT1", "-D"] + \
        quiet + ["+L" + path for path in library] + list(extra)
    env = dict(os.environ, POVINI=ini)
    try:
        run = subprocess.run(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=RENDER_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, "timeout"
    text = run.stdout.decode("latin-1")
    with open(os.path.join(directory, output + ".log"), "w") as f:
        f.write(text)
    image = os.path.join(directory, output)
    if extra and not os.path.exists(image):
        # An animation frame's file name carries the frame number.
        stem = os.path.splitext(output)[0]
        frames = sorted(e for e in os.listdir(directory)
                        if e.startswith(stem) and e.endswith(".ppm") and e[len(stem):-4].isdigit())
        if frames:
            image = os.path.join(directory, frames[-1])
    if run.returncode != 0 or not os.path.exists(image):
        return None, text
    with open(image, "rb") as f:
        return f.read(), text


def pixels(image):
    """The pixel bytes of a binary PPM."""
    fields, at = [], 0
    while len(fields) < 4:
        while image[at:at + 1].isspace():
            at += 1
        if image[at:at + 1] == b"#":
            at = image.index(b"\n", at)
            continue
        end = at
        while not image[end:end + 1].isspace():
            end += 1
        fields.append(image[at:end])
        at = end
    return image[at + 1:]


def first_error(text):
    lines = text.splitlines()
    for index, line in enumerate(lines):
        at = line.find("Parse Error:")
        if at < 0 or "Possible Parse Error" in line:
            continue
        message = line[at + len("Parse Error:"):].strip()
        for more in lines[index + 1:]:
            if not more.startswith(" "):
                break
            message += " " + more.strip()
        place = re.search(r"File '([^']*)' line (\d+)", line)
        return {"message": message, "file": place.group(1) if place else "",
                "line": int(place.group(2)) if place else 0}
    for line in lines:
        if "error" in line.lower() and "Possible" not in line:
            return {"message": line.strip(), "file": "", "line": 0}
    return {"message": "no image", "file": "", "line": 0}


def parse_report(text):
    """The warnings, one per place (a diagnostic groups a file's findings of
    one kind), and the kept declarations as (path, line), from --json."""
    document = json.loads(text)
    warnings = []
    for diagnostic in document["diagnostics"]:
        if diagnostic["severity"] != "warning":
            continue
        for place in diagnostic["places"]:
            warnings.append({"file": diagnostic["file"], "line": place["line"],
                             "kind": diagnostic["kind"], "subject": place["subject"],
                             "message": place["message"]})
    kept = [(d["file"], d["line"]) for d in document["declarations"] if d["kept"]]
    return warnings, kept


def block_origin(skeved, line_number, kept):
    """The kept declaration whose block holds skeved.inc's line: blocks start
    at the lines that hold '#declare', in the order the report lists them."""
    block = -1
    for index, line in enumerate(skev_lines(skeved)[:line_number]):
        if b"#declare" in line:
            block += 1
    return kept[block] if 0 <= block < len(kept) else None


def explains(warnings, error, skeved, kept, scene_name, scene):
    if error is None:
        # No error to tie it to: what the pruned include leaves out of the
        # scene itself, or failing that a name it misses.
        for kinds in (("line-ends", "outside-block"),
                      ("dropped-name", "uncatalogued", "nested-include", "include-unread",
                       "include-commented", "order")):
            for warning in warnings:
                if warning["kind"] in kinds:
                    return True, "warned: %s %s" % (warning["kind"], warning["subject"])
        return False, ""
    message = error["message"]
    names = re.findall(r"identifier '([^']+)'", message)
    for warning in warnings:
        if warning["subject"] in names:
            return True, "warned about " + warning["subject"]
    opened = re.search(r"Cannot open include file (\S+?)\.?$", message)
    if opened:
        wanted = opened.group(1).lower()
        for warning in warnings:
            if warning["subject"].lower() == wanted:
                return True, "warned about the include " + warning["subject"]
    file = error["file"].lower()
    if file == "skeved.inc":
        origin = block_origin(skeved, error["line"], kept)
        if origin:
            for warning in warnings:
                if (warning["file"], warning["line"]) == origin:
                    return True, "warned about the kept block at %s:%d" % origin
        source = skev_lines(skeved)
    elif file == scene_name.lower():
        for warning in warnings:
            if warning["file"].lower() == file and warning["line"] == error["line"]:
                return True, "warned about the scene line"
        source = skev_lines(scene)
    else:
        return False, ""
    # An error that names no identifier stands at, or just after, the use
    # that POV-Ray could not make sense of.
    near = code_of(source[max(0, error["line"] - 3):error["line"]])
    words = set(re.findall(rb"[A-Za-z_][A-Za-z0-9_]*", b" ".join(near)))
    for warning in warnings:
        if warning["subject"].encode("latin-1") in words:
            return True, "warned about %s, used where the error stands" % warning["subject"]
    return False, ""


def run_case(case, tools, work):
    name, scene_path = case
    case_dir = os.path.join(work, "cases", name)
    result = {"name": name}
    layout = layout_case(scene_path, case_dir)
    if layout is None:
        return None
    if isinstance(layout, str):
        result["status"] = "not a case: " + layout
        return result
    source_dir = os.path.dirname(scene_path)
    scene_name = layout["scene"]
    skev = subprocess.run([tools["skev"], scene_name, layout["argument"]], cwd=case_dir,
                          stdin=subprocess.DEVNULL, capture_output=True)
    if skev.returncode != 0:
        result["status"] = "skev fails: " + skev.stdout.decode("latin-1").strip()
        return result
    report = subprocess.run([tools["report"], "--json", "--library", source_dir, "--library",
                             INCLUDES, scene_name, layout["argument"]], cwd=case_dir,
                            stdin=subprocess.DEVNULL, capture_output=True)
    report_text = report.stdout.decode("utf-8", errors="replace")
    with open(os.path.join(case_dir, "report.json"), "w") as f:
        f.write(report_text + report.stderr.decode("latin-1"))
    if report.returncode != 0:
        result["status"] = "skev-report fails: " + report.stderr.decode("latin-1").strip()
        return result
    warnings, kept = parse_report(report_text)
    result["warnings"] = warnings

    directory_key = os.path.relpath(source_dir, SCENES).replace(os.sep, "_") or "top"
    full_resources = os.path.join(work, "resources", "full", directory_key)
    bare_resources = os.path.join(work, "resources", "bare", directory_key)
    frame = animation_options(scene_path)
    original, original_log = povray(case_dir, scene_name, "original.ppm",
                                    [full_resources, INCLUDES], tools["ini"], frame)
    if original is None:
        result["status"] = "original does not render"
        result["log"] = first_error(original_log)["message"] if original_log != "timeout" \
            else "timeout"
        return result

    pruned_dir = os.path.join(case_dir, "pruned")
    os.makedirs(pruned_dir, exist_ok=True)
    with open(os.path.join(case_dir, scene_name), "rb") as f:
        scene = f.read()
    with open(os.path.join(case_dir, "skeved.inc"), "rb") as f:
        skeved = f.read()
    with open(os.path.join(pruned_dir, scene_name), "wb") as f:
        f.write(pruned_scene(scene, {n for n, _ in layout["includes"]}))
    with open(os.path.join(pruned_dir, "skeved.inc"), "wb") as f:
        f.write(skeved)
    pruned, pruned_log = povray(pruned_dir, scene_name, "pruned.ppm", [bare_resources],
                                tools["ini"], frame)
    # The header holds the render's date: only the pixels are compared.
    if pruned is not None and pixels(pruned) == pixels(original):
        result["status"] = "identical"
        return result
    error = None if pruned is not None else (
        first_error(pruned_log) if pruned_log != "timeout" else {"message": "timeout",
                                                                  "file": "", "line": 0})
    result["status"] = "broken"
    result["error"] = error
    result["explained"], result["why"] = explains(warnings, error, skeved, kept, scene_name,
                                                  scene)
    return result


def probe(tools, work):
    """The pruned setup must not find the standard include files."""
    directory = os.path.join(work, "probe")
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "probe.pov"), "w") as f:
        f.write('#include "colors.inc"\nsphere { 0, 1 pigment { Red } }\n')
    image, log = povray(directory, "probe.pov", "probe.ppm",
                        [os.path.join(work, "resources", "bare", "top")], tools["ini"])
    return image is None and "colors.inc" in log


def sample_scenes(only=None):
    """Every sample scene as (name, path), sorted by name; the name is the
    path below the scenes' directory with "__" for each separator. `only`
    keeps the paths that hold that text."""
    scenes = []
    for root, _, files in os.walk(SCENES, followlinks=True):
        for entry in files:
            if entry.lower().endswith(".pov"):
                path = os.path.join(root, entry)
                scenes.append((os.path.relpath(path, SCENES).replace(os.sep, "__"), path))
    scenes.sort()
    return [s for s in scenes if only in s[1]] if only else scenes


def cores():
    """The cores this process may run on (a CPU affinity mask counts)."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--skev", required=True, help="the skev binary")
    parser.add_argument("--report", required=True, help="the skev-report binary")
    parser.add_argument("--jobs", type=int, default=cores(),
                        help="renders at a time (default: every core)")
    parser.add_argument("--work", help="directory for the cases (default: a new one in /tmp)")
    parser.add_argument("--baseline", help="file holding the least explained share, in percent")
    parser.add_argument("--only", help="only scenes whose path holds this text")
    parser.add_argument("--verbose", action="store_true", help="list every broken scene")
    args = parser.parse_args()

    if shutil.which("povray") is None or not os.path.isdir(SCENES):
        print("render check: povray and its sample scenes are not installed", file=sys.stderr)
        return 2
    # POV-Ray reads files only below the directories its configuration
    # permits; /tmp is one of them.
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="skev-render-")
    os.makedirs(work, exist_ok=True)
    tools = {"skev": os.path.abspath(args.skev), "report": os.path.abspath(args.report),
             "ini": os.path.join(work, "empty.ini")}
    open(tools["ini"], "w").close()

    scenes = sample_scenes(args.only)

    for directory in sorted({os.path.dirname(path) for _, path in scenes}):
        key = os.path.relpath(directory, SCENES).replace(os.sep, "_") or "top"
        copy_resources([directory], os.path.join(work, "resources", "full", key), True)
        copy_resources([directory, INCLUDES], os.path.join(work, "resources", "bare", key), False)
    os.makedirs(os.path.join(work, "resources", "bare", "top"), exist_ok=True)
    if not probe(tools, work):
        print("render check: the pruned setup can still find colors.inc", file=sys.stderr)
        return 2

    started = time.time()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = [r for r in pool.map(lambda c: run_case(c, tools, work), scenes) if r]

    def having(status):
        return [r for r in results if r["status"] == status]

    identical, broken = having("identical"), having("broken")
    explained = [r for r in broken if r["explained"]]
    false_warnings = [r for r in identical if r["warnings"]]
    compared = len(identical) + len(broken)
    others = [r for r in results if r["status"] not in ("identical", "broken")]

    with open(os.path.join(work, "results.txt"), "w") as f:
        for r in results:
            line = "%s: %s" % (r["name"], r["status"])
            if r["status"] == "broken":
                line += " | %s | %s" % (r["error"]["message"] if r["error"] else "differs",
                                        r["why"] or "NOT EXPLAINED")
            if r.get("log"):
                line += " | " + r["log"]
            if r["status"] == "identical" and r["warnings"]:
                line += " | warnings: " + ", ".join(
                    "%s %s" % (w["kind"], w["subject"]) for w in r["warnings"])
            f.write(line + "\n")

    for r in others:
        print("  not compared: %s: %s%s" % (r["name"], r["status"],
                                            " (%s)" % r["log"] if r.get("log") else ""))
    unexplained = [r for r in broken if not r["explained"]]
    for r in unexplained if not args.verbose else broken:
        print("  broken%s: %s: %s" % ("" if not r["explained"] else " (explained)", r["name"],
                                      r["error"]["message"] if r["error"] else "differs"))
    for r in false_warnings:
        shown = ["%s %s" % (w["kind"], w["subject"]) for w in r["warnings"]]
        more = " and %d more" % (len(shown) - 4) if len(shown) > 4 else ""
        print("  false warning: %s: %s%s" % (r["name"], ", ".join(shown[:4]), more))
    share = 100.0 * len(explained) / len(broken) if broken else 100.0
    print("cases %d (compared %d, not compared %d)" % (len(results), compared, len(others)))
    print("identical %d" % len(identical))
    print("broken %d (fail to parse or render %d, differ %d)" % (
        len(broken), sum(1 for r in broken if r["error"]), sum(1 for r in broken if not r["error"])))
    print("explained %d (%.1f%%)" % (len(explained), share))
    print("false warnings %d" % len(false_warnings))
    print("details in %s (%.0f s)" % (os.path.join(work, "results.txt") if args.work else
                                      "the work directory, kept when the check fails",
                                      time.time() - started))

    status = 0
    if args.baseline:
        with open(args.baseline) as f:
            least = float(f.read().split()[0])
        if share < least:
            print("render check: explained share %.1f%% is below the baseline %.1f%%" % (
                share, least), file=sys.stderr)
            status = 1
    if not broken and not identical:
        print("render check: no scene was compared", file=sys.stderr)
        status = 1
    if status == 0 and not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
