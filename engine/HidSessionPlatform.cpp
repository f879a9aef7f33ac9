/*
 * Forwards a session's calls to the one HID device it holds open, and its scans to the scanner.
 * open() replaces that device; until it succeeds, and again after close(), reads and writes answer
 * Gone and discardInput() does nothing.
 */
#include "engine/HidSessionPlatform.h"

#include "engine/HidDevice.h"
#include "engine/UnitLock.h"
#include "engine/UnitScanner.h"

// The machine's lock folders, always: every updater on the machine must lock in the same place.
HidSessionPlatform::HidSessionPlatform (std::string keepAwakeReason)
    : SessionPlatform ({ UnitLock::machineFolders(), std::move (keepAwakeReason) })
{
}

HidSessionPlatform::~HidSessionPlatform()
{
    close();
}

SessionPlatformFactory HidSessionPlatform::factory (std::string keepAwakeReason)
{
    // The reason is captured by value, so the factory can outlive its caller and be called
    // repeatedly.
    return [keepAwakeReason]
    { return std::make_unique<HidSessionPlatform> (keepAwakeReason); };
}

std::vector<FoundUnit> HidSessionPlatform::scan()
{
    return UnitScanner::enumerate();
}

std::vector<FoundUnit> HidSessionPlatform::scanOpening()
{
    return UnitScanner::scan();
}

std::optional<std::string> HidSessionPlatform::hidSupportProblem()
{
    return UnitScanner::hidSupportProblem();
}

OpenResult HidSessionPlatform::open (const std::string& path)
{
    // The old device goes first, so a failed open, even with an empty path, leaves none open.
    close();

    if (path.empty())
        return OpenResults::Gone {};

    device = HidDevice::open (path);

    // Asked straight after the failure, since the answer may fall back on hidapi's last error.
    if (device == nullptr)
        return HidDevice::whyNotOpened (path);

    return OpenResults::Opened {};
}

void HidSessionPlatform::close()
{
    device.reset();
}

void HidSessionPlatform::discardInput()
{
    if (device != nullptr)
        device->discardInput();
}

WriteResult HidSessionPlatform::write (const OutputReport& report)
{
    if (device == nullptr)
        return WriteResults::Gone {};

    return device->write (report);
}

ReadResult HidSessionPlatform::read (Time maxWait)
{
    if (device == nullptr)
        return ReadResults::Gone {};

    return device->read ((int) maxWait.count());
}
