// Feeds the frame receiver arbitrary sequences of reads, as the HID port hands
// them over: mostly short reads, but also empty ones, over-long counts and the
// 65535 that an error of -1 becomes. Each read's bytes sit in a buffer of their
// own, no longer than the data really there, so an access beyond it is caught.

#include "core/FrameCodec.h"
#include "core/FrameReceiver.h"

#include <algorithm>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

uint16_t pickReadCount (FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange (0, 7))
    {
        case 0:
            return 0;
        case 1:
            return 65535;
        case 2:
            return input.ConsumeIntegralInRange<uint16_t> (100, 65534);
        default:
            return input.ConsumeIntegralInRange<uint16_t> (1, 99);
    }
}

volatile uint8_t payloadSink;

void takePayload (FrameReceiver& receiver)
{
    const auto length = receiver.payloadLength();
    check (length >= 1 && length <= FrameReceiver::bufferSize - 2);

    for (int i = 0; i < length; ++i)
        payloadSink = receiver.payload()[i];

    // The CRC that made the frame valid follows the payload, low byte first.
    const auto* p = receiver.payload();
    check (FrameCodec::computeFrameCrc (p, (uint32_t) length) == (uint16_t) (p[length] | (p[length + 1] << 8)));

    receiver.clearValidFrame();
    check (! receiver.hasValidFrame());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    FrameReceiver receiver;

    while (input.remaining_bytes() > 0)
    {
        const auto count = pickReadCount (input);

        // Only the bytes really read are in the buffer: a count beyond it must be
        // ignored, and when the input runs short the read is as long as what is left.
        const auto bytes = input.ConsumeBytes<uint8_t> (std::min<size_t> (count, FrameReceiver::maxAcceptedReadLength));
        const auto reported = count <= FrameReceiver::maxAcceptedReadLength ? (uint16_t) bytes.size() : count;

        receiver.parseReceivedBytes (bytes.data(), reported);

        if (receiver.hasValidFrame())
            takePayload (receiver);
    }

    return 0;
}
