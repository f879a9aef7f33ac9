#include "device/DeviceClient.h"

#include "device/DeviceClientTiming.h"
#include "device/WakeLock.h"

using namespace DeviceClientTiming;

DeviceClient::DeviceClient (DeviceClientListener* listenerToReportTo, const DeviceTarget& targetToOpen, int connectTicks)
    : juce::Thread (workerThreadName),
      listener (listenerToReportTo),
      target (targetToOpen),
      connectCountdown (connectTicks)
{
    startTimer (startTimerId, startDelayMs);
}

DeviceClient::~DeviceClient()
{
    jassert (! isThreadRunning()); // the derived destructor must have called stopWorking()
    listener = nullptr;
}

void DeviceClient::stopWorking()
{
    stopTimer (startTimerId);
    stopTimer (pollTimerId);
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void DeviceClient::setStatus (juce::String text)
{
    status.post (std::move (text));
}

void DeviceClient::startStep (UpdateStep step)
{
    stepsStarted |= 1 << (int) step;
}

void DeviceClient::requestStop()
{
    stopRequested = true;

    // Before the thread has started there is nothing to wait for: let a tick say so now.
    if (isTimerRunning (startTimerId))
    {
        stopTimer (startTimerId);
        startTimer (pollTimerId, pollIntervalMs);
    }
}

void DeviceClient::flagFailure (DeviceFailure failure)
{
    int none = noFailure;
    pendingFailure.compare_exchange_strong (none, (int) failure);
}

//==============================================================================
void DeviceClient::timerCallback (int timerID)
{
    if (timerID == startTimerId)
    {
        stopTimer (startTimerId);
        startThread();
        startTimer (pollTimerId, pollIntervalMs);
    }
    else if (timerID == pollTimerId)
    {
        tick();
    }
}

void DeviceClient::tick()
{
    watchForDevice();
    forwardStatus();
    forwardSteps();

    if (reportFailure())
        return; // the client may be gone

    tickWithDevice();
}

void DeviceClient::watchForDevice()
{
    if (connectCountdown <= 0)
        return;

    if (connection == connected)
    {
        connectCountdown = 0;
        deviceAppeared();
        return;
    }

    if (stopRequested)
        connectCountdown = 1; // no point waiting any longer

    if (--connectCountdown > 0)
        return;

    // The thread may open the device at this very moment: exactly one of us decides.
    int expected = looking;

    if (connection.compare_exchange_strong (expected, gaveUp))
        flagFailure (stopRequested                                       ? DeviceFailure::stoppedOnRequest
                     : lastOpenResult == HidPort::OpenResult::cannotOpen ? DeviceFailure::accessDenied
                                                                         : DeviceFailure::deviceNotFound);
    else
        deviceAppeared();
}

void DeviceClient::forwardStatus()
{
    juce::String text;

    if (status.collect (text))
        listener->deviceStatusChanged (*this, text);
}

void DeviceClient::forwardSteps()
{
    const int started = stepsStarted;

    for (int step = 0; (started & ~stepsForwarded) != 0; ++step)
    {
        const int bit = 1 << step;

        if ((started & bit) != 0 && (stepsForwarded & bit) == 0)
        {
            stepsForwarded |= bit;
            listener->deviceStepStarted (*this, (UpdateStep) step);
        }
    }
}

bool DeviceClient::reportFailure()
{
    const int failure = pendingFailure;

    if (failure == noFailure || jobEnded)
        return false;

    jobEnded = true;
    stopWorking();
    listener->deviceTaskFailed (*this, (DeviceFailure) failure); // may delete this client
    return true;
}

void DeviceClient::finishJob()
{
    if (jobEnded)
        return;

    jobEnded = true;
    stopWorking();
    listener->deviceTaskFinished (*this); // may delete this client
}

//==============================================================================
void DeviceClient::run()
{
    if (! connectToDevice())
        return;

    {
        // From here on the device is being changed: a machine that dozes off now could
        // leave it half-written.
        const WakeLock keepAwake ("Updating the firmware of a Vantorel Quellon");
        talkToDevice();
    }

    disconnectFromDevice();
}

bool DeviceClient::connectToDevice()
{
    while (! threadShouldExit() && connection == looking)
    {
        const auto result = HidPort::openDevice (deviceHandle, target);

        if (result == HidPort::OpenResult::opened)
        {
            // The status goes up before the flag, so a tick that sees the flag replaces it.
            setStatus ("Device connected");
            int expected = looking;

            if (connection.compare_exchange_strong (expected, connected))
                return true;

            // The tick gave up on the device a moment ago: it must not be used now.
            HidPort::closeDevice (deviceHandle);
            return false;
        }

        lastOpenResult = result == HidPort::OpenResult::notFound ? deviceNotFound() : result;

        wait (openRetryIntervalMs);
    }

    return false;
}

void DeviceClient::disconnectFromDevice()
{
    HidPort::closeDevice (deviceHandle);
}
