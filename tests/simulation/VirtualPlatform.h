#pragma once

#include "device/SessionPlatform.h"

#include <memory>

class HidDevice;
class VirtualWorld;

/**
    The world as one session in a VirtualWorld sees it: the simulated units in virtual time,
    and the world's table of locks. Nothing waits: a read gives what is due at this moment, and
    a write or an open that takes time moves the clock on before it returns.
*/
class VirtualPlatform : public SessionPlatform
{
public:
    VirtualPlatform (VirtualWorld& world, int sessionNumber);
    ~VirtualPlatform() override;

    Time now() override;
    std::vector<FoundQuellon> scan() override;
    bool lock (const std::string& key) override;
    void release (const std::string& key) override;
    bool open (const std::string& path) override;
    void close() override;
    void discardInput() override;
    bool write (const uint8_t* report, size_t length) override;
    int read (uint8_t* buffer, Time maxWait) override;

    /** The simulated unit behind the device opened last; -1 before any. */
    int openedUnit() const noexcept { return unitIndex; }

private:
    VirtualWorld& world;
    const int sessionNumber;
    std::unique_ptr<HidDevice> device;
    int unitIndex = -1;
};
