// The program's VISA binding over real files: the simulated bench, a library that is missing and
// one that lacks the VISA functions; and the order in which Load() looks for a library.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SimApi.hpp"
#include "TempDir.hpp"
#include "bus/Visa.hpp"

namespace quillon::testing {
namespace {

using namespace quillon::visa;

// Sets or clears QUILLON_VISA_LIBRARY for one test and restores it afterwards.
class VisaEnv
{
public:
    explicit VisaEnv(const char* value)
    {
        if (const char* old = std::getenv("QUILLON_VISA_LIBRARY"))
            saved_ = old;
        had_ = std::getenv("QUILLON_VISA_LIBRARY") != nullptr;
        if (value != nullptr)
            ::setenv("QUILLON_VISA_LIBRARY", value, 1);
        else
            ::unsetenv("QUILLON_VISA_LIBRARY");
    }
    ~VisaEnv()
    {
        if (had_)
            ::setenv("QUILLON_VISA_LIBRARY", saved_.c_str(), 1);
        else
            ::unsetenv("QUILLON_VISA_LIBRARY");
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST(VisaBinding, LoadsTheSimulatedBenchWithEveryFunction)
{
    auto r = VisaLibrary::LoadFrom(QUILLON_SIMVISA_PATH);
    ASSERT_TRUE(r.library) << r.error;
    EXPECT_EQ(r.failure, LoadFailure::None);
    char* real = ::realpath(QUILLON_SIMVISA_PATH, nullptr);
    EXPECT_EQ(r.library->Path(), real);
    std::free(real);
    ASSERT_TRUE(sim::LoadBench(std::string(QUILLON_BENCH_DIR) + "/default.yaml"));
    Handle rm;
    ASSERT_EQ(r.library->viOpenDefaultRM(rm.Out()), VI_SUCCESS);
    rm.Reset(r.library.get(), rm.Get());
    Handle vi;
    ASSERT_EQ(r.library->viOpen(rm.Get(), "GPIB0::19::INSTR", 0, 0, vi.Out()), VI_SUCCESS);
    vi.Reset(r.library.get(), vi.Get());
    std::string reply;
    ASSERT_EQ(r.library->QueryLine(vi.Get(), "*idn?", reply, 512), VI_SUCCESS);
    EXPECT_EQ(reply, "Simulated Bench Inc.,QSG3000,MY41230456,C.04.02\n");
    // A reply longer than the buffer is cut at the buffer's size.
    ASSERT_EQ(r.library->QueryLine(vi.Get(), "*idn?", reply, 9), VI_SUCCESS);
    EXPECT_EQ(reply, "Simulated");
}

// The simulated bench is known by the mark it holds itself: a complete VISA library that only
// reaches the simulated bench through a library it depends on is not the simulated bench. (A copy
// of it under another name is tried by the real executable, BenchChoiceTest: a second copy in this
// process, which links the simulated bench, would define its globals twice.)
TEST(VisaBinding, TheSimulatedBenchIsKnownByItsOwnMark)
{
    struct Case
    {
        std::string file;
        bool simulated;
    };
    const Case cases[] = {
        {QUILLON_SIMVISA_PATH, true},
        {std::string(QUILLON_TEST_VISA_DIR) + "/proxy/libvisa.so", false},
    };
    for (const Case& c : cases) {
        auto r = VisaLibrary::LoadFrom(c.file);
        ASSERT_TRUE(r.library) << c.file << ": " << r.error;
        EXPECT_EQ(r.library->Simulated(), c.simulated) << c.file;
    }
}

TEST(VisaBinding, AMissingLibraryIsReportedAsNotFound)
{
    TempDir dir;
    for (const std::string& file : {dir / "libvisa-nowhere.so", std::string("libquillon-no-such-visa.so")}) {
        auto r = VisaLibrary::LoadFrom(file);
        EXPECT_FALSE(r.library) << file;
        EXPECT_EQ(r.failure, LoadFailure::NotFound) << file;
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(VisaBinding, AFileThatIsNoLibraryIsALoadError)
{
    TempDir dir;
    dir.Write("libbroken.so", "this is not an ELF file\n");
    auto r = VisaLibrary::LoadFrom(dir / "libbroken.so");
    EXPECT_FALSE(r.library);
    EXPECT_EQ(r.failure, LoadFailure::LoadError);
}

TEST(VisaBinding, ALibraryWithoutTheVisaFunctionsNamesTheMissingOne)
{
    // Any shared library of the system that is not VISA will do: zlib is always there.
    auto r = VisaLibrary::LoadFrom("libz.so.1");
    EXPECT_FALSE(r.library);
    EXPECT_EQ(r.failure, LoadFailure::MissingFunction);
    EXPECT_EQ(r.error, "viOpenDefaultRM");
}

TEST(VisaBinding, QuillonVisaLibraryIsTheOnlyCandidateWhenSet)
{
    {
        VisaEnv env(QUILLON_SIMVISA_PATH);
        EXPECT_EQ(VisaLibrary::Candidates(), std::vector<std::string>{QUILLON_SIMVISA_PATH});
        auto r = VisaLibrary::Load();
        ASSERT_TRUE(r.library) << r.error;
    }
    {
        TempDir dir;
        VisaEnv env((dir / "libvisa.so").c_str());
        auto r = VisaLibrary::Load();
        EXPECT_FALSE(r.library) << "a named library that is missing is not replaced by another one";
        EXPECT_EQ(r.failure, LoadFailure::NotFound);
        EXPECT_NE(r.error.find(dir / "libvisa.so"), std::string::npos) << r.error;
    }
    {
        VisaEnv env("libz.so.1");
        auto r = VisaLibrary::Load();
        EXPECT_FALSE(r.library);
        EXPECT_EQ(r.failure, LoadFailure::MissingFunction);
    }
}

TEST(VisaBinding, WithoutQuillonVisaLibraryTheUsualLibrariesComeFirstAndTheBenchLast)
{
    VisaEnv env(nullptr);
    const auto c = VisaLibrary::Candidates();
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[0], "libvisa.so");
    EXPECT_EQ(c[1], "libvisa.so.7");
    EXPECT_EQ(c.back(), "libquillon-simvisa.so");
    size_t firstBench = c.size();
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i].find("libquillon-simvisa.so") != std::string::npos) {
            firstBench = i;
            break;
        }
    for (size_t i = 0; i < firstBench; ++i)
        EXPECT_NE(c[i].find("libvisa.so"), std::string::npos) << c[i];
    // Whatever is found, Load() gives a usable library here: a real VISA or the bench.
    auto r = VisaLibrary::Load();
    EXPECT_TRUE(r.library) << r.error;
}

}  // namespace
}  // namespace quillon::testing
