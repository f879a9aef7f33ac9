#include "device/BootloaderExchange.h"

#include "device/FrameCodec.h"

using namespace std::chrono_literals;

namespace
{
// hidapi's reads fail only when the device is unusable; a few in a row mean it has gone.
constexpr int readFailuresMeaningGone = 3;

// A command code, then two records at most.
constexpr int payloadCapacity = 1 + 2 * HexFile::maxRecordBytes + 2;
} // namespace

BootloaderExchange::BootloaderExchange (std::deque<SessionAction>& actionList, Image imageToProgram)
    : actions (actionList),
      image (imageToProgram)
{
}

void BootloaderExchange::begin (Time now)
{
    enterStep (UpdateStep::checking);
    const uint8_t check = checkDevice;
    send (checkDevice, &check, 1, checkTries, checkInterval, now);
}

//==============================================================================
void BootloaderExchange::send (uint8_t code, const uint8_t* payload, int payloadLength, int tries, Time interval, Time now)
{
    uint8_t buffer[payloadCapacity];
    std::copy (payload, payload + payloadLength, buffer);

    OutstandingCommand command;
    command.code = code;
    command.sendsLeft = tries;
    command.interval = interval;

    // Frames are never split over reports, so one that does not fit cannot be sent.
    if (FrameCodec::encodeFrame (buffer, payloadLength, command.frame.bytes.data(), (int) command.frame.bytes.size()) == 0)
    {
        fail (FailureKind::imageProblem);
        return;
    }

    outstanding = command;

    // Nothing the unit sent before this command goes out can be its answer.
    actions.push_back (SessionActions::DiscardInput {});
    receiver.reset();
    transmit (now);
}

void BootloaderExchange::transmit (Time now)
{
    --outstanding->sendsLeft;
    outstanding->nextSend = now + outstanding->interval;
    actions.push_back (outstanding->frame);
    written = true;
}

void BootloaderExchange::timePassed (Time now)
{
    if (settling.has_value() && now >= settling->until)
        settled (now);

    if (! outstanding.has_value() || now < outstanding->nextSend)
        return;

    // The last try has had its interval too.
    // (For the run command: its one try never went out whole.)
    if (outstanding->sendsLeft > 0)
        transmit (now);
    else
        fail (FailureKind::notAnswering);
}

std::optional<BootloaderExchange::Time> BootloaderExchange::nextDeadline() const
{
    if (settling.has_value())
        return settling->until;

    if (outstanding.has_value())
        return outstanding->nextSend;

    return std::nullopt;
}

//==============================================================================
void BootloaderExchange::reportRead (const uint8_t* bytes, int count, Time now)
{
    readFailuresInARow = 0;

    if (count <= 0 || isOver())
        return;

    receiver.parseReceivedBytes (bytes, (uint16_t) count);

    if (! receiver.hasValidFrame())
        return;

    receiver.clearValidFrame();
    const auto code = receiver.payload()[0];

    if (settling.has_value())
    {
        if (code == settling->code && --settling->answersToCome == 0)
            settled (now);

        return;
    }

    // A late answer to an earlier command, a repeated one, or one while nothing was asked
    // says nothing about the outstanding command, which keeps its tries.
    if (outstanding.has_value() && outstanding->deliveries > 0 && code == outstanding->code && code != runApplication)
        commandAnswered (now);
}

void BootloaderExchange::commandAnswered (Time now)
{
    const auto answered = *outstanding;
    outstanding.reset();

    if (answered.deliveries > 1)
        settling = SettlingCommand { answered.code, answered.deliveries - 1, answered.nextSend };
    else
        handleAnswer (answered.code, now);
}

void BootloaderExchange::settled (Time now)
{
    const auto code = settling->code;
    settling.reset();
    handleAnswer (code, now);
}

void BootloaderExchange::readFailed()
{
    // After the run command the unit leaves the bus by design.
    if (++readFailuresInARow >= readFailuresMeaningGone && phase != Phase::starting && ! isOver())
        fail (FailureKind::gone);
}

