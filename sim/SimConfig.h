#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QuellonSim
{
enum class FaultKind
{
    dropAnswer, // the command is carried out, its answer is lost
    corruptAnswer, // the answer goes out with a wrong CRC
    duplicateAnswer, // the answer goes out twice
    delayAnswer, // the device takes delayMs longer before it answers (and stays busy)
    unknownReplyCode // the answer carries replyCode instead of the command's code
};

/** Applies to the nth command (1-based) that the device receives in bootloader mode.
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

struct DeviceConfig
{
    bool startInBootloader = false;
    bool reappearInBootloader = true; // false: vanishes for good after the enter-bootloader report
    bool reportsPath = true; // false: enumerated without a path
    bool opens = true; // false: hid_open_path fails
    uint8_t versionMajor = 1, versionMinor = 2;
    int unplugAfterProgramCommands = -1; // >= 0: that many program commands are handled, the next one finds it unplugged
    int strayReportsBeforeEachAnswer = 0; // non-frame input reports queued ahead of every answer
    std::vector<FaultRule> faults;
};

struct Config
{
    std::vector<DeviceConfig> devices { DeviceConfig {} }; // in enumeration order; empty: no device
    int latencyMs = 1; // from a command's completion to its answer being readable
    int eraseMs = 1000;
    int programMs = 0;
    int reappearMs = 1000; // from the enter-bootloader report (or the run command) to re-enumeration
    std::string dumpPath; // written at process exit when not empty
};
} // namespace QuellonSim
