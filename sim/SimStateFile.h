#pragma once

#include "sim/SimConfig.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QuellonSim
{
/** The devices' modes and flash contents as text, so that an update cut short in one process
        can be finished by another: see QuellonSim.h for the format. */
class SimStateFile
{
public:
    struct Device
    {
        DeviceMode mode = DeviceMode::application;
        bool programFlashErased = false; // false: unprogrammed program flash still holds the shipped firmware
        std::map<uint32_t, uint8_t> programmedBytes;
    };

    static std::string format (const std::vector<Device>& devices);
    /** False, leaving devices empty, when the text is not a state file. */
    static bool parse (const std::string& text, std::vector<Device>& devices);

    /** False, leaving devices empty, when the file is missing or unreadable. */
    static bool read (const std::string& path, std::vector<Device>& devices);
    static bool write (const std::string& path, const std::vector<Device>& devices);

private:
    static bool parseDeviceLine (const std::string& line, size_t expectedIndex, Device& device);
    static bool parseDumpLine (const std::string& line, std::map<uint32_t, uint8_t>& bytes);
};
} // namespace QuellonSim
