#include "device/BootLoader.h"

#include "device/FrameCodec.h"
#include "device/MainFirmware.h"
#include "device/QuellonUsbIds.h"

namespace
{
// How often, and how far apart, each command is sent before it counts as unanswered.
constexpr juce::uint16 checkRetries = 30, checkIntervalMs = 200;
constexpr juce::uint16 eraseRetries = 3, eraseIntervalMs = 5000;
constexpr juce::uint16 programRetries = 3, programIntervalMs = 5000;
constexpr juce::uint16 runRetries = 1, runIntervalMs = 10;

// The longest the worker waits for the device in one pass. A command armed on the message
// thread, and a request to stop, wait at most this long for the worker.
constexpr int longestReadWaitMs = 5;

// hidapi's reads fail only when the device is unusable; a few in a row mean it has gone.
constexpr int readFailuresMeaningGone = 3;
} // namespace

BootLoader::BootLoader (DeviceClientListener* listenerToReportTo, const DeviceTarget& targetToOpen)
    : DeviceClient (listenerToReportTo, targetToOpen, connectTicks)
{
}

BootLoader::~BootLoader()
{
    stopWorking();
}

void BootLoader::useFirmwareImage (const void* hexText, size_t size)
{
    jassert (! isThreadRunning());
    imageData = hexText;
    imageSize = size;
}

void BootLoader::switchFromApplicationMode (bool shouldSwitch)
{
    jassert (! isThreadRunning());
    switchesApplicationModeDevice = shouldSwitch;
}

//==============================================================================
void BootLoader::deviceAppeared()
{
    if (isStopRequested())
    {
        flagFailure (DeviceFailure::stoppedOnRequest);
        return;
    }

    setStatus ("Checking device...");
    startStep (UpdateStep::checking);
    sendCommand (checkDevice, checkRetries, checkIntervalMs);
}

HidPort::OpenResult BootLoader::deviceNotFound()
{
    if (switchesApplicationModeDevice && ! switchRequested)
        return switchApplicationModeDevice();

    return HidPort::OpenResult::notFound;
}

HidPort::OpenResult BootLoader::switchApplicationModeDevice()
{
    // The owner turned the Quellon on as the instructions say, so it runs its normal firmware:
    // ask it to restart into its bootloader, as the first step of an update would have.
    auto application = getTarget();
    application.productId = QuellonUsbIds::applicationProductId;
    hid_device* handle = nullptr;
    const auto result = HidPort::openDevice (handle, application);

    if (result == HidPort::OpenResult::opened)
    {
        switchRequested = true;
        setStatus ("Satring bootloader...");
        startStep (UpdateStep::enteringBootloader);
        MainFirmware::sendEnterBootloaderReport (handle);
        HidPort::closeDevice (handle);
    }

    return result;
}

void BootLoader::tickWithDevice()
{
    forwardProgress();

    if (programmingDone.exchange (false))
    {
        startStep (UpdateStep::startingFirmware);
        sendCommand (runApplication, checkRetries, checkIntervalMs); // which gives it one try of its own
        runCommandSent = true;
        return;
    }

    if (runCommandSent)
    {
        runCommandSent = false;
        finishJob(); // may delete this client: nothing may follow
    }
}

void BootLoader::forwardProgress()
{
    const int frames = framesConfirmed;

    if (frames == framesForwarded)
        return;

    framesForwarded = frames;
    listener->deviceProgressChanged (*this, { fractionConfirmed, frames, framesTotal });
}

//==============================================================================
void BootLoader::talkToDevice()
{
    while (! threadShouldExit())
    {
        receiveStep();
        transmitStep();
    }
}

void BootLoader::receiveStep()
{
    juce::uint8 buffer[HidPort::readBufferSize];
    const auto count = HidPort::readReport (deviceHandle, buffer, readWaitMs());

    if (count < 0)
    {
        if (++readFailures >= readFailuresMeaningGone && ! isRestarting())
            flagFailure (DeviceFailure::deviceGone);

        wait (longestReadWaitMs); // a failed read returns at once: don't spin on it
        return;
    }

    readFailures = 0;

    if (count > 0)
        receiver.parseReceivedBytes (buffer, (juce::uint16) count);

    const juce::ScopedLock sl (commandLock);

    if (receiver.hasValidFrame())
    {
        const int length = receiver.payloadLength();
        receiver.clearValidFrame();

        // A late answer to an earlier command, a repeated one, or one while nothing was asked
        // says nothing about the outstanding command, which keeps its tries.
        if (answersOutstandingCommand (receiver.payload()[0]))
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
        {
            setStatus ("There was no response from device");
            flagFailure (DeviceFailure::noResponse);
        }
    }
}

bool BootLoader::isRestarting()
{
    // After the run command the device leaves the bus by design.
    const juce::ScopedLock sl (commandLock);
    return lastCommand == runApplication;
}

int BootLoader::readWaitMs()
{
    if (txState == 0)
        return longestReadWaitMs;

    const auto untilNextSend = (juce::int32) (nextSendTime - millisecondClock()) + 1;
    return juce::jlimit (1, longestReadWaitMs, untilNextSend);
}

