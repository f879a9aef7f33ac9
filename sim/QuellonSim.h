#pragma once

#include "sim/SimConfig.h"
#include "sim/SimDeviceProbe.h"

#include <cstdint>
#include <map>
#include <string>

/** The simulated Quellon, behind the hidapi functions. Linked instead of the system's hidapi,
    it lets the program's unchanged code update a device that exists only in memory.

    Without a call to reset(), the configuration comes from the environment, read once at the
    first use: QUELLON_SIM_NO_DEVICE, QUELLON_SIM_DEVICES (count), QUELLON_SIM_START_IN_BOOTLOADER,
    QUELLON_SIM_NEVER_REAPPEAR, QUELLON_SIM_LATENCY_MS, QUELLON_SIM_ERASE_MS, QUELLON_SIM_PROGRAM_MS,
    QUELLON_SIM_REAPPEAR_MS, QUELLON_SIM_UNPLUG_AFTER (program commands), QUELLON_SIM_STRAY_REPORTS
    (before each answer), QUELLON_SIM_FAULTS and QUELLON_SIM_DUMP (see configFromEnvironment()).
*/
namespace QuellonSim
{
/** QUELLON_SIM_FAULTS is a comma-separated list of kind:nth[:code[:value]] with kind one of
        drop, corrupt, duplicate, delay (value = extra ms) or unknown (value = reply code), e.g.
        "drop:2:3,delay:1:1:7000". The faults apply to every simulated device. */
Config configFromEnvironment();

/** Fresh devices, flash and counters. Handles opened before go dead. */
void reset (const Config& config);

int deviceCount();
SimDeviceProbe device (int index);

int hidInitCalls();
int hidExitCalls();
int openHandleCount();
/** Calls with a handle that was never opened or is already closed. */
int invalidHandleUses();

/** One line per run of up to 16 consecutive bytes: eight hex digits of address, a space,
        then two hex digits per byte (lower case), e.g. "1fc02ff0 00112233". */
std::string formatDump (const std::map<uint32_t, uint8_t>& bytes);
bool writeDump (const std::map<uint32_t, uint8_t>& bytes, const std::string& path);

/** The memory contents an Intel HEX text describes, in the form of a device's dump. */
std::map<uint32_t, uint8_t> imageMemoryMap (const std::string& hexText);
} // namespace QuellonSim
