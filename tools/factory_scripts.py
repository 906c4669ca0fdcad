"""The factory scripts of Quillon and the instrument list, as Python tables and functions.

Every script holds the procedures 1 (cable calibration), 2 (system test), 3 (analyzer
verification), 4 (generator verification), 5 (internal loopback) and the sequence set-up steps -3
and -4. The commands are those the simulated bench documents (docs/simulated-bench.md), which are
the SCPI forms of the instruments modelled there.

Limits. A level reading is corrected by the cable factor of its path (calc=cf{isg}/cf{isa}); the
factory general calibration tests 498 and 499 carry the typical loss of the standard cable kit,
0.3 + 0.9*sqrt(f) + 0.1*f dB at f GHz, so an uncalibrated bench with standard cables reads within a
few hundredths of a dB of the set level. Absolute levels are judged +-1 dB, levels relative to the
first reading of the channel +-0.5 dB (independent of cables and of any level offset), frequencies
+-100 Hz (error) or +-5 kHz (marker)."""
import factory_data as fd

# (model text in the *IDN? reply, kind, serial-number prefixes)
INSTRUMENTS = [
    ("R470", "Test Set", ["GB", "US"]),
    ("R6100A", "Test Set", ["GB", "US"]),
    ("R6107A", "Test Set", ["GB", "US"]),
    ("R5850A", "Test Set", ["GB", "US"]),
    ("R324C", "Test Set", ["GB", "US"]),
    ("R324E", "Test Set", ["GB", "US"]),
    ("R320B", "Test Set", ["GB", "US"]),
    ("R322M", "Test Set", ["GB", "US"]),
    ("R322P", "Test Set", ["GB", "US"]),
    ("QSG3000", "Signal Generator", ["MY"]),
    ("QSG2000", "Signal Generator", ["MY"]),
    ("QSA3000", "Spectrum Analyzer", ["JP"]),
    ("QSA1800", "Spectrum Analyzer", ["JP"]),
]

# The R470 applications whose internal loopback the program can judge.
LOOPBACK_NAMES = {
    "R470 TA/LA (CDMA 2000)", "R470 TA/LA (1xEVDO)", "R470 FS (CDMA 2000)", "R470 FS (1xEVDO)",
    "R470 TA/LA (WCDMA/FDD)", "R470 FS (WCDMA/FDD)", "R470 TA/LA (GSM/GPRS/EGPRS)", "R470 FS (GSM/GPRS/EGPRS)",
}

# The applications whose GSM/GPRS format can carry EGPRS; the licence probe asks for that format
# by name, which the fast-switching applications' GSM format does not answer to.
EGPRS_NAMES = {"R470 TA/LA (GSM/GPRS/EGPRS)", "Corvel (GSM/GPRS/EGPRS)"}

# The spectrum analyzer mode that suits each family's signals (None: plain spectrum mode only).
SA_FORMAT = {
    "gsm": "GSM", "gsm-basic": "GSM", "cdma": "CDMA", "cdma-imt": "CDMA2K", "amps": "NADC", "analog": None,
    "wcdma": "WCDMA", "iq": "WCDMA", "service": None,
}
SA_CONDITION = {"GSM": "no SAGSM", "CDMA": "no SACDMA", "CDMA2K": "no SACDMA2K", "NADC": "no SANADC",
                "WCDMA": "no SAWCDMA", "EDGEGSM": "no SAEDGEGSM", "CDMA1XEV": "no SA1xEVDO"}

LEVEL = "-20"       # dBm, the level of every absolute check
LOW_LEVEL = "-50"   # dBm, the level of the relative checks (30 dB below)


def result(fmt, lower, upper, unit, name):
    assert len(name.replace("{fsg}", "0000.0").replace("{fsa}", "0000.0").replace("{n}", "0000")) <= 45, name
    return ["format=" + fmt, "lower=" + lower, "upper=" + upper, "unit=" + unit, "name=" + name]


def level_limits(level, tolerance="1"):
    value = float(level)
    tol = float(tolerance)
    return ("%g" % (value - tol), "%g" % (value + tol))


def integrity_skip(device_r470, model_r470):
    """An R470 device puts its integrity indicator before the values of FETCh/READ replies. The
    program itself leaves it unjudged only when the application's name begins with R470 (not for
    the Corvel applications), so there the script skips it."""
    return ["skip=1"] if device_r470 and not model_r470 else []


