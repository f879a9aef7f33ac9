#include "core/BootloaderExchange.h"

#include "core/FrameCodec.h"
#include "core/Overloaded.h"

namespace
{
// A read the system cannot carry out for a reason other than the device's leaving may be a
// moment's trouble: a few in a row end the exchange.
constexpr int readFailuresMeaningTheEnd = 3;

// A command code, then two records at most.
constexpr int payloadCapacity = 1 + 2 * HexFile::maxRecordBytes + 2;
} // namespace

BootloaderExchange::BootloaderExchange (SessionOutbox& sessionOutbox, Image imageToProgram)
    : outbox (sessionOutbox),
      image (imageToProgram)
{
}

void BootloaderExchange::begin (Time now)
{
    enterStep (UpdateStep::checking);
    const uint8_t check = checkDevice;
    send (checkDevice, &check, 1, checkTries, checkInterval, now);
}

std::optional<FailureKind> BootloaderExchange::getFailure() const noexcept
{
    if (const auto* failed = std::get_if<Failed> (&state))
        return failed->kind;

    return std::nullopt;
}

std::optional<std::string> BootloaderExchange::getSystemReason() const
{
    if (const auto* failed = std::get_if<Failed> (&state))
        return failed->systemReason;

    return std::nullopt;
}

//==============================================================================
void BootloaderExchange::send (uint8_t code, const uint8_t* payload, int payloadLength, int tries, Time interval, Time now)
{
    uint8_t buffer[payloadCapacity];
    std::copy (payload, payload + payloadLength, buffer);

    Awaiting command;
    command.code = code;
    command.sendsLeft = tries;
    command.interval = interval;

    // Frames are never split over reports, so one that does not fit cannot be sent.
    if (FrameCodec::encodeFrame (buffer, payloadLength, command.frame.bytes.data(), (int) command.frame.bytes.size()) == 0)
    {
        fail (FailureKind::imageProblem);
        return;
    }

    // Nothing the unit sent before this command goes out can be its answer.
    outbox.requests.push_back (SessionRequests::DiscardInput {});
    receiver.reset();
    transmit (state.emplace<Awaiting> (command), now);
}

void BootloaderExchange::transmit (Awaiting& command, Time now)
{
    --command.sendsLeft;
    command.nextSend = now + command.interval;
    outbox.requests.push_back (command.frame);
    written = true;
}

void BootloaderExchange::timePassed (Time now)
{
    if (const auto* settling = std::get_if<Settling> (&state); settling != nullptr && now >= settling->until)
        handleAnswer (settling->code, now);

    auto* awaiting = std::get_if<Awaiting> (&state);

    if (awaiting == nullptr || now < awaiting->nextSend)
        return;

    // The last try has had its interval too.
    if (awaiting->sendsLeft > 0)
        transmit (*awaiting, now);
    else
        outOfTries (*awaiting);
}

void BootloaderExchange::outOfTries (const Awaiting& command)
{
    // A unit whose last report the system could not send was never asked: the system's reason
    // is what the owner needs, not that the unit went quiet.
    if (! command.lastWriteTrouble.has_value())
        fail (FailureKind::notAnswering);
    else if (const auto* failed = std::get_if<WriteResults::Failed> (&*command.lastWriteTrouble))
        fail (FailureKind::writesFailed, failed->reason);
    else
        fail (FailureKind::writesTimedOut);
}

std::optional<BootloaderExchange::Time> BootloaderExchange::nextDeadline() const
{
    if (const auto* settling = std::get_if<Settling> (&state))
        return settling->until;

    if (const auto* awaiting = std::get_if<Awaiting> (&state))
        return awaiting->nextSend;

    return std::nullopt;
}

//==============================================================================
void BootloaderExchange::readFinished (const ReadResult& result, Time now)
{
    std::visit (Overloaded { [&] (const ReadResults::Report& report)
                             { reportRead (report.bytes.data(), (int) report.length, now); },
                             [&] (const ReadResults::NothingYet&)
                             { reportRead (nullptr, 0, now); },
                             [&] (const ReadResults::Gone& gone)
                             { readFailed (gone); },
                             [&] (const ReadResults::Failed& failed)
                             { readFailed (failed); } },
                result);
}

