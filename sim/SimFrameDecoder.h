#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuellonSim
{
/** Device-side frame decoder: collects SOH ... EOT, undoes the escapes and checks the CRC.
        Bytes outside a frame (the zero padding of a report) are ignored. */
class SimFrameDecoder
{
public:
    static constexpr size_t maxFrameBody = 1024;

    struct Result
    {
        std::vector<std::vector<uint8_t>> payloads; // every valid frame, CRC removed
        int malformedFrames = 0; // wrong CRC, too short, too long or cut off by SOH
    };

    Result feed (const uint8_t* bytes, size_t count);
    void reset();

private:
    void finishFrame (Result& result);

    bool inFrame = false;
    bool escaped = false;
    std::vector<uint8_t> body;
};
} // namespace QuellonSim
