#pragma once

#include "core/SessionLocks.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class UnitLock;

/** The machine-wide unit locks one session's executor holds in the programs and the demos, by
    key, over the lock files: taken without waiting, and let go one by one or all at once when
    the holder goes. */
class UnitLocks final : public SessionLocks
{
public:
    /** Locks in the first of these folders that can hold a lock file (UnitLock::tryAcquireIn):
        only holders given the same folders exclude each other. */
    explicit UnitLocks (std::vector<std::filesystem::path> lockFolders);
    ~UnitLocks() override;

    UnitLocks (const UnitLocks&) = delete;
    UnitLocks& operator= (const UnitLocks&) = delete;

    /** Taken, held by somebody else, or not to be had on this computer at all. */
    LockResult take (const std::string& key) override;
    void release (const std::string& key) override;

private:
    const std::vector<std::filesystem::path> folders;
    std::map<std::string, std::unique_ptr<UnitLock>> held;
};
