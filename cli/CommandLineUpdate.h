#pragma once

#include "cli/CommandLineOptions.h"
#include "cli/StopRequests.h"
#include "cli/UpdateReport.h"
#include "device/BootLoader.h"
#include "device/MainFirmware.h"

#include <memory>
#include <optional>

/**
    quellon-update's work: finds the Quellon, runs the same two device clients as
    the window (switch a running Quellon into its bootloader, then program it),
    and turns what they report into the report's events and an exit status.

    Runs JUCE's message loop, which the clients' timers need; no display is used.
*/
class CommandLineUpdate : private DeviceClientListener,
                          private juce::Timer
{
public:
    CommandLineUpdate (const CommandLineOptions& options, UpdateReport& report);
    ~CommandLineUpdate() override;

    /** --list: every Quellon connected (after --wait, if none is yet). */
    ExitCode list();

    /** Finds the Quellon, updates it and says how that went. */
    ExitCode update();

private:
    /** Scans, waiting up to --wait seconds for a first Quellon to appear. */
    std::vector<FoundQuellon> findQuellons();
    /** The Quellon to update, or nothing (the result is then set). */
    std::optional<FoundQuellon> choose (const std::vector<FoundQuellon>& found);
    void switchToBootloader (const FoundQuellon& quellon);
    void startProgramming (const DeviceTarget& target);
    ExitCode runUntilEnded();
    void end (ExitCode code, const juce::String& message);
    void endWithFailure (DeviceClient& client, DeviceFailure failure);
    juce::String resumeAdvice() const;
    juce::String accessAdvice() const;
    double secondsSince (double startMs) const;

    void deviceStatusChanged (DeviceClient& sender, const juce::String& statusLine) override;
    void deviceStepStarted (DeviceClient& sender, UpdateStep step) override;
    void deviceProgressChanged (DeviceClient& sender, const ProgrammingProgress& progress) override;
    void deviceTaskFinished (DeviceClient& sender) override;
    void deviceTaskFailed (DeviceClient& sender, DeviceFailure failure) override;

    /** Watches for Ctrl-C: the first asks the client to stop at a safe point, a second stops it now. */
    void timerCallback() override;

    const CommandLineOptions& options;
    UpdateReport& report;
    std::unique_ptr<MainFirmware> mainFirmware;
    std::unique_ptr<BootLoader> bootLoader;

    FoundQuellon chosen;
    juce::StringArray otherBootloaders; // present before ours restarted: not ours to program
    bool switchRequested = false; // the Quellon has been told to leave its firmware
    double startedMs = 0.0, programmingStartedMs = 0.0;
    StopRequests stopRequests;
    int interruptsSeen = 0;
    bool dispatching = false;
    std::optional<ExitCode> result;
    juce::String resultMessage;
};
