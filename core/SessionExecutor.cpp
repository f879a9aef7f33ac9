#include "core/SessionExecutor.h"

#include "core/Overloaded.h"

#include <algorithm>

SessionExecutor::SessionExecutor (UpdateSession& sessionToRun, SessionPlatform& platformToUse, EventSink eventSink)
    : session (sessionToRun),
      platform (platformToUse),
      sink (std::move (eventSink))
{
}

SessionExecutor::~SessionExecutor()
{
    finish();
}

void SessionExecutor::start()
{
    session.start (platform.now());
    performRequests();
}

void SessionExecutor::turn()
{
    const auto now = platform.now();

    if (stopRequested.exchange (false))
        session.stop (now);
    else if (wantsToRead (now))
        readWhatCame (now);

    session.timePassed (platform.now());
    performRequests();
}

std::optional<SessionExecutor::Time> SessionExecutor::nextWake() const
{
    auto wake = session.nextWake();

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
        const auto result = platform.read (wait);
        session.readFinished (result, platform.now());
        performRequests();

        if (std::holds_alternative<ReadResults::Gone> (result) || std::holds_alternative<ReadResults::Failed> (result))
        {
            readAgainAt = platform.now() + failedReadPause;
            return;
        }

        if (std::holds_alternative<ReadResults::NothingYet> (result))
            return;

        wait = Time (0); // only what has already come
    }
}

void SessionExecutor::performRequests()
{
    while (auto request = session.takeRequest())
        perform (*request);

    deliverEvents();
}

void SessionExecutor::perform (const SessionRequest& request)
{
    std::visit (Overloaded { [this] (const SessionRequests::ScanBus&)
                             {
                                 const auto found = platform.scan();
                                 session.busScanned (found, platform.now());
                             },
                             [this] (const SessionRequests::LockUnit& lock)
                             {
                                 const auto result = platform.lock (lock.key);
                                 session.lockFinished (result);
                             },
                             [this] (const SessionRequests::ReleaseUnit& release)
                             { platform.release (release.key); },
                             [this] (const SessionRequests::OpenDevice& open)
                             {
                                 const auto result = platform.open (open.path);
                                 session.openFinished (result, platform.now());
                             },
                             [this] (const SessionRequests::CloseDevice&)
                             { platform.close(); },
                             [this] (const SessionRequests::DiscardInput&)
                             { platform.discardInput(); },
                             [this] (const SessionRequests::WriteReport& report)
                             {
                                 const auto result = platform.write (report.bytes.data(), report.bytes.size());
                                 session.writeFinished (result, platform.now());
                             } },
                request);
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
