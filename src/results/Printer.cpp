/*
 * Lays a text out as positioned lines and sends them to the printer as one job. The layout is
 * worked out completely from the text and the page width, without touching the printer; printing
 * then walks the lines in page order and ejects pages as their page numbers rise. The lamp is lit
 * for the whole job and goes out on success and failure alike.
 */
#include "results/Printer.hpp"

#include <cmath>

#include "common/Text.hpp"
#include "platform/Platform.hpp"
#include "state/Version.hpp"

namespace quillon {

namespace {

// Gives at least one part, even for an empty text, so the caller may use front(). "A" CR LF "B" CR
// LF gives "A", "B" and an empty last part; a lone LF does not split.
std::vector<std::string> SplitAtCrLf(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

// Places lines one under the other, 62 to a page, each page starting with one empty line.
class PageFiller
{
public:
    explicit PageFiller(int left) : left_(left) {}

    void Add(std::string text)
    {
        // The new page is opened only when a 63rd line arrives, so a text of exactly 62 lines
        // leaves no blank page behind it.
        if (onPage_ == kPrintLinesPerPage) {
            ++page_;
            onPage_ = 0;
        }
        ++onPage_;
        // onPage_ is already 1 for the first line, which lands at 720 + 227 = 947 twips; the 62nd
        // lands at 14794.
        lines_.push_back({page_, left_, kPrintTopTwips + onPage_ * kPrintLineHeightTwips, std::move(text)});
    }

    std::vector<PrintLine> Take() { return std::move(lines_); }

private:
    int left_;
    int page_ = 0;
    int onPage_ = 0;
    std::vector<PrintLine> lines_;
};

}  // namespace

int PrintLeftTwips(int pageWidthTwips)
{
    // The block is 86 * 120 = 10320 twips wide, so a page of 12240 twips gives 6120 - 5160 = 960.
    return static_cast<int>(std::lround(pageWidthTwips / 2.0 - kPrintColumns * kPrintCharWidthTwips / 2.0));
}

std::vector<PrintLine> LayOutPrintout(const std::string& text, int pageWidthTwips)
{
    const std::vector<std::string> parts = SplitAtCrLf(text);
    PageFiller pages(PrintLeftTwips(pageWidthTwips));
    pages.Add(parts.front());
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& line = parts[i];
        if (i + 1 == parts.size()) {
            // The empty rest after a closing CR LF prints nothing; it must not start a blank page.
            if (!line.empty())
                pages.Add(line);
            break;
        }
        if (line.size() <= kPrintColumns) {
            pages.Add(line);
            continue;
        }
        std::string rest = line;
        while (rest.size() > kPrintColumns) {
            // The search starts at index 86, so a space right after 86 full characters still
            // counts. Each pass removes at least that space or 86 characters, so the loop ends.
            const size_t space = rest.rfind(' ', kPrintColumns);
            if (space == std::string::npos) {
                // No space to wrap at: cut after 86 characters, so nothing of the line is lost.
                pages.Add(rest.substr(0, kPrintColumns));
                rest = TrimSpaces(rest.substr(kPrintColumns));
            } else {
                pages.Add(rest.substr(0, space));
                rest = TrimSpaces(rest.substr(space));
            }
        }
        if (!rest.empty())
            pages.Add(rest);
    }
    return pages.Take();
}

ucPrinter::ucPrinter(Platform& platform) : platform_(platform)
{
    SetIndicator(shp1_, false);
}

void ucPrinter::Light(bool on)
{
    SetIndicator(shp1_, on);
    if (Changed)
        Changed();
}

void ucPrinter::Fail(const std::string& why)
{
    Light(false);
    platform_.MessageBox(kErrorPrefix + why, "Notification", MsgButtons::Ok);
}

void ucPrinter::PrintIt()
{
    Light(true);
    // Gives the window a chance to show the lit lamp before the job starts.
    platform_.DoEvents();

    Printer& printer = platform_.GetPrinter();
    std::string error;
    if (!printer.Begin(std::string(kProductName) + " printout", error)) {
        Fail(error);
        return;
    }
    printer.SetFont(PrintFont{"Courier New", 10, false});
    int page = 0;
    for (const PrintLine& line : LayOutPrintout(text_, printer.PageWidthTwips())) {
        for (; page < line.Page; ++page)
            printer.NewPage();
        printer.PlaceText(line.XTwips, line.YTwips, line.Text);
    }
    if (!printer.End(error)) {
        Fail(error);
        return;
    }
    Light(false);
}

}  // namespace quillon
