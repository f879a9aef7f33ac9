/*
 * Drives a LockClaim with no real locks behind it. claim() puts a lock request in the outbox, and
 * lockFinished() takes the answer and either asks for the next key or reports how the claim ended.
 * The fixture turns requests and progress into text, so that a test can compare whole sequences.
 * Claim and outbox live as long as one test, so keys taken in one step are still held in the next.
 */
#include "core/LockClaim.h"
#include "core/Overloaded.h"

#include <gtest/gtest.h>

/*  The lock claim by hand: each lock it asks for is answered as the case says, and every
    request it makes is read off its outbox. */

namespace
{
const std::string turnKey = LockClaim::turnKey;

// Has the same serial number as withoutPort(), so a key made from the port shows that the port
// takes precedence.
FoundUnit atPort (const std::string& location)
{
    FoundUnit unit;
    unit.location = location;
    unit.serialNumber = "Q1";
    return unit;
}

FoundUnit withoutPort()
{
    FoundUnit unit;
    unit.serialNumber = "Q1";
    return unit;
}

const LockResult granted = LockResults::Taken {};
const LockResult refused = LockResults::HeldByAnother {};
const LockResult noLockFile = LockResults::CannotLock { "/run/lock", "Read-only file system" };

/** What a claim came to, as text: "all held", "asking", "held by another", "the turn held by
    another", "cannot lock", or "nothing asked". */
std::string claimText (const LockClaim::Progress& progress)
{
    // There is no catch-all, so a new kind of progress does not compile until it is given a text
    // here.
    return std::visit (Overloaded { [] (std::monostate) -> std::string
                                    { return "nothing asked"; },
                                    [] (LockClaim::AllHeld) -> std::string
                                    { return "all held"; },
                                    [] (LockClaim::Asking) -> std::string
                                    { return "asking"; },
                                    [] (LockClaim::HeldByAnother) -> std::string
                                    { return "held by another"; },
                                    [] (LockClaim::TurnHeldByAnother) -> std::string
                                    { return "the turn held by another"; },
                                    [] (const LockResults::CannotLock&) -> std::string
                                    { return "cannot lock"; } },
                       progress);
}

class LockClaimTest : public testing::Test
{
protected:
    /** The requests made since last time, as text: "lock <key>", "release <key>". */
    std::vector<std::string> requests()
    {
        std::vector<std::string> made;

        // Takes the requests out, oldest first, so a second call returns only what was asked
        // since.
        for (; ! outbox.requests.empty(); outbox.requests.pop_front())
        {
            if (const auto* lock = std::get_if<SessionRequests::LockUnit> (&outbox.requests.front()))
                made.push_back ("lock " + lock->key);
            else if (const auto* release = std::get_if<SessionRequests::ReleaseUnit> (&outbox.requests.front()))
                made.push_back ("release " + release->key);
            else
                made.push_back ("something else");
        }

        return made;
    }

    /** Claims the keys and answers each lock asked for in turn: the last progress, and every
        key asked for. */
    std::pair<std::string, std::vector<std::string>> claimAnswering (const std::vector<std::string>& keys, const std::vector<LockResult>& answers)
    {
        // Releases are collected here too, so one made during a claim shows up as a difference
        // from the expected list.
        std::vector<std::string> asked;

        // True means that every key was held already and no answer is awaited.
        if (claim.claim (keys))
            return { "all held", requests() };

        LockClaim::Progress progress;

        for (const auto& answer : answers)
        {
            // Collected before each answer, since that answer may add the next request. With the
            // turn and serial:Q1 both granted, the first pass finds "lock" for the turn, and the
            // second finds "lock serial:Q1", which the first answer brought about.
            for (const auto& request : requests())
                asked.push_back (request);

            progress = claim.lockFinished (answer);
        }

        // Catches anything asked after the last answer, such as a further lock after a refusal.
        for (const auto& request : requests())
            asked.push_back (request);

        return { claimText (progress), asked };
    }

    // Lists the keys in the order of the candidates, not in the order they were taken.
    std::vector<std::string> held (const std::vector<std::string>& candidates) const
    {
        std::vector<std::string> holding;

        for (const auto& key : candidates)
            if (claim.holds (key))
                holding.push_back (key);

        return holding;
    }

