/*
 * Forwards a session's calls to the process's one simulated bus and turns the bus's answers into
 * the engine's result types. The state it keeps itself is the handle in device: open() fills it,
 * close() empties it, and read(), write() and discardInput() look at it first, so without an open
 * unit they answer Gone or do nothing. Scanning works without it.
 */
#include "sim/platform/SimSessionPlatform.h"

#include "engine/UnitLock.h"
#include "sim/SimBus.h"
#include "sim/SimSystemResults.h"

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

SimSessionPlatform::SimSessionPlatform (std::string keepAwakeReason)
    : SessionPlatform ({ lockFolders(), std::move (keepAwakeReason) })
{
}

SimSessionPlatform::~SimSessionPlatform()
{
    // A platform dropped with a unit still open gives the handle back to the bus here.
    close();
}

SessionPlatformFactory SimSessionPlatform::factory (std::string keepAwakeReason)
{
    return [keepAwakeReason]
    { return std::make_unique<SimSessionPlatform> (keepAwakeReason); };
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

    // A variable set to nothing counts as unset.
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

        // A refusal's reason is dropped here: the unit stays in the list, with canBeOpened as
        // scan() left it.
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

OpenResult SimSessionPlatform::open (const std::string& path)
{
    // The old handle goes back first, even if the new open then fails, so a platform holds one at
    // most.
    close();

    if (path.empty())
        return OpenResults::Gone {};

    const auto outcome = bus().open (path);
    device = outcome.handle;

    if (! device.has_value())
        return QuellonSim::openResultOf (outcome.refusal);

    return OpenResults::Opened {};
}

void SimSessionPlatform::close()
{
    if (device.has_value())
        bus().close (*device);

    device.reset();
}

void SimSessionPlatform::discardInput()
{
    if (device.has_value())
        bus().discardInput (*device);
}

WriteResult SimSessionPlatform::write (const OutputReport& report)
{
    if (! device.has_value())
        return WriteResults::Gone {};

    return QuellonSim::writeResultOf (bus().write (*device, report.bytes.data(), report.bytes.size()));
}

ReadResult SimSessionPlatform::read (Time maxWait)
{
    if (! device.has_value())
        return ReadResults::Gone {};

    ReadResults::Report report;
    const auto count = bus().read (*device, report.bytes.data(), report.bytes.size(), maxWait);

    // The sign carries the meaning: below zero the unit is gone, zero is a wait that brought no
    // report, above zero is the report's length.
    if (count < 0)
        return ReadResults::Gone {};

    if (count == 0)
        return ReadResults::NothingYet {};

    report.length = (size_t) count;
    return report;
}
