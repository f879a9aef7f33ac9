#include "device/MainFirmware.h"

#include "device/DeviceClientTiming.h"
#include "device/HidPort.h"
#include "ui/MainComponent.h"

using namespace DeviceClientTiming;

MainFirmware::MainFirmware (MainComponent* ownerToReportTo, int vendorIdToFind, int productIdToFind)
    : DeviceClient (ownerToReportTo, vendorIdToFind, productIdToFind)
{
}

MainFirmware::~MainFirmware()
{
    stopWorking();
}

void MainFirmware::startWorking()
{
    stopTimer (startTimerId);
    startTimer (pollTimerId, pollIntervalMs);
    startThread();
}

void MainFirmware::deviceAppeared()
{
    setStatus ("Satring bootloader...");
}

void MainFirmware::tick()
{
    watchForDevice();
    forwardStatus();

    if (reportSent.exchange (false))
        owner->deviceTaskFinished(); // deletes this client: nothing may follow
}

void MainFirmware::run()
{
    if (! connectToDevice())
        return;

    juce::uint8 report[enterBootloaderReportLength] = {};
    report[1] = enterBootloaderCommand;
    HidPort::writeReport (deviceHandle, report, sizeof (report));
    reportSent = true;

    while (! threadShouldExit())
        wait (1);

    disconnectFromDevice();
}
