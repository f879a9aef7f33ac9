#pragma once

#include "core/SessionWorld.h"
#include "core/UpdateSession.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>

/**
    Carries out one UpdateSession in a SessionWorld: performs each request the session makes
    and feeds its result straight back, stamped with the world's clock after the call,
    reads what the unit sends while the session listens, and hands every event to its owner.

    The one way a session is run: in the programs by SessionRunner on a worker thread, over
    hidapi and the machine-wide locks in real time; in the tests over the simulated units in
    virtual time. It keeps no thread and never waits itself: the platform's read may wait (up
    to longestReadWait), and whoever owns the executor waits until nextWake() between turns.
*/
class SessionExecutor
{
public:
    using Time = SessionClock::Time;
    using EventSink = std::function<void (const SessionEvent&)>;

    /** The longest one read waits for the unit, so that a resend is never late by more. */
    static constexpr Time longestReadWait { 5 };
    /** A read that fails returns at once: the next one is tried this much later, not in a spin. */
    static constexpr Time failedReadPause { 5 };

    SessionExecutor (UpdateSession& session, SessionWorld world, EventSink eventSink);
    /** Closes the device and lets go of every lock the session still holds (finish()). */
    ~SessionExecutor();

    /** Starts the session at the clock's time. */
    void start();

    /** One turn at the clock's time: a stop, if one was asked for, or else, while the
        session listens to the unit and a read is due, everything the unit has sent (the first
        read waiting up to longestReadWait, or less when the session's wake comes sooner); then
        the time, and whatever the session asks for in answer. */
    void turn();

    /** When a turn is next due on its own: the session's next wake, or the next read after
        one that failed. A session that listens wants a turn at any moment (see wantsToRead()). */
    std::optional<Time> nextWake() const;
    /** The session listens to the unit, and no failed read asks for a pause. */
    bool wantsToRead (Time now) const;
    bool isReading() const { return session.isReading(); }
    bool isOver() const { return session.isOver(); }

    /** Asks the session to stop at the next turn (see UpdateSession::stop()). Any thread. */
    void requestStop() noexcept { stopRequested = true; }
    bool isStopRequested() const noexcept { return stopRequested; }

    /** Closes the device and lets go of every lock still held, whatever happened: a session
        still under way is abandoned, and its last requests carried out. */
    void finish();

private:
    void readWhatCame (Time now);
    Time readWait (Time now) const;
    void performRequests();
    void perform (const SessionRequest& request);
    void deliverEvents();
    OpenResult open (const std::string& path);
    void close();

    UpdateSession& session;
    SessionWorld world;
    EventSink sink;
    std::optional<Time> readAgainAt;
    std::atomic<bool> stopRequested { false };
};
