#include "engine/SystemReasons.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <system_error>

#ifdef _WIN32
#include "engine/WideText.h"

#include <windows.h>
#endif

namespace
{
/** Windows' error codes, by the names winerror.h gives them (noSuchDevice: ERROR_NO_SUCH_DEVICE,
    which mingw's lacks): written out, so that the table is the same, and tested, on every system. */
namespace WindowsError
{
    constexpr uint32_t fileNotFound = 2, pathNotFound = 3, accessDenied = 5, notReady = 21, sharingViolation = 32,
                       deviceNoLongerAvailable = 55, semaphoreTimeout = 121, busy = 170, waitTimeout = 258, noSuchDevice = 433,
                       ioPending = 997, deviceNotConnected = 1167, timeout = 1460, deviceRemoved = 1617, deviceInUse = 2404,
                       deviceNotAvailable = 4319;
} // namespace WindowsError

#ifdef _WIN32
static_assert (WindowsError::fileNotFound == ERROR_FILE_NOT_FOUND && WindowsError::pathNotFound == ERROR_PATH_NOT_FOUND
                   && WindowsError::accessDenied == ERROR_ACCESS_DENIED && WindowsError::notReady == ERROR_NOT_READY
                   && WindowsError::sharingViolation == ERROR_SHARING_VIOLATION && WindowsError::deviceNoLongerAvailable == ERROR_DEV_NOT_EXIST
                   && WindowsError::semaphoreTimeout == ERROR_SEM_TIMEOUT && WindowsError::busy == ERROR_BUSY
                   && WindowsError::waitTimeout == WAIT_TIMEOUT
                   && WindowsError::ioPending == ERROR_IO_PENDING && WindowsError::deviceNotConnected == ERROR_DEVICE_NOT_CONNECTED
                   && WindowsError::timeout == ERROR_TIMEOUT && WindowsError::deviceRemoved == ERROR_DEVICE_REMOVED
                   && WindowsError::deviceInUse == ERROR_DEVICE_IN_USE && WindowsError::deviceNotAvailable == ERROR_DEVICE_NOT_AVAILABLE,
               "the codes as winerror.h has them");
#endif

template <typename Code>
bool isOneOf (Code code, std::initializer_list<Code> codes)
{
    return std::find (codes.begin(), codes.end(), code) != codes.end();
}

// The device node, or the device behind it, has left: hidraw answers ENODEV once its device
// has gone, and the USB layer ESHUTDOWN for a transfer cut off by the departure.
bool deviceGone (int error)
{
#ifdef ESHUTDOWN
    if (error == ESHUTDOWN)
        return true;
#endif
    return isOneOf (error, { ENOENT, ENODEV, ENXIO });
}

bool deviceGoneOnWindows (uint32_t code)
{
    using namespace WindowsError;
    return isOneOf (code, { fileNotFound, pathNotFound, deviceNoLongerAvailable, noSuchDevice, deviceNotConnected, deviceRemoved });
}
} // namespace

std::string SystemReasons::errnoText (int error)
{
    return std::generic_category().message (error);
}

OpenResult SystemReasons::ofOpenErrno (int error)
{
    if (error == EACCES || error == EPERM)
        return OpenResults::PermissionDenied {};

    if (deviceGone (error))
        return OpenResults::Gone {};

    if (error == EBUSY)
        return OpenResults::InUse {};

    return OpenResults::Failed { errnoText (error) };
}

WriteResult SystemReasons::ofWriteErrno (int error)
{
    // hidraw gives the device five seconds to take an output report.
    if (error == ETIMEDOUT)
        return WriteResults::TimedOut {};

    if (deviceGone (error))
        return WriteResults::Gone {};

    return WriteResults::Failed { errnoText (error) };
}

ReadResult SystemReasons::ofReadErrno (int error)
{
    // hidraw's read answers EIO once its device has gone; a signal only cut the wait short.
    if (error == 0 || error == EIO || deviceGone (error))
        return ReadResults::Gone {};

    if (error == EINTR || error == EAGAIN || error == EINPROGRESS)
        return ReadResults::NothingYet {};

    return ReadResults::Failed { errnoText (error) };
}

OpenResult SystemReasons::ofOpenWindowsError (uint32_t code, const std::string& words)
{
    using namespace WindowsError;

    if (code == accessDenied)
        return OpenResults::PermissionDenied {};

    if (isOneOf (code, { sharingViolation, busy, deviceInUse }))
        return OpenResults::InUse {};

    if (deviceGoneOnWindows (code))
        return OpenResults::Gone {};

    // Plugged in for the first time, the unit has an interface before its driver is set up.
    if (isOneOf (code, { notReady, deviceNotAvailable }))
        return OpenResults::NotReady {};

    return OpenResults::Failed { words };
}

WriteResult SystemReasons::ofWriteWindowsError (uint32_t code, const std::string& words)
{
    using namespace WindowsError;

    // hidapi waits a second for a write to finish, and leaves the write's own code when it does not;
    // the device's driver may give up by itself.
    if (isOneOf (code, { ioPending, waitTimeout, semaphoreTimeout, timeout }))
        return WriteResults::TimedOut {};

    if (deviceGoneOnWindows (code))
        return WriteResults::Gone {};

    return WriteResults::Failed { words };
}

ReadResult SystemReasons::ofReadWindowsError (uint32_t code, const std::string& words)
{
    if (deviceGoneOnWindows (code))
        return ReadResults::Gone {};

    return ReadResults::Failed { words };
}

#ifdef _WIN32
std::string SystemReasons::windowsErrorText (uint32_t code)
{
    wchar_t* text = nullptr;
    const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr,
                                        code,
                                        0,
                                        reinterpret_cast<LPWSTR> (&text),
                                        0,
                                        nullptr);
    auto words = length > 0 ? WideText::toUtf8 (std::wstring_view (text, length)) : "error " + std::to_string (code);
    LocalFree (text);

    // Windows ends its words with a line break.
    while (! words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();

    return words;
}
#endif
