#pragma once

#include "core/FoundUnit.h"
#include "core/LockResult.h"
#include "core/SessionOutbox.h"

#include <string>
#include <variant>
#include <vector>

/**
    The machine-wide locks one session claims for the unit it found: which keys, in what order,
    which it holds, and letting them go. It asks for each lock on the session's outbox, one
    request at a time, and is told each answer (lockFinished()); it is the one record of the
    locks the session holds.

    Units without a port take turns to restart: each such unit is held under the turn key too,
    taken first, so that a session that finds the turn held holds nothing while it waits.
*/
class LockClaim
{
public:
    /** The key every unit whose port cannot be told is also held under, from the moment it
        is chosen until it is open in its bootloader under its own key. */
    static inline const std::string turnKey { "usb:unknown-port" };

    /** Every key asked for is held now. */
    struct AllHeld
    {
    };
    /** The key was taken; the next one is asked for. */
    struct Asking
    {
    };
    /** Another updater holds the key asked for: nothing more is asked, and what was held
        before is still held. */
    struct HeldByAnother
    {
    };
    /** The same for the turn key: another unit without a port is restarting. */
    struct TurnHeldByAnother
    {
    };
    /** What lockFinished() made of an answer; nothing when no key was being asked for. */
    using Progress = std::variant<std::monostate, AllHeld, Asking, HeldByAnother, TurnHeldByAnother, LockResults::CannotLock>;

    explicit LockClaim (SessionOutbox& outbox) : outbox (&outbox) {}

    /** The keys a unit is held under, in the order they are taken. */
    static std::vector<std::string> keysFor (const FoundUnit& unit);

    /** Asks for those of these keys not held yet, in order: false while one is asked for, true
        when every one is held already. */
    bool claim (const std::vector<std::string>& keys);
    Progress lockFinished (const LockResult& result);

    bool holds (const std::string& key) const;
    /** Lets go of every key held but these (a unit looked at before has gone). */
    void releaseAllBut (const std::vector<std::string>& keys);
    /** Lets go of the turn key, when it is held: the others may take their turn. */
    void releaseTurn();
    /** Lets go of every key held, in the order they were taken. */
    void releaseAll();

private:
    void askNext();
    void release (const std::string& key);

    SessionOutbox* outbox;
    std::vector<std::string> held; // granted and not yet let go, in the order taken
    std::vector<std::string> toTake; // in order; the first one is asked for
};
