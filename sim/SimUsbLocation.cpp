// Where a simulated unit is plugged in: what UsbLocationSystem.cpp asks of the operating
// system for a real device, the simulated bus answers for its own units.

#include "device/UsbLocation.h"
#include "sim/SimBus.h"

namespace UsbLocation
{
std::string ofHidPath (const std::string& hidPath)
{
    return QuellonSim::SimBus::getInstance().locationOf (hidPath);
}
} // namespace UsbLocation
