#include "SessionRecorder.h"

#include <BinaryData.h>

SessionRecorder::SessionRecorder (const QuellonSim::Config& simulatedDevices)
{
    QuellonSim::reset (simulatedDevices);
}

SessionRecorder::~SessionRecorder()
{
    runner.reset();
}

void SessionRecorder::start (const UnitChoice& choice, BootloaderExchange::Image image)
{
    runner.reset();
    clear();
    runner = std::make_unique<SessionRunner> (*this, choice, image);
}

void SessionRecorder::requestStop()
{
    runner->requestStop();
}

bool SessionRecorder::runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

bool SessionRecorder::runUntilEnded (int timeoutMs)
{
    return runUntil ([this]
                     { return hasEnded(); },
                     timeoutMs);
}

void SessionRecorder::runFor (int milliseconds)
{
    runUntil ([]
              { return false; },
              milliseconds);
}

double SessionRecorder::endSessionMs()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    runner.reset();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void SessionRecorder::sessionFoundUnit (SessionRunner&, const FoundQuellon& unit)
{
    record (UnitFound { unit });
}

void SessionRecorder::sessionStepStarted (SessionRunner&, UpdateStep step)
{
    record (StepStarted { step });
}

void SessionRecorder::sessionProgressed (SessionRunner&, const ProgrammingProgress& progress)
{
    record (ProgressMade { progress });
}

void SessionRecorder::sessionFinished (SessionRunner&)
{
    record (SessionFinished {});
}

void SessionRecorder::sessionFailed (SessionRunner&, const SessionFailure& why)
{
    record (why);
}

const std::map<uint32_t, uint8_t>& SessionRecorder::imageContents()
{
    static const auto contents = QuellonSim::imageMemoryMap (std::string (BinaryData::vt_quell_v053_hex, (size_t) BinaryData::vt_quell_v053_hexSize));
    return contents;
}
