#pragma once

#include "core/SessionPlatform.h"
#include "engine/UnitLocks.h"

#include <chrono>
#include <memory>
#include <string>

class HidDevice;
class WakeLock;

/**
    The world as the programs see it: the HID devices through hidapi, the machine-wide lock
    files, and the system's monotonic clock. While a device is open the machine is kept awake:
    a machine that dozes off in the middle of an update could leave the unit half-written.
*/
class HidSessionPlatform : public SessionPlatform
{
public:
    /** keepAwakeReason: what the desktop shows as the reason it is kept awake (the program's
        words: the engine holds none). */
    explicit HidSessionPlatform (std::string keepAwakeReason);
    ~HidSessionPlatform() override;

    /** What a program gives its front end: each platform made keeps the machine awake for that reason. */
    static SessionPlatformFactory factory (std::string keepAwakeReason);

    HidSessionPlatform (const HidSessionPlatform&) = delete;
    HidSessionPlatform& operator= (const HidSessionPlatform&) = delete;

    Time now() override;
    std::vector<FoundUnit> scan() override;
    std::vector<FoundUnit> scanOpening() override;
    std::optional<std::string> hidSupportProblem() override;
    LockResult lock (const std::string& key) override;
    void release (const std::string& key) override;
    OpenResult open (const std::string& path) override;
    void close() override;
    void discardInput() override;
    WriteResult write (const uint8_t* report, size_t length) override;
    ReadResult read (Time maxWait) override;

private:
    const std::chrono::steady_clock::time_point started;
    const std::string keepAwakeReason;
    std::unique_ptr<HidDevice> device;
    std::unique_ptr<WakeLock> keepAwake;
    UnitLocks unitLocks;
};
