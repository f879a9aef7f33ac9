#pragma once

#include "sim/SimConfig.h"
#include "sim/SimDevice.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QuellonSim
{
/** The simulated Quellons on one bus, and what a host does with them: it lists their
        appearances, opens one under its path, writes to it, reads from it, closes it. It also
        holds what happens to them from outside (a cable pulled or plugged in, access granted)
        and their state file.

        It has no clock: every call carries the time it happens at, counted from the model's
        start, and the model brings itself up to that moment first (arrivals take their paths in
        the order they happen). Nothing in it waits. A write or an open that takes time comes in
        two halves, its start and its end, so that whoever runs the clock lets that time pass as
        it wants: in one go in virtual time (write(), open()), or waiting in real time while
        other threads go on (beginWrite() and finishWrite()). It is used from one thread at a time. */
class SimUnits
{
public:
    /** Since the model's start. */
    using Time = std::chrono::steady_clock::duration;
    /** An open handle, good for the appearance it was opened on; never reused. */
    using HandleId = int;

    /** A unit on the bus, as enumeration shows it. */
    struct Appearance
    {
        int unitIndex = 0;
        std::string path;
        bool reportsPath = true; // false: enumeration shows no path, though the unit opens under it
        uint16_t productId = 0, releaseNumber = 0;
        std::wstring serialNumber, productName;
        std::string location; // "<bus name>/<usb port>"; empty where it cannot be told
        bool opens = false; // an open now would be let through
    };

    using OpenRefusal = QuellonSim::OpenRefusal;

    /** An open under way: what it opens, and when it is done. */
    struct Opening
    {
        std::optional<OpenRefusal> refused;
        int unitIndex = -1;
        uint64_t epoch = 0;
        uint32_t generation = 0;
        Time doneAt {};
    };

    struct OpenOutcome
    {
        std::optional<HandleId> handle;
        OpenRefusal refusal = OpenRefusal::noSuchFile; // when there is no handle
        Time took {};
    };

    enum class WriteResult
    {
        taken, // the unit has the report
        closedHandle,
        notConnected, // its unit left the bus
        notWholeReport, // anything but report number and a whole output report: the unit drops it
        timedOut, // the unit refuses it (busy, or its endpoint stalled)
        failed // the unit refuses it, and the system says why in its own words (systemWordsOfAFailure)
    };

    /** How long hidraw waits for a unit to take a report, and hidapi's Windows write (lateWrites). */
    static constexpr std::chrono::milliseconds hidrawWriteWait { 5000 }, windowsWriteWait { 1000 };

    /** A write under way: its result so far, and when it is done (when it returns, for one
        that is not taken: a timed-out write waited first). */
    struct Writing
    {
        WriteResult result = WriteResult::taken;
        Time doneAt {};
    };

    struct WriteOutcome
    {
        WriteResult result = WriteResult::taken;
        Time took {};
    };

    enum class ReadResult
    {
        report,
        nothingDue,
        closedHandle,
        notConnected
    };

    /** The units of the configuration (or of its state file), due on the bus from now on. */
    SimUnits (const Config& config, Time now);

    /** Fresh units, flash and counters (or those of the state file); handles opened before go dead. */
    void reset (const Config& config, Time now);
    /** Brings every unit up to this moment (never back). */
    void advanceTo (Time now);
    /** The latest moment the model has been brought to. */
    Time getTime() const noexcept { return steppedTo; }
    /** The earliest moment after the latest one at which a unit changes by itself: it arrives,
        an answer falls due, a command is done. Nothing while nothing is pending. */
    std::optional<Time> nextEventTime() const;

    std::vector<Appearance> enumerate (Time now);
    /** How a unit on the bus shows itself. */
    Appearance appearanceOf (int unitIndex, Time now) const;
    /** The unit whose current appearance has this path; -1 when none has. */
    int unitAt (const std::string& path, Time now);
    /** "<bus name>/<usb port>" of the unit under this path; empty when none is, or it cannot be told. */
    std::string locationOf (const std::string& path, Time now);
    /** The same for a unit, whether or not it is on the bus. */
    std::string locationOfUnit (int unitIndex) const;

    Opening beginOpen (const std::string& path, Time now);
    /** False once the unit being opened has left the bus (or the bus was reset). */
    bool isStillThere (const Opening& opening) const;
    OpenOutcome finishOpen (const Opening& opening, Time now);
    /** beginOpen, and finishOpen once it is done: for one thread that can let the time pass at once. */
    OpenOutcome open (const std::string& path, Time now);
    void close (HandleId handle);

    /** A whole write as the host passes it: the report number, then the 64-byte report. */
    Writing beginWrite (HandleId handle, const uint8_t* data, size_t length, Time now);
    WriteOutcome finishWrite (HandleId handle, const uint8_t* data, Time now);
    /** beginWrite, and finishWrite once it is done. */
    WriteOutcome write (HandleId handle, const uint8_t* data, size_t length, Time now);

    /** The oldest input report due on the handle's unit, into report. */
    ReadResult read (HandleId handle, Time now, std::vector<uint8_t>& report);
    /** Reads and drops every report due now; false when the handle cannot be read. */
    bool discardInput (HandleId handle, Time now);
    /** When the next report for the handle's unit is due, due or not yet, or a write left
        pending on the handle reaches the unit (which may bring one). */
    std::optional<Time> nextReportDue (HandleId handle) const;

    bool isOpen (HandleId handle) const;
    /** Open, and its unit still on the bus in the appearance it was opened on. */
    bool isConnected (HandleId handle) const;
    int unitOf (HandleId handle) const;
    int countOpenHandles (int unitIndex) const;
    int countOpenHandles() const;
    /** The most handles open at once since reset. */
    int getPeakOpenHandles() const noexcept { return peakOpenHandles; }

    /** Units ever on the bus since reset, those removed included: the next one added takes this number. */
    int unitCount() const noexcept { return (int) units.size(); }
    const SimDevice* findUnit (int unitIndex) const;
    SimDevice* findUnit (int unitIndex);

    /** The cable is pulled: it leaves the bus (and comes back by itself if replugAfterMs is set). */
    void unplug (int unitIndex, Time now);
    /** The cable is plugged in: a new appearance in that mode; a unit still on the bus is pulled first. */
    void plugIn (int unitIndex, bool inBootloader, Time now);
    /** Access granted or refused (as the unit's openRefusal says) from now on, as a udev rule would. */
    void setOpens (int unitIndex, bool opens, Time now);
    /** A new unit, numbered next, due on the bus as its settings say from now on; its number. */
    int addUnit (const DeviceConfig& unitConfig, Time now);
    /** Taken away for good: off the bus, its flash written to its dump file (when one is
        configured), then forgotten, so that a bench running for hours holds only the units on it. */
    void removeUnit (int unitIndex, Time now);

    /** Writes the state file now; false when none is configured or it fails. */
    bool saveState() const;
    /** Writes each unit's programmed bytes to the dump path, when one is configured. */
    void writeDumps() const;

private:
    /** A write the system said had timed out, still on its way (lateWrites). */
    struct PendingWrite
    {
        std::vector<uint8_t> bytes;
        Time doneAt {};
    };

    struct Handle
    {
        int unitIndex = 0;
        uint64_t epoch = 0;
        uint32_t generation = 0;
        std::vector<PendingWrite> pending; // in the order written; empty, it costs nothing
    };

    static SimDevice::TimePoint at (Time time) { return SimDevice::TimePoint (time); }

    void createUnits (Time now);
    /** The writes left pending that the units have taken by now, each at its own moment. */
    void deliverPendingWrites (Time now);
    std::optional<Time> nextPendingWrite (const Handle& handle) const;
    template <typename Match>
    int findPresentUnit (Match match) const;
    bool opensNow (const SimDevice& unit, Time now) const;
    std::string dumpPathOf (size_t unitIndex) const;
    SimDevice* connectedUnit (HandleId handle);
    const Handle* findHandle (HandleId handle) const;

    Config config;
    std::vector<std::unique_ptr<SimDevice>> units; // null: removed
    std::map<HandleId, Handle> handles; // the open ones: a day of opens leaves nothing behind
    HandleId nextHandle = 0; // never reused, so a closed handle never names a newer one
    uint64_t epoch = 0;
    int nextPathNumber = 0;
    int peakOpenHandles = 0;
    Time steppedTo {};
};
} // namespace QuellonSim
