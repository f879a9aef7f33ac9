// The round trip of one report through the system's hidapi: a check-device command out to a
// Quellon in its bootloader, its answer back, again and again; prints the median. The
// real-USB-stack tests run it against the simulated unit on the kernel's device side
// (answering at once: QUELLON_SIM="latency=0"); it runs as well against a real unit.
//   ReportRoundTrip <hidraw path> [round trips]

#include "core/FrameCodec.h"
#include "core/FrameReceiver.h"
#include "engine/HidDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr uint8_t checkDevice = 1;
constexpr int answerTimeoutMs = 1000;

/** One command out and its answer back, in milliseconds; negative when none came. */
double roundTrip (HidDevice& device)
{
    uint8_t payload[3] = { checkDevice };
    OutputReport frame;
    FrameCodec::encodeFrame (payload, 1, frame.bytes.data(), (int) frame.bytes.size());
    const auto start = std::chrono::steady_clock::now();

    if (! std::holds_alternative<WriteResults::Whole> (device.write (frame)))
        return -1.0;

    FrameReceiver receiver;

    while (! receiver.hasValidFrame())
    {
        const auto read = device.read (answerTimeoutMs);
        const auto* report = std::get_if<ReadResults::Report> (&read);

        if (report == nullptr)
            return -1.0;

        receiver.parseReceivedBytes (report->bytes.data(), (uint16_t) report->length);
    }

    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: ReportRoundTrip <hidraw path> [round trips]\n");
        return 2;
    }

    const int count = argc > 2 ? std::atoi (argv[2]) : 1000;
    auto device = HidDevice::open (argv[1]);

    if (device == nullptr)
    {
        std::fprintf (stderr, "cannot open %s\n", argv[1]);
        return 1;
    }

    device->discardInput();
    std::vector<double> times;

    for (int i = 0; i < count; ++i)
    {
        const auto milliseconds = roundTrip (*device);

        if (milliseconds < 0.0)
        {
            std::fprintf (stderr, "no answer to round trip %d\n", i + 1);
            return 1;
        }

        times.push_back (milliseconds);
    }

    std::printf ("one report's round trip: median %.3f ms of %d\n", median (times), count);
    return 0;
}
