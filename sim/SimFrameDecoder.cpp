/*
 * Decodes a byte stream one byte at a time, keeping its state between calls, so a frame may be
 * spread over several reports and one call may yield several payloads or none.
 */
#include "sim/SimFrameDecoder.h"
#include "sim/SimFrameCodec.h"

namespace QuellonSim
{
SimFrameDecoder::Result SimFrameDecoder::feed (const uint8_t* bytes, size_t count)
{
    Result result;

    for (size_t i = 0; i < count; ++i)
    {
        const auto byte = bytes[i];

        if (! inFrame)
        {
            if (byte == SimFrameCodec::soh)
            {
                inFrame = true;
                escaped = false;
                body.clear();
            }

            continue;
        }

        // Must come before the marker checks: after a DLE, even SOH, EOT or DLE is plain data.
        if (escaped)
        {
            body.push_back (byte);
            escaped = false;
        }
        else if (byte == SimFrameCodec::soh)
        {
            // The cut-off frame is counted and a new one starts at this SOH, so inFrame stays
            // true.
            ++result.malformedFrames;
            body.clear();
        }
        else if (byte == SimFrameCodec::eot)
        {
            finishFrame (result);
        }
        else if (byte == SimFrameCodec::dle)
        {
            escaped = true;
        }
        else
        {
            body.push_back (byte);
        }

        // The limit includes the two CRC bytes. After the reset, input is skipped until the next
        // SOH.
        if (body.size() > maxFrameBody)
        {
            ++result.malformedFrames;
            reset();
        }
    }

    return result;
}

void SimFrameDecoder::finishFrame (Result& result)
{
    inFrame = false;

    // At least one payload byte and the two CRC bytes.
    if (body.size() < 3)
    {
        ++result.malformedFrames;
        return;
    }

    const auto n = body.size() - 2;
    const auto received = (uint16_t) (body[n] | (body[n + 1] << 8));

    if (SimFrameCodec::crc16 (body.data(), n) != received)
    {
        ++result.malformedFrames;
        return;
    }

    body.resize (n);
    result.payloads.push_back (body);
}

void SimFrameDecoder::reset()
{
    inFrame = false;
    escaped = false;
    body.clear();
}
} // namespace QuellonSim
