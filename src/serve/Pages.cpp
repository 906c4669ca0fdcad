/*
 * Builds complete HTML pages by appending to one string: Head opens the document, the page
 * function adds its forms and tables from the JSON, and the end of the page closes what Head
 * opened. JSON values become plain text through S and escaped text through E, and the small cell
 * and link helpers return finished HTML that must not be escaped again. The functions keep no
 * state between calls. The JSON is read through const lookups that do not insert, so the keys a
 * page reads must be present, with null where there is no value.
 */
#include "serve/Pages.hpp"

#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "serve/Html.hpp"

namespace quillon::serve {

namespace {

// Null, arrays and objects come out as empty text, which is why callers test S(x).empty() to see
// whether a value is there. The result is not escaped: use E for anything that goes straight into
// HTML, and S where the text is compared, URL-encoded or escaped later.
std::string S(const json& v)
{
    if (v.is_string())
        return v.get<std::string>();
    // Integers are tested before is_number, which is true for them as well; in the other order
    // they would go through double and could lose digits above 2^53.
    if (v.is_number_integer())
        return std::to_string(v.get<int64_t>());
    if (v.is_number())
        return FormatNumber(v.get<double>());
    if (v.is_boolean())
        return v.get<bool>() ? "yes" : "no";
    return {};
}

// The escaped text of a JSON value.
std::string E(const json& v)
{
    return Escape(S(v));
}

// The stated expanded uncertainty of a reading (with its coverage factor when `withK`) and the
// verdict against its limits and U; empty cells where no uncertainty is stated.
std::string UncertaintyCells(const json& m, bool withK)
{
    // The verdict alone decides whether the cells are filled. Both branches return two cells, so
    // the row keeps its column count.
    if (S(m["verdict"]).empty())
        return "<td class=\"n\"></td><td></td>";
    const std::string verdict = S(m["verdict"]);
    // The class keeps the verdict's hyphens while the shown text has spaces: a-b gives the class
    // verdict-a-b and the text "a b".
    return "<td class=\"n\">" + E(m["uncertainty"]) + (withK ? " (k = " + E(m["coverage_factor"]) + ")" : "") +
           "</td><td class=\"verdict verdict-" + Escape(verdict) + "\">" + Escape(ReplaceAll(verdict, "-", " ")) +
           "</td>";
}

// Leaves <main> and <body> open for the caller to close. `title` is escaped here in both places,
// so callers pass plain text; `page` goes into the attribute as it stands, so it has to be a fixed
// word such as "runs".
std::string Head(const std::string& title, const std::string& page, bool chart)
{
    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        Escape(title) + " · Quillon</title>\n<link rel=\"stylesheet\" href=\"/static/dashboard.css\">\n";
    // Deferred scripts run in document order, so chart.js has run before dashboard.js starts.
    if (chart)
        h += "<script src=\"/static/chart.js\" defer></script>\n";
    h += "<script src=\"/static/dashboard.js\" defer></script>\n</head>\n<body data-page=\"" + page +
         "\">\n<header><span class=\"brand\">Quillon</span><nav>"
         "<a href=\"/benches\">Benches</a> <a href=\"/runs\">Today</a> <a href=\"/runs?days=7\">Last 7 days</a> "
         "<a href=\"/failing\">Most often failing</a></nav></header>\n<main>\n<h1>" +
         Escape(title) + "</h1>\n";
    return h;
}

// Closes the elements that Head left open, so it has to be the last thing appended to a page.
std::string Foot(const PageFrame& frame)
{
    return "</main>\n<footer>Results from the " + Escape(frame.Database) + "</footer>\n</body>\n</html>\n";
}

// The same word serves as the shown text and as the end of the class name, so "fail" gives
// result-fail. A new result value therefore also brings a new class name.
std::string ResultCell(const json& result)
{
    const std::string r = S(result);
    return "<td class=\"result result-" + Escape(r) + "\">" + Escape(r) + "</td>";
}

// `text` is inserted as HTML, so the caller escapes it beforehand. The run id is encoded for the
// URL path first and then escaped for the attribute.
std::string RunLink(const json& runId, const std::string& text)
{
    return "<a href=\"/runs/" + Escape(UrlEncode(S(runId))) + "\">" + text + "</a>";
}

// Without a serial there is nothing to link to, so the cell stays empty rather than pointing at
// /testsets/ with no name.
std::string SerialLink(const json& serial)
{
    if (S(serial).empty())
        return "";
    return "<a href=\"/testsets/" + Escape(UrlEncode(S(serial))) + "\">" + E(serial) + "</a>";
}

// Takes plain text for all three and escapes it here. The comparison is made before escaping, and
// an empty `chosen` selects the option whose value is empty, which the filters label "any".
std::string Option(const std::string& value, const std::string& chosen, const std::string& label)
{
    return "<option value=\"" + Escape(value) + "\"" + (value == chosen ? " selected" : "") + ">" + Escape(label) +
           "</option>";
}

// A date input accepts its value only as YYYY-MM-DD; with other text the browser shows an empty
// field.
std::string PeriodInputs(const json& data)
{
    return "<label>From <input type=\"date\" name=\"from\" value=\"" + E(data["from"]) +
           "\"></label> <label>to <input type=\"date\" name=\"to\" value=\"" + E(data["to"]) + "\"></label> ";
}

}  // namespace

std::string ShownTime(const std::string& utc)
{
    // Twenty characters is the length of 2027-01-03T05:12:00Z, so both substr calls stay in range.
    // Fractions of a second are cut off, not rounded. The result is plain text that callers still
    // escape.
    if (utc.size() >= 20 && utc[10] == 'T' && utc.back() == 'Z')
        return utc.substr(0, 10) + " " + utc.substr(11, 8) + " UTC";
    return utc;
}

std::string BenchesPage(const json& data, const PageFrame& frame)
{
    std::string h = Head("Benches", "benches", false);
    h += "<p class=\"live\" id=\"live\">Updated as the benches report.</p>\n";
    h += "<table id=\"benches\">\n<thead><tr><th>Bench</th><th>State</th><th>Running now</th><th>Since</th>"
         "<th>Last result</th><th>Last test</th><th>Test Set</th><th>Ended</th></tr></thead>\n<tbody>\n";
    for (const json& b : data["benches"]) {
        // `now` and `last` are tested separately, because either can be missing without the other.
        // A value that is not an object leaves its cells empty.
        const json& now = b["now"];
        const json& last = b["last"];
        const std::string state = S(b["state"]);
        std::string running;
        if (now.is_object()) {
            // The count is compared as text, so only "1" takes the singular: "0 failures", "1
            // failure", "2 failures".
            running = "Test " + E(now["test"]) + " " + E(now["kind"]) + ", measurement " + E(now["k"]) + " of " +
                      E(now["n"]) + ", " + E(now["failures"]) + (S(now["failures"]) == "1" ? " failure" : " failures");
            if (!S(now["last_reading"]).empty())
                running += ", last reading " + E(now["last_reading"]);
        }
        // `running` already holds escaped HTML and goes in unchanged. This part writes the first
        // four of the row's eight cells.
        h += "<tr data-bench=\"" + E(b["bench"]) + "\"><td class=\"bench\">" + E(b["bench"]) +
             "</td><td class=\"state state-" + Escape(state) + "\">" + Escape(state) + "</td><td class=\"now\">" +
             running + "</td><td class=\"since\">" + (now.is_object() ? Escape(ShownTime(S(now["since"]))) : "") +
             "</td>";
        if (last.is_object()) {
            h += ResultCell(last["result"]) + "<td>" +
                 RunLink(last["run_id"], E(last["test"]) + " " + E(last["kind"])) + "</td><td>" + E(last["model"]) +
                 " " + SerialLink(last["serial"]) + "</td><td>" + Escape(ShownTime(S(last["end_utc"]))) + "</td>";
        } else {
            // Stands in for the result, test, Test Set and end cells, so that the row still has
            // eight.
            h += "<td></td><td></td><td></td><td></td>";
        }
        h += "</tr>\n";
    }
    h += "</tbody>\n</table>\n";
    if (data["benches"].empty())
        h += "<p class=\"empty\">No bench has recorded a run in this database yet.</p>\n";
    return h + Foot(frame);
}

std::string RunsPage(const json& data, const json& benchNames, const PageFrame& frame)
{
    const json& f = data["filters"];
    // A period of one day gets the short title; `from` and `to` are both inclusive days.
    const std::string title = data["from"] == data["to"] ? "Runs of " + S(data["from"])
                                                         : "Runs from " + S(data["from"]) + " to " + S(data["to"]);
    std::string h = Head(title, "runs", false);
    // The form uses GET, so the chosen filters end up in the address and can be bookmarked. Fields
    // left blank are sent as empty parameters, which the readers in Params.cpp treat like missing
    // ones.
    h += "<form class=\"filters\" method=\"get\" action=\"/runs\">" + PeriodInputs(data) +
         "<label>Bench <input name=\"bench\" list=\"bench-names\" value=\"" + E(f["bench"]) +
         "\"></label> <label>Model <input name=\"model\" value=\"" + E(f["model"]) +
         "\"></label> <label>Serial <input name=\"serial\" value=\"" + E(f["serial"]) +
         "\"></label> <label>Kind <select name=\"kind\">" + Option("", S(f["kind"]), "any");
    // The kinds are listed by hand. If the current filter holds one that is not here, no option is
    // marked and the browser falls back to the first, "any".
    for (const char* k :
         {"analyzer", "generator", "general-calibration", "custom-calibration", "system-test", "internal-loopback"})
        h += Option(k, S(f["kind"]), k);
    h += "</select></label> <label>Result <select name=\"result\">" + Option("", S(f["result"]), "any");
    for (const char* r : {"pass", "fail", "stopped", "not-run"})
        h += Option(r, S(f["result"]), r);
    h += "</select></label> <label>Script SHA-256 <input name=\"script\" size=\"20\" value=\"" + E(f["script"]) +
         "\"></label> <button type=\"submit\">Show</button><datalist id=\"bench-names\">";
    // A datalist only suggests names; the field still accepts any text.
    for (const json& b : benchNames)
        h += "<option value=\"" + E(b) + "\"></option>";
    h += "</datalist></form>\n";
    h += "<table id=\"runs\">\n<thead><tr><th>Started</th><th>Bench</th><th>Model</th><th>Serial</th><th>Test</th>"
         "<th>Description</th><th>Kind</th><th>Result</th><th>Failures</th><th>Measurements</th></tr></thead>\n"
         "<tbody>\n";
    // Each row writes ten cells in the order of the headings above, with ResultCell bringing its
    // own <td>. A column added to one must be added to the other.
    for (const json& r : data["runs"])
        h += "<tr data-run=\"" + E(r["run_id"]) + "\"><td>" +
             RunLink(r["run_id"], Escape(ShownTime(S(r["start_utc"])))) + "</td><td>" + E(r["bench"]) + "</td><td>" +
             E(r["model"]) + "</td><td>" + SerialLink(r["serial"]) + "</td><td>" + E(r["test"]) + "</td><td>" +
             E(r["description"]) + "</td><td>" + E(r["kind"]) + "</td>" + ResultCell(r["result"]) + "<td class=\"n\">" +
             E(r["failures"]) + "</td><td class=\"n\">" + E(r["measurements"]) + "</td></tr>\n";
    h += "</tbody>\n</table>\n";
    if (data["runs"].empty())
        h += "<p class=\"empty\">No run matches.</p>\n";
    // get<bool> throws on null or a number, so `more` must be a real boolean. The limit shown is
    // the one in force for this request, while kMaxRuns is the highest the message offers.
    if (data["more"].get<bool>())
        h += "<p class=\"more\">Only the newest " + E(f["limit"]) +
             " runs are shown: narrow the period or the filters, or give limit= up to " + std::to_string(kMaxRuns) +
             ".</p>\n";
    return h + Foot(frame);
}

std::string RunPage(const json& data, const json& files, const PageFrame& frame)
{
    const json& r = data["run"];
    std::string h = Head("Run of test " + S(r["test_number"]) + " on " + S(r["test_set_serial"]), "run", false);
    h += "<dl class=\"header\" id=\"header\">";
    // Appends to `h` at once, so the order of the calls is the order on the page. `html` is
    // inserted as it stands: every value from the data has to be escaped in the call.
    const auto item = [&](const char* label, const std::string& html) {
        h += "<dt>" + std::string(label) + "</dt><dd>" + html + "</dd>";
    };
    item("Result", "<span class=\"result result-" + E(r["outcome"]) + "\">" + E(r["outcome"]) + "</span>" +
                       (S(r["outcome_reason"]).empty() ? "" : " (" + E(r["outcome_reason"]) + ")"));
    item("Test", E(r["test_number"]) + " " + E(r["test_description"]));
    item("Kind", E(r["kind"]));
    item("Test Set", E(r["test_set_model"]) + " " + SerialLink(r["test_set_serial"]) + " revision " +
                         E(r["test_set_revision"]) + " (" + E(r["ta_name"]) + ")");
    item("Bench", E(r["station"]));
    item("Operator", E(r["operator"]));
    item("Started", Escape(ShownTime(S(r["start_utc"]))));
    item("Ended", Escape(ShownTime(S(r["end_utc"]))));
    item("Measurements", E(r["measurements_made"]) + ", " + E(r["failures"]) + " failed");
    item("Comment", E(r["comment"]));
    // The line appears only for a run that has a sequence name.
    if (!S(r["sequence_name"]).empty())
        item("Sequence", E(r["sequence_name"]) + ", loop pass " + E(r["loop_pass"]));
    item("Cable calibration", E(r["cable_calibration"]));
    // With any other value, empty included, the page has no decision rule line at all.
    if (S(r["decision_rule"]) == "guarded")
        item("Decision rule", "guarded acceptance, guard band w = U");
    else if (S(r["decision_rule"]) == "simple")
        item("Decision rule", "simple acceptance (uncertainty recorded, not deducted)");
    // The link opens the runs list filtered to this script, with days=3660 reaching back about ten
    // years. The & between the parameters is written &amp; because it stands inside an HTML
    // attribute.
    if (!S(r["script_sha256"]).empty())
        item("Script", E(r["script_file"]) + " (SHA-256 " + E(r["script_sha256"]) +
                           ", <a class=\"script-runs\" href=\"/runs?days=3660&amp;script=" + E(r["script_sha256"]) +
                           "\">runs of this script</a>)");
    item("Signal generator", E(r["generator_model"]) + " " + E(r["generator_serial"]));
    item("Spectrum analyzer", E(r["analyzer_model"]) + " " + E(r["analyzer_serial"]));
    // Compared as text, so the number 1 and the string "1" both show "yes"; everything else, null
    // included, shows "no".
    item("Simulated bench", S(r["simulated_bench"]) == "1" ? "yes" : "no");
    item("Program revision", E(r["program_revision"]));
    item("Run id", E(r["run_id"]));
    h += "</dl>\n<p class=\"files\" id=\"files\">";
    // std::pair deduces const char* for both literals, so the three entries share one type and can
    // stand in one initializer list.
    for (const auto& [name, label] : {std::pair{"report", "Saved report"}, std::pair{"record", "JSON record"},
                                      std::pair{"transcript", "Bus transcript"}}) {
        // A string is the file's address and becomes a link. Otherwise the reason is looked up
        // under the name with "_why" added, such as report_why.
        if (files[name].is_string())
            h += "<a href=\"" + Escape(S(files[name])) + "\">" + label + "</a> ";
        else
            h += "<span class=\"missing\">" + std::string(label) + ": " + E(files[std::string(name) + "_why"]) +
                 "</span> ";
    }
    h += "</p>\n<table id=\"measurements\">\n<thead><tr><th>#</th><th>Measurement</th><th>Channel</th>"
         "<th>Frequency (MHz)</th><th>Lower</th><th>Reading</th><th>Upper</th><th>Unit</th>"
         "<th>Cable factor (dB)</th><th>Verdict</th><th>U (k)</th><th>Uncertainty verdict</th></tr></thead>\n"
         "<tbody>\n";
    for (const json& m : data["measurements"]) {
        const bool passed = m["passed"].get<bool>();
        // Ten cells are written here and UncertaintyCells adds the last two, matching the twelve
        // headings. The word and the class come from `passed`; a problem text is only added in
        // parentheses.
        h += "<tr><td class=\"n\">" + E(m["ord"]) + "</td><td>" + E(m["name"]) + "</td><td class=\"n\">" +
             E(m["channel"]) + "</td><td class=\"n\">" + E(m["frequency_mhz"]) + "</td><td class=\"n\">" +
             E(m["lower"]) + "</td><td class=\"n\">" + E(m["reading"]) + "</td><td class=\"n\">" + E(m["upper"]) +
             "</td><td>" + E(m["unit"]) + "</td><td class=\"n\">" + E(m["cable_factor_db"]) +
             "</td><td class=\"result result-" + (passed ? "pass" : "fail") + "\">" + (passed ? "pass" : "fail") +
             (S(m["problem"]).empty() ? "" : " (" + E(m["problem"]) + ")") + "</td>" + UncertaintyCells(m, true) +
             "</tr>\n";
    }
    h += "</tbody>\n</table>\n";
    return h + Foot(frame);
}

std::string TestSetPage(const json& data, const PageFrame& frame)
{
    const std::string serial = S(data["serial"]);
    std::string h = Head("Test Set " + serial, "testset", true);
    // Both parts are URL-encoded: a measurement named A&B becomes A%26B, where a bare & would end
    // the parameter after the A. The whole address is escaped once more when it goes into
    // data-src.
    const std::string api = "/api/testsets/" + UrlEncode(serial) + "?measurement=" + UrlEncode(S(data["measurement"]));
    h += "<form class=\"filters\" method=\"get\" action=\"/testsets/" + Escape(UrlEncode(serial)) +
         "\"><label>Measurement <select name=\"measurement\" id=\"measurement\">";
    // Each measurement is a plain string used as both value and label; the one being plotted is
    // preselected.
    for (const json& m : data["measurements"])
        h += Option(S(m), S(data["measurement"]), S(m));
    h += "</select></label> <button type=\"submit\">Plot</button></form>\n";
    // The page carries no inline script, so the address of the plot's data travels in the data-src
    // attribute. The caption counts the points and mentions invalid readings only when there are
    // some; `invalid` must be a number, as get<int> throws on null.
    h += "<figure><canvas id=\"trend\" data-src=\"" + Escape(api) +
         "\" width=\"900\" height=\"360\"></canvas>"
         "<figcaption id=\"trend-caption\">" +
         E(data["measurement"]) + (S(data["unit"]).empty() ? "" : " (" + E(data["unit"]) + ")") + ": " +
         std::to_string(data["points"].size()) + " readings" +
         (data["invalid"].get<int>() > 0 ? ", " + E(data["invalid"]) + " invalid not plotted" : "") +
         "</figcaption></figure>\n";
    h += "<h2>Readings</h2>\n<table id=\"points\">\n<thead><tr><th>Started</th><th>Bench</th><th>Lower</th>"
         "<th>Reading</th><th>Upper</th><th>Verdict</th><th>U</th><th>Uncertainty verdict</th></tr></thead>\n"
         "<tbody>\n";
    for (const json& p : data["points"]) {
        const bool passed = p["passed"].get<bool>();
        // The coverage factor is left out here, since this table's heading is "U" and not "U (k)".
        h += "<tr><td>" + RunLink(p["run_id"], Escape(ShownTime(S(p["start_utc"])))) + "</td><td>" + E(p["bench"]) +
             "</td><td class=\"n\">" + E(p["lower"]) + "</td><td class=\"n\">" + E(p["reading"]) +
             "</td><td class=\"n\">" + E(p["upper"]) + "</td><td class=\"result result-" + (passed ? "pass" : "fail") +
             "\">" + (passed ? "pass" : "fail") + "</td>" + UncertaintyCells(p, false) + "</tr>\n";
    }
    h += "</tbody>\n</table>\n<h2>Runs</h2>\n<table id=\"testset-runs\">\n<thead><tr><th>Started</th><th>Bench</th>"
         "<th>Test</th><th>Description</th><th>Kind</th><th>Result</th></tr></thead>\n<tbody>\n";
    for (const json& r : data["runs"])
        h += "<tr><td>" + RunLink(r["run_id"], Escape(ShownTime(S(r["start_utc"])))) + "</td><td>" + E(r["bench"]) +
             "</td><td>" + E(r["test"]) + "</td><td>" + E(r["description"]) + "</td><td>" + E(r["kind"]) + "</td>" +
             ResultCell(r["result"]) + "</tr>\n";
    h += "</tbody>\n</table>\n";
    return h + Foot(frame);
}

std::string FailingPage(const json& data, const PageFrame& frame)
{
    std::string h = Head("Most often failing, " + S(data["from"]) + " to " + S(data["to"]), "failing", false);
    h += "<form class=\"filters\" method=\"get\" action=\"/failing\">" + PeriodInputs(data) +
         "<button type=\"submit\">Show</button></form>\n";
    h += "<table id=\"failing\">\n<thead><tr><th>Measurement</th><th>Failures</th><th>Measured</th>"
         "<th>Failing share</th><th>Test Sets</th><th>Benches</th></tr></thead>\n<tbody>\n";
    for (const json& m : data["measurements"]) {
        // A measurement never measured would divide by zero, so its share is 0. The counts are
        // converted to double before dividing: 3 failures in 40 give 7.5, where integer division
        // would give 0. Both counts must be numbers, because get<int64_t> throws on null.
        const double share = m["measured"].get<int64_t>() > 0
                                 ? 100.0 * static_cast<double>(m["failures"].get<int64_t>()) /
                                       static_cast<double>(m["measured"].get<int64_t>())
                                 : 0.0;
        h += "<tr><td>" + E(m["name"]) + "</td><td class=\"n\">" + E(m["failures"]) + "</td><td class=\"n\">" +
             E(m["measured"]) + "</td><td class=\"n\">" + FormatNumber(share) + " %</td><td class=\"n\">" +
             E(m["test_sets"]) + "</td><td class=\"n\">" + E(m["benches"]) + "</td></tr>\n";
    }
    h += "</tbody>\n</table>\n";
    // The table with its headings stays on the page even when it has no rows.
    if (data["measurements"].empty())
        h += "<p class=\"empty\">No measurement failed in this period.</p>\n";
    return h + Foot(frame);
}

// Both texts are plain and get escaped on the way, the title in Head.
std::string MessagePage(const std::string& title, const std::string& text, const PageFrame& frame)
{
    return Head(title, "message", false) + "<p class=\"message\" id=\"message\">" + Escape(text) + "</p>\n" +
           Foot(frame);
}

// Takes no PageFrame, so a visitor without the token is not told which database is behind the
// server. `next` goes through the form as a hidden field and is posted to /login together with the
// token.
std::string TokenPage(const std::string& next, bool wrong)
{
    std::string h = Head("Token needed", "token", false);
    h += std::string("<p id=\"message\">") + (wrong ? "That token is not this server's. " : "") +
         "This dashboard serves only those who give its token (the file the server was started with).</p>\n"
         "<form method=\"post\" action=\"/login\"><input type=\"hidden\" name=\"next\" value=\"" +
         Escape(next) +
         "\"><label>Token <input type=\"password\" name=\"token\" autocomplete=\"current-password\"></label> "
         "<button type=\"submit\">Open</button></form>\n";
    // Closes the page itself instead of calling Foot, which would need the database text.
    return h + "</main>\n</body>\n</html>\n";
}

}  // namespace quillon::serve
