#pragma once

#include "core/SessionPlatform.h"
#include "sim/SimUnits.h"

#include <optional>

class VirtualWorld;

/**
    One session's world in virtual time: the simulated units of a VirtualWorld, its lock table
    and its clock. Nothing waits: a read returns what is due at that moment, and a write or an
    open that takes time moves the world's clock on by that time before it returns, as the
    session's thread would have been held that long.
*/
class VirtualPlatform final : public SessionPlatform
{
public:
    /** Locks are taken in the world's table, and writes noted, for this session. */
    VirtualPlatform (VirtualWorld& world, int sessionNumber);
    ~VirtualPlatform() override;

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

    bool hasOpenDevice() const noexcept { return handle.has_value(); }
    /** The simulated unit behind the device opened last; -1 before any. */
    int openedUnit() const noexcept { return unitIndex; }

    VirtualPlatform (const VirtualPlatform&) = delete;
    VirtualPlatform& operator= (const VirtualPlatform&) = delete;

private:
    /** The world's clock moves on by what a call took. */
    void tookTime (QuellonSim::SimUnits::Time took);

    VirtualWorld& world;
    const int sessionNumber;
    std::optional<QuellonSim::SimUnits::HandleId> handle;
    int unitIndex = -1;
    std::vector<uint8_t> report; // kept, so that a read allocates nothing
};
