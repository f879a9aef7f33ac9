#include "core/BootloaderExchange.h"
#include "core/FrameCodec.h"

#include <gtest/gtest.h>

/*  The exchange by hand: each write it asks for goes out whole or is refused as the case says,
    each reply is a frame made here, and time moves only when a case moves it. */

namespace
{
using namespace std::chrono_literals;
using Time = BootloaderExchange::Time;
using Code = BootloaderExchange::Command;

// An extended address and two data records: two program commands of up to two records.
const std::string image = ":020000040000FA\n:0400000000EF00000D\n:0400040000EF000009\n:00000001FF\n";

enum class Crc
{
    right,
    wrong
};

/** A reply frame as the unit sends it: SOH, the escaped code and CRC, EOT. */
std::vector<uint8_t> replyFrame (uint8_t code, Crc crc = Crc::right)
{
    auto sum = FrameCodec::computeFrameCrc (&code, 1);

    if (crc == Crc::wrong)
        sum ^= 0x0100;

    std::vector<uint8_t> frame { FrameCodec::soh };

    for (const uint8_t byte : { code, (uint8_t) (sum & 0xff), (uint8_t) (sum >> 8) })
    {
        if (FrameCodec::needsEscape (byte))
            frame.push_back (FrameCodec::dle);

        frame.push_back (byte);
    }

    frame.push_back (FrameCodec::eot);
    return frame;
}

/** The command a written report carries. */
uint8_t commandOf (const SessionRequests::WriteReport& report)
{
    // report number 0, SOH, then the code, escaped when it is a control byte
    return report.bytes[2] == FrameCodec::dle ? report.bytes[3] : report.bytes[2];
}

enum class Write
{
    whole,
    refused, // the unit did not take it in time
    failed, // the system says why, in its words
    gone
};

WriteResult resultOf (Write outcome)
{
    switch (outcome)
    {
        case Write::whole:
            return WriteResults::Whole {};
        case Write::refused:
            return WriteResults::TimedOut {};
        case Write::failed:
            return WriteResults::Failed { "Broken pipe" };
        case Write::gone:
            break;
    }

    return WriteResults::Gone {};
}

class BootloaderExchangeTest : public testing::Test
{
protected:
    /** Takes every request made so far, the writes going out as asked, each one returning
        when it has taken its time: the commands written. */
    std::vector<uint8_t> writes (Write outcome = Write::whole, Time eachTaking = 0ms)
    {
        std::vector<uint8_t> commands;

        while (! outbox.requests.empty())
        {
            const auto request = outbox.requests.front();
            outbox.requests.pop_front();

            if (const auto* report = std::get_if<SessionRequests::WriteReport> (&request))
            {
                commands.push_back (commandOf (*report));
                now += eachTaking;
                exchange.writeFinished (resultOf (outcome), now);
            }
        }

        return commands;
    }

    void reply (uint8_t code, Crc crc = Crc::right)
    {
        const auto frame = replyFrame (code, crc);
        exchange.reportRead (frame.data(), (int) frame.size(), now);
    }

    void moveTo (Time time)
    {
        now = time;
        exchange.timePassed (now);
    }

    /** From the start to the command's first try asked for (not yet taken by writes()), every
        command before it written whole and answered. */
    void reach (Code command)
    {
        exchange.begin (now);

        for (const auto earlier : { Code::checkDevice, Code::erase, Code::program, Code::program })
        {
            if (earlier == command)
                return;

            ASSERT_EQ (writes(), std::vector<uint8_t> { earlier });
            reply (earlier);
        }
    }

