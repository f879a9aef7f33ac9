#include "engine/HidSessionPlatform.h"

#include "engine/HidDevice.h"
#include "engine/UnitLock.h"
#include "engine/UnitScanner.h"
#include "engine/WakeLock.h"

// The machine's lock folders, always: every updater on the machine must lock in the same place.
HidSessionPlatform::HidSessionPlatform (std::string reason)
    : started (std::chrono::steady_clock::now()),
      keepAwakeReason (std::move (reason)),
      unitLocks (UnitLock::machineFolders())
{
}

HidSessionPlatform::~HidSessionPlatform()
{
    close();
}

SessionPlatformFactory HidSessionPlatform::factory (std::string keepAwakeReason)
{
    return [keepAwakeReason]
    { return std::make_unique<HidSessionPlatform> (keepAwakeReason); };
}

SessionPlatform::Time HidSessionPlatform::now()
{
    return std::chrono::duration_cast<Time> (std::chrono::steady_clock::now() - started);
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

LockResult HidSessionPlatform::lock (const std::string& key)
{
    return unitLocks.take (key);
}

void HidSessionPlatform::release (const std::string& key)
{
    unitLocks.release (key);
}

OpenResult HidSessionPlatform::open (const std::string& path)
{
    close();

    if (path.empty())
        return OpenResults::Gone {};

    device = HidDevice::open (path);

    if (device == nullptr)
        return HidDevice::whyNotOpened (path);

    // From here on the unit may be changed: a machine that dozes off now could leave it
    // half-written.
    keepAwake = std::make_unique<WakeLock> (keepAwakeReason);
    return OpenResults::Opened {};
}

void HidSessionPlatform::close()
{
    device.reset();
    keepAwake.reset();
}

void HidSessionPlatform::discardInput()
{
    if (device != nullptr)
        device->discardInput();
}

WriteResult HidSessionPlatform::write (const uint8_t* report, size_t length)
{
    if (device == nullptr)
        return WriteResults::Gone {};

    return device->write (report, length);
}

ReadResult HidSessionPlatform::read (Time maxWait)
{
    if (device == nullptr)
        return ReadResults::Gone {};

    return device->read ((int) maxWait.count());
}
