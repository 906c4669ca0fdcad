/*
 * Builds the program's version texts, with VersionLine joining the package version and the
 * revision label made from kProgramVersion.
 */
#include "state/Version.hpp"

namespace quillon {

namespace {

std::string TwoDigits(int n)
{
    std::string s = std::to_string(n);
    // Pads but never cuts: 3 becomes "03", 123 stays "123".
    if (s.size() < 2)
        s.insert(0, 2 - s.size(), '0');
    return s;
}

}  // namespace

std::string RevisionLabel(const ProgramVersion& v)
{
    std::string out(1, static_cast<char>(v.Major));
    out += '.';
    out += TwoDigits(v.Minor);
    out += '.';
    out += TwoDigits(v.Revision);
    return out;
}

std::string ProgramRevision()
{
    return RevisionLabel(kProgramVersion);
}

std::string PackageVersion()
{
    return QUILLON_VERSION;
}

std::string VersionLine()
{
    return std::string(kProductName) + " " + PackageVersion() + " (revision " + ProgramRevision() + ")";
}

}  // namespace quillon
