#include "engine/SessionRunner.h"

#include <algorithm>

namespace
{
// The longest the worker waits in one go.
constexpr SessionExecutor::Time longestWait { 50 };
// How often progress wakes the front end: as often as a screen or a terminal can show it.
constexpr std::chrono::milliseconds progressInterval { 50 };
} // namespace

SessionRunner::SessionRunner (std::unique_ptr<SessionPlatform> platformToUse, const UnitChoice& choice, Wake wakeOwner, BootloaderExchange::Image image)
    : platform (std::move (platformToUse)),
      locks (platform->sharedParts.lockFolders),
      keepAwake (platform->sharedParts.keepAwakeReason),
      session (choice, image),
      executor (session, { *platform, clock, locks, &keepAwake }, [this] (const SessionEvent& event)
                { keepOrPost (event); }),
      wake (std::move (wakeOwner)),
      worker ([this]
              { run(); })
{
}

SessionRunner::~SessionRunner()
{
    {
        const std::lock_guard<std::mutex> lock (turnLock);
        leaving = true;
        nudged = true;
    }

    turnWanted.notify_all();
    worker.join();
}

void SessionRunner::requestStop()
{
    executor.requestStop();

    {
        const std::lock_guard<std::mutex> lock (turnLock);
        nudged = true;
    }

    turnWanted.notify_all();
}

//==============================================================================
void SessionRunner::run()
{
    executor.start();

    while (! isLeaving() && ! executor.isOver())
    {
        waitForNextTurn();
        executor.turn();
    }

    // Whatever happened, the device is closed and the unit let go, in this order, and only
    // then is it said how the session ended: to an owner still there to hear it.
    executor.finish();

    if (lastWord.has_value() && ! isLeaving())
        post (*lastWord);
}

bool SessionRunner::isLeaving()
{
    const std::lock_guard<std::mutex> lock (turnLock);
    return leaving;
}

void SessionRunner::waitForNextTurn()
{
    const auto now = clock.now();

    // A read waits for the unit itself.
    if (executor.isStopRequested() || executor.wantsToRead (now))
        return;

    auto wait = longestWait;

    if (const auto next = executor.nextWake())
        wait = std::clamp (*next - now, SessionExecutor::Time (0), longestWait);

    if (wait > SessionExecutor::Time (0))
        sleepFor (wait);
}

void SessionRunner::sleepFor (SessionExecutor::Time wait)
{
    std::unique_lock<std::mutex> lock (turnLock);
    turnWanted.wait_for (lock, wait, [this]
                         { return nudged; });
    nudged = leaving;
}

//==============================================================================
void SessionRunner::keepOrPost (const SessionEvent& event)
{
    if (std::holds_alternative<SessionFailure> (event) || std::holds_alternative<SessionFinished> (event))
        lastWord = event;
    else
        post (event);
}

void SessionRunner::post (const SessionEvent& event)
{
    if (keep (event) && wake != nullptr)
        wake();
}

bool SessionRunner::keep (const SessionEvent& event)
{
    const std::lock_guard<std::mutex> lock (eventLock);

    if (! std::holds_alternative<ProgressMade> (event))
    {
        pendingEvents.push_back (event);
        return true;
    }

    // The screen shows where programming is, not how it got there: one progress event waiting
    // is enough, and the owner need not wake for each of the hundreds a second. Whatever comes
    // next brings the latest along.
    if (! pendingEvents.empty() && std::holds_alternative<ProgressMade> (pendingEvents.back()))
        pendingEvents.back() = event;
    else
        pendingEvents.push_back (event);

    const auto now = Clock::now();

    if (now - lastProgressWake < progressInterval)
        return false;

    lastProgressWake = now;
    return true;
}

std::vector<SessionEvent> SessionRunner::takeEvents()
{
    std::vector<SessionEvent> events;
    const std::lock_guard<std::mutex> lock (eventLock);
    events.swap (pendingEvents);
    return events;
}
