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
class SimUnits;

/** A test's view of one simulated device. On the process's bus (SimBus) every
        call takes the bus lock, so a probe may be used while the program's thread talks to the
        device; on units of the test's own, it looks at them as they stand, in the test's thread. */
class SimDeviceProbe
{
public:
    explicit SimDeviceProbe (int deviceIndex) : index (deviceIndex) {}
    SimDeviceProbe (SimUnits& ownUnits, int deviceIndex) : units (&ownUnits), index (deviceIndex) {}

    bool exists() const;
    bool isPresent() const;
    bool isInBootloader() const;
    DeviceMode mode() const;
    uint16_t productId() const;
    /** The hidraw-like path of its current appearance; empty while it is off the bus. */
    std::string path() const;
    /** The serial number it reports in its current mode. */
    std::wstring serialNumber() const;
    /** "<bus name>/<usb port>", as enumeration tells it for its path; the same in
            both modes, and known while it is off the bus too. */
    std::string location() const;
    /** The USB release number it reports in its current mode (0 while it is off the bus). */
    uint16_t releaseNumber() const;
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
    /** Commands with this code written to it in its bootloader, those refused or lost on the way too. */
    int commandsWritten (uint8_t code) const;
    int answersSent (uint8_t code) const;
    int droppedAnswers() const;
    /** Seconds from the first command with one code to the last with another (for benchmarks). */
    double secondsBetween (uint8_t firstCode, uint8_t lastCode) const;
    int programCommandsHandled() const;
    int malformedFrames() const;
    int rejectedCommands() const;
    int enterBootloaderRequests() const;
    int runCommands() const;
    /** Times its cable was pulled (by hand or as configured), not counting its own restarts. */
    int cablePulls() const;
    /** The last write in application mode, report number included. */
    std::vector<uint8_t> lastApplicationWrite() const;
    /** Writes that failed on it: not a whole report, or refused while busy. */
    int writesRejected() const;

    void addFault (const FaultRule& rule);
    /** Grants or denies access to it from now on, as a udev rule would. */
    void setOpens (bool opens);
    /** Pulls the cable: it leaves the bus (and comes back by itself if replugAfterMs is set). */
    void unplug();
    /** Plugs the cable in: a new appearance, with a new path, in the given mode; the flash keeps
            what it held. A device still on the bus is pulled first. */
    void plugIn (bool inBootloader);

private:
    template <typename Result, typename Query>
    Result ask (Result fallback, Query query) const;
    template <typename Change>
    void change (Change change) const;

    SimUnits* units = nullptr; // null: the process's bus
    int index;
};
} // namespace QuellonSim
