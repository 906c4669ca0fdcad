#!/usr/bin/python3
"""A standard VISA binding of another language on the simulated bench: pyvisa loads
libquillon-simvisa.so, lists the default bench's GPIB resources, reads an *IDN? answer and gets a
time-out from a device that never answers."""
import os
import sys
import time


def main():
    if len(sys.argv) != 3:
        print("usage: pyvisa_check.py <libquillon-simvisa.so> <bench folder>")
        return 2
    library, benches = sys.argv[1], sys.argv[2]
    try:
        import pyvisa
    except ImportError:
        print("skipped: pyvisa is not installed (apt-get install python3-pyvisa)")
        return 0

    os.environ["QUILLON_BENCH"] = os.path.join(benches, "default.yaml")
    rm = pyvisa.ResourceManager(library)
    found = rm.list_resources("GPIB?*INSTR")
    expected = ("GPIB0::14::INSTR", "GPIB0::18::INSTR", "GPIB0::19::INSTR")
    if tuple(found) != expected:
        print("resources: expected %s, got %s" % (expected, found))
        return 1

    ts = rm.open_resource("GPIB0::14::INSTR", read_termination="\n", write_termination="\n")
    idn = ts.query("*IDN?")
    if idn != "Simulated Bench Inc.,R470,GB44050123,A.07.15":
        print("*IDN?: got %r" % idn)
        return 1
    if ts.timeout != 2000:
        print("default time-out: expected 2000 ms, got %r" % ts.timeout)
        return 1
    ts.close()
    rm.close()

    # The summary bench for P = 0 holds a device on GPIB1 that never answers.
    os.environ["QUILLON_BENCH"] = os.path.join(benches, "summary-p0.yaml")
    rm = pyvisa.ResourceManager(library)
    silent = rm.open_resource("GPIB1::7::INSTR", read_termination="\n", write_termination="\n")
    silent.timeout = 250
    start = time.monotonic()
    try:
        answer = silent.query("*IDN?")
        print("the silent device answered %r" % answer)
        return 1
    except pyvisa.errors.VisaIOError as e:
        took = time.monotonic() - start
        if e.error_code != pyvisa.constants.StatusCode.error_timeout:
            print("expected a time-out, got %s" % e)
            return 1
        if took < 0.2:
            print("the time-out came after %.3f s, before the 250 ms set" % took)
            return 1
    silent.close()
    rm.close()
    print("pyvisa %s: resources %s, *IDN? %s, time-out from the silent device" % (pyvisa.__version__, list(found), idn))
    return 0


if __name__ == "__main__":
    sys.exit(main())
