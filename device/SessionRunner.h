#pragma once

#include "device/HidSessionPlatform.h"
#include "device/SessionExecutor.h"
#include "device/SessionListener.h"
#include "device/UpdateSession.h"

#include <juce_events/juce_events.h>
#include <mutex>
#include <optional>
#include <vector>

/**
    Runs one UpdateSession in the programs: a worker thread of its own carries it out with a
    SessionExecutor over hidapi, the lock files and the system's clock (HidSessionPlatform),
    and the session's events reach the listener on the message thread.

    Deleting the runner wakes the worker and waits for it (never kills it: it may be inside a
    hidapi call), and the worker always closes the device and lets go of the unit's lock.

    The session's last word (finished or failed) is posted only once the worker has closed the
    device, released the wake lock and let go of the unit: whoever hears it may delete the
    runner at once, and the message thread never waits for the worker's clean-up.
*/
class SessionRunner : private juce::Thread,
                      private juce::AsyncUpdater
{
public:
    /** Starts at once. */
    SessionRunner (SessionListener& listener, const UnitChoice& choice, BootloaderExchange::Image image = {});
    ~SessionRunner() override;

    /** Asks the session to end at the next point where the unit is in a known state (see
        UpdateSession::stop()). It then fails with FailureKind::interrupted. Any thread. */
    void requestStop();

private:
    void run() override;
    void waitForNextTurn();

    void post (const SessionEvent& event);
    /** The finish or the failure waits here until the worker has cleaned up. */
    void keepOrPost (const SessionEvent& event);
    void handleAsyncUpdate() override;
    /** Returns false once the session has ended: the listener may have deleted this runner. */
    bool deliver (const SessionEvent& event);

    SessionListener& listener;
    // The worker's alone, once it runs.
    UpdateSession session;
    HidSessionPlatform platform;
    SessionExecutor executor;
    std::optional<SessionEvent> lastWord;

    std::mutex eventLock;
    std::vector<SessionEvent> pendingEvents;
    juce::uint32 lastProgressWakeMs = 0;
    bool ended = false; // message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionRunner)
};
