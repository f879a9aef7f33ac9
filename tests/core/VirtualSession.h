#pragma once

#include "SessionEventLog.h"
#include "VirtualLocks.h"
#include "VirtualPlatform.h"

#include "core/SessionExecutor.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class VirtualWorld;

/**
    One UpdateSession, carried out by the programs' own SessionExecutor on the simulated units
    in virtual time. It records every event, and which simulated unit each write went to, and
    checks every frame counted as programmed against the unit.
*/
class VirtualSession : public SessionEventLog
{
public:
    using Time = SessionClock::Time;

    VirtualSession (VirtualWorld& world, int number, const UnitChoice& choice, BootloaderExchange::Image image, Time startAt);
    ~VirtualSession();

    /** One turn of the executor at the world's time, once the session's start has come. */
    void runAt (Time now);
    /** When this session next has something to do; nothing while it waits on nothing. */
    std::optional<Time> nextWake() const;
    bool isReading() const noexcept { return started && executor.isReading(); }
    void requestStop() { executor.requestStop(); }

    const int number;
    const UnitChoice choice;
    std::optional<Time> endedAt;
    /** The simulated units written to (tried, whether or not the write went through). */
    std::set<int> unitsWritten;
    /** The cable pulls of the unit as its last program command was written. */
    int cablePullsAtLastProgramWrite = 0;
    /** The simulated units its scans showed it that its choice lets it take, each with the
        times its cable had been pulled when it was last seen. */
    std::map<int, int> unitsSeen;

    /** A unit one of its scans showed it, as enumeration did. */
    void noteSeen (int unitIndex, const FoundUnit& found);
    /** The unit it knew it was after, as far as the session itself could know: the one at the
        port its choice names, or else the only one its owner or its scans showed it that it
        could take, if its cable has not been pulled since (plugged in again, it may show as
        another unit). */
    std::optional<int> unitSought();

    /** The unit as it stood when the session had programmed it (its flash) and when it reported
        its success (the rest): a later session may rightly rewrite it (another updater that was
        waiting for it, say). */
    struct UnitAtFinish
    {
        std::map<uint32_t, uint8_t> programmedBytes;
        size_t norFaults = 0;
        int runCommands = 0;
        QuellonSim::DeviceMode mode = QuellonSim::DeviceMode::absent;
        bool pulledWhileStarting = false; // its cable was pulled after the run command: it left, if not by itself
    };
    std::optional<UnitAtFinish> unitAtFinish;

private:
    void take (const SessionEvent& event);
    /** Every frame counted as answered must be on the unit: a reply to another command, or to
        one the unit never carried out, must not count. Checks the lines confirmed since last time. */
    void checkConfirmedLinesAreOnTheUnit (const ProgrammingProgress& progress);

    VirtualWorld& world;
    const std::string_view imageText;
    UpdateSession session;
    VirtualPlatform platform;
    VirtualLocks locks;
    SessionExecutor executor;
    const Time startAt;
    bool started = false;

    std::optional<int> cablePullsWhenStarting; // the unit's, when the session began to start it

    // How far the confirmed lines of the image have been checked on the unit.
    size_t imageCursor = 0;
    int linesChecked = 0;
    std::string extendedAddressLine; // the last one before the cursor: the next data lines' upper address
};
