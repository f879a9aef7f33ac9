#pragma once

#include <juce_core/juce_core.h>

class DeviceClient;

/** The stages of an update, as the clients reach them. */
enum class UpdateStep
{
    enteringBootloader, // the device is told to restart into its bootloader
    checking,
    erasing,
    programming,
    startingFirmware // the run command: the device leaves its bootloader
};

/** Why a client's step could not go on. */
enum class DeviceFailure
{
    deviceNotFound, // nothing with the client's ids appeared in time
    accessDenied, // the device is there, but the system does not let us open it
    switchFailed, // the restart into the bootloader could not be requested
    noResponse, // the last try of a command went unanswered
    deviceGone, // the device vanished while it was being talked to
    imageProblem, // a record of the firmware image could not be sent
    stoppedOnRequest // requestStop() was honoured
};

/** How far programming has come: lines of the image sent and confirmed. */
struct ProgrammingProgress
{
    double fraction = 0.0; // lines confirmed / lines in the image
    int framesConfirmed = 0;
    int framesTotal = 0;
};

/**
    What a device client tells the front end that runs it: the window, or the
    command line.

    Every call comes on the message thread, from the client's timer. The finish
    and the failure are the last thing a client does in its timer callback, and
    it has stopped its thread and timers before either: the listener may delete
    the client inside those two calls.
*/
class DeviceClientListener
{
public:
    virtual ~DeviceClientListener() = default;

    /** A status line for the user; the latest one replaces the one before. */
    virtual void deviceStatusChanged (DeviceClient& sender, const juce::String& statusLine) = 0;
    virtual void deviceStepStarted (DeviceClient& sender, UpdateStep step) = 0;
    virtual void deviceProgressChanged (DeviceClient& sender, const ProgrammingProgress& progress) = 0;

    /** The client's job is done. */
    virtual void deviceTaskFinished (DeviceClient& sender) = 0;
    /** The client could not do its job; it will do nothing more. */
    virtual void deviceTaskFailed (DeviceClient& sender, DeviceFailure failure) = 0;
};
