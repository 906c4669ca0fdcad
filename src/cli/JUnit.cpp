/*
 * Turns finished run records into one XML string by plain concatenation. JUnitXml builds the cases
 * of a record first and its testsuite tag afterwards, because the tag carries counts known only
 * once the cases are done; the root element is put together last for the same reason. The helpers
 * above it keep the output well formed: Xml escapes text, Number and Fixed3 write figures, and
 * Seconds derives the run time from two time stamps. Nothing is kept between calls.
 */
#include "cli/JUnit.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "common/Text.hpp"

namespace quillon::cli {

namespace {

// A text for an XML attribute or element: UTF-8, with the five markup characters escaped and the
// control characters XML cannot hold left out.
std::string Xml(const std::string& cp1252)
{
    std::string out;
    // The conversion comes before the escaping, so the loop sees UTF-8 bytes. The bytes of a
    // multi-byte character are all 128 or more and cannot be mistaken for markup.
    for (const char c : Cp1252ToUtf8(cp1252)) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // The comparison needs the unsigned value: where char is signed, a byte such as
                // 0xC3 is negative and would be dropped as a control character.
                if (u >= 32 || c == '\t' || c == '\n' || c == '\r')
                    out += c;
        }
    }
    return out;
}

// Shortest text that reads back as the same value; an empty, infinite or NaN value gives "none".
std::string Number(const std::optional<double>& v)
{
    if (!v || !std::isfinite(*v))
        return "none";
    char buffer[32];
    // A value that came from a float is printed as a float. The double 0.10000000149011612 equals
    // 0.1f exactly and so gives "0.1"; a double that does not survive the round trip keeps its
    // full digits.
    const float f = static_cast<float>(*v);
    const auto end = static_cast<double>(f) == *v ? std::to_chars(buffer, buffer + sizeof buffer, f).ptr
                                                  : std::to_chars(buffer, buffer + sizeof buffer, *v).ptr;
    return std::string(buffer, end);
}

// Seconds between two of the record's UTC texts ("…T09:24:26.123Z"), 0 when they cannot be read.
double Seconds(const std::string& start, const std::string& end)
{
    // The fields are taken by position: hours at 11, minutes at 14, seconds at 17, milliseconds at
    // 20, hence the minimum of 23 characters. "T09:24:26.123" gives 32400 + 1440 + 26 + 0.123 =
    // 33866.123. The date is not read.
    auto secondsOfDay = [](const std::string& t) -> std::optional<double> {
        if (t.size() < 23)
            return std::nullopt;
        int h = 0, m = 0, s = 0, ms = 0;
        if (std::from_chars(t.data() + 11, t.data() + 13, h).ec != std::errc() ||
            std::from_chars(t.data() + 14, t.data() + 16, m).ec != std::errc() ||
            std::from_chars(t.data() + 17, t.data() + 19, s).ec != std::errc() ||
            std::from_chars(t.data() + 20, t.data() + 23, ms).ec != std::errc())
            return std::nullopt;
        return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
    };
    const auto a = secondsOfDay(start), b = secondsOfDay(end);
    if (!a || !b)
        return 0;
    double d = *b - *a;
    // An end earlier in the day than the start means the run passed midnight: 23:59:50 to 00:00:10
    // is 10 - 86390 = -86380, plus 86400 makes 20.
    if (d < 0)
        d += 86400;
    return d;
}

std::string Fixed3(double v)
{
    // std::to_chars writes a point as decimal sign in every locale, which the time attributes rely
    // on.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 3).ptr;
    return std::string(buffer, end);
}

}  // namespace