def ts_level_block(freq_token, cal_token, first, skip):
    """Reads the Test Set's input level: the first reading of a channel is absolute and kept as the
    channel's reference, later ones are judged against it."""
    lines = ["ts=read:pow?", "trig=init:imm"]
    if first:
        lo, hi = level_limits(LEVEL)
        lines += skip + ["ref=", "calc=cf{" + cal_token + "}"]
        lines += result("0.00", lo, hi, "dBm", "Level " + LEVEL + " dBm, {" + freq_token + "} MHz")
    else:
        lines = lines[:2] + ["avg=3"] + skip + ["calc="]
        lines += result("0.00", "-30.5", "-29.5", "dB", "Relative level " + LOW_LEVEL + " dBm, {" + freq_token + "} MHz")
    return lines


def sa_marker(trigger=True):
    return ["sa=init:imm", "sa=calc:mark1:max", "sa=calc:mark1:y?"] + (["trig=init:imm"] if trigger else [])


def sa_level_block(first):
    lines = sa_marker()
    if first:
        lo, hi = level_limits(LEVEL)
        lines += ["ref=", "calc=cf{isa}"]
        lines += result("0.00", lo, hi, "dBm", "Level " + LEVEL + " dBm, {fsa} MHz")
    else:
        lines += ["avg=3", "calc="]
        lines += result("0.00", "-30.5", "-29.5", "dB", "Relative level " + LOW_LEVEL + " dBm, {fsa} MHz")
    return lines


def sa_frequency_block():
    """The marker frequency against the analyzer's centre (the channel's frequency), kept as the
    reference just before; a difference, so the check does not depend on the channel."""
    return (["sa=freq:cent?", "ref=", "skip=1"] + sa_marker(False)[:2] + ["sa=calc:mark1:x?", "calc="]
            + result("0.", "-5000", "5000", "Hz", "Frequency offset, {fsa} MHz"))


# ---------------------------------------------------------------- procedure 1

def cable_calibration():
    """Measures the cable on the calibration path (signal generator to spectrum analyzer) at the
    generator and analyzer frequency of every channel and stores the factor of both paths."""
    lines = [
        "@Procedure=1 Cable calibration: the cable between the signal generator and the spectrum analyzer",
        "pica=CableCal",
        "msga=Connect the cable to be calibrated from the signal generator RF OUT to the spectrum analyzer RF IN."
        "~Press Cont when the cable is connected.",
        "title=Cable calibration",
        "tmo=sa 10000",
        "ts=rfg:stat off",
        "sg=*rst",
        "sg=pow 0 dbm",
        "sg=outp on",
        "sa=*rst",
        "sa=inst:sel SA",
        "sa=freq:span 1 mhz",
        "sa=disp:wind:trac:y:rlev 0 dbm",
        "@BeginLoop",
    ]
    for freq, block, path in (("fsg", "isg", "generator"), ("fsa", "isa", "analyzer")):
        lines += [
            "sg=freq {" + freq + "} mhz",
            "sa=freq:cent {" + freq + "} mhz",
            "sa=*opc?",
            "sa=init:imm",
            "sa=calc:mark1:max",
            "sa=calc:mark1:y?",
            "trig=init:imm",
            "avg=2",
            "store=cf{" + block + "}",
        ]
        lines += result("0.00", "-6", "0.5", "dB", "Cable factor " + path + " path, {" + freq + "} MHz")
    lines += ["@EndLoop", "sg=outp off", "end="]
    return lines


def cable_calibration_pointer():
    return ["@Procedure=1 Cable calibration runs from ScriptCC.txt for every test",
            "title=Cable calibration",
            "end="]


# ---------------------------------------------------------------- procedures 2 to 5

