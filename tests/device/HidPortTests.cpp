/*
 * Checks the port's open, write, read and close calls against simulated units in their bootloader.
 * The caller owns a slot for the handle: opening fills it or sets it to null, closing empties it
 * and shuts the HID library down. Each test resets the simulator first, which gives it fresh units
 * and counters, and then compares the port's results with what the units saw.
 */
#include "device/HidPort.h"
#include "sim/QuellonSim.h"

#include <gtest/gtest.h>

namespace
{
constexpr int vendorId = 0x04D8, bootloaderProductId = 0xF0A1;

// The units are taken by value and switched to bootloader mode whatever they were set to, so a
// caller describes just what is special about each. With no latency an answer is due as soon as
// the command is written.
QuellonSim::Config bootloaderDevices (std::vector<QuellonSim::DeviceConfig> devices)
{
    QuellonSim::Config config;

    for (auto& device : devices)
        device.startInBootloader = true;

    config.devices = devices;
    config.latencyMs = 0;
    return config;
}

QuellonSim::DeviceConfig withoutPath()
{
    QuellonSim::DeviceConfig device;
    device.reportsPath = false;
    return device;
}

QuellonSim::DeviceConfig refusingToOpen()
{
    QuellonSim::DeviceConfig device;
    device.opens = false;
    return device;
}
} // namespace

TEST (HidPort, OpensTheFirstOfTwoMatchingDevices)
{
    QuellonSim::reset (bootloaderDevices ({ {}, {} }));
    hid_device* slot = nullptr;

    ASSERT_TRUE (HidPort::openDevice (slot, vendorId, bootloaderProductId));
    EXPECT_NE (slot, nullptr);
    // Both units match the ids, so the handle counts tell which of them was opened.
    EXPECT_EQ (QuellonSim::device (0).openHandles(), 1);
    EXPECT_EQ (QuellonSim::device (1).openHandles(), 0);

    const uint8_t checkDevice[] = { 0x00, 0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04 };
    EXPECT_EQ (HidPort::writeReport (slot, checkDevice, sizeof (checkDevice)), HidPort::outputReportLength); // always a whole report
    EXPECT_EQ (QuellonSim::device (0).commandsReceived (1), 1);
    EXPECT_EQ (QuellonSim::device (1).commandsReceived (1), 0);

    HidPort::closeDevice (slot);
}

TEST (HidPort, OnlyTheFirstMatchIsTried)
{
    const struct
    {
        const char* name;
        QuellonSim::DeviceConfig first;
    } cases[] = { { "first match without a path", withoutPath() }, { "first match fails to open", refusingToOpen() } };

    for (const auto& c : cases)
    {
        // The second unit is in order and would open, so a failure here shows that the search
        // stops at the first match.
        QuellonSim::reset (bootloaderDevices ({ c.first, {} }));
        // The slot starts with a value that is not null, so finding null afterwards proves that
        // the failed open cleared it.
        hid_device* slot = reinterpret_cast<hid_device*> (&slot);

        EXPECT_FALSE (HidPort::openDevice (slot, vendorId, bootloaderProductId)) << c.name;
        EXPECT_EQ (slot, nullptr) << c.name;
        EXPECT_EQ (QuellonSim::openHandleCount(), 0) << c.name;
    }
}

TEST (HidPort, FindsNothingWithoutAMatchingDevice)
{
    const struct
    {
        const char* name;
        // A default configuration holds one unit running its application, which has another
        // product id than the one asked for.
        QuellonSim::Config config;
    } cases[] = { { "no device at all", bootloaderDevices ({}) }, { "device in application mode", QuellonSim::Config {} } };

    for (const auto& c : cases)
    {
        QuellonSim::reset (c.config);
        hid_device* slot = reinterpret_cast<hid_device*> (&slot);

        EXPECT_FALSE (HidPort::openDevice (slot, vendorId, bootloaderProductId)) << c.name;
        EXPECT_EQ (slot, nullptr) << c.name;
    }
}

TEST (HidPort, ClosingAnEmptySlotStillShutsTheLibraryDown)
{
    QuellonSim::reset (bootloaderDevices ({}));
    hid_device* slot = nullptr;

    EXPECT_TRUE (HidPort::closeDevice (slot));
    EXPECT_EQ (slot, nullptr);
    EXPECT_EQ (QuellonSim::hidExitCalls(), 1);
}

TEST (HidPort, ClosingReleasesTheHandleAndShutsTheLibraryDown)
{
    QuellonSim::reset (bootloaderDevices ({ {} }));
    hid_device* slot = nullptr;
    ASSERT_TRUE (HidPort::openDevice (slot, vendorId, bootloaderProductId));

    EXPECT_TRUE (HidPort::closeDevice (slot));
    EXPECT_EQ (slot, nullptr);
    EXPECT_EQ (QuellonSim::device (0).openHandles(), 0);
    EXPECT_EQ (QuellonSim::hidExitCalls(), 1);
    // The handle was closed once and not used after that.
    EXPECT_EQ (QuellonSim::invalidHandleUses(), 0);
}

TEST (HidPort, ReadsWithoutWaiting)
{
    QuellonSim::reset (bootloaderDevices ({ {} }));
    hid_device* slot = nullptr;
    ASSERT_TRUE (HidPort::openDevice (slot, vendorId, bootloaderProductId));
    uint8_t buffer[HidPort::readBufferSize];

    // The simulated read blocks for good on a blocking handle, so returning proves the mode.
    EXPECT_EQ (HidPort::readReport (slot, buffer), 0);

    const uint8_t checkDevice[] = { 0x00, 0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04 };
    HidPort::writeReport (slot, checkDevice, sizeof (checkDevice));
    // The answer is already due because the latency is zero. One command brings one report of 64
    // bytes, and the next read finds nothing.
    EXPECT_EQ (HidPort::readReport (slot, buffer), 64);
    EXPECT_EQ (HidPort::readReport (slot, buffer), 0);

    HidPort::closeDevice (slot);
}
