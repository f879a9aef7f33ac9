/*
 * Gives tests and programs plain functions over the process's one SimBus, which is created on
 * first use. Control and counters are forwarded to that bus, while device() hands out a probe for
 * a single unit. The rest works without the bus: it reads the environment, formats memory maps as
 * dump text, decodes hex images and converts a unit's appearance into the FoundUnit that
 * SimBus::enumerate returns.
 */
#include "sim/QuellonSim.h"
#include "sim/IntelHexImage.h"
#include "sim/SimBus.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace QuellonSim
{
namespace
{
    // Encodes each wchar_t by itself: 0xe9 takes the two-byte branch and becomes c3 a9.
    std::string toUtf8 (const std::wstring& text)
    {
        std::string utf8;

        for (const auto character : text)
        {
            const auto code = (uint32_t) character;

            if (code < 0x80)
            {
                utf8 += (char) code;
            }
            else if (code < 0x800)
            {
                utf8 += (char) (0xc0 | (code >> 6));
                utf8 += (char) (0x80 | (code & 0x3f));
            }
            else if (code < 0x10000)
            {
                utf8 += (char) (0xe0 | (code >> 12));
                utf8 += (char) (0x80 | ((code >> 6) & 0x3f));
                utf8 += (char) (0x80 | (code & 0x3f));
            }
            else
            {
                utf8 += (char) (0xf0 | (code >> 18));
                utf8 += (char) (0x80 | ((code >> 12) & 0x3f));
                utf8 += (char) (0x80 | ((code >> 6) & 0x3f));
                utf8 += (char) (0x80 | (code & 0x3f));
            }
        }

        return utf8;
    }
} // namespace

SimWorldText::Reading worldFromEnvironment()
{
    const char* text = std::getenv ("QUELLON_SIM");
    // An unset variable is passed on as empty text, since a std::string cannot be built from null.
    return SimWorldText::fromText (text != nullptr ? text : "");
}

void reset (const Config& config)
{
    SimBus::getInstance().reset (config);
}

bool saveState()
{
    return SimBus::getInstance().saveState();
}

int deviceCount()
{
    // The callable sees the units as const, so counting cannot change the model.
    return SimBus::getInstance().inspect ([] (const SimUnits& units)
                                          { return units.unitCount(); });
}

SimDeviceProbe device (int index)
{
    return SimDeviceProbe (index);
}

int openHandleCount()
{
    return SimBus::getInstance().inspect ([] (const SimUnits& units)
                                          { return units.countOpenHandles(); });
}

int peakOpenHandleCount()
{
    return SimBus::getInstance().inspect ([] (const SimUnits& units)
                                          { return units.getPeakOpenHandles(); });
}

int invalidHandleUses()
{
    // Counted by the bus, not the units, and set back to zero by reset().
    return SimBus::getInstance().getInvalidHandleUses();
}

std::string formatDump (const std::map<uint32_t, uint8_t>& bytes)
{
    std::string text;
    // Room for the longest field: eight digits, a space and the terminating zero.
    char field[16];
    uint32_t next = 0;
    int onLine = 0;

    for (const auto& [address, value] : bytes)
    {
        // A line ends when full or at a gap. Bytes at 0x10, 0x11 and 0x20 give two lines, the
        // second starting with 00000020. The map's ascending order is what makes comparing with
        // next sufficient.
        if (onLine == 16 || (onLine > 0 && address != next))
        {
            text += '\n';
            onLine = 0;
        }

        if (onLine == 0)
        {
            std::snprintf (field, sizeof (field), "%08x ", (unsigned) address);
            text += field;
        }

        std::snprintf (field, sizeof (field), "%02x", (unsigned) value);
        text += field;
        next = address + 1;
        ++onLine;
    }

    // Ends the last line; an empty map yields empty text, without a newline.
    if (onLine > 0)
        text += '\n';

    return text;
}

bool writeDump (const std::map<uint32_t, uint8_t>& bytes, const std::string& path)
{
    // Binary mode keeps each newline a single byte on every platform, and any earlier content is
    // dropped. If the file cannot be opened, the stream is in a failed state and the result is
    // false.
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file << formatDump (bytes);
    return file.good();
}

std::map<uint32_t, uint8_t> imageMemoryMap (const std::string& hexText)
{
    // The image is a temporary; the map is returned by value and outlives it.
    return IntelHexImage (hexText).memoryMap();
}

FoundUnit foundUnitOf (const SimUnits::Appearance& appearance)
{
    // As enumeration shows it: a unit listed without a path has no location either, as the
    // location is looked up by path.
    const std::string path = appearance.reportsPath ? appearance.path : std::string();
    const std::string location = path.empty() ? std::string() : appearance.location;
    const std::string serialNumber = toUtf8 (appearance.serialNumber), productName = toUtf8 (appearance.productName);

    FoundUnit found;
    // The mode is told from the product ID alone, so a unit listed without a path still shows
    // whether it is in its bootloader.
    found.inBootloader = appearance.productId == SimDevice::bootloaderProductId;
    found.path = path;
    found.serialNumber = serialNumber;
    found.productName = productName;
    found.location = location;
    found.releaseNumber = appearance.releaseNumber;
    return found;
}
} // namespace QuellonSim
