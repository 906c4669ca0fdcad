/*
 * Learns how the platform writes short dates by having it write sample dates, and reads typed
 * dates back against what it learnt. LearnForms turns one sample per month into a Form of tokens
 * and roles; MatchForm holds a tokenised text against one Form, and ShortDateReader::Read tries
 * the forms in month order until one gives a date. Both this route and the MM/DD/YYYY parser end
 * in MakeDate, which refuses days that are not on the calendar. Naming a folder goes the other
 * way, from a date to the platform's text with its slashes replaced.
 */
#include "results/DateFolder.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <vector>

#include "common/Text.hpp"

namespace quillon {

namespace {

bool IsLeap(int year)
{
    // Century years are leap only when 400 divides them: 2000 is, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, as it indexes the table; MakeDate sees to that.
    return month == 2 && IsLeap(year) ? 29 : kDays[static_cast<size_t>(month - 1)];
}

std::optional<LocalTime> MakeDate(int year, int month, int day)
{
    // The day is tested last on purpose: DaysInMonth may only be called once the month is known to
    // be in range. 2/31/2026 stops here, since 31 is above 28.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    return t;
}

bool AllDigits(const std::string& s)
{
    // The empty string needs its own test, because find_first_not_of gives npos for it as well.
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Expects digits only. The callers check the length first, to four digits at most, so the int
// cannot overflow.
int DigitsValue(const std::string& s)
{
    int v = 0;
    for (const char c : s)
        v = v * 10 + (c - '0');
    return v;
}

std::string TrimBlanks(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    // Text of blanks alone becomes empty; past this point a last non-blank character surely
    // exists.
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A date text cut into runs of digits, runs of letters (bytes above 127 count as letters, as
// month names in Windows-1252 may hold them), runs of blanks and single other characters.
struct Token
{
    enum class Kind { Digits, Letters, Blank, Other } kind;
    std::string text;
};

Token::Kind KindOf(char c)
{
    // Plain char may be signed, and bytes above 127 would then be negative and miss the 0x80 test
    // below.
    const auto u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9')
        return Token::Kind::Digits;
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80)
        return Token::Kind::Letters;
    // A no-break space is not a blank here: its bytes are above 127, so it counts as letters.
    if (u == ' ' || u == '\t')
        return Token::Kind::Blank;
    return Token::Kind::Other;
}

std::vector<Token> Tokenise(const std::string& text)
{
    std::vector<Token> tokens;
    for (const char c : text) {
        const Token::Kind kind = KindOf(c);
        // Runs of one kind grow into one token, but other characters stay single. "22. 12. 2033"
        // gives seven tokens: 22, dot, blank, 12, dot, blank, 2033.
        if (!tokens.empty() && tokens.back().kind == kind && kind != Token::Kind::Other)
            tokens.back().text += c;
        else
            tokens.push_back({kind, std::string(1, c)});
    }
    return tokens;
}

// What each token of the system's short date of a sample date stands for.
enum class Role { Literal, Day, MonthNumber, MonthName, Year4, Year2 };

struct Form
{
    int month = 0;  // the sample's month, which a month name stands for
    std::vector<Token> tokens;
    std::vector<Role> roles;
};

// The sample dates are the 22nd of each month of 2033: day, month and year then never share a
// value, so each number of the short date shows which field it is.
constexpr int kSampleYear = 2033;
constexpr int kSampleDay = 22;

std::vector<Form> LearnForms(const std::function<std::string(const LocalTime&)>& shortDate)
{
    std::vector<Form> forms;
    for (int month = 1; month <= 12; ++month) {
        LocalTime sample;
        sample.year = kSampleYear;
        sample.month = month;
        sample.day = kSampleDay;
        Form form;
        form.month = month;
        // Trimmed and cut just as Read treats the typed text, so that the two can be compared
        // token by token.
        form.tokens = Tokenise(TrimBlanks(shortDate(sample)));
        for (const Token& t : form.tokens) {
            Role role = Role::Literal;
            if (t.kind == Token::Kind::Digits) {
                // Years are compared as text, day and month by value, so "02" and "2" both show
                // February. A number that fits no field stays a literal.
                if (t.text == "2033")
                    role = Role::Year4;
                else if (t.text == "33")
                    role = Role::Year2;
                else if (t.text.size() <= 2 && DigitsValue(t.text) == kSampleDay)
                    role = Role::Day;
                else if (t.text.size() <= 2 && DigitsValue(t.text) == month)
                    role = Role::MonthNumber;
            }
            form.roles.push_back(role);
        }
        forms.push_back(std::move(form));
    }
    // Without a month number, the month is the one run of letters that changes with the month.
    for (Form& form : forms) {
        if (std::find(form.roles.begin(), form.roles.end(), Role::MonthNumber) != form.roles.end())
            continue;
        // Collects the positions whose letters differ from another month's form with the same
        // number of tokens. "22 March 2033" against "22 December 2033" differs only at index 2,
        // which becomes the month name.
        std::set<size_t> changing;
        for (const Form& other : forms) {
            if (other.month == form.month || other.tokens.size() != form.tokens.size())
                continue;
            for (size_t i = 0; i < form.tokens.size(); ++i)
                if (form.tokens[i].kind == Token::Kind::Letters &&
                    !EqualsNoCase(form.tokens[i].text, other.tokens[i].text))
                    changing.insert(i);
        }
        // With no changing position, or several, none is picked; the form then has no month and
        // MatchForm refuses it.
        if (changing.size() == 1)
            form.roles[*changing.begin()] = Role::MonthName;
    }
    return forms;
}

// The date `typed` names in `form`; nullopt when it is not of the form, or (`impossible` set) when it
// is of the form and names no real day.
std::optional<LocalTime> MatchForm(const Form& form, const std::vector<Token>& typed, bool* impossible = nullptr)
{
    // Equal token counts let the loop use one index for both lists and for the roles.
    if (typed.size() != form.tokens.size())
        return std::nullopt;
    int day = 0, month = 0, year = 0;
    // Counts how often each field was seen, apart from its value, for the check after the loop.
    int days = 0, months = 0, years = 0;
    for (size_t i = 0; i < typed.size(); ++i) {
        const Token& want = form.tokens[i];
        const Token& got = typed[i];
        switch (form.roles[i]) {
            case Role::Literal:
                if (got.kind != want.kind)
                    return std::nullopt;
                // A run of blanks matches a run of any length; other literals must agree, letter
                // case aside.
                if (want.kind != Token::Kind::Blank && !EqualsNoCase(got.text, want.text))
                    return std::nullopt;
                break;
            case Role::Day:
                // One or two digits are accepted whichever the system writes, so "2" and "02" name
                // the same day.
                if (got.kind != Token::Kind::Digits || got.text.size() > 2)
                    return std::nullopt;
                day = DigitsValue(got.text);
                ++days;
                break;
            case Role::MonthNumber:
                if (got.kind != Token::Kind::Digits || got.text.size() > 2)
                    return std::nullopt;
                month = DigitsValue(got.text);
                ++months;
                break;
            case Role::MonthName:
                // A form knows only its own month's name, which is why Read has to go through the
                // forms of all twelve months.
                if (got.kind != Token::Kind::Letters || !EqualsNoCase(got.text, want.text))
                    return std::nullopt;
                month = form.month;
                ++months;
                break;
            case Role::Year4:
                if (got.kind != Token::Kind::Digits || got.text.size() != 4)
                    return std::nullopt;
                year = DigitsValue(got.text);
                ++years;
                break;
            case Role::Year2:
                // Two digits name the same folder in any century; the date only has to be real.
                if (got.kind != Token::Kind::Digits || got.text.size() != 2)
                    return std::nullopt;
                year = 2000 + DigitsValue(got.text);
                ++years;
                break;
        }
    }
    // A form that lacks a field, or holds one twice, cannot name a date without doubt and is
    // refused.
    if (days != 1 || months != 1 || years != 1)
        return std::nullopt;
    const std::optional<LocalTime> date = MakeDate(year, month, day);
    // Reached only when the whole text fitted the form, so a failure here means the day itself
    // does not exist. The flag is set but not cleared here; Read clears it before the first form.
    if (!date && impossible)
        *impossible = true;
    return date;
}

}  // namespace

std::string DateFolderName(Platform& platform, const LocalTime& date)
{
    // A slash would split the name into nested folders: 12/22/2026 becomes 12_22_2026.
    return ReplaceAll(platform.ShortDate(date), "/", "_");
}

std::string MonthDayYear(const LocalTime& date)
{
    const auto two = [](int v) {
        // Builds two digits by arithmetic, so 7 gives "07"; only the last two digits of a larger
        // number would show.
        return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
    };
    std::string year = std::to_string(date.year);
    // Pads to the four digits that ParseMonthDayYear insists on: 987 becomes "0987".
    if (year.size() < 4)
        year.insert(0, 4 - year.size(), '0');
    return two(date.month) + "/" + two(date.day) + "/" + year;
}

std::optional<LocalTime> ParseMonthDayYear(const std::string& text)
{
    const std::vector<std::string> parts = SplitAt(TrimBlanks(text), '/');
    if (parts.size() != 3 || !AllDigits(parts[0]) || !AllDigits(parts[1]) || !AllDigits(parts[2]))
        return std::nullopt;
    // The length limits also keep the numbers small enough for DigitsValue. Whether the date is
    // real is left to MakeDate.
    if (parts[0].size() > 2 || parts[1].size() > 2 || parts[2].size() != 4)
        return std::nullopt;
    return MakeDate(DigitsValue(parts[2]), DigitsValue(parts[0]), DigitsValue(parts[1]));
}

// Defined here so that the header need not know Form. Copies of a reader share one constant set of
// forms instead of learning them again.
struct ShortDateReader::Forms
{
    std::vector<Form> forms;
};

ShortDateReader::ShortDateReader(const std::function<std::string(const LocalTime&)>& shortDate)
    : forms_(std::make_shared<Forms>(Forms{LearnForms(shortDate)}))
{
    LocalTime sample;
    // The day is above 12, so the example cannot be misread as to which number is the month.
    sample.year = 2026;
    sample.month = 12;
    sample.day = 22;
    example_ = TrimBlanks(shortDate(sample));
}

std::optional<LocalTime> ShortDateReader::Read(const std::string& text, bool* impossible) const
{
    // Cleared before any return, so that blank text also leaves it false.
    if (impossible)
        *impossible = false;
    const std::vector<Token> typed = Tokenise(TrimBlanks(text));
    if (typed.empty())
        return std::nullopt;
    for (const Form& form : forms_->forms)
        if (const auto date = MatchForm(form, typed, impossible))
            return date;
    return std::nullopt;
}

std::optional<LocalTime> ParseShortDate(Platform& platform, const std::string& text)
{
    // Learns the forms anew on each call, with thirteen calls of ShortDate counting the example; a
    // kept ShortDateReader avoids that when many dates are read.
    return ShortDateReader([&platform](const LocalTime& t) { return platform.ShortDate(t); }).Read(text);
}

std::optional<LocalTime> ParseTypedDate(Platform& platform, const std::string& text)
{
    // The order decides ambiguous texts: 03/04/2026 is 4 March even where the system writes the
    // day first. 22/12/2026 has no month 22, so it falls through to the system's form.
    if (const auto date = ParseMonthDayYear(text))
        return date;
    return ParseShortDate(platform, text);
}

bool IsPlainFolderName(const std::string& name)
{
    // Two dots are refused anywhere in the name, so "a..b" fails too.
    if (name.empty() || name == "." || name.find("..") != std::string::npos)
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes above 127 pass, so names with accented letters are accepted.
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

}  // namespace quillon
