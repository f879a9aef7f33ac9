#include "device/UpdateSession.h"

#include "device/UnitIdentity.h"

#include <algorithm>

namespace
{
/** The report that tells a Quellon running its firmware to restart into its bootloader. */
SessionActions::WriteReport enterBootloaderReport()
{
    SessionActions::WriteReport report;
    report.bytes[1] = 0xdd;
    return report;
}
} // namespace

UpdateSession::UpdateSession (const UnitChoice& unitChoice, BootloaderExchange::Image image)
    : choice (unitChoice),
      exchange (actions, image)
{
}

std::optional<SessionAction> UpdateSession::takeAction()
{
    if (actions.empty())
        return std::nullopt;

    auto action = std::move (actions.front());
    actions.pop_front();
    return action;
}

std::optional<UpdateSession::Time> UpdateSession::nextWake() const
{
    switch (stage)
    {
        case Stage::settling:
        case Stage::restarting:
            return wakeAt;
        case Stage::looking:
        case Stage::lookingForBootloader:
            return std::min (nextLook, giveUpAt);
        case Stage::programming:
            return exchange.nextDeadline();
        case Stage::switching:
        case Stage::finished:
        case Stage::failed:
            break;
    }

    return std::nullopt;
}

//==============================================================================
void UpdateSession::start (Time now)
{
    startLooking (Stage::looking, now + settleTime, now + settleTime + choice.lookFor);
}

void UpdateSession::startLooking (Stage lookingStage, Time firstLook, Time lookUntil)
{
    stage = lookingStage == Stage::looking ? Stage::settling : Stage::restarting;
    wakeAt = firstLook;
    nextLook = firstLook;
    giveUpAt = lookUntil;
    lastLook = LookResult::notFound;
}

void UpdateSession::timePassed (Time now)
{
    if (stage == Stage::programming)
    {
        exchange.timePassed (now);
        afterExchange();
        return;
    }

    if ((stage == Stage::settling || stage == Stage::restarting) && now >= wakeAt)
        stage = stage == Stage::settling ? Stage::looking : Stage::lookingForBootloader;

    if (stage != Stage::looking && stage != Stage::lookingForBootloader)
        return;

    if (now >= giveUpAt)
        fail (lastLook == LookResult::accessDenied   ? FailureKind::accessDenied
              : lastLook == LookResult::awaitingTurn ? FailureKind::busy
                                                     : FailureKind::notFound);
    else if (now >= nextLook)
        look (now);
}

void UpdateSession::look (Time now)
{
    nextLook = now + lookInterval;
    actions.push_back (SessionActions::ScanBus {});
}

void UpdateSession::busScanned (const std::vector<FoundQuellon>& quellons, Time now)
{
    if (stage != Stage::looking && stage != Stage::lookingForBootloader)
        return;

    lastScan = quellons;
    lastLookAt = now;
    candidate = stage == Stage::looking ? pickUnit (quellons) : pickRestartedUnit (quellons);

    if (! candidate.has_value())
    {
        lastLook = LookResult::notFound;
        return;
    }

    // Once the unit has been switched, its locks are held through the restart; where its port
    // cannot be told, its bootloader may have another key (no serial number, or one of its
    // own), which is taken too.
    if (stage == Stage::lookingForBootloader)
    {
        takeLocksThenOpen ({ UnitIdentity::keyOf (*candidate) });
        return;
    }

    const auto needed = locksFor (*candidate);

    for (const auto& key : juce::StringArray (heldLocks))
        if (! needed.contains (key))
            releaseLock (key); // the unit looked at before has gone

    takeLocksThenOpen (needed);
}

juce::StringArray UpdateSession::locksFor (const FoundQuellon& quellon)
{
    // Without a port, nothing ties a bootloader to the unit that restarted into it but that it
    // appeared afterwards, so every such restart and every such bootloader is taken under one
    // more key: a second updater never takes the bootloader of a unit another one restarted.
    // That key comes first, so that a session waiting for its turn holds nothing.
    if (quellon.location.isEmpty())
        return { unlocatedKey, UnitIdentity::keyOf (quellon) };

    return { UnitIdentity::keyOf (quellon) };
}

