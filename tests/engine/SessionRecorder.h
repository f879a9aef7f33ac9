#pragma once

#include "SessionEventLog.h"

#include "engine/SessionRunner.h"
#include "sim/QuellonSim.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/**
    Runs update sessions the way the front ends do, against the simulated Quellon, with the
    real worker thread, and records every event they report as the test's thread takes it
    from the runner each time the runner wakes it.
*/
class SessionRecorder : public SessionEventLog
{
public:
    explicit SessionRecorder (const QuellonSim::Config& simulatedDevices);
    ~SessionRecorder();

    /** Starts a fresh session; what the last one recorded is forgotten. */
    void start (const UnitChoice& choice = {}, BootloaderExchange::Image image = {});
    void requestStop();

    /** Takes the session's events as they come until the condition holds; false if it did not
        within timeoutMs. */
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
    /** How often the runner has woken its owner since the session started. */
    std::atomic<int> wakes { 0 };

private:
    void wake();
    void takeEvents();
    void noteWhatIsHeld();

    std::mutex wakeLock;
    std::condition_variable woken;
    bool eventsWaiting = false;
    std::unique_ptr<SessionRunner> runner;
};
