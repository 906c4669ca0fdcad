#!/usr/bin/env python3
"""Writes Quillon's factory installation under install/ from the tables of tools/factory_data.py,
tools/factory_scripts.py and tools/cabling_pictures.py: PlatformData.txt, InstrInfo.txt,
license.txt, the factory tests, sequences and scripts, and the cabling pictures.

Text files are written with CR LF line ends, as the program reads and writes them. Run it from
anywhere after changing a table and commit what it writes; the build only packs and copies."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cabling_pictures  # noqa: E402
import factory_data as fd  # noqa: E402
import factory_scripts as fs  # noqa: E402

INSTALL = os.path.join(os.path.dirname(HERE), "install")


def write_lines(path, lines):
    """Every line followed by CR LF; Windows-1252 text (the tables hold ASCII only)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("cp1252"))


def clean(folder, suffix):
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.lower().endswith(suffix):
            os.remove(os.path.join(folder, name))


def num3(n):
    return "%03d" % n


# ---------------------------------------------------------------- platform data

def band_lines(section_name, plan_key):
    code, offset, ranges = fd.BANDS[plan_key]
    lines = ["@Band=" + section_name, "BandCode=" + code, "OffsetFreq=" + offset, "Ranges=" + str(len(ranges))]
    for spacing, low, high, freq in ranges:
        lines += ["ChanSpacing=" + spacing, "MinChan=" + str(low), "MaxChan=" + str(high), "MinSGFreq=" + freq]
    return lines


def platform_data():
    lines = []
    for index, (name, family, description) in enumerate(fd.TEST_SETS, start=1):
        lines += ["@TestSet=" + name, "Description=" + description, "SysScript=Script" + num3(index)]
        for plan_key, _ in fd.FAMILY_BANDS[family]:
            lines += band_lines(fd.band_name_in_section(family, plan_key), plan_key)
        lines.append("")
    lines += ["@TestSet=" + fd.GENERAL_TEST_SET, "Description=General cable calibration on the 50 MHz grid",
              "SysScript=Script000"]
    lines += band_lines("all", "all")
    lines += ["", "@End"]
    return lines


# ---------------------------------------------------------------- tests and sequences

def test_lines(number, script, test_set, band, description, channels, factors=None):
    lines = ["@GeneralInformation", "TestFile=Test" + num3(number) + ".txt", "ScriptFile=Script" + script + ".txt",
             "SeqSetupFile=Script" + script + ".txt", "TestSet=" + test_set, "Band=" + band,
             "Description=" + description, ""]
    index = 1
    for offset in (0, 1):
        for channel in channels:
            lines += ["@Index=" + str(index), "Offset=" + str(offset), "Channel=" + str(channel),
                      "CalFactor=" + (factors[index - 1] if factors else "0"), ""]
            index += 1
    lines += ["@End", ""]
    assert len(description) <= 150, description
    return lines


def grid_frequency(channel):
    """Generator frequency in MHz of a channel of the general calibration band."""
    _, _, ranges = fd.BANDS["all"]
    for spacing, low, high, freq in ranges:
        if low <= channel <= high:
            return float(freq) + float(spacing) * (channel - low)
    raise ValueError(channel)


def typical_factors(channels):
    """The factor a calibration run stores for the standard cable: the level read at 0 dBm, that is
    minus the loss 0.3 + 0.9*sqrt(f) + 0.1*f dB (f in GHz), for both paths of every channel."""
    factors = []
    for channel in channels:
        f = grid_frequency(channel) / 1000.0
        factors.append("%.2f" % -(0.3 + 0.9 * f ** 0.5 + 0.1 * f))
    return factors + factors


