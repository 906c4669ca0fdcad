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
    measurer_ = std::move(measurer);
    Fit();
}

void ucStatusLabel::Fit()
{
    size_ = measurer_ ? measurer_(text_, font_) : EstimateLabelSize(text_, font_);
    if (Changed)
        Changed();
}

ucTestRunning::ucTestRunning()
{
    indicators_[0] = {{"Cable Cal", {1560, 360}, {1320, 360}, {}}, false};
    indicators_[1] = {{"System", {1560, 600}, {1320, 600}, {}}, false};
    indicators_[2] = {{"Analyzer", {360, 360}, {120, 360}, {}}, false};
    indicators_[3] = {{"Generator", {360, 600}, {120, 600}, {}}, false};
}

void ucTestRunning::SetUnderline(int32_t value)
{
    underline_ = value;
    for (int i = 0; i < 4; ++i) {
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
