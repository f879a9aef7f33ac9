#pragma once

#include "sim/SimConfig.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QuellonSim
{
/** A test's view of one simulated device. Every call takes the bus lock, so a probe
        may be used while the program's thread talks to the device. */
class SimDeviceProbe
{
public:
    explicit SimDeviceProbe (int deviceIndex) : index (deviceIndex) {}

    bool exists() const;
    bool isPresent() const;
    bool isInBootloader() const;
    uint16_t productId() const;
    int openHandles() const;

    uint8_t flashByte (uint32_t address) const;
    std::map<uint32_t, uint8_t> programmedBytes() const;
    size_t programmedByteCount() const;
    bool writeDump (const std::string& path) const;
    int eraseCount() const;
    size_t norFaultCount() const;
    size_t outOfFlashBytes() const;
    uint32_t extendedAddress() const;

    int commandsReceived() const;
    int commandsReceived (uint8_t code) const;
    int answersSent (uint8_t code) const;
    int droppedAnswers() const;
    /** Seconds from the first command with one code to the last with another (for benchmarks). */
    double secondsBetween (uint8_t firstCode, uint8_t lastCode) const;
    int programCommandsHandled() const;
    int malformedFrames() const;
    int rejectedCommands() const;
    int enterBootloaderRequests() const;
    int runCommands() const;
    /** The last hid_write in application mode, report number included. */
    std::vector<uint8_t> lastApplicationWrite() const;

    void addFault (const FaultRule& rule);

private:
    int index;
};
} // namespace QuellonSim
