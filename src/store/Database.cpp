/*
 * Converts between the store's Value variant and the program's own types, and gives ExecAll its
 * default form, one Exec after another, which an engine may override.
 */
#include "store/Database.hpp"

#include "common/Numbers.hpp"
#include "common/Text.hpp"

namespace quillon::store {

Value Opt(const std::optional<double>& v)
{
    return v ? Value(*v) : Value();
}

Value Text(const std::string& s)
{
    return s.empty() ? Value() : Value(Cp1252ToUtf8(s));
}

std::string TextOf(const Value& v)
{
    // NULL comes back as an empty text, which undoes Text().
    return Utf8ToCp1252(AsText(v));
}

std::optional<double> AsDouble(const Value& v)
{
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* n = std::get_if<int64_t>(&v))
        return static_cast<double>(*n);
    if (const auto* s = std::get_if<std::string>(&v))
        return ParseNumber(*s);
    return std::nullopt;
}

int64_t AsInt(const Value& v)
{
    if (const auto* n = std::get_if<int64_t>(&v))
        return *n;
    // The fraction is cut toward zero: 2.9 gives 2, -2.9 gives -2.
    if (const auto* d = std::get_if<double>(&v))
        return static_cast<int64_t>(*d);
    if (const auto* s = std::get_if<std::string>(&v))
        return ParseInteger(*s).value_or(0);
    // NULL reads as 0, like unreadable text; AsDouble keeps NULL apart as nullopt.
    return 0;
}

std::string AsText(const Value& v)
{
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* n = std::get_if<int64_t>(&v))
        return std::to_string(*n);
    if (const auto* d = std::get_if<double>(&v))
        return FormatNumber(*d);
    return {};
}

bool Database::ExecAll(std::vector<Statement>& batch, bool inOpenTransaction)
{
    const auto all = [&] {
        for (Statement& s : batch)
            if (!Exec(s.sql, s.params, s.rows))
                return false;
        return true;
    };
    // After a failure, undoing the earlier statements is left to whoever opened the transaction.
    if (inOpenTransaction)
        return all();
    Transaction t(*this);
    // A failed statement skips Commit, so t's destructor rolls back, keeping Error() for the
    // caller.
    return t.Open() && all() && t.Commit();
}

}  // namespace quillon::store
