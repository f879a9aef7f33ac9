#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

/**
    A dealer's day on the simulated bus: quellon-update-demo --watch --record serves a bench of
    ports while this driver plugs units into them at random, each with a serial number of its
    own, takes each away once it is back in its new firmware (or once the watch has given up
    on it) and plugs the next one in where it was. The units answer at once, so a day takes
    minutes.

    The watch's bus follows the driver through its control file (QuellonSim's control=FILE):
    each unit is added with its own faults, pulled, re-seated or removed by a line; a removed
    unit's flash comes back in its dump file. The driver learns what the watch did from the
    record file alone, and checks each record against the unit it knows is at that port.

    Now and then a second copy, quellon-update-demo --all, is started against the same bench:
    a process of its own with its own simulated units at the same ports of the same bus name,
    in the same lock folder, so that the two meet where they meet on a real bench, on the
    units' locks; it appends to the same record file, so that two processes append at once.

    What it checks (each break is one line of Figures::problems): every unit updated holds
    exactly the image; every unit not updated was recorded with the failure its fault makes;
    no unit is updated twice without being plugged in again; each attempt leaves exactly one
    record, true to its unit, and none split, interleaved or lost (the second copies' too); no
    port goes dead; the watch's resident memory, descriptors,
    threads and lock files after the last unit against their values after the checkpoint; the
    lock folder empty at the end; the watch's exit status.
*/
class SoakDriver
{
public:
    struct Plan
    {
        std::string program; // quellon-update-demo
        int units = 1000;
        int ports = 8;
        int checkpointAfter = 100; // units taken away before the first look at the watch's process
        uint32_t seed = 1;
        double pulledShare = 0.02; // cables pulled mid-update and put back later
        double noSerialShare = 0.01; // bootloaders without a serial number
        double silentShare = 0.01; // units that stop answering mid-update
        int silentUnit = -1; // this unit (counting from 0) stops answering early, whatever the draw, and is taken away after two failures
        int secondCopyEvery = 100; // units plugged in between two starts of a second copy (0: never)
        std::chrono::seconds deadPortAfter { 90 }; // no record for that long from a port with a unit on it
    };

    /** The watch's process at one moment, with the bench quiet (no unit on it). */
    struct Sample
    {
        int unitsDone = 0;
        long residentKb = 0;
        int descriptors = 0, threads = 0, lockFiles = 0;
        double cpuSeconds = 0.0; // user and system
    };

    struct Figures
    {
        Sample atStart, atCheckpoint, atEnd;
        int unitsUpdated = 0, unitsNotUpdated = 0, records = 0;
        int pulled = 0, noSerial = 0, silent = 0, busy = 0, reseated = 0;
        int takenAwayEarly = 0; // units that stop answering, taken away while the watch was at its last attempt
        int secondCopies = 0, secondCopyRecords = 0; // the second copies append to the same record file
        std::vector<int> secondCopyExitCodes;
        int watchExitCode = -1;
        int lockFilesLeft = -1;
        double wallSeconds = 0.0;
        std::vector<std::string> problems;
    };

    explicit SoakDriver (Plan plan);
    ~SoakDriver();

    Figures run();

private:
    enum class Fault
    {
        none,
        pulled,
        noSerial,
        silent
    };

    struct Unit
    {
        int index = -1;
        Fault fault = Fault::none;
        std::string serial;
        bool updatedSincePlugged = false;
        int failuresInRow = 0;
        int records = 0;
        int giveUpAfter = 3; // failures in a row after which it is taken away
    };

    /** What is due at a port, and when. */
    enum class Due
    {
        plugNew,
        waitForRecord,
        remove,
        unplugToReseat,
        plugBackIn,
        awaitDump,
        idle
    };

    struct Port
    {
        std::string name;
        Unit unit;
        Due due = Due::plugNew;
        std::chrono::steady_clock::time_point at, lastHeard;
        bool plugBackInBootloader = false;
        bool reseating = false; // plugged back in after long enough off the bus to count as unplugged
        std::string trailingSerial; // of a unit taken away while the watch was still at it: its last record may follow
        std::string dumpPath;
        bool dumpMustMatch = false;
    };

    void startWatch();
    void plugNew (Port& port);
    void readNewRecords();
    void handleRecord (const std::string& line);
    void recordFor (Port& port, const std::string& result, const std::string& failure, const std::string& serial, const std::string& foundIn);
    void step (Port& port, std::chrono::steady_clock::time_point now);
    void finishDump (Port& port);
    void maybeStartSecondCopy();
    void reapSecondCopy (bool wait);
    bool benchIsQuiet() const;
    Sample sampleWhenSettled();
    Sample sample() const;
    void control (const std::string& line);
    std::chrono::milliseconds randomMs (int least, int most);
    void problem (const std::string& text);
    std::string locationOf (const Port& port) const;

    Plan plan;
    std::filesystem::path folder, lockFolder, controlPath, recordPath, dumpBase;
    std::string busName, expectedDump;
    std::vector<Port> ports;
    int watchPid = -1, secondCopyPid = -1;
    int unitsAdded = 0, unitsDone = 0, plugsSinceSecondCopy = 0;
    std::uintmax_t recordBytesRead = 0;
    std::string recordPartial;
    std::mt19937 random;
    Figures figures;
};
