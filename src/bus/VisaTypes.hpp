/*
 * Gives the program and its simulated bench one binary contract with a VISA library that is opened
 * at run time, so no vendor header or link step is involved. The integer aliases fix the width of
 * everything passed across that boundary, the constants give the values both sides compare, and
 * the function pointer types give each looked-up symbol its signature. VisaLibrary keeps its
 * loaded entry points in pointers of these types. The compiler cannot check a declaration here
 * against the loaded library: a wrong width or parameter order still builds and then corrupts the
 * call.
 */
#pragma once
// The VISA types, status codes and attributes this program and its simulated bench use, declared
// here from the values the VISA standard fixes for 32- and 64-bit Linux (no vendor header needed).
#include <cstdarg>
#include <cstdint>

namespace quillon::visa {

using ViUInt32 = uint32_t;
using ViInt32 = int32_t;
using ViUInt16 = uint16_t;
using ViInt16 = int16_t;
using ViStatus = ViInt32;
using ViObject = ViUInt32;
using ViSession = ViObject;
using ViFindList = ViObject;
using ViAttr = ViUInt32;
using ViAccessMode = ViUInt32;
using ViAttrState = uint64_t;  // 64-bit on x86_64 Linux
using ViBoolean = ViUInt16;
using ViChar = char;
using ViByte = unsigned char;

// Keeps the 32 bits and reads them as signed, which is what makes the sign tell success from
// failure. 0xBFFF0015 has its top bit set and becomes -1073807339, while 0x3FFF0005 becomes
// 1073676293; so a test for failure is `status < 0`, and comparing with VI_SUCCESS alone would
// take the positive completion codes for errors.
constexpr ViStatus Status(uint32_t v)
{
    return static_cast<ViStatus>(v);
}

// Completion codes.
inline constexpr ViStatus VI_SUCCESS = 0;
inline constexpr ViStatus VI_SUCCESS_EVENT_DIS = Status(0x3FFF0003);
inline constexpr ViStatus VI_SUCCESS_QUEUE_EMPTY = Status(0x3FFF0004);
inline constexpr ViStatus VI_SUCCESS_TERM_CHAR = Status(0x3FFF0005);
// A read that ends with this code stopped because the caller's count was reached, not because the
// message ended, so more of the reply may still be waiting.
inline constexpr ViStatus VI_SUCCESS_MAX_CNT = Status(0x3FFF0006);
inline constexpr ViStatus VI_SUCCESS_DEV_NPRESENT = Status(0x3FFF007D);
inline constexpr ViStatus VI_WARN_NULL_OBJECT = Status(0x3FFF0082);
inline constexpr ViStatus VI_WARN_NSUP_ATTR_STATE = Status(0x3FFF0084);
inline constexpr ViStatus VI_WARN_UNKNOWN_STATUS = Status(0x3FFF0085);

// Error codes.
inline constexpr ViStatus VI_ERROR_SYSTEM_ERROR = Status(0xBFFF0000);
inline constexpr ViStatus VI_ERROR_INV_OBJECT = Status(0xBFFF000E);
// The same value as VI_ERROR_INV_OBJECT, as the standard has it: a switch with a case for both
// does not compile, and a status alone cannot tell which was meant.
inline constexpr ViStatus VI_ERROR_INV_SESSION = Status(0xBFFF000E);
inline constexpr ViStatus VI_ERROR_RSRC_LOCKED = Status(0xBFFF000F);
inline constexpr ViStatus VI_ERROR_INV_EXPR = Status(0xBFFF0010);
// A search that matches nothing reports this error rather than success with a count of zero, so an
// empty bus arrives as a negative status.
inline constexpr ViStatus VI_ERROR_RSRC_NFOUND = Status(0xBFFF0011);
inline constexpr ViStatus VI_ERROR_INV_RSRC_NAME = Status(0xBFFF0012);
inline constexpr ViStatus VI_ERROR_INV_ACC_MODE = Status(0xBFFF0013);
inline constexpr ViStatus VI_ERROR_TMO = Status(0xBFFF0015);
inline constexpr ViStatus VI_ERROR_CLOSING_FAILED = Status(0xBFFF0016);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR = Status(0xBFFF001D);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR_STATE = Status(0xBFFF001E);
inline constexpr ViStatus VI_ERROR_ATTR_READONLY = Status(0xBFFF001F);
inline constexpr ViStatus VI_ERROR_ALLOC = Status(0xBFFF003C);
inline constexpr ViStatus VI_ERROR_IO = Status(0xBFFF003E);
inline constexpr ViStatus VI_ERROR_INV_FMT = Status(0xBFFF003F);
inline constexpr ViStatus VI_ERROR_NSUP_FMT = Status(0xBFFF0041);
inline constexpr ViStatus VI_ERROR_NLISTENERS = Status(0xBFFF005F);
inline constexpr ViStatus VI_ERROR_NCIC = Status(0xBFFF0060);
inline constexpr ViStatus VI_ERROR_NSUP_OPER = Status(0xBFFF0067);
inline constexpr ViStatus VI_ERROR_USER_BUF = Status(0xBFFF0071);
inline constexpr ViStatus VI_ERROR_INV_PARAMETER = Status(0xBFFF0078);
inline constexpr ViStatus VI_ERROR_CONN_LOST = Status(0xBFFF00A6);

// Attributes.
inline constexpr ViAttr VI_ATTR_RSRC_CLASS = 0xBFFF0001u;
// The string attributes in this list have the top bit set (0xBFFF....), the numeric ones do not
// (0x3FFF....). viGetAttribute takes an untyped pointer and no length, so the caller must supply a
// variable of exactly the attribute's own type, or a character buffer large enough for a string.
inline constexpr ViAttr VI_ATTR_RSRC_NAME = 0xBFFF0002u;
inline constexpr ViAttr VI_ATTR_RSRC_IMPL_VERSION = 0x3FFF0003u;
inline constexpr ViAttr VI_ATTR_RSRC_LOCK_STATE = 0x3FFF0004u;
inline constexpr ViAttr VI_ATTR_RSRC_SPEC_VERSION = 0x3FFF0170u;
inline constexpr ViAttr VI_ATTR_RSRC_MANF_NAME = 0xBFFF0174u;
inline constexpr ViAttr VI_ATTR_RSRC_MANF_ID = 0x3FFF0175u;
inline constexpr ViAttr VI_ATTR_INTF_TYPE = 0x3FFF0171u;
inline constexpr ViAttr VI_ATTR_INTF_NUM = 0x3FFF0176u;
inline constexpr ViAttr VI_ATTR_GPIB_PRIMARY_ADDR = 0x3FFF0172u;
inline constexpr ViAttr VI_ATTR_GPIB_SECONDARY_ADDR = 0x3FFF0173u;
inline constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001Au;
inline constexpr ViAttr VI_ATTR_TERMCHAR = 0x3FFF0018u;
inline constexpr ViAttr VI_ATTR_TERMCHAR_EN = 0x3FFF0038u;
inline constexpr ViAttr VI_ATTR_SEND_END_EN = 0x3FFF0016u;
inline constexpr ViAttr VI_ATTR_SUPPRESS_END_EN = 0x3FFF0036u;
inline constexpr ViAttr VI_ATTR_IO_PROT = 0x3FFF001Cu;
inline constexpr ViAttr VI_ATTR_RM_SESSION = 0x3FFF00C4u;
inline constexpr ViAttr VI_ATTR_MAX_QUEUE_LENGTH = 0x3FFF0005u;

// What the secondary address attribute holds when there is none. It is a 16-bit value, 65535, so
// zero must not be taken for "no secondary address".
inline constexpr ViUInt16 VI_NO_SEC_ADDR = 0xFFFF;
inline constexpr ViUInt16 VI_PROT_NORMAL = 1;

inline constexpr ViUInt16 VI_INTF_GPIB = 1;
inline constexpr ViUInt16 VI_INTF_VXI = 2;
inline constexpr ViUInt16 VI_INTF_GPIB_VXI = 3;
inline constexpr ViUInt16 VI_INTF_ASRL = 4;

inline constexpr ViUInt32 VI_TMO_IMMEDIATE = 0;
// Time-outs are counted in milliseconds, and this largest 32-bit value means wait without end. It
// has to be tested for before any arithmetic: adding 1 to it wraps round to 0, which is
// VI_TMO_IMMEDIATE.
inline constexpr ViUInt32 VI_TMO_INFINITE = 0xFFFFFFFFu;
inline constexpr ViUInt32 VI_NULL = 0;
// The size for the buffers given to viFindRsrc and viFindNext. Neither function takes a length, so
// a shorter buffer can be overrun without any error status.
inline constexpr int VI_FIND_BUFLEN = 256;

// The simulated bench that ships with the program names itself by this exported text (a NUL-ended
// char array of the same value as its name), so the program tells it from a VISA installation by
// what the library holds, whatever its file is called.
inline constexpr const char* kSimulatedBenchSymbol = "quillon_simulated_bench";

// Signatures of the library's functions (plain C calling convention on Linux).
extern "C" {
using PFN_viOpenDefaultRM = ViStatus (*)(ViSession*);
using PFN_viFindRsrc = ViStatus (*)(ViSession, const char*, ViFindList*, ViUInt32*, char*);
using PFN_viFindNext = ViStatus (*)(ViFindList, char*);
using PFN_viOpen = ViStatus (*)(ViSession, const char*, ViAccessMode, ViUInt32, ViSession*);
using PFN_viClose = ViStatus (*)(ViObject);
using PFN_viGetAttribute = ViStatus (*)(ViObject, ViAttr, void*);
using PFN_viSetAttribute = ViStatus (*)(ViObject, ViAttr, ViAttrState);
using PFN_viStatusDesc = ViStatus (*)(ViObject, ViStatus, char*);
using PFN_viClear = ViStatus (*)(ViSession);
using PFN_viRead = ViStatus (*)(ViSession, ViByte*, ViUInt32, ViUInt32*);
using PFN_viWrite = ViStatus (*)(ViSession, const ViByte*, ViUInt32, ViUInt32*);
using PFN_viVPrintf = ViStatus (*)(ViSession, const char*, va_list);
using PFN_viVQueryf = ViStatus (*)(ViSession, const char*, const char*, va_list);
using PFN_viVScanf = ViStatus (*)(ViSession, const char*, va_list);
using PFN_viParseRsrc = ViStatus (*)(ViSession, const char*, ViUInt16*, ViUInt16*);
}

}  // namespace quillon::visa
