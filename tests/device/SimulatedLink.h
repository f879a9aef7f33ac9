#pragma once

#include "device/FrameReceiver.h"
#include "device/HidPort.h"

#include <chrono>
#include <optional>
#include <vector>

/** The program's side of the bootloader link, driven by hand: FrameCodec to build a command,
    HidPort to carry it, FrameReceiver to take the answer apart. Talks to device 0 of the
    simulated bus unless told otherwise. */
class SimulatedLink
{
public:
    using Payload = std::vector<uint8_t>;

    explicit SimulatedLink (int productId = 0xF0A1, int deviceIndex = 0);
    ~SimulatedLink();

    bool isOpen() const noexcept { return deviceHandle != nullptr; }
    hid_device* getHandle() const noexcept { return deviceHandle; }

    /** Writes the command and returns its answer; nullopt at once when the device queued no
        answer for it (dropped, rejected or unknown), so lost answers cost no waiting. */
    std::optional<Payload> sendCommand (const Payload& payload);

    /** Writes the command's frame and nothing else; returns writeReport's result. */
    int writeCommand (const Payload& payload);

    /** Reads until a valid frame arrives or the timeout passes. */
    std::optional<Payload> awaitReply (std::chrono::milliseconds timeout = std::chrono::seconds (2));

private:
    hid_device* deviceHandle = nullptr;
    int deviceIndex;
    FrameReceiver receiver;
    uint8_t payloadBuffer[1000] = {};
    uint8_t txFrame[1002] = {};
};
