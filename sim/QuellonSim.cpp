#include "sim/QuellonSim.h"
#include "sim/IntelHexImage.h"
#include "sim/SimBus.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace QuellonSim
{
namespace
{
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

    const char* environment (const std::string& name)
    {
        const char* value = std::getenv (name.c_str());
        return value != nullptr && *value != '\0' ? value : nullptr;
    }

    bool isFlag (const char* value)
    {
        return value != nullptr && std::string (value) != "0";
    }

    bool environmentFlag (const std::string& name)
    {
        return isFlag (environment (name));
    }

    int environmentNumber (const std::string& name, int fallback)
    {
        const auto* value = environment (name);
        return value != nullptr ? std::atoi (value) : fallback;
    }

    /** A unit's settings: QUELLON_SIM_UNIT<index>_<NAME> for that unit alone, otherwise
        QUELLON_SIM_<NAME> for every unit. */
    class UnitEnvironment
    {
    public:
        explicit UnitEnvironment (int unitIndex) : index (unitIndex) {}

        const char* value (const std::string& name) const
        {
            if (const auto* own = environment ("QUELLON_SIM_UNIT" + std::to_string (index) + "_" + name))
                return own;

            return environment ("QUELLON_SIM_" + name);
        }

        bool flag (const std::string& name) const { return isFlag (value (name)); }

        int number (const std::string& name, int fallback) const
        {
            const auto* text = value (name);
            return text != nullptr ? std::atoi (text) : fallback;
        }

    private:
        int index;
    };

    BootloaderSerial parseBootloaderSerial (const char* text)
    {
        const std::string name (text != nullptr ? text : "");
        return name == "none" ? BootloaderSerial::none : name == "other" ? BootloaderSerial::other
                                                                         : BootloaderSerial::sameAsApplication;
    }

    std::vector<std::string> split (const std::string& text, char separator)
    {
        std::vector<std::string> parts;
        std::stringstream stream (text);
        std::string part;

        while (std::getline (stream, part, separator))
            parts.push_back (part);

        return parts;
    }

    bool parseFaultKind (const std::string& name, FaultKind& kind)
    {
        static const std::pair<const char*, FaultKind> kinds[] = { { "drop", FaultKind::dropAnswer },
                                                                   { "corrupt", FaultKind::corruptAnswer },
                                                                   { "duplicate", FaultKind::duplicateAnswer },
                                                                   { "delay", FaultKind::delayAnswer },
                                                                   { "unknown", FaultKind::unknownReplyCode },
                                                                   { "extra", FaultKind::extraReply },
                                                                   { "held", FaultKind::holdUpAnswer },
                                                                   { "refuse", FaultKind::refuseWrite },
                                                                   { "garble", FaultKind::garbleCommand } };

        for (const auto& [candidate, value] : kinds)
        {
            if (name == candidate)
            {
                kind = value;
                return true;
            }
        }

        return false;
    }

    std::vector<FaultRule> parseFaults (const std::string& text)
    {
        std::vector<FaultRule> rules;

        for (const auto& item : split (text, ','))
        {
            const auto fields = split (item, ':');
            FaultRule rule;

            if (fields.size() < 2 || ! parseFaultKind (fields[0], rule.kind))
                continue;

            rule.nth = std::atoi (fields[1].c_str());

            if (fields.size() > 2)
                rule.commandCode = (uint8_t) std::atoi (fields[2].c_str());

            if (fields.size() > 3)
            {
                if (rule.kind == FaultKind::unknownReplyCode || rule.kind == FaultKind::extraReply || rule.kind == FaultKind::refuseWrite
                    || rule.kind == FaultKind::garbleCommand)
                    rule.replyCode = (uint8_t) std::atoi (fields[3].c_str());
                else
                    rule.delayMs = std::atoi (fields[3].c_str());
            }

            rules.push_back (rule);
        }

        return rules;
    }

    DeviceConfig deviceFromEnvironment (int index)
    {
        const UnitEnvironment unit (index);
        DeviceConfig device;
        device.startInBootloader = unit.flag ("START_IN_BOOTLOADER");
        device.reappearInBootloader = ! unit.flag ("NEVER_REAPPEAR");
        device.unplugAfterProgramCommands = unit.number ("UNPLUG_AFTER", -1);
        device.strayReportsBeforeEachAnswer = unit.number ("STRAY_REPORTS", 0);
        device.replugAfterMs = unit.number ("REPLUG_AFTER_MS", -1);
        device.appearAfterMs = unit.number ("APPEAR_AFTER_MS", 0);
        device.openDelayMs = unit.number ("OPEN_DELAY_MS", 0);
        device.accessAfterMs = unit.number ("ACCESS_AFTER_MS", 0);
        device.writeBlockMs = unit.number ("WRITE_BLOCK_MS", 0);
        device.refuseWritesWhileBusy = unit.flag ("REFUSE_WRITES_WHILE_BUSY");
        device.dropCommandsWhileBusy = unit.flag ("DROP_COMMANDS_WHILE_BUSY");
        device.writesFail = unit.flag ("WRITES_FAIL");
        device.opens = ! unit.flag ("ACCESS_DENIED");
        device.reportsLocation = ! unit.flag ("NO_LOCATION");
        device.bootloaderSerial = parseBootloaderSerial (unit.value ("BOOTLOADER_SERIAL"));

        if (const auto* port = unit.value ("USB_PORT"))
            device.usbPort = port;

        if (const auto* faults = unit.value ("FAULTS"))
            device.faults = parseFaults (faults);

        return device;
    }
} // namespace

Config configFromEnvironment()
{
    Config config;
    config.latencyMs = environmentNumber ("QUELLON_SIM_LATENCY_MS", config.latencyMs);
    config.eraseMs = environmentNumber ("QUELLON_SIM_ERASE_MS", config.eraseMs);
    config.programMs = environmentNumber ("QUELLON_SIM_PROGRAM_MS", config.programMs);
    config.reappearMs = environmentNumber ("QUELLON_SIM_REAPPEAR_MS", config.reappearMs);

    if (const auto* dump = environment ("QUELLON_SIM_DUMP"))
        config.dumpPath = dump;

    if (const auto* state = environment ("QUELLON_SIM_STATE"))
        config.statePath = state;

    if (const auto* prefix = environment ("QUELLON_SIM_SERIAL_PREFIX"))
        config.serialPrefix = prefix;

    if (const auto* prefix = environment ("QUELLON_SIM_PATH_PREFIX"))
        config.pathPrefix = prefix;

    if (const auto* bus = environment ("QUELLON_SIM_BUS"))
        config.busName = bus;

    const auto count = environmentFlag ("QUELLON_SIM_NO_DEVICE") ? 0 : environmentNumber ("QUELLON_SIM_DEVICES", 1);
    config.devices.clear();

    for (int index = 0; index < count; ++index)
        config.devices.push_back (deviceFromEnvironment (index));

    return config;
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
    return SimBus::getInstance().getInvalidHandleUses();
}

std::string formatDump (const std::map<uint32_t, uint8_t>& bytes)
{
    std::string text;
    char field[16];
    uint32_t next = 0;
    int onLine = 0;

    for (const auto& [address, value] : bytes)
    {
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

    if (onLine > 0)
        text += '\n';

    return text;
}

bool writeDump (const std::map<uint32_t, uint8_t>& bytes, const std::string& path)
{
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file << formatDump (bytes);
    return file.good();
}

std::map<uint32_t, uint8_t> imageMemoryMap (const std::string& hexText)
{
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
    found.inBootloader = appearance.productId == SimDevice::bootloaderProductId;
    found.path = path;
    found.serialNumber = serialNumber;
    found.productName = productName;
    found.location = location;
    found.releaseNumber = appearance.releaseNumber;
    return found;
}
} // namespace QuellonSim
