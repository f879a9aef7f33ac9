#pragma once

#include "core/SessionPlatform.h"
#include "engine/UnitLocks.h"
#include "sim/SimUnits.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class WakeLock;

/**
    The world as the demos see it: the simulated Quellons of the process's bus in real time
    (QuellonSim::SimBus, configured by QUELLON_SIM or by the tests), with the
    machine-wide lock files and the wake lock as the real programs have them. One per session
    or front end; all share the one bus, as the programs' platforms share the system's.
    The lock files go in the folder QUELLON_LOCK_FOLDER names, when it is set.
*/
class SimSessionPlatform : public SessionPlatform
{
public:
    /** keepAwakeReason: what the desktop shows as the reason it is kept awake, as the real
        platform's; the tests' platforms give none. */
    explicit SimSessionPlatform (std::string keepAwakeReason = {});
    ~SimSessionPlatform() override;

    SimSessionPlatform (const SimSessionPlatform&) = delete;
    SimSessionPlatform& operator= (const SimSessionPlatform&) = delete;

    /** What the demo programs' mains give their front ends: one platform for each user. */
    static SessionPlatformFactory factory (std::string keepAwakeReason);
    /** One with no reason to show, as the tests hand them out. */
    static std::unique_ptr<SessionPlatform> make();

    /** Where its locks are taken: the folder QUELLON_LOCK_FOLDER names (made for this user alone
        when missing), so that tests and demos keep out of the machine's; else the machine's. */
    static std::vector<std::filesystem::path> lockFolders();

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
    std::optional<QuellonSim::SimUnits::HandleId> device;
    std::unique_ptr<WakeLock> keepAwake;
    UnitLocks unitLocks;
};
