#pragma once

#include "device/DeviceClient.h"
#include "device/FrameReceiver.h"
#include "firmware/HexFile.h"

/**
    Programs the Quellon once it has restarted into its bootloader.

    The thread opens the device once and runs the command exchange:
    check, erase, program the embedded image two records per command, each
    command resent until answered or out of tries. Timer 1, on the message
    thread, issues the first and the last command and reports the finish.
*/
class BootLoader : public DeviceClient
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

    void run() override;

    /** Builds a command into the transmit frame and arms its transmissions.
        Returns false when nothing was armed: no record left, an image problem,
        or a code that is not built. Either thread may call it. */
    bool sendCommand (juce::uint8 code, juce::uint16 retries, juce::uint16 intervalMs);

    static constexpr int payloadBufferSize = 1000;
    static constexpr int txFrameSize = 1002;

private:
    void startWorking() override;
    void tick() override;
    void deviceAppeared() override;
    void receiveStep();
    void transmitStep();
    void handleReply (const juce::uint8* reply, int length);
    /** Commands 1 to 4 are answered, each by a reply with its own code; the run command is not. */
    static bool isAnsweredCode (juce::uint8 code) noexcept;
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

    bool runCommandSent = false;
    std::atomic<bool> programmingDone { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BootLoader)
};
