/*
 * Plays the VISA C interface from one script that all handles share. FakeVisaScript sorts the
 * input into resources for the search and lines for the calls, and it replaces the whole state, so
 * it comes before the calls it is meant for. Opening, writing and clearing go through NonRead,
 * which uses up a directive line but leaves a reply line for the next viVQueryf, whichever session
 * makes it. Searching, closing, attributes and status texts take no line. Open handles live in one
 * table, which viClose removes them from.
 */
#include "FakeVisa.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bus/VisaTypes.hpp"

using namespace quillon::visa;

namespace {

struct Script
{
    std::vector<std::string> lines;      // replies and statuses, in order
    std::vector<std::string> resources;  // what the search finds
    size_t next = 0;
    size_t nextResource = 0;
    std::map<ViObject, std::string> open;  // object and the resource it names
    // Counts up before use, so handles start at 1 and 0 stays free for a failed open.
    ViObject lastObject = 0;
    int calls = 0;
} g;

struct Outcome
{
    ViStatus status = VI_SUCCESS;
    std::string text;
    bool hasText = false;
};

// Turns an unknown name into a system error, so every directive has a defined result. MAX_CNT and
// TERM_CHAR are success codes, so an open that ends with one of them still yields a handle.
ViStatus StatusNamed(const std::string& name)
{
    static const std::map<std::string, ViStatus> kStatuses = {
        {"TMO", VI_ERROR_TMO},
        {"IO", VI_ERROR_IO},
        {"CONN_LOST", VI_ERROR_CONN_LOST},
        {"NLISTENERS", VI_ERROR_NLISTENERS},
        {"INV_SESSION", VI_ERROR_INV_SESSION},
        {"RSRC_NFOUND", VI_ERROR_RSRC_NFOUND},
        {"ALLOC", VI_ERROR_ALLOC},
        {"SYSTEM", VI_ERROR_SYSTEM_ERROR},
        {"MAX_CNT", VI_SUCCESS_MAX_CNT},
        {"TERM_CHAR", VI_SUCCESS_TERM_CHAR},
    };
    const auto it = kStatuses.find(name);
    return it == kStatuses.end() ? VI_ERROR_SYSTEM_ERROR : it->second;
}

// A directive line, when the next line is one; it is then used up.
bool TakeDirective(Outcome& out)
{
    if (g.next >= g.lines.size() || g.lines[g.next].empty() || g.lines[g.next][0] != '!')
        return false;
    std::string line = g.lines[g.next++];
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    const auto blank = line.find(' ');
    // For "!TMO late" the blank is at 4, so the name is the 3 characters from 1, "TMO", and the
    // text is "late".
    out.status = StatusNamed(line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1));
    if (blank != std::string::npos) {
        out.text = line.substr(blank + 1);
        out.hasText = true;
    }
    return true;
}

ViStatus NonRead()
{
    ++g.calls;
    Outcome out;
    return TakeDirective(out) ? out.status : VI_SUCCESS;
}

ViObject NewObject(const std::string& resource)
{
    g.open[++g.lastObject] = resource;
    return g.lastObject;
}

