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
    const char* environment (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr && *value != '\0' ? value : nullptr;
    }

    bool environmentFlag (const char* name)
    {
        const auto* value = environment (name);
        return value != nullptr && std::string (value) != "0";
    }

    int environmentNumber (const char* name, int fallback)
    {
        const auto* value = environment (name);
        return value != nullptr ? std::atoi (value) : fallback;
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
                                                                   { "extra", FaultKind::extraReply } };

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
                if (rule.kind == FaultKind::unknownReplyCode || rule.kind == FaultKind::extraReply)
                    rule.replyCode = (uint8_t) std::atoi (fields[3].c_str());
                else
                    rule.delayMs = std::atoi (fields[3].c_str());
            }

            rules.push_back (rule);
        }

        return rules;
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

    DeviceConfig device;
    device.startInBootloader = environmentFlag ("QUELLON_SIM_START_IN_BOOTLOADER");
    device.reappearInBootloader = ! environmentFlag ("QUELLON_SIM_NEVER_REAPPEAR");
    device.unplugAfterProgramCommands = environmentNumber ("QUELLON_SIM_UNPLUG_AFTER", -1);
    device.strayReportsBeforeEachAnswer = environmentNumber ("QUELLON_SIM_STRAY_REPORTS", 0);
    device.replugAfterMs = environmentNumber ("QUELLON_SIM_REPLUG_AFTER_MS", -1);
    device.appearAfterMs = environmentNumber ("QUELLON_SIM_APPEAR_AFTER_MS", 0);
    device.openDelayMs = environmentNumber ("QUELLON_SIM_OPEN_DELAY_MS", 0);
    device.writeBlockMs = environmentNumber ("QUELLON_SIM_WRITE_BLOCK_MS", 0);
    device.refuseWritesWhileBusy = environmentFlag ("QUELLON_SIM_REFUSE_WRITES_WHILE_BUSY");
    device.writesFail = environmentFlag ("QUELLON_SIM_WRITES_FAIL");
    device.opens = ! environmentFlag ("QUELLON_SIM_ACCESS_DENIED");

    if (const auto* faults = environment ("QUELLON_SIM_FAULTS"))
        device.faults = parseFaults (faults);

    const auto count = environmentFlag ("QUELLON_SIM_NO_DEVICE") ? 0 : environmentNumber ("QUELLON_SIM_DEVICES", 1);
    config.devices.assign ((size_t) std::max (count, 0), device);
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
    auto& bus = SimBus::getInstance();
    const auto lock = bus.lock();
    return bus.getDeviceCount();
}

SimDeviceProbe device (int index)
{
    return SimDeviceProbe (index);
}

int hidInitCalls()
{
    auto& bus = SimBus::getInstance();
    const auto lock = bus.lock();
    return bus.getInitCalls();
}

int hidExitCalls()
{
    auto& bus = SimBus::getInstance();
    const auto lock = bus.lock();
    return bus.getExitCalls();
}

int openHandleCount()
{
    auto& bus = SimBus::getInstance();
    const auto lock = bus.lock();
    return bus.countOpenHandles();
}

int peakOpenHandleCount()
{
    auto& bus = SimBus::getInstance();
    const auto lock = bus.lock();
    return bus.getPeakOpenHandles();
}

int invalidHandleUses()
{
    auto& bus = SimBus::getInstance();
    const auto lock = bus.lock();
    return bus.getInvalidHandleUses();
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
} // namespace QuellonSim
