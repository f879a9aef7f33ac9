#include "VirtualSession.h"
#include "VirtualWorld.h"

#include "sim/QuellonSim.h"

namespace
{
// As SessionRunner: a failed read returns at once, and the worker waits this long before the next.
constexpr VirtualSession::Time failedReadPause { 5 };

template <class... Visitors>
struct Overloaded : Visitors...
{
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded (Visitors...) -> Overloaded<Visitors...>;

VirtualSession::Time now()
{
    return QuellonSim::virtualNow();
}
} // namespace

VirtualSession::VirtualSession (VirtualWorld& owner, int sessionNumber, const UnitChoice& choice, BootloaderExchange::Image image, Time start)
    : number (sessionNumber),
      world (owner),
      session (choice, image),
      startAt (start)
{
}

VirtualSession::~VirtualSession()
{
    device.reset();

    for (const auto& key : heldLocks)
        world.releaseLock (key, *this);
}

void VirtualSession::runAt (Time time)
{
    if (! started)
    {
        if (time < startAt)
            return;

        started = true;
        session.start (time);
        performActions();
        return;
    }

    if (session.isOver())
        return;

    if (stopRequested)
    {
        stopRequested = false;
        session.stop (time);
    }
    else if (session.isReading() && (! readAgainAt.has_value() || time >= *readAgainAt))
    {
        readFromDevice (time);
    }

    session.timePassed (now());
    performActions();
}

std::optional<VirtualSession::Time> VirtualSession::nextWake() const
{
    if (! started)
        return startAt;

    if (session.isOver())
        return std::nullopt;

    auto wake = session.nextWake();

    if (session.isReading() && readAgainAt.has_value() && (! wake.has_value() || *readAgainAt < *wake))
        wake = readAgainAt;

    if (stopRequested)
        return now();

    return wake;
}

void VirtualSession::readFromDevice (Time time)
{
    readAgainAt.reset();

    // Everything due now, one report at a time, as the runner's loop would take it.
    while (session.isReading())
    {
        uint8_t buffer[HidDevice::readBufferSize];
        const auto count = device != nullptr ? device->read (buffer, 0) : -1;

        if (count < 0)
        {
            session.readFailed (time);
            performActions();
            readAgainAt = time + failedReadPause;
            return;
        }

        session.reportRead (buffer, count, time);
        performActions();

        if (count == 0)
            return;
    }
}

void VirtualSession::performActions()
{
    while (auto action = session.takeAction())
        perform (*action);
}

void VirtualSession::perform (const SessionAction& action)
{
    std::visit (Overloaded { [this] (const SessionActions::ScanBus&)
                             { session.busScanned (QuellonScanner::enumerate(), now()); },
                             [this] (const SessionActions::LockUnit& lock)
                             {
                                 const bool taken = world.takeLock (lock.key, *this);

                                 if (taken)
                                     heldLocks.add (lock.key);

                                 session.lockFinished (taken);
                             },
                             [this] (const SessionActions::ReleaseUnit& release)
                             {
                                 world.releaseLock (release.key, *this);
                                 heldLocks.removeString (release.key);
                             },
                             [this] (const SessionActions::OpenDevice& open)
                             {
                                 device.reset();
                                 deviceIndex = world.unitAt (open.path);
                                 device = HidDevice::open (open.path);
                                 session.openFinished (device != nullptr, now());
                             },
                             [this] (const SessionActions::CloseDevice&)
                             { device.reset(); },
                             [this] (const SessionActions::DiscardInput&)
                             {
                                 if (device != nullptr)
                                     device->discardInput();
                             },
                             [this] (const SessionActions::WriteReport& report)
                             {
                                 if (device != nullptr)
                                 {
                                     unitsWritten.insert (deviceIndex);
                                     world.noteWrite (deviceIndex, *this);
                                 }

                                 const bool whole = device != nullptr && device->write (report.bytes.data(), report.bytes.size());
                                 session.writeFinished (whole, now());
                             },
                             [this] (const SessionActions::Emit& emit)
                             { record (emit.event); } },
                action);
}

void VirtualSession::record (const SessionEvent& event)
{
    if (const auto* found = std::get_if<UnitFound> (&event))
    {
        unitsFound.push_back (found->unit);
    }
    else if (const auto* step = std::get_if<StepStarted> (&event))
    {
        steps.push_back (step->step);
    }
    else if (const auto* progress = std::get_if<ProgressMade> (&event))
    {
        progressFell = progressFell || progress->progress.fraction < lastProgress.fraction;
        lastProgress = progress->progress;
    }
    else if (const auto* why = std::get_if<SessionFailure> (&event))
    {
        failure = *why;
        endedAt = now();
    }
    else if (std::holds_alternative<SessionFinished> (event))
    {
        finished = true;
        endedAt = now();

        if (unitsWritten.size() == 1)
        {
            const auto unit = QuellonSim::device (*unitsWritten.begin());
            unitAtFinish = UnitAtFinish { unit.programmedBytes(), unit.norFaultCount(), unit.runCommands() };
        }
    }
}
