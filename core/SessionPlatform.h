#pragma once

#include "core/FoundUnit.h"
#include "core/OpenResult.h"
#include "core/OutputReport.h"
#include "core/QuellonReports.h"
#include "core/ReadResult.h"
#include "core/SessionClock.h"
#include "core/WriteResult.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/**
    The bus and one open device: all that differs from one platform to the next. A session is
    carried out over it (SessionExecutor), with a clock, the machine-wide locks and the wake
    lock, which are the same on every platform (set up as sharedParts says); the front ends look at the bus through it too,
    before any session begins.

    The programs implement it over hidapi (HidSessionPlatform), where a read may wait for the
    device; the demos over the process's simulated bus (SimSessionPlatform); the tests over the
    simulated units in virtual time, where nothing waits (a write or an open that takes time
    moves the virtual clock on). Every call is made from one thread.
*/
class SessionPlatform
{
public:
    using Time = SessionClock::Time;

    static constexpr size_t readBufferSize = QuellonReports::readBufferSize;

    /** What the parts every platform shares are set up with for a session over this bus: the
        folders its lock files belong in (see UnitLock::tryAcquireIn), and what the desktop
        shows as the reason the machine is kept awake (the program's words). Neither for a
        platform whose locks are no lock files and that keeps nothing awake. */
    struct SharedParts
    {
        std::vector<std::filesystem::path> lockFolders;
        std::string keepAwakeReason;
    };

    explicit SessionPlatform (SharedParts shared = {}) : sharedParts (std::move (shared)) {}
    virtual ~SessionPlatform() = default;

    /** Every Quellon on the bus, in either mode, without opening any: canBeOpened is left false. */
    virtual std::vector<FoundUnit> scan() = 0;
    /** The same, each opened for a moment to tell whether it may be used (canBeOpened). Not
        while a device is open. */
    virtual std::vector<FoundUnit> scanOpening() = 0;
    /** Why the system's USB HID support could not start, in its own words; nothing when it
        runs. Without it nothing can be listed or opened, whatever is connected. */
    virtual std::optional<std::string> hidSupportProblem() = 0;

    /** Opens the device under this path, closing the one open before, if any: opened, or
        the reason the system gave for refusing it. */
    virtual OpenResult open (const std::string& path) = 0;
    /** Closes the open device; nothing when none is open. */
    virtual void close() = 0;

    /** Reads and drops the input waiting on the open device, without waiting for more. */
    virtual void discardInput() = 0;
    /** One whole output report: whole when all of it went out, or why not (gone when no
        device is open). */
    virtual WriteResult write (const OutputReport& report) = 0;
    /** One input report, waiting up to maxWait for it where waiting is real: the report,
        nothing when none came, or why the device cannot be read (gone when none is open). */
    virtual ReadResult read (Time maxWait) = 0;

    const SharedParts sharedParts;
};

/** Makes a platform for one user: each runner, and each front end's look at the bus, has its own. */
using SessionPlatformFactory = std::function<std::unique_ptr<SessionPlatform>()>;
