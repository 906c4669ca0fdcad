#pragma once
// The run window (frmRun): its menus, what it offers when it opens for a test or a sequence, Show
// Script, Add Comment, Back, Exit, Help, the splitter between result box and log box. The run
// itself and its buttons are RunControl; this class holds one and adds the window around it.
#include <array>
#include <functional>
#include <string>

#include "controls/Navigator.hpp"
#include "platform/Platform.hpp"
#include "results/Printer.hpp"
#include "run/RunControl.hpp"
#include "state/AppState.hpp"

namespace quillon {

class frmRun
{
public:
    static constexpr int kWidthTwips = 11910;
    static constexpr int kHeightTwips = 8670;
    static constexpr const char* kAddCommentPrompt =
        "Enter your comments about the test or sequence. (The comments will persist after the test or sequence is "
        "run. Clicking Cancel will clear the comments.)";
    static constexpr int kMinResultBoxTwips = 900;
    static constexpr int kMaxResultBoxTwips = 5100;
    // The status line's left edge and the "Measurements:" caption's, on the same row: the status
    // shows no wider than the room between them, less a gap, and is cut short with "…" beyond it.
    static constexpr int kStatusLeftTwips = 360;
    static constexpr int kMeasurementsLeftTwips = 6360;
    static constexpr int kStatusMaxWidthTwips = kMeasurementsLeftTwips - kStatusLeftTwips - 120;

    enum class Pointer { Default, SizeNS };

    frmRun(AppState& state, Platform& platform, RunBus& bus, Navigator& navigator);

    // The run driver, its buttons, lamps, labels, boxes, saver and logger.
    RunControl Run;

    std::string Caption;
    Shape shpPrintAll;
    Shape shpPrinting;  // ucPrinter1's face
    // Prints reports, scripts and the log; PrintText hands it its texts.
    ucPrinter ucPrinter1;

    // File menu (Save All and Save Current are Run.Saving's, Print All and Print Current Run's).
    MenuItemState mnuComment{"&Add Comment"};
    MenuItemState mnuBack{"&Back to Task Selector"};
    MenuItemState mnuExit{"E&xit"};
    // Tests menu.
    MenuItemState mnuRunAnlTest{"Run &Analyzer Only"};
    MenuItemState mnuRunGenTest{"Run &Generator Only"};
    MenuItemState mnuRunBoth{"Run &Both Tests"};
    MenuItemState mnuCableCal{"Run &Cable Calibration"};
    std::array<MenuItemState, 2> mnuRunCal{{{"Run &General Calibration"}, {"Run &Custom Channel Calibration"}}};
    MenuItemState mnuRunSysTest{"Run &System Test"};
    MenuItemState mnuShowScript{"S&how Script"};
    std::array<MenuItemState, 5> mnuShowTest{{{"&Analyzer Test"},
                                              {"&Generator Test"},
                                              {"G&eneral Cable Calibration"},
                                              {"&Custom Cable Calibration"},
                                              {"&System Test"}}};
    // Log menu (On/Off and Clear are Run.Log's); Print prints the log as shown.
    MenuItemState mnuPrint{"&Print"};
    // Help menu.
    MenuItemState mnuContents{"&Contents"};
    MenuItemState mnuAbout{"&About"};

    // The pointer shown over the window background (the splitter strip shows the sizing pointer).
    Pointer BackgroundPointer = Pointer::Default;
    // Set once Back or Exit has closed the window; the view then goes.
    bool Closed = false;

    // Opening for RunMode "Run" (TestNumber) or "Run Seq" (CurrentSequence).
    void Open();

    // File menu.
    void EnableSaveAll();
    void SaveCurrentResults();
    void EnablePrintAll();
    void PrintCurrentResults();
    void AddComment();
    void Back();
    void Exit();
    // Tests menu: the run commands (each ignored while its item is disabled) and Show Script item
    // k (0 to 4).
    void RunAnalyzerOnly();
    void RunGeneratorOnly();
    void RunBothTests();
    void RunGeneralCalibration();
    void RunCustomChannelCalibration();
    void RunSystemTest();
    void ShowScript(int k);
    // Log menu.
    void LogOnOff();
    void LogClear();
    // The Log menu's Print: the pass/fail log as shown.
    void LogPrint();
    // Help menu.
    void HelpContents();
    void HelpAbout();
    // The hidden label lblErrMsg.
    void ErrMsgClicked();

    // Mouse on the window background, y in twips from the top of the window's client area.
    void MouseMove(int yTwips, bool leftHeld);
    void MousePress(int yTwips, bool left);

    // Prints a text as one job; bound to ucPrinter1 (tests may bind their own).
    std::function<void(const std::string& text)> PrintText;
    // Called after every change of what the window shows (also the run's own changes).
    std::function<void()> Changed;

private:
    // The splitter strip: from 210 to 90 twips above the log box's top, both ends excluded.
    bool InSplitter(int yTwips) const;
    bool OpenSequence();
    bool TestsItemOn(const MenuItemState& item) const;
    void DisableRunCommands();
    void Leave();
    void Render();

    AppState& state_;
    Platform& platform_;
    RunBus& bus_;
    Navigator& navigator_;
    bool dragging_ = false;
};

// The run window's hidden switch (lblErrMsg): inverts AllErrorMessages and gives the label's new
// caption, "All error messages enabled" or empty text.
std::string ToggleAllErrorMessages(AppState& state);
inline constexpr const char* kErrMsgToolTip = "Click here to enable all error messages.";

}  // namespace quillon
