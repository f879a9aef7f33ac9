#pragma once

#include "device/DeviceClient.h"

/**
    Talks to the Quellon while it runs its normal firmware: finds it, sends it the
    one report that restarts it into its bootloader, and tells the main screen.
*/
class MainFirmware : public DeviceClient
{
public:
    MainFirmware (MainComponent* owner, int vendorId, int productId);
    ~MainFirmware() override;

    void run() override;

    static constexpr int enterBootloaderReportLength = 65;
    static constexpr juce::uint8 enterBootloaderCommand = 0xdd;

private:
    void startWorking() override;
    void tick() override;
    void deviceAppeared() override;

    std::atomic<bool> reportSent { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainFirmware)
};
