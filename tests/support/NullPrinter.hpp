#pragma once
// A printer that places nothing; text widths are those of a fixed-pitch font. For benchmarks and
// fuzz targets, where a print job must run through but nobody looks at the page.
#include <string>

#include "platform/Platform.hpp"

namespace quillon {

class NullPrinter : public Printer
{
public:
    bool Begin(const std::string&, std::string&) override { return true; }
    int PageWidthTwips() const override { return 12240; }
    int PageHeightTwips() const override { return 15840; }
    void SetFont(const PrintFont&) override {}
    int TextWidthTwips(const std::string& text) const override { return static_cast<int>(text.size()) * 120; }
    void PlaceText(int, int, const std::string&) override {}
    void NewPage() override {}
    bool End(std::string&) override { return true; }
};

}  // namespace quillon
