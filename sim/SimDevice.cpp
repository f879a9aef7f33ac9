/*
 * Simulates one USB unit with an application and a bootloader mode, driven by the times its
 * callers pass in. A write goes first to fateOfWrite(), which counts it and decides whether it
 * arrives, and if so to receiveWrite(), which decodes it and passes each command to
 * handleCommand(). Commands act on the flash at once; answer() works out when the work would be
 * over and queues the reply with a due time, and takeInputReport() releases it once that has come.
 * leaveBus() and arrive() frame a re-enumeration: queued reports and decoder state end with the
 * old appearance, while flash and counters outlive it.
 */
#include "sim/SimDevice.h"
#include "sim/SimFrameCodec.h"

#include <algorithm>

namespace QuellonSim
{
namespace
{
    // The first payload byte of a command and of its normal answer, and the index into the
    // per-command counters.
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

    std::wstring bootloaderSerialFor (BootloaderSerial kind, const std::wstring& applicationSerial)
    {
        switch (kind)
        {
            case BootloaderSerial::none:
                return {};
            case BootloaderSerial::other:
                return L"QBOOT0001";
            case BootloaderSerial::sameAsApplication:
                break;
        }

        return applicationSerial;
    }

    // Packs two decimal digits into one byte: 42 gives (4 << 4) | 2 = 0x42. Above 99 the tens
    // would no longer be a single digit, hence the cap.
    uint8_t toBcd (uint8_t value)
    {
        value = std::min<uint8_t> (value, 99);
        return (uint8_t) (((value / 10) << 4) | (value % 10));
    }

