#include "device/SessionRunner.h"

#include "device/UnitLock.h"
#include "device/WakeLock.h"

namespace
{
// The longest the worker waits in one go: a stop request waits at most this long.
constexpr int longestWaitMs = 50;
// The longest a read waits for the device, so that a resend is never late by more.
constexpr int longestReadWaitMs = 5;
// How often progress reaches the front end: as often as a screen or a terminal can show it.
constexpr juce::uint32 progressIntervalMs = 50;

template <class... Visitors>
struct Overloaded : Visitors...
{
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded (Visitors...) -> Overloaded<Visitors...>;
} // namespace

SessionRunner::SessionRunner (SessionListener& listenerToTell, const UnitChoice& choice, BootloaderExchange::Image image)
    : juce::Thread ("Vantorel bootloader"),
      listener (listenerToTell),
      session (choice, image),
      startedMs (juce::Time::getMillisecondCounter())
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
    stopRequested = true;
    notify();
}

SessionRunner::Time SessionRunner::now() const
{
    // A monotonic counter: a wall-clock correction must not hold back or rush a resend.
    return Time (juce::Time::getMillisecondCounter() - startedMs);
}

//==============================================================================
void SessionRunner::run()
{
    session.start (now());
    performActions();

    while (! threadShouldExit() && ! session.isOver())
    {
        if (stopRequested.exchange (false))
            session.stop (now());
        else if (session.isReading())
            readFromDevice();
        else
            waitForSomething();

        session.timePassed (now());
        performActions();
    }

    // Whatever happened, the device is closed and the unit let go, in this order, and only
    // then is it said how the session ended.
    closeDevice();
    unitLocks.clear();

    if (lastWord.has_value() && ! threadShouldExit())
        post (*lastWord);
}

void SessionRunner::waitForSomething()
{
    int waitMs = longestWaitMs;

    if (const auto wake = session.nextWake())
        waitMs = (int) juce::jlimit<juce::int64> (0, longestWaitMs, (wake->count() - now().count()));

    if (waitMs > 0)
        wait (waitMs);
}

void SessionRunner::readFromDevice()
{
    int waitMs = longestReadWaitMs;

    if (const auto wake = session.nextWake())
        waitMs = (int) juce::jlimit<juce::int64> (0, longestReadWaitMs, wake->count() - now().count() + 1);

    uint8_t buffer[HidDevice::readBufferSize];
    const auto count = device != nullptr ? device->read (buffer, waitMs) : -1;

    if (count < 0)
    {
        session.readFailed (now());
        wait (longestReadWaitMs); // a failed read returns at once: don't spin on it
    }
    else
    {
        session.reportRead (buffer, count, now());
    }
}

void SessionRunner::performActions()
{
    while (auto action = session.takeAction())
        perform (*action);
}

void SessionRunner::perform (const SessionAction& action)
{
    std::visit (Overloaded { [this] (const SessionActions::ScanBus&)
                             { session.busScanned (QuellonScanner::enumerate(), now()); },
                             [this] (const SessionActions::LockUnit& lock)
                             {
                                 auto taken = UnitLock::tryAcquire (lock.key);
                                 const bool wasTaken = taken != nullptr;

                                 if (wasTaken)
                                     unitLocks[lock.key] = std::move (taken);

                                 session.lockFinished (wasTaken);
                             },
                             [this] (const SessionActions::ReleaseUnit& release)
                             { unitLocks.erase (release.key); },
                             [this] (const SessionActions::OpenDevice& open)
                             { openDevice (open.path); },
                             [this] (const SessionActions::CloseDevice&)
                             { closeDevice(); },
                             [this] (const SessionActions::DiscardInput&)
                             {
                                 if (device != nullptr)
                                     device->discardInput();
                             },
                             [this] (const SessionActions::WriteReport& report)
                             {
                                 const bool whole = device != nullptr && device->write (report.bytes.data(), report.bytes.size());
                                 session.writeFinished (whole, now());
                             },
                             [this] (const SessionActions::Emit& emit)
                             { keepOrPost (emit.event); } },
                action);
}

void SessionRunner::openDevice (const juce::String& path)
{
    closeDevice();
    device = HidDevice::open (path);

    // From here on the unit may be changed: a machine that dozes off now could leave it
    // half-written.
    if (device != nullptr)
        keepAwake = std::make_unique<WakeLock> ("Updating the firmware of a Vantorel Quellon");

    session.openFinished (device != nullptr, now());
}

void SessionRunner::closeDevice()
{
    device.reset();
    keepAwake.reset();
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
