/*
 * Turns the state of the simulated devices into text and back, and moves that text to and from a
 * file. The text is a header line, then for each device a line with its index, mode and flash
 * state, followed by dump lines of its programmed bytes. Order carries meaning: indices count up
 * from 0, and a dump line belongs to the device line last read. One bad line rejects the whole
 * text, so a caller gets either every device or an empty list.
 */
#include "sim/SimStateFile.h"
#include "sim/QuellonSim.h"

#include <fstream>
#include <sstream>

namespace QuellonSim
{
namespace
{
    // The first line must equal this exactly, so changing it makes state files written earlier
    // unreadable.
    const char* const header = "quellon-sim-state 1";

    const char* modeName (DeviceMode mode)
    {
        switch (mode)
        {
            case DeviceMode::application:
                return "application";
            case DeviceMode::bootloader:
                return "bootloader";
            case DeviceMode::absent:
                break;
        }

        return "absent";
    }

    // Compares against modeName, so each spelling exists once; a new mode has to be added to this
    // list as well or it can be written but not read back.
    bool parseMode (const std::string& name, DeviceMode& mode)
    {
        for (auto candidate : { DeviceMode::application, DeviceMode::bootloader, DeviceMode::absent })
        {
            if (name == modeName (candidate))
            {
                mode = candidate;
                return true;
            }
        }

        return false;
    }

    int hexDigit (char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';

        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;

        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;

        return -1;
    }

    // Needs exactly the given number of digits, and running past the end of the text fails like a
    // bad digit. For "1f" the value goes from 1 to 1 * 16 + 15 = 31. Eight digits fill the 32
    // bits.
    bool parseHex (const std::string& text, size_t start, size_t digits, uint32_t& value)
    {
        value = 0;

        for (size_t i = start; i < start + digits; ++i)
        {
            const auto digit = i < text.size() ? hexDigit (text[i]) : -1;

            if (digit < 0)
                return false;

            value = (value << 4) | (uint32_t) digit;
        }

        return true;
    }
} // namespace

std::string SimStateFile::format (const std::vector<Device>& devices)
{
    std::string text = std::string (header) + "\n";

    for (size_t index = 0; index < devices.size(); ++index)
    {
        const auto& device = devices[index];
        text += "device " + std::to_string (index) + " " + modeName (device.mode) + " "
                + (device.programFlashErased ? "erased" : "shipped") + "\n";
        text += formatDump (device.programmedBytes);
    }

    return text;
}

bool SimStateFile::parse (const std::string& text, std::vector<Device>& devices)
{
    devices.clear();
    std::istringstream stream (text);
    std::string line;

    if (! std::getline (stream, line) || line != header)
        return false;

    while (std::getline (stream, line))
    {
        if (line.empty())
            continue;

        bool ok = false;

        if (line.rfind ("device ", 0) == 0)
        {
            const auto index = devices.size();
            // The index is taken before emplace_back grows the list, so the first device line has
            // to say 0 and the second 1.
            ok = parseDeviceLine (line, index, devices.emplace_back());
        }
        else
        {
            ok = ! devices.empty() && parseDumpLine (line, devices.back().programmedBytes);
        }

        if (! ok)
        {
            devices.clear();
            return false;
        }
    }

    return true;
}

bool SimStateFile::parseDeviceLine (const std::string& line, size_t expectedIndex, Device& device)
{
    std::istringstream fields (line);
    std::string word, mode, flash;
    size_t index = 0;

    if (! (fields >> word >> index >> mode >> flash) || index != expectedIndex || ! parseMode (mode, device.mode))
        return false;

    device.programFlashErased = flash == "erased";
    return flash == "erased" || flash == "shipped";
}

bool SimStateFile::parseDumpLine (const std::string& line, std::map<uint32_t, uint8_t>& bytes)
{
    uint32_t address = 0;

    // The shortest line has 11 characters: eight address digits, a space and one byte. "00001000
    // 1f2e" has 13, and the 4 after the space make two bytes, for 0x1000 and 0x1001.
    if (line.size() < 11 || line[8] != ' ' || (line.size() - 9) % 2 != 0 || ! parseHex (line, 0, 8, address))
        return false;

    for (size_t at = 9; at < line.size(); at += 2)
    {
        uint32_t value = 0;

        if (! parseHex (line, at, 2, value))
            return false;

        bytes[address++] = (uint8_t) value;
    }

    return true;
}

bool SimStateFile::read (const std::string& path, std::vector<Device>& devices)
{
    devices.clear();
    std::ifstream file (path, std::ios::binary);

    if (! file)
        return false;

    std::ostringstream text;
    // An empty file gives an empty text, which parse then turns down for lack of a header.
    text << file.rdbuf();
    return parse (text.str(), devices);
}

bool SimStateFile::write (const std::string& path, const std::vector<Device>& devices)
{
    // Binary mode keeps each line end a single "\n" on Windows too; otherwise a file read back in
    // binary would have a "\r" at the end of its header and fail the comparison.
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file << format (devices);
    return file.good();
}
} // namespace QuellonSim