    // The casts come before the shifts because a uint8_t promotes to signed int, where a high top
    // byte shifted by 24 would reach the sign bit.
    uint32_t readLittleEndian32 (const uint8_t* bytes)
    {
        return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
    }
} // namespace

// applicationSerial must stay declared before bootloaderSerial, which is built from it: members
// initialise in declaration order, not in the order of this list.
SimDevice::SimDevice (int deviceIndex, const DeviceConfig& deviceConfig, const Config& busConfig, TimePoint now)
    : config (deviceConfig),
      latency (busConfig.latencyMs),
      eraseTime (busConfig.eraseMs),
      programTime (busConfig.programMs),
      reappearDelay (busConfig.reappearMs),
      applicationSerial (std::wstring (busConfig.serialPrefix.begin(), busConfig.serialPrefix.end()) + std::to_wstring (1000 + deviceIndex)),
      bootloaderSerial (bootloaderSerialFor (deviceConfig.bootloaderSerial, applicationSerial)),
      usbPort (deviceConfig.usbPort.empty() ? "1-" + std::to_string (deviceIndex + 1) : deviceConfig.usbPort),
      pathPrefix (busConfig.pathPrefix),
      reservedPathNumber (deviceIndex),
      reappearAt (now),
      busyUntil (now)
{
    scheduleArrival (config.startInBootloader ? Mode::bootloader : Mode::application, now);
}

// With absent, pendingMode stays empty, so isArrivalDue() is false whatever reappearAt says. The
// unit is not on the bus until arrive() is called.
void SimDevice::scheduleArrival (Mode arrivalMode, TimePoint now)
{
    pendingMode.reset();

    if (arrivalMode != Mode::absent)
        pendingMode = arrivalMode;

    reappearAt = now + std::chrono::milliseconds (std::max (config.appearAfterMs, 0));
}

void SimDevice::restore (const SimStateFile::Device& saved, TimePoint now)
{
    flash.restore (saved.programFlashErased, saved.programmedBytes);
    scheduleArrival (saved.mode, now);
}

SimStateFile::Device SimDevice::savedState() const
{
    SimStateFile::Device saved;
    // A unit caught between two modes is saved in the one it was heading for, so a restart of the
    // process does not lose it.
    saved.mode = isPresent() ? mode : pendingMode.value_or (Mode::absent);
    saved.programFlashErased = flash.isProgramFlashErased();
    saved.programmedBytes = flash.programmedBytes();
    return saved;
}

uint16_t SimDevice::getProductId() const noexcept
{
    return mode == Mode::bootloader ? bootloaderProductId : applicationProductId;
}

const std::wstring& SimDevice::getSerialNumber() const noexcept
{
    return mode == Mode::bootloader ? bootloaderSerial : applicationSerial;
}

uint16_t SimDevice::getReleaseNumber() const noexcept
{
    if (mode == Mode::bootloader)
        return bootloaderReleaseNumber;

    // Major byte high, minor byte low: version 1.12 reads 0x0112.
    return (uint16_t) ((toBcd (config.versionMajor) << 8) | toBcd (config.versionMinor));
}

std::chrono::milliseconds SimDevice::getWriteBlockTime() const noexcept
{
    return std::chrono::milliseconds (mode == Mode::bootloader ? std::max (config.writeBlockMs, 0) : 0);
}

// Call only when pendingMode is set, as isArrivalDue() checks: it is dereferenced untested.
void SimDevice::arrive (int& nextPathNumber)
{
    mode = *pendingMode;
    pendingMode.reset();
    // Forgets work left from before the unit went away; a unit pulled during an erase would
    // otherwise come back busy.
    busyUntil = reappearAt;
    extendedAddress = 0;

    int number = 0;

    // The reserved number serves one appearance and is then cleared, so later ones draw on the
    // counter shared by the bus.
    if (reservedPathNumber.has_value())
        number = *reservedPathNumber;
    else
        number = nextPathNumber++;

    reservedPathNumber.reset();
    path = pathPrefix + std::to_string (number);
}

// An empty reappearAs means no return is scheduled, and only plugIn() or restore() can then bring
// the unit back. Raising generation is what tells holders of older handles that theirs is dead.
void SimDevice::leaveBus (TimePoint now, std::optional<Mode> reappearAs, std::chrono::milliseconds after)
{
    mode = Mode::absent;
    ++generation;
    path.clear();
    pendingMode = reappearAs;
    reappearAt = now + after;
    inputReports.clear();
    decoder.reset();
}

void SimDevice::unplug (TimePoint now)
{
    ++counters.cablePulls;
    // Zero is a real setting, a return due at once; only a negative value keeps the unit away.
    const auto replug = config.replugAfterMs >= 0 ? std::optional<Mode> (Mode::bootloader) : std::nullopt;
    leaveBus (now, replug, std::chrono::milliseconds (std::max (config.replugAfterMs, 0)));
}

void SimDevice::plugIn (Mode newMode, TimePoint now, int& nextPathNumber)
{
    // Still on the bus, it is pulled first: that is a pulled cable too.
    if (isPresent())
    {
        ++counters.cablePulls;
        leaveBus (now, std::nullopt, {});
    }

    // Arrives within this call, so appearAfterMs does not delay it.
    pendingMode = newMode;
    reappearAt = now;
    arrive (nextPathNumber);
}

void SimDevice::receiveWrite (const uint8_t* write, TimePoint now)
{
    const auto* report = write + 1;

    if (mode == Mode::application)
    {
        counters.lastApplicationWrite.assign (write, write + writeLength);
        handleApplicationReport (report, now);
        return;
    }

    if (mode != Mode::bootloader)
        return;

    auto decoded = decoder.feed (report, outputReportSize);
    counters.malformedFrames += decoded.malformedFrames;

    // One report can yield several commands. The mode is tested for each because an earlier one
    // may have taken the unit off the bus, by running the application or by the configured
    // unplugging, and the rest must then be ignored.
    for (const auto& payload : decoded.payloads)
    {
        if (config.dropCommandsWhileBusy && isBusy (now))
            ++counters.commandsDroppedWhileBusy;
        else if (mode == Mode::bootloader)
            handleCommand (payload, now);
    }
}

// Call once per write, before receiveWrite(), since it advances the counters that noise rules
// compare with nth. It reads up to write[3], so the write must be whole.
SimDevice::WriteFate SimDevice::fateOfWrite (const uint8_t* write, TimePoint now)
{
    // The command a report carries, when a frame begins it: report number, SOH, the code (escaped when a control byte).
    const bool carriesCommand = mode == Mode::bootloader && write[1] == SimFrameCodec::soh;
    const auto code = write[2] == SimFrameCodec::dle ? write[3] : write[2];

    if (carriesCommand)
    {
        ++counters.written[code];
        ++counters.commandsWritten;
    }

    // Comes after the counting: if the second command is refused here, a noise rule with nth 2 has
    // missed its turn and does not move on to the third.
    if (refusesWrites (now))
        return WriteFate::refused;

    const auto* rule = carriesCommand ? noiseFor (code) : nullptr;

    if (rule == nullptr)
        return WriteFate::received;

    const bool garbled = rule->kind == FaultKind::garbleCommand;

    // Queued directly rather than through answer(), so it neither makes the unit busy nor adds
    // latency or counts as an answer.
    if (rule->replyCode != 0)
        queueFrame ({ rule->replyCode }, now + std::chrono::milliseconds (rule->delayMs), garbled ? corruptCrcMask : 0);

    return garbled ? WriteFate::lost : WriteFate::refused;
}

// The first matching rule in configuration order wins, unlike faultsFor(), which combines all that
// match.
const FaultRule* SimDevice::noiseFor (uint8_t code) const
{
    for (const auto& rule : config.faults)
    {
        const bool noise = rule.kind == FaultKind::refuseWrite || rule.kind == FaultKind::garbleCommand;
        const auto count = rule.commandCode == 0 ? counters.commandsWritten : counters.written[code];

        if (noise && (rule.commandCode == 0 || rule.commandCode == code) && count == rule.nth)
            return &rule;
    }

    return nullptr;
}

// Only the first byte is looked at. The request gets no reply: the unit leaves the bus at once
// and, if configured to, returns as a bootloader after reappearDelay.
void SimDevice::handleApplicationReport (const uint8_t* report, TimePoint now)
{
    if (report[0] != enterBootloaderRequest)
        return;

    ++counters.enterBootloaderRequests;
    leaveBus (now, config.reappearInBootloader ? std::optional<Mode> (Mode::bootloader) : std::nullopt, reappearDelay);
}

// The queue is kept sorted by due time, so if the front is not due, nothing behind it is. On
// false, report is left untouched.
bool SimDevice::takeInputReport (TimePoint now, std::vector<uint8_t>& report)
{
    if (inputReports.empty() || inputReports.front().due > now)
        return false;

    report = std::move (inputReports.front().bytes);
    inputReports.pop_front();
    return true;
}

std::optional<SimDevice::TimePoint> SimDevice::nextReportDue() const
{
    if (inputReports.empty())
        return std::nullopt;

    return inputReports.front().due;
}

// Gives a caller the time to wait until. Events already due are left out, since returning one
// would make that wait end immediately, over and over.
std::optional<SimDevice::TimePoint> SimDevice::nextChange (TimePoint now) const
{
    std::optional<TimePoint> next;
    const auto consider = [&] (TimePoint at)
    {
        if (! next.has_value() || at < *next)
            next = at;
    };

    if (pendingMode.has_value() && reappearAt > now)
        consider (reappearAt);

    // Sorted by due time, so the first report still in the future is the earliest one.
    for (const auto& report : inputReports)
        if (report.due > now)
        {
            consider (report.due);
            break;
        }

    if (isBusy (now))
        consider (busyUntil);

    if (deafUntil > now)
        consider (deafUntil);

    return next;
}

// With eraseTime 1000 and deafEraseMs 3000, the first erase takes 3000 ms and later ones 1000.
// With deafEraseMs 500 the unit is deaf for 500 ms, but the erase still takes 1000.
std::chrono::milliseconds SimDevice::firstEraseDeafness (TimePoint now)
{
    if (config.deafEraseMs <= 0 || deafEraseDone)
        return eraseTime;

    // Once: a unit that erases for that long reads nothing meanwhile.
    deafEraseDone = true;
    const auto deafness = std::chrono::milliseconds (config.deafEraseMs);
    deafUntil = now + deafness;
    return std::max (eraseTime, deafness);
}

// With unplugAfterProgramCommands at 3, the fourth program command finds three handled and pulls
// the cable. Rejected ones do not add to that count.
bool SimDevice::cableIsPulledNow()
{
    if (cablePulled || config.unplugAfterProgramCommands < 0
        || counters.programCommandsHandled < config.unplugAfterProgramCommands)
        return false;

    cablePulled = true; // once: after a re-plug the update may go on
    return true;
}

// The payload must hold at least the code byte. The cable test precedes all counting, so the
// command that finds the unit unplugged is not recorded as received.
void SimDevice::handleCommand (const std::vector<uint8_t>& payload, TimePoint now)
{
    const auto code = payload[0];

    if (code == program && cableIsPulledNow())
    {
        unplug (now);
        return;
    }

    // Counted before the switch because answer() consults faultsFor(), which expects the current
    // command to be included: the first one must see 1 to match nth 1.
    if (counters.received[code]++ == 0)
        counters.firstReceivedAt[code] = now;

    counters.lastReceivedAt[code] = now;
    ++counters.commands;

    switch (code)
    {
        case checkDevice:
            answer (code, { checkDevice, config.versionMajor, config.versionMinor }, {}, now);
            break;

        // The flash is blank from this moment, although the unit stays busy and the answer waits
        // until the erase time has passed.
        case erase:
            flash.eraseProgramFlash();
            answer (code, { erase }, firstEraseDeafness (now), now);
            break;

        case program:
            // A rejected command sends nothing and takes no time, so the host sees only silence.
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
            // No answer is queued, as leaveBus() would clear it anyway.
            leaveBus (now, Mode::application, reappearDelay);
            break;

        default:
            ++counters.rejectedCommands;
            break;
    }
}

// Parses every record before programming any, so one bad record rejects the command with the flash
// unchanged.
bool SimDevice::programRecords (const std::vector<uint8_t>& payload)
{
    std::vector<SimHexRecord> records;

    if (! SimHexRecord::parseAll (payload.data() + 1, payload.size() - 1, records))
        return false;

    for (const auto& record : records)
    {
        if (record.type == SimHexRecord::extendedLinearAddress || record.type == SimHexRecord::extendedSegmentAddress)
        {
            // Kept in a member, so data records in later commands still use it until another
            // address record or a new arrival replaces it.
            if (record.bytes.size() == 2)
                extendedAddress = record.baseAddress();
        }
        else if (record.type == SimHexRecord::data)
        {
            // Linear addressing: a record near the top of a 64 KB segment runs on into the next.
            const auto start = extendedAddress + record.offset;

            // From base 0x10000 and offset 0xFFFE, four bytes go to 0x1FFFE through 0x20001. Bytes
            // the flash does not accept are counted, yet the command still succeeds.
            for (size_t i = 0; i < record.bytes.size(); ++i)
                if (! flash.program (start + (uint32_t) i, record.bytes[i]))
                    ++counters.outOfFlashBytes;
        }
    }

    return true;
}

std::optional<uint16_t> SimDevice::flashCrc (const std::vector<uint8_t>& payload) const
{
    // The exact size, 1 + 4 + 4 + 2, also guarantees that both 32-bit reads below stay inside the
    // payload.
    if (payload.size() != readCrcPayloadSize)
        return std::nullopt;

    const auto address = readLittleEndian32 (payload.data() + 1);
    const auto length = readLittleEndian32 (payload.data() + 5);

    // Tested before the buffer is allocated, since the length comes from the host and could ask
    // for up to 4 GiB.
    if (length > readCrcMaxLength)
        return std::nullopt;

    std::vector<uint8_t> bytes (length);

    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = flash.read (address + i);

    return SimFrameCodec::crc16 (bytes.data(), bytes.size());
}

// Matching rules add up: delays are summed, and for reply codes the last rule wins. A rule fires
// only when the count equals nth, whereas silentAfterCommands holds from then on: at 2, commands
// one and two are answered and the third onwards are not.
SimDevice::AnswerFaults SimDevice::faultsFor (uint8_t code) const
{
    AnswerFaults faults;
    // A unit that has hung takes every command and answers none.
    faults.drop = config.silentAfterCommands >= 0 && counters.commands > config.silentAfterCommands;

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
            case FaultKind::extraReply:
                faults.extraReplyCode = rule.replyCode;
                break;
            case FaultKind::holdUpAnswer:
                faults.heldUpMs += rule.delayMs;
                break;
            case FaultKind::refuseWrite:
            case FaultKind::garbleCommand:
                break; // the command never arrived: see fateOfWrite()
        }
    }

    return faults;
}

