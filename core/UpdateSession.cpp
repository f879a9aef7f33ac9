#include "core/UpdateSession.h"

#include "core/QuellonReports.h"
#include "core/UnitIdentity.h"

#include <algorithm>
#include <utility>

namespace
{
/** The report that tells a Quellon running its firmware to restart into its bootloader. */
SessionRequests::WriteReport enterBootloaderReport()
{
    SessionRequests::WriteReport report;
    report.bytes[1] = QuellonReports::enterBootloaderRequest;
    return report;
}

bool contains (const std::vector<std::string>& list, const std::string& item)
{
    return std::find (list.begin(), list.end(), item) != list.end();
}

template <typename T>
std::optional<T> takeFirst (std::deque<T>& queue)
{
    if (queue.empty())
        return std::nullopt;

    auto first = std::move (queue.front());
    queue.pop_front();
    return first;
}
} // namespace

UpdateSession::UpdateSession (const UnitChoice& unitChoice, BootloaderExchange::Image image)
    : choice (unitChoice),
      exchange (outbox, image),
      locks (outbox)
{
}

std::optional<SessionRequest> UpdateSession::takeRequest()
{
    return takeFirst (outbox.requests);
}

std::optional<SessionEvent> UpdateSession::takeEvent()
{
    return takeFirst (outbox.events);
}

std::optional<UpdateSession::Time> UpdateSession::nextWake() const
{
    if (std::holds_alternative<Programming> (stage))
        return exchange.nextDeadline();

    if (const auto* restarting = std::get_if<Restarting> (&stage))
        return restarting->watch.nextDeadline();

    if (const auto* search = currentSearch())
        return std::min (search->nextLook, search->giveUpAt);

    return std::nullopt;
}

const UpdateSession::Search* UpdateSession::currentSearch() const noexcept
{
    if (const auto* finding = std::get_if<FindingUnit> (&stage))
        return &finding->search;

    if (const auto* finding = std::get_if<FindingBootloader> (&stage))
        return &finding->search;

    return nullptr;
}

UpdateSession::Search* UpdateSession::currentSearch() noexcept
{
    return const_cast<Search*> (std::as_const (*this).currentSearch());
}

//==============================================================================
void UpdateSession::start (Time now)
{
    Search search;
    search.nextLook = now + settleTime;
    search.giveUpAt = now + settleTime + choice.lookFor;
    stage = FindingUnit { search };
}

void UpdateSession::timePassed (Time now)
{
    if (std::holds_alternative<Programming> (stage))
    {
        exchange.timePassed (now);
        afterExchange (now);
        return;
    }

    if (auto* restarting = std::get_if<Restarting> (&stage))
    {
        restarting->watch.timePassed (now);
        afterRestartWatch();
        return;
    }

    auto* search = currentSearch();

    if (search == nullptr)
        return;

    if (now >= search->giveUpAt)
        giveUp (*search);
    else if (now >= search->nextLook)
        look (*search, now);
}

void UpdateSession::giveUp (const Search& search)
{
    if (const auto* refused = std::get_if<OpenRefused> (&search.lastLook))
    {
        failToOpen (refused->refusal);
        return;
    }

    if (std::holds_alternative<AwaitingTurn> (search.lastLook))
    {
        fail (FailureKind::busy);
        return;
    }

    if (std::holds_alternative<SeveralBootloaders> (search.lastLook))
    {
        fail (FailureKind::severalBootloaders);
        return;
    }

    // A unit that another updater has restarted is off the bus for a while (longer still on a
    // loaded hub, or where its bootloader has another path than the one chosen): not gone. Only
    // the unit's own lock can tell, and a lock this session holds itself tells nothing.
    if (std::holds_alternative<FindingUnit> (stage))
    {
        if (const auto key = keyOfSoughtUnit (search); key.has_value() && ! locks.holds (*key))
        {
            stage = AskingWhetherHeld {};
            locks.claim ({ *key });
            return;
        }
    }

    fail (FailureKind::notFound);
}

