#pragma once

#include "device/BootloaderExchange.h"
#include "device/SessionAction.h"
#include "device/UnitChoice.h"

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

/**
    One update of one Quellon: finds the unit in either mode, takes the machine-wide lock on
    it, switches it into its bootloader, follows it through the restart, checks, erases,
    programs and starts it.

    It has no thread, timer or I/O of its own. It is told what happened (a scan of the bus, the
    result of a lock, an open or a write, a report read, the time) and answers with actions
    (scan, lock, open, write, close, report an event, and when to wake it next), which
    whoever runs it carries out in order. The programs run it on a worker thread against
    hidapi (SessionRunner); a test can run it in virtual time with no thread at all.

    After the restart the unit is known by where it is plugged in: the bootloader at the same
    USB port. Where no port can be told, by its serial number when its bootloader reports the
    same one, and otherwise as the one bootloader that appeared after the restart. A bootloader
    that was on the bus before the restart began is never taken: it is another unit.

    Units without a port take turns to restart, in one process as across processes: each
    restart holds one machine-wide key that all of them share, and a session that finds it
    held waits for it (up to turnWaitTime) instead of failing. Only the restarts take turns:
    once a unit is open in its bootloader under its own key, the next one may restart.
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
    void busScanned (const std::vector<FoundQuellon>& quellons, Time now);
    void lockFinished (bool taken);
    void openFinished (bool opened, Time now);
    void writeFinished (bool whole, Time now);
    /** The result of one read while isReading(): count bytes, possibly none. */
    void reportRead (const uint8_t* bytes, int count, Time now);
    void readFailed (Time now);
    void timePassed (Time now);
    /** Ends the session at the next point where the unit is in a known state: at once when
        nothing is on its way to it, otherwise once the command under way is answered. */
    void stop (Time now);

    /** The next thing to do, in order. */
    std::optional<SessionAction> takeAction();
    /** When the session wants timePassed() next; nothing while it waits on nothing. */
    std::optional<Time> nextWake() const;
    /** True while the unit is open in its bootloader and what it sends matters. */
    bool isReading() const noexcept { return stage == Stage::programming; }
    bool isOver() const noexcept { return stage == Stage::finished || stage == Stage::failed; }

private:
    enum class Stage
    {
        settling,
        looking,
        switching, // the report that restarts the unit is on its way
        restarting,
        lookingForBootloader,
        programming,
        finished,
        failed
    };

    enum class LookResult
    {
        notFound,
        accessDenied,
        awaitingTurn // the unit is there, without a port, and another unit's restart holds the turn
    };

    /** The key every unit whose port cannot be told is also held under, from the moment it
        is chosen until it is open in its bootloader under its own key. */
    static inline const juce::String unlocatedKey { "usb:unknown-port" };

    static juce::StringArray locksFor (const FoundQuellon& quellon);
    void takeLocksThenOpen (const juce::StringArray& keys);
    void takeNextLockOrOpen();
    void releaseLock (const juce::String& key);
    void releaseAllLocks();
    void startLooking (Stage lookingStage, Time firstLook, Time lookUntil);
    void awaitTurn();
    void look (Time now);
    std::optional<FoundQuellon> pickUnit (const std::vector<FoundQuellon>& quellons) const;
    std::optional<FoundQuellon> pickRestartedUnit (const std::vector<FoundQuellon>& quellons) const;
    bool passesChoice (const FoundQuellon& quellon) const;
    void unitOpened (Time now);
    void switchUnit();
    void unitSwitched (Time now);
    void afterExchange();
    void enterStep (UpdateStep step);
    void fail (FailureKind kind);
    void emit (SessionEvent event);

    UnitChoice choice;
    std::deque<SessionAction> actions;
    BootloaderExchange exchange;
    Stage stage = Stage::settling;

    Time wakeAt {}, nextLook {}, giveUpAt {};
    Time lastLookAt {};
    std::optional<Time> turnWaitEndsAt; // since the turn was first found held
    LookResult lastLook = LookResult::notFound;
    std::vector<FoundQuellon> lastScan;
    std::optional<FoundQuellon> candidate; // being locked and opened
    std::optional<FoundQuellon> unit; // ours, once opened
    juce::StringArray heldLocks;
    juce::StringArray locksToTake; // in order, before the candidate is opened
    juce::StringArray bootloadersBeforeRestart;
    std::optional<UpdateStep> lastStep;
    bool switched = false;
};
