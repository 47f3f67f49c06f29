#!/usr/bin/env python3
"""Renders POV-Ray's sample scenes as they are and as skev-bundle writes them,
compares the pixels, and records the bundle's size and POV-Ray's parse time.

Every sample scene that holds an #include (even in a comment) is a case:

  original  the scene, copied alone into a directory of its own, rendered
            there with the scene's directory and the standard include
            directory as library paths (+L);
  bundle    skev-bundle run in the same directory with the same two library
            paths, and the bundle rendered in a fresh directory that holds
            the resource files (images, fonts, data: everything that is not
            .pov, .inc and the like) of those two directories, with no
            library path at all, so no include file can be found.

Renders are 64x48, one thread, no display, through an empty INI (POVINI) so
that Debian's default INI cannot add the include directory behind our back;
a probe render checks that the bundle's setup really cannot find colors.inc.
Scenes that an INI beside them animates are rendered at that INI's first
frame. Only the pixels are compared (the image header holds a date).

For each case it records the bundle's bytes against the bytes of everything
inlined (skev-bundle --stats), and the "Parse Time" of both renders.

Exit status: 0, or 1 when fewer scenes are identical than the baseline
(--baseline FILE, its first word), or 2 when the check cannot run.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render_check  # noqa: E402
from render_check import (INCLUDES, SCENES, animation_options, copy_resources,  # noqa: E402
                          first_error, pixels, sample_scenes)

INCLUDE = re.compile(rb"#\s*include\b")
PARSE_TIME = re.compile(r"Parse Time:.*\(([0-9.]+) seconds\)")
STATS_BYTES = re.compile(r"bytes (\d+) before, (\d+) after")


def has_include(path):
    # Counted as written, commented-out includes too: such a scene must come
    # through unchanged.
    with open(path, "rb") as f:
        return INCLUDE.search(f.read()) is not None


def povray(directory, scene, output, library, ini, extra=()):
    """Renders; returns (image bytes or None, log text, parse seconds or None)."""
    image, text = render_check.povray(directory, scene, output, library, ini, extra,
                                      statistics=True)
    match = PARSE_TIME.search(text)
    return image, text, float(match.group(1)) if match else None


def resources_key(directory):
    key = os.path.relpath(directory, SCENES).replace(os.sep, "_")
    return "top" if key in ("", ".") else key


def run_case(case, tools, work):
    name, scene_path = case
    source_dir = os.path.dirname(scene_path)
    scene_name = os.path.basename(scene_path)
    case_dir = os.path.join(work, "cases", name)
    bundle_dir = os.path.join(case_dir, "bundle")
    os.makedirs(case_dir, exist_ok=True)
    shutil.copyfile(scene_path, os.path.join(case_dir, scene_name))
    result = {"name": name}
    frame = animation_options(scene_path)
    library = [source_dir, INCLUDES]

    original, log, result["parse_original"] = povray(case_dir, scene_name, "original.ppm",
                                                     library, tools["ini"], frame)
    if original is None:
        result["status"] = "original does not render"
        result["why"] = first_error(log)["message"] if log != "timeout" else "timeout"
        return result

    command = [tools["bundle"], "--stats", "-o", os.path.join(case_dir, "bundle.pov")]
    for path in library:
        command += ["-L", path]
    made = subprocess.run(command + [scene_name], cwd=case_dir, stdin=subprocess.DEVNULL,
                          capture_output=True)
    stderr = made.stderr.decode("latin-1")
    if made.returncode != 0:
        result["status"] = "skev-bundle fails"
        result["why"] = stderr.strip().splitlines()[0] if stderr.strip() else "no message"
        return result
    sizes = STATS_BYTES.search(stderr)
    result["inlined"], result["bundle"] = int(sizes.group(1)), int(sizes.group(2))

    shutil.copytree(tools["resources"][resources_key(source_dir)], bundle_dir)
    shutil.copyfile(os.path.join(case_dir, "bundle.pov"), os.path.join(bundle_dir, scene_name))
    bundled, log, result["parse_bundle"] = povray(bundle_dir, scene_name, "bundle.ppm", [],
                                                  tools["ini"], frame)
    if bundled is None:
        result["status"] = "bundle fails"
        result["why"] = first_error(log)["message"] if log != "timeout" else "timeout"
    elif pixels(bundled) == pixels(original):
        result["status"] = "identical"
    else:
        result["status"] = "differs"
        result["why"] = "pixels differ"
    if result["status"] == "identical" and not tools["keep"]:
        shutil.rmtree(bundle_dir, ignore_errors=True)
    return result


def probe(tools, work):
    """The bundle's setup must not find the standard include files."""
    directory = os.path.join(work, "probe")
    shutil.copytree(tools["resources"]["top"], directory)
    with open(os.path.join(directory, "probe.pov"), "w") as f:
        f.write('#include "colors.inc"\nsphere { 0, 1 pigment { Red } }\n')
    image, log, _ = povray(directory, "probe.pov", "probe.ppm", [], tools["ini"])
    return image is None and "colors.inc" in log


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bundle", required=True, help="the skev-bundle binary")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--work", help="directory for the cases (default: a new one in /tmp)")
    parser.add_argument("--baseline", help="file holding the least identical count")
    parser.add_argument("--only", help="only scenes whose path holds this text")
    args = parser.parse_args()

    if shutil.which("povray") is None or not os.path.isdir(SCENES):
        print("bundle check: povray and its sample scenes are not installed", file=sys.stderr)
        return 2
    # POV-Ray reads files only below the directories its configuration
    # permits; /tmp is one of them.
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="skev-bundle-")
    os.makedirs(work, exist_ok=True)
    tools = {"bundle": os.path.abspath(args.bundle), "ini": os.path.join(work, "empty.ini"),
             "resources": {}, "keep": bool(args.work)}
    open(tools["ini"], "w").close()

    scenes = [s for s in sample_scenes(args.only) if has_include(s[1])]

    for directory in sorted({os.path.dirname(path) for _, path in scenes} | {SCENES}):
        target = os.path.join(work, "resources", resources_key(directory))
        copy_resources([directory, INCLUDES], target, False)
        tools["resources"][resources_key(directory)] = target
    if not probe(tools, work):
        print("bundle check: the bundle's setup can still find colors.inc", file=sys.stderr)
        return 2

    started = time.time()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda c: run_case(c, tools, work), scenes))

    def having(status):
        return [r for r in results if r["status"] == status]

    identical = having("identical")
    rendered = [r for r in results if r["status"] != "original does not render"]
    sized = [r for r in results if "bundle" in r]
    with open(os.path.join(work, "results.txt"), "w") as f:
        for r in results:
            f.write("%s: %s%s | bytes %s of %s | parse %s -> %s\n" % (
                r["name"], r["status"], " (%s)" % r["why"] if r.get("why") else "",
                r.get("bundle", "-"), r.get("inlined", "-"), r.get("parse_original"),
                r.get("parse_bundle")))

    for r in results:
        if r["status"] != "identical":
            print("  %s: %s%s" % (r["name"], r["status"], " (%s)" % r["why"] if r.get("why") else ""))
    ratios = [r["bundle"] / r["inlined"] for r in sized if r["inlined"]]
    total = (sum(r["bundle"] for r in sized) / sum(r["inlined"] for r in sized)) if sized else 0
    timed = [r for r in identical if r.get("parse_original") and r.get("parse_bundle") is not None]
    parse_ratios = [r["parse_bundle"] / r["parse_original"] for r in timed]
    print("scenes %d (original renders %d, does not %d)" % (
        len(results), len(rendered), len(results) - len(rendered)))
    print("identical %d" % len(identical))
    print("differ %d" % len(having("differs")))
    print("bundle fails to render %d" % len(having("bundle fails")))
    print("skev-bundle fails %d" % len(having("skev-bundle fails")))
    print("bundle size: median %.1f%%, total %.1f%% of the inlined bytes (%d of %d)" % (
        100 * median(ratios), 100 * total, sum(r["bundle"] for r in sized),
        sum(r["inlined"] for r in sized)))
    print("parse time: median %.1f%% of the original's (%d scenes with a measurable time; "
          "sums %.2f s -> %.2f s)" % (100 * median(parse_ratios), len(parse_ratios),
                                     sum(r["parse_original"] for r in timed),
                                     sum(r["parse_bundle"] for r in timed)))
    print("details in %s (%.0f s)" % (os.path.join(work, "results.txt") if args.work else
                                      "the work directory, kept when the check fails",
                                      time.time() - started))

    status = 0
    if args.baseline:
        with open(args.baseline) as f:
            least = int(f.read().split()[0])
        if len(identical) < least:
            print("bundle check: %d scenes identical, fewer than the baseline %d" % (
                len(identical), least), file=sys.stderr)
            status = 1
    if not identical:
        print("bundle check: no scene was identical", file=sys.stderr)
        status = 1
    if status == 0 and not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
