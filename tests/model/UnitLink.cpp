/*
 * Talks to one simulated unit by hand, with the units' own time as the clock. A command goes out
 * through encodeFrame, a zero-filled report and a raw write; the answer comes back as reports
 * whose bytes the receiver gathers until a frame is whole. The handle got on construction decides
 * what follows: without one, writes give closedHandle and reads give -1.
 */
#include "UnitLink.h"

#include "core/FrameCodec.h"
#include "core/QuellonReports.h"
#include "sim/SimDeviceProbe.h"

#include <algorithm>
#include <cstring>

// A product id that is not listed, or a unit that does not open, is not reported here: callers
// check isOpen().
UnitLink::UnitLink (QuellonSim::SimUnits& ownUnits, int productId)
    : units (ownUnits)
{
    const auto listed = units.enumerate (units.getTime());
    const auto first = std::find_if (listed.begin(), listed.end(), [&] (const auto& appearance)
                                     { return appearance.productId == productId; });

    if (first == listed.end())
        return;

    const auto opened = units.open (first->path, units.getTime());
    handle = opened.handle;
    openedUnit = handle.has_value() ? first->unitIndex : -1;
}

UnitLink::~UnitLink()
{
    if (handle.has_value())
        units.close (*handle);
}

UnitLink::WriteResult UnitLink::writeRaw (const uint8_t* data, size_t length)
{
    if (! handle.has_value())
        return WriteResult::closedHandle;

    return units.write (*handle, data, length, units.getTime()).result;
}

UnitLink::WriteResult UnitLink::writeReport (const uint8_t* data, size_t length)
{
    if (length > QuellonReports::outputReportLength)
        return WriteResult::notWholeReport;

    uint8_t whole[QuellonReports::outputReportLength] = {};
    std::copy (data, data + length, whole);
    return writeRaw (whole, sizeof (whole));
}

int UnitLink::readReport (uint8_t* buffer)
{
    if (! handle.has_value())
        return -1;

    switch (units.read (*handle, units.getTime(), report))
    {
        case QuellonSim::SimUnits::ReadResult::report:
        {
            const auto count = std::min (report.size(), QuellonReports::readBufferSize);
            std::memcpy (buffer, report.data(), count);
            return (int) count;
        }
        case QuellonSim::SimUnits::ReadResult::nothingDue:
            return 0;
        case QuellonSim::SimUnits::ReadResult::closedHandle:
        case QuellonSim::SimUnits::ReadResult::notConnected:
            break;
    }

    return -1;
}

UnitLink::WriteResult UnitLink::writeCommand (const Payload& payload)
{
    std::vector<uint8_t> frame (payload.size() * 2 + 8);
    // encodeFrame gets a copy two bytes longer than the payload, while the length passed to it
    // stays the payload's own.
    std::vector<uint8_t> withRoom (payload);
    withRoom.resize (payload.size() + 2); // room for the CRC
    const auto length = FrameCodec::encodeFrame (withRoom.data(), (int) payload.size(), frame.data(), (int) frame.size());
    return writeReport (frame.data(), length);
}

// The payload must not be empty, since its first byte selects the answers counted before and after
// the write.
std::optional<UnitLink::Payload> UnitLink::sendCommand (const Payload& payload)
{
    const QuellonSim::SimDeviceProbe unit (units, std::max (openedUnit, 0));
    const auto answersBefore = unit.answersSent (payload[0]);

    writeCommand (payload);

    // The simulated unit decides at once whether an answer will come.
    if (unit.answersSent (payload[0]) == answersBefore)
        return std::nullopt;

    return awaitReply();
}

std::optional<UnitLink::Payload> UnitLink::awaitReply (Time timeout)
{
    const auto deadline = units.getTime() + timeout;
    uint8_t buffer[QuellonReports::readBufferSize];

    for (;;)
    {
        const auto count = readReport (buffer);

        if (count > 0)
        {
            receiver.parseReceivedBytes (buffer, (uint16_t) count);

            if (receiver.hasValidFrame())
            {
                Payload reply (receiver.payload(), receiver.payload() + receiver.payloadLength());
                receiver.clearValidFrame();
                return reply;
            }

            // The reports so far made no whole frame, so the next is read before time moves.
            continue;
        }

        if (count < 0 || units.getTime() >= deadline)
            return std::nullopt;

        const auto due = units.nextReportDue (*handle);
        // With 2000 ms to wait from 100, a report due at 150 moves time to 150, and one due at
        // 3000 moves it to the deadline, 2100. The loop then reads once more before giving up, so
        // an answer due exactly at the deadline can still be taken.
        units.advanceTo (due.has_value() && *due > units.getTime() ? std::min (*due, deadline) : deadline);
    }
}
