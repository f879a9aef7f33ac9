/*
 * Steps a schedule of units through ports and sessions in virtual time and returns the first
 * broken rule it recorded. Each round of play() advances the clock by one scan interval, passes on
 * what the sessions did since the last round, lets the watch begin new ones, and only then moves
 * the hands at the ports. When a session ends, react() sets what its port is due for, and
 * stepPorts() carries that out once its time has come. A unit's simulator number doubles as its
 * index in the schedule and in the day's records, so units are added in schedule order.
 */
#include "ConveyorDay.h"
#include "FaultSchedule.h"

#include "core/UnitIdentity.h"

using namespace std::chrono_literals;

namespace
{
/** Off the bus this long, a unit is unplugged to the watch (UnitWatch::unpluggedAfter). */
constexpr std::chrono::milliseconds unplugged = UnitWatch::unpluggedAfter + 500ms;
/** How long the owner leaves a re-seated unit the watch did not begin again. */
constexpr std::chrono::milliseconds leftAfterReseat = 12s;
constexpr std::chrono::milliseconds handsTake = 100ms;
// Virtual time, not real: a day still unfinished by then is reported with the units it waits on.
constexpr std::chrono::milliseconds dayBound = 1h;

// Starts without devices, so the first unit stepPorts() adds can take number 0 and match the first
// unit of the schedule.
QuellonSim::Config emptyBench()
{
    QuellonSim::Config config;
    config.devices.clear();
    config.latencyMs = 1;
    config.eraseMs = 10;
    config.programMs = 1;
    config.reappearMs = 200;
    config.busName = "conveyor";
    return config;
}

/** The first lines of the shipped image, as the swarm's schedules program it. */
const std::string& imageOf (int lines)
{
    FaultSchedule schedule;
    schedule.imageLines = lines;
    return schedule.image();
}

// Needs a session that has ended: a finished one must have its start set and any other its
// failure, since both are read unchecked.
UnitWatch::Ending endingOf (const VirtualSession& session)
{
    if (session.finished)
        return std::holds_alternative<FirmwareStarts::Started> (*session.start) ? UnitWatch::Ending::updated : UnitWatch::Ending::notStarted;

    return session.failure->kind == FailureKind::busy ? UnitWatch::Ending::busy : UnitWatch::Ending::failed;
}
} // namespace

// The bench is built from world, so world must stay declared before it in the class. Ports and
// units get their full size here and are never resized, which keeps references to their elements
// valid throughout the day.
ConveyorDay::ConveyorDay (const ConveyorSchedule& scheduleToPlay)
    : schedule (scheduleToPlay),
      world (emptyBench()),
      bench (world),
      ports ((size_t) schedule.ports),
      units (schedule.units.size())
{
}

UnitWatch::Time ConveyorDay::watchTime() const
{
    return UnitWatch::Time (std::chrono::duration_cast<UnitWatch::Time::duration> (bench.now()));
}

void ConveyorDay::violation (const std::string& what)
{
    violations.push_back ("at " + std::to_string (bench.now().count()) + " ms: " + what);
}