std::optional<std::string> UpdateSession::keyOfSoughtUnit (const Search& search) const
{
    if (search.lastPicked.has_value())
        return UnitIdentity::keyOf (*search.lastPicked);

    if (choice.seenByOwner.has_value())
        return UnitIdentity::keyOf (*choice.seenByOwner);

    if (choice.location.empty())
        return std::nullopt;

    FoundUnit atThePort;
    atThePort.location = choice.location;
    return UnitIdentity::keyOf (atThePort);
}

void UpdateSession::look (Search& search, Time now)
{
    search.nextLook = now + lookInterval;
    outbox.requests.push_back (SessionRequests::ScanBus {});
}

void UpdateSession::busScanned (const std::vector<FoundUnit>& quellons, Time now)
{
    if (auto* restarting = std::get_if<Restarting> (&stage))
    {
        restarting->watch.busScanned (quellons, now);
        afterRestartWatch();
        return;
    }

    auto* search = currentSearch();

    if (search == nullptr)
        return;

    search->lastScan = quellons;
    search->lastLookAt = now;

    if (auto* finding = std::get_if<FindingBootloader> (&stage))
    {
        // The unit's locks are held through its restart; where its port cannot be told, its
        // bootloader may have another key (no serial number, or one of its own), which is
        // taken too.
        const auto pick = pickRestartedUnit (*finding, quellons);
        picked (*search, pick);

        if (search->candidate.has_value())
            claimThenOpen (*search, { UnitIdentity::keyOf (*search->candidate) });

        return;
    }

    picked (*search, pickUnit (quellons));

    if (! search->candidate.has_value())
        return;

    search->lastPicked = search->candidate;

    const auto needed = LockClaim::keysFor (*search->candidate);
    locks.releaseAllBut (needed); // the unit looked at before has gone
    claimThenOpen (*search, needed);
}

void UpdateSession::picked (Search& search, const Pick& pick)
{
    const auto* unit = std::get_if<FoundUnit> (&pick);
    search.candidate = unit != nullptr ? std::optional<FoundUnit> (*unit) : std::nullopt;

    if (unit == nullptr)
        search.lastLook = std::holds_alternative<SeveralBootloaders> (pick) ? LookResult (SeveralBootloaders {}) : LookResult (NoUnit {});
}

void UpdateSession::claimThenOpen (Search& search, const std::vector<std::string>& keys)
{
    if (locks.claim (keys))
        open (search);
}

void UpdateSession::open (const Search& search)
{
    outbox.requests.push_back (SessionRequests::OpenDevice { search.candidate->path });
}

void UpdateSession::lockFinished (const LockResult& result)
{
    const auto progress = locks.lockFinished (result);

    if (std::holds_alternative<AskingWhetherHeld> (stage))
        soughtUnitLockAnswered (progress);
    else if (auto* search = currentSearch())
        claimAnswered (*search, progress);
}

void UpdateSession::claimAnswered (Search& search, const LockClaim::Progress& progress)
{
    if (std::holds_alternative<LockClaim::AllHeld> (progress))
    {
        open (search);
        return;
    }

    if (const auto* problem = std::get_if<LockResults::CannotLock> (&progress))
    {
        // Nothing keeps another updater off the unit on this computer, and waiting would not
        // change that: said at once, before anything is written.
        failToLock (*problem);
        return;
    }

    const bool turnHeld = std::holds_alternative<LockClaim::TurnHeldByAnother> (progress);

    if (turnHeld && std::holds_alternative<FindingUnit> (stage))
        awaitTurn (search);
    else if (turnHeld || std::holds_alternative<LockClaim::HeldByAnother> (progress))
        fail (FailureKind::busy); // another updater is working on this unit: touch nothing
}

void UpdateSession::soughtUnitLockAnswered (const LockClaim::Progress& progress)
{
    if (std::holds_alternative<LockClaim::HeldByAnother> (progress) || std::holds_alternative<LockClaim::TurnHeldByAnother> (progress))
        fail (FailureKind::busy);
    else if (const auto* problem = std::get_if<LockResults::CannotLock> (&progress))
        failToLock (*problem);
    else if (std::holds_alternative<LockClaim::AllHeld> (progress))
        fail (FailureKind::notFound); // nobody has the unit: its lock goes again as the session ends
}

