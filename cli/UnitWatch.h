#pragma once

#include "cli/CommandLineTiming.h"
#include "core/FoundUnit.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

/**
    What quellon-update --watch remembers of the units it has met, so that each unit plugged
    in is updated once, and a unit whose update failed is finished as soon as it is back.

    It does no I/O and keeps no clock: it is told what a scan of the bus showed and what each
    session did, with the time, and answers which units to begin.

    - A unit updated is never begun again until it has been unplugged (off the bus for longer
      than a restart takes, or off the bus at all once it was seen back in its new firmware),
      whether or not its port can be told: one updated from its bootloader without a port is
      the next unit without a port that comes back running its firmware.
    - A unit plugged in where another was is told apart from it by the serial number its
      firmware reports, where both have one, and in any case by the other's having been
      unplugged: whatever happened at a port before, the next unit there is begun. One given up
      on after failing in its bootloader, its firmware never seen, is another unit once a unit
      runs its firmware at that port: it could not have started it by itself. Two bootloaders
      reporting serial numbers that differ are two units (one reports the same each time, if
      any, though it may share it with every other).
    - A unit whose update failed is begun again as soon as it is on the bus, whatever the time
      it was off; after failuresBeforeUnplug failures in a row it waits to be unplugged.
    - A unit busy with another updater is left alone until it is unplugged, and so is one
      programmed whose bootloader did not start it: only the owner's hands can now.
    - A bootloader without a port that appears while one of our units without a port restarts
      is that unit's: its own session takes it.
*/
class UnitWatch
{
public:
    using SessionId = int;
    using Time = CommandLineTiming::Time;
    using milliseconds = CommandLineTiming::milliseconds;

    static constexpr int failuresBeforeUnplug = 3;
    /** Off the bus this long in both modes, a unit counts as unplugged: longer than a restart
        into or out of its bootloader takes. */
    static constexpr milliseconds unpluggedAfter { 4000 };
    /** How long a unit updated from its bootloader has to come back running its firmware. */
    static constexpr milliseconds backInFirmwareWithin { 10000 };

    enum class Ending
    {
        updated,
        failed,
        busy, // another updater holds the unit
        notStarted, // programmed, but it stayed in its bootloader
        stoppedUntouched // stopped before anything was written: as if never begun
    };

    /** What happens to a unit after its session ended. */
    enum class Next
    {
        nothing, // updated, or never begun
        beginAgainWhenBack,
        waitForUnplug
    };

    /** The units on this scan of the bus that a session is to begin for, in bus order. */
    std::vector<FoundUnit> unitsToBegin (const std::vector<FoundUnit>& bus, Time now);

    void sessionBegun (SessionId session, const FoundUnit& unit);
    /** The serial numbers the firmware of every unit met but this one reported: a bootloader
        reporting one of them is that unit, whatever restarts meanwhile. */
    std::vector<std::string> othersSerialNumbers (const FoundUnit& unit) const;
    /** The session opened its unit: at first, and again as its bootloader after the restart.
        True when the unit is another than the one it was begun for, as a firmware reporting
        another serial number where that one was tells: the session now updates a unit met for
        the first time, and the one it was begun for was unplugged. */
    bool sessionFoundUnit (SessionId session, const FoundUnit& unit);
    /** The session is about to restart its unit into its bootloader. */
    void sessionRestarting (SessionId session);
    struct Verdict
    {
        Next next = Next::nothing;
        int failuresInRow = 0; // this one included
        std::string unit; // the same for every attempt at one unit, as far as can be told, and another for each unit met
    };

    /** firmwareBack: the unit as it came back running its new firmware, when its session saw it. */
    Verdict sessionEnded (SessionId session, Ending ending, Time now, const std::optional<FoundUnit>& firmwareBack = std::nullopt);

private:
    enum class Standing
    {
        updated, // restarting into its new firmware, or seen in it only under another key
        backInFirmware, // updated and seen running its new firmware: off the bus now, it was unplugged
        failed, // to be begun again as soon as it is seen
        waitingForUnplug, // busy with another updater, or programmed and not started
        givenUp // failed failuresBeforeUnplug times in a row: waits to be unplugged
    };

    struct MetUnit
    {
        FoundUnit unit;
        std::string name; // Verdict::unit
        Time lastSeen;
        Standing standing = Standing::updated;
        int failuresInRow = 0;
        std::string firmwareSerial; // as its firmware reported it, when seen
    };

    struct Session
    {
        FoundUnit unit;
        std::vector<std::string> keys; // the unit's, and its bootloader's once found
        std::string name; // of the unit since its first attempt
        std::string firmwareSerial;
        bool restartingWithoutPort = false;
    };

    bool isOwnedBySession (const std::string& key) const;
    bool anyRestartWithoutPort() const;
    /** Another unit plugged in where a met one was, quicker than an unplugging takes to tell. */
    static bool isAnotherUnit (const MetUnit& known, const FoundUnit& seen);
    bool isBackFromAnUpdate (const FoundUnit& seen, Time now);
    /** Without a port, a bootloader reporting the serial number of a unit that failed is that
        unit, back after a re-seat under another path. */
    const MetUnit* failedUnitBackWithoutPort (const FoundUnit& seen) const;
    void forgetUnplugged (Time now);
    std::string nameOfNewUnit (const std::string& key);

    std::map<SessionId, Session> sessions;
    std::map<std::string, MetUnit> met; // by UnitIdentity::keyOf
    std::vector<Time> backInFirmwareBy; // units without a port updated from their bootloader
    std::map<std::string, MetUnit> continuing; // by the key of a unit to begin: the failed unit it is
    int unitsMet = 0;
};
