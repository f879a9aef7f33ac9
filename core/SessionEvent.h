#pragma once

#include "core/FoundUnit.h"
#include "core/LockResult.h"

#include <optional>
#include <string>
#include <variant>

/** The stages of an update, in the order a session reaches them. */
enum class UpdateStep
{
    enteringBootloader, // the unit runs its firmware and is told to restart into its bootloader
    waitingForBootloader, // it restarts; the session follows it by where it is plugged in
    checking,
    erasing,
    programming,
    startingFirmware // the run command, until the unit is seen to leave its bootloader
};

/** Why a session could not go on. */
enum class FailureKind
{
    notFound, // no unit appeared in time (or the one followed through its restart did not come back)
    accessDenied, // the unit is there, but the system does not let us open it
    busy, // another updater, in this process or another, is working on the unit
    switchRefused, // the report that restarts the unit into its bootloader was not taken
    notAnswering, // the last try of a command went unanswered
    gone, // the unit vanished while it was being talked to
    imageProblem, // a record of the firmware image could not be sent
    interrupted, // the session was asked to stop, and stopped where the unit was in a known state
    cannotLock, // this computer lets no lock file be made, so no updater can keep others off the unit
    severalBootloaders, // several units wait in their bootloader, without a port, and nothing tells which is the one written to
    inUse, // the unit is there, but another program has it open and shares it with nobody
    notReady, // the unit is there, but the system was still setting it up when the search ended
    openFailed, // the system would not open the unit, for a reason of its own (systemReason)
    writesTimedOut, // the unit stopped answering, and the system's last writes to it had timed out
    writesFailed, // the unit stopped answering, and the system's last writes to it had failed (systemReason)
    readsFailed // the unit could not be read, for a reason the system gave (systemReason)
};

/** How far programming has come: lines of the image sent and confirmed. */
struct ProgrammingProgress
{
    double fraction = 0.0; // lines confirmed / lines in the image
    int framesConfirmed = 0;
    int framesTotal = 0;
};

struct SessionFailure
{
    FailureKind kind = FailureKind::notFound;
    std::optional<UpdateStep> step; // the last step begun, if any
    bool unitTouched = false; // anything at all was written to the unit
    bool unitInBootloader = false; // the unit was found in, or sent to, its bootloader
    std::optional<LockResults::CannotLock> lockProblem {}; // cannotLock: the folder, and what the system said of it
    std::optional<std::string> systemReason {}; // the system's own words, where its open, write or read failed for a reason it gave
};

/** The unit the session works on; reported again each time it shows under a new path. */
struct UnitFound
{
    FoundUnit unit;
};

struct StepStarted
{
    UpdateStep step;
};

struct ProgressMade
{
    ProgrammingProgress progress;
};

/** How the start of the new firmware was seen, after the run command. */
namespace FirmwareStarts
{
/** The unit left its bootloader. `firmware`: the unit as it came back in its firmware, when
    that was seen in time. */
struct Started
{
    std::optional<FoundUnit> firmware;
};

/** Its bootloader stayed on the bus (or came back), however often it was told to run: the
    image is programmed, but the unit has not started it. */
struct NotStarted
{
};
} // namespace FirmwareStarts

using FirmwareStart = std::variant<FirmwareStarts::Started, FirmwareStarts::NotStarted>;

/** The image is programmed, and the unit was told to start it: whether it was seen to. */
struct SessionFinished
{
    FirmwareStart start;
};

/** Everything a session tells its front end. The failure and the finish are each the last. */
using SessionEvent = std::variant<UnitFound, StepStarted, ProgressMade, SessionFailure, SessionFinished>;
