#!/usr/bin/env python3
"""The dashboard in a real browser: headless Chromium (through chromedriver and Selenium) loads each
page of `quillon serve` over runs the real program recorded, checks the rows and the plot's points
against the database, checks that texts written to run as script are shown as text and never run,
and follows the benches page while a headless `quillon run` goes on in another process.

usage: browser_check.py QUILLON SIMVISA BENCH_DIR [SCREENSHOT_DIR]
Exit 77 (skipped) when Chromium, chromedriver or Selenium is not installed.
"""
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse

SKIP = 77


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
if not os.path.exists(CHROMIUM) or not os.path.exists(DRIVER):
    skip("chromium and chromium-driver are not installed")

quillon, simvisa, bench_dir = sys.argv[1:4]
shots = sys.argv[4] if len(sys.argv) > 4 else os.environ.get("QUILLON_SCREENSHOTS", "")
if shots:
    os.makedirs(shots, exist_ok=True)
work = tempfile.mkdtemp(prefix="quillon-browser-")
app = os.path.join(work, "app")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAILED: {what}", flush=True)


def env(bench="default.yaml"):
    e = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QUILLON_RESULTS_DB")}
    e.update(QUILLON_APPDIR=app, QUILLON_VISA_LIBRARY=simvisa, QUILLON_BENCH=os.path.join(bench_dir, bench))
    return e


def run(test, kind, station, bench="default.yaml", extra=()):
    args = [quillon, "run", "--test", test, kind, "--no-prompt", "--quiet", "--station", station, *extra]
    return subprocess.run(args, env=env(bench), stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)


# Runs the real program recorded: two benches on the default bench, one on the faulted bench
# (its generator's levels 3 dB high, so the analyzer test fails, and some readings invalid).
for test, kind, station, bench in [("011", "--analyzer", "Bench 1", "default.yaml"),
                                   ("012", "--generator", "Bench 2", "default.yaml"),
                                   ("011", "--analyzer", "Bench 1", "faulted.yaml")]:
    r = run(test, kind, station, bench)
    if r.returncode not in (0, 1):
        print(r.stdout, r.stderr)
        sys.exit(f"quillon run {test} {kind} on {bench} ended with {r.returncode}")

db_path = os.path.join(app, "Data", "results.sqlite3")
HOSTILE = "<script>window.__ran=1</script><img src=x onerror=\"window.__ran=2\"> & 'q' \"Bench\""
HOSTILE_SERIAL = "\"><svg onload=window.__ran=3>"
# One run more, copied from the first, whose texts are written to run as script in the page.
with sqlite3.connect(db_path) as con:
    con.row_factory = sqlite3.Row
    first = dict(con.execute("SELECT * FROM runs ORDER BY seq LIMIT 1").fetchone())
    first.update(run_id="hostile-run", seq=first["seq"] + 100, station=HOSTILE, test_set_serial=HOSTILE_SERIAL,
                 test_description=HOSTILE, comment=HOSTILE, saved=0, report_path=None, report_sha256=None)
    con.execute(f"INSERT INTO runs ({', '.join(first)}) VALUES ({', '.join('?' * len(first))})", list(first.values()))
    columns = "ord, channel, name, lower_limit, reading, upper_limit, unit, passed, frequency_mhz, cable_factor_db, problem"
    con.execute(f"INSERT INTO measurements (run_id, {columns}) SELECT 'hostile-run', "
                f"{columns.replace('name', '? || name', 1)} FROM measurements WHERE run_id = ?",
                (HOSTILE, first["run_id"]))


def query(sql, *params):
    with sqlite3.connect(db_path) as con:
        return con.execute(sql, params).fetchall()


