/*
 * Checks a lamp, a status label and a four-lamp test indicator on their own, with no run behind
 * them. Most tests walk a table of inputs, call a setter and compare the text, colour, size or
 * lamp state the control then reports. The label is driven in two steps, because a caption is only
 * stored until a later status shows it. Sizes come from a measurer the test supplies, so the
 * expected widths follow from character counts. The four-lamp tests keep one control for the whole
 * table, so each row also shows that the row before it was cleared.
 */
#include <gtest/gtest.h>

#include "controls/Indicators.hpp"

namespace quillon {
namespace {

TEST(SetIndicator, LitAndDarkLooks)
{
    Shape lamp;
    EXPECT_FALSE(IsLit(lamp));
    SetIndicator(lamp, true);
    // Fill and border take the same green, so a change that recolours only one of them fails here.
    EXPECT_EQ(lamp.FillColor, 0x00FF00u);
    EXPECT_EQ(lamp.BorderColor, 0x00FF00u);
    EXPECT_TRUE(IsLit(lamp));
    SetIndicator(lamp, false);
    // Darkened, a lamp looks exactly like one never lit.
    const Shape never;
    EXPECT_EQ(lamp.FillColor, never.FillColor);
    EXPECT_EQ(lamp.BorderColor, never.BorderColor);
    EXPECT_EQ(lamp.FillColor, 0x8000000Fu);
    EXPECT_EQ(lamp.BorderColor, 0u);
    EXPECT_EQ(lamp.WidthTwips, 135);
    EXPECT_EQ(lamp.HeightTwips, 135);
}

TEST(ucStatusLabel, EachStatusShowsItsTextAndColour)
{
    struct Case
    {
        int32_t status;
        std::string text;
        OleColor color;
    };
    // Red sits in the lowest byte of these colours: 0x0000FF is the kColorRed of status 3 and
    // 0xFF0000 the kColorBlue of status 4, as later tests confirm by name.
    const Case cases[] = {
        {0, "Test aborted.", 0x0000FF},
        {1, "Done with test.", 0x0000FF},
        {2, "Select a test from the Tests menu...", 0x00A000},
        {3, "Paused. Press Resume to continue...", 0x0000FF},
        {4, "Running...", 0xFF0000},
        {5, "Done with test.", 0x000000},
        {6, "Test stopped.", 0x0000FF},
    };
    for (const auto& c : cases) {
        // A new label for each case, so a status that set nothing could not pass on what the
        // previous one left behind.
        ucStatusLabel label;
        // Statuses 1 and 5 show this caption, in red and in black; the other five have fixed texts
        // and must ignore it.
        label.SetCaption("Done with test.");
        label.SetStatus(c.status);
        EXPECT_EQ(label.status(), c.status);
        EXPECT_EQ(label.Text(), c.text) << c.status;
        EXPECT_EQ(label.ForeColor(), c.color) << c.status;
    }
}

TEST(ucStatusLabel, CaptionShowsOnlyAtTheNextStatus)
{
    ucStatusLabel label;
    label.SetStatus(4);
    int changes = 0;
    // Hooked up after the first SetStatus, so the counter starts from a label already showing
    // "Running...".
    label.Changed = [&] { ++changes; };
    label.SetCaption("Next Command:  sa:freq 900");
    EXPECT_EQ(label.Text(), "Running...");
    EXPECT_EQ(label.ForeColor(), kColorBlue);
    EXPECT_EQ(changes, 0);
    label.SetStatus(5);
    EXPECT_EQ(label.Text(), "Next Command:  sa:freq 900");
    EXPECT_EQ(label.ForeColor(), kColorBlack);
    // Text and colour both changed, yet the listener is told once per status.
    EXPECT_EQ(changes, 1);
}

TEST(ucStatusLabel, UnknownStatusChangesNothingShownButIsKept)
{
    ucStatusLabel label;
    label.SetStatus(3);
    // The known statuses are 0 to 6, so 7 lies just past the end and -1, below, just before the
    // start. The number is stored, while text and colour stay those of status 3.
    label.SetStatus(7);
    EXPECT_EQ(label.status(), 7);
    EXPECT_EQ(label.Text(), "Paused. Press Resume to continue...");
    EXPECT_EQ(label.ForeColor(), kColorRed);
    label.SetStatus(-1);
    EXPECT_EQ(label.Text(), "Paused. Press Resume to continue...");
}

TEST(ucStatusLabel, ControlIsAlwaysTheLabelsSize)
{
    ucStatusLabel label;
    std::vector<std::string> measured;
    // Stands in for real font metrics: 100 twips a character and a fixed height. The 36 characters
    // of status 2 therefore give 3600, and the 10 of "Running..." give 1000. The font is checked
    // inside, on every measurement.
    label.SetMeasurer([&](const std::string& text, const LabelFont& font) {
        measured.push_back(text);
        EXPECT_TRUE(font.Bold);
        EXPECT_DOUBLE_EQ(font.PointSize, 8.25);
        return SizeTwips{static_cast<int>(text.size()) * 100, 195};
    });
    label.SetStatus(2);
    EXPECT_EQ(label.Size().Width, 3600);
    EXPECT_EQ(label.Size().Height, 195);
    label.SetStatus(4);
    EXPECT_EQ(label.Size().Width, 1000);
    // A resize from outside must not stretch the control; it keeps the width of its current text.
    label.Resize();
    EXPECT_EQ(label.Size().Width, 1000);
    EXPECT_EQ(measured.back(), "Running...");
}

TEST(ucTestRunning, LabelsAndPlaces)
{
    const ucTestRunning control;
    const auto& ind = control.Indicators();
    EXPECT_EQ(ind[0].Label, "Cable Cal");
    EXPECT_EQ(ind[1].Label, "System");
    EXPECT_EQ(ind[2].Label, "Analyzer");
    EXPECT_EQ(ind[3].Label, "Generator");
    for (const auto& i : ind) {
        // Each lamp stands left of its label, on its line.
        EXPECT_EQ(i.LampPlace.Left + 240, i.LabelPlace.Left) << i.Label;
        EXPECT_EQ(i.LampPlace.Top, i.LabelPlace.Top) << i.Label;
        EXPECT_FALSE(IsLit(i.Lamp));
        EXPECT_FALSE(i.Underlined);
    }
    // With the lamp 240 to the left of its label, the Analyzer lamp at 120 puts its label at 360,
    // while the Cable Cal label at 1560 puts its lamp at 1320: two separate columns.
    EXPECT_EQ(ind[2].LampPlace.Left, 120);
    EXPECT_EQ(ind[0].LabelPlace.Left, 1560);
    EXPECT_EQ(ind[1].LabelPlace.Top, 600);
}

TEST(ucTestRunning, TestRunningLightsOneLampAtMost)
{
    struct Case
    {
        int32_t value;
        std::array<bool, 4> lit;  // Cable Cal, System, Analyzer, Generator
    };
    // Values 1 to 4 pick the lamp at index value - 1; 5, 0 and a negative value leave all four
    // dark.
    const Case cases[] = {
        {1, {true, false, false, false}},   {2, {false, true, false, false}},  {3, {false, false, true, false}},
        {4, {false, false, false, true}},   {5, {false, false, false, false}}, {0, {false, false, false, false}},
        {-3, {false, false, false, false}},
    };
    ucTestRunning control;
    // Starts with the Generator lamp lit, so the first row, value 1, already has an old lamp to
    // put out.
    control.SetTestRunning(4);
    for (const auto& c : cases) {
        control.SetTestRunning(c.value);
        for (size_t i = 0; i < 4; ++i) {
            const Shape& lamp = control.Indicators()[i].Lamp;
            EXPECT_EQ(IsLit(lamp), c.lit[i]) << c.value << " lamp " << i;
            EXPECT_EQ(lamp.BorderColor, c.lit[i] ? kColorLampGreen : kColorBlack) << c.value << " lamp " << i;
        }
    }
}

TEST(ucTestRunning, UnderlineMarksTheSelectedTest)
{
    struct Case
    {
        int32_t value;
        std::array<bool, 4> underlined;
    };
    // Unlike SetTestRunning, value 5 marks two labels here, Analyzer and Generator. It comes first
    // so that the row for 1 has to clear both of them.
    const Case cases[] = {
        {5, {false, false, true, true}},   {1, {true, false, false, false}}, {2, {false, true, false, false}},
        {3, {false, false, true, false}},  {4, {false, false, false, true}}, {0, {false, false, false, false}},
        {9, {false, false, false, false}},
    };
    ucTestRunning control;
    for (const auto& c : cases) {
        control.SetUnderline(c.value);
        // The value is kept as given, even 9, which underlines nothing.
        EXPECT_EQ(control.Underline(), c.value);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(control.Indicators()[i].Underlined, c.underlined[i]) << c.value << " label " << i;
    }
}

// A status wider than its room is shown cut short at a word with "…", the whole text as the tool
// tip; the status itself (what the run reported) stays whole. Measured at 100 twips a character,
// the room of 2000 twips holds 20.
TEST(ucStatusLabel, ATextWiderThanItsRoomIsCutShortWithTheWholeTextAsToolTip)
{
    struct Case
    {
        const char* name;
        int maxWidth;
        std::string text;
        std::string shown;
    };
    // The cut mark is one byte and takes up room too, leaving 19 characters of text. "The Signal
    // Generator" is 20 long and would need 21 with the mark, so the cut falls back to "The
    // Signal". "Seventeen chars" and its four blanks would just fit with the mark, but the blanks
    // are dropped all the same.
    const Case cases[] = {
        {"fits", 2000, "Done with test.", "Done with test."},
        {"exactly the room", 2000, "Twenty characters ok", "Twenty characters ok"},
        {"one over, cut at the last word that fits", 2000, "Twenty-one characters", "Twenty-one\x85"},
        {"several words fit", 2000, "The Signal Generator failed on pow", "The Signal\x85"},
        {"blanks before the cut are not shown", 2000, "Seventeen chars    more words", "Seventeen chars\x85"},
        {"a first word wider than the room is cut in it", 2000, std::string(30, 'W') + " x",
         std::string(19, 'W') + "\x85"},
        {"no room given: never cut", 0, std::string(300, 'x'), std::string(300, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ucStatusLabel label;
        label.SetMeasurer([](const std::string& text, const LabelFont&) {
            return SizeTwips{static_cast<int>(text.size()) * 100, 195};
        });
        label.SetMaxWidth(c.maxWidth);
        label.SetCaption(c.text);
        label.SetStatus(1);
        EXPECT_EQ(label.Text(), c.text);
        EXPECT_EQ(label.Shown(), c.shown);
        EXPECT_EQ(label.ToolTip(), c.shown == c.text ? "" : c.text);
        // The control is as wide as the text it shows, mark included, not as the room: "The
        // Signal" with its mark is 11 characters, so 1100 twips.
        EXPECT_EQ(label.Size().Width, static_cast<int>(c.shown.size()) * 100);
        // A maximum of 0 means no limit, so there is no bound to compare with.
        if (c.maxWidth > 0) {
            EXPECT_LE(label.Size().Width, c.maxWidth);
        }
        // The next, short status is shown whole, with no tool tip.
        label.SetStatus(4);
        EXPECT_EQ(label.Shown(), "Running...");
        EXPECT_EQ(label.ToolTip(), "");
    }
}

}  // namespace
}  // namespace quillon
