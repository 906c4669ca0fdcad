#pragma once
// The dashboard's pages as HTML, made on the server from the JSON the API serves (Dashboard.hpp).
// Every text from the database goes through Escape; the pages hold no inline script or style (the
// server forbids them), their one script and style sheet are the program's own files.
#include <string>
#include <vector>

#include "serve/Dashboard.hpp"

namespace quillon::serve {

// What the foot of every page says: where its data comes from.
struct PageFrame
{
    std::string Database;  // "SQLite file …" or "PostgreSQL database … on …", without a password
};

std::string BenchesPage(const json& benches, const PageFrame& frame);
// `benchNames`: the names the bench filter offers.
std::string RunsPage(const json& runs, const json& benchNames, const PageFrame& frame);
// `files`: for "report", "record" and "transcript", the address of the file or null (not readable
// on this server) with the reason in "<name>_why".
std::string RunPage(const json& run, const json& files, const PageFrame& frame);
std::string TestSetPage(const json& testSet, const PageFrame& frame);
std::string FailingPage(const json& failing, const PageFrame& frame);
// A page that says why there is nothing to show (not found, a parameter that cannot be used, the
// database away).
std::string MessagePage(const std::string& title, const std::string& text, const PageFrame& frame);
// The page that asks for the token of a server that needs one.
std::string TokenPage(const std::string& next, bool wrong);

// "2027-01-03T05:12:00.123Z" as "2027-01-03 05:12:00 UTC"; other texts as they are.
std::string ShownTime(const std::string& utc);

}  // namespace quillon::serve
