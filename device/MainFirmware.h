#pragma once

#include "device/DeviceClient.h"

/**
    Talks to the Quellon while it runs its normal firmware: finds it, sends it the
    one report that restarts it into its bootloader, and tells the front end.
*/
class MainFirmware : public DeviceClient
{
public:
    MainFirmware (DeviceClientListener* listener, const DeviceTarget& target);
    ~MainFirmware() override;

    /** Writes the report that restarts the device into its bootloader; true when the whole
        report went out. */
    static bool sendEnterBootloaderReport (hid_device* handle);

    /** Two seconds, after the start delay, for the device to appear. */
    static constexpr int connectTicks = 40;

    static constexpr int enterBootloaderReportLength = 65;
    static constexpr juce::uint8 enterBootloaderCommand = 0xdd;

private:
    void talkToDevice() override;
    void tickWithDevice() override;
    void deviceAppeared() override;

    std::atomic<bool> reportSent { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainFirmware)
};
