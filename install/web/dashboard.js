// The dashboard's one script: the benches page follows the benches' state as the server streams
// it, and a Test Set's page plots the trend of one measurement. Every text from the server is put
// into the page as text (textContent), never as markup.
"use strict";

function cell(row, text, className) {
  const td = document.createElement("td");
  td.textContent = text === null || text === undefined ? "" : String(text);
  if (className) td.className = className;
  row.appendChild(td);
  return td;
}

function shownTime(utc) {
  if (typeof utc !== "string" || utc.length < 20 || utc[10] !== "T") return utc || "";
  return utc.substring(0, 10) + " " + utc.substring(11, 19) + " UTC";
}

function link(td, href, text) {
  td.textContent = "";
  const a = document.createElement("a");
  a.href = href;
  a.textContent = text;
  td.appendChild(a);
}

function renderBenches(data) {
  const body = document.querySelector("#benches tbody");
  if (!body) return;
  const rows = [];
  for (const b of data.benches) {
    const tr = document.createElement("tr");
    tr.dataset.bench = b.bench;
    cell(tr, b.bench, "bench");
    cell(tr, b.state, "state state-" + b.state);
    const now = b.now;
    let running = "";
    if (now) {
      running = "Test " + (now.test || "") + " " + (now.kind || "") + ", measurement " + now.k + " of " + now.n +
        ", " + now.failures + (now.failures === 1 ? " failure" : " failures");
      if (now.last_reading !== null && now.last_reading !== undefined && now.last_reading !== "")
        running += ", last reading " + now.last_reading;
    }
    cell(tr, running, "now");
    cell(tr, now ? shownTime(now.since) : "", "since");
    const last = b.last;
    if (last) {
      cell(tr, last.result, "result result-" + last.result);
      link(cell(tr, ""), "/runs/" + encodeURIComponent(last.run_id), (last.test || "") + " " + (last.kind || ""));
      const ts = cell(tr, (last.model || "") + " ");
      if (last.serial) {
        const a = document.createElement("a");
        a.href = "/testsets/" + encodeURIComponent(last.serial);
        a.textContent = last.serial;
        ts.appendChild(a);
      }
      cell(tr, shownTime(last.end_utc));
    } else {
      for (let i = 0; i < 4; ++i) cell(tr, "");
    }
    rows.push(tr);
  }
  body.replaceChildren(...rows);
}

function followBenches() {
  const live = document.getElementById("live");
  const source = new EventSource("/api/events");
  let updates = 0;
  source.addEventListener("benches", (e) => {
    renderBenches(JSON.parse(e.data));
    updates += 1;
    document.body.dataset.updates = String(updates);
    if (live) live.textContent = "Live: updated " + new Date().toLocaleTimeString() + ".";
  });
  source.addEventListener("away", (e) => {
    if (live) live.textContent = JSON.parse(e.data).error;
  });
  source.onerror = () => {
    if (live) live.textContent = "The server cannot be reached; trying again.";
    // A stream the server refused (too many live pages) is not tried again by the browser itself.
    if (source.readyState === EventSource.CLOSED) setTimeout(followBenches, 5000);
  };
}

function plotTrend() {
  const canvas = document.getElementById("trend");
  if (!canvas) return;
  if (typeof Chart === "undefined") {
    document.getElementById("trend-caption").textContent +=
      " (the plot needs the chart library, which is not installed on the server)";
    return;
  }
  fetch(canvas.dataset.src, { credentials: "same-origin" })
    .then((r) => r.json())
    .then((data) => {
      const readings = data.points.map((p) => ({ x: p.t_ms, y: p.reading }));
      const failing = data.points.filter((p) => !p.passed).map((p) => ({ x: p.t_ms, y: p.reading }));
      const lower = data.points.filter((p) => p.lower !== null).map((p) => ({ x: p.t_ms, y: p.lower }));
      const upper = data.points.filter((p) => p.upper !== null).map((p) => ({ x: p.t_ms, y: p.upper }));
      // The guard band, U inside each limit, where a reading has a stated uncertainty.
      const stated = (p) => p.uncertainty !== null && p.uncertainty !== undefined;
      const lowerGuard = data.points
        .filter((p) => p.lower !== null && stated(p))
        .map((p) => ({ x: p.t_ms, y: p.lower + p.uncertainty }));
      const upperGuard = data.points
        .filter((p) => p.upper !== null && stated(p))
        .map((p) => ({ x: p.t_ms, y: p.upper - p.uncertainty }));
      const guards = [];
      if (lowerGuard.length > 0)
        guards.push({ label: "Lower limit + U", data: lowerGuard, showLine: true, pointRadius: 0, borderDash: [2, 3], borderColor: "#d08000" });
      if (upperGuard.length > 0)
        guards.push({ label: "Upper limit - U", data: upperGuard, showLine: true, pointRadius: 0, borderDash: [2, 3], borderColor: "#d08000" });
      const chart = new Chart(canvas, {
        type: "scatter",
        data: {
          datasets: [
            { label: "Reading", data: readings, showLine: true, borderColor: "#1f5fa8", backgroundColor: "#1f5fa8" },
            { label: "Failing", data: failing, pointRadius: 6, borderColor: "#c0392b", backgroundColor: "#c0392b" },
            { label: "Lower limit", data: lower, showLine: true, pointRadius: 0, borderDash: [6, 4], borderColor: "#777" },
            { label: "Upper limit", data: upper, showLine: true, pointRadius: 0, borderDash: [6, 4], borderColor: "#777" },
            ...guards,
          ],
        },
        options: {
          animation: false,
          responsive: false,
          scales: {
            x: { type: "linear", ticks: { callback: (v) => new Date(v).toISOString().substring(0, 19).replace("T", " ") } },
            y: { title: { display: true, text: (data.measurement || "") + (data.unit ? " (" + data.unit + ")" : "") } },
          },
        },
      });
      canvas.dataset.plotted = String(chart.data.datasets[0].data.length);
    });
}

document.addEventListener("DOMContentLoaded", () => {
  const page = document.body.dataset.page;
  if (page === "benches") followBenches();
  if (page === "testset") plotTrend();
});
