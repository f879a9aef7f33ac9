/*
 * Answers one session's platform calls from its VirtualWorld: the clock and the locks come from
 * the world, the scan from QuellonScanner, and reports go through the single HidDevice held here.
 */
#include "VirtualPlatform.h"
#include "VirtualWorld.h"

#include "device/HidDevice.h"
#include "device/QuellonScanner.h"

VirtualPlatform::VirtualPlatform (VirtualWorld& owner, int number)
    : world (owner),
      sessionNumber (number)
{
}

VirtualPlatform::~VirtualPlatform() = default;

SessionPlatform::Time VirtualPlatform::now()
{
    return world.now();
}

std::vector<FoundQuellon> VirtualPlatform::scan()
{
    return QuellonScanner::enumerate();
}

bool VirtualPlatform::lock (const std::string& key)
{
    return world.takeLock (key, sessionNumber);
}

void VirtualPlatform::release (const std::string& key)
{
    world.releaseLock (key, sessionNumber);
}

bool VirtualPlatform::open (const std::string& path)
{
    // The old handle goes before the next open, and a failed open leaves none; unitIndex then
    // still names what the new path led to.
    device.reset();
    unitIndex = world.unitAt (path);
    device = HidDevice::open (path);
    return device != nullptr;
}

void VirtualPlatform::close()
{
    device.reset();
}

void VirtualPlatform::discardInput()
{
    if (device != nullptr)
        device->discardInput();
}

bool VirtualPlatform::write (const uint8_t* report, size_t length)
{
    if (device == nullptr)
        return false;

    world.noteWrite (unitIndex, sessionNumber);
    return device->write (report, length);
}

int VirtualPlatform::read (uint8_t* buffer, Time)
{
    // Without a device the count is -1, which VirtualSession takes as a failed read.
    return device != nullptr ? device->read (buffer, 0) : -1;
}
