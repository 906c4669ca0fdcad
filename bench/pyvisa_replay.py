#!/usr/bin/python3
"""The exchanges of one whole verification replayed from Python through PyVISA on the simulated
bench's VISA library, in the run's order: what a plain script sending the same messages costs.

usage: pyvisa_replay.py <libquillon-simvisa.so> <bench.yaml> exchanges-<points>.txt...

The exchanges files are written by bench_bench_run with QUILLON_BENCH_EXCHANGES set to a folder.
Prints, per file, the time of one replay and per measured point (the mean of enough replays to
take at least one second)."""
import os
import re
import sys
import time


def replay(rm, sessions, exchanges):
    for resource, kind, text in exchanges:
        session = sessions.get(resource)
        if session is None:
            session = rm.open_resource(resource, read_termination="\n", write_termination="\n")
            sessions[resource] = session
        if kind == "q":
            session.query(text)
        else:
            session.write(text)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    library, bench, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    try:
        import pyvisa
    except ImportError:
        print("skipped: pyvisa is not installed (apt-get install python3-pyvisa)")
        return 0
    os.environ["QUILLON_BENCH"] = bench
    rm = pyvisa.ResourceManager(library)
    sessions = {}
    for name in files:
        with open(name, encoding="latin-1") as f:
            exchanges = [tuple(line.rstrip("\n").split("\t", 2)) for line in f if line.strip()]
        match = re.search(r"exchanges-(\d+)\.txt$", name)
        points = int(match.group(1)) if match else 0
        replay(rm, sessions, exchanges)  # opens the sessions
        rounds = 0
        start = time.perf_counter()
        while rounds < 3 or time.perf_counter() - start < 1.0:
            replay(rm, sessions, exchanges)
            rounds += 1
        seconds = (time.perf_counter() - start) / rounds
        per_point = seconds / points * 1e6 if points else 0
        print("%s: %d messages, %.3f ms per replay, %.1f us per point (%d replays)"
              % (os.path.basename(name), len(exchanges), seconds * 1e3, per_point, rounds))
    for session in sessions.values():
        session.close()
    rm.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