// With 1 ms latency, an erase of 1000 ms received at 0 is done at 1000 and answered at 1001. A
// checkDevice received at 200 starts only at 1000 and, needing no time, is due at 1001 too, behind
// the erase's answer.
void SimDevice::answer (uint8_t commandCode, std::vector<uint8_t> reply, std::chrono::milliseconds work, TimePoint now)
{
    const auto faults = faultsFor (commandCode);

    // One command at a time: a command that arrives while the device is busy waits its turn.
    const auto done = std::max (now, busyUntil) + work + std::chrono::milliseconds (faults.extraDelayMs);
    // Set before the drop test, because a command whose answer is lost still occupies the unit.
    // heldUpMs is left out, as it delays only the answer's delivery.
    busyUntil = done;
    const auto due = done + latency + std::chrono::milliseconds (faults.heldUpMs);

    // Strays, extra reply and answer share one due time, so the order of these calls is the order
    // in which the host reads them.
    if (! faults.drop)
        queueStrayReports (due);

    // A stray reply is not the answer: it goes out even when the answer is lost.
    if (faults.extraReplyCode.has_value())
        queueFrame ({ *faults.extraReplyCode }, due);

    if (faults.drop)
    {
        ++counters.droppedAnswers;
        return;
    }

    // Only the code changes; the other reply bytes stay, and the answer is still counted under the
    // command's own code.
    if (faults.replyCode.has_value())
        reply[0] = *faults.replyCode;

    const int copies = faults.duplicate ? 2 : 1;

    for (int i = 0; i < copies; ++i)
        queueFrame (reply, due, faults.corrupt ? corruptCrcMask : 0);

    counters.answered[commandCode] += copies;
}

void SimDevice::queueFrame (const std::vector<uint8_t>& payload, TimePoint due, uint16_t crcXor)
{
    queueReport (due, SimFrameCodec::makeInputReport (SimFrameCodec::encode (payload, crcXor)));
}

// upper_bound places a report behind those with the same due time, which keeps the calling order
// that answer() relies on; lower_bound would reverse it.
void SimDevice::queueReport (TimePoint due, std::vector<uint8_t> bytes)
{
    // In the order they are sent: a frame sent late does not hold back the ones sent before it.
    const auto later = std::upper_bound (inputReports.begin(), inputReports.end(), due, [] (TimePoint time, const PendingReport& report)
                                         { return time < report.due; });
    inputReports.insert (later, { due, std::move (bytes) });
}

void SimDevice::queueStrayReports (TimePoint due)
{
    static const std::string noise = "QUELLON SIM: STRAY INPUT REPORT, NOT A FRAME";

    for (int i = 0; i < config.strayReportsBeforeEachAnswer; ++i)
        queueReport (due, SimFrameCodec::makeInputReport ({ noise.begin(), noise.end() }));
}
} // namespace QuellonSim
