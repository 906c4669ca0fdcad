// Test files: the parser on any text, and round trips through the writers: the lines written for a
// parsed test, and the file the editor's Save writes, read back equal.
// Input: a test file; its first line also serves as the description the editor is given.
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "common/Text.hpp"
#include "data/FileFaults.hpp"
#include "data/TestFile.hpp"

using namespace quillon;

namespace {

void ExpectSame(const TestFileData& a, const TestFileData& b, const char* how)
{
    bool same = a.Script == b.Script && a.SeqSetup == b.SeqSetup && a.TestSet == b.TestSet && a.Band == b.Band &&
                a.Descr == b.Descr && a.Records.size() == b.Records.size();
    for (size_t i = 0; same && i < a.Records.size(); ++i)
        same = a.Records[i].Offset == b.Records[i].Offset && a.Records[i].Channel == b.Records[i].Channel &&
               a.Records[i].CalFactor == b.Records[i].CalFactor;
    if (!same)
        fuzz::Broken(std::string("a test file does not read back equal ") + how);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzz::ScratchFolder appDir;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto lines = SplitLines(text);
    std::string error;
    auto parsed = ParseTestFile(lines, error);
    if (!parsed) {
        if (error.empty())
            fuzz::Broken("a test file refused without a reason");
        return 0;
    }
    parsed->Number = "512";
    // The writer puts the description on one line (a bare CR becomes a blank) and the reader trims
    // it: that is what reads back.
    TestFileData want = *parsed;
    want.Descr = TrimSpaces(OneLine(parsed->Descr));
    const auto written = TestFileLines(*parsed);
    auto again = ParseTestFile(SplitLines(JoinLinesCrLf(written)), error);
    if (!again)
        fuzz::Broken("the lines written for a parsed test file do not parse: " + error);
    ExpectSame(want, *again, "from its lines");

    // Through the file system, as the program writes and reads it.
    fuzz::FuzzPlatform platform;
    appDir.Empty();
    if (!WriteTestFile(appDir.Path(), *parsed, platform))
        fuzz::Broken("a parsed test file cannot be written");
    const auto read = ReadTestFile(appDir.Path(), "512", platform);
    if (!read)
        fuzz::Broken("a written test file cannot be read");
    ExpectSame(want, *read, "from its file");

    // The editor's Save with the test's channels and any description text.
    const std::string descr = lines.empty() ? std::string() : lines[0];
    const TestFileData made =
        MakeTestFile("513", parsed->Script, parsed->TestSet, parsed->Band, descr, parsed->Channels());
    if (!parsed->Channels().empty()) {
        auto saved = ParseTestFile(SplitLines(JoinLinesCrLf(TestFileLines(made))), error);
        if (!saved)
            fuzz::Broken("a test the editor saves does not parse: " + error);
        TestFileData wantSaved = made;
        wantSaved.Descr = TrimSpaces(made.Descr);
        ExpectSame(wantSaved, *saved, "after the editor's Save");
    }
    return 0;
}
