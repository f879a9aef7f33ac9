#pragma once

#include "SessionEventLog.h"

#include "device/SessionRunner.h"
#include "sim/QuellonSim.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

/**
    Runs update sessions the way the front ends do, against the simulated Quellon, with the
    real worker thread and JUCE's message loop, and records every event they report as it
    reaches the message thread.
*/
class SessionRecorder : public SessionListener,
                        public SessionEventLog
{
public:
    explicit SessionRecorder (const QuellonSim::Config& simulatedDevices);
    ~SessionRecorder() override;

    /** Starts a fresh session; what the last one recorded is forgotten. */
    void start (const UnitChoice& choice = {}, BootloaderExchange::Image image = {});
    void requestStop();

    /** Runs the message loop until the condition holds; false if it did not within timeoutMs. */
    bool runUntil (const std::function<bool()>& condition, int timeoutMs);
    /** Runs until the session has finished or failed. */
    bool runUntilEnded (int timeoutMs);
    void runFor (int milliseconds);

    /** Deletes the running session, as closing the window does. */
    void endSession();

    static const std::map<uint32_t, uint8_t>& imageContents();

    /** As the last word arrived: the simulated devices' handles still open, and whether the
        unit's lock could be taken (every unit found was free). */
    int handlesOpenAtLastWord = -1;
    bool unitFreeAtLastWord = false;

private:
    void take (const SessionEvent& event);
    void noteWhatIsHeld();

    void sessionFoundUnit (SessionRunner&, const FoundQuellon& unit) override;
    void sessionStepStarted (SessionRunner&, UpdateStep step) override;
    void sessionProgressed (SessionRunner&, const ProgrammingProgress& progress) override;
    void sessionFinished (SessionRunner&) override;
    void sessionFailed (SessionRunner&, const SessionFailure& why) override;

    std::unique_ptr<SessionRunner> runner;
};
