#pragma once

#include "core/QuellonReports.h"
#include "sim/SimConfig.h"
#include "sim/SimFlash.h"
#include "sim/SimFrameDecoder.h"
#include "sim/SimHexRecord.h"
#include "sim/SimStateFile.h"

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace QuellonSim
{
/** One simulated Quellon. It does no work of its own between calls: every event carries a
        due time, and whoever holds it (SimUnits, the gadget) brings it up to date (arrive)
        before each look at it. */
class SimDevice
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Mode = DeviceMode;

    static constexpr uint16_t vendorId = 0x04D8, applicationProductId = 0xF0A0, bootloaderProductId = 0xF0A1;
    static constexpr uint8_t enterBootloaderRequest = QuellonReports::enterBootloaderRequest;
    static constexpr uint16_t bootloaderReleaseNumber = 0x0100;
    /** What a write must be given: the report number, then a whole output report. */
    static constexpr size_t writeLength = QuellonReports::outputReportLength;
    static constexpr size_t outputReportSize = writeLength - 1;

    /** Due on the bus in its configured mode, appearAfterMs after now. */
    SimDevice (int deviceIndex, const DeviceConfig& deviceConfig, const Config& busConfig, TimePoint now);

    /** Replaces the mode it is due to arrive in (absent: it stays away) and the flash contents. */
    void restore (const SimStateFile::Device& saved, TimePoint now);
    /** The mode it is in, or is about to come back in when it is re-enumerating. */
    SimStateFile::Device savedState() const;

    /** Its first appearance takes this path number instead of its index's: a unit added to a
            bus whose numbers its index may already have been given. */
    void reservePathNumber (int number) { reservedPathNumber = number; }

    bool isArrivalDue (TimePoint now) const noexcept { return pendingMode.has_value() && now >= reappearAt; }
    TimePoint getArrivalTime() const noexcept { return reappearAt; }
    /** Comes onto the bus, as a new hidraw node: its first appearance since reset takes the
            number of its index, every later one the bus's next number. */
    void arrive (int& nextPathNumber);

    /** The cable is pulled: off the bus, back in its bootloader replugAfterMs later when that is set. */
    void unplug (TimePoint now);
    /** The cable is plugged in (again): a new appearance in the given mode, with the flash as it was. */
    void plugIn (Mode newMode, TimePoint now, int& nextPathNumber);

    Mode getMode() const noexcept { return mode; }
    bool isPresent() const noexcept { return mode != Mode::absent; }
    uint16_t getProductId() const noexcept;
    /** Changes whenever the device leaves the bus: a handle opened before is dead. */
    uint32_t getGeneration() const noexcept { return generation; }
    const DeviceConfig& getConfig() const noexcept { return config; }
    /** Empty while it is off the bus. */
    const std::string& getPath() const noexcept { return path; }
    /** The one of its current mode (the application's while it is off the bus). */
    const std::wstring& getSerialNumber() const noexcept;
    /** The USB release number (bcdDevice) of its current mode. */
    uint16_t getReleaseNumber() const noexcept;
    /** The port it is plugged into, whatever its mode: "1-1" for the first unit unless configured. */
    const std::string& getUsbPort() const noexcept { return usbPort; }

    void setOpens (bool opens) { config.opens = opens; }
    void addFault (const FaultRule& rule) { config.faults.push_back (rule); }

    bool isBusy (TimePoint now) const noexcept { return mode == Mode::bootloader && now < busyUntil; }
    bool refusesWrites (TimePoint now) const noexcept { return config.writesFail || (config.refuseWritesWhileBusy && isBusy (now)); }
    enum class WriteFate
    {
        received, // pass it to receiveWrite()
        refused, // the write fails, and the report is lost
        lost // the write goes out whole, and the report is lost
    };

    /** What becomes of this whole write (report number first): refused as refusesWrites()
        says, or as a fault on the command it carries says, the command counted here as written. */
    WriteFate fateOfWrite (const uint8_t* write, TimePoint now);
    std::chrono::milliseconds getWriteBlockTime() const noexcept;
    /** Until when it reads no report (deafEraseMs): a write waits at least that long. */
    TimePoint getDeafUntil() const noexcept { return deafUntil; }
    void countRejectedWrite() { ++counters.writesRejected; }

    /** A whole write as the host passes it: the report number, then the 64-byte report. */
    void receiveWrite (const uint8_t* write, TimePoint now);

    /** Pops the oldest input report if it is due. */
    bool takeInputReport (TimePoint now, std::vector<uint8_t>& report);
    std::optional<TimePoint> nextReportDue() const;
    /** The first moment after now (never now itself) at which it changes by itself: it arrives, an answer
        becomes due, or the command it is carrying out is done. */
    std::optional<TimePoint> nextChange (TimePoint now) const;

    const SimFlash& getFlash() const noexcept { return flash; }

    struct Counters
    {
        std::array<int, 256> received {};
        std::array<int, 256> written {}; // writes carrying the command in bootloader mode, refused ones included
        int commandsWritten = 0;
        std::array<int, 256> answered {}; // answer reports queued (a duplicated answer counts twice)
        std::array<TimePoint, 256> firstReceivedAt {};
        std::array<TimePoint, 256> lastReceivedAt {};
        int commands = 0;
        int programCommandsHandled = 0;
        int malformedFrames = 0;
        int rejectedCommands = 0; // bad record checksum, bad length or unknown code: no answer
        int droppedAnswers = 0;
        int writesRejected = 0; // writes that failed: not a whole report, or refused while busy
        int commandsDroppedWhileBusy = 0;
        size_t outOfFlashBytes = 0;
        int enterBootloaderRequests = 0;
        int runCommands = 0;
        int cablePulls = 0; // times it was pulled off the bus, not by a restart of its own
        std::vector<uint8_t> lastApplicationWrite; // as the host wrote it, report number included
    };

    const Counters& getCounters() const noexcept { return counters; }
    uint32_t getExtendedAddress() const noexcept { return extendedAddress; }

private:
    struct PendingReport
    {
        TimePoint due;
        std::vector<uint8_t> bytes;
    };

    struct AnswerFaults
    {
        bool drop = false, corrupt = false, duplicate = false;
        int extraDelayMs = 0, heldUpMs = 0;
        std::optional<uint8_t> replyCode, extraReplyCode;
    };

    void scheduleArrival (Mode arrivalMode, TimePoint now);
    void leaveBus (TimePoint now, std::optional<Mode> reappearAs, std::chrono::milliseconds after);
    void handleApplicationReport (const uint8_t* report, TimePoint now);
    void handleCommand (const std::vector<uint8_t>& payload, TimePoint now);
    bool cableIsPulledNow();
    /** How long the erase begun now takes: deafEraseMs for the first one, which starts the deafness. */
    std::chrono::milliseconds firstEraseDeafness (TimePoint now);
    bool programRecords (const std::vector<uint8_t>& payload);
    std::optional<uint16_t> flashCrc (const std::vector<uint8_t>& payload) const;
    AnswerFaults faultsFor (uint8_t code) const;
    /** The rule for noise on the cable that applies to the command just written, if any. */
    const FaultRule* noiseFor (uint8_t code) const;
    void answer (uint8_t commandCode, std::vector<uint8_t> reply, std::chrono::milliseconds work, TimePoint now);
    void queueStrayReports (TimePoint due);
    void queueFrame (const std::vector<uint8_t>& payload, TimePoint due, uint16_t crcXor = 0);
    void queueReport (TimePoint due, std::vector<uint8_t> bytes);

    DeviceConfig config;
    std::chrono::milliseconds latency, eraseTime, programTime, reappearDelay;
    const std::wstring applicationSerial, bootloaderSerial;
    const std::string usbPort;

    Mode mode = Mode::absent;
    uint32_t generation = 0;
    std::string path;
    const std::string pathPrefix;
    std::optional<int> reservedPathNumber;
    std::optional<Mode> pendingMode;
    TimePoint reappearAt;
    TimePoint busyUntil;
    TimePoint deafUntil;
    bool deafEraseDone = false;
    bool cablePulled = false;
    std::deque<PendingReport> inputReports;

    SimFrameDecoder decoder;
    SimFlash flash;
    uint32_t extendedAddress = 0;
    Counters counters;
};
} // namespace QuellonSim
