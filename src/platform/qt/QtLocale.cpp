/*
 * Asks Qt for the system locale at each call and reduces its date format and separators to the
 * core's Windows-1252 text and single characters.
 */
#include "platform/qt/QtLocale.hpp"

#include <QDate>
#include <QLocale>

#include "platform/qt/QtPlatform.hpp"

namespace quillon::qt {

std::string LocaleShortDate(const LocalTime& t)
{
    return FromQ(QLocale::system().toString(QDate(t.year, t.month, t.day), QLocale::ShortFormat));
}

NumberLocale LocaleNumbers()
{
    const QLocale loc = QLocale::system();
    NumberLocale n;
    const QString dec = loc.decimalPoint();
    const QString grp = loc.groupSeparator();
    n.decimalSeparator = dec.isEmpty() ? '.' : FromQ(dec).front();
    const std::string g = FromQ(grp);
    // One byte is kept, longer text becomes a space, and none gives 0.
    n.groupSeparator = g.size() == 1 ? g.front() : (g.empty() ? 0 : ' ');
    n.minusBefore = true;
    return n;
}

}  // namespace quillon::qt
