#include "device/DeviceClient.h"

#include "device/DeviceClientTiming.h"
#include "device/HidPort.h"
#include "ui/MainComponent.h"

using namespace DeviceClientTiming;

DeviceClient::DeviceClient (MainComponent* ownerToReportTo, int vendorIdToFind, int productIdToFind)
    : juce::Thread (workerThreadName),
      owner (ownerToReportTo),
      vendorId (vendorIdToFind),
      productId (productIdToFind),
      connectCountdown (connectTicks)
{
    startTimer (startTimerId, startDelayMs);
}

DeviceClient::~DeviceClient()
{
    jassert (! isThreadRunning()); // the derived destructor must have called stopWorking()
    owner = nullptr;
}

void DeviceClient::stopWorking()
{
    stopTimer (startTimerId);
    stopTimer (pollTimerId);
    stopThread (threadStopTimeoutMs);
}

void DeviceClient::setStatus (juce::String text)
{
    status.post (std::move (text));
}

void DeviceClient::timerCallback (int timerID)
{
    if (timerID == startTimerId)
        startWorking();
    else if (timerID == pollTimerId)
        tick();
}

bool DeviceClient::connectToDevice()
{
    if (! HidPort::openDevice (deviceHandle, vendorId, productId))
        return false; // the countdown tells the screen

    // The status goes up before the flag, so a tick that sees the flag replaces it.
    setStatus ("Device connected");
    deviceConnected = true;
    return true;
}

void DeviceClient::disconnectFromDevice()
{
    HidPort::closeDevice (deviceHandle);
    deviceConnected = false;
}

void DeviceClient::watchForDevice()
{
    if (connectCountdown <= 0)
        return;

    if (deviceConnected)
    {
        connectCountdown = 0;
        deviceAppeared();
    }
    else if (--connectCountdown == 0)
    {
        owner->deviceTaskFailed();
    }
}

void DeviceClient::forwardStatus()
{
    juce::String text;

    if (status.collect (text))
        owner->setStatusText (text);
}
