#include "device/MainFirmware.h"

MainFirmware::MainFirmware (DeviceClientListener* listenerToReportTo, const DeviceTarget& targetToOpen)
    : DeviceClient (listenerToReportTo, targetToOpen, connectTicks)
{
}

MainFirmware::~MainFirmware()
{
    stopWorking();
}

bool MainFirmware::sendEnterBootloaderReport (hid_device* handle)
{
    juce::uint8 report[enterBootloaderReportLength] = {};
    report[1] = enterBootloaderCommand;
    return HidPort::writeReport (handle, report, sizeof (report)) == (int) sizeof (report);
}

void MainFirmware::deviceAppeared()
{
    setStatus ("Satring bootloader...");
    startStep (UpdateStep::enteringBootloader);
}

void MainFirmware::tickWithDevice()
{
    if (reportSent.exchange (false))
        finishJob(); // may delete this client: nothing may follow
}

void MainFirmware::talkToDevice()
{
    if (isStopRequested())
        flagFailure (DeviceFailure::stoppedOnRequest);
    else if (sendEnterBootloaderReport (deviceHandle))
        reportSent = true;
    else
        flagFailure (DeviceFailure::switchFailed); // the owner would wait for a bootloader that never comes

    // Nothing more to say to a device that is restarting: the thread closes it and ends.
}
