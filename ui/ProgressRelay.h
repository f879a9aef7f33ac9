#pragma once

#include <atomic>
#include <juce_gui_basics/juce_gui_basics.h>

/**
    Carries a progress value from a worker thread to a juce::ProgressBar.

    A ProgressBar polls a plain double, which another thread must not write.
    The worker stores into an atomic instead, and this relay copies that value
    into the double the bar watches, on the message thread.
*/
class ProgressRelay : private juce::Timer
{
public:
    explicit ProgressRelay (const std::atomic<double>& sourceValue);
    ~ProgressRelay() override;

    /** The value to hand to the ProgressBar's constructor. */
    double& getDisplayedValue() noexcept { return displayedValue; }

    /** Copies the latest value now rather than at the next poll. */
    void update() noexcept;

private:
    void timerCallback() override;

    const std::atomic<double>& source;
    double displayedValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressRelay)
};
