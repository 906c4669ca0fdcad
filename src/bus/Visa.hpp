#pragma once
// Run-time binding to a VISA library, loaded with dlopen, and RAII holders for its handles.
#include <memory>
#include <string>
#include <vector>

#include "bus/VisaTypes.hpp"

namespace quillon::visa {

enum class LoadFailure { None, NotFound, LoadError, MissingFunction };

struct LoadResult;

class VisaLibrary
{
public:
    ~VisaLibrary();
    VisaLibrary(const VisaLibrary&) = delete;
    VisaLibrary& operator=(const VisaLibrary&) = delete;

    // Loads the library: QUILLON_VISA_LIBRARY when set (and only that); otherwise the usual
    // Linux VISA library names and folders, and last the simulated bench that ships with the
    // program. The first library that is there decides: one that is there but does not load (or
    // lacks a function the program calls) is the result, never replaced by a later candidate, so
    // the simulated bench is used only where no VISA library is installed at all. Never throws;
    // see LoadResult.
    static LoadResult Load();
    // Loads exactly this file (a path, or a bare name for the dynamic loader to find).
    static LoadResult LoadFrom(const std::string& file);
    // The files Load() tries, in order, for this environment.
    static std::vector<std::string> Candidates();

    const std::string& Path() const { return path_; }
    // True when the library is the simulated bench that ships with the program: it holds the
    // exported mark kSimulatedBenchSymbol itself (not through a library it depends on), whatever
    // its file is called.
    bool Simulated() const { return simulated_; }

    PFN_viOpenDefaultRM viOpenDefaultRM = nullptr;
    PFN_viFindRsrc viFindRsrc = nullptr;
    PFN_viFindNext viFindNext = nullptr;
    PFN_viOpen viOpen = nullptr;
    PFN_viClose viClose = nullptr;
    PFN_viGetAttribute viGetAttribute = nullptr;
    PFN_viSetAttribute viSetAttribute = nullptr;
    PFN_viStatusDesc viStatusDesc = nullptr;
    PFN_viClear viClear = nullptr;
    PFN_viVPrintf viVPrintf = nullptr;
    PFN_viVQueryf viVQueryf = nullptr;

    // Sends `text` followed by one line feed, as data (never as a format).
    ViStatus WriteLine(ViSession vi, const std::string& text) const;
    // Sends `text` and a line feed, then reads the reply up to the end indicator into at most
    // `capacity` characters (the line feed included); `reply` holds every byte read, a NUL too.
    ViStatus QueryLine(ViSession vi, const std::string& text, std::string& reply, size_t capacity) const;
    // The library's description of a status ("" when it has none).
    std::string StatusText(ViObject vi, ViStatus status) const;

    // On the simulated bench playing a saved transcript: the first point where the run left it, in
    // full ("" while it keeps to it, and on any other library or bench).
    std::string ReplayDivergence() const;
    // The transcript's exchanges the run has not replayed; -1 when no transcript is played.
    int ReplayRemaining() const;

private:
    VisaLibrary() = default;
    void* handle_ = nullptr;
    std::string path_;
    bool simulated_ = false;
    const char* (*replayDivergence_)() = nullptr;
    int (*replayRemaining_)() = nullptr;
};

struct LoadResult
{
    std::shared_ptr<VisaLibrary> library;  // null on failure
    LoadFailure failure = LoadFailure::None;
    std::string error;  // the loader's text, or the missing function's name
    std::string file;   // on failure: the library tried (its full path where the loader found it)
};

// The message for a library that is there but cannot be used (LoadError, MissingFunction): the file
// and the reason, the loader's own text or the function it lacks.
std::string UnusableLibraryText(const LoadResult& result);

// Closes a VISA object (session or find list) when it goes out of scope.
class Handle
{
public:
    Handle() = default;
    Handle(const VisaLibrary* lib, ViObject obj) : lib_(lib), obj_(obj) {}
    ~Handle() { Close(); }
    Handle(Handle&& o) noexcept : lib_(o.lib_), obj_(o.obj_) { o.obj_ = 0; }
    Handle& operator=(Handle&& o) noexcept
    {
        if (this != &o) {
            Close();
            lib_ = o.lib_;
            obj_ = o.obj_;
            o.obj_ = 0;
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    ViObject Get() const { return obj_; }
    ViObject* Out()
    {
        Close();
        return &obj_;
    }
    void Reset(const VisaLibrary* lib, ViObject obj)
    {
        Close();
        lib_ = lib;
        obj_ = obj;
    }
    void Close()
    {
        if (lib_ != nullptr && obj_ != 0)
            lib_->viClose(obj_);
        obj_ = 0;
    }

private:
    const VisaLibrary* lib_ = nullptr;
    ViObject obj_ = 0;
};

}  // namespace quillon::visa
