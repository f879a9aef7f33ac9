#pragma once

#include <functional>
#include <juce_events/juce_events.h>

/** Runs JUCE's message loop on this thread, the message thread, until the condition holds;
    false if it still does not after timeoutMs. Between turns of the loop, afterEachTurn is
    called, if given. */
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs, const std::function<void()>& afterEachTurn = {})
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        if (afterEachTurn)
            afterEachTurn();
    }

    return true;
}
