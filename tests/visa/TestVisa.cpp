// VISA libraries for the tests of how the program chooses its library, each built as libvisa.so in
// a folder of its own (tests/CMakeLists.txt):
//   QUILLON_TEST_VISA_PROXY            a complete VISA library that is not the simulated bench: every
//                                      call goes on to the simulated bench it links, whose mark it
//                                      therefore reaches only through that dependency;
//   QUILLON_TEST_VISA_MISSING_SYMBOL   its viOpenDefaultRM needs a symbol no library defines, so the
//                                      loader refuses it;
//   QUILLON_TEST_VISA_MISSING_FUNCTION it loads, but has no viVQueryf.
#include <dlfcn.h>

#include <cstdarg>

#include "bus/VisaTypes.hpp"

using namespace quillon::visa;

#define TEST_VISA_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(QUILLON_TEST_VISA_PROXY)

namespace {

template <class F>
F Next(const char* name)
{
    // The simulated bench is loaded already, as this library's dependency; this finds it.
    static void* const bench = ::dlopen(QUILLON_SIMVISA_PATH, RTLD_NOW | RTLD_LOCAL);
    return reinterpret_cast<F>(::dlsym(bench, name));
}

}  // namespace

TEST_VISA_EXPORT ViStatus viOpenDefaultRM(ViSession* vi)
{
    return Next<PFN_viOpenDefaultRM>("viOpenDefaultRM")(vi);
}
TEST_VISA_EXPORT ViStatus viFindRsrc(ViSession s, const char* expr, ViFindList* list, ViUInt32* count, char* desc)
{
    return Next<PFN_viFindRsrc>("viFindRsrc")(s, expr, list, count, desc);
}
TEST_VISA_EXPORT ViStatus viFindNext(ViFindList list, char* desc)
{
    return Next<PFN_viFindNext>("viFindNext")(list, desc);
}
TEST_VISA_EXPORT ViStatus viOpen(ViSession s, const char* name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi)
{
    return Next<PFN_viOpen>("viOpen")(s, name, mode, timeout, vi);
}
TEST_VISA_EXPORT ViStatus viClose(ViObject vi)
{
    return Next<PFN_viClose>("viClose")(vi);
}
TEST_VISA_EXPORT ViStatus viGetAttribute(ViObject vi, ViAttr attr, void* state)
{
    return Next<PFN_viGetAttribute>("viGetAttribute")(vi, attr, state);
}
TEST_VISA_EXPORT ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value)
{
    return Next<PFN_viSetAttribute>("viSetAttribute")(vi, attr, value);
}
TEST_VISA_EXPORT ViStatus viStatusDesc(ViObject vi, ViStatus status, char* desc)
{
    return Next<PFN_viStatusDesc>("viStatusDesc")(vi, status, desc);
}
TEST_VISA_EXPORT ViStatus viClear(ViSession vi)
{
    return Next<PFN_viClear>("viClear")(vi);
}
TEST_VISA_EXPORT ViStatus viVPrintf(ViSession vi, const char* fmt, va_list ap)
{
    return Next<PFN_viVPrintf>("viVPrintf")(vi, fmt, ap);
}
TEST_VISA_EXPORT ViStatus viVQueryf(ViSession vi, const char* wfmt, const char* rfmt, va_list ap)
{
    return Next<PFN_viVQueryf>("viVQueryf")(vi, wfmt, rfmt, ap);
}

#else

namespace {
constexpr ViStatus kNotHere = static_cast<ViStatus>(0xBFFF0011);  // VI_ERROR_RSRC_NFOUND
}

#if defined(QUILLON_TEST_VISA_MISSING_SYMBOL)
// Defined by no library: a loader that binds every symbol at load time refuses this library.
extern "C" int quillon_test_visa_absent_function();
TEST_VISA_EXPORT ViStatus viOpenDefaultRM(ViSession* vi)
{
    *vi = static_cast<ViSession>(quillon_test_visa_absent_function());
    return 0;
}
#else
TEST_VISA_EXPORT ViStatus viOpenDefaultRM(ViSession*)
{
    return kNotHere;
}
#endif
TEST_VISA_EXPORT ViStatus viFindRsrc(ViSession, const char*, ViFindList*, ViUInt32*, char*)
{
    return kNotHere;
}
TEST_VISA_EXPORT ViStatus viFindNext(ViFindList, char*)
{
    return kNotHere;
}
TEST_VISA_EXPORT ViStatus viOpen(ViSession, const char*, ViAccessMode, ViUInt32, ViSession*)
{
    return kNotHere;
}
TEST_VISA_EXPORT ViStatus viClose(ViObject)
{
    return 0;
}
TEST_VISA_EXPORT ViStatus viGetAttribute(ViObject, ViAttr, void*)
{
    return kNotHere;
}
TEST_VISA_EXPORT ViStatus viSetAttribute(ViObject, ViAttr, ViAttrState)
{
    return kNotHere;
}
TEST_VISA_EXPORT ViStatus viStatusDesc(ViObject, ViStatus, char* desc)
{
    desc[0] = '\0';
    return 0;
}
TEST_VISA_EXPORT ViStatus viClear(ViSession)
{
    return kNotHere;
}
TEST_VISA_EXPORT ViStatus viVPrintf(ViSession, const char*, va_list)
{
    return kNotHere;
}
#if !defined(QUILLON_TEST_VISA_MISSING_FUNCTION)
TEST_VISA_EXPORT ViStatus viVQueryf(ViSession, const char*, const char*, va_list)
{
    return kNotHere;
}
#endif

#endif
