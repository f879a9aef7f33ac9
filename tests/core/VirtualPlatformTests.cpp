#include "VirtualLocks.h"
#include "VirtualPlatform.h"
#include "VirtualWorld.h"
#include "core/FrameReceiver.h"
#include "sim/SimFrameCodec.h"

#include <gtest/gtest.h>

namespace
{
using namespace std::chrono_literals;

/** A session that never finds its unit: something to hold locks and write in the world's
    name. Its number is what its platform knows it by. */
int bystander (VirtualWorld& world)
{
    UnitChoice nowhere;
    nowhere.path = "no such path";
    return world.startSession (nowhere).number;
}

bool taken (const LockResult& result)
{
    return std::holds_alternative<LockResults::Taken> (result);
}

bool heldByAnother (const LockResult& result)
{
    return std::holds_alternative<LockResults::HeldByAnother> (result);
}

bool opened (const OpenResult& result)
{
    return std::holds_alternative<OpenResults::Opened> (result);
}

bool whole (const WriteResult& result)
{
    return std::holds_alternative<WriteResults::Whole> (result);
}

/** The bytes a read brought: 0 when none came, -1 when the device cannot be read. */
int countOf (const ReadResult& result)
{
    if (const auto* report = std::get_if<ReadResults::Report> (&result))
        return (int) report->length;

    return std::holds_alternative<ReadResults::NothingYet> (result) ? 0 : -1;
}

/** Report number 0, then a check command's frame. */
OutputReport checkReport()
{
    OutputReport report;
    const auto frame = QuellonSim::SimFrameCodec::encode ({ 0x01 });
    std::copy (frame.begin(), frame.end(), report.bytes.begin() + 1);
    return report;
}
} // namespace

TEST (VirtualPlatform, ScanShowsEachUnitAsEnumerationDoesAndOnlyTheOpeningScanTellsWhichOpens)
{
    QuellonSim::Config config;
    config.devices.resize (2);
    config.devices[1].startInBootloader = true;
    config.devices[1].reportsPath = false;
    config.devices[1].opens = false;
    VirtualWorld world (config);
    VirtualPlatform platform (world, bystander (world));

    const auto found = platform.scan();
    ASSERT_EQ (found.size(), 2u);

    EXPECT_FALSE (found[0].inBootloader);
    EXPECT_TRUE (found[0].path == "quellon-sim:hidraw0");
    EXPECT_TRUE (found[0].serialNumber == "QSIM1000");
    EXPECT_TRUE (found[0].productName == "Quellon");
    EXPECT_EQ (found[0].location, world.unit (0).location());
    EXPECT_FALSE (world.unit (0).location().empty());
    EXPECT_EQ (found[0].releaseNumber, 0x0102);
    EXPECT_FALSE (found[0].canBeOpened); // not opened to tell

    // Listed without a path, so its location cannot be looked up either.
    EXPECT_TRUE (found[1].inBootloader);
    EXPECT_TRUE (found[1].path == "");
    EXPECT_TRUE (found[1].serialNumber == "QSIM1001");
    EXPECT_TRUE (found[1].productName == "Quellon Bootloader");
    EXPECT_TRUE (found[1].location == "");
    EXPECT_EQ (found[1].releaseNumber, 0x0100);

    // One that may be opened, and one that may not (and has no path to be opened by).
    const auto opened = platform.scanOpening();
    ASSERT_EQ (opened.size(), 2u);
    EXPECT_TRUE (opened[0].canBeOpened);
    EXPECT_FALSE (opened[1].canBeOpened);
}

TEST (VirtualPlatform, ReadsNeverWaitAndSlowCallsMoveTheClockOn)
{
    QuellonSim::Config config;
    config.latencyMs = 7;
    config.devices[0].startInBootloader = true;
    config.devices[0].openDelayMs = 300;
    config.devices[0].writeBlockMs = 50;
    VirtualWorld world (config);
    VirtualPlatform platform (world, bystander (world));
    const auto check = checkReport();

    EXPECT_TRUE (std::holds_alternative<ReadResults::Gone> (platform.read (1s))); // nothing open
    EXPECT_TRUE (std::holds_alternative<WriteResults::Gone> (platform.write (check)));

    ASSERT_TRUE (opened (platform.open ("quellon-sim:hidraw0")));
    EXPECT_EQ (world.now(), 300ms);
    ASSERT_TRUE (whole (platform.write (check)));
    EXPECT_EQ (world.now(), 350ms);

    // The answer is due 7 ms after the unit took the command.
    EXPECT_EQ (countOf (platform.read (1s)), 0);
    EXPECT_EQ (world.now(), 350ms);
    world.runFor (7ms);
    EXPECT_EQ (countOf (platform.read (0ms)), 64);
    EXPECT_EQ (countOf (platform.read (0ms)), 0);

    world.unit (0).unplug();
    EXPECT_TRUE (std::holds_alternative<ReadResults::Gone> (platform.read (0ms)));
    EXPECT_TRUE (std::holds_alternative<WriteResults::Gone> (platform.write (check)));
    EXPECT_EQ (world.now(), 357ms); // a write to a unit that is gone fails at once
    EXPECT_TRUE (std::holds_alternative<OpenResults::Gone> (platform.open ("quellon-sim:hidraw0")));
}

