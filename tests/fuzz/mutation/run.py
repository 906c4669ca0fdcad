#!/usr/bin/env python3
"""Plants faults in the readers, one at a time, and tells which the fuzz targets find.

Each plant of the list below is put into a copy of the source tree (the working tree's files as
git lists them), the target that covers that code is built there with the sanitizers, and it is run
from the seed corpus (tests/fuzz/corpus/<target>) for a fixed time. A plant is found when the
target stops with a report (a broken rule, a crash or a sanitizer report) in that time. Not part of
CI: run it on demand, after changing a reader or a target (see docs/fuzzing.md).

    tests/fuzz/mutation/run.py [--seconds 120] [--jobs 6] [--work /tmp/quillon-plants] [NAME ...]

--jobs plants are built and fuzzed at once, each with one process. ccache (when installed) makes
every build after the first nearly free. The table goes to standard output, in Markdown.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))

# name, target, file, text as it stands, text planted, what the plant breaks
PLANTS = [
    ("crc-check-off", "archive", "src/app/FileExtractor.cpp",
     "if (FileChecksum(written) != stored) {", "if (false && FileChecksum(written) != stored) {",
     "the extractor's CRC comparison disabled"),
    ("archive-length-off-by-one", "archive", "src/app/ArchiveFormat.cpp",
     "if (bytes_.size() - pos_ < n)", "if (bytes_.size() - pos_ + 1 < n)",
     "the archive reader's length check off by one"),
    ("serial-file-name-check-off", "discovery", "src/bus/Discovery.cpp",
     "                if (!SerialNumberUsableInFileName(slot.SerialNumber))\n",
     "                if (false)\n",
     "the serial-number file-name check disabled in discovery"),
    ("log-record-one-field-short", "logger", "src/results/Logger.cpp",
     "std::count(piece.begin(), piece.end(), '^') == kLogRecordFields",
     "std::count(piece.begin(), piece.end(), '^') >= kLogRecordFields - 1",
     "the pass/fail log's whole-record test loosened by one field"),
    ("csv-quote-not-doubled", "report_csv", "src/results/ResultsBrowser.cpp",
     'ReplaceAll(fields[i], "\\"", "\\"\\"")', "fields[i]",
     "CSV conversion no longer doubling `\"`"),
    ("report-columns-shifted", "report_csv", "src/results/ReportTable.cpp",
     "Columns(line, 76, 82), Columns(line, 83, 86)", "Columns(line, 76, 83), Columns(line, 84, 86)",
     "the report table's unit and fail columns cut one character off"),
    ("scpi-infinity-boundary", "measure", "src/script/MeasureStep.cpp",
     "std::fabs(*v) >= kScpiInfinity", "std::fabs(*v) > kScpiInfinity",
     "the SCPI-infinity boundary `>=` changed to `>`"),
    ("description-not-flattened", "testfile", "src/data/TestFile.cpp",
     'out.push_back("Description=" + OneLine(data.Descr));', 'out.push_back("Description=" + data.Descr);',
     "a test file's description written without flattening"),
    ("sequence-description-not-flattened", "sequencefile", "src/data/SequenceFile.cpp",
     'out.push_back("Description=" + OneLine(data.Descr));', 'out.push_back("Description=" + data.Descr);',
     "a sequence file's description written without flattening"),
    ("brace-compiled-isa", "script", "src/script/BraceExpansion.cpp",
     "            case Kind::ISA:\n                AppendWhole(out, static_cast<long long>(k) + n);",
     "            case Kind::ISA:\n                AppendWhole(out, static_cast<long long>(k) + n - 1);",
     "compiled brace expansion: `{isa}` one short"),
    ("brace-close-before-open", "script", "src/script/BraceExpansion.cpp",
     "closeBraceExpanded = closeBraceExpanded || text[p] == '}';", "closeBraceExpanded = closeBraceExpanded;",
     "brace expansion no longer refusing a `}` before the first `{`"),
    ("calfactor-analyzer-channel", "calfactors", "src/script/CalFactors.cpp",
     "const long long k = b ? (analyzerPath ? *b - channels : *b) : 0;",
     "const long long k = b ? (analyzerPath ? *b - channels + 1 : *b) : 0;",
     "cable factor lookup: an analyzer-path block's channel off by one"),
    ("calfactor-grid-interpolation", "calfactors", "src/script/CalFactors.cpp",
     "const float lowFreq = static_cast<float>(GridFrequency(k) - 50);",
     "const float lowFreq = static_cast<float>(GridFrequency(k) - 40);",
     "general factors interpolated from the wrong grid frequency"),
    ("import-refusal-not-listed", "import", "src/store/ReportImport.cpp",
     "            summary.Unreadable.push_back(file + \": \" + why);\n            continue;\n        }\n        record->RunId",
     "            continue;\n        }\n        record->RunId",
     "report import: a report that is not one skipped without being listed"),
    ("import-outcome", "import", "src/store/ReportImport.cpp",
     "r.Outcome = r.Failures > 0 ? RunOutcome::Fail : RunOutcome::Pass;",
     "r.Outcome = r.Failures > 1 ? RunOutcome::Fail : RunOutcome::Pass;",
     "report import: a run with one failure stored as a pass"),
    ("uri-off-case", "uri", "src/store/ResultsStore.cpp",
     'EqualsNoCase(text, "off")', 'text == "off"',
     "results-database setting: \"OFF\" no longer switches recording off"),
    ("uri-password-shown", "uri", "src/store/PostgresDatabase.cpp",
     'else if (key == "user")', 'else if (key == "user" || key == "password")',
     "a URI's description shows its password"),
    ("cli-test-digits", "cli", "src/cli/RunCommand.cpp",
     "return s.size() == 3 && std::all_of", "return s.size() >= 3 && std::all_of",
     "command line: `--test` takes more than three digits"),
    ("cli-loops-range", "cli", "src/cli/RunCommand.cpp",
     "->check(CLI::Range(1, 32767))", "->check(CLI::Range(0, 32767))",
     "command line: `--loops 0` taken"),
]


def dict_of(target):
    """The dictionary run.sh gives the target (none for the archive)."""
    if target == "archive":
        return None
    name = {"command": "scpi", "discovery": "scpi", "identify": "scpi", "loopback": "scpi", "measure": "scpi",
            "bench": "bench", "cli": "cli", "uri": "uri"}.get(target, "files")
    return os.path.join(ROOT, "tests/fuzz/libfuzzer/dict", name + ".dict")


def copy_tree(dest):
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                           check=True, capture_output=True).stdout.split(b"\0")
    for f in files:
        if not f:
            continue
        rel = f.decode()
        src = os.path.join(ROOT, rel)
        if not os.path.isfile(src):
            continue
        os.makedirs(os.path.join(dest, os.path.dirname(rel)), exist_ok=True)
        shutil.copy2(src, os.path.join(dest, rel))


def plant(dest, path, old, new):
    p = os.path.join(dest, path)
    with open(p, encoding="utf-8") as f:
        text = f.read()
    if text.count(old) != 1:
        raise RuntimeError(f"{path}: the text to plant over is there {text.count(old)} times, not once")
    with open(p, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new))


def run_plant(entry, args):
    name, target, path, old, new, what = entry
    tree = os.path.join(args.work, name)
    shutil.rmtree(tree, ignore_errors=True)
    copy_tree(tree)
    if path:
        plant(tree, path, old, new)
    build = os.path.join(tree, "build-fuzz")
    env = dict(os.environ, CCACHE_BASEDIR=tree, CCACHE_NOHASHDIR="1")
    launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"] \
        if shutil.which("ccache") else []
    log = os.path.join(args.work, name + ".log")
    with open(log, "w") as out:
        subprocess.run(["cmake", "-S", tree, "-B", build, "-G", "Ninja", "-DCMAKE_C_COMPILER=clang",
                        "-DCMAKE_CXX_COMPILER=clang++", "-DQUILLON_FUZZ=ON", "-DQUILLON_BUILD_TESTS=OFF",
                        "-DQUILLON_BUILD_BENCH=OFF"] + launcher, check=True, stdout=out, stderr=out, env=env)
        subprocess.run(["cmake", "--build", build, "-j", str(args.build_jobs), "--target", "fuzz_" + target],
                       check=True, stdout=out, stderr=out, env=env)
    corpus = os.path.join(tree, "work-corpus")
    shutil.copytree(os.path.join(tree, "tests/fuzz/corpus", target), corpus)
    findings = os.path.join(tree, "findings") + "/"
    os.makedirs(findings)
    cmd = [os.path.join(build, "fuzz_" + target), "-max_total_time=%d" % args.seconds, "-timeout=60",
           "-rss_limit_mb=2048", "-print_final_stats=1", "-artifact_prefix=" + findings]
    d = dict_of(target)
    if d:
        cmd.append("-dict=" + d)
    cmd.append(corpus)
    fenv = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1",
                UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    start = time.monotonic()
    with open(log, "a") as out:
        rc = subprocess.run(cmd, stdout=out, stderr=out, env=fenv).returncode
    seconds = time.monotonic() - start
    with open(log, errors="replace") as f:
        text = f.read()
    runs = re.findall(r"stat::number_of_executed_units: (\d+)", text)
    why = re.findall(r"FUZZ TARGET BROKEN: (.*)|SUMMARY: (\w+Sanitizer: [\w-]+|libFuzzer: [\w ]+)", text)
    found = rc != 0
    reason = ""
    if why:
        reason = why[0][0] or why[0][1]
    if not args.keep:
        shutil.rmtree(build, ignore_errors=True)
    return name, target, what, found, seconds, int(runs[-1]) if runs else None, reason


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seconds", type=int, default=120)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--build-jobs", type=int, default=2)
    ap.add_argument("--work", default="/tmp/quillon-plants")
    ap.add_argument("--keep", action="store_true", help="keep each plant's build")
    ap.add_argument("--baseline", action="store_true",
                    help="also run each target of the chosen plants with nothing planted (it must find nothing)")
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()
    chosen = [p for p in PLANTS if not args.names or p[0] in args.names]
    if args.baseline:
        for t in sorted({p[1] for p in chosen}):
            chosen.append(("baseline-" + t, t, None, None, None, "nothing planted"))
    os.makedirs(args.work, exist_ok=True)
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda p: run_plant(p, args), chosen))
    print("| Planted fault | Target | Found | Time to find | Inputs run | Report |")
    print("|---|---|---|---:|---:|---|")
    missed = 0
    for name, target, what, found, seconds, runs, reason in results:
        # A target that finds something with nothing planted makes its plants' findings worthless.
        missed += 0 if found == (not name.startswith("baseline-")) else 1
        print("| %s (`%s`) | %s | %s | %s | %s | %s |" % (
            what, name, target, "yes" if found else "**no**", "%.0f s" % seconds if found else "-",
            "{:,}".format(runs) if runs is not None else "-", reason.replace("|", "\\|")[:90]))
    print("\n%d of %d runs as they should be in %d s each (logs in %s)." % (len(results) - missed, len(results), args.seconds,
                                                                args.work))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
