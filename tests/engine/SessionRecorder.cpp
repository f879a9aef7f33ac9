/*
 * Runs one SessionRunner at a time on the simulated bus and records its events for a test to
 * examine. The runner's callback only counts, sets a flag and notifies; the thread inside runUntil
 * then takes the events and checks its condition. A session must be started before a stop is
 * requested.
 */
#include "SessionRecorder.h"

#include "core/UnitIdentity.h"
#include "engine/UnitLock.h"
#include "support/SimulatedPlatforms.h"

#include <BinaryData.h>

SessionRecorder::SessionRecorder (const QuellonSim::Config& simulatedDevices)
{
    QuellonSim::reset (simulatedDevices);
}

SessionRecorder::~SessionRecorder()
{
    // The callback uses this object's lock and flag, so the runner goes before they do.
    runner.reset();
}

void SessionRecorder::start (const UnitChoice& choice, BootloaderExchange::Image image)
{
    runner.reset();
    clear();
    handlesOpenAtLastWord = -1;
    unitFreeAtLastWord = false;
    wakes = 0;
    runner = std::make_unique<SessionRunner> (
        simulatedPlatform(), choice, [this]
        { wake(); },
        image);
}

void SessionRecorder::requestStop()
{
    runner->requestStop();
}

bool SessionRecorder::runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // One deadline for the whole loop: wakes do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        takeEvents();

        if (condition())
            return true;

        std::unique_lock<std::mutex> lock (wakeLock);

        // A wake that came since the events were taken has left the flag set, so this returns at
        // once and it is not lost.
        if (! woken.wait_until (lock, deadline, [this]
                                { return eventsWaiting; }))
            return false;

        eventsWaiting = false;
    }
}

void SessionRecorder::wake()
{
    ++wakes;

    {
        const std::lock_guard<std::mutex> lock (wakeLock);
        eventsWaiting = true;
    }

    woken.notify_all();
}

void SessionRecorder::takeEvents()
{
    if (runner == nullptr)
        return;

    for (const auto& event : runner->takeEvents())
    {
        // Noted before the event is recorded, so both values are set once a test sees the end.
        if (std::holds_alternative<SessionFinished> (event) || std::holds_alternative<SessionFailure> (event))
            noteWhatIsHeld();

        record (event);
    }
}

bool SessionRecorder::runUntilEnded (int timeoutMs)
{
    return runUntil ([this]
                     { return hasEnded(); },
                     timeoutMs);
}

void SessionRecorder::runFor (int milliseconds)
{
    runUntil ([]
              { return false; },
              milliseconds);
}

void SessionRecorder::endSession()
{
    runner.reset();
}

void SessionRecorder::noteWhatIsHeld()
{
    handlesOpenAtLastWord = QuellonSim::openHandleCount();
    // Each lock obtained is a temporary, let go at once. With no units found this is true.
    unitFreeAtLastWord = std::all_of (unitsFound.begin(), unitsFound.end(), [] (const FoundUnit& unit)
                                      { return std::holds_alternative<std::unique_ptr<UnitLock>> (lockAsAnotherUpdater (UnitIdentity::keyOf (unit))); });
}

const std::map<uint32_t, uint8_t>& SessionRecorder::imageContents()
{
    static const auto contents = QuellonSim::imageMemoryMap (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize));
    return contents;
}