void BootloaderExchange::writeFinished (bool whole)
{
    // A lost report is resent after its interval, like an unanswered one, and until one has
    // gone out whole nothing can answer it: a device that refused it never carried it out. The
    // run command is never answered, so its one try has to go out whole.
    if (! whole || ! outstanding.has_value() || isOver())
        return;

    ++outstanding->deliveries;

    if (phase == Phase::starting)
    {
        outstanding.reset();
        phase = Phase::done;
    }
}

void BootloaderExchange::handleAnswer (uint8_t code, Time now)
{
    const bool lastRecordAnswered = code == program && imageReader.isAtEnd();

    // A stop waits for the outstanding command's answer, so the unit is in a known state; the
    // last program answer completes the update instead.
    if (stopRequested && ! lastRecordAnswered)
    {
        fail (FailureKind::interrupted);
        return;
    }

    switch (code)
    {
        case checkDevice:
            checkAnswered (now);
            break;
        case erase:
            eraseAnswered (now);
            break;
        case program:
            programAnswered (now);
            break;
        default:
            break;
    }
}

void BootloaderExchange::checkAnswered (Time now)
{
    if (image.data != nullptr)
        imageReader.open (image.data, image.size);
    else
        imageReader.open();

    phase = Phase::erasing;
    enterStep (UpdateStep::erasing);
    const uint8_t command = erase;
    send (erase, &command, 1, eraseTries, eraseInterval, now);
}

void BootloaderExchange::eraseAnswered (Time now)
{
    // Each pass starts on a clean device at the image's first line.
    phase = Phase::programming;
    enterStep (UpdateStep::programming);

    if (! imageReader.resetFilePointer() || imageReader.isAtEnd())
    {
        fail (FailureKind::imageProblem); // an image without a single record
        return;
    }

    sendNextRecords (now);
}

void BootloaderExchange::programAnswered (Time now)
{
    ++framesConfirmed;
    publishProgress();

    // Programming began at the first line and every record up to the last has now been
    // answered: only then is the unit started.
    if (imageReader.isAtEnd())
        startFirmware (now);
    else
        sendNextRecords (now);
}

bool BootloaderExchange::sendNextRecords (Time now)
{
    uint8_t payload[payloadCapacity];
    payload[0] = program;
    int length = 1;

    for (int slot = 0; slot < 2 && ! imageReader.isAtEnd(); ++slot)
    {
        const int recordLength = imageReader.readRecord (payload + length);

        if (recordLength == 0)
        {
            fail (FailureKind::imageProblem);
            return false;
        }

        length += recordLength;
    }

    send (program, payload, length, programTries, programInterval, now);
    return ! isOver();
}

void BootloaderExchange::startFirmware (Time now)
{
    phase = Phase::starting;
    enterStep (UpdateStep::startingFirmware);

    // The unit restarts at once and cannot answer, so one try is all it gets.
    const uint8_t command = runApplication;
    send (runApplication, &command, 1, 1, 10ms, now);
}

void BootloaderExchange::publishProgress()
{
    ProgrammingProgress progress;
    progress.framesConfirmed = framesConfirmed;
    progress.framesTotal = (int) ((imageReader.getLineCount() + 1) / 2);

    if (const auto lineCount = imageReader.getLineCount(); lineCount > 0)
        progress.fraction = (double) imageReader.getLinesRead() / (double) lineCount;

    actions.push_back (SessionActions::Emit { ProgressMade { progress } });
}

void BootloaderExchange::enterStep (UpdateStep newStep)
{
    step = newStep;
    actions.push_back (SessionActions::Emit { StepStarted { newStep } });
}

void BootloaderExchange::fail (FailureKind kind)
{
    if (isOver())
        return;

    outstanding.reset();
    settling.reset();
    failure = kind;
    phase = Phase::failed;
}
