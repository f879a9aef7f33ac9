#pragma once

#include "device/FrameReceiver.h"
#include "device/HidDevice.h"

#include <hidapi.h>

#include <chrono>
#include <optional>
#include <vector>

/** The program's side of the bootloader link, driven by hand: FrameCodec to build a command,
    hidapi to carry it, FrameReceiver to take the answer apart. Talks to device 0 of the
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

    /** As the program writes: one whole output report, zero-filled. hid_write's result. */
    static int writeReport (hid_device* handle, const uint8_t* data, size_t length);
    /** One read that does not wait: hid_read_timeout's result. */
    static int readReport (hid_device* handle, uint8_t* buffer);

    /** Reads until a valid frame arrives or the timeout passes. */
    std::optional<Payload> awaitReply (std::chrono::milliseconds timeout = std::chrono::seconds (2));

private:
    hid_device* deviceHandle = nullptr;
    int deviceIndex;
    FrameReceiver receiver;
    uint8_t payloadBuffer[1000] = {};
    uint8_t txFrame[1002] = {};
};
