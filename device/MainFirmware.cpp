#include "device/MainFirmware.h"

#include "device/DeviceClientTiming.h"
#include "device/HidPort.h"
#include "ui/MainComponent.h"

using namespace DeviceClientTiming;

MainFirmware::MainFirmware (MainComponent* ownerToReportTo, int vendorIdToFind, int productIdToFind)
    : juce::Thread (workerThreadName),
      owner (ownerToReportTo),
      vendorId (vendorIdToFind),
      productId (productIdToFind),
      connectCountdown (connectTicks)
{
    startTimer (startTimerId, startDelayMs);
}

MainFirmware::~MainFirmware()
{
    stopTimer (startTimerId);
    stopTimer (pollTimerId);
    stopThread (threadStopTimeoutMs);
    owner = nullptr;
}

void MainFirmware::setStatus (juce::String text)
{
    status.post (std::move (text));
}

void MainFirmware::timerCallback (int timerID)
{
    if (timerID == startTimerId)
        startWorking();
    else if (timerID == pollTimerId)
        tick();
}

void MainFirmware::startWorking()
{
    stopTimer (startTimerId);
    startTimer (pollTimerId, pollIntervalMs);
    startThread();
}

void MainFirmware::tick()
{
    if (connectCountdown > 0)
    {
        if (deviceConnected)
        {
            connectCountdown = 0;
            setStatus ("Satring bootloader...");
        }
        else if (--connectCountdown == 0)
        {
            owner->deviceTaskFailed();
        }
    }

    juce::String text;

    if (status.collect (text))
        owner->setStatusText (text);

    if (reportSent.exchange (false))
        owner->deviceTaskFinished(); // deletes this client: nothing may follow
}

void MainFirmware::run()
{
    if (! HidPort::openDevice (deviceHandle, vendorId, productId))
        return; // the countdown tells the screen

    // The status goes up before the flag, so a tick that sees the flag replaces it.
    setStatus ("Device connected");
    deviceConnected = true;

    juce::uint8 report[enterBootloaderReportLength] = {};
    report[1] = enterBootloaderCommand;
    HidPort::writeReport (deviceHandle, report, sizeof (report));
    reportSent = true;

    while (! threadShouldExit())
        wait (1);

    HidPort::closeDevice (deviceHandle);
    deviceConnected = false;
}
