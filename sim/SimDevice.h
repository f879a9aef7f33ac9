#pragma once

#include "sim/SimConfig.h"
#include "sim/SimFlash.h"
#include "sim/SimFrameDecoder.h"
#include "sim/SimHexRecord.h"

#include <array>
#include <chrono>
#include <deque>
#include <optional>

namespace QuellonSim
{
/** One simulated Quellon. It does no work of its own between calls: every event carries a
        due time, and the bus brings the device up to date (update) before each look at it. */
class SimDevice
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    static constexpr uint16_t vendorId = 0x04D8, applicationProductId = 0xF0A0, bootloaderProductId = 0xF0A1;
    static constexpr uint8_t enterBootloaderRequest = 0xDD;

    enum class Mode
    {
        application,
        bootloader,
        absent
    };

    SimDevice (const DeviceConfig& deviceConfig, const Config& busConfig, TimePoint now);

    void update (TimePoint now);

    Mode getMode() const noexcept { return mode; }
    bool isPresent() const noexcept { return mode != Mode::absent; }
    uint16_t getProductId() const noexcept;
    /** Changes whenever the device leaves the bus: a handle opened before is dead. */
    uint32_t getGeneration() const noexcept { return generation; }
    const DeviceConfig& getConfig() const noexcept { return config; }

    static constexpr size_t outputReportSize = 64;

    /** What the program passed to hid_write: the report number, then up to 64 bytes. */
    void receiveWrite (const uint8_t* write, size_t length, TimePoint now);

    /** Pops the oldest input report if it is due. */
    bool takeInputReport (TimePoint now, std::vector<uint8_t>& report);

    void addFault (const FaultRule& rule) { config.faults.push_back (rule); }

    const SimFlash& getFlash() const noexcept { return flash; }

    struct Counters
    {
        std::array<int, 256> received {};
        std::array<int, 256> answered {}; // answer reports queued (a duplicated answer counts twice)
        std::array<TimePoint, 256> firstReceivedAt {};
        std::array<TimePoint, 256> lastReceivedAt {};
        int commands = 0;
        int programCommandsHandled = 0;
        int malformedFrames = 0;
        int rejectedCommands = 0; // bad record checksum, bad length or unknown code: no answer
        int droppedAnswers = 0;
        size_t outOfFlashBytes = 0;
        int enterBootloaderRequests = 0;
        int runCommands = 0;
        std::vector<uint8_t> lastApplicationWrite; // as passed to hid_write, report number included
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
        int extraDelayMs = 0;
        std::optional<uint8_t> replyCode;
    };

    void leaveBus (TimePoint now, std::optional<Mode> reappearAs);
    void handleApplicationReport (const uint8_t* report, TimePoint now);
    void handleCommand (const std::vector<uint8_t>& payload, TimePoint now);
    bool programRecords (const std::vector<uint8_t>& payload);
    std::optional<uint16_t> flashCrc (const std::vector<uint8_t>& payload) const;
    AnswerFaults faultsFor (uint8_t code) const;
    void answer (uint8_t commandCode, std::vector<uint8_t> reply, std::chrono::milliseconds work, TimePoint now);
    void queueStrayReports (TimePoint due);

    DeviceConfig config;
    std::chrono::milliseconds latency, eraseTime, programTime, reappearDelay;

    Mode mode;
    uint32_t generation = 0;
    std::optional<Mode> pendingMode;
    TimePoint reappearAt;
    TimePoint busyUntil;
    std::deque<PendingReport> inputReports;

    SimFrameDecoder decoder;
    SimFlash flash;
    uint32_t extendedAddress = 0;
    Counters counters;
};
} // namespace QuellonSim
