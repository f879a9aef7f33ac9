#include "device/QuellonReports.h"
#include "device/QuellonScanner.h"
#include "device/UsbLocation.h"
#include "sim/QuellonSim.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>
#include <hidapi.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
void enterBootloader (const std::string& path)
{
    auto* handle = hid_open_path (path.c_str());
    ASSERT_NE (handle, nullptr);
    std::vector<unsigned char> request (QuellonReports::outputReportLength, 0x00);
    request[1] = QuellonReports::enterBootloaderRequest;
    EXPECT_EQ (hid_write (handle, request.data(), request.size()), (int) request.size());
    hid_close (handle);
}

} // namespace

TEST (QuellonScanner, TellsWhereEachUnitIsPluggedInAndItsReleaseNumber)
{
    // A spare already waiting in a bootloader that reports no serial number, enumerated first.
    QuellonSim::Config config;
    config.devices.resize (2);
    config.devices[0].startInBootloader = true;
    config.devices[0].bootloaderSerial = QuellonSim::BootloaderSerial::none;
    config.devices[1].bootloaderSerial = QuellonSim::BootloaderSerial::other;
    config.devices[1].usbPort = "3-2.1";
    config.reappearMs = 10;
    config.busName = "bench";
    QuellonSim::reset (config);

    auto found = QuellonScanner::scan();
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
    enterBootloader (applicationPath);
    auto unit = QuellonSim::device (1);
    ASSERT_TRUE (eventually ([&]
                             { return unit.isInBootloader(); }));

    found = QuellonScanner::scan();
    ASSERT_EQ (found.size(), 2u);
    EXPECT_NE (found[1].path, applicationPath);
    EXPECT_EQ (found[1].location, "bench/3-2.1");
    EXPECT_EQ (found[1].serialNumber, "QBOOT0001");
    EXPECT_EQ (found[1].releaseNumber, 0x0100);
    EXPECT_EQ (unit.location(), "bench/3-2.1");
    EXPECT_EQ (UsbLocation::ofHidPath (applicationPath), ""); // that node is gone
}

TEST (QuellonScanner, UnitsOfAnotherProcessAreElsewhere)
{
    // Without a bus name of their own, the units are on this process's bus: another test
    // process's "1-1" is not this one's, so a machine-wide lock keyed by location keeps them apart.
    QuellonSim::reset ({});
    const auto found = QuellonScanner::scan();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].location, "sim-" + std::to_string (getpid()) + "/1-1");
}
