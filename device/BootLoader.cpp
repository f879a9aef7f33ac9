#include "device/BootLoader.h"

#include "device/DeviceClientTiming.h"
#include "device/FrameCodec.h"
#include "device/HidPort.h"
#include "ui/MainComponent.h"

using namespace DeviceClientTiming;

namespace
{
// How often, and how far apart, each command is sent before it counts as unanswered.
constexpr juce::uint16 checkRetries = 30, checkIntervalMs = 200;
constexpr juce::uint16 eraseRetries = 3, eraseIntervalMs = 5000;
constexpr juce::uint16 programRetries = 3, programIntervalMs = 5000;
constexpr juce::uint16 runRetries = 1, runIntervalMs = 10;
} // namespace

BootLoader::BootLoader (MainComponent* ownerToReportTo, int vendorIdToFind, int productIdToFind)
    : DeviceClient (ownerToReportTo, vendorIdToFind, productIdToFind)
{
}

BootLoader::~BootLoader()
{
    stopWorking();
}

//==============================================================================
void BootLoader::startWorking()
{
    stopTimer (startTimerId);
    startThread();
    startTimer (pollTimerId, pollIntervalMs);
}

void BootLoader::deviceAppeared()
{
    setStatus ("Checking device...");
    sendCommand (checkDevice, checkRetries, checkIntervalMs);
}

void BootLoader::tick()
{
    watchForDevice();
    forwardStatus();

    if (programmingDone.exchange (false))
    {
        sendCommand (runApplication, checkRetries, checkIntervalMs); // which gives it one try of its own
        runCommandSent = true;
        return;
    }

    if (runCommandSent)
    {
        runCommandSent = false;
        owner->deviceTaskFinished(); // deletes this client: nothing may follow
    }
}

//==============================================================================
void BootLoader::run()
{
    if (! connectToDevice())
        return;

    while (! threadShouldExit())
    {
        receiveStep();
        transmitStep();
        wait (1);
    }

    disconnectFromDevice();
}

void BootLoader::receiveStep()
{
    juce::uint8 buffer[HidPort::readBufferSize];
    const auto count = (juce::uint16) HidPort::readReport (deviceHandle, buffer);

    if (count != 0)
        receiver.parseReceivedBytes (buffer, count);

    const juce::ScopedLock sl (commandLock);

    if (receiver.hasValidFrame())
    {
        const int length = receiver.payloadLength();
        receiver.clearValidFrame();

        // A reply no command asks for says nothing about the outstanding command, which
        // keeps its tries: the device either answers it properly or the user hears of it.
        if (isAnsweredCode (receiver.payload()[0]))
        {
            txState = 0;
            sendsLeft = 0;
            handleReply (receiver.payload(), length);
        }
    }
    else if (timedOut)
    {
        timedOut = false;

        // The run command restarts the device, so its silence is expected.
        if (isAnsweredCode (lastCommand))
            setStatus ("There was no response from device");
    }
}

void BootLoader::transmitStep()
{
    const juce::ScopedLock sl (commandLock);

    if (txState == 0)
    {
        if (sendsLeft > 0)
        {
            HidPort::writeReport (deviceHandle, txFrame, txLength);
            txState = 1;
            --sendsLeft;
            nextSendTime = millisecondClock() + retryIntervalMs;
        }
    }
    else if (sendsLeft == 0)
    {
        timedOut = true;
        txState = 0;
    }
    else
    {
        const auto now = millisecondClock();

        // Compared as a signed difference so that the counter's wrap-around cannot stall a resend.
        if ((juce::int32) (now - nextSendTime) > 0)
        {
            nextSendTime = now + retryIntervalMs;
            HidPort::writeReport (deviceHandle, txFrame, txLength);
            --sendsLeft;
        }
    }
}

juce::uint32 BootLoader::millisecondClock() noexcept
{
    // A monotonic counter: a wall-clock correction must not hold back or rush a resend.
    return juce::Time::getMillisecondCounter();
}

//==============================================================================
bool BootLoader::isAnsweredCode (juce::uint8 code) noexcept
{
    return code >= checkDevice && code <= readCrc;
}

void BootLoader::handleReply (const juce::uint8* reply, int length)
{
    switch (reply[0])
    {
        case checkDevice:
            imageReader.open();
            setStatus ("Erasing...");
            sendCommand (erase, eraseRetries, eraseIntervalMs);
            break;

        case erase:
            setStatus ("Programming...");
            sendCommand (program, programRetries, programIntervalMs);
            break;

        case program:
        {
            rewindOnProgram = false;

            if (const auto lineCount = imageReader.getLineCount(); lineCount > 0)
                owner->progressValue = (double) imageReader.getLinesRead() / (double) lineCount;

            // An unreadable line stops programming where it is: the device must not be started
            // on a half-written image as if the update had succeeded.
            if (! sendCommand (program, retryCount, retryIntervalMs) && ! imageProblem)
                programmingDone = true;

            rewindOnProgram = true;
            break;
        }

        case readCrc:
            showCrcReply (reply, length);
            break;
    }
}

void BootLoader::showCrcReply (const juce::uint8* reply, int length)
{
    if (length < 3)
        return;

    const auto a = (juce::int8) reply[1];
    const auto b = (juce::int8) reply[2];

    if (a == 0 && b == 0)
        setStatus ("Verification passed successfully");
    else
        setStatus ("CRC: " + juce::String (a) + "." + juce::String (b));
}

//==============================================================================
bool BootLoader::sendCommand (juce::uint8 code, juce::uint16 retries, juce::uint16 intervalMs)
{
    const juce::ScopedLock sl (commandLock);

    lastCommand = code;
    txLength = 0;

    int payloadLength = 0;

    switch (code)
    {
        case checkDevice:
        case erase:
            payloadBuffer[0] = code;
            payloadLength = 1;
            break;

        case program:
            payloadLength = buildProgramPayload();

            if (payloadLength == 0)
                return false;

            break;

        case runApplication:
            // The device restarts at once and cannot answer, so one try is all it gets.
            payloadBuffer[0] = code;
            payloadLength = 1;
            retries = runRetries;
            intervalMs = runIntervalMs;
            break;

        default:
            return false;
    }

    armTransmissions (payloadLength, retries, intervalMs);
    return true;
}

int BootLoader::buildProgramPayload()
{
    payloadBuffer[0] = program;

    if (rewindOnProgram && ! imageReader.resetFilePointer())
    {
        imageProblem = true;
        setStatus ("Error in resetting the file pointer");
        return 0;
    }

    if (imageReader.isAtEnd())
        return 0;

    const int first = imageReader.readRecord (payloadBuffer + 1);

    if (first == 0)
    {
        imageProblem = true;
        setStatus ("Not a valid hex file.");
        return 0;
    }

    const int second = imageReader.readRecord (payloadBuffer + 1 + first);
    return 1 + first + second;
}

void BootLoader::armTransmissions (int payloadLength, juce::uint16 retries, juce::uint16 intervalMs)
{
    retryCount = retries;
    sendsLeft = retries;
    retryIntervalMs = intervalMs;
    txLength = FrameCodec::encodeFrame (payloadBuffer, payloadLength, txFrame);
}
