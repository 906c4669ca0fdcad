#include "app/About.hpp"

#include <algorithm>

#include "common/Files.hpp"
#include "common/Text.hpp"
#include "state/Version.hpp"

namespace quillon {

void frmAbout::Load()
{
    Caption = std::string("About ") + kProductName;
    Select(License);
}

void frmAbout::Select(Page page)
{
    Selected = page;
    switch (page) {
        case License:
            txtLicense = LicensePageText(state_);
            break;
        case Copyright:
            txtLicense = CopyrightPageText();
            break;
        case Gpib:
            txtLicense = GpibPageText(state_);
            break;
    }
}

std::string LicensePageText(const AppState& state)
{
    const std::string path = JoinPath(state.AppDir, "license.txt");
    std::string error;
    const auto text = ReadWholeFile(path, &error);
    // A failed read becomes the page text itself, giving the path and the reason.
    if (!text)
        return "\r\nThe licence text could not be shown: the file " + path + " could not be read (" + error + ").";
    return "\r\n" + *text;
}

std::string CopyrightPageText()
{
    std::string t = "\r\n";
    t += "Company:\t\t";
    t += kCompanyName;
    t += "\r\nApplication:\t";
    t += kProductName;
    t += "\r\nRevision:\t\t" + ProgramRevision();
    t += "\r\nCopyright Notice:\t";
    t += kCopyrightNotice;
    return t;
}

std::string GpibPageText(const AppState& state)
{
    std::string t = "\r\nDevices on GPIB\r\n\r\n";
    if (state.NoBusFlag) {
        t += "*No bus scan could take place: no usable VISA library was found.\r\n\r\n";
    } else {
        const size_t shown = std::min(state.GpibDeviceCount, state.GpibDeviceList.size());
        for (size_t i = 0; i < shown; ++i) {
            const GpibDevice& d = state.GpibDeviceList[i];
            t += "*Device Number:**" + std::to_string(i + 1) + "\r\n";
            t += "*Device Address:**" + std::to_string(d.Address) + "\r\n";
            t += "*Interface Port:**" + d.InterfacePort + "\r\n";
            t += std::string("*Device Used:**") + (d.Used ? "Yes" : "No") + "\r\n\r\n";
        }
    }
    const VisaLibraryInfoT& v = state.VisaLibraryInfo;
    t += "VISA Library Information\r\n\r\n";
    t += "*VISA Library Path:\t\t" + v.Path + "\r\n";
    t += "*VISA Library Manufacturer:\t" + v.Manufacturer + "\r\n";
    t += "*VISA Library ProductVersion:\t" + v.ProductVersion + "\r\n";
    t += "*VISA Library Product Name:\t" + v.ProductName + "\r\n";
    if (!state.Station.empty()) {
        t += "\r\nBench\r\n\r\n";
        t += "*Bench Name:\t\t" + state.Station + "\r\n";
        t += "*Named By:\t\t" + state.StationFrom + "\r\n";
    }
    if (!state.ResultsDbWhere.empty()) {
        t += "\r\nResults Database\r\n\r\n";
        t += "*Results Recorded In:\t" + state.ResultsDbWhere + "\r\n";
        t += "*Results Queued:\t\t" + std::to_string(state.ResultsDbQueued) +
             (state.ResultsDbQueued > 0 ? " (waiting for the database to take them)" : "") + "\r\n";
    }
    return ReplaceAll(t, "*", "\t");
}

}  // namespace quillon
