#pragma once

#include "device/StatusMailbox.h"

#include <atomic>
#include <hidapi.h>
#include <juce_events/juce_events.h>

class MainComponent;

/**
    What both device clients share: a thread that does all HID traffic, and two
    timers on the message thread. Timer 0 waits two seconds for the device to
    settle and then starts the work; timer 1 ticks every 50 ms, gives the device
    forty ticks to appear, and forwards status lines to the main screen.
*/
class DeviceClient : public juce::MultiTimer,
                     public juce::Thread
{
public:
    ~DeviceClient() override;

    void timerCallback (int timerID) override;

    /** Replaces the status line that the next tick forwards. Either thread may call it. */
    void setStatus (juce::String text);

protected:
    DeviceClient (MainComponent* owner, int vendorId, int productId);

    /** Timer 0 has fired: start the thread and timer 1. */
    virtual void startWorking() = 0;
    /** One tick of timer 1. */
    virtual void tick() = 0;
    /** Called by watchForDevice() on the first tick that finds the device open. */
    virtual void deviceAppeared() = 0;

    /** Stops both timers and the thread. The most derived destructor calls it,
        because the thread's loop uses that class's members. */
    void stopWorking();

    /** The thread's first act: opens the device once; false if it is not there. */
    bool connectToDevice();
    /** The thread's last act. */
    void disconnectFromDevice();

    /** The countdown step of a tick: the device appeared, or the time is up. */
    void watchForDevice();
    void forwardStatus();

    MainComponent* owner;
    hid_device* deviceHandle = nullptr;

private:
    StatusMailbox status;
    std::atomic<bool> deviceConnected { false };
    int vendorId;
    int productId;
    int connectCountdown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceClient)
};
