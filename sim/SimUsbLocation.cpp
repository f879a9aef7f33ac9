// Where a simulated unit is plugged in: what UsbLocationSystem.cpp asks of the operating
// system for a real device, the simulated bus answers for its own units.

#include "device/UsbLocation.h"
#include "sim/SimBus.h"

namespace UsbLocation
{
juce::String ofHidPath (const juce::String& hidPath)
{
    return juce::String::fromUTF8 (QuellonSim::SimBus::getInstance().locationOf (hidPath.toStdString()).c_str());
}
} // namespace UsbLocation
