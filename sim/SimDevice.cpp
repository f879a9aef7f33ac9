#include "sim/SimDevice.h"
#include "sim/SimFrameCodec.h"

#include <algorithm>

namespace QuellonSim
{
namespace
{
    enum Command : uint8_t
    {
        checkDevice = 1,
        erase = 2,
        program = 3,
        readCrc = 4,
        runApplication = 5
    };

    // readCrc: code, 32-bit address LE, 32-bit length LE, 16 reserved bits.
    // The answer is the code followed by the CRC-16/XMODEM of that flash range, low byte first.
    constexpr size_t readCrcPayloadSize = 11;
    constexpr uint32_t readCrcMaxLength = 0x100000;

    constexpr uint16_t corruptCrcMask = 0xA5A5;

    uint32_t readLittleEndian32 (const uint8_t* bytes)
    {
        return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
    }
} // namespace

SimDevice::SimDevice (const DeviceConfig& deviceConfig, const Config& busConfig, TimePoint now)
    : config (deviceConfig),
      latency (busConfig.latencyMs),
      eraseTime (busConfig.eraseMs),
      programTime (busConfig.programMs),
      reappearDelay (busConfig.reappearMs),
      mode (deviceConfig.startInBootloader ? Mode::bootloader : Mode::application),
      reappearAt (now),
      busyUntil (now)
{
}

uint16_t SimDevice::getProductId() const noexcept
{
    return mode == Mode::bootloader ? bootloaderProductId : applicationProductId;
}

void SimDevice::update (TimePoint now)
{
    if (! pendingMode.has_value() || now < reappearAt)
        return;

    mode = *pendingMode;
    pendingMode.reset();
    busyUntil = now;
    extendedAddress = 0;
}

void SimDevice::leaveBus (TimePoint now, std::optional<Mode> reappearAs)
{
    mode = Mode::absent;
    ++generation;
    pendingMode = reappearAs;
    reappearAt = now + reappearDelay;
    inputReports.clear();
    decoder.reset();
}

void SimDevice::receiveWrite (const uint8_t* write, size_t length, TimePoint now)
{
    // The HID stack pads a short write with zeros up to the report length.
    uint8_t report[outputReportSize] = {};
    std::copy (write + 1, write + std::min (length, outputReportSize + 1), report);

    if (mode == Mode::application)
    {
        counters.lastApplicationWrite.assign (write, write + length);
        handleApplicationReport (report, now);
        return;
    }

    if (mode != Mode::bootloader)
        return;

    auto decoded = decoder.feed (report, sizeof (report));
    counters.malformedFrames += decoded.malformedFrames;

    for (const auto& payload : decoded.payloads)
        if (mode == Mode::bootloader)
            handleCommand (payload, now);
}

void SimDevice::handleApplicationReport (const uint8_t* report, TimePoint now)
{
    if (report[0] != enterBootloaderRequest)
        return;

    ++counters.enterBootloaderRequests;
    leaveBus (now, config.reappearInBootloader ? std::optional<Mode> (Mode::bootloader) : std::nullopt);
}

bool SimDevice::takeInputReport (TimePoint now, std::vector<uint8_t>& report)
{
    if (inputReports.empty() || inputReports.front().due > now)
        return false;

    report = std::move (inputReports.front().bytes);
    inputReports.pop_front();
    return true;
}

void SimDevice::handleCommand (const std::vector<uint8_t>& payload, TimePoint now)
{
    const auto code = payload[0];

    if (code == program && config.unplugAfterProgramCommands >= 0
        && counters.programCommandsHandled >= config.unplugAfterProgramCommands)
    {
        leaveBus (now, std::nullopt);
        return;
    }

    if (counters.received[code]++ == 0)
        counters.firstReceivedAt[code] = now;

    counters.lastReceivedAt[code] = now;
    ++counters.commands;

    switch (code)
    {
        case checkDevice:
            answer (code, { checkDevice, config.versionMajor, config.versionMinor }, {}, now);
            break;

        case erase:
            flash.eraseProgramFlash();
            answer (code, { erase }, eraseTime, now);
            break;

        case program:
            if (! programRecords (payload))
            {
                ++counters.rejectedCommands;
                break;
            }

            ++counters.programCommandsHandled;
            answer (code, { program }, programTime, now);
            break;

        case readCrc:
            if (const auto crc = flashCrc (payload))
                answer (code, { readCrc, (uint8_t) (*crc & 0xff), (uint8_t) (*crc >> 8) }, {}, now);
            else
                ++counters.rejectedCommands;

            break;

        case runApplication:
            ++counters.runCommands;
            leaveBus (now, Mode::application);
            break;

        default:
            ++counters.rejectedCommands;
            break;
    }
}

bool SimDevice::programRecords (const std::vector<uint8_t>& payload)
{
    std::vector<SimHexRecord> records;

    if (! SimHexRecord::parseAll (payload.data() + 1, payload.size() - 1, records))
        return false;

    for (const auto& record : records)
    {
        if (record.type == SimHexRecord::extendedLinearAddress || record.type == SimHexRecord::extendedSegmentAddress)
        {
            if (record.bytes.size() == 2)
                extendedAddress = record.baseAddress();
        }
        else if (record.type == SimHexRecord::data)
        {
            // Linear addressing: a record near the top of a 64 KB segment runs on into the next.
            const auto start = extendedAddress + record.offset;

            for (size_t i = 0; i < record.bytes.size(); ++i)
                if (! flash.program (start + (uint32_t) i, record.bytes[i]))
                    ++counters.outOfFlashBytes;
        }
    }

    return true;
}

std::optional<uint16_t> SimDevice::flashCrc (const std::vector<uint8_t>& payload) const
{
    if (payload.size() != readCrcPayloadSize)
        return std::nullopt;

    const auto address = readLittleEndian32 (payload.data() + 1);
    const auto length = readLittleEndian32 (payload.data() + 5);

    if (length > readCrcMaxLength)
        return std::nullopt;

    std::vector<uint8_t> bytes (length);

    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = flash.read (address + i);

    return SimFrameCodec::crc16 (bytes.data(), bytes.size());
}

SimDevice::AnswerFaults SimDevice::faultsFor (uint8_t code) const
{
    AnswerFaults faults;

    for (const auto& rule : config.faults)
    {
        if (rule.commandCode != 0 && rule.commandCode != code)
            continue;

        const auto count = rule.commandCode == 0 ? counters.commands : counters.received[code];

        if (count != rule.nth)
            continue;

        switch (rule.kind)
        {
            case FaultKind::dropAnswer:
                faults.drop = true;
                break;
            case FaultKind::corruptAnswer:
                faults.corrupt = true;
                break;
            case FaultKind::duplicateAnswer:
                faults.duplicate = true;
                break;
            case FaultKind::delayAnswer:
                faults.extraDelayMs += rule.delayMs;
                break;
            case FaultKind::unknownReplyCode:
                faults.replyCode = rule.replyCode;
                break;
        }
    }

    return faults;
}

void SimDevice::answer (uint8_t commandCode, std::vector<uint8_t> reply, std::chrono::milliseconds work, TimePoint now)
{
    const auto faults = faultsFor (commandCode);

    // One command at a time: a command that arrives while the device is busy waits its turn.
    const auto done = std::max (now, busyUntil) + work + std::chrono::milliseconds (faults.extraDelayMs);
    busyUntil = done;
    const auto due = done + latency;

    if (faults.drop)
    {
        ++counters.droppedAnswers;
        return;
    }

    if (faults.replyCode.has_value())
        reply[0] = *faults.replyCode;

    queueStrayReports (due);

    const auto report = SimFrameCodec::makeInputReport (SimFrameCodec::encode (reply, faults.corrupt ? corruptCrcMask : 0));
    const int copies = faults.duplicate ? 2 : 1;

    for (int i = 0; i < copies; ++i)
        inputReports.push_back ({ due, report });

    counters.answered[commandCode] += copies;
}

void SimDevice::queueStrayReports (TimePoint due)
{
    static const std::string noise = "QUELLON SIM: STRAY INPUT REPORT, NOT A FRAME";

    for (int i = 0; i < config.strayReportsBeforeEachAnswer; ++i)
        inputReports.push_back ({ due, SimFrameCodec::makeInputReport ({ noise.begin(), noise.end() }) });
}
} // namespace QuellonSim
