/*
 * Loads the VISA library, searches the GPIB for instruments and fills the instrument table in
 * AppState. CheckVisaLibrary loads the library into state.Visa and records its details;
 * FindInstruments reuses that library or loads one itself, asks each device it finds for its
 * identification and matches the reply against InstrInfo.txt. A match fills the slot of the
 * instrument's role, and the operator is asked for a serial number that the reply does not yield.
 * A StartUpRecording has to be in place before FindInstruments is called, because the scan decides
 * only once whether it is recorded.
 */
#include "bus/Discovery.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bus/BusSession.hpp"
#include "bus/Visa.hpp"
#include "common/Files.hpp"
#include "common/Numbers.hpp"
#include "common/Text.hpp"
#include "state/Version.hpp"

namespace quillon {

namespace {

const std::string kCrLf = "\r\n";
constexpr size_t kReplyBuffer = 512;

// An identification reply as a name: what came before its first NUL (it becomes part of the
// report header and of file names, where a NUL would end the text early).
std::string BeforeNul(std::string text)
{
    // Without a NUL, find returns npos, the largest size_t, so min picks the present size and the
    // text stays whole.
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

// A reply without its closing line feed (and a carriage return before it).
std::string TrimLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}
constexpr size_t kVersionText = 255;

const char* const kUnusableLibraryAdvice =
    "Mend or remove that VISA installation, or name the library to use in QUILLON_VISA_LIBRARY "
    "(see docs/real-bench.md).";

// The library this program looks for, and where, for the messages that name them.
const char* ChosenLibrary()
{
    // A variable that is set but empty counts as not set.
    const char* env = std::getenv("QUILLON_VISA_LIBRARY");
    return (env != nullptr && *env != '\0') ? env : nullptr;
}

std::string LibraryName()
{
    const char* chosen = ChosenLibrary();
    if (chosen == nullptr)
        return "libvisa.so";
    const std::string path = chosen;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives the folder of the chosen library, or else the folders of the candidates, each named once
// and in the order of the candidates. A chosen path of "/libvisa.so" has its slash at 0, where
// cutting before it would leave nothing, so "/" is given instead.
std::string SearchPlaces()
{
    if (const char* chosen = ChosenLibrary()) {
        const std::string path = chosen;
        const auto slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string("the system library folders")
                                                              : (slash == 0 ? std::string("/") : path.substr(0, slash));
        return folder + ", the place that QUILLON_VISA_LIBRARY names";
    }
    std::vector<std::string> folders;
    for (const auto& c : visa::VisaLibrary::Candidates()) {
        const auto slash = c.rfind('/');
        // A candidate without a folder is covered by "the system library folders", with which the
        // text begins.
        if (slash == std::string::npos)
            continue;
        const std::string folder = c.substr(0, slash);
        bool seen = false;
        for (const auto& f : folders)
            seen = seen || f == folder;
        if (!seen)
            folders.push_back(folder);
    }
    std::string text = "the system library folders";
    for (const auto& f : folders)
        text += ", " + f;
    return text;
}

// VISA versions are 0xMMMmmsss: major, minor, sub-minor.
std::string VersionText(visa::ViUInt32 v, bool withSub)
{
    // For example, 0x00501003 gives 5, 1 and 3: "5.1.3" with the sub-minor part, "5.1" without it.
    std::string text = FormatNumber((v >> 20) & 0xFFF);
    text.push_back('.');
    text.append(FormatNumber((v >> 12) & 0xFF));
    if (withSub) {
        text.push_back('.');
        text.append(FormatNumber(v & 0xFFF));
    }
    return text;
}

// Needs state.Visa to be set. The old details are cleared first, so a query that fails leaves its
// field empty instead of showing a value from an earlier library; the path is kept even when the
// resource manager does not open.
void RecordLibraryDetails(AppState& state)
{
    const visa::VisaLibrary& lib = *state.Visa;
    state.VisaLibraryInfo = {};
    state.VisaLibraryInfo.Path = lib.Path();
    visa::ViSession rm = 0;
    if (lib.viOpenDefaultRM(&rm) < visa::VI_SUCCESS)
        return;
    visa::Handle rmHandle(&lib, rm);
    char name[visa::VI_FIND_BUFLEN + 1] = {};
    if (lib.viGetAttribute(rm, visa::VI_ATTR_RSRC_MANF_NAME, name) >= visa::VI_SUCCESS) {
        // The buffer has one byte more than VI_FIND_BUFLEN, so this terminator bounds the text
        // even if the library filled all the rest.
        name[visa::VI_FIND_BUFLEN] = '\0';
        state.VisaLibraryInfo.Manufacturer = std::string(name).substr(0, kVersionText);
    }
    visa::ViUInt32 impl = 0;
    if (lib.viGetAttribute(rm, visa::VI_ATTR_RSRC_IMPL_VERSION, &impl) >= visa::VI_SUCCESS)
        state.VisaLibraryInfo.ProductVersion = VersionText(impl, true);
    visa::ViUInt32 specVersion = 0;
    if (lib.viGetAttribute(rm, visa::VI_ATTR_RSRC_SPEC_VERSION, &specVersion) >= visa::VI_SUCCESS)
        state.VisaLibraryInfo.ProductName = "VISA " + VersionText(specVersion, false);
}

// A serial number's characters from the third on must form a number. Blanks and line ends are
// none of its characters: the reply's closing line feed must not pass for the tenth one.
bool SerialIsGood(const std::string& serial)
{
    if (serial.size() <= 2)
        return false;
    // The first two characters are left out because they may be letters: "US12345678" is judged by
    // "12345678". The cast keeps bytes above 127 from comparing as negative and so as blanks.
    for (size_t i = 2; i < serial.size(); ++i)
        if (static_cast<unsigned char>(serial[i]) <= ' ' || serial[i] == 127)
            return false;
    return ParseNumber(serial.substr(2)).has_value();
}

// The kind must match to the letter. The -1 for any other text has to be tested before the result
// is used as an index into InstrumentTable.
int RoleOfKind(const std::string& kind)
{
    if (kind == "Spectrum Analyzer")
        return kSpectrumAnalyzer;
    if (kind == "Signal Generator")
        return kSignalGenerator;
    if (kind == "Test Set")
        return kTestSet;
    return -1;
}

// Returns once the slot holds a confirmed serial number of exactly 10 characters that can stand in
// a file name. An empty answer, which is also the way out of the loop, ends the process.
void AskSerialNumber(InstrumentSlot& slot, Platform& platform)
{
    for (;;) {
        const std::string answer = platform.InputBox(
            "Either the serial number cannot be found "
            "or it has fewer than 10 characters." +
                kCrLf + kCrLf + "Enter the serial number.",
            "Serial Number Entry", "");
        // A longer answer is cut, not refused: "us123456789" becomes "US12345678". Only a shorter
        // one fails the length check below, and it gets the same prompt again without a further
        // message.
        slot.SerialNumber = ToUpperAscii(answer.substr(0, 10));
        if (answer.empty())
            platform.EndProcess(0);
        if (slot.SerialNumber.size() != 10)
            continue;
        // Tested before the confirmation, so the operator is not asked to confirm a number that
        // would then be refused.
        if (!SerialNumberUsableInFileName(slot.SerialNumber)) {
            // Control characters are shown as "?", so the message itself stays readable.
            std::string shown = slot.SerialNumber;
            for (char& c : shown)
                if (static_cast<unsigned char>(c) < 32 || c == 127)
                    c = '?';
            platform.MessageBox("The serial number \"" + shown +
                                    "\" cannot be used, because it becomes part of the names of saved "
                                    "reports." +
                                    kCrLf +
                                    "A serial number must not hold / \\ : * ? \" < > | ^ or control "
                                    "characters, and must not begin or end with a dot or a blank." +
                                    kCrLf + kCrLf + "Enter the serial number again.",
                                "Notification", MsgButtons::Ok);
            continue;
        }
        if (platform.MessageBox("Confirm that the serial number is correct:  " + slot.SerialNumber, "Confirmation",
                                MsgButtons::YesNo) == MsgAnswer::Yes)
            return;
    }
}

// An exchange of the scan, recorded when a start-up is being recorded (as no slot's: the device's
// kind is known only from its reply).
class ScanRecorder
{
public:
    // The transcript is chosen once for the whole scan; a null pointer turns Record into a no-op
    // while the exchanges themselves still run.
    ScanRecorder(const AppState& state, const visa::VisaLibrary& lib)
        : transcript_(state.Transcript != nullptr && state.Transcript->Recording() ? state.Transcript : nullptr),
          lib_(lib)
    {
    }
    // Must be called before the first exchange with each device. It holds a failed open until
    // Record can attach it to that exchange, and its zero for a successful open clears what an
    // earlier device left.
    void Opened(visa::ViSession rm, visa::ViStatus status)
    {
        rm_ = rm;
        open_ = status < visa::VI_SUCCESS ? status : 0;
    }
    visa::ViStatus Write(visa::ViSession vi, const std::string& resource, const std::string& text)
    {
        const auto began = BusTranscript::Clock::now();
        const visa::ViStatus st = lib_.WriteLine(vi, text);
        Record(began, vi, resource, text, false, {}, st);
        return st;
    }
    visa::ViStatus Query(visa::ViSession vi, const std::string& resource, const std::string& text, std::string& reply)
    {
        const auto began = BusTranscript::Clock::now();
        const visa::ViStatus st = lib_.QueryLine(vi, text, reply, kReplyBuffer);
        Record(began, vi, resource, text, true, reply, st);
        return st;
    }

private:
    void Record(BusTranscript::Clock::time_point began, visa::ViSession vi, const std::string& resource,
                const std::string& text, bool query, const std::string& reply, visa::ViStatus status)
    {
        if (transcript_ == nullptr)
            return;
        // Taken and cleared in one go, so the failed open appears with one entry only.
        const visa::ViStatus open = open_;
        open_ = 0;
        transcript_->Add(
            began, -1, resource, text, query, reply, status,
            [&](int32_t s) { return bus::StatusDescription(&lib_, s == open ? rm_ : vi, s); }, open);
    }
    BusTranscript* transcript_;
    const visa::VisaLibrary& lib_;
    visa::ViSession rm_ = 0;
    visa::ViStatus open_ = 0;
};

}  // namespace

// Puts the start-up transcript in place of the current one for the lifetime of this object. The
// old pointer is kept in before_ and put back by the destructor, on an early return as well.
StartUpRecording::StartUpRecording(AppState& state) : state_(state), before_(state.Transcript)
{
    state_.StartUp.Start();
    state_.Transcript = &state_.StartUp;
}

StartUpRecording::~StartUpRecording()
{
    state_.StartUp.Stop();
    state_.Transcript = before_;
}

// An empty serial number counts as unusable, which also makes front() and back() at the end valid.
bool SerialNumberUsableInFileName(const std::string& serial)
{
    if (serial.empty())
        return false;
    for (const char c : serial) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            return false;
        // "^" separates the fields of the pass/fail log, which records the serial number.
        if (std::string_view("/\\:*?\"<>|^").find(c) != std::string_view::npos)
            return false;
    }
    const char first = serial.front();
    const char last = serial.back();
    return first != '.' && first != ' ' && last != '.' && last != ' ';
}

// False while no library is loaded.
bool OnSimulatedBench(const AppState& state)
{
    return state.Visa && state.Visa->Simulated();
}

// Returns whether the program may go on. A library that is not found still gives true, with
// NoBusFlag set, so the program can run without the bus; one that is found but unusable gives
// false. When a library is already loaded, only its details are read again.
bool CheckVisaLibrary(AppState& state, Platform& platform)
{
    if (!state.Visa) {
        visa::LoadResult loaded = visa::VisaLibrary::Load();
        if (!loaded.library) {
            state.NoBusFlag = true;
            if (loaded.failure == visa::LoadFailure::NotFound) {
                const std::string name = LibraryName();
                platform.MessageBox("Can't find " + name + " in " + SearchPlaces() + "." + kCrLf + name +
                                        " is required to use the GPIB.",
                                    "Notification", MsgButtons::Ok);
                return true;
            }
            // A VISA installation that is there but broken: the program does not go on to another
            // library, and does not start on it.
            platform.MessageBox(visa::UnusableLibraryText(loaded) + kCrLf + kCrLf + kUnusableLibraryAdvice,
                                "Notification", MsgButtons::Ok);
            return false;
        }
        // Kept in the state so that FindInstruments works with the same library and does not load
        // it a second time.
        state.Visa = loaded.library;
    }
    RecordLibraryDetails(state);
    return true;
}

// Fills GpibDeviceList with the devices that answer or time out, and InstrumentTable with those it
// recognises. If the library or the resource manager fails, it returns early with NoBusFlag set
// and leaves the device list as it was.
void FindInstruments(AppState& state, Platform& platform)
{
    if (!state.Visa) {
        visa::LoadResult loaded = visa::VisaLibrary::Load();
        if (!loaded.library) {
            if (loaded.failure == visa::LoadFailure::NotFound)
                platform.MessageBox(
                    "No software for GPIB seems to be installed. "
                    "Specifically, the correct " +
                        LibraryName() + " is not installed.",
                    "Notification", MsgButtons::Ok);
            else
                platform.MessageBox(visa::UnusableLibraryText(loaded) + kCrLf + kCrLf + kUnusableLibraryAdvice,
                                    "Notification", MsgButtons::Ok);
            state.NoBusFlag = true;
            return;
        }
        state.Visa = loaded.library;
    }
    const visa::VisaLibrary& lib = *state.Visa;

    visa::ViSession rmSession = 0;
    const visa::ViStatus rmStatus = lib.viOpenDefaultRM(&rmSession);
    // VISA errors are negative; positive statuses are successes with a remark, so the test is for
    // less than VI_SUCCESS and not for inequality.
    if (rmStatus < visa::VI_SUCCESS) {
        platform.MessageBox("The following VISA initialization error has occurred: " +
                                bus::StatusDescription(&lib, rmSession, rmStatus),
                            kProductName, MsgButtons::Ok);
        state.NoBusFlag = true;
        return;
    }
    visa::Handle rm(&lib, rmSession);

    // Without a readable instrument list the scan still lists the devices, recognising none.
    std::vector<std::string> lines;
    const std::string listPath = JoinPath(state.AppDir, "InstrInfo.txt");
    std::string readError;
    if (auto text = ReadWholeFile(listPath, &readError)) {
        lines = SplitLines(*text);
    } else {
        platform.MessageBox("The list of known instruments " + listPath + " cannot be read: " + readError + "." +
                                kCrLf + "No instrument will be recognised.",
                            "Notification", MsgButtons::Ok);
    }

    char found[visa::VI_FIND_BUFLEN + 1] = {};
    visa::ViFindList listObj = 0;
    visa::ViUInt32 count = 0;
    // The expression takes instrument resources on any GPIB interface, such as "GPIB0::14::INSTR",
    // but not the interface itself, "GPIB0::INTFC".
    visa::ViStatus findStatus = lib.viFindRsrc(rm.Get(), "GPIB[0-9]*::?*INSTR", &listObj, &count, found);
    visa::Handle findList(&lib, listObj);
    ScanRecorder recorder(state, lib);
    // One entry more than announced, so the list is never empty; GpibDeviceCount, not the size of
    // the list, tells how many entries are real.
    state.GpibDeviceList.assign(static_cast<size_t>(count) + 1, GpibDevice{});
    size_t counter = 0;

    // Any error ends the search, not only "no more resources", so a broken list cannot loop.
    while (findStatus >= visa::VI_SUCCESS && count != 0) {
        found[visa::VI_FIND_BUFLEN] = '\0';
        // A copy is needed because viFindNext writes the next resource into the same buffer.
        const std::string resource = found;
        if (counter >= state.GpibDeviceList.size())
            state.GpibDeviceList.resize(counter + 1);
        // Taken only after the resize above, which may move the entries and would leave an earlier
        // reference dangling.
        GpibDevice& entry = state.GpibDeviceList[counter];
        // A skipped device does not advance counter, so this entry may still hold that device's
        // data.
        entry = GpibDevice{};

        visa::ViSession viSession = 0;
        recorder.Opened(rm.Get(), lib.viOpen(rm.Get(), resource.c_str(), 0, 0, &viSession));
        visa::Handle vi(&lib, viSession);
        // Zeros stand in for attributes that cannot be read. An interface type of 0 then leaves
        // InterfacePort empty, while type 1 with number 0 gives "GPIB0".
        visa::ViUInt16 address = 0, intfType = 0, intfNum = 0;
        lib.viGetAttribute(vi.Get(), visa::VI_ATTR_GPIB_PRIMARY_ADDR, &address);
        lib.viGetAttribute(vi.Get(), visa::VI_ATTR_INTF_TYPE, &intfType);
        lib.viGetAttribute(vi.Get(), visa::VI_ATTR_INTF_NUM, &intfNum);
        entry.Address = static_cast<int16_t>(address);
        const char* types[] = {"", "GPIB", "VXI", "GPIB-VXI", "Serial"};
        if (intfType >= 1 && intfType <= 4)
            entry.InterfacePort = std::string(types[intfType]) + FormatNumber(intfNum);

        recorder.Write(vi.Get(), resource, "*cls");
        std::string reply;
        const visa::ViStatus idn = recorder.Query(vi.Get(), resource, "*idn?", reply);
        reply = BeforeNul(reply);
        bool skip = false;
        // A device that does not answer in time is still listed, with an empty identification, and
        // matches no model. Any other error drops the device from the list.
        if (idn == visa::VI_ERROR_TMO)
            reply.clear();
        else if (idn < visa::VI_SUCCESS)
            skip = true;
        entry.Resource = resource;
        entry.Identification = skip ? std::string() : TrimLineEnd(reply);

        if (!skip) {
            bool recognised = false;
            // The first entry whose model text occurs anywhere in the reply wins, so the order of
            // the file matters: an entry "R47" placed before "R470" would take the R470 as well.
            for (size_t i = 0; i < lines.size() && !recognised; ++i) {
                if (KeyOf(lines[i]) != "@Model")
                    continue;
                const std::string model = ValueOf(lines[i]);
                // An empty model text would match every device.
                if (model.empty() || reply.find(model) == std::string::npos)
                    continue;
                if (i + 1 >= lines.size())
                    break;  // an entry cut short by the end of the file
                // The kind is read from the line straight after "@Model", whatever key that line
                // has.
                const std::string kind = ValueOf(lines[i + 1]);
                const int role = RoleOfKind(kind);
                if (role < 0)
                    continue;  // an entry of no known kind fills no slot
                recognised = true;
                entry.Used = true;
                // After the scan this still points to the role recognised last. A second device of
                // the same kind overwrites the slot of the first.
                state.CurrentInstrument = static_cast<int16_t>(role);
                InstrumentSlot& slot = state.InstrumentTable[static_cast<size_t>(role)];
                slot.Model = model;
                slot.ScannedModel = model;
                slot.Kind = kind;
                slot.Resource = resource;
                slot.Present = true;
                slot.Identification = entry.Identification;

                if (role == kTestSet && model == "R470") {
                    std::string rev;
                    recorder.Query(vi.Get(), resource, "syst:appl:curr:rev?", rev);
                    rev = BeforeNul(rev);
                    // Skips the first character and takes up to seven: "xA.05.12" gives "A.05.12".
                    // The size test keeps substr from throwing on an empty reply.
                    state.RevisionText = " Revision " + (rev.size() > 1 ? rev.substr(1, 7) : std::string()) + " ";
                } else if (role == kTestSet && model == "R6100A") {
                    std::string again;
                    recorder.Query(vi.Get(), resource, "*idn?", again);
                    again = BeforeNul(again);
                    // Takes up to seven characters from offset 39 of the identification; a reply
                    // of 39 characters or fewer gives an empty revision.
                    state.RevisionText = " Revision " + (again.size() > 39 ? again.substr(39, 7) : std::string()) + " ";
                }

                // Removes the number left by an earlier scan, which would otherwise pass for this
                // device's when no prefix matches.
                slot.SerialNumber.clear();
                // The line after the kind gives the first serial number prefix, whatever its key;
                // further ones count only while their key is "Location". The loop does not stop at
                // a hit, so a later prefix that is also found replaces the earlier number, or
                // clears it if its own is not good.
                for (size_t p = i + 2; p < lines.size(); ++p) {
                    if (p > i + 2 && KeyOf(lines[p]) != "Location")
                        break;
                    const std::string prefix = ValueOf(lines[p]);
                    const auto at = prefix.empty() ? std::string::npos : reply.find(prefix);
                    // The number is the ten characters that begin with the prefix. With "US" in
                    // "MAKER,R470,US12345678", at is 11 and 11 + 10 = 21 just fits the length of
                    // 21, giving "US12345678"; one character fewer and nothing is taken.
                    if (at != std::string::npos && at + 10 <= reply.size())
                        slot.SerialNumber = reply.substr(at, 10);
                    if (!slot.SerialNumber.empty() && !SerialIsGood(slot.SerialNumber))
                        slot.SerialNumber.clear();
                }
                // A serial number from the reply becomes part of file names just as a typed one does.
                if (!SerialNumberUsableInFileName(slot.SerialNumber))
                    slot.SerialNumber.clear();
                // The scan waits here for the operator, with the device's session still open.
                if (slot.SerialNumber.empty())
                    AskSerialNumber(slot, platform);
            }
            ++counter;
        }
        vi.Close();
        findStatus = lib.viFindNext(findList.Get(), found);
    }
    state.GpibDeviceCount = counter;
    // The find list belongs to the resource manager's session, so it is closed first.
    findList.Close();
    rm.Close();
}

}  // namespace quillon
