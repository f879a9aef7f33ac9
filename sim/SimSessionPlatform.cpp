#include "sim/SimSessionPlatform.h"

#include "device/WakeLock.h"
#include "sim/QuellonSim.h"
#include "sim/SimBus.h"

#include <algorithm>

namespace
{
QuellonSim::SimBus& bus()
{
    return QuellonSim::SimBus::getInstance();
}
} // namespace

SimSessionPlatform::SimSessionPlatform()
    : started (std::chrono::steady_clock::now())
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

SessionPlatform::Time SimSessionPlatform::now()
{
    return std::chrono::duration_cast<Time> (std::chrono::steady_clock::now() - started);
}

std::vector<FoundQuellon> SimSessionPlatform::scan()
{
    std::vector<FoundQuellon> found;

    for (const auto& appearance : bus().appearances())
        found.push_back (QuellonSim::foundQuellonOf (appearance));

    return found;
}

std::vector<FoundQuellon> SimSessionPlatform::scanOpening()
{
    auto found = scan();

    // Each is opened for a moment, as on a real bus: a slow open takes its time here too.
    for (auto& quellon : found)
    {
        if (quellon.path.empty())
            continue;

        if (auto* opened = bus().openPath (quellon.path.c_str()))
        {
            quellon.canBeOpened = true;
            bus().close (opened);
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

    device = bus().openPath (path.c_str());

    if (device == nullptr)
        return false;

    bus().setNonBlocking (device, 1);
    // As the real platform does: a machine that dozes off now could leave the unit half-written.
    keepAwake = std::make_unique<WakeLock> ("Updating the firmware of a Vantorel Quellon");
    return true;
}

void SimSessionPlatform::close()
{
    if (device != nullptr)
        bus().close (device);

    device = nullptr;
    keepAwake.reset();
}

void SimSessionPlatform::discardInput()
{
    uint8_t buffer[readBufferSize];

    while (read (buffer, Time (0)) > 0)
    {
    }
}

bool SimSessionPlatform::write (const uint8_t* report, size_t length)
{
    if (device == nullptr || length > outputReportLength)
        return false;

    // Always a whole output report, as the real device takes only those.
    uint8_t whole[outputReportLength] = {};
    std::copy (report, report + length, whole);
    return bus().write (device, whole, sizeof (whole)) == (int) sizeof (whole);
}

int SimSessionPlatform::read (uint8_t* buffer, Time maxWait)
{
    return device != nullptr ? bus().read (device, buffer, readBufferSize, (int) maxWait.count()) : -1;
}
