/*
 * Runs one UpdateSession through its executor in virtual time and checks on the way that what the
 * session reports is true of the simulated units. The world calls runAt at each moment it steps to
 * and asks nextWake for the next one. Every event comes back through take, which logs it, hands
 * faults to the world as violations and has confirmed frames compared with the unit's flash. The
 * world fills unitsWritten, and scans fill unitsSeen; from these follow the unit's state at the
 * finish and the unit the session was after.
 */
#include "VirtualSession.h"
#include "VirtualWorld.h"

#include "sim/QuellonSim.h"

#include <BinaryData.h>

namespace
{
std::string_view textOf (BootloaderExchange::Image image)
{
    // An image without data is checked against the hex text in BinaryData. The view copies
    // nothing, so a caller's image data must outlive the session.
    if (image.data == nullptr)
        return { BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize };

    return { static_cast<const char*> (image.data), image.size };
}
} // namespace

// The executor is built from session, platform and locks, so these members must stay declared
// before it.
VirtualSession::VirtualSession (VirtualWorld& owner, int sessionNumber, const UnitChoice& unitChoice, BootloaderExchange::Image image, Time start)
    : number (sessionNumber),
      choice (unitChoice),
      world (owner),
      imageText (textOf (image)),
      session (unitChoice, image),
      platform (owner, sessionNumber),
      locks (owner, sessionNumber),
      executor (session, { platform, owner, locks }, [this] (const SessionEvent& event)
                { take (event); }),
      startAt (start)
{
    // The unit its owner chose it for counts as seen: the owner saw it, as it stands now.
    if (choice.seenByOwner.has_value())
        for (int index = 0; index < world.unitCount(); ++index)
            if (world.unit (index).isPresent() && world.unit (index).path() == choice.seenByOwner->path)
                unitsSeen[index] = world.unit (index).cablePulls();
}

VirtualSession::~VirtualSession() = default;

void VirtualSession::runAt (Time time)
{
    if (! started)
    {
        if (time < startAt)
            return;

        started = true;
        executor.start();
        // The first call only starts the executor; its first turn comes with the next runAt.
        return;
    }

    if (! executor.isOver())
        executor.turn();
}

std::optional<VirtualSession::Time> VirtualSession::nextWake() const
{
    if (! started)
        return startAt;

    if (executor.isOver())
        return std::nullopt;

    // A stop is due at once. Without this the world would step on to the executor's own wake,
    // however late that is.
    if (executor.isStopRequested())
        return world.now();

    return executor.nextWake();
}

void VirtualSession::take (const SessionEvent& event)
{
    // Goes first, because the faults, the ending and the success looked at below belong to the
    // log.
    record (event);

    for (auto& fault : faults)
        world.noteViolation ("session " + std::to_string (number) + ": " + fault);

    faults.clear();

    if (const auto* progress = std::get_if<ProgressMade> (&event))
        checkConfirmedLinesAreOnTheUnit (progress->progress);

    // endedAt lets this happen once, so that events after the ending neither move the time nor
    // report the session to the world again.
    if (hasEnded() && ! endedAt.has_value())
    {
        endedAt = world.now();
        world.sessionEnded (*this);
    }

    // The flash as it stood when programming was over: once the unit has left its bootloader,
    // another updater may rightly take it before the start is seen.
    if (const auto* step = std::get_if<StepStarted> (&event); step != nullptr && step->step == UpdateStep::startingFirmware && unitsWritten.size() == 1)
    {
        const auto unit = world.unit (*unitsWritten.begin());
        unitAtFinish = UnitAtFinish { unit.programmedBytes(), unit.norFaultCount() };

        // Since the last program command went out: a cable pulled from then on, the run command's
        // write included (this step is told only after it), is pulled after programming.
        cablePullsWhenStarting = cablePullsAtLastProgramWrite;
    }

    // Resetting cablePullsWhenStarting at the end makes this run once. With 0 pulls at the last
    // program write and 1 now, pulledWhileStarting is true.
    if (finished && unitsWritten.size() == 1 && unitAtFinish.has_value() && cablePullsWhenStarting.has_value())
    {
        const auto unit = world.unit (*unitsWritten.begin());
        unitAtFinish->runCommands = unit.runCommands();
        unitAtFinish->mode = unit.mode();
        unitAtFinish->pulledWhileStarting = unit.cablePulls() != *cablePullsWhenStarting;
        cablePullsWhenStarting.reset();
    }
}

void VirtualSession::noteSeen (int unitIndex, const FoundUnit& found)
{
    // A later sighting replaces the count, so a unit plugged in again and seen again is known
    // afresh.
    if (choice.admits (found))
        unitsSeen[unitIndex] = world.unit (unitIndex).cablePulls();
}

std::optional<int> VirtualSession::unitSought()
{
    // A named port settles it whatever the cable did since. When no unit is at that port, the
    // units seen decide.
    if (! choice.location.empty())
    {
        for (int index = 0; index < world.unitCount(); ++index)
            if (world.unit (index).location() == choice.location)
                return index;
    }

    // With two units seen, nobody can say which one the session was after.
    if (unitsSeen.size() != 1)
        return std::nullopt;

    const auto [unitIndex, pulls] = *unitsSeen.begin();

    if (world.unit (unitIndex).cablePulls() != pulls)
        return std::nullopt;

    return unitIndex;
}

void VirtualSession::checkConfirmedLinesAreOnTheUnit (const ProgrammingProgress& progress)
{
    // Two records, one line each, to a frame.
    const auto confirmed = 2 * progress.framesConfirmed;
    const auto unitIndex = platform.openedUnit();

    if (unitIndex < 0)
        return;

    for (; linesChecked < confirmed && imageCursor < imageText.size(); ++linesChecked)
    {
        auto end = imageText.find ('\n', imageCursor);
        // A last line without a newline runs to the end of the text; the cursor then lands beyond
        // it, which ends the loop.
        end = end == std::string_view::npos ? imageText.size() : end;
        std::string line (imageText.substr (imageCursor, end - imageCursor));
        imageCursor = end + 1;

        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        // The record type is at characters 7 and 8, as in ":020000040800F2". Such a line puts
        // nothing in flash itself, but the data lines after it need it.
        if (line.size() > 8 && line.compare (7, 2, "04") == 0)
        {
            extendedAddressLine = line;
            continue;
        }

        const auto unit = world.unit (unitIndex);

        // Each line is read as a small image of its own, with the upper address before it and an
        // end record after it. After the upper address 0x0800, a data line at offset 0x0010 is
        // thus looked for at 0x08000010.
        for (const auto& [address, value] : QuellonSim::imageMemoryMap (extendedAddressLine + "\n" + line + "\n:00000001FF\n"))
        {
            if (unit.flashByte (address) != value)
            {
                world.noteViolation ("session " + std::to_string (number) + " counted frame " + std::to_string (progress.framesConfirmed)
                                     + " as programmed, but unit " + std::to_string (unitIndex) + " does not hold line " + std::to_string (linesChecked + 1));
                linesChecked = confirmed; // once is enough
                return;
            }
        }
    }
}
