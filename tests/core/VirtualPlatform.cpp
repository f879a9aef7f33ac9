/*
 * Carries a session's device calls over to the simulated units of a VirtualWorld and turns the
 * simulator's answers into the session's result types. An open comes first: write, read,
 * discardInput and close work on the handle it leaves, and without one write and read answer Gone.
 * Here only opens and writes move the clock, through tookTime. Units seen and writes tried are
 * reported to the world, which judges the sessions against each other.
 */
#include "VirtualPlatform.h"
#include "VirtualWorld.h"

#include "sim/QuellonSim.h"
#include "sim/SimSystemResults.h"

#include <algorithm>
#include <cstring>

using QuellonSim::SimUnits;

VirtualPlatform::VirtualPlatform (VirtualWorld& owner, int number)
    : world (owner),
      sessionNumber (number)
{
}

VirtualPlatform::~VirtualPlatform()
{
    close();
}

void VirtualPlatform::tookTime (SimUnits::Time took)
{
    // Rounded up to the clock's own tick, so that a call that took a fraction of one still moves
    // the clock.
    if (took > SimUnits::Time::zero())
        world.moveClockTo (world.now() + std::chrono::ceil<Time> (took));
}

std::vector<FoundUnit> VirtualPlatform::scan()
{
    std::vector<FoundUnit> found;

    for (const auto& appearance : world.getUnits().enumerate (world.now()))
    {
        found.push_back (QuellonSim::foundUnitOf (appearance));
        world.noteSeen (sessionNumber, appearance.unitIndex, found.back());
    }

    return found;
}

std::vector<FoundUnit> VirtualPlatform::scanOpening()
{
    auto found = scan();

    // The open is tried, and let go at once: it takes no time of the session's.
    for (auto& quellon : found)
        if (const auto unit = world.unitAt (quellon.path); unit >= 0)
            quellon.canBeOpened = world.getUnits().appearanceOf (unit, world.now()).opens;

    return found;
}

std::optional<std::string> VirtualPlatform::hidSupportProblem()
{
    return std::nullopt; // the simulated bus always starts
}

OpenResult VirtualPlatform::open (const std::string& path)
{
    close();

    if (path.empty())
        return OpenResults::Gone {};

    // Looked up before tookTime moves the clock: the unit at the path as the open begins. It stays
    // set when the open is refused.
    unitIndex = world.unitAt (path);
    const auto outcome = world.getUnits().open (path, world.now());
    tookTime (outcome.took);
    handle = outcome.handle;
    return handle.has_value() ? OpenResult (OpenResults::Opened {}) : QuellonSim::openResultOf (outcome.refusal);
}

void VirtualPlatform::close()
{
    if (handle.has_value())
        world.getUnits().close (*handle);

    handle.reset();
}

void VirtualPlatform::discardInput()
{
    if (handle.has_value())
        world.getUnits().discardInput (*handle, world.now());
}

WriteResult VirtualPlatform::write (const OutputReport& report)
{
    if (! handle.has_value())
        return WriteResults::Gone {};

    // Report number, SOH, then the command's code, escaped when it is a control byte.
    const auto& data = report.bytes;
    // Bytes 00 01 03 give code 0x03; bytes 00 01 10 01 give 0x01, the byte after the escape.
    // Without SOH in second place the code is 0.
    const auto code = data[1] == 0x01 ? (data[2] == 0x10 ? data[3] : data[2]) : 0;
    // Noted before the write is made, so that a refused one counts too.
    world.noteWrite (unitIndex, sessionNumber, code == BootloaderExchange::program);

    const auto outcome = world.getUnits().write (*handle, data.data(), data.size(), world.now());
    tookTime (outcome.took);
    return QuellonSim::writeResultOf (outcome.result);
}

ReadResult VirtualPlatform::read (Time)
{
    if (! handle.has_value())
        return ReadResults::Gone {};

    switch (world.getUnits().read (*handle, world.now(), report))
    {
        case SimUnits::ReadResult::report:
        {
            ReadResults::Report read;
            read.length = std::min (report.size(), read.bytes.size());
            std::memcpy (read.bytes.data(), report.data(), read.length);
            return read;
        }
        case SimUnits::ReadResult::nothingDue:
            return ReadResults::NothingYet {};
        case SimUnits::ReadResult::closedHandle:
        case SimUnits::ReadResult::notConnected:
            // Either way the handle is kept until close() or the next open.
            break;
    }

    return ReadResults::Gone {};
}
