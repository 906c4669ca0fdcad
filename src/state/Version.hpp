#pragma once
// The program's own version information: revision and the names shown in the About box.
#include <string>

namespace quillon {

// The major number is the character code of a revision letter (67 is "C").
struct ProgramVersion
{
    int Major = 0;
    int Minor = 0;
    int Revision = 0;
};

// This build of the program: revision A.01.00.
inline constexpr ProgramVersion kProgramVersion{'A', 1, 0};

inline constexpr const char* kCompanyName = "The Quillon authors";
inline constexpr const char* kProductName = "Quillon";
inline constexpr const char* kCopyrightNotice = "Copyright (c) the Quillon authors";

// "C.03.04" for 67.3.4: the letter, then minor and revision with at least two digits.
std::string RevisionLabel(const ProgramVersion& v);
// The revision of this build.
std::string ProgramRevision();

}  // namespace quillon