void UpdateSession::awaitTurn (Search& search)
{
    // Another unit without a port is restarting: this one looks again until the turn is free.
    // It gives up lookFor after it was last seen, or once the turn has been held too long.
    locks.releaseAll();
    search.candidate.reset();
    search.lastLook = AwaitingTurn {};

    if (! search.turnWaitEndsAt.has_value())
        search.turnWaitEndsAt = search.lastLookAt + turnWaitTime;

    search.giveUpAt = std::min (*search.turnWaitEndsAt, std::max (search.giveUpAt, search.lastLookAt + choice.lookFor));
}

void UpdateSession::openFinished (const OpenResult& result, Time now)
{
    auto* search = currentSearch();

    if (search == nullptr || ! search->candidate.has_value())
        return;

    // It left between the scan and the open: looked for again, as a unit not on the bus is.
    if (std::holds_alternative<OpenResults::Gone> (result))
    {
        search->lastLook = NoUnit {};
        return;
    }

    if (! std::holds_alternative<OpenResults::Opened> (result))
    {
        search->lastLook = OpenRefused { result };
        return;
    }

    // The unit was found by a look made in time: however long the look, its lock and the open
    // took after that (a slow system enumerates and opens HID devices in seconds), it is there,
    // and saying that it went away would be false.

    const auto unit = *search->candidate;
    outbox.events.push_back (UnitFound { unit });

    if (unit.inBootloader)
        unitOpened (unit, now);
    else
        switchUnit (unit, search->lastScan);
}

void UpdateSession::unitOpened (const FoundUnit& unit, Time now)
{
    // The bootloader is held under its own key now: others may look for theirs.
    locks.releaseTurn();

    const auto* finding = std::get_if<FindingBootloader> (&stage);
    stage = Programming { unit, finding != nullptr ? std::optional<FoundUnit> (finding->unit) : std::nullopt };
    exchange.begin (now);
    afterExchange (now);
}

void UpdateSession::switchUnit (const FoundUnit& unit, const std::vector<FoundUnit>& scan)
{
    Switching switching { unit, {} };

    for (const auto& serialNumber : choice.othersSerialNumbers)
        if (! serialNumber.empty() && serialNumber != unit.serialNumber)
            switching.before.othersSerialNumbers.push_back (serialNumber);

    for (const auto& quellon : scan)
    {
        if (quellon.inBootloader)
            switching.before.bootloaderPaths.push_back (quellon.path);
        else if (quellon.path != unit.path && ! quellon.serialNumber.empty() && quellon.serialNumber != unit.serialNumber)
            switching.before.othersSerialNumbers.push_back (quellon.serialNumber);
    }

    stage = std::move (switching);
    enterStep (UpdateStep::enteringBootloader);
    outbox.requests.push_back (enterBootloaderReport());
}

void UpdateSession::writeFinished (const WriteResult& result, Time now)
{
    if (std::holds_alternative<Programming> (stage))
    {
        exchange.writeFinished (result, now);
        afterExchange (now);
        return;
    }

    if (auto* restarting = std::get_if<Restarting> (&stage))
    {
        restarting->watch.writeFinished (now);
        afterRestartWatch();
        return;
    }

    const auto* switching = std::get_if<Switching> (&stage);

    if (switching == nullptr)
        return;

    outbox.requests.push_back (SessionRequests::CloseDevice {});

    // Refused, the owner would wait for a bootloader that never comes. A unit the system says
    // has gone may have left to restart, the report taken: it is followed, as a restarted one.
    if (std::holds_alternative<WriteResults::TimedOut> (result))
    {
        fail (FailureKind::switchRefused);
        return;
    }

    if (const auto* failed = std::get_if<WriteResults::Failed> (&result))
    {
        fail (FailureKind::switchRefused, failed->reason);
        return;
    }

    unitSwitched (*switching, now);
}

void UpdateSession::unitSwitched (const Switching& switching, Time now)
{
    // A unit without a port holds the turn that the others wait for: it looks for its
    // bootloader from the start, so that the turn is let go the moment the bootloader is there.
    Search search;
    search.nextLook = locks.holds (LockClaim::turnKey) ? now : now + settleTime;
    search.giveUpAt = now + settleTime + bootloaderLookTime;

    stage = FindingBootloader { search, switching.unit, switching.before };
    enterStep (UpdateStep::waitingForBootloader);
}