std::string ConveyorDay::play()
{
    // Both halves are needed: between one unit's removal and the next one's plugging in, every
    // port can be empty while units are still to come.
    const auto allDone = [this]
    {
        return nextUnit == schedule.units.size() && std::all_of (ports.begin(), ports.end(), [] (const Port& port)
                                                                 { return port.unit < 0; });
    };

    while (! allDone() && bench.now() < dayBound && violations.empty())
    {
        // The order matters: an ending must reach the watch before it is asked what to begin, and
        // a unit plugged in or removed by stepPorts() shows on the bus at the next round's scan.
        bench.runFor (CommandLineTiming::scanInterval);
        followSessions();
        scanAndBegin();
        stepPorts();
    }

    if (violations.empty() && ! allDone())
    {
        std::string left;

        for (const auto& port : ports)
            if (port.unit >= 0)
                left += " unit " + std::to_string (port.unit) + " (" + std::to_string (units[(size_t) port.unit].failuresInRow) + " failures, "
                        + std::to_string (units[(size_t) port.unit].sessionsSincePlugged) + " sessions since plugged in)";

        violation ("the day did not end, a port waiting on" + left);
    }

    // The last unit may be taken away while an attempt on it still runs. Such sessions get time to
    // end, and are followed once more so that their endings count in the checks below.
    if (! bench.runUntilAllEnded (60s))
        violation ("a session did not end");

    followSessions();

    for (size_t unit = 0; unit < units.size() && violations.empty(); ++unit)
        if (! units[unit].begun)
            violation ("unit " + std::to_string (unit) + " was plugged in and never begun");

    for (const auto& [name, simulated] : unitsOfName)
        if (simulated.size() > 1)
            violation ("the day's unit " + name + " stood for " + std::to_string (simulated.size()) + " units");

    // The reverse of the check above: an updated unit must belong to some name whose latest ending
    // is an update. A name that updated and then failed in a later session no longer vouches for
    // its unit.
    for (size_t unit = 0; unit < units.size(); ++unit)
    {
        const bool tallied = std::any_of (unitsOfName.begin(), unitsOfName.end(), [&] (const auto& entry)
                                          { return entry.second.count ((int) unit) > 0 && lastEndingOf[entry.first] == UnitWatch::Ending::updated; });

        if (units[unit].updated && ! tallied)
            violation ("unit " + std::to_string (unit) + " was updated, and the day's tally has it not");
    }

    // Added as it stands, without the time violation() puts in front, and after the day's own
    // findings, so it is returned only when none of those came first.
    if (! bench.getViolations().empty())
        violations.push_back (bench.getViolations().front());

    if (bench.heldLockCount() != 0)
        violation ("locks still held at the end of the day");

    return violations.empty() ? std::string() : violations.front();
}

//==============================================================================
void ConveyorDay::followSessions()
{
    // Nothing called from this loop may add to sessions, as that could invalidate the reference
    // held here; scanAndBegin() adds them, in its own step.
    for (auto& watched : sessions)
    {
        if (watched.ended)
            continue;

        const auto& found = watched.session->unitsFound;

        // The counter remembers how far the watch has been told: if the list grew from one unit to
        // three since the last round, only the second and third are passed on now.
        for (; watched.unitsFoundSeen < found.size(); ++watched.unitsFoundSeen)
        {
            const auto& unit = found[watched.unitsFoundSeen];

            watch.sessionFoundUnit (watched.session->number, unit);
        }

        const auto& steps = watched.session->steps;

        for (; watched.stepsSeen < steps.size(); ++watched.stepsSeen)
            if (steps[watched.stepsSeen] == UpdateStep::enteringBootloader)
                watch.sessionRestarting (watched.session->number);

        if (watched.session->hasEnded())
            sessionEnded (watched);
    }
}

// Runs once for each session, as the flag set first makes followSessions() pass it over from then
// on.
void ConveyorDay::sessionEnded (Watched& watched)
{
    watched.ended = true;
    const auto& session = *watched.session;
    const auto ending = endingOf (session);
    std::optional<FoundUnit> firmwareBack;

    if (session.finished)
        if (const auto* started = std::get_if<FirmwareStarts::Started> (&*session.start))
            firmwareBack = started->firmware;

    const auto verdict = watch.sessionEnded (session.number, ending, watchTime(), firmwareBack);
    // The unit it worked on: the one it wrote to, or else the one it was begun for.
    const int unit = session.unitsWritten.size() == 1 ? *session.unitsWritten.begin() : watched.begunFor;

    if (unit < 0 || unit >= (int) units.size())
        return;

    // Another unit swapped in where the one begun for was is begun by that session.
    units[(size_t) unit].begun = true;

    // A session that wrote to nothing and updated nothing does not tie the watch's name to a unit,
    // though its ending still becomes the latest under that name.
    if (! session.unitsWritten.empty() || ending == UnitWatch::Ending::updated)
        unitsOfName[verdict.unit].insert (unit);

    lastEndingOf[verdict.unit] = ending;
    react (unit, ending);
}

