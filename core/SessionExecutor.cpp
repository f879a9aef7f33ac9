#include "core/SessionExecutor.h"

#include "core/Overloaded.h"

#include <algorithm>

SessionExecutor::SessionExecutor (UpdateSession& sessionToRun, SessionWorld worldToUse, EventSink eventSink)
    : session (sessionToRun),
      world (worldToUse),
      sink (std::move (eventSink))
{
}

SessionExecutor::~SessionExecutor()
{
    finish();
}

void SessionExecutor::start()
{
    session.start (world.clock.now());
    performRequests();
}

void SessionExecutor::turn()
{
    const auto now = world.clock.now();

    if (stopRequested.exchange (false))
        session.stop (now);
    else if (wantsToRead (now))
        readWhatCame (now);

    session.timePassed (world.clock.now());
    performRequests();
}

std::optional<SessionExecutor::Time> SessionExecutor::nextWake() const
{
    auto wake = session.nextWake();

    // The pause after a failed read counts only while the session is reading, and only if it ends
    // before the session's own wake.
    if (session.isReading() && readAgainAt.has_value() && (! wake.has_value() || *readAgainAt < *wake))
        wake = readAgainAt;

    return wake;
}

bool SessionExecutor::wantsToRead (Time now) const
{
    return session.isReading() && (! readAgainAt.has_value() || now >= *readAgainAt);
}

SessionExecutor::Time SessionExecutor::readWait (Time now) const
{
    // A read never waits past the session's next wake: a resend is due then.
    auto wait = longestReadWait;

    // The extra millisecond carries the read just past the wake: 3 ms ahead gives a wait of 4, 20
    // ahead is cut to 5, and an overdue wake gives 0.
    if (const auto wake = session.nextWake())
        wait = std::clamp (*wake - now + Time (1), Time (0), longestReadWait);

    return wait;
}

void SessionExecutor::readWhatCame (Time now)
{
    readAgainAt.reset();
    auto wait = readWait (now);

    while (session.isReading())
    {
        const auto result = world.bus.read (wait);
        session.readFinished (result, world.clock.now());
        performRequests();

        if (std::holds_alternative<ReadResults::Gone> (result) || std::holds_alternative<ReadResults::Failed> (result))
        {
            readAgainAt = world.clock.now() + failedReadPause;
            return;
        }

        if (std::holds_alternative<ReadResults::NothingYet> (result))
            return;

        wait = Time (0); // only what has already come
    }
}

void SessionExecutor::performRequests()
{
    // Performing a request feeds its result back, which may queue further requests; this loop
    // takes those as well before the sink hears of any event.
    while (auto request = session.takeRequest())
        perform (*request);

    deliverEvents();
}

void SessionExecutor::perform (const SessionRequest& request)
{
    std::visit (Overloaded { [this] (const SessionRequests::ScanBus&)
                             {
                                 const auto found = world.bus.scan();
                                 session.busScanned (found, world.clock.now());
                             },
                             [this] (const SessionRequests::LockUnit& lock)
                             {
                                 const auto result = world.locks.take (lock.key);
                                 session.lockFinished (result);
                             },
                             [this] (const SessionRequests::ReleaseUnit& release)
                             { world.locks.release (release.key); },
                             [this] (const SessionRequests::OpenDevice& opening)
                             {
                                 const auto result = open (opening.path);
                                 session.openFinished (result, world.clock.now());
                             },
                             [this] (const SessionRequests::CloseDevice&)
                             { close(); },
                             [this] (const SessionRequests::DiscardInput&)
                             { world.bus.discardInput(); },
                             [this] (const SessionRequests::WriteReport& report)
                             {
                                 const auto result = world.bus.write (report);
                                 session.writeFinished (result, world.clock.now());
                             } },
                request);
}

// The device open before goes first, and the wake lock with it: none is held for a refusal.
OpenResult SessionExecutor::open (const std::string& path)
{
    close();
    auto result = world.bus.open (path);

    if (world.keepAwake != nullptr && std::holds_alternative<OpenResults::Opened> (result))
        world.keepAwake->deviceOpened();

    return result;
}

void SessionExecutor::close()
{
    world.bus.close();

    if (world.keepAwake != nullptr)
        world.keepAwake->deviceClosed();
}

void SessionExecutor::deliverEvents()
{
    while (auto event = session.takeEvent())
        sink (*event);
}

void SessionExecutor::finish()
{
    // The session knows which locks it holds; an abandoned one asks for nothing to be said,
    // and its owner may be gone: no event is handed on.
    session.abandon();

    while (auto request = session.takeRequest())
        perform (*request);
}