void UpdateSession::readFinished (const ReadResult& result, Time now)
{
    if (! std::holds_alternative<Programming> (stage))
        return;

    exchange.readFinished (result, now);
    afterExchange (now);
}

void UpdateSession::stop (Time)
{
    // The unit is programmed once it is restarting: the watch, a few seconds at most, ends on its own.
    if (std::holds_alternative<Programming> (stage))
        exchange.stop();
    else if (! std::holds_alternative<Restarting> (stage))
        fail (FailureKind::interrupted);
}

void UpdateSession::afterExchange (Time now)
{
    if (! exchange.isOver())
        return;

    if (! exchange.succeeded())
    {
        fail (*exchange.getFailure(), exchange.getSystemReason());
        return;
    }

    // The locks stay with the unit until its start has been seen: it is still ours until then.
    const auto& programming = std::get<Programming> (stage);
    RestartWatch watch (outbox, programming.unit, programming.firmwareBefore);
    stage = Restarting { std::move (watch) };
    enterStep (UpdateStep::startingFirmware);
    std::get<Restarting> (stage).watch.begin (now);
}

void UpdateSession::afterRestartWatch()
{
    const auto* restarting = std::get_if<Restarting> (&stage);

    if (restarting == nullptr)
        return;

    // Once its bootloader has gone the unit is written to no more. Without a port, its firmware
    // has another key, which the locks held keep nobody off: another updater may have it. With
    // one, the port's lock keeps the others off until the start is seen: nobody else's restart
    // can pass for its own return to its bootloader.
    if (restarting->watch.bootloaderLeft() && restarting->watch.unit().location.empty())
        locks.releaseAll();

    if (! restarting->watch.isOver())
        return;

    const auto start = *restarting->watch.result();
    outbox.requests.push_back (SessionRequests::CloseDevice {});
    locks.releaseAll();
    stage = Finished {};
    outbox.events.push_back (SessionFinished { start });
}

//==============================================================================
UpdateSession::Pick UpdateSession::pickUnit (const std::vector<FoundUnit>& quellons) const
{
    std::vector<FoundUnit> eligible;
    std::copy_if (quellons.begin(), quellons.end(), std::back_inserter (eligible), [this] (const auto& q)
                  { return choice.admits (q); });

    if (const auto unitWrittenBefore = pickWrittenBefore (eligible))
        return *unitWrittenBefore;

    // The unit an earlier attempt left comes first; then a unit already in its bootloader,
    // which needs no restart.
    const auto rank = [this] (const FoundUnit& q)
    {
        if (! choice.preferredLocation.empty() && q.location == choice.preferredLocation)
            return 0;

        return q.inBootloader ? 1 : 2;
    };

    std::stable_sort (eligible.begin(), eligible.end(), [&] (const auto& a, const auto& b)
                      { return rank (a) < rank (b); });

    if (eligible.empty())
        return NoUnit {};

    return eligible.front();
}

std::optional<UpdateSession::Pick> UpdateSession::pickWrittenBefore (const std::vector<FoundUnit>& eligible) const
{
    // An earlier attempt wrote to a unit and left it: programming another would leave the owner's
    // half-written. Where its port is known, the unit at that port is it; so is the one unit on
    // the bus, plugged into another port, unless its serial number says otherwise.
    const auto& before = choice.writtenBefore;

    if (! before.has_value())
        return std::nullopt;

    const auto contradicts = [&before] (const FoundUnit& q)
    { return q.inBootloader == before->inBootloader && ! q.serialNumber.empty() && ! before->serialNumber.empty() && q.serialNumber != before->serialNumber; };

    if (! before->location.empty())
    {
        const auto atItsPort = std::find_if (eligible.begin(), eligible.end(), [&before] (const auto& q)
                                             { return q.location == before->location; });

        if (atItsPort != eligible.end())
            return *atItsPort;

        if (eligible.size() == 1 && ! contradicts (eligible.front()))
            return eligible.front();

        return Pick (NoUnit {});
    }

    // Without a port, the bootloaders without one are each that unit or another; its
    // bootloader's serial number tells, where it had one.
    std::vector<FoundUnit> mayBeIt;
    std::copy_if (eligible.begin(), eligible.end(), std::back_inserter (mayBeIt), [&contradicts] (const auto& q)
                  { return q.inBootloader && q.location.empty() && ! contradicts (q); });

    if (mayBeIt.size() > 1)
        return SeveralBootloaders {};

    if (mayBeIt.size() == 1)
        return mayBeIt.front();

    return std::nullopt;
}

