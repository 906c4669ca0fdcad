/*
 * Carries the fuzz targets' runs without a person or a real instrument. The platform answers every
 * dialog at once and counts each wait, so a loop that keeps asking or sleeping ends in Broken
 * instead of hanging. Scratch folders hold the files a run needs, Parts cuts one input into
 * several texts, and FakeVisa hands out one shared library. Failures of this support code end in
 * Broken too, so they cannot pass for a good run.
 */
#include "FuzzSupport.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bus/Visa.hpp"

namespace quillon::fuzz {

MsgAnswer FuzzPlatform::MessageBox(const std::string& text, const std::string&, MsgButtons buttons, MsgIcon)
{
    ++messages;
    shown.push_back(text);
    Wait();
    if (buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    // The flip comes before the answer and yes_ starts false, so the first question gets Yes, the
    // second No. A loop that repeats until either answer can therefore finish.
    yes_ = !yes_;
    return yes_ ? MsgAnswer::Yes : MsgAnswer::No;
}

std::string FuzzPlatform::InputBox(const std::string&, const std::string&, const std::string&)
{
    Wait();
    return nextInput_ < inputs.size() ? inputs[nextInput_++] : std::string();
}

void FuzzPlatform::Wait()
{
    // Dialogs, sleeps and event handling share this count, which is never reset: it bounds the
    // whole life of one platform object.
    if (++waits_ > kMaxWaits)
        Broken("the code under test keeps waiting: it would hang");
}

ScratchFolder::ScratchFolder()
{
    // In memory where there is room for it: the targets that write files for every input would
    // spend most of their time on the disk.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && *tmp                      ? tmp
                             : std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                         : "/tmp";
    // mkdtemp replaces the six X characters in place, so the string must be writable and is the
    // folder's real path only after the call.
    std::string pattern = base + "/quillon-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        Broken("cannot make a scratch folder " + pattern);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ScratchFolder::Write(const std::string& rel, std::string_view bytes) const
{
    const std::filesystem::path p = *this / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        Broken("cannot write the scratch file " + p.string());
}

void ScratchFolder::Empty() const
{
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec))
        std::filesystem::remove_all(e.path(), ec);
}

std::vector<std::string> Parts(const uint8_t* data, size_t size, size_t parts)
{
    std::vector<std::string> out;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    // Stops one short of the limit so that the last part takes the rest, further markers included.
    while (out.size() + 1 < parts) {
        size_t at = text.find("%%", start);
        while (at != std::string_view::npos) {
            // Only a marker alone on its line cuts; "50%%" inside a text is passed over.
            const bool lineStart = at == 0 || text[at - 1] == '\n';
            const bool lineEnd = at + 2 == text.size() || text[at + 2] == '\n' || text[at + 2] == '\r';
            if (lineStart && lineEnd)
                break;
            at = text.find("%%", at + 1);
        }
        if (at == std::string_view::npos)
            break;
        size_t end = at;
        // With "a\r\n%%\r\nb" the end moves from 3 to 1 and the next start from 5 to 7, giving "a"
        // and "b". The check against start keeps two adjacent markers from reaching back into the
        // previous one.
        if (end > start && text[end - 1] == '\n')
            --end;
        if (end > start && text[end - 1] == '\r')
            --end;
        out.emplace_back(text.substr(start, end - start));
        start = at + 2;
        if (start < text.size() && text[start] == '\r')
            ++start;
        if (start < text.size() && text[start] == '\n')
            ++start;
    }
    out.emplace_back(text.substr(std::min(start, text.size())));
    out.resize(parts);
    return out;
}

std::shared_ptr<visa::VisaLibrary> FakeVisa()
{
    // The static runs the loader on the first call only; later calls share that library, which
    // stays loaded until the process exits.
    static const std::shared_ptr<visa::VisaLibrary> library = [] {
        visa::LoadResult loaded = visa::VisaLibrary::LoadFrom(QUILLON_FAKE_VISA_PATH);
        if (!loaded.library)
            Broken("cannot load the fake VISA library: " + loaded.error);
        return loaded.library;
    }();
    return library;
}

void Broken(const std::string& what)
{
    std::fprintf(stderr, "FUZZ TARGET BROKEN: %s\n", what.c_str());
    // Aborting, unlike throwing, cannot be caught by the code under test, and libFuzzer reports it
    // as a crash and keeps the input.
    std::abort();
}

}  // namespace quillon::fuzz
