#pragma once
// Results are filed under a folder per date, named after the system's short date. The saver names
// today's folder and the results browser finds the folder of a date the user types by this one rule.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.hpp"

namespace quillon {

// The folder name of a date: the system's short date with every "/" replaced by "_".
std::string DateFolderName(Platform& platform, const LocalTime& date);

// The date written MM/DD/YYYY, the form the results date prompt asks for.
std::string MonthDayYear(const LocalTime& date);

// A text of the form MM/DD/YYYY (one or two digits for month and day, four for the year) that names
// a real date. Spaces around the text are ignored.
std::optional<LocalTime> ParseMonthDayYear(const std::string& text);

// A text written as the system writes short dates (the order of its fields, its separators, its
// month names, a year of two or four digits as the system writes it) that names a real date. The
// form is learnt from the platform's short date of sample dates, so it holds for any locale.
std::optional<LocalTime> ParseShortDate(Platform& platform, const std::string& text);

// The same rule learnt once from any writer of short dates (the platform's, or a fixed form), for
// reading many dates: the forms are learnt from the writer's dates of sample days.
class ShortDateReader
{
public:
    explicit ShortDateReader(const std::function<std::string(const LocalTime&)>& shortDate);
    // The date `text` names; nullopt when it is none. `impossible`, when given, tells a text of the
    // writer's form that names no real day (2/31/2026) from one of another form.
    std::optional<LocalTime> Read(const std::string& text, bool* impossible = nullptr) const;
    // The writer's form of 22 December 2026, to show what is expected.
    const std::string& Example() const { return example_; }

private:
    struct Forms;
    std::shared_ptr<const Forms> forms_;
    std::string example_;
};

// A date as a user types it: MM/DD/YYYY first, as the prompt asks, else the system's short date.
std::optional<LocalTime> ParseTypedDate(Platform& platform, const std::string& text);

// True when a name can only ever name one folder inside its parent: not empty, and free of "/",
// "\", ".." and control characters.
bool IsPlainFolderName(const std::string& name);

}  // namespace quillon
