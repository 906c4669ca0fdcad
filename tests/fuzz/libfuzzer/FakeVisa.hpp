#pragma once
// A VISA library for the fuzz targets: its instruments answer from a script of lines that the fuzz
// input supplies. The program loads it through its own loader (dlopen), so the bus code runs as it
// does with a real library. Lines of the script:
//   @<resource>        a resource the search finds ("@GPIB0::5::INSTR"), in order
//   !<status> [text]   the next call of any kind ends with this status (TMO, IO, CONN_LOST,
//                      NLISTENERS, INV_SESSION, RSRC_NFOUND, ALLOC, MAX_CNT, TERM_CHAR, SYSTEM);
//                      a read gets `text` as its reply
//   anything else      the reply of the next read, its line feed included
// Without a line left, a read times out.
#include <cstddef>

extern "C" {
// Starts a new script (the bytes are copied) and forgets every handle of the last one.
void FakeVisaScript(const char* data, size_t size);
// Sessions and find lists opened and not yet closed.
int FakeVisaOpenObjects();
// Reads and writes made since the script started.
int FakeVisaCalls();
}
