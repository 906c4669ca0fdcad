#pragma once
// The About box (frmAbout): three pages, each built afresh from the state of the moment it is chosen.
#include <string>

#include "state/AppState.hpp"

namespace quillon {

class frmAbout
{
public:
    enum Page { License, Copyright, Gpib };

    explicit frmAbout(const AppState& state) : state_(state) {}

    // Caption, then the licence page.
    void Load();
    // A click on one of the option buttons.
    void Select(Page page);

    std::string Caption;
    std::string lblHeading = "Verification of radio Test Sets on the GPIB bench";
    std::string lblTitle = "Quillon Program";
    Page Selected = License;
    std::string txtLicense;

private:
    const AppState& state_;
};

// The pages' texts.
std::string LicensePageText(const AppState& state);
std::string CopyrightPageText();
std::string GpibPageText(const AppState& state);

}  // namespace quillon
