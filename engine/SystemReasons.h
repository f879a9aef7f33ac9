#pragma once

#include "core/OpenResult.h"
#include "core/ReadResult.h"
#include "core/WriteResult.h"

#include <cstdint>
#include <string>

/**
    The system's error codes as the reasons a session acts on: errno on Linux, GetLastError's
    codes on Windows. A code that tells none of them is kept as the system's own words.

    The tables are plain functions of the codes, so that each system's table is tested on any
    system; only the words come from the system the program runs on.
*/
class SystemReasons
{
public:
    /** errno after open(2) of a device node failed. */
    static OpenResult ofOpenErrno (int error);
    /** errno after a write to an open node failed. */
    static WriteResult ofWriteErrno (int error);
    /** errno after a read of an open node failed: 0 when poll(2) found the node hung up, as
        hidraw has it only for a device that has left. */
    static ReadResult ofReadErrno (int error);
    /** What the system calls this errno, in its own words (strerror's). */
    static std::string errnoText (int error);

    /** GetLastError's code after CreateFile of a device interface failed, with the system's
        words for it. */
    static OpenResult ofOpenWindowsError (uint32_t code, const std::string& words);
    /** The code after a write to an open device failed (WindowsReportWriter's, or hidapi's, whose
        ERROR_IO_PENDING says that its wait for the write ran out). */
    static WriteResult ofWriteWindowsError (uint32_t code, const std::string& words);
    static ReadResult ofReadWindowsError (uint32_t code, const std::string& words);
#ifdef _WIN32
    /** What Windows calls this code, in its own words (FormatMessage's). */
    static std::string windowsErrorText (uint32_t code);
#endif
};
