// What quellon-update --watch remembers of the units it meets, with the bus and the sessions
// played by hand and the time given: no process, no thread, no clock.

#include "cli/UnitWatch.h"

#include <gtest/gtest.h>
#include <set>

using namespace std::chrono_literals;

namespace
{
FoundUnit unit (bool inBootloader, const char* path, const char* location, const char* serial = "QSIM1000")
{
    FoundUnit found;
    found.inBootloader = inBootloader;
    found.path = path;
    found.location = location;
    found.serialNumber = serial; // its bootloader reports the firmware's
    return found;
}

/** The watch and its clock, as the bench's timer drives it: a scan every scanInterval. */
struct Bench
{
    UnitWatch watch;
    UnitWatch::Time now;
    int lastSession = 0;

    std::vector<FoundUnit> scan (const std::vector<FoundUnit>& bus)
    {
        now += CommandLineTiming::scanInterval;
        return watch.unitsToBegin (bus, now);
    }

    /** Scans the same bus for that long; how many units were to be begun meanwhile. */
    size_t scanFor (UnitWatch::milliseconds span, const std::vector<FoundUnit>& bus)
    {
        size_t begun = 0;

        for (const auto end = now + span; now < end;)
            begun += scan (bus).size();

        return begun;
    }

    int begin (const FoundUnit& found)
    {
        watch.sessionBegun (++lastSession, found);
        return lastSession;
    }

    /** A unit running its firmware is switched, and found again as a bootloader. */
    void restart (int session, const FoundUnit& bootloader)
    {
        watch.sessionRestarting (session);
        EXPECT_TRUE (scan ({ bootloader }).empty()) << "the restarting unit's bootloader is its own session's";
        watch.sessionFoundUnit (session, bootloader);
    }

    UnitWatch::Verdict end (int session, UnitWatch::Ending ending, std::optional<FoundUnit> firmwareBack = std::nullopt)
    {
        return watch.sessionEnded (session, ending, now, firmwareBack);
    }
};

struct Placement
{
    const char* name;
    const char* location; // empty: its port cannot be told
};

const Placement placements[] = { { "WithAPort", "bus/1-1" }, { "WithoutAPort", "" } };

void PrintTo (const Placement& placement, std::ostream* out) { *out << placement.name; }

class Watch : public testing::TestWithParam<Placement>
{
};
} // namespace

TEST_P (Watch, AUnitReseatedMidUpdateIsUpdatedAgainAsSoonAsItIsBack)
{
    const auto* port = GetParam().location;
    Bench bench;
    const auto firmware = unit (false, "hidraw0", port);
    ASSERT_EQ (bench.scan ({ firmware }).size(), 1u);
    const auto session = bench.begin (firmware);
    bench.restart (session, unit (true, "hidraw1", port));

    // Pulled while programming; back 2 s later in its bootloader, half programmed.
    const auto failed = bench.end (session, UnitWatch::Ending::failed);
    EXPECT_EQ (failed.next, UnitWatch::Next::beginAgainWhenBack);
    EXPECT_EQ (bench.scanFor (2s, {}), 0u);
    const auto back = bench.scan ({ unit (true, "hidraw2", port) });
    ASSERT_EQ (back.size(), 1u);
    EXPECT_EQ (back.front().path, "hidraw2");

    // Its second attempt is the same unit's: its outcome replaces the first.
    const auto updated = bench.end (bench.begin (back.front()), UnitWatch::Ending::updated);
    EXPECT_EQ (updated.unit, failed.unit);
}

TEST_P (Watch, AUnitUpdatedIsNotUpdatedAgainWhileItStaysPluggedIn)
{
    const auto* port = GetParam().location;

    for (const bool fromItsBootloader : { false, true })
    {
        Bench bench;
        const auto first = fromItsBootloader ? unit (true, "hidraw0", port) : unit (false, "hidraw0", port);
        const auto session = bench.begin (bench.scan ({ first }).at (0));

        if (! fromItsBootloader)
            bench.restart (session, unit (true, "hidraw1", port));

        EXPECT_EQ (bench.end (session, UnitWatch::Ending::updated).next, UnitWatch::Next::nothing);
        EXPECT_EQ (bench.scanFor (1s, {}), 0u); // restarting into its new firmware
        EXPECT_EQ (bench.scanFor (60s, { unit (false, "hidraw2", port) }), 0u) << fromItsBootloader;
    }
}

TEST_P (Watch, AUnitThatKeepsFailingWaitsToBeUnplugged)
{
    const auto* port = GetParam().location;
    Bench bench;
    const auto bootloader = unit (true, "hidraw0", port);

    for (int failure = 1; failure <= UnitWatch::failuresBeforeUnplug; ++failure)
    {
        ASSERT_EQ (bench.scan ({ bootloader }).size(), 1u) << failure;
        const auto verdict = bench.end (bench.begin (bootloader), UnitWatch::Ending::failed);
        EXPECT_EQ (verdict.failuresInRow, failure);
        EXPECT_EQ (verdict.next, failure < UnitWatch::failuresBeforeUnplug ? UnitWatch::Next::beginAgainWhenBack : UnitWatch::Next::waitForUnplug);
    }

    EXPECT_EQ (bench.scanFor (30s, { bootloader }), 0u);

    // Unplugged for longer than a restart takes, then plugged in again: a fresh start.
    EXPECT_EQ (bench.scanFor (UnitWatch::unpluggedAfter + 500ms, {}), 0u);
    EXPECT_EQ (bench.scan ({ unit (true, "hidraw1", port) }).size(), 1u);
}

