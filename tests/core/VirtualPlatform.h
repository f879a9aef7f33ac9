#pragma once

#include "core/SessionPlatform.h"
#include "sim/SimUnits.h"

#include <optional>

class VirtualWorld;

/**
    One session's bus in virtual time: the simulated units of a VirtualWorld (whose clock and
    lock table the session has besides, VirtualLocks). Nothing waits: a read returns what is due at that moment, and a write or an
    open that takes time moves the world's clock on by that time before it returns, as the
    session's thread would have been held that long.
*/
class VirtualPlatform final : public SessionPlatform
{
public:
    /** Writes and units seen are noted for this session. */
    VirtualPlatform (VirtualWorld& world, int sessionNumber);
    ~VirtualPlatform() override;

    std::vector<FoundUnit> scan() override;
    std::vector<FoundUnit> scanOpening() override;
    std::optional<std::string> hidSupportProblem() override;
    OpenResult open (const std::string& path) override;
    void close() override;
    void discardInput() override;
    WriteResult write (const OutputReport& report) override;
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
