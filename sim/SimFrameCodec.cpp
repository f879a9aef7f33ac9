/*
 * Builds the frames a device sends: the CRC is appended to the payload, both are escaped together,
 * and the result is padded to a report.
 */
#include "sim/SimFrameCodec.h"

namespace QuellonSim
{
uint16_t SimFrameCodec::crc16 (const uint8_t* data, size_t length)
{
    uint16_t crc = 0;

    for (size_t i = 0; i < length; ++i)
    {
        crc ^= (uint16_t) (data[i] << 8);

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? (uint16_t) ((crc << 1) ^ 0x1021) : (uint16_t) (crc << 1);
    }

    return crc;
}

// The payload {01} has the CRC 0x1021, so the frame is 01 10 01 21 10 10 04: the CRC's high byte
// needs an escape too.
std::vector<uint8_t> SimFrameCodec::encode (const std::vector<uint8_t>& payload, uint16_t crcXor)
{
    const auto crc = (uint16_t) (crc16 (payload.data(), payload.size()) ^ crcXor);

    auto body = payload;
    body.push_back ((uint8_t) (crc & 0xff));
    body.push_back ((uint8_t) (crc >> 8));

    std::vector<uint8_t> frame { soh };

    for (auto byte : body)
    {
        if (byte == soh || byte == eot || byte == dle)
            frame.push_back (dle);

        frame.push_back (byte);
    }

    frame.push_back (eot);
    return frame;
}

std::vector<uint8_t> SimFrameCodec::makeInputReport (const std::vector<uint8_t>& frame)
{
    auto report = frame;
    // A frame longer than a report keeps its full length rather than being cut.
    report.resize (inputReportSize > frame.size() ? inputReportSize : frame.size(), 0);
    return report;
}
} // namespace QuellonSim
