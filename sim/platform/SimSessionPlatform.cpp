#include "sim/platform/SimSessionPlatform.h"

#include "engine/UnitLock.h"
#include "engine/WakeLock.h"
#include "sim/SimBus.h"

#include <algorithm>
#include <cstdlib>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace
{
QuellonSim::SimBus& bus()
{
    return QuellonSim::SimBus::getInstance();
}
} // namespace

SimSessionPlatform::SimSessionPlatform()
    : started (std::chrono::steady_clock::now()),
      unitLocks (lockFolders())
{
}

SimSessionPlatform::~SimSessionPlatform()
{
    close();
}

std::unique_ptr<SessionPlatform> SimSessionPlatform::make()
{
    return std::make_unique<SimSessionPlatform>();
}

// mkdir makes the last name alone, and nothing where a link or anything else already stands:
// what is wrong with such a folder, the lock then says.
std::vector<std::filesystem::path> SimSessionPlatform::lockFolders()
{
    const auto* named = std::getenv ("QUELLON_LOCK_FOLDER");

    if (named == nullptr || *named == 0)
        return UnitLock::machineFolders();

#ifdef _WIN32
    std::error_code ignored;
    std::filesystem::create_directory (named, ignored);
#else
    ::mkdir (named, 0700);
#endif
    return { named };
}

SessionPlatform::Time SimSessionPlatform::now()
{
    return std::chrono::duration_cast<Time> (std::chrono::steady_clock::now() - started);
}

std::vector<FoundUnit> SimSessionPlatform::scan()
{
    return bus().enumerate();
}

std::vector<FoundUnit> SimSessionPlatform::scanOpening()
{
    auto found = scan();

    // Each is opened for a moment, as on a real bus: a slow open takes its time here too.
    for (auto& quellon : found)
    {
        if (quellon.path.empty())
            continue;

        if (const auto opened = bus().open (quellon.path).handle)
        {
            quellon.canBeOpened = true;
            bus().close (*opened);
        }
    }

    return found;
}

std::optional<std::string> SimSessionPlatform::hidSupportProblem()
{
    return std::nullopt; // the simulated bus always starts
}

LockResult SimSessionPlatform::lock (const std::string& key)
{
    return unitLocks.take (key);
}

void SimSessionPlatform::release (const std::string& key)
{
    unitLocks.release (key);
}

bool SimSessionPlatform::open (const std::string& path)
{
    close();

    if (path.empty())
        return false;

    device = bus().open (path).handle;

    if (! device.has_value())
        return false;

    // As the real platform does: a machine that dozes off now could leave the unit half-written.
    keepAwake = std::make_unique<WakeLock> ("Updating the firmware of a Vantorel Quellon");
    return true;
}

void SimSessionPlatform::close()
{
    if (device.has_value())
        bus().close (*device);

    device.reset();
    keepAwake.reset();
}

void SimSessionPlatform::discardInput()
{
    if (device.has_value())
        bus().discardInput (*device);
}

bool SimSessionPlatform::write (const uint8_t* report, size_t length)
{
    if (! device.has_value() || length > outputReportLength)
        return false;

    // Always a whole output report, as the real device takes only those.
    uint8_t whole[outputReportLength] = {};
    std::copy (report, report + length, whole);
    return bus().write (*device, whole, sizeof (whole)) == QuellonSim::SimUnits::WriteResult::taken;
}

int SimSessionPlatform::read (uint8_t* buffer, Time maxWait)
{
    return device.has_value() ? bus().read (*device, buffer, readBufferSize, maxWait) : -1;
}
