#include "device/SessionRunner.h"

#include <algorithm>

namespace
{
// The longest the worker waits in one go: a stop request waits at most this long.
constexpr SessionExecutor::Time longestWait { 50 };
// How often progress reaches the front end: as often as a screen or a terminal can show it.
constexpr juce::uint32 progressIntervalMs = 50;
} // namespace

SessionRunner::SessionRunner (SessionListener& listenerToTell, const UnitChoice& choice, BootloaderExchange::Image image)
    : juce::Thread ("Vantorel bootloader"),
      listener (listenerToTell),
      session (choice, image),
      executor (session, platform, [this] (const SessionEvent& event)
                { keepOrPost (event); })
{
    startThread();
}

SessionRunner::~SessionRunner()
{
    cancelPendingUpdate();
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void SessionRunner::requestStop()
{
    executor.requestStop();
    notify();
}

//==============================================================================
void SessionRunner::run()
{
    executor.start();

    while (! threadShouldExit() && ! executor.isOver())
    {
        waitForNextTurn();
        executor.turn();
    }

    // Whatever happened, the device is closed and the unit let go, in this order, and only
    // then is it said how the session ended.
    executor.finish();

    if (lastWord.has_value() && ! threadShouldExit())
        post (*lastWord);
}

void SessionRunner::waitForNextTurn()
{
    const auto now = platform.now();

    // A read waits for the unit itself.
    if (executor.isStopRequested() || executor.wantsToRead (now))
        return;

    auto wait = longestWait;

    if (const auto wake = executor.nextWake())
        wait = std::clamp (*wake - now, SessionExecutor::Time (0), longestWait);

    if (wait > SessionExecutor::Time (0))
        juce::Thread::wait ((int) wait.count());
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
    bool wakeMessageThread = true;

    {
        const std::lock_guard<std::mutex> lock (eventLock);

        if (std::holds_alternative<ProgressMade> (event))
        {
            // The screen shows where programming is, not how it got there: one progress event
            // waiting is enough, and the message thread need not wake for each of the hundreds
            // a second. Whatever comes next brings the latest along.
            if (! pendingEvents.empty() && std::holds_alternative<ProgressMade> (pendingEvents.back()))
                pendingEvents.back() = event;
            else
                pendingEvents.push_back (event);

            const auto nowMs = juce::Time::getMillisecondCounter();
            wakeMessageThread = nowMs - lastProgressWakeMs >= progressIntervalMs;

            if (wakeMessageThread)
                lastProgressWakeMs = nowMs;
        }
        else
        {
            pendingEvents.push_back (event);
        }
    }

    if (wakeMessageThread)
        triggerAsyncUpdate();
}

void SessionRunner::handleAsyncUpdate()
{
    std::vector<SessionEvent> events;

    {
        const std::lock_guard<std::mutex> lock (eventLock);
        events.swap (pendingEvents);
    }

    for (const auto& event : events)
        if (! deliver (event))
            return; // this runner may be gone
}

bool SessionRunner::deliver (const SessionEvent& event)
{
    if (ended)
        return false;

    // The last word comes once the worker has let go of everything (see run()): it is only
    // returning, and the listener may delete this runner at once.
    if (const auto* failure = std::get_if<SessionFailure> (&event))
    {
        ended = true;
        listener.sessionFailed (*this, *failure);
        return false;
    }

    if (std::holds_alternative<SessionFinished> (event))
    {
        ended = true;
        listener.sessionFinished (*this);
        return false;
    }

    if (const auto* found = std::get_if<UnitFound> (&event))
        listener.sessionFoundUnit (*this, found->unit);
    else if (const auto* step = std::get_if<StepStarted> (&event))
        listener.sessionStepStarted (*this, step->step);
    else if (const auto* progress = std::get_if<ProgressMade> (&event))
        listener.sessionProgressed (*this, progress->progress);

    return true;
}
