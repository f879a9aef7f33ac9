#pragma once

#include <cstdint>

/** Reassembles one reply frame at a time from the bytes read from the device.

    Each bootloader client owns one receiver, so a new client always starts from a clean
    state (an escape left pending by an earlier client included).

    Once a frame with a matching CRC is complete, further input is ignored until the
    owner has taken the payload and called clearValidFrame().
*/
class FrameReceiver
{
public:
    static constexpr int bufferSize = 255;
    static constexpr uint16_t maxStoredBytes = 253;
    static constexpr uint16_t maxAcceptedReadLength = 99;

    /** Takes the result of one read. A count of 0 or above maxAcceptedReadLength (an error
        of -1 arrives as 65535) is ignored, so at most that many bytes are ever looked at. */
    void parseReceivedBytes (const uint8_t* bytes, uint16_t count);

    bool hasValidFrame() const noexcept { return rxFrameValid; }

    /** Returns to collecting; the held bytes stay until the next frame start. */
    void clearValidFrame() noexcept { rxFrameValid = false; }

    /** Forgets everything held, a pending escape included. */
    void reset() noexcept
    {
        rxLength = 0;
        rxFrameValid = false;
        rxEscape = false;
    }

    /** The reply: its code at index 0, then its data. Meaningful while hasValidFrame(). */
    const uint8_t* payload() const noexcept { return rxBuffer; }
    int payloadLength() const noexcept { return rxFrameValid ? rxLength - 2 : 0; }

    uint16_t getRxLength() const noexcept { return rxLength; }
    bool isEscapePending() const noexcept { return rxEscape; }

private:
    void takeByte (uint8_t byte);
    void storeByte (uint8_t byte);
    void testFrame();

    uint8_t rxBuffer[bufferSize] = {};
    uint16_t rxLength = 0;
    bool rxFrameValid = false;
    bool rxEscape = false;
};
