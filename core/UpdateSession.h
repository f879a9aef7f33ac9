#pragma once

#include "core/BootloaderExchange.h"
#include "core/LockClaim.h"
#include "core/LockResult.h"
#include "core/OpenResult.h"
#include "core/ReadResult.h"
#include "core/RestartWatch.h"
#include "core/SessionOutbox.h"
#include "core/UnitChoice.h"
#include "core/WriteResult.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

/**
    One update of one Quellon: finds the unit in either mode, takes the machine-wide lock on
    it, switches it into its bootloader, follows it through the restart, checks, erases,
    programs and starts it, watching the bus for the start.

    It has no thread, timer or I/O of its own. It is told what happened and answers on two
    queues: requests for I/O (takeRequest()) and events for its owner (takeEvent()). Whoever
    runs it (SessionExecutor, in the programs on a worker thread against hidapi, in the tests
    in virtual time) keeps to this contract:
      - start() first, once. Nothing else is called before it.
      - The requests are carried out in the order they are taken. A ScanBus is answered with
        busScanned(), a LockUnit with lockFinished(), an OpenDevice with openFinished() and a
        WriteReport with writeFinished(), each before the next request is taken and before the
        session is told anything else; the other requests need no answer.
      - timePassed() is called at the latest when nextWake() says, and may be called at any
        time; readFinished() only while isReading(), with what a read of the open device gave.
      - stop() may be called at any time; the session then ends as soon as the unit is in a
        known state.
      - Once isOver(), the last event is a SessionFailure or a SessionFinished (none when
        it was abandoned), the last requests close the device and release every lock taken,
        and the session asks for nothing more.
    Times are on any monotonic clock, the same for every call.

    After the restart the unit is known by where it is plugged in: the bootloader at the same
    USB port. Where no port can be told, by its serial number when its bootloader reports the
    same one, and otherwise as the one bootloader that appeared after the restart. A bootloader
    that was on the bus before the restart began is never taken: it is another unit.

    Units without a port take turns to restart, in one process as across processes: each
    restart holds one machine-wide key that all of them share, and a session that finds it
    held waits for it (up to turnWaitTime) instead of failing. Only the restarts take turns:
    once a unit is open in its bootloader under its own key, the next one may restart.

    A search that runs out without its unit, when it knows which unit that was (one it saw in
    an earlier scan, or the one at the port the choice names), asks that unit's lock before it
    says so: held by another updater, which may be restarting it, the unit is busy, not gone;
    taken, the lock is let go at once and the unit was not found.

    A computer that lets no lock be made at all (its lock folder cannot be written) ends the
    session at once, as FailureKind::cannotLock, with the system's reason: no wait for a turn
    could change it, and nothing is written to a unit that no lock keeps others off.

    An open the system refuses is tried again at each look until the search ends, which then
    tells the system's reason: no permission, another program using the unit, the system still
    setting it up, or its own words. A unit the system says has gone since the scan is looked
    for as one not on the bus: it may come back (a bootloader re-enumerating).
*/
class UpdateSession
{
public:
    using Time = std::chrono::milliseconds;

    /** How long a freshly (re)started unit is left to enumerate before the session looks. */
    static constexpr Time settleTime { 2000 };
    static constexpr Time lookInterval { 100 };
    /** How long a restarted unit has, after settleTime, to come back in its bootloader: the
        unit may be slow to return (a hub; Windows installing the bootloader's driver the first
        time; udev granting access a moment after the node appears). */
    static constexpr Time bootloaderLookTime { 10000 };
    /** How long a unit without a port waits for the others' restarts before it gives up as
        busy: long enough for a bench of units to restart one after the other. */
    static constexpr Time turnWaitTime { 120000 };

    explicit UpdateSession (const UnitChoice& choice, BootloaderExchange::Image image = {});

    void start (Time now);
    void busScanned (const std::vector<FoundUnit>& quellons, Time now);
    void lockFinished (const LockResult& result);
    void openFinished (const OpenResult& result, Time now);
    void writeFinished (const WriteResult& result, Time now);
    /** The result of one read while isReading(). */
    void readFinished (const ReadResult& result, Time now);
    void timePassed (Time now);
    /** Ends the session at the next point where the unit is in a known state: at once when
        nothing is on its way to it, otherwise once the command under way is answered. */
    void stop (Time now);
    /** Its owner leaves the session under way (the program quits and cannot wait for the
        unit): the device is closed and every lock the session holds let go, as its last
        requests, and it is over without a word of how it ended. Nothing once it is over.
        The session is the one record of the locks it holds, so this is how they all go. */
    void abandon();

