#include "SimulatedLink.h"
#include "device/FrameCodec.h"
#include "sim/QuellonSim.h"

#include <algorithm>
#include <thread>

SimulatedLink::SimulatedLink (int productId, int index)
    : deviceIndex (index)
{
    HidPort::openDevice (deviceHandle, 0x04D8, productId);
}

SimulatedLink::~SimulatedLink()
{
    HidPort::closeDevice (deviceHandle);
}

int SimulatedLink::writeCommand (const Payload& payload)
{
    std::copy (payload.begin(), payload.end(), payloadBuffer);
    const auto txLength = FrameCodec::encodeFrame (payloadBuffer, (int) payload.size(), txFrame, (int) sizeof (txFrame));
    return HidPort::writeReport (deviceHandle, txFrame, txLength);
}

std::optional<SimulatedLink::Payload> SimulatedLink::sendCommand (const Payload& payload)
{
    const auto device = QuellonSim::device (deviceIndex);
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
    uint8_t buffer[HidPort::readBufferSize];

    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto count = HidPort::readReport (deviceHandle, buffer);

        if (count <= 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            continue;
        }

        receiver.parseReceivedBytes (buffer, (uint16_t) count);

        if (receiver.hasValidFrame())
        {
            Payload reply (receiver.payload(), receiver.payload() + receiver.payloadLength());
            receiver.clearValidFrame();
            return reply;
        }
    }

    return std::nullopt;
}
