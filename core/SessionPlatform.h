#pragma once

#include "core/FoundUnit.h"
#include "core/LockResult.h"
#include "core/OpenResult.h"
#include "core/QuellonReports.h"
#include "core/ReadResult.h"
#include "core/WriteResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/**
    What a SessionExecutor needs of the world to carry out an update session: the bus, the
    machine-wide locks, one open device and a clock. The front ends look at the bus through it
    too, before any session begins.

    The programs implement it over hidapi and lock files (HidSessionPlatform), where a read may
    wait for the device; the tests over the simulated units in virtual time, where nothing waits
    and the clock moves only when the test moves it (or a write or an open that takes time moves
    it on). Every call is made from one thread.
*/
class SessionPlatform
{
public:
    using Time = std::chrono::milliseconds;

    static constexpr size_t outputReportLength = QuellonReports::outputReportLength;
    static constexpr size_t readBufferSize = QuellonReports::readBufferSize;

    virtual ~SessionPlatform() = default;

    /** A monotonic clock, from any origin: a wall-clock correction must not hold back or rush a resend. */
    virtual Time now() = 0;

    /** Every Quellon on the bus, in either mode, without opening any: canBeOpened is left false. */
    virtual std::vector<FoundUnit> scan() = 0;
    /** The same, each opened for a moment to tell whether it may be used (canBeOpened). Not
        while a device is open. */
    virtual std::vector<FoundUnit> scanOpening() = 0;
    /** Why the system's USB HID support could not start, in its own words; nothing when it
        runs. Without it nothing can be listed or opened, whatever is connected. */
    virtual std::optional<std::string> hidSupportProblem() = 0;

    /** Takes the machine-wide lock under this key without waiting: taken, held by somebody
        else, or not to be had on this computer at all (no lock file can be made). */
    virtual LockResult lock (const std::string& key) = 0;
    virtual void release (const std::string& key) = 0;

    /** Opens the device under this path, closing the one open before, if any: opened, or
        the reason the system gave for refusing it. */
    virtual OpenResult open (const std::string& path) = 0;
    /** Closes the open device; nothing when none is open. */
    virtual void close() = 0;

    /** Reads and drops the input waiting on the open device, without waiting for more. */
    virtual void discardInput() = 0;
    /** One whole output report: whole when all of it went out, or why not (gone when no
        device is open). */
    virtual WriteResult write (const uint8_t* report, size_t length) = 0;
    /** One input report, waiting up to maxWait for it where waiting is real: the report,
        nothing when none came, or why the device cannot be read (gone when none is open). */
    virtual ReadResult read (Time maxWait) = 0;
};

/** Makes a platform for one user: each runner, and each front end's look at the bus, has its own. */
using SessionPlatformFactory = std::function<std::unique_ptr<SessionPlatform>()>;
