// quillon-pack: packs the files of one folder into a .cng archive that Quillon unpacks at its first
// start. Usage:
//   quillon-pack OUTPUT.cng FOLDER [SUFFIX]
// Every regular file of FOLDER (not its subfolders) whose name ends with SUFFIX (compared without
// regard to case; all files when SUFFIX is left out) becomes one member, in ascending name order so
// that the same folder always gives the same archive.
// The archive layout is the one start-up reads (app/ArchiveFormat.hpp).
#include <cstdio>
#include <string>
#include <vector>

#include "app/ArchiveFormat.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace {

void Complain(const std::string& text)
{
    std::fputs(("quillon-pack: " + text + "\n").c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        Complain("usage: quillon-pack OUTPUT.cng FOLDER [SUFFIX]");
        return 2;
    }
    const std::string output = argv[1];
    const std::string folder = argv[2];
    const std::string suffix = argc == 4 ? argv[3] : "";

    if (!quillon::FolderExists(folder)) {
        Complain("no folder " + folder);
        return 1;
    }
    std::vector<std::string> names;
    for (const std::string& name : quillon::ListFolder(folder)) {
        if (quillon::EndsWith(quillon::ToLowerAscii(name), quillon::ToLowerAscii(suffix)))
            names.push_back(name);
    }
    std::vector<quillon::ArchiveMember> members;
    for (const std::string& name : names) {
        std::string error;
        auto data = quillon::ReadWholeFile(quillon::JoinPath(folder, name), &error);
        if (!data) {
            Complain("cannot read " + name + ": " + error);
            return 1;
        }
        members.push_back({name, std::move(*data)});
    }
    std::string archive;
    std::string error;
    if (!quillon::WriteArchive(members, archive, error)) {
        Complain(folder + ": " + error);
        return 1;
    }

    const auto written = quillon::WriteFileAtomic(output, archive);
    if (!written) {
        Complain("cannot write " + output + ": " + written.error);
        return 1;
    }
    return 0;
}