    SessionOutbox outbox;
    BootloaderExchange exchange { outbox, { image.data(), image.size() } };
    Time now {};
};

struct Resending
{
    const char* name;
    Code command;
    int tries;
    Time interval;
};

class EachCommandResent : public BootloaderExchangeTest,
                          public testing::WithParamInterface<Resending>
{
};

TEST_P (EachCommandResent, AfterItsIntervalUntilItsLastTryHasHadItsIntervalToo)
{
    const auto [name, command, tries, interval] = GetParam();
    reach (command);
    const auto firstSent = now;
    ASSERT_EQ (writes(), std::vector<uint8_t> { command });

    for (int sent = 1; sent < tries; ++sent)
    {
        moveTo (firstSent + sent * interval - 1ms);
        EXPECT_TRUE (writes().empty()) << "try " << sent + 1 << " sent early";
        moveTo (firstSent + sent * interval);
        EXPECT_EQ (writes(), std::vector<uint8_t> { command }) << "try " << sent + 1;
    }

    moveTo (firstSent + tries * interval - 1ms);
    EXPECT_FALSE (exchange.isOver());
    moveTo (firstSent + tries * interval);
    EXPECT_TRUE (writes().empty());
    EXPECT_EQ (exchange.getFailure(), FailureKind::notAnswering);
}

INSTANTIATE_TEST_SUITE_P (BootloaderExchange, EachCommandResent, testing::Values (Resending { "Check", Code::checkDevice, 30, 200ms }, Resending { "Erase", Code::erase, 3, 5000ms }, Resending { "Program", Code::program, 3, 5000ms }), [] (const auto& info)
                          { return std::string (info.param.name); });

/** Something that comes while a command is outstanding and is not its answer. */
struct NotAnAnswer
{
    const char* name;
    Write firstTry;
    uint8_t replyCode; // 0: the outstanding command's own
    Crc crc;
};

class NotTheAnswer : public BootloaderExchangeTest,
                     public testing::WithParamInterface<std::tuple<Code, NotAnAnswer>>
{
};

TEST_P (NotTheAnswer, LeavesTheCommandOutstandingWithItsTries)
{
    const auto [command, notAnAnswer] = GetParam();
    reach (command);
    ASSERT_EQ (writes (notAnAnswer.firstTry), std::vector<uint8_t> { command });
    const auto step = exchange.currentStep();

    reply (notAnAnswer.replyCode == 0 ? (uint8_t) command : notAnAnswer.replyCode, notAnAnswer.crc);
    EXPECT_TRUE (writes().empty()) << "taken for the answer";
    EXPECT_EQ (exchange.currentStep(), step);
    EXPECT_FALSE (exchange.isOver());

    // The command is resent after its interval as if nothing had come, and its answers count:
    // one for each copy that went out whole.
    const auto interval = command == Code::checkDevice ? BootloaderExchange::checkInterval : BootloaderExchange::programInterval;
    moveTo (now + interval);
    EXPECT_EQ (writes(), std::vector<uint8_t> { command });

    for (int copy = notAnAnswer.firstTry == Write::whole ? 2 : 1; copy > 0; --copy)
        reply (command);

    const auto next = command == Code::checkDevice ? Code::erase : Code::program;
    EXPECT_EQ (writes(), std::vector<uint8_t> { next });
}

const NotAnAnswer notAnswers[] = {
    { "ItsOwnCodeAfterItsWriteWasRefused", Write::refused, 0, Crc::right },
    { "ItsOwnCodeWithAWrongCrc", Write::whole, 0, Crc::wrong },
    { "AnUnknownCode", Write::whole, 0x42, Crc::right },
    { "TheCodeOfACommandNeverSent", Write::whole, 6, Crc::right },
    { "TheRunCommandsCode", Write::whole, Code::runApplication, Crc::right },
};

INSTANTIATE_TEST_SUITE_P (BootloaderExchange, NotTheAnswer, testing::Combine (testing::Values (Code::checkDevice, Code::erase, Code::program), testing::ValuesIn (notAnswers)), [] (const auto& info)
                          {
                              const auto command = std::get<0> (info.param);
                              return std::string (command == Code::checkDevice ? "Check" : command == Code::erase ? "Erase"
                                                                                                                : "Program")
                                     + std::get<1> (info.param).name; });

TEST_F (BootloaderExchangeTest, AnEarlierCommandsCodeIsNoAnswer)
{
    reach (Code::program);
    ASSERT_EQ (writes(), std::vector<uint8_t> { Code::program });

    for (const auto earlier : { Code::checkDevice, Code::erase })
        reply (earlier);

    EXPECT_TRUE (writes().empty());
    EXPECT_EQ (exchange.currentStep(), UpdateStep::programming);
}

TEST_F (BootloaderExchangeTest, InputFromBeforeACommandWasSentIsDroppedFirst)
{
    exchange.begin (now);
    ASSERT_FALSE (outbox.requests.empty());
    EXPECT_TRUE (std::holds_alternative<SessionRequests::DiscardInput> (outbox.requests.front()));
    EXPECT_TRUE (std::holds_alternative<SessionRequests::WriteReport> (outbox.requests.back()));
}

TEST_F (BootloaderExchangeTest, ACommandResentWholeWaitsForEveryAnswerBeforeTheNext)
{
    reach (Code::program);
    ASSERT_EQ (writes(), std::vector<uint8_t> { Code::program });
    moveTo (BootloaderExchange::programInterval);
    ASSERT_EQ (writes(), std::vector<uint8_t> { Code::program });

    // Both copies may be carried out: the first answer is followed by the second, which may be
    // as late as the command's last try would have been allowed.
    reply (Code::program);
    EXPECT_TRUE (writes().empty()) << "the next command went out before the copy's answer";
    EXPECT_EQ (exchange.nextDeadline(), 3 * BootloaderExchange::programInterval);
    reply (Code::program);
    EXPECT_EQ (writes(), std::vector<uint8_t> { Code::program });

    // That second answer was the copy's, not the next command's; the last one ends the pass.
    EXPECT_TRUE (writes().empty());
    EXPECT_FALSE (exchange.isOver());
    reply (Code::program);
    EXPECT_TRUE (writes().empty()) << "the run command is the session's";
    EXPECT_TRUE (exchange.succeeded());
}

TEST_F (BootloaderExchangeTest, ACopyNeverAnsweredHoldsTheNextCommandBackUntilItsLastTryWouldHaveRunOut)
{
    reach (Code::program);
    ASSERT_EQ (writes(), std::vector<uint8_t> { Code::program });
    moveTo (BootloaderExchange::programInterval);
    ASSERT_EQ (writes(), std::vector<uint8_t> { Code::program });
    reply (Code::program);

    // A copy the busy unit took last may answer only after its own resend interval: the next
    // command sent then would be lost, and that answer taken for its.
    moveTo (2 * BootloaderExchange::programInterval + 5ms);
    EXPECT_TRUE (writes().empty());
    moveTo (3 * BootloaderExchange::programInterval - 1ms);
    EXPECT_TRUE (writes().empty());
    moveTo (3 * BootloaderExchange::programInterval);
    EXPECT_EQ (writes(), std::vector<uint8_t> { Code::program });
    EXPECT_EQ (exchange.currentStep(), UpdateStep::programming);
}

TEST_F (BootloaderExchangeTest, ACopyIsWaitedForFromWhenItsWriteReturnsNotFromWhenItBegan)
{
    reach (Code::program);
    ASSERT_EQ (writes(), std::vector<uint8_t> { Code::program });
    moveTo (BootloaderExchange::programInterval);

    // The unit, busy with the first try, takes the copy only after longer than the interval.
    ASSERT_EQ (writes (Write::whole, BootloaderExchange::programInterval + 200ms), std::vector<uint8_t> { Code::program });
    reply (Code::program);
    moveTo (now);
    EXPECT_TRUE (writes().empty()) << "the next command went out before the copy could be answered";

    // Anything sent while the unit works on the copy would be lost; the copy's answer comes
    // late, and only then does the next command go out.
    moveTo (now + 100ms);
    reply (Code::program);
    EXPECT_EQ (writes(), std::vector<uint8_t> { Code::program }) << "the copy's answer taken for the next command's";
    EXPECT_FALSE (exchange.isOver());
}

TEST_F (BootloaderExchangeTest, ACommandWholeOnlyOnceIsAnsweredOnce)
{
    reach (Code::program);
    ASSERT_EQ (writes (Write::refused), std::vector<uint8_t> { Code::program });
    moveTo (BootloaderExchange::programInterval);
    ASSERT_EQ (writes(), std::vector<uint8_t> { Code::program });

    reply (Code::program);
    EXPECT_EQ (writes(), std::vector<uint8_t> { Code::program });
}

/** How the tries of a command that is never answered went out, and what its end then says. */
struct Unanswered
{
    const char* name;
    std::vector<Write> tries;
    FailureKind failure;
    std::optional<std::string> systemReason;
};

void PrintTo (const Unanswered& unanswered, std::ostream* out)
{
    *out << unanswered.name;
}

class UnansweredCommand : public BootloaderExchangeTest,
                          public testing::WithParamInterface<Unanswered>
{
};

TEST_P (UnansweredCommand, EndsSayingWhatTheSystemSaidOfItsLastTry)
{
    const auto& unanswered = GetParam();
    reach (Code::erase);

    for (size_t sent = 0; sent < unanswered.tries.size(); ++sent)
    {
        moveTo ((Time) (sent * BootloaderExchange::eraseInterval));
        ASSERT_EQ (writes (unanswered.tries[sent]), std::vector<uint8_t> { Code::erase });
    }

    moveTo ((Time) (unanswered.tries.size() * BootloaderExchange::eraseInterval));
    EXPECT_EQ (exchange.getFailure(), unanswered.failure);
    EXPECT_EQ (exchange.getSystemReason(), unanswered.systemReason);
}

const Unanswered unansweredCases[] = {
    { "EveryTryWhole", { Write::whole, Write::whole, Write::whole }, FailureKind::notAnswering, std::nullopt },
    { "EveryTryTimedOut", { Write::refused, Write::refused, Write::refused }, FailureKind::writesTimedOut, std::nullopt },
    { "TheLastTryFailed", { Write::whole, Write::refused, Write::failed }, FailureKind::writesFailed, "Broken pipe" },
    { "TheLastTryWholeAfterOthersFailed", { Write::failed, Write::failed, Write::whole }, FailureKind::notAnswering, std::nullopt },
};

INSTANTIATE_TEST_SUITE_P (BootloaderExchange, UnansweredCommand, testing::ValuesIn (unansweredCases), [] (const auto& info)
                          { return std::string (info.param.name); });

TEST_F (BootloaderExchangeTest, AWriteTheSystemSaysHasGoneEndsTheExchangeAtOnce)
{
    reach (Code::program);
    ASSERT_EQ (writes (Write::gone), std::vector<uint8_t> { Code::program });
    EXPECT_EQ (exchange.getFailure(), FailureKind::gone);
    EXPECT_EQ (exchange.getSystemReason(), std::nullopt);
}

TEST_F (BootloaderExchangeTest, AReadTheSystemSaysHasGoneEndsTheExchangeAtOnce)
{
    reach (Code::program);
    ASSERT_EQ (writes(), std::vector<uint8_t> { Code::program });
    exchange.readFinished (ReadResults::Gone {}, now);
    EXPECT_EQ (exchange.getFailure(), FailureKind::gone);
}

TEST_F (BootloaderExchangeTest, ReadsThatFailThreeTimesInARowEndItWithTheSystemsWords)
{
    reach (Code::program);
    ASSERT_EQ (writes(), std::vector<uint8_t> { Code::program });

    // A report between failures shows the device can be read: the count starts again.
    exchange.readFinished (ReadResults::Failed { "Input/output error" }, now);
    exchange.readFinished (ReadResults::Failed { "Input/output error" }, now);
    exchange.readFinished (ReadResults::NothingYet {}, now);
    exchange.readFinished (ReadResults::Failed { "Input/output error" }, now);
    exchange.readFinished (ReadResults::Failed { "Input/output error" }, now);
    EXPECT_FALSE (exchange.isOver());

    exchange.readFinished (ReadResults::Failed { "Protocol error" }, now);
    EXPECT_EQ (exchange.getFailure(), FailureKind::readsFailed);
    EXPECT_EQ (exchange.getSystemReason(), "Protocol error");
}

TEST_F (BootloaderExchangeTest, TheLastAnswerEndsTheExchangeProgrammedWithEveryFrameCounted)
{
    reach (Code::program);
    std::optional<ProgrammingProgress> last;

    for (int frame = 0; frame < 2; ++frame)
    {
        ASSERT_EQ (writes(), std::vector<uint8_t> { Code::program });
        reply (Code::program);
    }

    for (const auto& event : outbox.events)
        if (const auto* made = std::get_if<ProgressMade> (&event))
            last = made->progress;

    EXPECT_TRUE (exchange.succeeded());
    EXPECT_TRUE (writes().empty());
    ASSERT_TRUE (last.has_value());
    EXPECT_EQ (last->framesConfirmed, 2);
    EXPECT_EQ (last->framesTotal, 2);
    EXPECT_EQ (last->fraction, 1.0);
}
} // namespace