void BootloaderExchange::reportRead (const uint8_t* bytes, int count, Time now)
{
    readFailuresInARow = 0;

    if (count <= 0 || isOver())
        return;

    receiver.parseReceivedBytes (bytes, (uint16_t) count);

    if (! receiver.hasValidFrame())
        return;

    receiver.clearValidFrame();
    answerReceived (receiver.payload()[0], now);
}

void BootloaderExchange::answerReceived (uint8_t code, Time now)
{
    if (auto* settling = std::get_if<Settling> (&state))
    {
        if (code == settling->code && --settling->answersToCome == 0)
            handleAnswer (code, now);

        return;
    }

    // A late answer to an earlier command, a repeated one, or one while nothing was asked
    // says nothing about the outstanding command, which keeps its tries.
    const auto* awaiting = std::get_if<Awaiting> (&state);

    if (awaiting == nullptr || awaiting->deliveries == 0 || code != awaiting->code)
        return;

    if (awaiting->deliveries > 1)
        state = Settling { code, awaiting->deliveries - 1, lastTryEnds (*awaiting) };
    else
        handleAnswer (code, now);
}

BootloaderExchange::Time BootloaderExchange::lastTryEnds (const Awaiting& command)
{
    // A copy's answer is as late as the command's own would have been allowed to be: until the
    // tries it has left would have run out. A copy still being carried out when the next
    // command arrives can make the unit lose that one, and its answer then passes for the next.
    return command.nextSend + command.sendsLeft * command.interval;
}

void BootloaderExchange::readFailed (const ReadTrouble& trouble)
{
    // The system tells a device that has left: nothing more can reach it.
    if (std::holds_alternative<ReadResults::Gone> (trouble))
    {
        fail (FailureKind::gone);
        return;
    }

    if (++readFailuresInARow >= readFailuresMeaningTheEnd)
        fail (FailureKind::readsFailed, std::get<ReadResults::Failed> (trouble).reason);
}

void BootloaderExchange::writeFinished (const WriteResult& result, Time now)
{
    // A lost report is resent after its interval, like an unanswered one, and until one has
    // gone out whole nothing can answer it: a device that refused it never carried it out. One
    // that went out whole has its interval from now, when the unit has it: a write held up for
    // longer would leave its answer no time.
    auto* awaiting = std::get_if<Awaiting> (&state);

    if (awaiting == nullptr)
        return;

    std::visit (Overloaded { [&] (const WriteResults::Whole&)
                             {
                                 ++awaiting->deliveries;
                                 awaiting->nextSend = now + awaiting->interval;
                                 awaiting->lastWriteTrouble.reset();
                             },
                             [&] (const WriteResults::Gone&)
                             { fail (FailureKind::gone); },
                             [&] (const WriteResults::TimedOut& timedOut)
                             { awaiting->lastWriteTrouble = timedOut; },
                             [&] (const WriteResults::Failed& failed)
                             { awaiting->lastWriteTrouble = failed; } },
                result);
}

void BootloaderExchange::handleAnswer (uint8_t code, Time now)
{
    state = Answered {};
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

    enterStep (UpdateStep::erasing);
    const uint8_t command = erase;
    send (erase, &command, 1, eraseTries, eraseInterval, now);
}

void BootloaderExchange::eraseAnswered (Time now)
{
    // Each pass starts on a clean device at the image's first line.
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
    // answered: only then may the unit be started.
    if (imageReader.isAtEnd())
        state = Programmed {};
    else
        sendNextRecords (now);
}

void BootloaderExchange::sendNextRecords (Time now)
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
            return;
        }

        length += recordLength;
    }

    send (program, payload, length, programTries, programInterval, now);
}

void BootloaderExchange::publishProgress()
{
    ProgrammingProgress progress;
    progress.framesConfirmed = framesConfirmed;
    progress.framesTotal = (int) ((imageReader.getLineCount() + 1) / 2);

    if (const auto lineCount = imageReader.getLineCount(); lineCount > 0)
        progress.fraction = (double) imageReader.getLinesRead() / (double) lineCount;

    outbox.events.push_back (ProgressMade { progress });
}

void BootloaderExchange::enterStep (UpdateStep newStep)
{
    step = newStep;
    outbox.events.push_back (StepStarted { newStep });
}

void BootloaderExchange::fail (FailureKind kind, std::optional<std::string> systemReason)
{
    if (! isOver())
        state = Failed { kind, std::move (systemReason) };
}