// Met only in its bootloader, it fails three times and is left alone; the owner takes it away
// and plugs another unit in at its port at once, quicker than an unplugging takes to tell.
TEST (Watch, ABootloaderReportingAnotherSerialNumberWhereOneGivenUpOnWasIsBegun)
{
    Bench bench;
    const auto bootloader = unit (true, "hidraw0", "bus/1-1");

    for (int failure = 1; failure <= UnitWatch::failuresBeforeUnplug; ++failure)
    {
        ASSERT_EQ (bench.scan ({ bootloader }).size(), 1u) << failure;
        bench.end (bench.begin (bootloader), UnitWatch::Ending::failed);
    }

    EXPECT_EQ (bench.scanFor (2s, { unit (true, "hidraw1", "bus/1-1") }), 0u) << "a bootloader there may still be it";
    EXPECT_EQ (bench.scan ({ unit (true, "hidraw2", "bus/1-1", "") }).size(), 0u) << "one reporting no serial number may be it";
    EXPECT_EQ (bench.scan ({ unit (true, "hidraw3", "bus/1-1", "QSIM1001") }).size(), 1u) << "one reporting another is not";
}

TEST (Watch, AUnitRunningItsFirmwareWhereOneGivenUpOnInItsBootloaderWasIsBegunAtOnce)
{
    Bench bench;
    const auto bootloader = unit (true, "hidraw0", "bus/1-1");

    for (int failure = 1; failure <= UnitWatch::failuresBeforeUnplug; ++failure)
    {
        ASSERT_EQ (bench.scan ({ bootloader }).size(), 1u) << failure;
        bench.end (bench.begin (bootloader), UnitWatch::Ending::failed);
    }

    EXPECT_EQ (bench.scan ({ unit (false, "hidraw2", "bus/1-1", "QSIM1000") }).size(), 1u);
}

// A unit that failed is begun again from its bootloader; before its session opens it, the
// owner swaps it for another at the same port, which the session finds there: its attempt,
// updated or failed, is that unit's own.
TEST (Watch, AnotherUnitASessionFindsWhereAFailedOneWasIsAUnitOfItsOwn)
{
    for (const auto ending : { UnitWatch::Ending::updated, UnitWatch::Ending::failed })
    {
        Bench bench;
        const auto firmware = unit (false, "hidraw0", "bus/1-1");
        const auto bootloader = unit (true, "hidraw1", "bus/1-1");
        const auto another = unit (false, "hidraw2", "bus/1-1", "QSIM1001");
        ASSERT_EQ (bench.scan ({ firmware }).size(), 1u);
        const auto first = bench.begin (firmware);
        bench.restart (first, bootloader);
        bench.end (first, UnitWatch::Ending::failed);
        ASSERT_EQ (bench.scan ({ bootloader }).size(), 1u);
        const auto again = bench.begin (bootloader);
        const auto failed = bench.end (again, UnitWatch::Ending::failed);
        ASSERT_EQ (failed.failuresInRow, 2);
        ASSERT_EQ (bench.scan ({ bootloader }).size(), 1u);
        const auto third = bench.begin (bootloader);

        EXPECT_FALSE (bench.watch.sessionFoundUnit (third, bootloader));
        EXPECT_TRUE (bench.watch.sessionFoundUnit (third, another));
        const auto anotherBootloader = unit (true, "hidraw3", "bus/1-1", "QSIM1001");
        bench.restart (third, anotherBootloader);
        const bool updates = ending == UnitWatch::Ending::updated;
        const auto verdict = bench.end (third, ending, updates ? std::optional<FoundUnit> (another) : std::nullopt);

        EXPECT_NE (verdict.unit, failed.unit);
        EXPECT_EQ (verdict.failuresInRow, updates ? 0 : 1);
        EXPECT_EQ (verdict.next, updates ? UnitWatch::Next::nothing : UnitWatch::Next::beginAgainWhenBack);
        EXPECT_EQ (updates ? bench.scanFor (30s, { another }) : bench.scan ({ anotherBootloader }).size(), updates ? 0u : 1u);
    }
}

