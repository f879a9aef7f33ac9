#pragma once

#include "device/FrameReceiver.h"
#include "device/StatusMailbox.h"
#include "firmware/HexFile.h"

#include <atomic>
#include <hidapi.h>
#include <juce_events/juce_events.h>

class MainComponent;

/**
    Programs the Quellon once it has restarted into its bootloader.

    Timer 0 gives the device two seconds to appear, then starts the thread and
    timer 1. The thread opens the device once and runs the command exchange:
    check, erase, program the embedded image two records per command, each
    command resent until answered or out of tries. Timer 1, on the message
    thread, forwards status lines, issues the first and the last command, and
    reports failure (the device never appeared) or the finish to the screen.
*/
class BootLoader : public juce::MultiTimer,
                   public juce::Thread
{
public:
    enum BootCommand : juce::uint8
    {
        checkDevice = 1,
        erase = 2,
        program = 3,
        readCrc = 4,
        runApplication = 5
    };

    BootLoader (MainComponent* owner, int vendorId, int productId);
    ~BootLoader() override;

    void timerCallback (int timerID) override;
    void run() override;

    void setStatus (juce::String text);

    /** Builds a command into the transmit frame and arms its transmissions.
        Returns false when nothing was armed: no record left, an image problem,
        or a code that is not built. Either thread may call it. */
    bool sendCommand (juce::uint8 code, juce::uint16 retries, juce::uint16 intervalMs);

    static constexpr int payloadBufferSize = 1000;
    static constexpr int txFrameSize = 1002;

private:
    void startWorking();
    void tick();
    void receiveStep();
    void transmitStep();
    void handleReply (const juce::uint8* reply, int length);
    static bool isKnownReply (juce::uint8 code) noexcept;
    void showCrcReply (const juce::uint8* reply, int length);
    void armTransmissions (int payloadLength, juce::uint16 retries, juce::uint16 intervalMs);
    int buildProgramPayload();

    static juce::uint32 millisecondClock() noexcept;

    // Command state, shared by whichever thread builds a command and the worker that sends it.
    juce::CriticalSection commandLock;
    juce::uint16 txLength = 0;
    juce::uint8 lastCommand = 0;
    juce::uint16 retryCount = 0;
    juce::uint16 sendsLeft = 0;
    juce::uint16 retryIntervalMs = 0;
    juce::uint8 payloadBuffer[payloadBufferSize] = {};
    juce::uint8 txFrame[txFrameSize] = {};

    // Worker thread only.
    juce::int32 txState = 0;
    bool timedOut = false;
    juce::uint32 nextSendTime = 0;
    FrameReceiver receiver;
    bool rewindOnProgram = true;
    bool imageProblem = false;
    HexFile imageReader;

    MainComponent* owner;
    hid_device* deviceHandle = nullptr;
    StatusMailbox status;
    std::atomic<bool> deviceConnected { false };
    int vendorId;
    int productId;
    int connectCountdown;
    bool runCommandSent = false;
    std::atomic<bool> programmingDone { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BootLoader)
};
