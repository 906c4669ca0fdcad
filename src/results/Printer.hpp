#pragma once
// Printing a text (a report, a script, the log) on the default printer: a block of 86 columns in
// Courier New 10 point centred on the page, long lines wrapped at a space, 62 lines a page.
#include <functional>
#include <string>
#include <vector>

#include "controls/Indicators.hpp"

namespace quillon {

class Platform;

inline constexpr int kPrintColumns = 86;
inline constexpr int kPrintCharWidthTwips = 120;  // Courier New 10 point
inline constexpr int kPrintTopTwips = 720;
// One line of Courier New 10 point (its ascent, descent and leading: 1.133 em of 200 twips).
inline constexpr int kPrintLineHeightTwips = 227;
inline constexpr int kPrintLinesPerPage = 62;

// Where one line of a printout lands: its page (from 0), its place in twips and its text.
struct PrintLine
{
    int Page = 0;
    int XTwips = 0;
    int YTwips = 0;
    std::string Text;
};

// Left edge of the centred 86-column block on a page of the given width.
int PrintLeftTwips(int pageWidthTwips);

// The lines of a printout as they are placed on the pages. Lines are the text's CR LF separated
// parts; the first and the last are printed as they are, every other line longer than 86
// characters is wrapped at the last space of its first 87 characters (that space and the spaces at
// both ends of the rest are dropped), and a line without such a space is cut after 86 characters.
// Every page starts 720 twips from the top with one empty line, then holds 62 lines.
std::vector<PrintLine> LayOutPrintout(const std::string& text, int pageWidthTwips);

// The printer control: set Text, then PrintIt. Its face is one lamp, lit while it prints.
class ucPrinter
{
public:
    static constexpr const char* kErrorPrefix = "The following error has been encountered: ";

    explicit ucPrinter(Platform& platform);

    // The text to print, lines separated by CR LF.
    void SetText(std::string text) { text_ = std::move(text); }
    // Prints the text as one job. A missing printer or a printer error is told to the user
    // ("Notification") and the caller goes on.
    void PrintIt();

    const Shape& Face() const { return shp1_; }
    // Called whenever the face changes.
    std::function<void()> Changed;

private:
    void Light(bool on);
    void Fail(const std::string& why);

    Platform& platform_;
    std::string text_;
    Shape shp1_;
};

}  // namespace quillon