// Picks what the hands do next from the unit's story and this ending. Where it sets nothing, the
// port goes on waiting and the watch may try the unit again.
void ConveyorDay::react (int unit, UnitWatch::Ending ending)
{
    auto& day = units[(size_t) unit];
    const auto& story = storyOf (unit);

    if (day.removed || day.port < 0)
        return; // its last attempt ended after it was taken away

    auto& port = ports[(size_t) day.port];
    const auto soon = bench.now() + handsTake;

    if (ending == UnitWatch::Ending::updated)
    {
        day.updated = true;
        day.failuresInRow = 0;

        if (++day.updatesSincePlugged > 1)
            violation ("unit " + std::to_string (unit) + " updated twice without being plugged in again");

        // A reseated unit comes through here twice: its first update sends it to reseatOff, which
        // sets reseatedYet, so the second has it removed.
        const bool reseatsNow = story.story == ConveyorSchedule::Story::reseated && ! day.reseatedYet;
        port.due = reseatsNow ? Due::reseatOff : Due::remove;
        port.at = soon;
        return;
    }

    // Busy and not-started endings count as failures too.
    ++day.failuresInRow;

    // Only the first failure is put down to the pulled cable. plugIn() leaves failuresInRow alone,
    // so a second failure after the cable is back makes it 2 and is reported as a violation below.
    if (story.story == ConveyorSchedule::Story::pulled && day.failuresInRow == 1 && ending == UnitWatch::Ending::failed)
    {
        port.due = Due::putBack;
        port.at = bench.now() + std::chrono::milliseconds (story.backAfterMs);
        return;
    }

    const bool hangs = story.story == ConveyorSchedule::Story::silent || story.story == ConveyorSchedule::Story::stuck;

    if (! hangs)
    {
        violation ("unit " + std::to_string (unit) + ", with no fault that fails it, was not updated");
        return;
    }

    // With a limit of three failures, a unit taken away early goes after its second and the others
    // after their third.
    if (day.failuresInRow >= UnitWatch::failuresBeforeUnplug || (story.takenAwayEarly && day.failuresInRow == UnitWatch::failuresBeforeUnplug - 1))
    {
        port.due = Due::remove;
        port.at = soon;
    }
}

//==============================================================================
void ConveyorDay::scanAndBegin()
{
    std::vector<FoundUnit> bus;

    for (const auto& appearance : bench.getUnits().enumerate (bench.now()))
        bus.push_back (QuellonSim::foundUnitOf (appearance));

    for (const auto& unit : watch.unitsToBegin (bus, watchTime()))
    {
        auto choice = UnitChoice::of (unit);
        choice.lookFor = 5000ms; // as UpdateRun gives each of several units
        choice.othersSerialNumbers = watch.othersSerialNumbers (unit);
        const auto& image = imageOf (schedule.imageLines);
        const int index = bench.unitAt (unit.path);
        auto& session = bench.startSession (choice, { image.data(), image.size() });
        watch.sessionBegun (session.number, unit);
        // The session is followed even when its unit has no valid index, in which case the counts
        // below are skipped.
        sessions.push_back ({ &session, index });

        if (index < 0 || index >= (int) units.size())
            continue;

        auto& day = units[(size_t) index];
        day.begun = true;

        // Left alone after its third failure in a row, until it is unplugged.
        if (++day.sessionsSincePlugged > UnitWatch::failuresBeforeUnplug && day.updatesSincePlugged == 0)
            violation ("unit " + std::to_string (index) + " begun again after three failures, without being unplugged");
    }
}

// Reads the next unit of the schedule, so the caller must first check that one is left.
bool ConveyorDay::mayPlugNextAt (int port) const
{
    // A bootloader plugged in where one was taken away while the watch's attempt on it still
    // looks for it passes for it: no updater can tell two bootloaders apart by their serial
    // numbers, which many share or lack. Such a unit waits for the attempt to end.
    if (schedule.units[nextUnit].story != ConveyorSchedule::Story::stuck)
        return true;

    // A removed unit keeps its port number in its record, which is how an attempt still running
    // for it is matched to this port.
    return std::none_of (sessions.begin(), sessions.end(), [this, port] (const Watched& watched)
                         { return ! watched.ended && watched.begunFor >= 0 && units[(size_t) watched.begunFor].removed && units[(size_t) watched.begunFor].port == port; });
}