std::string JUnitXml(const std::vector<RunRecord>& records)
{
    int tests = 0, failures = 0;
    double total = 0;
    std::string suites;
    for (const RunRecord& r : records) {
        int suiteFailures = 0;
        std::string cases;
        for (const MeasurementRecord& m : r.Measurements) {
            std::string name = m.Name;
            if (m.Channel != 0)
                name += " [channel " + std::to_string(m.Channel) + "]";
            cases += "    <testcase classname=\"" + Xml("test" + r.TestNumber + "." + KindName(r.Kind)) + "\" name=\"" +
                     Xml(std::to_string(m.Order) + " " + name) + "\" time=\"0\"";
            if (m.Passed) {
                cases += "/>\n";
                continue;
            }
            ++suiteFailures;
            // Guarded acceptance fails a reading inside its limits when it lies within U of one.
            const bool guarded = m.UncertaintyVerdict == Verdict::ConditionalPass;
            // The order of the choices matters: without a reading there is nothing to compare with
            // limits, so the problem text is tested for first.
            const std::string message = !m.Reading ? "invalid measurement: " + m.Problem
                                        : guarded  ? "reading " + Number(m.Reading) + " " + m.Unit +
                                                        " within U = " + Number(m.Uncertainty) + " of a limit of [" +
                                                        Number(m.Lower) + ", " + Number(m.Upper) + "]"
                                                  : "reading " + Number(m.Reading) + " " + m.Unit + " outside [" +
                                                        Number(m.Lower) + ", " + Number(m.Upper) + "]";
            cases +=
                ">\n      <failure message=\"" + Xml(message) + "\" type=\"" + (m.Reading ? "limit" : "invalid") +
                "\">lower=" + Number(m.Lower) + " reading=" + Number(m.Reading) + " upper=" + Number(m.Upper) +
                " unit=" + Xml(m.Unit) + (m.FrequencyMHz ? " frequency_mhz=" + Number(m.FrequencyMHz) : std::string()) +
                (m.UncertaintyVerdict ? " uncertainty=" + Number(m.Uncertainty) + " coverage_factor=" +
                                            Number(m.CoverageFactor) + " verdict=" + VerdictName(*m.UncertaintyVerdict)
                                      : std::string()) +
                "</failure>\n    </testcase>\n";
        }
        bool invalidRecorded = false;
        for (const MeasurementRecord& m : r.Measurements)
            invalidRecorded = invalidRecorded || !m.Reading;
        // A stop by an invalid measurement is that measurement's failure; any other early end is
        // a case of its own.
        const bool endedEarly =
            (r.Outcome == RunOutcome::Stopped || r.Outcome == RunOutcome::NotRun) && !invalidRecorded;
        int suiteTests = static_cast<int>(r.Measurements.size());
        if (endedEarly) {
            // Both counts rise together, since the extra case is itself a failure. Three passed
            // measurements followed by a stop give tests="4" failures="1".
            ++suiteTests;
            ++suiteFailures;
            cases += "    <testcase classname=\"" + Xml("test" + r.TestNumber + "." + KindName(r.Kind)) +
                     "\" name=\"end of the test\" time=\"0\">\n      <failure message=\"" +
                     Xml(std::string(OutcomeName(r.Outcome)) + ": " + r.OutcomeReason) + "\" type=\"" +
                     OutcomeName(r.Outcome) + "\"/>\n    </testcase>\n";
        }
        const double seconds = Seconds(r.StartUtc, r.EndUtc);
        tests += suiteTests;
        failures += suiteFailures;
        total += seconds;
        std::string suiteName = "Test " + r.TestNumber + " " + KindName(r.Kind);
        if (!r.SequenceName.empty())
            suiteName += " (sequence " + r.SequenceName + ")";
        if (r.LoopPass > 0)
            suiteName += " loop " + std::to_string(r.LoopPass);
        // The first 19 characters of the start time drop the fraction and the Z. Invalid
        // measurements count as failures, told apart by the type attribute, so errors stays 0.
        suites += "  <testsuite name=\"" + Xml(suiteName) + "\" tests=\"" + std::to_string(suiteTests) +
                  "\" failures=\"" + std::to_string(suiteFailures) + "\" errors=\"0\" skipped=\"0\" time=\"" +
                  Fixed3(seconds) + "\" timestamp=\"" + Xml(r.StartUtc.substr(0, 19)) + "\" hostname=\"" +
                  Xml(r.Station) + "\" id=\"" + Xml(r.RunId) + "\">\n";
        suites += "    <properties>\n";
        auto property = [&](const std::string& name, const std::string& value) {
            suites += "      <property name=\"" + Xml(name) + "\" value=\"" + Xml(value) + "\"/>\n";
        };
        property("test_set", r.TaName);
        property("test_set_serial", r.TestSetSerial);
        property("outcome", OutcomeName(r.Outcome));
        property("report", r.ReportPath);
        property("simulated_bench", r.SimulatedBench ? "true" : "false");
        suites += "    </properties>\n" + cases + "  </testsuite>\n";
    }
    // With no records this still gives a complete document, with zero counts and time "0.000". The
    // total adds unrounded seconds, so it can differ in the last digit from the sum of the suite
    // times.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"quillon\" tests=\"" + std::to_string(tests) +
           "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" time=\"" + Fixed3(total) + "\">\n" + suites +
           "</testsuites>\n";
}

}  // namespace quillon::cli