def analyzer_verification(name, family, device_r470, model_r470):
    skip = integrity_skip(device_r470, model_r470)
    lines = [
        "@Procedure=3 Analyzer verification: the signal generator feeds the Test Set's RF input",
        "pic=AnlTest",
        "msg=Connect the signal generator RF OUT to the Test Set RF IN/OUT with the calibrated cable."
        "~Press Cont when the cabling is ready.",
        "title=Analyzer verification",
        "ts=rfg:stat off",
        "sg=*rst",
        "sg=outp on",
        "@BeginLoop",
        "title=Channel {n}",
        "sg=pow " + LEVEL + " dbm",
        "sg=freq {fsg} mhz",
        "ts=rfan:freq {fsg} mhz",
        "ts=rfan:exp:pow " + LEVEL + " dbm",
        "ts=*opc?",
    ]
    lines += ts_level_block("fsg", "isg", True, skip)
    lines += ["ts=read:freq?"] + skip + result("0.0", "-100", "100", "Hz", "Frequency error, {fsg} MHz")
    if device_r470 and family != "service":
        # The spectrum monitor (option SPECTRUM) reads the same input; the program puts a valid
        # integrity indicator before its reply.
        lines += ["@IfTrueSkip=no SA",
                  "ts=smon:freq:cent {fsg} mhz",
                  "ts=calc:smon:marker1:ampl?"] + skip + ["calc=cf{isg}"]
        lines += result("0.00", "-21.5", "-18.5", "dBm", "Spectrum monitor level, {fsg} MHz")
        lines += ["@EndSkip"]
    lines += ["sg=pow " + LOW_LEVEL + " dbm", "ts=rfan:exp:pow " + LOW_LEVEL + " dbm"]
    lines += ts_level_block("fsg", "isg", False, skip)
    lines += ["@EndLoop", "sg=outp off"]
    if model_r470:
        # With the generator off the Test Set's power detector reads its own noise floor. The
        # program does not judge the integrity indicator of this reading (its name says what it is),
        # so the last result is fetched without a new measurement.
        lines += ["ts=fetc:pow?"] + result("0.0", "*", "-80", "dBm", "Thermal Detector Noise Floor")
    lines += ["end="]
    return lines


def generator_verification(name, family, device_r470, model_r470):
    sa_format = SA_FORMAT[family]
    lo, hi = level_limits(LEVEL)
    lines = [
        "@Procedure=4 Generator verification: the spectrum analyzer measures the Test Set's RF output",
        "pic=GenTest",
        "msg=Connect the Test Set RF OUT to the spectrum analyzer RF IN with the calibrated cable."
        "~Press Cont when the cabling is ready.",
        "title=Generator verification",
        "sg=outp off",
        "sa=*rst",
        "sa=inst:sel SA",
        "sa=freq:span 1 mhz",
        "sa=disp:wind:trac:y:rlev 0 dbm",
        "ts=rfg:stat on",
        "@BeginLoop",
        "title=Channel {n}",
        "ts=rfg:pow " + LEVEL + " dbm",
        "ts=rfg:freq {fts}",
        "sa=freq:cent {fsa} mhz",
        "sa=*opc?",
    ]
    lines += sa_frequency_block()
    lines += sa_level_block(True)
    if name in EGPRS_NAMES:
        lines += ["@IfTrueSkip=no EGPRS", "ts=call:oper:mode ebpt"]
        lines += sa_marker(False) + ["calc=cf{isa}"] + result("0.00", lo, hi, "dBm", "EGPRS mode level, {fsa} MHz")
        lines += ["ts=call:oper:mode cell", "@EndSkip"]
    if sa_format:
        lines += ["@IfTrueSkip=" + SA_CONDITION[sa_format], "sa=inst:sel " + sa_format]
        lines += sa_marker(False) + ["calc=cf{isa}"]
        lines += result("0.00", lo, hi, "dBm", sa_format + " mode level, {fsa} MHz")
        lines += ["sa=inst:sel SA", "@EndSASkip"]
    lines += ["ts=rfg:pow " + LOW_LEVEL + " dbm"]
    lines += sa_level_block(False)
    lines += ["@EndLoop", "ts=rfg:stat off", "end="]
    return lines