// For a unit the simulator already has; its first plugging in goes through addUnit() instead. It
// leaves the port waiting for a session, so a caller wanting another step must set due afterwards.
void ConveyorDay::plugIn (Port& port, int unit, bool inBootloader)
{
    auto& day = units[(size_t) unit];
    bench.getUnits().plugIn (unit, inBootloader, bench.now());
    ++day.plugs;
    day.updatesSincePlugged = 0;
    day.sessionsSincePlugged = 0;
    port.due = Due::waitForSession;
}

void ConveyorDay::stepPorts()
{
    const auto now = bench.now();

    for (size_t index = 0; index < ports.size(); ++index)
    {
        auto& port = ports[index];

        // A port's time starts at zero, so every port may take a unit in the first round. Each
        // port makes at most one move a round.
        if (now < port.at)
            continue;

        switch (port.due)
        {
            case Due::plugNext:
            {
                // The port stays due for plugNext and asks again next round. With no units left it
                // remains so for good, which allDone() accepts because the port is empty.
                if (nextUnit == schedule.units.size() || ! mayPlugNextAt ((int) index))
                    break;

                QuellonSim::DeviceConfig unit;
                const auto& story = schedule.units[nextUnit];
                unit.usbPort = "1-" + std::to_string (index + 1);
                unit.bootloaderSerial = story.story == ConveyorSchedule::Story::noSerial ? QuellonSim::BootloaderSerial::none : QuellonSim::BootloaderSerial::sameAsApplication;
                unit.unplugAfterProgramCommands = story.story == ConveyorSchedule::Story::pulled ? story.commands : -1;
                unit.silentAfterCommands = story.story == ConveyorSchedule::Story::silent || story.story == ConveyorSchedule::Story::stuck ? story.commands : -1;
                unit.startInBootloader = story.story == ConveyorSchedule::Story::stuck;
                // The number returned must equal nextUnit, since storyOf() looks up the story by
                // it.
                const int added = bench.getUnits().addUnit (unit, now);
                port.unit = added;
                units[(size_t) added].port = (int) index;
                units[(size_t) added].plugs = 1;
                port.due = Due::waitForSession;
                ++nextUnit;
                break;
            }

            case Due::remove:
                bench.getUnits().removeUnit (port.unit, now);
                units[(size_t) port.unit].removed = true;
                port.unit = -1;
                port.due = nextUnit < schedule.units.size() ? Due::plugNext : Due::done;
                // The gap belongs to the unit that is next at this moment; another port that falls
                // due sooner may take that unit first.
                port.at = now + std::chrono::milliseconds (nextUnit < schedule.units.size() ? schedule.units[nextUnit].gapMs : 0);
                break;

            case Due::putBack:
                plugIn (port, port.unit, true);
                units[(size_t) port.unit].updatesSincePlugged = 0;
                break;

            case Due::reseatOff:
                // The unit stays assigned to the port while unplugged, so the day cannot end
                // before it is back.
                bench.getUnits().unplug (port.unit, now);
                units[(size_t) port.unit].reseatedYet = true;
                port.due = Due::reseatOn;
                port.at = now + std::chrono::milliseconds (storyOf (port.unit).backAfterMs);
                break;

            case Due::reseatOn:
                plugIn (port, port.unit, false);
                // Must follow plugIn(), which sets waitForSession. If an update ends before the
                // wait is over, react() replaces both the step and its time.
                port.due = Due::watchAfterReseat;
                port.at = now + leftAfterReseat;
                break;

            case Due::watchAfterReseat:
                // Not begun again (back too soon to tell from a restart): the owner takes it away.
                port.due = Due::remove;
                break;

            // Nothing to do by hand: react() moves a waiting port on, and a port that is done
            // stays so.
            case Due::waitForSession:
            case Due::done:
                break;
        }
    }
}
