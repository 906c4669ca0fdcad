// The results database setting (QUILLON_RESULTS_DB): any value through the program's reading of it,
// against the rule written out here, and a PostgreSQL URI's description for messages, which never
// depends on (so never shows) the password the URI holds.
// Input: the variable's value (cut at a NUL, as an environment variable is).
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "store/PostgresDatabase.hpp"
#include "store/ResultsStore.hpp"

using namespace quillon;
using store::StoreSetting;

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The URI with its password (after the user name in "user:password@", and a "password=" parameter)
// replaced by `other`, found as libpq finds them.
std::string WithPassword(const std::string& uri, const std::string& other, std::vector<std::string>* found = nullptr)
{
    std::string out = uri;
    const size_t scheme = out.find("://");
    if (scheme == std::string::npos)
        return out;
    // The user name and password end at the first "@" before any "/".
    size_t from = scheme + 3;
    const size_t at = out.find_first_of("@/", from);
    if (at != std::string::npos && out[at] == '@') {
        const size_t colon = out.find(':', from);
        if (colon != std::string::npos && colon < at) {
            if (found)
                found->push_back(out.substr(colon + 1, at - colon - 1));
            out.replace(colon + 1, at - colon - 1, other);
        }
        from = out.find('@', from) + 1;
    }
    const size_t query = out.find('?', from);
    for (size_t p = query; p != std::string::npos && p < out.size(); p = out.find('&', p + 1)) {
        if (out.compare(p + 1, 9, "password=") != 0)
            continue;
        const size_t value = p + 10;
        const size_t end = std::min(out.find('&', value), out.size());
        if (found)
            found->push_back(out.substr(value, end - value));
        out.replace(value, end - value, other);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFolder appDir;
    const std::string value(reinterpret_cast<const char*>(data), size);
    const std::string raw = value.substr(0, value.find('\0'));
    const StoreSetting s = store::ReadStoreSetting(raw.c_str(), appDir.Path());

    // The rule: blanks around the value do not count; nothing (or "sqlite", in any letter case) is
    // the SQLite file Data/results.sqlite3 of AppDir, "off" (any case) is no recording, a
    // postgresql:// or postgres:// URI is the server when libpq can read it and a malformed URI
    // otherwise, and anything else cannot be used.
    const size_t b = raw.find_first_not_of(' ');
    const std::string text = b == std::string::npos ? std::string() : raw.substr(b, raw.find_last_not_of(' ') - b + 1);
    const bool uri = text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
    if (text.empty() || Lower(text) == "sqlite") {
        if (s.kind != StoreSetting::Kind::Sqlite || s.target != store::DefaultStorePath(appDir.Path()) ||
            s.target.rfind(appDir.Path() + "/", 0) != 0)
            fuzz::Broken("\"" + text + "\" is not the SQLite file of AppDir");
    } else if (Lower(text) == "off") {
        if (s.kind != StoreSetting::Kind::Off)
            fuzz::Broken("\"" + text + "\" does not switch recording off");
    } else if (uri) {
        const bool readable = store::CheckConnectionUri(text).empty();
        if (s.target != text || s.kind != (readable ? StoreSetting::Kind::Postgres : StoreSetting::Kind::Invalid))
            fuzz::Broken("the URI \"" + text + "\" was taken for something else");
        if (!readable && s.problem.find("malformed") == std::string::npos)
            fuzz::Broken("a malformed URI without saying so");
    } else {
        // The value is shown, but never what may be a password in it (after an "@" or a "password").
        const bool mayHide = text.find('@') != std::string::npos || Lower(text).find("password") != std::string::npos;
        if (s.kind != StoreSetting::Kind::Invalid || s.problem.find(store::kStoreVariable) == std::string::npos ||
            (!mayHide && s.problem.find(text) == std::string::npos))
            fuzz::Broken("\"" + text + "\" was not refused with the variable's name and value");
    }
    // A password found in the refusal must be there for another reason: it is there too when the
    // URI holds another password. (Passwords with blanks or quotes are let pass: the refusal's own
    // wording holds such texts. A malformed URI's refusal quotes libpq, whose words about a
    // changed URI change too: it is left out.)
    std::vector<std::string> passwords;
    const std::string other = WithPassword(text, "x", &passwords);
    const std::string otherProblem = store::ReadStoreSetting(other.c_str(), appDir.Path()).problem;
    for (const auto& p : passwords)
        if (!uri && p.size() >= 4 && p.find_first_of(" \t\n\r\f\v\"'\\") == std::string::npos &&
            p.find(store::kHiddenPassword) == std::string::npos && s.problem.find(p) != std::string::npos &&
            otherProblem.find(p) == std::string::npos)
            fuzz::Broken("a refusal shows the password of the setting: " + s.problem);

    if (s.kind == StoreSetting::Kind::Postgres) {
        const std::string where = store::DescribeConnectionUri(s.target);
        if (where.rfind("PostgreSQL", 0) != 0)
            fuzz::Broken("a URI described as \"" + where + "\"");
        for (const char* other : {"x", "another-password"}) {
            const std::string changed = WithPassword(s.target, other);
            if (changed != s.target && store::CheckConnectionUri(changed).empty() &&
                store::DescribeConnectionUri(changed) != where)
                fuzz::Broken("the description of a URI shows its password: \"" + where + "\"");
        }
    }
    return 0;
}
