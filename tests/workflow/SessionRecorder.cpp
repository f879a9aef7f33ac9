/*
 * Owns one update session at a time and turns its listener callbacks into recorded events.
 * Constructing it resets the simulator; start replaces the session, and the run methods turn the
 * message loop so that events can arrive. When a session ends, it also notes which handles and
 * unit locks are still held.
 */
#include "SessionRecorder.h"

#include "support/MessageLoop.h"

#include "device/UnitIdentity.h"
#include "device/UnitLock.h"

#include <BinaryData.h>

SessionRecorder::SessionRecorder (const QuellonSim::Config& simulatedDevices)
{
    QuellonSim::reset (simulatedDevices);
}

SessionRecorder::~SessionRecorder()
{
    runner.reset();
}

void SessionRecorder::start (const UnitChoice& choice, BootloaderExchange::Image image)
{
    // The old session goes first, so it can add nothing to the cleared record.
    runner.reset();
    clear();
    handlesOpenAtLastWord = -1;
    unitFreeAtLastWord = false;
    runner = std::make_unique<SessionRunner> (*this, choice, image);
}

void SessionRecorder::requestStop()
{
    runner->requestStop();
}

bool SessionRecorder::runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return runMessageLoopUntil (condition, timeoutMs);
}

bool SessionRecorder::runUntilEnded (int timeoutMs)
{
    return runUntil ([this]
                     { return hasEnded(); },
                     timeoutMs);
}

void SessionRecorder::runFor (int milliseconds)
{
    // The condition never holds, so the loop runs for the full time.
    runUntil ([]
              { return false; },
              milliseconds);
}

void SessionRecorder::endSession()
{
    runner.reset();
}

void SessionRecorder::take (const SessionEvent& event)
{
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
        faults.push_back ("an event reached the listener off the message thread");

    record (event);
}

void SessionRecorder::noteWhatIsHeld()
{
    handlesOpenAtLastWord = QuellonSim::openHandleCount();
    // Each lock taken here is released at once. With no unit found the result is true.
    unitFreeAtLastWord = std::all_of (unitsFound.begin(), unitsFound.end(), [] (const FoundQuellon& unit)
                                      { return std::holds_alternative<std::unique_ptr<UnitLock>> (UnitLock::tryAcquire (UnitIdentity::keyOf (unit))); });
}

void SessionRecorder::sessionFoundUnit (SessionRunner&, const FoundQuellon& unit)
{
    take (UnitFound { unit });
}

void SessionRecorder::sessionStepStarted (SessionRunner&, UpdateStep step)
{
    take (StepStarted { step });
}

void SessionRecorder::sessionProgressed (SessionRunner&, const ProgrammingProgress& progress)
{
    take (ProgressMade { progress });
}

void SessionRecorder::sessionFinished (SessionRunner&)
{
    // Noted before the event is recorded, so the values are set by the time a waiting test sees
    // the end.
    noteWhatIsHeld();
    take (SessionFinished {});
}

void SessionRecorder::sessionFailed (SessionRunner&, const SessionFailure& why)
{
    noteWhatIsHeld();
    take (why);
}

const std::map<uint32_t, uint8_t>& SessionRecorder::imageContents()
{
    // Parsed once, on the first call, and shared afterwards.
    static const auto contents = QuellonSim::imageMemoryMap (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize));
    return contents;
}