// Busy with another updater, it was not touched; programmed but never started, it sits in its
// bootloader until the owner switches it off and on. Either is the owner's to see to.
TEST_P (Watch, AUnitBusyOrNotStartedIsLeftAloneUntilUnplugged)
{
    const auto* port = GetParam().location;

    for (const auto ending : { UnitWatch::Ending::busy, UnitWatch::Ending::notStarted })
    {
        Bench bench;
        const auto firmware = unit (false, "hidraw0", port);
        const auto session = bench.begin (bench.scan ({ firmware }).at (0));
        auto leftOnTheBus = firmware;

        if (ending == UnitWatch::Ending::notStarted)
        {
            leftOnTheBus = unit (true, "hidraw1", port);
            bench.restart (session, leftOnTheBus);
        }

        EXPECT_EQ (bench.end (session, ending).next, UnitWatch::Next::waitForUnplug) << (int) ending;
        EXPECT_EQ (bench.scanFor (30s, { leftOnTheBus }), 0u) << (int) ending;
        EXPECT_EQ (bench.scanFor (UnitWatch::unpluggedAfter + 500ms, {}), 0u);
        EXPECT_EQ (bench.scan ({ firmware }).size(), 1u) << (int) ending;
    }
}

// A dealer's bench: each unit, once back in its new firmware, is taken off, and the next one is
// plugged in at the same port a second later; every third unit's cable is pulled mid-programming
// and put back, and every fifth fails three times and is left alone before it is replaced.
TEST_P (Watch, EveryUnitOfAConveyorAtOnePortIsBegunWhateverHappenedThereBefore)
{
    const auto* port = GetParam().location;
    Bench bench;
    std::set<std::string> units;
    int path = 0;
    const auto node = [&path]
    { return "hidraw" + std::to_string (path++); };

    for (int number = 0; number < 12; ++number)
    {
        const auto serial = "Q" + std::to_string (1000 + number);
        const auto firmware = unit (false, node().c_str(), port, serial.c_str());
        const auto toBegin = bench.scan ({ firmware });
        ASSERT_EQ (toBegin.size(), 1u) << "unit " << number << " was never begun";
        auto session = bench.begin (toBegin.front());
        bench.restart (session, unit (true, node().c_str(), port, serial.c_str()));

        if (number % 5 == 4)
        {
            // Three failures in a row: left alone, then taken off and replaced within the second.
            const auto bootloader = unit (true, node().c_str(), port, serial.c_str());

            for (int failure = 1; failure < UnitWatch::failuresBeforeUnplug; ++failure)
            {
                bench.end (session, UnitWatch::Ending::failed);
                ASSERT_EQ (bench.scan ({ bootloader }).size(), 1u);
                session = bench.begin (bootloader);
            }

            units.insert (bench.end (session, UnitWatch::Ending::failed).unit);
            EXPECT_EQ (bench.scanFor (3s, { bootloader }), 0u);
            EXPECT_EQ (bench.scanFor (1s, {}), 0u);
            continue;
        }

        if (number % 3 == 2)
        {
            // Pulled mid-programming; put back in its bootloader two seconds later and finished.
            const auto failed = bench.end (session, UnitWatch::Ending::failed);
            EXPECT_EQ (bench.scanFor (2s, {}), 0u);
            const auto back = bench.scan ({ unit (true, node().c_str(), port, serial.c_str()) });
            ASSERT_EQ (back.size(), 1u);
            session = bench.begin (back.front());
            EXPECT_EQ (bench.end (session, UnitWatch::Ending::updated, firmware).unit, failed.unit);
        }
        else
        {
            units.insert (bench.end (session, UnitWatch::Ending::updated, firmware).unit);
        }

        // Back in its firmware for a few seconds, then taken off; the next one a second later.
        EXPECT_EQ (bench.scanFor (3s, { unit (false, node().c_str(), port, serial.c_str()) }), 0u) << "unit " << number << " updated twice";
        EXPECT_EQ (bench.scanFor (1s, {}), 0u);
    }

    EXPECT_EQ (units.size(), 12u - 4u) << "each unit is one in the day's count, a re-seated one too";
}

INSTANTIATE_TEST_SUITE_P (Units, Watch, testing::ValuesIn (placements), [] (const auto& info)
                          { return std::string (info.param.name); });

TEST (Watch, AnotherUnitWithoutAPortIsBegunWhileOneRestarts)
{
    Bench bench;
    const auto first = unit (false, "hidraw0", "", "QSIM1000");
    const auto session = bench.begin (bench.scan ({ first }).at (0));
    bench.watch.sessionRestarting (session);

    // Running its firmware, the second cannot be the first's bootloader.
    const auto second = unit (false, "hidraw1", "", "QSIM1001");
    EXPECT_EQ (bench.scan ({ second, unit (true, "hidraw2", "") }).size(), 1u);
}

TEST (Watch, TellsASessionTheSerialNumbersOfTheOtherUnitsItMet)
{
    // A re-seated unit's bootloader, reporting its firmware's serial number, is not the bootloader
    // of another unit restarting meanwhile: that unit's session is told the numbers to rule out.
    Bench bench;
    const auto first = unit (false, "hidraw0", "", "QSIM1000"), second = unit (false, "hidraw1", "", "QSIM1001");
    bench.begin (bench.scan ({ first, second }).at (1));
    bench.end (bench.lastSession, UnitWatch::Ending::failed);
    EXPECT_EQ (bench.watch.othersSerialNumbers (first), std::vector<std::string> { "QSIM1001" });
    EXPECT_TRUE (bench.watch.othersSerialNumbers (second).empty());
}
