#pragma once

#include "device/StatusMailbox.h"

#include <atomic>
#include <hidapi.h>
#include <juce_events/juce_events.h>

class MainComponent;

/**
    Talks to the Quellon while it runs its normal firmware: finds it, sends it the
    one report that restarts it into its bootloader, and tells the main screen.

    Timer 0 waits two seconds for the device to settle, then starts the thread and
    timer 1. The thread does all HID traffic; timer 1, on the message thread,
    counts down the time the device has to appear and reports to the screen.
*/
class MainFirmware : public juce::MultiTimer,
                     public juce::Thread
{
public:
    MainFirmware (MainComponent* owner, int vendorId, int productId);
    ~MainFirmware() override;

    void timerCallback (int timerID) override;
    void run() override;

    void setStatus (juce::String text);

    static constexpr int enterBootloaderReportLength = 65;
    static constexpr juce::uint8 enterBootloaderCommand = 0xdd;

private:
    void startWorking();
    void tick();

    MainComponent* owner;
    hid_device* deviceHandle = nullptr;
    StatusMailbox status;
    std::atomic<bool> deviceConnected { false };
    int vendorId;
    int productId;
    int connectCountdown;
    std::atomic<bool> reportSent { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainFirmware)
};
