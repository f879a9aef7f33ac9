#pragma once

#include "device/HidDevice.h"
#include "device/SessionListener.h"
#include "device/UpdateSession.h"

#include <atomic>
#include <juce_events/juce_events.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class UnitLock;
class WakeLock;

/**
    Runs one UpdateSession in the programs: a worker thread of its own does the session's
    hidapi calls, locks and waits, and the session's events reach the listener on the message
    thread.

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
    using Time = UpdateSession::Time;

    void run() override;
    void performActions();
    void perform (const SessionAction& action);
    void openDevice (const juce::String& path);
    void closeDevice();
    void waitForSomething();
    void readFromDevice();
    Time now() const;

    void post (const SessionEvent& event);
    /** The finish or the failure waits here until the worker has cleaned up. */
    void keepOrPost (const SessionEvent& event);
    void handleAsyncUpdate() override;
    /** Returns false once the session has ended: the listener may have deleted this runner. */
    bool deliver (const SessionEvent& event);

    SessionListener& listener;
    UpdateSession session; // the worker's alone, once it runs
    const juce::uint32 startedMs;
    std::unique_ptr<HidDevice> device;
    std::map<juce::String, std::unique_ptr<UnitLock>> unitLocks; // by key: the unit's, and its bootloader's when that has another
    std::unique_ptr<WakeLock> keepAwake;
    std::atomic<bool> stopRequested { false };
    std::optional<SessionEvent> lastWord; // the worker's

    std::mutex eventLock;
    std::vector<SessionEvent> pendingEvents;
    juce::uint32 lastProgressWakeMs = 0;
    bool ended = false; // message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionRunner)
};