def system_test(name, family, device_r470, model_r470):
    """Both paths at once: the generator feeds the Test Set while the Test Set feeds the analyzer,
    each at the frequencies of its own link direction."""
    skip = integrity_skip(device_r470, model_r470)
    lo, hi = level_limits(LEVEL, "1.5")
    lines = [
        "@Procedure=2 System test: all three instruments connected",
        "pic=SysTest",
        "msg=Connect the signal generator RF OUT to the Test Set RF IN/OUT and the Test Set RF OUT to the"
        " spectrum analyzer RF IN.~Press Cont when the cabling is ready.",
        "title=System test",
        "sg=*rst",
        "sa=*rst",
        "sa=inst:sel SA",
        "sa=freq:span 1 mhz",
        "sg=pow " + LEVEL + " dbm",
        "sg=outp on",
        "ts=rfg:pow " + LEVEL + " dbm",
        "ts=rfg:stat on",
        "@BeginLoop",
        "title=Channel {n}",
        "sg=freq {fsg} mhz",
        "ts=rfan:freq {fsg} mhz",
        "ts=rfg:freq {fts}",
        "sa=freq:cent {fsa} mhz",
        "ts=*opc?",
        "ts=read:pow?",
    ] + skip + ["calc=cf{isg}"]
    lines += result("0.00", lo, hi, "dBm", "Analyzer level, {fsg} MHz")
    lines += sa_marker(False) + ["calc=cf{isa}"]
    lines += result("0.00", lo, hi, "dBm", "Generator level, {fsa} MHz")
    lines += ["@EndLoop", "sg=outp off", "ts=rfg:stat off"]
    if device_r470:
        lines += ["ts=pl13:stat:ivol:volt:auto? rfi_null_err,dc"]
        lines += result("0.0000", "-0.01", "0.01", "V", "RF input null error")
        lines += ["ts=pl13:stat:ivol:volt:auto? mdc_temp_abs,dc"]
        lines += result("0.0", "10", "60", "degC", "Module temperature")
    lines += ["end="]
    return lines


def loopback_test(name, family, device_r470, model_r470):
    if name in LOOPBACK_NAMES:
        return [
            "@Procedure=5 Internal loopback: the Test Set's generator looped back to its analyzer inside",
            "pic=Loopback",
            "msg=Remove every RF cable from the Test Set.~Press Cont when the cables are removed.",
            "title=Internal loopback",
            "ts=pl13:stat:ddc:cal:tpt?",
            "skip=1",
        ] + result("0.00", "-0.5", "0.5", "dB", "Loopback gain error") + ["end="]
    return ["@Procedure=5 Internal loopback: this Test Set has no internal loopback path",
            "title=Internal loopback is not available for this Test Set",
            "end="]


def sequence_setup(procedure):
    if procedure == -3:
        return ["@Procedure=-3 Set-up of a sequence of analyzer verifications",
                "pica=AnlTest",
                "msga=Connect the signal generator RF OUT to the Test Set RF IN/OUT with the calibrated cable."
                "~The tests of the sequence run one after the other.~Press Cont when the cabling is ready.",
                "title=Sequence set-up: analyzer verification",
                "ts=rfg:stat off",
                "sg=*rst",
                "end="]
    return ["@Procedure=-4 Set-up of a sequence of generator verifications",
            "pica=GenTest",
            "msga=Connect the Test Set RF OUT to the spectrum analyzer RF IN with the calibrated cable."
            "~The tests of the sequence run one after the other.~Press Cont when the cabling is ready.",
            "title=Sequence set-up: generator verification",
            "sg=outp off",
            "sa=*rst",
            "end="]


def test_application_script(name, family):
    device_r470 = name.startswith("R470") or name.startswith("Corvel")
    model_r470 = name.startswith("R470")
    args = (name, family, device_r470, model_r470)
    header = ["!=Quillon factory script for " + name, "!=Procedures 1 to 5 and the sequence set-up steps -3 and -4", ""]
    sections = [cable_calibration_pointer(), system_test(*args), analyzer_verification(*args),
                generator_verification(*args), loopback_test(*args), sequence_setup(-3), sequence_setup(-4)]
    lines = list(header)
    for section in sections:
        lines += section + [""]
    return lines


def general_script():
    header = ["!=Quillon factory script of the general cable calibration tests 498 and 499", ""]
    sections = [cable_calibration(),
                ["@Procedure=2 System test: not offered for the general calibration tests", "end="],
                ["@Procedure=3 Analyzer verification: not offered for the general calibration tests", "end="],
                ["@Procedure=4 Generator verification: not offered for the general calibration tests", "end="],
                ["@Procedure=5 Internal loopback: not offered for the general calibration tests", "end="],
                ["@Procedure=-3 No sequence set-up", "end="],
                ["@Procedure=-4 No sequence set-up", "end="]]
    lines = list(header)
    for section in sections:
        lines += section + [""]
    return lines


def scripts():
    """{script name: lines}: "CC", "000" and one per Test Set."""
    result_scripts = {"CC": ["!=Quillon cable calibration, used by every test", ""] + cable_calibration() + [""],
                      "000": general_script()}
    for index, (name, family, _) in enumerate(fd.TEST_SETS, start=1):
        result_scripts["%03d" % index] = test_application_script(name, family)
    return result_scripts
