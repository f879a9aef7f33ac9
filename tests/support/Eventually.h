#pragma once

#include <chrono>
#include <thread>

/** Polls the condition until it holds; false if it still does not after five seconds. For
    the simulated bus, whose devices change on their own clock. */
template <typename Condition>
bool eventually (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}