// The target must have room for VI_FIND_BUFLEN bytes. A longer name is cut to one byte less, which
// leaves room for the closing zero.
void CopyName(char* to, const std::string& from)
{
    const size_t n = std::min(from.size(), static_cast<size_t>(VI_FIND_BUFLEN) - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void FakeVisaScript(const char* data, size_t size)
{
    g = Script{};
    size_t start = 0;
    while (start < size) {
        const char* nl = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
        // The end lies behind the line feed, so a reply keeps it: "@GPIB0::5::INSTR\nOK\n" gives
        // the resource "GPIB0::5::INSTR" and the line "OK\n". The last line may have none.
        const size_t end = nl == nullptr ? size : static_cast<size_t>(nl - data) + 1;
        std::string line(data + start, end - start);
        if (!line.empty() && line[0] == '@') {
            if (line.back() == '\n')
                line.pop_back();
            g.resources.push_back(line.substr(1));
        } else {
            g.lines.push_back(std::move(line));
        }
        start = end;
    }
}

// The resource manager counts as well, so the number is 0 only when that is closed too.
__attribute__((visibility("default"))) int FakeVisaOpenObjects()
{
    return static_cast<int>(g.open.size());
}

__attribute__((visibility("default"))) int FakeVisaCalls()
{
    return g.calls;
}

__attribute__((visibility("default"))) ViStatus viOpenDefaultRM(ViSession* rm)
{
    const ViStatus st = NonRead();
    *rm = st < VI_SUCCESS ? 0 : NewObject("RM");
    return st;
}

__attribute__((visibility("default"))) ViStatus viFindRsrc(ViSession rm, const char* expr, ViFindList* list,
                                                           ViUInt32* count, char* found)
{
    if (g.resources.empty()) {
        *list = 0;
        *count = 0;
        return VI_ERROR_RSRC_NFOUND;
    }
    *list = NewObject("FIND");
    *count = static_cast<ViUInt32>(g.resources.size());
    CopyName(found, g.resources[0]);
    // The first resource has just been handed out. All find lists share this position, so a new
    // search restarts it for every list.
    g.nextResource = 1;
    return VI_SUCCESS;
}

__attribute__((visibility("default"))) ViStatus viFindNext(ViFindList list, char* found)
{
    if (g.nextResource >= g.resources.size())
        return VI_ERROR_RSRC_NFOUND;
    CopyName(found, g.resources[g.nextResource++]);
    return VI_SUCCESS;
}

__attribute__((visibility("default"))) ViStatus viOpen(ViSession rm, const char* name, ViAccessMode mode,
                                                       ViUInt32 timeout, ViSession* vi)
{
    const ViStatus st = NonRead();
    *vi = st < VI_SUCCESS ? 0 : NewObject(name);
    return st;
}

__attribute__((visibility("default"))) ViStatus viClose(ViObject obj)
{
    // Nothing is erased for a handle that is not open, so a second close of the same handle is an
    // error.
    return g.open.erase(obj) ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
}

__attribute__((visibility("default"))) ViStatus viGetAttribute(ViObject obj, ViAttr attr, void* value)
{
    const auto it = g.open.find(obj);
    if (it == g.open.end())
        return VI_ERROR_INV_OBJECT;
    switch (attr) {
        case VI_ATTR_RSRC_MANF_NAME:
            CopyName(static_cast<char*>(value), "Fuzz VISA");
            return VI_SUCCESS;
        case VI_ATTR_RSRC_IMPL_VERSION:
        case VI_ATTR_RSRC_SPEC_VERSION:
            *static_cast<ViUInt32*>(value) = 0x00500100u;
            return VI_SUCCESS;
        case VI_ATTR_GPIB_PRIMARY_ADDR: {
            unsigned board = 0, address = 0;
            // "GPIB0::5::INSTR" gives 5, while a name of another form leaves the address at 0.
            std::sscanf(it->second.c_str(), "GPIB%u::%u", &board, &address);
            *static_cast<ViUInt16*>(value) = static_cast<ViUInt16>(address);
            return VI_SUCCESS;
        }
        case VI_ATTR_INTF_TYPE:
            *static_cast<ViUInt16*>(value) = VI_INTF_GPIB;
            return VI_SUCCESS;
        case VI_ATTR_INTF_NUM:
            *static_cast<ViUInt16*>(value) = 0;
            return VI_SUCCESS;
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

__attribute__((visibility("default"))) ViStatus viSetAttribute(ViObject obj, ViAttr attr, ViAttrState value)
{
    return g.open.count(obj) ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
}

__attribute__((visibility("default"))) ViStatus viStatusDesc(ViObject obj, ViStatus status, char* desc)
{
    std::snprintf(desc, VI_FIND_BUFLEN, "status 0x%08X", static_cast<unsigned>(status));
    return VI_SUCCESS;
}

__attribute__((visibility("default"))) ViStatus viClear(ViSession vi)
{
    return NonRead();
}

// What is written is not looked at, so the replies depend on the script alone.
__attribute__((visibility("default"))) ViStatus viVPrintf(ViSession vi, const char* format, va_list args)
{
    if (!g.open.count(vi))
        return VI_ERROR_INV_SESSION;
    return NonRead();
}

// The program reads with "%#t": a count of the buffer's size in, of the bytes read out.
__attribute__((visibility("default"))) ViStatus viVQueryf(ViSession vi, const char* writeFormat, const char* readFormat,
                                                          va_list args)
{
    ++g.calls;
    if (!g.open.count(vi))
        return VI_ERROR_INV_SESSION;
    va_list ap;
    // Reads from a copy and skips the one argument of the write format. The order of text, count
    // and buffer is fixed here and must match the caller's formats.
    va_copy(ap, args);
    (void)va_arg(ap, const char*);
    ViUInt32* count = va_arg(ap, ViUInt32*);
    char* buffer = va_arg(ap, char*);
    va_end(ap);
    Outcome out;
    if (!TakeDirective(out)) {
        if (g.next < g.lines.size()) {
            out.text = g.lines[g.next++];
            out.hasText = true;
        } else {
            out.status = VI_ERROR_TMO;
        }
    }
    // A reply longer than the buffer is cut and its rest is lost: 6 bytes for a buffer of 4 give
    // 4. The size has to be read from count before count is overwritten with the number of bytes
    // copied.
    const size_t n = std::min(out.text.size(), static_cast<size_t>(*count));
    std::memcpy(buffer, out.text.data(), n);
    *count = static_cast<ViUInt32>(n);
    return out.status;
}

}  // extern "C"
