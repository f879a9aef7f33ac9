#include "core/QuellonReports.h"
#include "sim/QuellonSim.h"
#include "sim/SimBus.h"
#include "sim/SimFrameCodec.h"
#include "sim/platform/SimSessionPlatform.h"
#include "support/Eventually.h"
#include "support/QuickBootloader.h"
#include "support/WholeReport.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

// The process's simulated bus in real time, as the demos' sessions meet it through
// SimSessionPlatform: what only real time shows (waits woken by another thread, slow calls
// that leave the bus free meanwhile) and what a scan of it lists. The model itself is tested
// in virtual time (tests/model).

namespace
{
using SessionTime = SessionPlatform::Time;

constexpr const char* firstPath = "quellon-sim:hidraw0";

bool opened (const OpenResult& result)
{
    return std::holds_alternative<OpenResults::Opened> (result);
}

bool sendCheck (SessionPlatform& platform)
{
    return std::holds_alternative<WriteResults::Whole> (platform.write (outputReport ({ 0x01 })));
}

/** The bytes a read brought: 0 when none came, -1 when the device cannot be read. */
int countOf (const ReadResult& result)
{
    if (const auto* report = std::get_if<ReadResults::Report> (&result))
        return (int) report->length;

    return std::holds_alternative<ReadResults::NothingYet> (result) ? 0 : -1;
}

/** Runs action on another thread after a short pause, while the test's thread makes its call. */
class Meanwhile
{
public:
    Meanwhile (int afterMs, std::function<void()> action)
        : thread ([=]
                  {
                      std::this_thread::sleep_for (std::chrono::milliseconds (afterMs));
                      action(); })
    {
    }

    ~Meanwhile() { thread.join(); }

private:
    std::thread thread;
};
} // namespace

TEST (SimSessionPlatform, TimedReadsReturnWhenAReportIsDueOrAtTheTimeOut)
{
    // What each read returns, and what ended its wait. When a report falls due is the
    // model's business (tests/model). A write from another platform on the same unit is
    // another thread's write to it, as a second updater's would be.
    constexpr int latencyMs = 40, meanwhileAfterMs = 20;
    const std::function<void()> nothing = [] {};
    const std::function<void()> checkFromElsewhere = []
    {
        SimSessionPlatform other;
        ASSERT_TRUE (opened (other.open (firstPath)));
        ASSERT_TRUE (sendCheck (other));
    };
    const std::function<void()> unplug = []
    { QuellonSim::device (0).unplug(); };

    const struct
    {
        const char* name;
        bool checkFirst;
        SessionTime maxWait;
        std::function<void()> meanwhile; // from another thread, meanwhileAfterMs into the read
        int result;
    } cases[] = {
        { "a read waits for the report due", true, SessionTime (60000), nothing, 64 },
        { "a write from another thread wakes a waiting read", false, SessionTime (60000), checkFromElsewhere, 64 },
        { "nothing due: zero at the time-out", false, SessionTime (50), nothing, 0 },
        { "a zero wait never waits", true, SessionTime (0), nothing, 0 },
        { "unplugged while waiting", false, SessionTime (60000), unplug, -1 },
    };

    for (const auto& c : cases)
    {
        auto config = quickBootloader();
        config.latencyMs = latencyMs;
        QuellonSim::reset (config);
        SimSessionPlatform platform;
        ASSERT_TRUE (opened (platform.open (firstPath))) << c.name;

        if (c.checkFirst)
        {
            ASSERT_TRUE (sendCheck (platform)) << c.name;
        }

        const auto started = std::chrono::steady_clock::now();
        int result = 0;

        {
            Meanwhile meanwhile (meanwhileAfterMs, c.meanwhile);
            result = countOf (platform.read (c.maxWait));
        }

        EXPECT_EQ (result, c.result) << c.name;
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (30)) << c.name << ": never woken";
    }
}

TEST (SimSessionPlatform, SlowCallsLeaveTheBusFreeMeanwhile)
{
    // So slow that only a bus left free meanwhile lets the other thread cut them short, by
    // pulling the cable: neither then succeeds, and the report was never taken.
    constexpr int slowMs = 60000;

    const struct
    {
        const char* name;
        int QuellonSim::DeviceConfig::*delay;
        std::function<bool (SimSessionPlatform&)> slowCall;
    } cases[] = {
        { "slow open", &QuellonSim::DeviceConfig::openDelayMs, [] (SimSessionPlatform& platform)
          { return opened (platform.open (firstPath)); } },
        { "blocking write", &QuellonSim::DeviceConfig::writeBlockMs, [] (SimSessionPlatform& platform)
          { return opened (platform.open (firstPath)) && sendCheck (platform); } },
    };

    for (const auto& c : cases)
    {
        QuellonSim::DeviceConfig slow;
        slow.*c.delay = slowMs;
        QuellonSim::reset (quickBootloader (slow));
        auto device = QuellonSim::device (0);
        int commandsMeanwhile = -1;
        bool succeeded = true;

        {
            SimSessionPlatform platform;
            Meanwhile probe (20, [&]
                             {
                                 commandsMeanwhile = device.commandsReceived();
                                 device.unplug(); });
            succeeded = c.slowCall (platform);
        }

        EXPECT_FALSE (succeeded) << c.name;
        EXPECT_EQ (commandsMeanwhile, 0) << c.name;
        EXPECT_EQ (device.commandsReceived(), 0) << c.name;
        EXPECT_EQ (QuellonSim::openHandleCount(), 0) << c.name;
        EXPECT_EQ (QuellonSim::invalidHandleUses(), 0) << c.name;
    }

    // A blocking write that is let finish: the unit has the report once it returns.
    QuellonSim::DeviceConfig blocking;
    blocking.writeBlockMs = 20;
    QuellonSim::reset (quickBootloader (blocking));
    SimSessionPlatform platform;
    ASSERT_TRUE (opened (platform.open (firstPath)));
    EXPECT_TRUE (sendCheck (platform));
    EXPECT_EQ (QuellonSim::device (0).commandsReceived(), 1);
}

