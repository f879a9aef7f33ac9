/*
 * Sends framed commands over HID to a simulated device and collects the replies. A command is
 * encoded into a frame, padded to a full output report and written; sendCommand then compares the
 * simulator's answer count from before and after the write to decide whether to poll for a reply.
 * The open handle and the receiver are shared by successive calls, so check isOpen before sending.
 */
#include "SimulatedLink.h"
#include "device/FrameCodec.h"
#include "sim/QuellonSim.h"

#include <algorithm>
#include <thread>

SimulatedLink::SimulatedLink (int productId, int index)
    : deviceIndex (index)
{
    auto* list = hid_enumerate (0x04D8, (unsigned short) productId);

    if (list != nullptr && list->path != nullptr)
        deviceHandle = hid_open_path (list->path);

    // The path belongs to this list, so it is freed only after the open.
    hid_free_enumeration (list);

    if (deviceHandle != nullptr)
        hid_set_nonblocking (deviceHandle, 1);
}

SimulatedLink::~SimulatedLink()
{
    if (deviceHandle != nullptr)
        hid_close (deviceHandle);
}

int SimulatedLink::writeReport (hid_device* handle, const uint8_t* data, size_t length)
{
    if (length > (size_t) HidDevice::outputReportLength)
        return -1;

    // Bytes beyond length stay zero, as the whole array is sent.
    uint8_t report[HidDevice::outputReportLength] = {};
    std::copy (data, data + length, report);
    return hid_write (handle, report, sizeof (report));
}

int SimulatedLink::readReport (hid_device* handle, uint8_t* buffer)
{
    return hid_read_timeout (handle, buffer, (size_t) HidDevice::maxReadLength, 0);
}

int SimulatedLink::writeCommand (const Payload& payload)
{
    std::copy (payload.begin(), payload.end(), payloadBuffer);
    const auto txLength = FrameCodec::encodeFrame (payloadBuffer, (int) payload.size(), txFrame, (int) sizeof (txFrame));
    return writeReport (deviceHandle, txFrame, txLength);
}

std::optional<SimulatedLink::Payload> SimulatedLink::sendCommand (const Payload& payload)
{
    const auto device = QuellonSim::device (deviceIndex);
    // Taken before the write, or an immediate answer would already be counted and look like none.
    // The first payload byte picks the counter, so the payload must not be empty.
    const auto answersBefore = device.answersSent (payload[0]);

    writeCommand (payload);

    // The simulated device decides at once whether an answer will come.
    if (device.answersSent (payload[0]) == answersBefore)
        return std::nullopt;

    return awaitReply();
}

std::optional<SimulatedLink::Payload> SimulatedLink::awaitReply (std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t buffer[HidDevice::readBufferSize];

    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto count = readReport (deviceHandle, buffer);

        // No data and a read error are both retried until the deadline.
        if (count <= 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            continue;
        }

        receiver.parseReceivedBytes (buffer, (uint16_t) count);

        if (receiver.hasValidFrame())
        {
            // Copied out before the receiver's frame is cleared.
            Payload reply (receiver.payload(), receiver.payload() + receiver.payloadLength());
            receiver.clearValidFrame();
            return reply;
        }
    }

    return std::nullopt;
}