void UpdateSession::takeLocksThenOpen (const juce::StringArray& keys)
{
    locksToTake.clear();

    for (const auto& key : keys)
        if (! heldLocks.contains (key))
            locksToTake.add (key);

    takeNextLockOrOpen();
}

void UpdateSession::takeNextLockOrOpen()
{
    if (locksToTake.isEmpty())
        actions.push_back (SessionActions::OpenDevice { candidate->path });
    else
        actions.push_back (SessionActions::LockUnit { locksToTake[0] });
}

void UpdateSession::releaseLock (const juce::String& key)
{
    heldLocks.removeString (key);
    actions.push_back (SessionActions::ReleaseUnit { key });
}

void UpdateSession::releaseAllLocks()
{
    for (const auto& key : juce::StringArray (heldLocks))
        releaseLock (key);
}

void UpdateSession::lockFinished (bool taken)
{
    if ((stage != Stage::looking && stage != Stage::lookingForBootloader) || locksToTake.isEmpty())
        return;

    if (! taken && stage == Stage::looking && locksToTake[0] == unlocatedKey)
    {
        awaitTurn();
        return;
    }

    if (! taken)
    {
        // Another updater is working on this unit: touch nothing.
        locksToTake.clear();
        fail (FailureKind::busy);
        return;
    }

    heldLocks.add (locksToTake[0]);
    locksToTake.remove (0);
    takeNextLockOrOpen();
}

void UpdateSession::awaitTurn()
{
    // Another unit without a port is restarting: this one looks again until the turn is free.
    // It gives up lookFor after it was last seen, or once the turn has been held too long.
    locksToTake.clear();
    releaseAllLocks();
    candidate.reset();
    lastLook = LookResult::awaitingTurn;

    if (! turnWaitEndsAt.has_value())
        turnWaitEndsAt = lastLookAt + turnWaitTime;

    giveUpAt = std::min (*turnWaitEndsAt, std::max (giveUpAt, lastLookAt + choice.lookFor));
}

void UpdateSession::openFinished (bool opened, Time now)
{
    if ((stage != Stage::looking && stage != Stage::lookingForBootloader) || ! candidate.has_value())
        return;

    if (! opened)
    {
        lastLook = LookResult::accessDenied;
        return;
    }

    // An open that took so long that the search has run out: the unit must not be used now.
    if (now > giveUpAt)
    {
        actions.push_back (SessionActions::CloseDevice {});
        fail (FailureKind::notFound);
        return;
    }

    unit = candidate;
    emit (UnitFound { *unit });
    unitOpened (now);
}

void UpdateSession::unitOpened (Time now)
{
    if (unit->inBootloader)
    {
        // The bootloader is held under its own key now: others may look for theirs.
        if (heldLocks.contains (unlocatedKey))
            releaseLock (unlocatedKey);

        stage = Stage::programming;
        exchange.begin (now);
        afterExchange();
    }
    else
    {
        switchUnit();
    }
}

void UpdateSession::switchUnit()
{
    stage = Stage::switching;
    enterStep (UpdateStep::enteringBootloader);
    actions.push_back (enterBootloaderReport());
}

void UpdateSession::writeFinished (bool whole, Time now)
{
    if (stage == Stage::programming)
    {
        exchange.writeFinished (whole);
        afterExchange();
        return;
    }

    if (stage != Stage::switching)
        return;

    actions.push_back (SessionActions::CloseDevice {});

    if (! whole)
    {
        // The owner would wait for a bootloader that never comes.
        fail (FailureKind::switchRefused);
        return;
    }

    switched = true;
    unitSwitched (now);
}

void UpdateSession::unitSwitched (Time now)
{
    bootloadersBeforeRestart.clear();

    for (const auto& quellon : lastScan)
        if (quellon.inBootloader)
            bootloadersBeforeRestart.add (quellon.path);

    // A unit without a port holds the turn that the others wait for: it looks for its
    // bootloader from the start, so that the turn is let go the moment the bootloader is there.
    const auto firstLook = heldLocks.contains (unlocatedKey) ? now : now + settleTime;
    startLooking (Stage::lookingForBootloader, firstLook, now + settleTime + bootloaderLookTime);
    enterStep (UpdateStep::waitingForBootloader);
}