void BootLoader::transmitStep()
{
    juce::uint8 frame[HidPort::outputReportLength];
    int frameLength = 0;
    int intervalMs = 0;
    bool firstTransmission = false;

    {
        const juce::ScopedLock sl (commandLock);

        if (txState == 0)
        {
            if (sendsLeft == 0)
                return;

            firstTransmission = true;
            txState = 1;
        }
        else
        {
            // Compared as a signed difference so that the counter's wrap-around cannot stall a resend.
            if ((juce::int32) (millisecondClock() - nextSendTime) <= 0)
                return;

            // The last try has had its interval too.
            if (sendsLeft == 0)
            {
                timedOut = true;
                txState = 0;
                return;
            }
        }

        --sendsLeft;
        frameLength = txLength;
        intervalMs = retryIntervalMs;
        std::copy (txFrame, txFrame + frameLength, frame);
    }

    // Outside the lock: a write may block while the device is busy, and the message thread
    // must never wait for that.
    if (firstTransmission)
        discardWaitingInput();

    HidPort::writeReport (deviceHandle, frame, (size_t) frameLength);
    nextSendTime = millisecondClock() + (juce::uint32) intervalMs;
}

void BootLoader::discardWaitingInput()
{
    juce::uint8 buffer[HidPort::readBufferSize];

    while (HidPort::readReport (deviceHandle, buffer, 0) > 0)
    {
    }

    receiver.reset();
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

bool BootLoader::answersOutstandingCommand (juce::uint8 code) const noexcept
{
    return txState == 1 && code == lastCommand && isAnsweredCode (code);
}

void BootLoader::handleReply (const juce::uint8* reply, int length)
{
    if (reply[0] == readCrc)
    {
        showCrcReply (reply, length);
        return;
    }

    // A stop waits for the outstanding command's answer, so the device is in a known state;
    // the last program answer completes the update instead.
    if (isStopRequested() && ! (reply[0] == program && imageReader.isAtEnd()))
    {
        flagFailure (DeviceFailure::stoppedOnRequest);
        return;
    }

    switch (reply[0])
    {
        case checkDevice:
            openImage();
            setStatus ("Erasing...");
            startStep (UpdateStep::erasing);
            sendCommand (erase, eraseRetries, eraseIntervalMs);
            break;

        case erase:
            // Each pass starts clean and at the image's first line.
            imageProblem = false;
            rewindOnProgram = true;
            setStatus ("Programming...");
            startStep (UpdateStep::programming);

            if (! sendCommand (program, programRetries, programIntervalMs) && ! imageProblem)
                reportImageProblem ("Not a valid hex file."); // an image without a single record

            break;

        case program:
            handleProgramReply();
            break;

        default:
            break;
    }
}

void BootLoader::handleProgramReply()
{
    rewindOnProgram = false;
    publishProgress();

    // Programming began at the first line (the erase answer rewinds) and every record up to
    // the last has now been answered: only then is the device started.
    if (imageReader.isAtEnd())
        programmingDone = true;
    else
        sendCommand (program, retryCount, retryIntervalMs); // on an image problem, the job has failed

    rewindOnProgram = true;
}

void BootLoader::openImage()
{
    if (imageData != nullptr)
        imageReader.open (imageData, imageSize);
    else
        imageReader.open();

    framesTotal = (int) ((imageReader.getLineCount() + 1) / 2);
    framesConfirmed = 0;
}

void BootLoader::publishProgress()
{
    if (const auto lineCount = imageReader.getLineCount(); lineCount > 0)
        fractionConfirmed = (double) imageReader.getLinesRead() / (double) lineCount;

    ++framesConfirmed;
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

    txLength = FrameCodec::encodeFrame (payloadBuffer, payloadLength, txFrame, (int) sizeof (txFrame));

    // Frames are never split over reports, so one that does not fit cannot be sent.
    if (txLength == 0)
    {
        reportImageProblem ("Not a valid hex file.");
        return false;
    }

    lastCommand = code;
    retryCount = retries;
    sendsLeft = retries;
    retryIntervalMs = intervalMs;
    return true;
}

int BootLoader::buildProgramPayload()
{
    payloadBuffer[0] = program;

    if (rewindOnProgram && ! imageReader.resetFilePointer())
        return reportImageProblem ("Error in resetting the file pointer");

    if (imageReader.isAtEnd())
        return 0;

    const int first = imageReader.readRecord (payloadBuffer + 1);

    if (first == 0)
        return reportImageProblem ("Not a valid hex file.");

    if (imageReader.isAtEnd())
        return 1 + first; // an odd number of lines: the last command carries one record

    const int second = imageReader.readRecord (payloadBuffer + 1 + first);

    if (second == 0)
        return reportImageProblem ("Not a valid hex file.");

    return 1 + first + second;
}

int BootLoader::reportImageProblem (const char* statusLine)
{
    imageProblem = true;
    setStatus (statusLine);
    flagFailure (DeviceFailure::imageProblem);
    return 0;
}
