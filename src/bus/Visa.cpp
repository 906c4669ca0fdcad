#include "bus/Visa.hpp"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace quillon::visa {

namespace {

// Further places a VISA installation puts its library on Linux. One list, kept here.
const char* const kUsualNames[] = {"libvisa.so", "libvisa.so.7"};
const char* const kUsualFolders[] = {"/usr/local/vxipnp/linux/lib64", "/usr/local/vxipnp/linux/lib", "/usr/lib64",
                                     "/usr/local/lib"};
const char* const kSimulatedBench = "libquillon-simvisa.so";

// stat follows symbolic links, so a link to a library file counts as a file, while a folder of
// that name does not.
bool IsFile(const std::string& p)
{
    struct stat st
    {
    };
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ExecutableFolder()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating NUL, so the length has to come from n.
    std::string p(buf, static_cast<size_t>(n));
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// The library function takes a va_list, which can't be built from plain arguments directly; this
// variadic step makes one.
ViStatus CallPrintf(PFN_viVPrintf fn, ViSession vi, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const ViStatus st = fn(vi, fmt, ap);
    va_end(ap);
    return st;
}

ViStatus CallQueryf(PFN_viVQueryf fn, ViSession vi, const char* wfmt, const char* rfmt, ...)
{
    va_list ap;
    va_start(ap, rfmt);
    const ViStatus st = fn(vi, wfmt, rfmt, ap);
    va_end(ap);
    return st;
}

// The simulated bench's mark, found in the loaded object itself: dlsym also searches the libraries
// an object depends on, and a VISA library that merely links the simulated bench is not it.
bool HoldsSimulatedBenchMark(void* handle, link_map* map)
{
    void* mark = ::dlsym(handle, kSimulatedBenchSymbol);
    if (mark == nullptr || map == nullptr)
        return false;
    Dl_info info{};
    link_map* owner = nullptr;
    if (::dladdr1(mark, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != map)
        return false;
    // Its text is compared only when the symbol is as large as the text, so nothing beyond it is read.
    void* entry = nullptr;
    if (::dladdr1(mark, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr)
        return false;
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    const size_t size = std::strlen(kSimulatedBenchSymbol) + 1;
    return symbol->st_size == size && std::memcmp(mark, kSimulatedBenchSymbol, size) == 0;
}

}  // namespace

VisaLibrary::~VisaLibrary()
{
    // The library stays mapped: sessions of a VISA library may own threads or atexit handlers,
    // and unmapping it under them is a classic crash at exit.
}

std::vector<std::string> VisaLibrary::Candidates()
{
    std::vector<std::string> out;
    if (const char* env = std::getenv("QUILLON_VISA_LIBRARY"); env != nullptr && *env != '\0') {
        out.emplace_back(env);
        return out;
    }
    for (const char* n : kUsualNames)
        out.emplace_back(n);
    for (const char* f : kUsualFolders)
        for (const char* n : kUsualNames)
            out.push_back(std::string(f) + "/" + n);
    const std::string exe = ExecutableFolder();
    if (!exe.empty()) {
        out.push_back(exe + "/" + kSimulatedBench);
        out.push_back(exe + "/sim/" + kSimulatedBench);
        out.push_back(exe + "/../sim/" + kSimulatedBench);
        // The package's own library folder (/usr/bin/quillon finds /usr/lib/quillon/sim).
        out.push_back(exe + "/../lib/quillon/sim/" + kSimulatedBench);
        out.push_back(exe + "/../lib/" + kSimulatedBench);
        out.push_back(exe + "/../lib/x86_64-linux-gnu/" + kSimulatedBench);
    }
    out.emplace_back(kSimulatedBench);
    return out;
}

LoadResult VisaLibrary::Load()
{
    const auto candidates = Candidates();
    const bool explicitChoice = std::getenv("QUILLON_VISA_LIBRARY") != nullptr && candidates.size() == 1;
    for (const auto& c : candidates) {
        // A path that names no file is simply not there; a bare name is left to the loader.
        if (c.find('/') != std::string::npos && !IsFile(c)) {
            if (explicitChoice)
                return {nullptr, LoadFailure::NotFound, c + ": no such file", c};
            continue;
        }
        LoadResult r = LoadFrom(c);
        // A library that is there decides, whether it loads or not: a broken VISA installation must
        // never give way to another library, least of all to the simulated bench.
        if (r.library || explicitChoice || r.failure != LoadFailure::NotFound)
            return r;
    }
    return {nullptr, LoadFailure::NotFound, "no VISA library was found", {}};
}

LoadResult VisaLibrary::LoadFrom(const std::string& file)
{
    ::dlerror();
    void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* err = ::dlerror();
        std::string text = err != nullptr ? err : "cannot load " + file;
        // Only the file itself missing is "not found"; a library that is there but needs another
        // one that is missing names that other one, and is a load error.
        const bool missing = text == file + ": cannot open shared object file: No such file or directory";
        return {nullptr, missing ? LoadFailure::NotFound : LoadFailure::LoadError, text, file};
    }
    std::shared_ptr<VisaLibrary> lib(new VisaLibrary());
    lib->handle_ = h;
    link_map* map = nullptr;
    if (::dlinfo(h, RTLD_DI_LINKMAP, &map) != 0)
        map = nullptr;
    if (map != nullptr && map->l_name != nullptr && *map->l_name)
        lib->path_ = map->l_name;
    else
        lib->path_ = file;
    if (char* real = ::realpath(lib->path_.c_str(), nullptr)) {
        lib->path_ = real;
        std::free(real);
    }
    struct Entry
    {
        const char* name;
        void** slot;
    };
    const Entry entries[] = {
        {"viOpenDefaultRM", reinterpret_cast<void**>(&lib->viOpenDefaultRM)},
        {"viFindRsrc", reinterpret_cast<void**>(&lib->viFindRsrc)},
        {"viFindNext", reinterpret_cast<void**>(&lib->viFindNext)},
        {"viOpen", reinterpret_cast<void**>(&lib->viOpen)},
        {"viClose", reinterpret_cast<void**>(&lib->viClose)},
        {"viGetAttribute", reinterpret_cast<void**>(&lib->viGetAttribute)},
        {"viSetAttribute", reinterpret_cast<void**>(&lib->viSetAttribute)},
        {"viStatusDesc", reinterpret_cast<void**>(&lib->viStatusDesc)},
        {"viClear", reinterpret_cast<void**>(&lib->viClear)},
        {"viVPrintf", reinterpret_cast<void**>(&lib->viVPrintf)},
        {"viVQueryf", reinterpret_cast<void**>(&lib->viVQueryf)},
    };
    for (const auto& e : entries) {
        void* sym = ::dlsym(h, e.name);
        if (sym == nullptr) {
            const std::string where = lib->path_;
            ::dlclose(h);
            lib->handle_ = nullptr;
            return {nullptr, LoadFailure::MissingFunction, e.name, where};
        }
        *e.slot = sym;
    }
    lib->simulated_ = HoldsSimulatedBenchMark(h, map);
    if (lib->simulated_) {
        lib->replayDivergence_ = reinterpret_cast<const char* (*)()>(::dlsym(h, "quillon_replay_divergence"));
        lib->replayRemaining_ = reinterpret_cast<int (*)()>(::dlsym(h, "quillon_replay_remaining"));
    }
    return {lib, LoadFailure::None, {}, {}};
}

std::string UnusableLibraryText(const LoadResult& result)
{
    const std::string reason = result.failure == LoadFailure::MissingFunction
                                   ? "it has no function " + result.error + ", which Quillon calls"
                                   : "the loader refused it: " + result.error;
    return "The VISA library " + result.file + " cannot be used: " + reason + ".";
}

ViStatus VisaLibrary::WriteLine(ViSession vi, const std::string& text) const
{
    // The text goes in as an argument, not as the format, so a percent sign in a command is sent
    // unchanged.
    return CallPrintf(viVPrintf, vi, "%s\n", text.c_str());
}

ViStatus VisaLibrary::QueryLine(ViSession vi, const std::string& text, std::string& reply, size_t capacity) const
{
    std::string buf(capacity + 1, '\0');
    ViUInt32 count = static_cast<ViUInt32>(capacity);
    const ViStatus st = CallQueryf(viVQueryf, vi, "%s\n", "%#t", text.c_str(), &count, buf.data());
    if (count > capacity)
        count = static_cast<ViUInt32>(capacity);
    // Every byte read, a NUL too: the reply is what the instrument sent, so a NUL within it makes it
    // no number rather than cutting it short into one. A failed read may leave the count as it was
    // given (the buffer's size): then only what was written before the first NUL is taken.
    const size_t len = st < VI_SUCCESS ? ::strnlen(buf.data(), count) : count;
    reply.assign(buf.data(), len);
    return st;
}

std::string VisaLibrary::ReplayDivergence() const
{
    const char* text = replayDivergence_ != nullptr ? replayDivergence_() : nullptr;
    return text != nullptr ? text : "";
}

int VisaLibrary::ReplayRemaining() const
{
    return replayRemaining_ != nullptr ? replayRemaining_() : -1;
}

std::string VisaLibrary::StatusText(ViObject vi, ViStatus status) const
{
    // Zeroed first, so a call that writes nothing gives an empty text.
    char desc[VI_FIND_BUFLEN + 1] = {};
    viStatusDesc(vi, status, desc);
    desc[VI_FIND_BUFLEN] = '\0';
    return desc;
}

}  // namespace quillon::visa
