/*
 * Keeps the state behind the run window's status line and lamps, and tells a view when to redraw.
 * Setting a status picks text and colour, then Fit derives the shown text and size from the whole
 * text, the font, the measurer and the width limit. The lamp frame rewrites its four entries from
 * one number. Both end by calling Changed if it is set, so a listener reads finished state.
 */
#include "controls/Indicators.hpp"

#include <cmath>
#include <utility>

namespace quillon {

void SetIndicator(Shape& shape, bool on)
{
    shape.FillColor = on ? kColorLampGreen : kColorButtonFace;
    shape.BorderColor = on ? kColorLampGreen : kColorBlack;
}

bool IsLit(const Shape& shape)
{
    return shape.FillColor == kColorLampGreen;
}

SizeTwips EstimateLabelSize(const std::string& text, const LabelFont& font)
{
    // About 7 by 13 pixels per character for the bold 8.25 point face; 15 twips to the pixel.
    const double scale = font.PointSize / 8.25;
    // 105 and 195 are 7 and 13 pixels in twips; "Test aborted." has 13 characters, so it comes to
    // 1365 by 195 at 8.25 points.
    const int charWidth = static_cast<int>(std::lround(105 * scale));
    const int lineHeight = static_cast<int>(std::lround(195 * scale));
    return {static_cast<int>(text.size()) * charWidth, lineHeight};
}

ucStatusLabel::ucStatusLabel()
{
    Fit();
}

void ucStatusLabel::SetStatus(int32_t value)
{
    status_ = value;
    switch (value) {
        case kStatusAborted:
            text_ = kAborted, foreColor_ = kColorRed;
            break;
        case kStatusCaptionRed:
            text_ = caption_, foreColor_ = kColorRed;
            break;
        case kStatusSelectTest:
            text_ = kSelectTest, foreColor_ = kColorStatusGreen;
            break;
        case kStatusPaused:
            text_ = kPaused, foreColor_ = kColorRed;
            break;
        case kStatusRunning:
            text_ = kRunning, foreColor_ = kColorBlue;
            break;
        case kStatusCaptionBlack:
            text_ = caption_, foreColor_ = kColorBlack;
            break;
        case kStatusStopped:
            text_ = kStopped, foreColor_ = kColorRed;
            break;
        // The text and colour stay as they were, though status_ already holds the new value.
        default:
            break;
    }
    Fit();
}

void ucStatusLabel::Resize()
{
    Fit();
}

void ucStatusLabel::SetMeasurer(TextMeasurer measurer)
{
    // An empty measurer brings back the estimate.
    measurer_ = std::move(measurer);
    Fit();
}

void ucStatusLabel::SetMaxWidth(int twips)
{
    maxWidth_ = twips;
    Fit();
}

void ucStatusLabel::Fit()
{
    const auto measure = [this](const std::string& text) {
        return measurer_ ? measurer_(text, font_) : EstimateLabelSize(text, font_);
    };
    // Starts from the whole text, not the last cut, so words return when the room grows.
    shown_ = text_;
    size_ = measure(text_);
    if (maxWidth_ > 0 && size_.Width > maxWidth_) {
        // "…" in the program's Windows-1252 text.
        const std::string ellipsis = "\x85";
        const auto fits = [&](const std::string& text) { return measure(text).Width <= maxWidth_; };
        std::string best = ellipsis;
        // Tries ever longer runs of whole words, trimming the spaces before the ellipsis. By the
        // estimate, "Test stopped." (1365 twips) in 1000 twips becomes "Test…" (525).
        for (size_t cut = text_.find(' ', 1); cut != std::string::npos; cut = text_.find(' ', cut + 1)) {
            const std::string candidate = text_.substr(0, text_.find_last_not_of(' ', cut) + 1) + ellipsis;
            if (!fits(candidate))
                break;
            best = candidate;
        }
        if (best == ellipsis) {
            // Not even the first word fits: as many of its characters as do.
            for (size_t n = 1; n < text_.size() && fits(text_.substr(0, n) + ellipsis); ++n)
                best = text_.substr(0, n) + ellipsis;
        }
        shown_ = best;
        size_ = measure(shown_);
    }
    if (Changed)
        Changed();
}

ucTestRunning::ucTestRunning()
{
    // The order matters: both setters below map value 1 to 4 to index 0 to 3.
    indicators_[0] = {{"Cable Cal", {1560, 360}, {1320, 360}, {}}, false};
    indicators_[1] = {{"System", {1560, 600}, {1320, 600}, {}}, false};
    indicators_[2] = {{"Analyzer", {360, 360}, {120, 360}, {}}, false};
    indicators_[3] = {{"Generator", {360, 600}, {120, 600}, {}}, false};
}

void ucTestRunning::SetUnderline(int32_t value)
{
    underline_ = value;
    for (int i = 0; i < 4; ++i) {
        // Value 5 equals no i + 1, so the pair needs its own test.
        const bool both = value == 5 && (i == 2 || i == 3);
        indicators_[i].Underlined = value == i + 1 || both;
    }
    if (Changed)
        Changed();
}

void ucTestRunning::SetTestRunning(int32_t value)
{
    for (int i = 0; i < 4; ++i)
        SetIndicator(indicators_[i].Lamp, value == i + 1);
    if (Changed)
        Changed();
}

}  // namespace quillon