void UpdateSession::reportRead (const uint8_t* bytes, int count, Time now)
{
    if (stage != Stage::programming)
        return;

    exchange.reportRead (bytes, count, now);
    afterExchange();
}

void UpdateSession::readFailed (Time)
{
    if (stage != Stage::programming)
        return;

    exchange.readFailed();
    afterExchange();
}

void UpdateSession::stop (Time)
{
    if (stage == Stage::programming)
        exchange.stop();
    else if (! isOver())
        fail (FailureKind::interrupted);
}

void UpdateSession::afterExchange()
{
    if (! exchange.isOver())
        return;

    if (! exchange.succeeded())
    {
        fail (*exchange.getFailure());
        return;
    }

    actions.push_back (SessionActions::CloseDevice {});
    releaseAllLocks();
    stage = Stage::finished;
    emit (SessionFinished {});
}

//==============================================================================
bool UpdateSession::passesChoice (const FoundQuellon& quellon) const
{
    if (choice.modes == UnitChoice::Modes::applicationOnly && quellon.inBootloader)
        return false;

    return (choice.path.isEmpty() || quellon.path == choice.path)
           && (choice.location.isEmpty() || quellon.location == choice.location)
           && (choice.serialNumber.isEmpty() || quellon.serialNumber == choice.serialNumber);
}

std::optional<FoundQuellon> UpdateSession::pickUnit (const std::vector<FoundQuellon>& quellons) const
{
    std::vector<FoundQuellon> eligible;
    std::copy_if (quellons.begin(), quellons.end(), std::back_inserter (eligible), [this] (const auto& q)
                  { return passesChoice (q); });

    // The unit an earlier attempt left comes first; then a unit already in its bootloader,
    // which needs no restart.
    const auto rank = [this] (const FoundQuellon& q)
    {
        if (choice.preferredLocation.isNotEmpty() && q.location == choice.preferredLocation)
            return 0;

        return q.inBootloader ? 1 : 2;
    };

    std::stable_sort (eligible.begin(), eligible.end(), [&] (const auto& a, const auto& b)
                      { return rank (a) < rank (b); });

    if (eligible.empty())
        return std::nullopt;

    return eligible.front();
}

std::optional<FoundQuellon> UpdateSession::pickRestartedUnit (const std::vector<FoundQuellon>& quellons) const
{
    std::vector<FoundQuellon> appeared;

    for (const auto& quellon : quellons)
        if (quellon.inBootloader && ! bootloadersBeforeRestart.contains (quellon.path))
            appeared.push_back (quellon);

    const auto find = [&appeared] (auto matches) -> std::optional<FoundQuellon>
    {
        const auto found = std::find_if (appeared.begin(), appeared.end(), matches);
        return found != appeared.end() ? std::optional<FoundQuellon> (*found) : std::nullopt;
    };

    if (unit->location.isNotEmpty())
        return find ([this] (const auto& q)
                     { return q.location == unit->location; });

    if (unit->serialNumber.isNotEmpty())
        if (auto sameSerial = find ([this] (const auto& q)
                                    { return q.serialNumber == unit->serialNumber; }))
            return sameSerial;

    // Two new bootloaders and nothing to tell them apart: neither is taken.
    if (appeared.size() == 1)
        return appeared.front();

    return std::nullopt;
}

//==============================================================================
void UpdateSession::enterStep (UpdateStep step)
{
    lastStep = step;
    emit (StepStarted { step });
}

void UpdateSession::fail (FailureKind kind)
{
    if (isOver())
        return;

    SessionFailure failure;
    failure.kind = kind;
    failure.step = stage == Stage::programming ? std::optional<UpdateStep> (exchange.currentStep()) : lastStep;
    failure.unitTouched = switched || exchange.hasWritten();
    failure.unitInBootloader = switched || (unit.has_value() && unit->inBootloader);

    actions.push_back (SessionActions::CloseDevice {});
    releaseAllLocks();
    stage = Stage::failed;
    emit (failure);
}

void UpdateSession::emit (SessionEvent event)
{
    actions.push_back (SessionActions::Emit { std::move (event) });
}
