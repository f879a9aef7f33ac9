#pragma once

#include "core/FrameReceiver.h"
#include "core/ReadResult.h"
#include "core/SessionOutbox.h"
#include "core/WriteResult.h"
#include "firmware/HexFile.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>

/**
    The command exchange with a unit in its bootloader: check, erase, program the image two
    records per command. Starting the new firmware is the session's (RestartWatch): the run
    command is never answered, and only the bus shows whether it was taken.

    It has no thread, timer or I/O of its own: it is told what the device sent, how a write
    went and what time it is, and answers with the reports to write and the events to report,
    appended to its session's outbox.

    Each command is resent until it is answered or out of tries, its interval timed from when
    its last transmission finished going out whole (a write the unit holds up may take longer
    than the interval itself), or from when a refused one was tried. A reply counts only as the
    answer to the command outstanding, once that command has gone out whole; before a new command's
    first transmission the input waiting is dropped, so nothing sent earlier can answer it. A
    command that went out whole more than once may be carried out and answered more than once:
    once it is answered, the exchange waits for the other answers (as long as the command's
    tries left would have waited for its own) before the next command goes out, so that a late
    answer to a copy never passes for the next command's answer, whose frame the unit, busy
    with the copy, may have lost.
    Only a pass that has sent every record from the image's first line, each one answered,
    ends programmed.

    A device the system says has gone ends the exchange at once. A transmission that timed out
    or failed is resent like a lost one, and its reason kept: a command that runs out of tries
    after it says that the system's writes timed out or failed, with the system's words.
*/
class BootloaderExchange
{
public:
    using Time = std::chrono::milliseconds;

    enum Command : uint8_t
    {
        checkDevice = 1,
        erase = 2,
        program = 3,
        runApplication = 5
    };

    /** How often, and how far apart, each command is sent before it counts as unanswered. */
    static constexpr int checkTries = 30, eraseTries = 3, programTries = 3;
    static constexpr Time checkInterval { 200 }, eraseInterval { 5000 }, programInterval { 5000 };

    /** The image to program: an Intel HEX text read in place (it must outlive the exchange),
        or null for the image the program carries. */
    struct Image
    {
        const void* data = nullptr;
        size_t size = 0;
    };

    BootloaderExchange (SessionOutbox& outbox, Image image);

    /** Sends the check: the unit has just been opened. */
    void begin (Time now);

    /** The result of one read. */
    void readFinished (const ReadResult& result, Time now);
    /** What one read brought: count bytes, possibly none. */
    void reportRead (const uint8_t* bytes, int count, Time now);
    /** How the last report asked for went out, told when the write returned. */
    void writeFinished (const WriteResult& result, Time now);
    void timePassed (Time now);

    /** Ends the exchange at the next point where the unit is in a known state: once the
        command on its way is answered, or has run out of tries. */
    void stop() noexcept { stopRequested = true; }

    /** When a resend, the end of the last try, or the wait for a command's other answers is due. */
    std::optional<Time> nextDeadline() const;

    bool isOver() const noexcept { return std::holds_alternative<Programmed> (state) || std::holds_alternative<Failed> (state); }
    /** Every record of the image is on the unit, each one answered: it may be started. */
    bool succeeded() const noexcept { return std::holds_alternative<Programmed> (state); }
    std::optional<FailureKind> getFailure() const noexcept;
    /** What the system said of the failure, in its own words, where it gave any. */
    std::optional<std::string> getSystemReason() const;
    /** The step under way, or the one the exchange ended in. */
    UpdateStep currentStep() const noexcept { return step; }
    /** Whether the unit has been sent anything. */
    bool hasWritten() const noexcept { return written; }

private:
    /** Why the system did not send a transmission whole. */
    using WriteTrouble = std::variant<WriteResults::TimedOut, WriteResults::Failed>;

    /** A command on its way, until it is answered or out of tries. */
    struct Awaiting
    {
        uint8_t code = 0;
        SessionRequests::WriteReport frame;
        int sendsLeft = 0;
        Time interval {};
        Time nextSend {}; // the timer: a resend, or the end of the last try
        int deliveries = 0; // transmissions that went out whole
        std::optional<WriteTrouble> lastWriteTrouble; // why its last transmission did not go out whole
    };

    /** A command answered that went out whole more than once: its other answers may come. */
    struct Settling
    {
        uint8_t code = 0;
        int answersToCome = 0;
        Time until {}; // the timer: when the command's last try would have run out, had it not been answered
    };

    /** Between an answer and the next command: only ever seen inside one call. */
    struct Answered
    {
    };

    struct Programmed
    {
    };

    struct Failed
    {
        FailureKind kind;
        std::optional<std::string> systemReason;
    };

    /** Why the device could not be read, the last time it could not. */
    using ReadTrouble = std::variant<ReadResults::Gone, ReadResults::Failed>;

    void send (uint8_t code, const uint8_t* payload, int payloadLength, int tries, Time interval, Time now);
    void transmit (Awaiting& command, Time now);
    void answerReceived (uint8_t code, Time now);
    static Time lastTryEnds (const Awaiting& command);
    void handleAnswer (uint8_t code, Time now);
    void checkAnswered (Time now);
    void eraseAnswered (Time now);
    void programAnswered (Time now);
    /** Sends the next one or two records; the exchange fails when one cannot be sent. */
    void sendNextRecords (Time now);
    void readFailed (const ReadTrouble& trouble);
    void outOfTries (const Awaiting& command);
    void fail (FailureKind kind, std::optional<std::string> systemReason = std::nullopt);
    void enterStep (UpdateStep step);
    void publishProgress();

    SessionOutbox& outbox;
    Image image;
    HexFile imageReader;
    FrameReceiver receiver;
    std::variant<Awaiting, Settling, Answered, Programmed, Failed> state { Answered {} };
    UpdateStep step = UpdateStep::checking;
    int readFailuresInARow = 0;
    int framesConfirmed = 0;
    bool stopRequested = false;
    bool written = false;
};