TEST (SimSessionPlatform, ScanTellsWhereEachUnitIsPluggedInAndItsReleaseNumber)
{
    // A spare already waiting in a bootloader that reports no serial number, listed first.
    QuellonSim::Config config;
    config.devices.resize (2);
    config.devices[0].startInBootloader = true;
    config.devices[0].bootloaderSerial = QuellonSim::BootloaderSerial::none;
    config.devices[1].bootloaderSerial = QuellonSim::BootloaderSerial::other;
    config.devices[1].usbPort = "3-2.1";
    config.reappearMs = 10;
    config.busName = "bench";
    QuellonSim::reset (config);
    SimSessionPlatform platform;

    auto found = platform.scan();
    ASSERT_EQ (found.size(), 2u);
    EXPECT_TRUE (found[0].inBootloader);
    EXPECT_EQ (found[0].location, "bench/1-1");
    EXPECT_EQ (found[0].serialNumber, "");
    EXPECT_EQ (found[0].releaseNumber, 0x0100);
    EXPECT_FALSE (found[1].inBootloader);
    EXPECT_EQ (found[1].location, "bench/3-2.1");
    EXPECT_EQ (found[1].serialNumber, "QSIM1001");
    EXPECT_EQ (found[1].releaseNumber, 0x0102);

    // Restarted into its bootloader: a new node and another serial number, the same port.
    const auto applicationPath = found[1].path;
    ASSERT_TRUE (opened (platform.open (applicationPath)));
    OutputReport request;
    request.bytes[1] = QuellonReports::enterBootloaderRequest;
    EXPECT_TRUE (std::holds_alternative<WriteResults::Whole> (platform.write (request)));
    platform.close();
    auto unit = QuellonSim::device (1);
    ASSERT_TRUE (eventually ([&]
                             { return unit.isInBootloader(); }));

    found = platform.scan();
    ASSERT_EQ (found.size(), 2u);
    EXPECT_NE (found[1].path, applicationPath);
    EXPECT_EQ (found[1].location, "bench/3-2.1");
    EXPECT_EQ (found[1].serialNumber, "QBOOT0001");
    EXPECT_EQ (found[1].releaseNumber, 0x0100);
    EXPECT_EQ (unit.location(), "bench/3-2.1");
    EXPECT_EQ (QuellonSim::SimBus::getInstance().locationOf (applicationPath), ""); // that node is gone
}

TEST (SimSessionPlatform, ScanOpeningTellsWhichUnitsLetThemselvesBeOpened)
{
    QuellonSim::Config config;
    config.devices.resize (2);
    config.devices[1].opens = false;
    QuellonSim::reset (config);

    const auto found = SimSessionPlatform().scanOpening();
    ASSERT_EQ (found.size(), 2u);
    EXPECT_TRUE (found[0].canBeOpened);
    EXPECT_FALSE (found[1].canBeOpened);
    EXPECT_EQ (QuellonSim::openHandleCount(), 0);
}

TEST (SimSessionPlatform, RefusedOpensAndWritesTellTheSystemsReason)
{
    QuellonSim::Config config;
    config.devices.resize (3);
    config.devices[0].opens = false; // permission, as before
    config.devices[1].opens = false;
    config.devices[1].openRefusal = QuellonSim::OpenRefusal::inUse;
    config.devices[2].startInBootloader = true;
    config.devices[2].writesFail = true;
    config.devices[2].writeRefusal = QuellonSim::WriteRefusal::failed;
    QuellonSim::reset (config);
    SimSessionPlatform platform;
    const auto found = platform.scan();
    ASSERT_EQ (found.size(), 3u);

    EXPECT_TRUE (std::holds_alternative<OpenResults::PermissionDenied> (platform.open (found[0].path)));
    EXPECT_TRUE (std::holds_alternative<OpenResults::InUse> (platform.open (found[1].path)));
    EXPECT_TRUE (std::holds_alternative<OpenResults::Gone> (platform.open ("quellon-sim:no-such-node")));

    ASSERT_TRUE (opened (platform.open (found[2].path)));
    const auto check = outputReport ({ 0x01 });
    const auto written = platform.write (check);
    ASSERT_TRUE (std::holds_alternative<WriteResults::Failed> (written));
    EXPECT_EQ (std::get<WriteResults::Failed> (written).reason, "Input/output error");

    platform.close();
    EXPECT_TRUE (std::holds_alternative<WriteResults::Gone> (platform.write (check))); // none open
    EXPECT_TRUE (std::holds_alternative<ReadResults::Gone> (platform.read (SessionTime (0))));
}

TEST (SimSessionPlatform, UnitsOfAnotherProcessAreElsewhere)
{
    // Without a bus name of their own, the units are on this process's bus: another test
    // process's "1-1" is not this one's, so a machine-wide lock keyed by location keeps them apart.
    QuellonSim::reset ({});
    const auto found = SimSessionPlatform().scan();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].location, "sim-" + std::to_string (getpid()) + "/1-1");
}