    /** The next request for I/O, in order. */
    std::optional<SessionRequest> takeRequest();
    /** The next event for the owner, in order. */
    std::optional<SessionEvent> takeEvent();
    /** When the session wants timePassed() next: the earliest of its timers; nothing while
        it waits on none. */
    std::optional<Time> nextWake() const;
    /** True while the unit is open in its bootloader and what it sends matters. */
    bool isReading() const noexcept { return std::holds_alternative<Programming> (stage); }
    bool isOver() const noexcept
    {
        return std::holds_alternative<Finished> (stage) || std::holds_alternative<Failed> (stage)
               || std::holds_alternative<Abandoned> (stage);
    }

private:
    /** Of the units on the bus, the one to take: none, the one, or several bootloaders that
        nothing tells apart, none of which is taken at a guess. */
    struct NoUnit
    {
    };
    struct SeveralBootloaders
    {
    };
    using Pick = std::variant<NoUnit, FoundUnit, SeveralBootloaders>;

    /** The unit is there, but the system refused to open it: why, as it said (never opened or gone). */
    struct OpenRefused
    {
        OpenResult refusal;
    };

    /** The unit is there, without a port, and another unit's restart holds the turn. */
    struct AwaitingTurn
    {
    };

    /** What the last look found, which a search that runs out says. */
    using LookResult = std::variant<NoUnit, SeveralBootloaders, OpenRefused, AwaitingTurn>;

    /** A search of the bus, for the unit or, after its restart, for its bootloader. */
    struct Search
    {
        Time nextLook {}; // timer: the next scan (the first one after the settle time)
        Time giveUpAt {}; // timer: the end of the search
        LookResult lastLook = NoUnit {};
        Time lastLookAt {};
        std::optional<Time> turnWaitEndsAt; // since the turn was first found held
        std::vector<FoundUnit> lastScan;
        std::optional<FoundUnit> candidate; // being locked and opened
        std::optional<FoundUnit> lastPicked; // the unit sought, as last seen, kept once it is not
    };

    struct NotStarted
    {
    };

    struct FindingUnit
    {
        Search search;
    };

    /** The search for the unit ran out: its lock, asked once, tells another updater's unit
        (busy) from one that is gone (not found). */
    struct AskingWhetherHeld
    {
    };

    /** The report that restarts the unit into its bootloader is on its way. */
    /** What the bus held before the unit's restart: nothing in it is the unit's bootloader. */
    struct BeforeRestart
    {
        std::vector<std::string> bootloaderPaths;
        std::vector<std::string> othersSerialNumbers; // those the other units reported in their firmware
    };

    struct Switching
    {
        FoundUnit unit;
        BeforeRestart before;
    };

    struct FindingBootloader
    {
        Search search;
        FoundUnit unit; // as it was before its restart
        BeforeRestart before;
    };

    struct Programming
    {
        FoundUnit unit;
        std::optional<FoundUnit> firmwareBefore; // as it ran its firmware, when this session restarted it
    };

    /** Programmed, and told to run: the bus shows whether it did. */
    struct Restarting
    {
        RestartWatch watch;
    };

    struct Finished
    {
    };

    struct Failed
    {
    };

    struct Abandoned
    {
    };

    using Stage = std::variant<NotStarted, FindingUnit, AskingWhetherHeld, Switching, FindingBootloader, Programming, Restarting, Finished, Failed, Abandoned>;

    const Search* currentSearch() const noexcept;
    Search* currentSearch() noexcept;
    void claimThenOpen (Search& search, const std::vector<std::string>& keys);
    void open (const Search& search);
    void claimAnswered (Search& search, const LockClaim::Progress& progress);
    void awaitTurn (Search& search);
    void look (Search& search, Time now);
    void giveUp (const Search& search);
    std::optional<std::string> keyOfSoughtUnit (const Search& search) const;
    void soughtUnitLockAnswered (const LockClaim::Progress& progress);
    Pick pickUnit (const std::vector<FoundUnit>& quellons) const;
    std::optional<Pick> pickWrittenBefore (const std::vector<FoundUnit>& eligible) const;
    static Pick pickRestartedUnit (const FindingBootloader& finding, const std::vector<FoundUnit>& quellons);
    void picked (Search& search, const Pick& pick);
    void unitOpened (const FoundUnit& unit, Time now);
    void switchUnit (const FoundUnit& unit, const std::vector<FoundUnit>& scan);
    void unitSwitched (const Switching& switching, Time now);
    void afterExchange (Time now);
    void afterRestartWatch();
    void enterStep (UpdateStep step);
    void fail (FailureKind kind, std::optional<std::string> systemReason = std::nullopt);
    void failToOpen (const OpenResult& refusal);
    void failToLock (const LockResults::CannotLock& problem);
    void end (const SessionFailure& failure);
    SessionFailure describeFailure (FailureKind kind) const;

    UnitChoice choice;
    SessionOutbox outbox;
    BootloaderExchange exchange; // talks to the unit while Programming
    Stage stage;
    LockClaim locks; // the one record of the locks the session holds
    std::optional<UpdateStep> lastStep;
};
