#pragma once

#include "sim/SimConfig.h"

/** One simulated unit waiting in its bootloader, answering at once and coming back from a
    restart within 20 ms: for tests of the bus and the model themselves, not of timing. */
inline QuellonSim::Config quickBootloader (QuellonSim::DeviceConfig device = {})
{
    QuellonSim::Config config;
    device.startInBootloader = true;
    config.devices = { device };
    config.latencyMs = 0;
    config.eraseMs = 0;
    config.reappearMs = 20;
    return config;
}
