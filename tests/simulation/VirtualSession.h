#pragma once

#include "VirtualPlatform.h"
#include "device/UpdateSession.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class VirtualWorld;

/**
    One UpdateSession core, run the way SessionRunner runs it but in its world's virtual time:
    every action is carried out at once on the world's simulated units, through a
    VirtualPlatform (a blocking write or a slow open moves the clock on), and its result is fed
    straight back, stamped with the time after the call. It records every event, and which
    simulated unit each write went to.
*/
class VirtualSession
{
public:
    using Time = UpdateSession::Time;

    VirtualSession (VirtualWorld& world, int number, const UnitChoice& choice, BootloaderExchange::Image image, Time startAt);
    ~VirtualSession();

    /** One turn of the runner's loop at this moment. */
    void runAt (Time now);
    /** When this session next has something to do; nothing while it waits on nothing. */
    std::optional<Time> nextWake() const;
    bool isReading() const noexcept { return started && session.isReading(); }
    bool hasEnded() const noexcept { return finished || failure.has_value(); }
    void requestStop() { stopRequested = true; }

    const int number;
    std::vector<UpdateStep> steps;
    std::vector<FoundQuellon> unitsFound;
    ProgrammingProgress lastProgress;
    bool progressFell = false;
    bool finished = false;
    std::optional<SessionFailure> failure;
    std::optional<Time> endedAt;
    /** The simulated units written to (tried, whether or not the write went through). */
    std::set<int> unitsWritten;

    /** The unit as it stood when the session reported its success: a later session may
        rightly rewrite it (another updater that was waiting for it, say). */
    struct UnitAtFinish
    {
        std::map<uint32_t, uint8_t> programmedBytes;
        size_t norFaults = 0;
        int runCommands = 0;
    };
    std::optional<UnitAtFinish> unitAtFinish;

private:
    void readFromDevice (Time now);
    void performActions();
    void perform (const SessionAction& action);
    void record (const SessionEvent& event);
    void checkStepOrder (UpdateStep step);
    /** Every frame counted as answered must be on the unit: a reply to another command, or to
        one the unit never carried out, must not count. Checks the lines confirmed since last time. */
    void checkConfirmedLinesAreOnTheUnit (const ProgrammingProgress& progress);

    VirtualWorld& world;
    const std::string_view imageText;
    UpdateSession session;
    const Time startAt;
    bool started = false, stopRequested = false;
    VirtualPlatform platform;
    int deviceIndex = -1; // the simulated unit behind the device the platform has open
    juce::StringArray heldLocks;
    std::optional<Time> readAgainAt; // after a failed read, as the runner waits before the next

    // How far the confirmed lines of the image have been checked on the unit.
    size_t imageCursor = 0;
    int linesChecked = 0;
    std::string extendedAddressLine; // the last one before the cursor: the next data lines' upper address
};
