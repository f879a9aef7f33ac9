#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace QuellonSim
{
enum class DeviceMode
{
    application,
    bootloader,
    absent // off the bus: re-enumerating, unplugged, or not arrived yet
};

enum class FaultKind
{
    dropAnswer, // the command is carried out, its answer is lost
    corruptAnswer, // the answer goes out with a wrong CRC
    duplicateAnswer, // the answer goes out twice
    delayAnswer, // the device takes delayMs longer before it answers (and stays busy)
    unknownReplyCode, // the answer carries replyCode instead of the command's code
    extraReply, // one more valid frame holding only replyCode, due with the answer and just before it
    holdUpAnswer, // the answer takes delayMs longer on its way, while the device is free at once
    // Noise on the cable, for the nth command as written (refused writes counted too):
    refuseWrite, // the write is refused and lost; unless replyCode is 0, a valid frame holding it comes delayMs later, as a late answer to an earlier command with that code would
    garbleCommand // the write goes out whole but the command arrives damaged: never carried out, never answered; unless replyCode is 0, a frame holding it with a wrong CRC comes delayMs later, as an answer damaged on its way would
};

/** Applies to the nth command (1-based) that the device receives in bootloader mode (that is
        written to it, for a refused write).
        With commandCode 0 every command counts; otherwise only commands with that code do,
        so {dropAnswer, 2, 3} drops the answer to the second program command. */
struct FaultRule
{
    FaultKind kind = FaultKind::dropAnswer;
    int nth = 1;
    uint8_t commandCode = 0;
    int delayMs = 0;
    uint8_t replyCode = 0x06;
};

/** The USB serial number a unit's bootloader reports. Many bootloaders fix their descriptors
        when they are built, so they report none, or one that every unit shares. */
enum class BootloaderSerial
{
    sameAsApplication, // "QSIM1000" in both modes
    none, // an empty serial number
    other // "QBOOT0001", the same for every unit
};

/** What the system says of an open that does not go through. */
enum class OpenRefusal
{
    noSuchFile, // no unit is on the bus under that path
    permissionDenied,
    noSuchDevice, // the unit left the bus while the open was under way, or its node opens as one that has left
    inUse, // another program has it open and shares it with nobody (Windows' sharing violation)
    notReady, // the system is still setting it up (Windows, the first time a unit is plugged in)
    failed // any other reason, in the system's words (systemWordsOfAFailure)
};

/** What the system says of a write the unit refuses. */
enum class WriteRefusal
{
    timedOut, // the unit did not take it in time
    failed // any other reason, in the system's words (systemWordsOfAFailure)
};

/** The simulated system's own words for an open or a write that failed for a reason it tells no other way. */
constexpr const char* systemWordsOfAFailure = "Input/output error";

struct DeviceConfig
{
    bool startInBootloader = false;
    std::string usbPort; // the port it is plugged into, in both modes; empty: "1-<index + 1>"
    BootloaderSerial bootloaderSerial = BootloaderSerial::sameAsApplication;
    bool reportsLocation = true; // false: where it is plugged in cannot be told (as where the system hides it)
    bool reappearInBootloader = true; // false: vanishes for good after the enter-bootloader report
    bool reportsPath = true; // false: enumerated without a path
    bool opens = true; // false: an open is refused, as openRefusal says
    OpenRefusal openRefusal = OpenRefusal::permissionDenied; // what a refused open says (opens, accessAfterMs)
    uint8_t versionMajor = 1, versionMinor = 2; // also the application's USB release number, 0x0102
    int unplugAfterProgramCommands = -1; // >= 0: that many program commands are handled, the next one finds it unplugged (once)
    int replugAfterMs = -1; // >= 0: after being unplugged, back on the bus in its bootloader that much later
    int appearAfterMs = 0; // on the bus only that long after reset
    int openDelayMs = 0; // how long an open takes
    int accessAfterMs = 0; // each appearance opens only that long after it arrives (refused as openRefusal says before), as udev grants access a moment after the node appears
    int writeBlockMs = 0; // how long each write blocks in bootloader mode before the device takes the report
    bool refuseWritesWhileBusy = false; // a write while a command is still being carried out fails and is lost
    bool dropCommandsWhileBusy = false; // a command written while another is still being carried out is taken and lost: never carried out, never answered
    bool writesFail = false; // every write fails and is lost, in both modes (a stalled endpoint)
    int deafEraseMs = 0; // > 0: its first erase takes that long (at least), and meanwhile it reads no report: writes wait for it, as hidraw's do up to five seconds
    WriteRefusal writeRefusal = WriteRefusal::timedOut; // what a refused write says
    int strayReportsBeforeEachAnswer = 0; // non-frame input reports queued ahead of every answer
    int silentAfterCommands = -1; // >= 0: after that many commands in its bootloader it answers none, for good (a unit that hangs)
    std::vector<FaultRule> faults;
};

struct Config
{
    std::vector<DeviceConfig> devices { DeviceConfig {} }; // in enumeration order; empty: no device
    int latencyMs = 1; // from a command's completion to its answer being readable
    int eraseMs = 1000;
    int programMs = 0;
    int reappearMs = 1000; // from the enter-bootloader report (or the run command) to re-enumeration
    /** The system's writes as hidapi's on Windows: a report the unit has not taken within a
            second is said to have timed out, yet left pending, and the unit gets it when it
            takes it; a later write on the handle goes out after it, and a close cancels it. */
    bool lateWrites = false;
    std::string dumpPath; // written at process exit when not empty
    std::string statePath; // when not empty: each device's mode and flash, read at reset, written at process exit
    /** When not empty: a file another process appends lines to, each a change to the bus (a
            unit added, pulled, plugged in or taken away; see SimControlFile), carried out as
            the bus is next enumerated. */
    std::string controlPath;
    /** Names the bus in every unit's location, "<busName>/<usbPort>". Empty: "sim-<process id>",
            so that processes that each simulate their own units never share a location (and so
            a machine-wide lock keyed by it) unless they are given the same name on purpose. */
    std::string busName;
    /** Every unit's serial number is this followed by 1000 + its index. Units whose location
            cannot be told are locked by their serial number, machine-wide: processes that each
            simulate such units are given prefixes of their own, as real units' serials differ. */
    std::string serialPrefix = "QSIM";
    /** Every path is this followed by a number. Paths, like serial numbers, are machine-wide
            on real hardware: a bootloader without a location is locked by its path. */
    std::string pathPrefix = "quellon-sim:hidraw";
};
/** Equal when every setting is: two worlds that behave alike. */
inline bool operator== (const FaultRule& a, const FaultRule& b)
{
    return std::tie (a.kind, a.nth, a.commandCode, a.delayMs, a.replyCode) == std::tie (b.kind, b.nth, b.commandCode, b.delayMs, b.replyCode);
}

inline bool operator== (const DeviceConfig& a, const DeviceConfig& b)
{
    const auto settings = [] (const DeviceConfig& d)
    {
        return std::tie (d.startInBootloader, d.usbPort, d.bootloaderSerial, d.reportsLocation, d.reappearInBootloader, d.reportsPath, d.opens, d.openRefusal, d.versionMajor, d.versionMinor, d.unplugAfterProgramCommands, d.replugAfterMs, d.appearAfterMs, d.openDelayMs, d.accessAfterMs, d.writeBlockMs, d.refuseWritesWhileBusy, d.dropCommandsWhileBusy, d.writesFail, d.writeRefusal, d.strayReportsBeforeEachAnswer, d.silentAfterCommands, d.faults, d.deafEraseMs);
    };
    return settings (a) == settings (b);
}

inline bool operator== (const Config& a, const Config& b)
{
    const auto settings = [] (const Config& c)
    {
        return std::tie (c.devices, c.latencyMs, c.eraseMs, c.programMs, c.reappearMs, c.lateWrites, c.dumpPath, c.statePath, c.controlPath, c.busName, c.serialPrefix, c.pathPrefix);
    };
    return settings (a) == settings (b);
}

inline bool operator!= (const FaultRule& a, const FaultRule& b) { return ! (a == b); }
inline bool operator!= (const DeviceConfig& a, const DeviceConfig& b) { return ! (a == b); }
inline bool operator!= (const Config& a, const Config& b) { return ! (a == b); }
} // namespace QuellonSim