UpdateSession::Pick UpdateSession::pickRestartedUnit (const FindingBootloader& finding, const std::vector<FoundUnit>& quellons)
{
    std::vector<FoundUnit> appeared;

    const auto& unit = finding.unit;

    // A port the system cannot tell for the unit's firmware it cannot tell for its bootloader,
    // which enumerates on the same port: a bootloader with a port is another unit. So is one
    // that reports the serial number another unit's firmware did.
    const auto mayBeTheUnit = [&unit, &finding] (const FoundUnit& quellon)
    {
        if (! unit.location.empty())
            return true;

        return quellon.location.empty() && ! contains (finding.before.othersSerialNumbers, quellon.serialNumber);
    };

    for (const auto& quellon : quellons)
        if (quellon.inBootloader && ! contains (finding.before.bootloaderPaths, quellon.path) && mayBeTheUnit (quellon))
            appeared.push_back (quellon);

    const auto find = [&appeared] (auto matches) -> Pick
    {
        const auto found = std::find_if (appeared.begin(), appeared.end(), matches);
        return found != appeared.end() ? Pick (*found) : Pick (NoUnit {});
    };

    if (! unit.location.empty())
        return find ([&unit] (const auto& q)
                     { return q.location == unit.location; });

    if (! unit.serialNumber.empty())
        if (auto sameSerial = find ([&unit] (const auto& q)
                                    { return q.serialNumber == unit.serialNumber; });
            std::holds_alternative<FoundUnit> (sameSerial))
            return sameSerial;

    // Two new bootloaders and nothing to tell them apart: neither is taken.
    if (appeared.size() > 1)
        return SeveralBootloaders {};

    if (appeared.size() == 1)
        return appeared.front();

    return NoUnit {};
}

//==============================================================================
void UpdateSession::enterStep (UpdateStep step)
{
    lastStep = step;
    outbox.events.push_back (StepStarted { step });
}

SessionFailure UpdateSession::describeFailure (FailureKind kind) const
{
    SessionFailure failure;
    failure.kind = kind;
    failure.step = lastStep;

    if (const auto* programming = std::get_if<Programming> (&stage))
    {
        failure.step = exchange.currentStep();
        failure.unitTouched = programming->firmwareBefore.has_value() || exchange.hasWritten();
        failure.unitInBootloader = true;
    }
    else if (std::holds_alternative<FindingBootloader> (stage))
    {
        failure.unitTouched = true;
        failure.unitInBootloader = true;
    }

    return failure;
}

void UpdateSession::fail (FailureKind kind, std::optional<std::string> systemReason)
{
    auto failure = describeFailure (kind);
    failure.systemReason = std::move (systemReason);
    end (failure);
}

void UpdateSession::failToOpen (const OpenResult& refusal)
{
    if (std::holds_alternative<OpenResults::PermissionDenied> (refusal))
        fail (FailureKind::accessDenied);
    else if (std::holds_alternative<OpenResults::InUse> (refusal))
        fail (FailureKind::inUse);
    else if (std::holds_alternative<OpenResults::NotReady> (refusal))
        fail (FailureKind::notReady);
    else if (const auto* failed = std::get_if<OpenResults::Failed> (&refusal))
        fail (FailureKind::openFailed, failed->reason);
    else
        fail (FailureKind::notFound);
}

void UpdateSession::failToLock (const LockResults::CannotLock& problem)
{
    auto failure = describeFailure (FailureKind::cannotLock);
    failure.lockProblem = problem;
    end (failure);
}

void UpdateSession::abandon()
{
    if (isOver())
        return;

    outbox.requests.push_back (SessionRequests::CloseDevice {});
    locks.releaseAll();
    stage = Abandoned {};
}

void UpdateSession::end (const SessionFailure& failure)
{
    if (isOver())
        return;

    outbox.requests.push_back (SessionRequests::CloseDevice {});
    locks.releaseAll();
    stage = Failed {};
    outbox.events.push_back (failure);
}
