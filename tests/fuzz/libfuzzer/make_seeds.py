#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target (tests/fuzz/corpus/<target>/seed-*) from the
program's own files: the installed data, the simulated benches, the test fixtures, and instrument
replies as the simulated bench gives them. Run it again after those files change; regression
inputs (regress-*) are kept as they are."""
import glob
import os
import re
import struct
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
CORPUS = os.path.join(ROOT, "tests", "fuzz", "corpus")


def read(rel):
    with open(os.path.join(ROOT, rel), "rb") as f:
        return f.read()


def seeds(target, items):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for old in glob.glob(os.path.join(folder, "seed-*")):
        os.remove(old)
    for name, data in items:
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)


def crc_field(data):
    return ("%X" % zlib.crc32(data)).ljust(8).encode()


def archive(members):
    out = struct.pack("<h", len(members))
    for name, data in members:
        out += struct.pack("<i", len(name)) + name + struct.pack("<i", len(data)) + data + crc_field(data)
    return out


OK = '+0,"No error"'


def q(reply):
    """A reading with the error check: sent twice (the first reply is dropped), then syst:err?."""
    return [reply, reply, OK]


def s():
    """A setting: its syst:err? reply."""
    return [OK]


def lines(items):
    return "\n".join(items) + "\n"


def bench_idns(path):
    return re.findall(r'idn: "([^"]*)"', read(path).decode())


# Archives: the program's own data files packed as the packing tool does.
tests = sorted(glob.glob(os.path.join(ROOT, "install", "tests", "*.txt")))[:3]
members = [(os.path.basename(p).encode(), read(os.path.relpath(p, ROOT))) for p in tests]
seeds("archive", [
    ("three-tests.cng", archive(members)),
    ("platform.cng", archive([(b"PlatformData.txt", read("install/PlatformData.txt")),
                              (b"InstrInfo.txt", read("install/InstrInfo.txt"))])),
    ("empty-member.cng", archive([(b"Empty.txt", b"")])),
    ("no-members.cng", archive([])),
])

instr = read("install/InstrInfo.txt").decode("latin-1")
disc = []
for bench in sorted(glob.glob(os.path.join(ROOT, "sim", "benches", "*.yaml")))[:12]:
    idns = bench_idns(os.path.relpath(bench, ROOT))
    script = ["@GPIB0::%d::INSTR" % (14 + i) for i in range(len(idns))]
    for idn in idns:
        script.append(idn)
        if ",R470," in idn:
            script.append('"A.07.15"')
        if ",R6100A," in idn:
            script.append(idn)
    disc.append((os.path.basename(bench)[:-5], instr + "%%\n" + lines(script) + "%%\nUS12345678\n"))
disc.append(("timeout-and-io", instr + "%%\n@GPIB0::14::INSTR\n@GPIB0::19::INSTR\n!TMO\n!IO\n%%\n"))
seeds("discovery", disc)

# Identification: the replies of the simulated bench's instruments, in the order they are asked.
ident = [
    ("r470-w2148", "TS=R470\nSA=QSA3000\nSG=QSG3000\n",
     q('"W2148A"') + q('"A.07.15"') + ["-1"] + s() * 12),
    ("r470-w2175", "TS=R470\nSA=QSA3000\nSG=QSG3000\n",
     q('"W2175C"') + q('"C.05.02"') + ["0"] + q('"GSM/GPRS"') + s() * 12),
    ("r470-w2142", "TS=R470\n", q('"W2142B"') + q('"B.02.11"') + ["-1"] + q('"B.02.11"') +
     q('"IS-2000/IS-95/AMPS"') + q('"DIG95"') + s()),
    ("r470-service", "TS=R470\nSERVICE=1\n", q('"QLN"') + q('"A.01.02"') + ["0"]),
    ("r6100a", "TS=R6100A\nREV= Revision A.01.27 \n", ["TOOL", "TOOL"] + s() * 2 + ["GCAL", "GCAL"]),
    ("r6107a", "TS=R6107A\n", q('"V5565A"') + s()),
    ("r324c", "TS=R324C\n", s() + q('"ON"')),
    ("r320b", "TS=R320B\nSA=QSA3000\n", q('"DCCH,SPECTRUM"') + s() * 6),
    ("r5850a", "TS=R5850A\nSG=QSG3000\n", s() * 6),
    ("faults", "TS=R470\n", ["!TMO", "!IO", '"W2148A"', "!CONN_LOST"]),
]
seeds("identify", [(n, head + "%%\n" + lines(script)) for n, head, script in ident])

seeds("command", [
    ("setting", "S freq 900 mhz\nS *rst\nS pow -50 dbm\n%%\n" + lines(s() + s())),
    ("reading", "Q read:pow?\nE syst:appl?\n%%\n" + lines(q("+0,-20.13") + ['"GSM"', '"GSM"'])),
    ("pre-command", "ALL\nP init:imm|fetch:pow?\n%%\n" + lines(q("+0,-19.87"))),
    ("errors", "ALL\nS bogus\nQ read:pow?\nS rad:gsm off\n%%\n" +
     lines(['-113,"Undefined header"', "+0,1", "+0,1", '-222,"Data out of range"', "+9"])),
    ("select-ta", "A /ide0/TAS/W2148A/A_07_15/RELEASE.CFG\nA /ide0/MISC/QLN/A_01_02/RELEASE.CFG\n%%\n" +
     lines(["0", "-1"])),
    ("statuses", "S x\nQ y?\nQ z?\n%%\n!IO\n!TMO\n!MAX_CNT +0,1\n!MAX_CNT +0,1\n" + OK + "\n"),
])

# Measurement blocks as the installed scripts hold them, with braces filled in.
blocks = []
for script in sorted(glob.glob(os.path.join(ROOT, "install", "scripts", "*.txt"))):
    text = read(os.path.relpath(script, ROOT)).decode("latin-1").replace("\r\n", "\n").split("\n")
    for i, line in enumerate(text):
        key = line.split("=", 1)[0]
        if key in ("ts", "sa", "sg") and line.endswith("?") and i + 1 < len(text):
            block = [line]
            for follow in text[i + 1:]:
                if follow.split("=", 1)[0] in ("ts", "sa", "sg", "") or follow.startswith("@"):
                    break
                block.append(follow)
            if len(block) > 1:
                blocks.append((os.path.basename(script)[:-4], block))
fill = {"{isg}": "1", "{isa}": "4", "{fsg}": "1930.0", "{fsa}": "1850.0", "{fts}": "1930.0", "{n}": "512"}
meas = []
seen = set()
for name, block in blocks:
    joined = "\n".join(block)
    for k, v in fill.items():
        joined = joined.replace(k, v)
    shape = re.sub(r"[-0-9.]+", "", joined)
    if shape in seen or len(meas) >= 24:
        continue
    seen.add(shape)
    values = sum(1 for line in block if line.startswith("format=") or line.startswith("skip="))
    reply = "+0," + ",".join("-20.05" for _ in range(max(values, 1)))
    meas.append(("%s-%d" % (name, len(meas)), "R470 TA/LA (GSM/GPRS/EGPRS)\n" + joined + "\n%%\n" +
                 lines([reply] * 4)))
meas.append(("invalid-reading", "R322M (GSM)\nts=read:pow?\nformat=0.00\nlower=-1\nupper=1\nunit=dB\nname=Level\n"
             "%%\n9.91E+308\n"))
meas.append(("opc", "R470\nts=*opc?\n%%\n0\n0\n1\n"))
seeds("measure", meas)

raw = "+0,-2.5,-1,-2,-3,-4,-5,-6,-7,1.25,-10,-11"
hw = "5,5,10,5,5,5,5,100"
seeds("loopback", [
    ("gsm", "R470 TA/LA (GSM/GPRS/EGPRS)\n%%\n" + raw + "\n%%\n" + hw + "\n%%\n" + lines(q(hw))),
    ("wcdma", "R470 FS (WCDMA/FDD)\n%%\n" + raw + "\n%%\n" + hw + "\n%%\n" + lines(q(hw))),
    ("cdma2000", "R470 TA/LA (CDMA 2000)\n%%\n" + raw + "\n%%\n" + hw + "\n%%\n" + lines(q(hw))),
    ("unknown", "R324E (CDMA)\n%%\n" + raw + "\n%%\n\n%%\n"),
])

t512 = read("tests/data/fixtures/script/Test512.txt").decode("latin-1")
t498 = read("tests/data/fixtures/script/Test498.txt").decode("latin-1")
t499 = read("tests/data/fixtures/script/Test499.txt").decode("latin-1")
seeds("calfactors", [
    ("lookups", t512 + "%%\n" + t498 + "%%\n" + t499 + "%%\nF 900\nF 1930.2\nF 2180\nB 1\nB 4\nC 512\nC 498\n"),
    ("store", t512 + "%%\n" + t498 + "%%\n" + t499 + "%%\nS 2 -1.25\nS 9 0.5\nB 2\n"),
    ("out-of-band", t512 + "%%\n" + t498 + "%%\n" + t499 + "%%\nF 50\nF 5000\nF -1\n"),
])

seeds("logger", [
    ("datalog.txt", read("tests/data/fixtures/results/datalog_unterminated.txt")),
    ("records", "R322M (GSM)^GB36002222^Analyzer^Pass^12/22/2026^09:30:00^\r\n"
                "R470 TA/LA (GSM/GPRS/EGPRS)^GB44050123^Cable Cal^Fail^12/22/2026^09:41:07^\r\n"),
])

head = read("tests/data/fixtures/results/analyzer_header.txt").decode("latin-1").replace("\r\n", "\n")
row = "%-44s %-9s %-9s %-9s %-6s %s"
report_rows = [row % ("Level -20 dBm, 1930.0 MHz", "-21", "-20.05", "-19", "dBm", ""),
               row % ("Frequency error, 1930.0 MHz", "-100", "12.5", "100", "Hz", ""),
               row % ("Relative level \"-50\" dBm, 1930.0 MHz", "-30.5", "-31.00", "-29.5", "dB", "Fail"),
               "Measurement invalid." + " " * 62 + "Fail"]
report = head.rstrip("\n") + "\n" + "\n".join(report_rows) + "\n\nSummary: 4 measurements made, 2 failures.\n"
seeds("report_csv", [
    ("analyzer.txt", report.replace("\n", "\r\n")),
    ("header-only.txt", read("tests/data/fixtures/results/analyzer_header.txt")),
])

benches = sorted(glob.glob(os.path.join(ROOT, "sim", "benches", "*.yaml")))
benches += sorted(glob.glob(os.path.join(ROOT, "tests", "data", "fixtures", "script", "*.yaml")))
seeds("bench", [(os.path.basename(b), read(os.path.relpath(b, ROOT))) for b in benches])

transcripts = sorted(glob.glob(os.path.join(ROOT, "tests", "data", "fixtures", "transcripts", "*.scpi.log")))
seeds("transcript", [(os.path.basename(t), read(os.path.relpath(t, ROOT))) for t in transcripts] + [
    ("replies.scpi.log", "# Quillon bus transcript, format 2\n# Bus transcript of x.txt, started now\n"
     "# time_us slot address [open code \"text\"] write \"text\" [read \"reply\"] status code \"text\" duration_us\n"
     "section start-up\n"
     "         1 -- GPIB0::14::INSTR write \"*idn?\" read \"a\\r\\n\\0\\\"\\\\\\x1b\xb0\\n\" status 0 \"ok\" 1us\n"
     "section test\n"
     "         2 ts \"\" write \"\" status -1073807339 \"VI_ERROR_TMO: \\t\" 2000000us\n"
     "end 2\n"),
    ("made-of-parts", "fetc:pow?|+0,-20.02\n|VI_SUCCESS|*idn?|\x00\r\n\"|GPIB0::14::INSTR"),
])

test_files = sorted(glob.glob(os.path.join(ROOT, "install", "tests", "*.txt")))[:8]
test_files += sorted(glob.glob(os.path.join(ROOT, "tests", "data", "fixtures", "*", "appdir", "Tests", "*.txt")))
seeds("testfile", [("%02d-%s" % (i, os.path.basename(p)), read(os.path.relpath(p, ROOT)))
                   for i, p in enumerate(test_files)])

seq_files = sorted(glob.glob(os.path.join(ROOT, "install", "sequences", "*.txt")))[:6]
seq_files += sorted(glob.glob(os.path.join(ROOT, "tests", "data", "fixtures", "*", "appdir", "Sequences", "*.txt")))
seeds("sequencefile", [("%02d-%s" % (i, os.path.basename(p)), read(os.path.relpath(p, ROOT)))
                       for i, p in enumerate(seq_files)])

platform = read("install/PlatformData.txt").decode("latin-1")
plat = [("install-%s" % os.path.basename(p), platform + "%%\n" + read(os.path.relpath(p, ROOT)).decode("latin-1"))
        for p in sorted(glob.glob(os.path.join(ROOT, "install", "tests", "*.txt")))[:6]]
for p in sorted(glob.glob(os.path.join(ROOT, "tests", "data", "fixtures", "*", "appdir", "PlatformData.txt"))):
    fixture_tests = sorted(glob.glob(os.path.join(os.path.dirname(p), "Tests", "*.txt")))
    if fixture_tests:
        plat.append(("fixture-%s" % p.split(os.sep)[-3], read(os.path.relpath(p, ROOT)).decode("latin-1") + "%%\n" +
                     read(os.path.relpath(fixture_tests[0], ROOT)).decode("latin-1")))
seeds("platformfile", plat)

# Uncertainty files (as docs/metrology.md shows them), then readings "reading lower upper U" at and
# around each limit and limit +- U.
uncertainty = lines([
    "! Bench 3: expanded uncertainties (k = 2)", "DecisionRule=guarded", "",
    "@Uncertainty=Analyzer level, 800 to 1000 MHz", "Test=analyzer", "Unit=dBm", "FromMHz=800", "ToMHz=1000",
    "U=0.35", "k=2",
    "@Uncertainty=One measurement", "Unit=dB", "Name=Relative level -50 dBm, 890.2 MHz", "U=0.08", "k=1.96",
    "@Uncertainty=Frequency error", "Test=*", "Unit=Hz", "U=12", "k=2"])
readings = lines(["-21.36 -21 -19 0.35", "-21.35 -21 -19 0.35", "-21 -21 -19 0.35", "-20.65 -21 -19 0.35",
                  "-19.35 -21 -19 0.35", "-18.65 -21 -19 0.35", "0.3 0.1 5 0.2", "3 * 3 0.5", "9 10 * 1",
                  "5 * * 1", "0 -1 1 3", "-21 -21 -19 0"])
seeds("uncertainty", [
    ("guarded.txt", uncertainty.replace("\n", "\r\n") + "%%\n" + readings),
    ("damaged.txt", lines(["DecisionRule=strict", "@Uncertainty=a", "Unit=dBm", "U=-0.3", "k=0", "ToMHz=x",
                           "FromMHz=5", "Unit dB"]) + "%%\n" + readings),
])