def factory_tests():
    """{number: lines} for every factory test, and {test set name: [numbers]}."""
    tests = {}
    by_set = {}
    for index, (name, family, _) in enumerate(fd.TEST_SETS, start=1):
        script = num3(index)
        numbers = []
        slot = 1
        for plan_key, channels in fd.FAMILY_BANDS[family]:
            band = fd.band_name_in_section(family, plan_key)
            listed = ", ".join(str(c) for c in channels)
            if band == "(General Analog)":
                # Analog-only check: not a template, no cable calibration; numbered ...0.
                number = 10 * index
                description = "Analog verification, channels " + listed + " (not a template)"
            else:
                number = 10 * index + slot
                slot += 1
                description = band + " verification, channels " + listed
            tests[number] = test_lines(number, script, name, band, description, channels)
            numbers.append(number)
        by_set[name] = sorted(numbers)
    # The general cable calibration: the first 19 blocks (the generator path of channels 1 to 19)
    # hold the factors of the 19 grid frequencies 400 ... 2200 MHz. They come with the typical loss
    # of the standard cable kit, so that readings are corrected before the first calibration run;
    # Run General Calibration replaces them with the loss of the cables in use.
    grid = list(range(1, 20))
    tests[499] = test_lines(499, "000", fd.GENERAL_TEST_SET, "all",
                            "General cable calibration, 400 to 2200 MHz in 50 MHz steps", grid,
                            typical_factors(grid))
    # The reference instruments of a bench without the 2180 MHz range may stop at 1800 MHz (the
    # smaller analyzer); the grid points above repeat the 1800 MHz point (channel 11), so the
    # factors above 1800 MHz hold the last one measured.
    low = list(range(1, 12)) + [11] * 8
    tests[498] = test_lines(498, "000", fd.GENERAL_TEST_SET, "all",
                            "General cable calibration up to 1800 MHz (the grid points above repeat 1800 MHz)", low,
                            typical_factors(low))
    return tests, by_set


def sequence_lines(number, test_set, description, numbers):
    assert len(description) <= 85, description
    lines = ["@General Information", "SequenceFile=Sequence" + num3(number) + ".txt", "TestSet=" + test_set,
             "Description=" + description]
    lines += ["TestFile=" + num3(n) for n in sorted(numbers)]
    lines += ["", "@End"]
    return lines


def factory_sequences(by_set):
    sequences = {}
    number = 0
    for name, _, _ in fd.TEST_SETS:
        runnable = [n for n in by_set[name] if n % 10 != 0]
        if len(runnable) < 2:
            continue
        sequences[number] = sequence_lines(number, name, "All factory tests of the " + name.split(" (")[0],
                                           runnable)
        number += 1
    return sequences


# ---------------------------------------------------------------- instruments, licence

def instr_info():
    lines = ["Instruments that Quillon recognises on the bus. Each entry: the model text found in the",
             "reply to *IDN?, the kind of instrument, and the two-letter prefixes its serial numbers begin with.",
             ""]
    for model, kind, prefixes in fs.INSTRUMENTS:
        lines.append("@Model=" + model)
        lines.append("Kind=" + kind)
        lines += ["Location=" + p for p in prefixes]
        lines.append("")
    return lines


LICENSE = """Quillon

Copyright (c) the Quillon authors

Permission is hereby granted, free of charge, to any person obtaining a copy of this software and
associated documentation files (the "Software"), to deal in the Software without restriction,
including without limitation the rights to use, copy, modify, merge, publish, distribute,
sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all copies or
substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT
NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND
NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES
OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN
CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE."""


def main():
    write_lines(os.path.join(INSTALL, "PlatformData.txt"), platform_data())
    write_lines(os.path.join(INSTALL, "InstrInfo.txt"), instr_info())
    write_lines(os.path.join(INSTALL, "license.txt"), LICENSE.split("\n"))

    tests, by_set = factory_tests()
    folder = os.path.join(INSTALL, "tests")
    clean(folder, ".txt")
    for number, lines in sorted(tests.items()):
        write_lines(os.path.join(folder, "Test" + num3(number) + ".txt"), lines)

    folder = os.path.join(INSTALL, "sequences")
    clean(folder, ".txt")
    for number, lines in sorted(factory_sequences(by_set).items()):
        write_lines(os.path.join(folder, "Sequence" + num3(number) + ".txt"), lines)

    folder = os.path.join(INSTALL, "scripts")
    clean(folder, ".txt")
    for name, lines in fs.scripts().items():
        write_lines(os.path.join(folder, "Script" + name + ".txt"), lines)

    folder = os.path.join(INSTALL, "setups")
    clean(folder, ".bmp")
    for name, draw in cabling_pictures.PICTURES.items():
        with open(os.path.join(folder, name + ".bmp"), "wb") as f:
            f.write(draw().bmp())


if __name__ == "__main__":
    main()
