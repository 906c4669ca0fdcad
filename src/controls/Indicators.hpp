#pragma once
// The run window's lamps and status line as plain state: what each shows (text, colour, size,
// which lamp is lit, which label underlined). The Qt views in run/qt render this state.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace quillon {

// Colours as the program keeps them: 0x00BBGGRR, or a system colour with the top bit set
// (0x8000000F is the desktop's button-face colour, resolved by the view).
using OleColor = uint32_t;
inline constexpr OleColor kColorLampGreen = 0x00FF00;
inline constexpr OleColor kColorButtonFace = 0x8000000F;
inline constexpr OleColor kColorBlack = 0x000000;
inline constexpr OleColor kColorRed = 0x0000FF;
inline constexpr OleColor kColorStatusGreen = 0x00A000;  // red 0, green 160, blue 0
inline constexpr OleColor kColorBlue = 0xFF0000;

inline constexpr int kLampSizeTwips = 135;

// A small square lamp with a solid fill. A new lamp is dark.
struct Shape
{
    OleColor FillColor = kColorButtonFace;
    OleColor BorderColor = kColorBlack;
    int WidthTwips = kLampSizeTwips;
    int HeightTwips = kLampSizeTwips;
};

// Lit: fill and border green. Dark: button-face fill, black border (the look of a lamp never lit).
void SetIndicator(Shape& shape, bool on);
// Whether a lamp is lit, read back from its fill colour.
bool IsLit(const Shape& shape);

// A menu item of a window: its caption as stored ("&" marks the access key), check mark, enabling.
struct MenuItemState
{
    std::string Caption;
    bool Checked = false;
    bool Enabled = true;
};

// A multi-line text box of a window: the text it holds, where it stands and whether it shows.
struct TextBoxState
{
    std::string Text;
    int LeftTwips = 0;
    int TopTwips = 0;
    int WidthTwips = 0;
    int HeightTwips = 0;
    bool Visible = true;
};

// Font of a label, as the windows ask for it (the view maps the face to the desktop's fonts).
struct LabelFont
{
    std::string Face = "MS Sans Serif";
    double PointSize = 8.25;
    bool Bold = true;
    bool Underline = false;
};

struct SizeTwips
{
    int Width = 0;
    int Height = 0;
};

// Measures a label's auto-sized extent for its text and font. The Qt view installs one that asks
// the real font; without one an estimate for the default bold 8.25 point face is used.
using TextMeasurer = std::function<SizeTwips(const std::string& text, const LabelFont& font)>;
SizeTwips EstimateLabelSize(const std::string& text, const LabelFont& font);

// The run window's status line, as the run sets it (ucStatusLabel::SetStatus).
enum RunStatus : int32_t {
    kStatusAborted = 0,       // "Test aborted." in red
    kStatusCaptionRed = 1,    // the caption in red (what ended a test or the run)
    kStatusSelectTest = 2,    // "Select a test from the Tests menu..." in green
    kStatusPaused = 3,        // "Paused. Press Resume to continue..." in red
    kStatusRunning = 4,       // "Running..." in blue
    kStatusCaptionBlack = 5,  // the caption in black (the next line in single step, a note)
    kStatusStopped = 6,       // "Test stopped." in red (after an invalid measurement)
};

// The status line: one auto-sizing label at the control's top-left corner; the control is always
// exactly the label's size. A text wider than the room the window gives it (a long reason why a
// test stopped) is shown cut short, whole in the tool tip (and in the report).
class ucStatusLabel
{
public:
    static constexpr const char* kAborted = "Test aborted.";
    static constexpr const char* kSelectTest = "Select a test from the Tests menu...";
    static constexpr const char* kPaused = "Paused. Press Resume to continue...";
    static constexpr const char* kRunning = "Running...";
    static constexpr const char* kStopped = "Test stopped.";

    ucStatusLabel();

    // The last value set.
    int32_t status() const { return status_; }
    // Shows the text and colour of the value (a RunStatus); other values change nothing shown.
    void SetStatus(int32_t value);
    // Text for values 1 and 5; shows at the next SetStatus.
    void SetCaption(const std::string& text) { caption_ = text; }

    // The text of the status (all of it, also when the label shows it cut short).
    const std::string& Text() const { return text_; }
    // What the label shows: the text, or when it is wider than the room given by SetMaxWidth, as
    // many words as fit followed by "…" (characters when not even the first word fits).
    const std::string& Shown() const { return shown_; }
    // The label's tool tip: the whole text when the label shows it cut short, otherwise empty.
    std::string ToolTip() const { return shown_ == text_ ? std::string() : text_; }
    // The widest the label may be, in twips; 0 (the default) for no limit.
    void SetMaxWidth(int twips);
    OleColor ForeColor() const { return foreColor_; }
    const LabelFont& Font() const { return font_; }
    // The control's size, equal to the label's.
    SizeTwips Size() const { return size_; }

    // The control was resized: it snaps back to the label's size.
    void Resize();
    void SetMeasurer(TextMeasurer measurer);

    // Called after every change of what the control shows.
    std::function<void()> Changed;

private:
    void Fit();

    int32_t status_ = 0;
    std::string caption_;
    std::string text_;
    std::string shown_;
    int maxWidth_ = 0;
    OleColor foreColor_ = kColorBlack;
    LabelFont font_;
    SizeTwips size_;
    TextMeasurer measurer_;
};

// Position of a child inside its control, in twips from the control's top-left corner.
struct PlaceTwips
{
    int Left = 0;
    int Top = 0;
};

// One lamp of a frame of lamps and the label beside it, placed in twips within the frame.
struct LampIndicator
{
    std::string Label;
    PlaceTwips LabelPlace;
    PlaceTwips LampPlace;
    Shape Lamp;
};

// The frame "Test Running": four lamps, each left of its label, telling which kind of test runs
// (lit) and which is selected (underlined).
class ucTestRunning
{
public:
    static constexpr const char* kCaption = "Test Running";
    static constexpr const char* kToolTip =
        "Indicates which test is running and (by underlining) which test has been selected";
    static constexpr int kWidthTwips = 2535;
    static constexpr int kHeightTwips = 975;

    struct Indicator : LampIndicator
    {
        bool Underlined = false;
    };

    ucTestRunning();

    int32_t Underline() const { return underline_; }
    // Underlines the labels whose row lists the value: 1 cable cal, 2 system, 3 analyzer,
    // 4 generator, 5 analyzer and generator (Run Both Tests); anything else none.
    void SetUnderline(int32_t value);
    // Lights the lamp of the procedure (1 to 4) and darkens the others; other values light none.
    void SetTestRunning(int32_t value);

    // Index 0 "Cable Cal", 1 "System", 2 "Analyzer", 3 "Generator".
    const std::array<Indicator, 4>& Indicators() const { return indicators_; }

    std::function<void()> Changed;

private:
    int32_t underline_ = 0;
    std::array<Indicator, 4> indicators_;
};

}  // namespace quillon
