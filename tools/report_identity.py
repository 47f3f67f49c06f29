#!/usr/bin/env python3
"""Checks that skev-report prints exactly what it printed when the digests
were recorded: on every POV-Ray sample scene laid out as a corpus case (the
render check's layout), on examples/ and on the benchmark's workloads, in
each output form. Work that makes the report faster or leaner must not
change a byte of what it prints.

Each case runs the report in every form below, from the case's directory;
the exit status, standard output and standard error of all of them make one
SHA-256 digest per case, compared with tools/report_identity.digests.

  --record          write the digests file from this binary instead
  --against OLD     run OLD beside the binary and show, form by form, the
                    first lines where their outputs differ (no digests read)

The corpus's digests hold only for the POV-Ray packages they were recorded
with (named in the file's header); with other versions the corpus cases are
skipped, and said to be.

Exit status: 0, 1 when a case differs, 2 when the check cannot run.
"""

import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render_check  # noqa: E402  (the corpus layout lives there)

HERE = os.path.dirname(os.path.abspath(__file__))
DIGESTS = os.path.join(HERE, "report_identity.digests")
EXAMPLES = os.path.join(os.path.dirname(HERE), "examples")
PACKAGES = ("povray-examples", "povray-includes")

# The forms every case is reported in; `{lib}` is replaced by the case's
# library options (the corpus gives the scene's directory and the standard
# include directory, as the render check does).
FORMS = (
    ["{lib}"],
    ["--full", "{lib}"],
    ["--json", "{lib}"],
    ["--dot", "{lib}"],
    ["--full", "--color=always", "{lib}"],
    ["--json"],
)


# The same environment for every run: colour only where a form asks for it.
ENVIRONMENT = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
ENVIRONMENT["TERM"] = "dumb"


def package_versions():
    versions = []
    for package in PACKAGES:
        shown = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                               capture_output=True, text=True)
        versions.append("%s %s" % (package, shown.stdout.strip() if shown.returncode == 0
                                   else "missing"))
    return versions


def command(binary, form, library, scene, argument):
    args = [binary]
    for word in form:
        if word == "{lib}":
            for directory in library:
                args += ["--library", directory]
        else:
            args.append(word)
    return args + [scene, argument]


def outputs(binary, case):
    """Each form's (args, status, stdout, stderr) for one case."""
    results = []
    for form in FORMS:
        args = command(binary, form, case["library"], case["scene"], case["argument"])
        done = subprocess.run(args, cwd=case["dir"], stdin=subprocess.DEVNULL,
                              capture_output=True, env=ENVIRONMENT)
        results.append((" ".join(args[1:]), done.returncode, done.stdout, done.stderr))
    return results


def digest(results):
    hash_ = hashlib.sha256()
    for args, status, out, err in results:
        for part in (args.encode(), str(status).encode(), out, err):
            hash_.update(str(len(part)).encode() + b":" + part)
    return hash_.hexdigest()[:32]


def first_difference(old, new):
    old_lines, new_lines = old.split(b"\n"), new.split(b"\n")
    for number, (a, b) in enumerate(zip(old_lines, new_lines), 1):
        if a != b:
            return "line %d:\n    was: %r\n    now: %r" % (number, a[:200], b[:200])
    return "line %d: one output ends there (%d lines against %d)" % (
        min(len(old_lines), len(new_lines)) + 1, len(old_lines), len(new_lines))


def corpus_cases(work):
    cases = []
    for name, path in render_check.sample_scenes():
        case_dir = os.path.join(work, "corpus", name)
        layout = render_check.layout_case(path, case_dir)
        if not isinstance(layout, dict):
            continue
        cases.append({"name": "corpus/" + name, "dir": case_dir, "scene": layout["scene"],
                      "argument": layout["argument"],
                      "library": [os.path.dirname(path), render_check.INCLUDES]})
    return cases


