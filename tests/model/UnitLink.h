#pragma once

#include "core/FrameReceiver.h"
#include "sim/SimUnits.h"

#include <chrono>
#include <optional>
#include <vector>

/** The program's side of the bootloader link to one simulated unit, driven by hand in virtual
    time: FrameCodec builds a command, the units carry it, FrameReceiver takes the answer apart.
    The units' own time is the clock: a wait for an answer moves it on to when the answer is due. */
class UnitLink
{
public:
    using Payload = std::vector<uint8_t>;
    using Time = QuellonSim::SimUnits::Time;
    using WriteResult = QuellonSim::SimUnits::WriteResult;

    /** Opens the first unit listed with this product id (the bootloader's by default). */
    explicit UnitLink (QuellonSim::SimUnits& units, int productId = 0xF0A1);
    ~UnitLink();

    UnitLink (const UnitLink&) = delete;
    UnitLink& operator= (const UnitLink&) = delete;

    bool isOpen() const noexcept { return handle.has_value(); }
    /** The unit opened; -1 when none was. */
    int unitIndex() const noexcept { return openedUnit; }

    /** Writes the command and returns its answer; nullopt at once when the unit queued no
        answer for it (dropped, rejected or unknown), so lost answers cost no waiting. */
    std::optional<Payload> sendCommand (const Payload& payload);
    /** Writes the command's frame and nothing else. */
    WriteResult writeCommand (const Payload& payload);
    /** As the program writes: one whole output report, zero-filled. */
    WriteResult writeReport (const uint8_t* data, size_t length);
    /** Exactly these bytes, whole report or not. */
    WriteResult writeRaw (const uint8_t* data, size_t length);
    /** One read that does not wait: the report's length, 0 when none is due, -1 when the
        handle is closed or its unit gone. */
    int readReport (uint8_t* buffer);
    /** Reads until a valid frame arrives or the time-out passes. */
    std::optional<Payload> awaitReply (Time timeout = std::chrono::seconds (2));

private:
    QuellonSim::SimUnits& units;
    std::optional<QuellonSim::SimUnits::HandleId> handle;
    int openedUnit = -1;
    FrameReceiver receiver;
    std::vector<uint8_t> report;
};
