// Sequence files: the parser on any text, and round trips through the writers: the lines written
// for a parsed sequence, and the file written to disk, read back equal.
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "common/Text.hpp"
#include "data/FileFaults.hpp"
#include "data/SequenceFile.hpp"

using namespace quillon;

namespace {

void ExpectSame(const SequenceFileData& a, const SequenceFileData& b, const char* how)
{
    if (a.TestSet != b.TestSet || a.Descr != b.Descr || a.Tests != b.Tests)
        fuzz::Broken(std::string("a sequence file does not read back equal ") + how);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFolder appDir;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto parsed = ParseSequenceFile(SplitLines(text), error);
    if (!parsed) {
        if (error.empty())
            fuzz::Broken("a sequence file refused without a reason");
        return 0;
    }
    parsed->Number = "007";
    // The writer puts the description on one line (a bare CR becomes a blank) and the reader trims
    // it: that is what reads back.
    SequenceFileData want = *parsed;
    want.Descr = TrimSpaces(OneLine(parsed->Descr));
    auto again = ParseSequenceFile(SplitLines(JoinLinesCrLf(SequenceFileLines(*parsed))), error);
    if (!again)
        fuzz::Broken("the lines written for a parsed sequence do not parse: " + error);
    ExpectSame(want, *again, "from its lines");

    fuzz::FuzzPlatform platform;
    appDir.Empty();
    if (!WriteSequence(appDir.Path(), "Sequence007", *parsed, platform))
        fuzz::Broken("a parsed sequence cannot be written");
    const auto read = ReadSequenceFile(appDir.Path(), "007", platform);
    if (!read)
        fuzz::Broken("a written sequence cannot be read");
    ExpectSame(want, *read, "from its file");
    return 0;
}
