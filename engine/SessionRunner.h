#pragma once

#include "core/SessionExecutor.h"
#include "core/SessionPlatform.h"
#include "core/SteadyClock.h"
#include "core/UpdateSession.h"
#include "engine/UnitLocks.h"
#include "engine/WakeWhileOpen.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/**
    Runs one UpdateSession in the programs: a worker thread of its own carries it out with a
    SessionExecutor over the platform its owner gives it, on the system's steady clock, with
    the lock files in the folders the platform names (UnitLocks) and the wake lock while a
    device is open (WakeWhileOpen), and keeps the session's events in a mailbox. When events
    wait, the worker calls the owner's wake function (on the worker's thread); the owner then
    takes them on its own thread (takeEvents()), the window and the command line on JUCE's
    message thread.

    Deleting the runner wakes the worker and waits for it (never kills it: it may be inside a
    read), and the worker always closes the device and lets go of the unit's lock.

    The session's last word (finished or failed) is put in the mailbox only once the worker
    has closed the device, released the wake lock and let go of the unit: whoever takes it may
    delete the runner at once, and never waits for the worker's clean-up.

    Standard C++ only, like the executor it drives.
*/
class SessionRunner
{
public:
    /** Called on the worker's thread whenever events wait; it must not call back into the runner. */
    using Wake = std::function<void()>;

    /** Starts at once. */
    SessionRunner (std::unique_ptr<SessionPlatform> platform, const UnitChoice& choice, Wake wake, BootloaderExchange::Image image = {});
    ~SessionRunner();

    SessionRunner (const SessionRunner&) = delete;
    SessionRunner& operator= (const SessionRunner&) = delete;

    /** Asks the session to end at the next point where the unit is in a known state (see
        UpdateSession::stop()). It then fails with FailureKind::interrupted. Any thread. */
    void requestStop();

    /** The events waiting, oldest first; the finish or the failure, once taken, is the last
        there ever is. On the owner's thread. */
    std::vector<SessionEvent> takeEvents();

private:
    using Clock = std::chrono::steady_clock;

    void run();
    bool isLeaving();
    void waitForNextTurn();
    void sleepFor (SessionExecutor::Time wait);

    /** The finish or the failure waits until the worker has cleaned up. */
    void keepOrPost (const SessionEvent& event);
    void post (const SessionEvent& event);
    /** Keeps the event; true when the owner is to be woken for it. */
    bool keep (const SessionEvent& event);

    // The worker's alone, once it runs.
    std::unique_ptr<SessionPlatform> platform;
    const SteadyClock clock;
    UnitLocks locks;
    WakeWhileOpen keepAwake;
    UpdateSession session;
    SessionExecutor executor;
    std::optional<SessionEvent> lastWord;
    const Wake wake;

    std::mutex eventLock;
    std::vector<SessionEvent> pendingEvents;
    Clock::time_point lastProgressWake {};

    std::mutex turnLock;
    std::condition_variable turnWanted;
    bool nudged = false; // a stop request, or the runner going away
    bool leaving = false;

    std::thread worker; // last: it starts once everything above is there
};
