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

// This build of the program, from the build's one version (CMakeLists.txt's project version): its
// major number 1 is the letter A, so version 1.1.0 is revision A.01.00.
#if !defined(QUILLON_VERSION_MAJOR) || !defined(QUILLON_VERSION_MINOR) || !defined(QUILLON_VERSION_PATCH)
#error "the build gives the program's version (QUILLON_VERSION_MAJOR, _MINOR, _PATCH)"
#endif
static_assert(QUILLON_VERSION_MAJOR >= 1 && QUILLON_VERSION_MAJOR <= 26, "the major version names a letter A to Z");
inline constexpr ProgramVersion kProgramVersion{'A' - 1 + QUILLON_VERSION_MAJOR, QUILLON_VERSION_MINOR,
                                                QUILLON_VERSION_PATCH};

inline constexpr const char* kCompanyName = "The Quillon authors";
inline constexpr const char* kProductName = "Quillon";
inline constexpr const char* kCopyrightNotice = "Copyright (c) the Quillon authors";

// "C.03.04" for 67.3.4: the letter, then minor and revision with at least two digits.
std::string RevisionLabel(const ProgramVersion& v);
// The revision of this build.
std::string ProgramRevision();
// The version of this build as its package gives it ("1.1.0").
std::string PackageVersion();
// What `quillon --version` prints: "Quillon 1.1.0 (revision A.01.00)".
std::string VersionLine();

}  // namespace quillon
