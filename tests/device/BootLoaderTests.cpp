/*
 * Runs the bootloader client against a simulated unit that already waits in its bootloader, with
 * firmware images that cannot be sent to their end, and checks how the job ends. Each row of the
 * table becomes one test: the unit is reset, a recorder is handed to the client as its listener,
 * the image is passed in, and the message loop runs until the recorder has noted an end or a
 * failure. The unit's counters then tell how far programming got.
 */
#include "device/BootLoader.h"
#include "device/QuellonUsbIds.h"
#include "sim/QuellonSim.h"

#include <gtest/gtest.h>
#include <optional>

namespace
{
/** Listens to one client as a front end would, and runs the message loop until it is done. */
class ClientRecorder : public DeviceClientListener
{
public:
    void deviceStatusChanged (DeviceClient&, const juce::String& statusLine) override { statusLines.add (statusLine); }
    void deviceStepStarted (DeviceClient&, UpdateStep) override {}
    void deviceProgressChanged (DeviceClient&, const ProgrammingProgress&) override {}
    void deviceTaskFinished (DeviceClient&) override { finished = true; }
    void deviceTaskFailed (DeviceClient&, DeviceFailure why) override { failure = why; }

    bool runUntilDone (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // Runs the message loop in slices of 5 ms, so both flags and the deadline are looked at
        // again after each slice.
        while (! finished && ! failure.has_value() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        return finished || failure.has_value();
    }

    juce::StringArray statusLines;
    bool finished = false;
    std::optional<DeviceFailure> failure;
};

QuellonSim::Config deviceInItsBootloader()
{
    QuellonSim::Config config;
    config.devices[0].startInBootloader = true;
    config.eraseMs = 10;
    return config;
}

std::string dataRecord (int bytes)
{
    // Zeros at address 0, with the checksum that makes the record add up.
    const auto sum = (juce::uint8) (0x100 - (bytes & 0xff));
    // For 16 bytes the sum is 0x10 and the checksum 0xf0, giving ":10000000", 32 zeros and "f0".
    // For 255 bytes the checksum is 01.
    return ":" + juce::String::toHexString (bytes).paddedLeft ('0', 2).toStdString() + "000000"
           + std::string ((size_t) bytes * 2, '0') + juce::String::toHexString (sum).paddedLeft ('0', 2).toStdString() + "\r\n";
}

const std::string addressRecord = ":020000041D00DD\r\n";
const std::string endOfFile = ":00000001FF\r\n";

struct ImageProblem
{
    const char* name;
    std::string image;
    // Records go two to a command. A bad line in third or fourth place therefore leaves one
    // command done, the one with the address and the first data record; a 255-byte record already
    // spoils the first command.
    int programCommandsAnswered;
};

const ImageProblem imageProblems[] = {
    { "UnreadableLineInTheFirstSlot", addressRecord + dataRecord (16) + "not a record\r\n" + dataRecord (16) + endOfFile, 1 },
    { "UnreadableLineInTheSecondSlot", addressRecord + dataRecord (16) + dataRecord (16) + ":zz\r\n" + endOfFile, 1 },
    { "EmptyLineInTheSecondSlot", addressRecord + dataRecord (16) + dataRecord (16) + "\r\n" + endOfFile, 1 },
    { "RecordsTooLongForOneReport", addressRecord + dataRecord (255) + dataRecord (255) + endOfFile, 0 },
    { "NoRecordAtAll", "", 0 },
};

void PrintTo (const ImageProblem& problem, std::ostream* out) { *out << problem.name; }

class BootLoaderImageProblem : public testing::TestWithParam<ImageProblem>
{
};
} // namespace

// Programming stops at a record it cannot send, in either slot of a command: the device is
// never started on a half-written image, and the job ends as a failure the user can retry.
TEST_P (BootLoaderImageProblem, EndsThePassAsAFailure)
{
    const auto& problem = GetParam();
    QuellonSim::reset (deviceInItsBootloader());
    auto device = QuellonSim::device (0);

    ClientRecorder recorder;
    BootLoader client (&recorder, { QuellonUsbIds::vendorId, QuellonUsbIds::bootloaderProductId });
    client.useFirmwareImage (problem.image.data(), problem.image.size());

    ASSERT_TRUE (recorder.runUntilDone (20000));
    EXPECT_FALSE (recorder.finished);
    // An empty optional equals no failure value, so this also fails when no failure was reported.
    EXPECT_EQ (recorder.failure, DeviceFailure::imageProblem);
    EXPECT_EQ (recorder.statusLines[recorder.statusLines.size() - 1], "Not a valid hex file.");

    // The erase comes before the image is found wanting, even when it holds no record at all.
    EXPECT_EQ (device.eraseCount(), 1);
    EXPECT_EQ (device.programCommandsHandled(), problem.programCommandsAnswered);
    EXPECT_EQ (device.rejectedCommands(), 0);
    EXPECT_EQ (device.runCommands(), 0);
    EXPECT_TRUE (device.isInBootloader());
    EXPECT_EQ (QuellonSim::openHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P (Images, BootLoaderImageProblem, testing::ValuesIn (imageProblems), [] (const auto& info)
                          { return std::string (info.param.name); });
