#pragma once

#include <juce_core/juce_core.h>
#include "sim/QuellonSim.h"
#include "ui/MainComponent.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

/**
    Runs the main screen the way the app does, against the simulated Quellon,
    and records what a person would have seen: every state, every text shown in
    the panel, and the progress bar's value over time.
*/
class UpdateDriver
{
public:
    explicit UpdateDriver (const QuellonSim::Config& simulatedDevices);
    ~UpdateDriver();

    MainComponent& screen() { return *mainScreen; }

    /** Clicks the action button the way the framework delivers a real click. */
    void clickActionButton();

    /** Runs the message loop until the condition holds; false if it did not within timeoutMs. */
    bool runUntil (const std::function<bool()>& condition, int timeoutMs);
    bool runUntilState (MainComponent::ScreenState state, int timeoutMs);
    void runFor (int milliseconds);

    /** Deletes the screen as closing the window does. */
    void closeScreen();

    const std::vector<int>& statesSeen() const { return states; }
    /** Every text the panel was given since START, "Device connected" left out (it shows only when
        a timer tick happens to fall between the client's two stores, which no test can arrange). */
    juce::StringArray linesShown() const;
    bool progressEverFell() const { return progressFell; }

    static const std::map<uint32_t, uint8_t>& imageContents();

private:
    void sample();

    std::unique_ptr<MainComponent> mainScreen;
    std::vector<int> states;
    juce::StringArray lines;
    double lastProgress = -1.0;
    bool progressFell = false;
};
