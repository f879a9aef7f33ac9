/*
 * Drives the session by passing its requests to the platform and the platform's results back to
 * it. A turn handles a stop or reads input, tells the session the time, then empties the request
 * queue and after it the event queue. The owner calls start() first, then repeats turn().
 * Destruction runs finish(), which still uses the session and the platform, so both must outlive
 * this object.
 */
#include "core/SessionExecutor.h"

#include <algorithm>

namespace
{
// Joins the lambdas given to std::visit into one callable, so that the request's type selects the
// handler.
template <class... Visitors>
struct Overloaded : Visitors...
{
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded (Visitors...) -> Overloaded<Visitors...>;
} // namespace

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

    // The exchange clears the flag as it reads it, so one request leads to one stop; that turn
    // reads nothing.
    if (stopRequested.exchange (false))
        session.stop (now);
    else if (wantsToRead (now))
        readWhatCame (now);

    // The time is taken afresh, because the read above may have waited and the earlier value would
    // be stale.
    session.timePassed (platform.now());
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

    // Tested again on each pass, since the requests performed below may have ended the session's
    // reading.
    while (session.isReading())
    {
        uint8_t buffer[SessionPlatform::readBufferSize];
        const auto count = platform.read (buffer, wait);

        if (count < 0)
        {
            session.readFailed (platform.now());
            performRequests();
            readAgainAt = platform.now() + failedReadPause;
            return;
        }

        session.reportRead (buffer, count, platform.now());
        performRequests();

        if (count == 0)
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
                                 const bool opened = platform.open (open.path);
                                 session.openFinished (opened, platform.now());
                             },
                             [this] (const SessionRequests::CloseDevice&)
                             { platform.close(); },
                             [this] (const SessionRequests::DiscardInput&)
                             { platform.discardInput(); },
                             [this] (const SessionRequests::WriteReport& report)
                             {
                                 const bool whole = platform.write (report.bytes.data(), report.bytes.size());
                                 session.writeFinished (whole, platform.now());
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