// Each refusal of the model is the reason the system would give.
TEST (VirtualPlatform, RefusedOpensAndWritesTellTheSystemsReason)
{
    using QuellonSim::OpenRefusal;
    const std::pair<OpenRefusal, OpenResult> opens[] = {
        { OpenRefusal::permissionDenied, OpenResults::PermissionDenied {} },
        { OpenRefusal::inUse, OpenResults::InUse {} },
        { OpenRefusal::notReady, OpenResults::NotReady {} },
        { OpenRefusal::noSuchDevice, OpenResults::Gone {} },
        { OpenRefusal::noSuchFile, OpenResults::Gone {} },
        { OpenRefusal::failed, OpenResults::Failed { "Input/output error" } },
    };

    for (const auto& [refusal, expected] : opens)
    {
        QuellonSim::Config config;
        config.devices[0].opens = false;
        config.devices[0].openRefusal = refusal;
        VirtualWorld world (config);
        VirtualPlatform platform (world, bystander (world));
        const auto result = platform.open ("quellon-sim:hidraw0");
        EXPECT_EQ (result.index(), expected.index()) << (int) refusal;

        if (const auto* failed = std::get_if<OpenResults::Failed> (&result))
        {
            EXPECT_EQ (failed->reason, "Input/output error");
        }
    }

    for (const auto refusal : { QuellonSim::WriteRefusal::timedOut, QuellonSim::WriteRefusal::failed })
    {
        QuellonSim::Config config;
        config.devices[0].startInBootloader = true;
        config.devices[0].writesFail = true;
        config.devices[0].writeRefusal = refusal;
        VirtualWorld world (config);
        VirtualPlatform platform (world, bystander (world));
        const auto check = checkReport();
        ASSERT_TRUE (opened (platform.open ("quellon-sim:hidraw0")));
        const auto result = platform.write (check);

        if (refusal == QuellonSim::WriteRefusal::timedOut)
        {
            EXPECT_TRUE (std::holds_alternative<WriteResults::TimedOut> (result));
        }
        else
        {
            EXPECT_TRUE (std::holds_alternative<WriteResults::Failed> (result) && std::get<WriteResults::Failed> (result).reason == "Input/output error");
        }
    }
}

TEST (VirtualLocks, GoThroughTheWorldsTable)
{
    VirtualWorld world (QuellonSim::Config {});
    VirtualLocks first (world, bystander (world)), second (world, bystander (world));
    const std::string key = "usb:test/1-1";

    EXPECT_TRUE (taken (first.take (key)));
    EXPECT_TRUE (heldByAnother (first.take (key))); // as UnitLock: not taken again, even by its holder
    EXPECT_TRUE (heldByAnother (second.take (key)));

    second.release (key); // not its own: nothing happens
    EXPECT_TRUE (heldByAnother (second.take (key)));

    first.release (key);
    EXPECT_TRUE (taken (second.take (key)));
    second.release (key);
    EXPECT_EQ (world.heldLockCount(), 0u);

    // A computer that lets no lock be made says so for every key, held or not.
    world.refuseEveryLock ({ "/run/lock", "Read-only file system" });
    const auto refused = first.take (key);
    ASSERT_TRUE (std::holds_alternative<LockResults::CannotLock> (refused));
    EXPECT_EQ (std::get<LockResults::CannotLock> (refused).reason, "Read-only file system");
    EXPECT_EQ (world.heldLockCount(), 0u);
}

namespace
{
/** What comes of a check command written to a unit with one fault on it. */
struct NoiseCase
{
    const char* name;
    QuellonSim::FaultRule fault;
    bool writeGoesOutWhole;
    bool checkCarriedOut;
    std::chrono::milliseconds frameAfter; // since the write
    bool frameIntact;
};

class VirtualPlatformNoise : public testing::TestWithParam<NoiseCase>
{
};

using QuellonSim::FaultKind;

const NoiseCase noiseCases[] = {
    { "RefusedThenALateFrameWithItsCode", { FaultKind::refuseWrite, 1, 1, 10, 1 }, false, false, 10ms, true },
    { "DamagedThenAGarbledFrameWithItsCode", { FaultKind::garbleCommand, 1, 1, 10, 1 }, true, false, 10ms, false },
    { "AnswerHeldUpOnItsWay", { FaultKind::holdUpAnswer, 1, 1, 100 }, true, true, 101ms, true }, // after the latency too
};
} // namespace

TEST_P (VirtualPlatformNoise, OnTheCable)
{
    const auto& noise = GetParam();
    QuellonSim::Config config;
    config.latencyMs = 1;
    config.devices[0].startInBootloader = true;
    config.devices[0].faults.push_back (noise.fault);
    VirtualWorld world (config);
    VirtualPlatform platform (world, bystander (world));
    const auto check = checkReport();

    ASSERT_TRUE (opened (platform.open ("quellon-sim:hidraw0")));
    EXPECT_EQ (whole (platform.write (check)), noise.writeGoesOutWhole);
    EXPECT_EQ (world.unit (0).commandsReceived (0x01), noise.checkCarriedOut ? 1 : 0);

    world.runFor (noise.frameAfter - 1ms);
    EXPECT_EQ (countOf (platform.read (0ms)), 0);
    world.runFor (1ms);
    const auto read = platform.read (0ms);
    ASSERT_GT (countOf (read), 0);

    FrameReceiver receiver;
    const auto& report = std::get<ReadResults::Report> (read);
    receiver.parseReceivedBytes (report.bytes.data(), (uint16_t) report.length);
    ASSERT_EQ (receiver.hasValidFrame(), noise.frameIntact);

    if (noise.frameIntact)
    {
        EXPECT_EQ (receiver.payload()[0], 0x01);
    }

    // The fault was the first write's only: the next is carried out and answered.
    ASSERT_TRUE (whole (platform.write (check)));
    EXPECT_EQ (world.unit (0).commandsReceived (0x01), noise.checkCarriedOut ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P (VirtualPlatform, VirtualPlatformNoise, testing::ValuesIn (noiseCases), [] (const auto& info)
                          { return std::string (info.param.name); });