def example_case(work):
    case_dir = os.path.join(work, "example")
    shutil.copytree(EXAMPLES, case_dir)
    return {"name": "example/room.pov", "dir": case_dir, "scene": "room.pov",
            "argument": "room.inc", "library": []}


def bench_cases(bench, work):
    laid = subprocess.run([bench, "--layout-only", "--scratch", os.path.join(work, "bench")],
                          capture_output=True, text=True, check=True)
    cases = []
    for line in laid.stdout.splitlines():
        directory, scene, argument = line.split("\t")
        cases.append({"name": "bench/" + os.path.basename(directory), "dir": directory,
                      "scene": scene, "argument": argument, "library": []})
    return cases


def read_digests():
    header, digests = [], {}
    with open(DIGESTS) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# package "):
                header.append(line[len("# package "):])
            elif line and not line.startswith("#"):
                name, value = line.rsplit(" ", 1)
                digests[name] = value
    return header, digests


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--report", required=True, help="the skev-report binary")
    parser.add_argument("--bench", required=True, help="the skev_bench binary (lays out "
                        "the benchmark's workloads)")
    parser.add_argument("--record", action="store_true", help="write the digests file")
    parser.add_argument("--against", help="an older skev-report to compare with, form by form")
    parser.add_argument("--jobs", type=int, default=render_check.cores())
    parser.add_argument("--work", help="directory for the cases (default: a new one, removed)")
    args = parser.parse_args()

    versions = package_versions()
    corpus_installed = os.path.isdir(render_check.SCENES)
    header, recorded = ([], {}) if args.record or args.against else read_digests()
    corpus_matches = corpus_installed and (args.record or args.against or header == versions)

    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="skev-ident-")
    try:
        cases = [example_case(work)] + bench_cases(os.path.abspath(args.bench), work)
        if corpus_matches:
            cases += corpus_cases(work)
        elif not corpus_installed:
            print("report identity: corpus skipped (the POV-Ray sample scenes are not "
                  "installed)")
        else:
            print("report identity: corpus skipped: digests recorded with %s, installed %s"
                  % ("; ".join(header), "; ".join(versions)))
        report = os.path.abspath(args.report)
        old = os.path.abspath(args.against) if args.against else None

        def run(case):
            new = outputs(report, case)
            return case, new, outputs(old, case) if old else None

        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(run, cases))
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)

    if args.record:
        with open(DIGESTS, "w") as f:
            f.write("# skev-report's output digests, written by tools/report_identity.py "
                    "--record\n")
            for version in versions:
                f.write("# package %s\n" % version)
            for case, new, _ in results:
                f.write("%s %s\n" % (case["name"], digest(new)))
        print("report identity: recorded %d cases in %s" % (len(results), DIGESTS))
        return 0

    differ = 0
    for case, new, old in results:
        if old is not None:
            for (form, status_a, out_a, err_a), (_, status_b, out_b, err_b) in zip(old, new):
                for what, a, b in (("status", str(status_a).encode(), str(status_b).encode()),
                                   ("stdout", out_a, out_b), ("stderr", err_a, err_b)):
                    if a != b:
                        differ += 1
                        print("%s: skev-report %s: %s %s" % (case["name"], form, what,
                                                             first_difference(a, b)))
            continue
        expected = recorded.get(case["name"])
        if expected is None:
            print("%s: no recorded digest (run with --record if the case is new)" % case["name"])
            differ += 1
        elif expected != digest(new):
            print("%s: output differs from the recorded one (compare with --against OLD)"
                  % case["name"])
            differ += 1
    if not args.against:
        seen = {case["name"] for case, _, _ in results}
        missing = [name for name in recorded if name not in seen
                   and (corpus_matches or not name.startswith("corpus/"))]
        for name in missing:
            print("%s: recorded but no longer a case" % name)
        differ += len(missing)
    print("report identity: %d cases, %d difference(s)" % (len(results), differ))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