server = subprocess.Popen([quillon, "serve", "--listen", "127.0.0.1:0"], env=env(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
line = server.stdout.readline()
if "http://127.0.0.1:" not in line:
    sys.exit(f"quillon serve told no address: {line!r} {server.stderr.read()}")
base = line[line.index("http://"):].split()[0].rstrip("/")

options = webdriver.ChromeOptions()
options.binary_location = CHROMIUM
for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", f"--user-data-dir={os.path.join(work, 'profile')}",
             "--window-size=1280,900"]:
    options.add_argument(flag)
if os.geteuid() == 0:
    options.add_argument("--no-sandbox")
driver = webdriver.Chrome(service=Service(DRIVER), options=options)
driver.set_page_load_timeout(30)


def load(path, shot=None):
    driver.get(base + path)
    WebDriverWait(driver, 10).until(lambda d: d.execute_script("return document.readyState") == "complete")
    if shots and shot:
        os.makedirs(shots, exist_ok=True)
        driver.save_screenshot(os.path.join(shots, shot))


def no_script_ran(where):
    try:
        alert = driver.switch_to.alert
        check(False, f"{where}: an alert opened: {alert.text}")
        alert.dismiss()
    except NoAlertPresentException:
        pass
    check(driver.execute_script("return window.__ran === undefined"), f"{where}: a text from the database ran")


def texts(selector):
    return [e.text for e in driver.find_elements(By.CSS_SELECTOR, selector)]


try:
    # Benches: one row per bench name the database knows, each with its last run.
    load("/benches")
    WebDriverWait(driver, 10).until(lambda d: d.execute_script("return document.body.dataset.updates") is not None)
    benches = sorted(r[0] for r in query("SELECT DISTINCT station FROM runs WHERE station IS NOT NULL"))
    shown = texts("#benches tbody td.bench")
    check(sorted(shown) == benches, f"benches page shows {shown}, the database {benches}")
    check(HOSTILE in shown, "the hostile bench name is shown as its text")
    no_script_ran("benches")

    # Today's runs, newest first, each linking to its run.
    load("/runs")
    rows = driver.find_elements(By.CSS_SELECTOR, "#runs tbody tr")
    ids = [r.get_attribute("data-run") for r in rows]
    expected = [r[0] for r in query("SELECT run_id FROM runs ORDER BY start_utc DESC, seq DESC")]
    check(ids == expected, f"runs page rows {ids}, the database {expected}")
    no_script_ran("runs")
    load("/runs?bench=" + urllib.parse.quote("Bench 1") + "&result=fail")
    ids = [r.get_attribute("data-run") for r in driver.find_elements(By.CSS_SELECTOR, "#runs tbody tr")]
    expected = [r[0] for r in query("SELECT run_id FROM runs WHERE station = 'Bench 1' AND outcome = 'fail'")]
    check(ids == expected and len(ids) == 1, f"filtered runs {ids}, the database {expected}")

    # One run: every measurement with its reading and verdict, and the saved files' links.
    failed_run = expected[0]
    load("/runs/" + failed_run)
    cells = [[c.text for c in r.find_elements(By.TAG_NAME, "td")]
             for r in driver.find_elements(By.CSS_SELECTOR, "#measurements tbody tr")]
    ms = query("SELECT name, reading, passed FROM measurements WHERE run_id = ? ORDER BY ord", failed_run)
    check(len(cells) == len(ms), f"run page shows {len(cells)} measurements, the database {len(ms)}")
    for cell, (name, reading, passed) in zip(cells, ms):
        check(cell[1] == name, f"measurement {name!r} shown as {cell[1]!r}")
        check((reading is None and cell[5] == "") or (reading is not None and abs(float(cell[5]) - reading) < 1e-9),
              f"{name}: reading {reading} shown as {cell[5]!r}")
        check(cell[9].startswith("pass" if passed else "fail"), f"{name}: verdict shown as {cell[9]!r}")
    links = [a.text for a in driver.find_elements(By.CSS_SELECTOR, "#files a")]
    check(links == ["Saved report", "JSON record", "Bus transcript"], f"run page links {links}")
    load("/runs/hostile-run")
    check(HOSTILE in driver.find_element(By.ID, "header").text, "the hostile comment is shown as text")
    no_script_ran("run")

    # The Test Set: its trend plotted with the readings, failing points and limits of the database.
    serial, name = query("SELECT r.test_set_serial, m.name FROM measurements m JOIN runs r ON r.run_id = m.run_id "
                         "WHERE m.passed = 0 AND m.reading IS NOT NULL AND r.run_id = ? ORDER BY m.ord LIMIT 1",
                         failed_run)[0]
    load(f"/testsets/{urllib.parse.quote(serial)}?measurement={urllib.parse.quote(name)}")
    WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "trend").get_attribute("data-plotted"))
    datasets = driver.execute_script(
        "const c = Chart.getChart(document.getElementById('trend'));"
        "return c.data.datasets.map(d => ({label: d.label, y: d.data.map(p => p.y)}));")
    by_label = {d["label"]: d["y"] for d in datasets}
    points = query("SELECT m.reading, m.passed, m.lower_limit, m.upper_limit FROM measurements m JOIN runs r ON "
                   "r.run_id = m.run_id WHERE r.test_set_serial = ? AND m.name = ? AND m.reading IS NOT NULL "
                   "ORDER BY r.start_utc, r.seq, m.ord", serial, name)
    check(by_label.get("Reading") == [p[0] for p in points], f"plotted readings {by_label.get('Reading')}, the database {points}")
    check(by_label.get("Failing") == [p[0] for p in points if not p[1]], f"plotted failing points {by_label.get('Failing')}")
    check(by_label.get("Lower limit") == [p[2] for p in points if p[2] is not None], "plotted lower limits")
    check(by_label.get("Upper limit") == [p[3] for p in points if p[3] is not None], "plotted upper limits")
    check(len(by_label.get("Failing", [])) >= 1, "the faulted bench's run left a failing point to plot")
    if shots:
        driver.save_screenshot(os.path.join(shots, "dashboard-testset.png"))
    load(f"/testsets/{urllib.parse.quote(HOSTILE_SERIAL)}")
    check(driver.find_element(By.TAG_NAME, "h1").text == "Test Set " + HOSTILE_SERIAL, "the hostile serial as text")
    no_script_ran("test set")

    # Most often failing, across benches.
    load("/failing", "dashboard-failing.png")
    shown = [(r.find_elements(By.TAG_NAME, "td")[0].text, int(r.find_elements(By.TAG_NAME, "td")[1].text))
             for r in driver.find_elements(By.CSS_SELECTOR, "#failing tbody tr")]
    expected = [(n, f) for n, f in query(
        "SELECT name, SUM(CASE WHEN passed = 0 THEN 1 ELSE 0 END) AS f FROM measurements GROUP BY name "
        "HAVING f > 0 ORDER BY f DESC, name")]
    check(shown == expected, f"most failing {shown}, the database {expected}")
    no_script_ran("failing")

    # The pages' screenshots without the hostile run (the documentation shows them).
    with sqlite3.connect(db_path) as con:
        con.execute("DELETE FROM measurements WHERE run_id = 'hostile-run'")
        con.execute("DELETE FROM runs WHERE run_id = 'hostile-run'")
    load("/runs", "dashboard-runs.png")
    load("/runs/" + failed_run, "dashboard-run.png")

    # Live: the benches page follows a run that goes on in another process, without a reload.
    load("/benches")
    WebDriverWait(driver, 10).until(lambda d: d.execute_script("return document.body.dataset.updates") is not None)
    driver.execute_script("window.__sameView = true;")
    live = subprocess.Popen([quillon, "run", "--test", "011", "--analyzer", "--loops", "3", "--no-prompt", "--quiet",
                             "--station", "Bench 3"], env=env(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = []
    deadline = time.time() + 90
    shot_taken = False
    while time.time() < deadline:
        row = driver.execute_script(
            "const r = document.querySelector('#benches tr[data-bench=\"Bench 3\"]');"
            "return r ? [r.querySelector('.state').textContent, r.querySelector('.now').textContent] : null;")
        if row and (not seen or seen[-1] != row):
            seen.append(row)
            if row[0] == "running" and "measurement 0 of" not in row[1] and shots and not shot_taken:
                driver.save_screenshot(os.path.join(shots, "dashboard-benches.png"))
                shot_taken = True
        if live.poll() is not None and row and row[0] != "running":
            break
        time.sleep(0.05)
    code = live.wait(timeout=60)
    check(code == 0, f"the live run ended with {code}")
    check(driver.execute_script("return window.__sameView === true"), "the page was not reloaded")
    check(bool(seen), "the bench that ran appeared on the open page")
    # The bench kept its live state as it ran: the page showed it running, measurement by measurement,
    # and then its end.
    running = [s for s in seen if s[0] == "running"]
    check(len(running) >= 2, f"the page followed the run as it went: {seen}")
    check(seen and seen[-1][0] == "ended", f"the page showed the run's end: {seen}")
    if shots and not shot_taken:
        driver.save_screenshot(os.path.join(shots, "dashboard-benches.png"))

    # A run judged with stated uncertainties: the Test Set's plot draws the guard band, U inside
    # each limit, for the readings that state U, beside the limits.
    with open(os.path.join(app, "Uncertainty.txt"), "w", newline="") as f:
        f.write("DecisionRule=guarded\r\n@Uncertainty=Relative level\r\nTest=analyzer\r\nUnit=dB\r\n"
                "U=0.6\r\nk=2\r\n")
    r = run("011", "--analyzer", "Bench 1")
    check(r.returncode == 1, f"the guarded run ended with {r.returncode}: {r.stderr}")
    os.remove(os.path.join(app, "Uncertainty.txt"))
    guarded_run = query("SELECT run_id FROM runs WHERE decision_rule = 'guarded'")
    check(len(guarded_run) == 1, f"runs judged by guarded acceptance: {guarded_run}")
    serial, name = query("SELECT r.test_set_serial, m.name FROM measurements m JOIN runs r ON r.run_id = m.run_id "
                         "WHERE r.decision_rule = 'guarded' AND m.uncertainty IS NOT NULL ORDER BY m.ord LIMIT 1")[0]
    load(f"/testsets/{urllib.parse.quote(serial)}?measurement={urllib.parse.quote(name)}")
    WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "trend").get_attribute("data-plotted"))
    datasets = driver.execute_script(
        "const c = Chart.getChart(document.getElementById('trend'));"
        "return c.data.datasets.map(d => ({label: d.label, y: d.data.map(p => p.y)}));")
    by_label = {d["label"]: d["y"] for d in datasets}
    stated = query("SELECT m.lower_limit, m.upper_limit, m.uncertainty FROM measurements m JOIN runs r ON "
                   "r.run_id = m.run_id WHERE r.test_set_serial = ? AND m.name = ? AND m.reading IS NOT NULL AND "
                   "m.uncertainty IS NOT NULL ORDER BY r.start_utc, r.seq, m.ord", serial, name)
    check(len(stated) == 1, f"readings with a stated U: {stated}")
    close = lambda a, b: len(a) == len(b) and all(abs(x - y) < 1e-9 for x, y in zip(a, b))
    check(close(by_label.get("Lower limit + U", []), [lo + u for lo, _, u in stated]),
          f"plotted lower guard band {by_label.get('Lower limit + U')}, the database {stated}")
    check(close(by_label.get("Upper limit - U", []), [hi - u for _, hi, u in stated]),
          f"plotted upper guard band {by_label.get('Upper limit - U')}, the database {stated}")
    check(len(by_label.get("Lower limit", [])) > len(stated), "the limits of every run are plotted beside the band")
finally:
    driver.quit()
    server.send_signal(signal.SIGTERM)
    try:
        check(server.wait(timeout=20) == 0, "quillon serve ended with 0 on SIGTERM")
    except subprocess.TimeoutExpired:
        server.kill()
        check(False, "quillon serve ended on SIGTERM")
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print(f"{len(failures)} checks failed")
    sys.exit(1)
print("browser checks passed")
