#pragma once

#include "core/SessionPlatform.h"
#include "sim/SimUnits.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

/**
    The bus as the demos see it: the simulated Quellons of the process's bus in real time
    (QuellonSim::SimBus, configured by QUELLON_SIM or by the tests). One per session or front
    end; all share the one bus, as the programs' platforms share the system's. Its sessions
    take the lock files and the wake lock as the real programs do, the lock files in the folder
    QUELLON_LOCK_FOLDER names, when it is set.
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

    std::vector<FoundUnit> scan() override;
    std::vector<FoundUnit> scanOpening() override;
    std::optional<std::string> hidSupportProblem() override;
    OpenResult open (const std::string& path) override;
    void close() override;
    void discardInput() override;
    WriteResult write (const OutputReport& report) override;
    ReadResult read (Time maxWait) override;

private:
    std::optional<QuellonSim::SimUnits::HandleId> device;
};
