#pragma once

#include "device/DeviceClient.h"
#include "device/FrameReceiver.h"
#include "firmware/HexFile.h"

/**
    Programs the Quellon once it has restarted into its bootloader.

    The thread opens the device and runs the command exchange: check, erase,
    program the image two records per command, each command resent until it is
    answered or out of tries. Timer 1, on the message thread, issues the first
    and the last command and reports the finish.

    A reply counts only as the answer to the command that is outstanding, and
    only a pass that has sent every record from the image's first line, each one
    answered, ends in the run command and a success. A command that runs out of
    tries, a device that goes away and a record that cannot be sent end the job
    as a failure, which the front end offers to retry with a fresh client.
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

    BootLoader (DeviceClientListener* listener, const DeviceTarget& target);
    ~BootLoader() override;

    /** Programs this Intel HEX text instead of the image the program carries. The data is
        read in place and must outlive the client; call before the thread starts. */
    void useFirmwareImage (const void* hexText, size_t size);

    /** Lets the client, while its bootloader does not show, ask a Quellon that runs its
        normal firmware to restart into it (once). For an owner who follows the on-screen
        instructions after a failed attempt: turning the Quellon on starts its normal
        firmware. Call before the thread starts. */
    void switchFromApplicationMode (bool shouldSwitch);

    /** Builds a command into the transmit frame and arms its transmissions.
        Returns false when nothing was armed: no record left, an image problem,
        or a code that is not built. Either thread may call it. */
    bool sendCommand (juce::uint8 code, juce::uint16 retries, juce::uint16 intervalMs);

    static constexpr int payloadBufferSize = 1000;

    /** Ten seconds, after the start delay, for the bootloader to appear: the device may be
        slow to come back (a hub; Windows installing the driver for the bootloader's product
        id the first time it sees it; udev granting access a moment after the node appears). */
    static constexpr int connectTicks = 200;

private:
    void talkToDevice() override;
    void tickWithDevice() override;
    void deviceAppeared() override;
    HidPort::OpenResult deviceNotFound() override;

    void receiveStep();
    void transmitStep();
    /** How long the receive step may wait for the device: until the next resend is due,
        and never so long that a command armed by the timer or a stop request waits. */
    int readWaitMs();
    bool isRestarting();
    /** Reads and drops what is waiting: nothing the device sent before a new command goes
        out can be that command's answer. */
    void discardWaitingInput();
    bool answersOutstandingCommand (juce::uint8 code) const noexcept;
    void handleReply (const juce::uint8* reply, int length);
    void handleProgramReply();
    /** Commands 1 to 4 are answered, each by a reply with its own code; the run command is not. */
    static bool isAnsweredCode (juce::uint8 code) noexcept;
    void showCrcReply (const juce::uint8* reply, int length);
    int buildProgramPayload();
    /** Ends the pass: a record of the image cannot be sent. Returns 0, the payload length. */
    int reportImageProblem (const char* statusLine);
    void openImage();
    void publishProgress();
    void forwardProgress();
    HidPort::OpenResult switchApplicationModeDevice();

    static juce::uint32 millisecondClock() noexcept;

    // Command state, shared by whichever thread builds a command and the worker that sends it.
    juce::CriticalSection commandLock;
    juce::uint16 txLength = 0;
    juce::uint8 lastCommand = 0;
    juce::uint16 retryCount = 0;
    juce::uint16 sendsLeft = 0;
    juce::uint16 retryIntervalMs = 0;
    juce::uint8 payloadBuffer[payloadBufferSize] = {};
    juce::uint8 txFrame[HidPort::outputReportLength] = {};

    // Worker thread only.
    juce::int32 txState = 0;
    bool timedOut = false;
    juce::uint32 nextSendTime = 0;
    int readFailures = 0;
    FrameReceiver receiver;
    bool rewindOnProgram = true;
    bool imageProblem = false;
    bool switchesApplicationModeDevice = false;
    bool switchRequested = false;
    HexFile imageReader;
    const void* imageData = nullptr; // null: the image the program carries
    size_t imageSize = 0;

    // Progress, from the worker to the tick.
    std::atomic<int> framesConfirmed { 0 }, framesTotal { 0 };
    std::atomic<double> fractionConfirmed { 0.0 };
    int framesForwarded = 0;

    bool runCommandSent = false;
    std::atomic<bool> programmingDone { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BootLoader)
};