    // Must stay declared before the claim, which is constructed with it.
    SessionOutbox outbox;
    LockClaim claim { outbox };
};

TEST_F (LockClaimTest, AUnitIsHeldUnderItsPortOrElseUnderTheTurnFirst)
{
    EXPECT_EQ (LockClaim::keysFor (atPort ("3-1.4")), std::vector<std::string> { "usb:3-1.4" });
    EXPECT_EQ (LockClaim::keysFor (withoutPort()), (std::vector<std::string> { turnKey, "serial:Q1" }));

    // The serial number is still set, yet in the bootloader the key comes from the path.
    auto bootloader = withoutPort();
    bootloader.inBootloader = true;
    bootloader.path = "/dev/hidraw3";
    EXPECT_EQ (LockClaim::keysFor (bootloader), (std::vector<std::string> { turnKey, "path:/dev/hidraw3" }));
}

// What one claim for a unit without a port should lead to; such a unit needs two keys, the turn
// and then its own.
struct ClaimCase
{
    const char* name;
    std::vector<LockResult> answers; // to each lock asked for, in turn
    const char* comesTo;
    std::vector<std::string> asked;
    std::vector<std::string> heldAfter;
};

// Takes WithParamInterface rather than TestWithParam, which would bring in testing::Test a second
// time beside the fixture's.
class Claiming : public LockClaimTest,
                 public testing::WithParamInterface<ClaimCase>
{
};

// A claim that fails at the second key still holds the first: refusing serial:Q1 leaves the turn
// held, and letting go of it is up to the caller. In the last row the late grant is not recorded,
// so nothing is held.
const ClaimCase claimCases[] = {
    { "EveryKeyTaken", { granted, granted }, "all held", { "lock " + turnKey, "lock serial:Q1" }, { turnKey, "serial:Q1" } },
    { "TheTurnHeldElsewhere", { refused }, "the turn held by another", { "lock " + turnKey }, {} },
    { "TheUnitHeldElsewhereAfterTheTurn", { granted, refused }, "held by another", { "lock " + turnKey, "lock serial:Q1" }, { turnKey } },
    { "NoLockFileCanBeMade", { noLockFile }, "cannot lock", { "lock " + turnKey }, {} },
    { "NoLockFileForTheUnitAfterTheTurn", { granted, noLockFile }, "cannot lock", { "lock " + turnKey, "lock serial:Q1" }, { turnKey } },
    // Asked for nothing more, an answer changes nothing.
    { "AnAnswerTooMany", { refused, granted }, "nothing asked", { "lock " + turnKey }, {} },
};

TEST_P (Claiming, AsksOneKeyAtATimeInOrderAndStopsAtTheFirstRefusal)
{
    const auto& c = GetParam();
    const auto [comesTo, asked] = claimAnswering (LockClaim::keysFor (withoutPort()), c.answers);

    EXPECT_EQ (comesTo, c.comesTo);
    // Compares the whole list, so a key asked for after a refusal, or out of order, fails the
    // case.
    EXPECT_EQ (asked, c.asked);
    EXPECT_EQ (held ({ turnKey, "serial:Q1" }), c.heldAfter);
}

// The case names are plain letters already, so they serve as test names unchanged.
INSTANTIATE_TEST_SUITE_P (LockClaim, Claiming, testing::ValuesIn (claimCases), [] (const auto& info)
                          { return std::string (info.param.name); });

TEST_F (LockClaimTest, KeysHeldAlreadyAreNotAskedForAgain)
{
    ASSERT_EQ (claimAnswering (LockClaim::keysFor (withoutPort()), { granted, granted }).first, "all held");

    // Its bootloader after the restart: only its own key is new.
    EXPECT_EQ (claimAnswering ({ "path:/dev/hidraw3" }, { granted }), (std::pair<std::string, std::vector<std::string>> { "all held", { "lock path:/dev/hidraw3" } }));
    // With all three keys held, claim() returns true at once and leaves the outbox empty.
    EXPECT_TRUE (claim.claim ({ turnKey, "serial:Q1", "path:/dev/hidraw3" }));
    EXPECT_TRUE (requests().empty());
}

TEST_F (LockClaimTest, LetsGoOfWhatItHoldsInTheOrderTaken)
{
    // Sets the order the releases below are checked against: turn, serial, path.
    ASSERT_EQ (claimAnswering ({ turnKey, "serial:Q1", "path:/dev/hidraw3" }, { granted, granted, granted }).first, "all held");

    claim.releaseAllBut ({ turnKey, "path:/dev/hidraw3" }); // the unit looked at before has gone
    EXPECT_EQ (requests(), std::vector<std::string> { "release serial:Q1" });

    claim.releaseTurn();
    EXPECT_EQ (requests(), std::vector<std::string> { "release " + turnKey });
    claim.releaseTurn(); // not held: nothing to let go
    EXPECT_TRUE (requests().empty());

    // Taken after the path key, which is still held, so it has to be released after it.
    ASSERT_EQ (claimAnswering ({ "usb:1-1" }, { granted }).first, "all held");
    claim.releaseAll();
    EXPECT_EQ (requests(), (std::vector<std::string> { "release path:/dev/hidraw3", "release usb:1-1" }));
    EXPECT_TRUE (held ({ turnKey, "serial:Q1", "path:/dev/hidraw3", "usb:1-1" }).empty());

    // The first call forgot the keys as well as releasing them, so a repeat asks for nothing.
    claim.releaseAll();
    EXPECT_TRUE (requests().empty());
}
} // namespace
