// Opens the updater's real main window and reports, on standard output, the
// monotonic time of its first paint and the resident memory shortly after.
// StartupBench runs it and compares with the moment it started the process.
#include "app/VTQuellonUpdaterApplication.h"
#include "bench/BenchStatistics.h"
#include "engine/HidSessionPlatform.h"
#include "words/WakeWords.h"

#include <QuellonVersion.h>

#include <cstdio>
#include <ctime>

namespace
{
long long monotonicNanoseconds()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (long long) now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Painted right after the main screen, in the same pass: its first paint is the window's.
class FirstPaintMarker : public juce::Component
{
public:
    FirstPaintMarker() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics&) override
    {
        if (painted)
            return;

        painted = true;
        std::printf ("first-paint-ns %lld\n", monotonicNanoseconds());

        // Resident memory once start-up has settled, then leave.
        juce::Timer::callAfterDelay (500, []
                                     {
                                         std::printf ("rss-mb %.1f\n", BenchStatistics::currentResidentMegabytes());
                                         std::fflush (stdout);
                                         juce::JUCEApplication::quit(); });
    }

private:
    bool painted = false;
};

class StartupProbeApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "StartupProbe"; }
    const juce::String getApplicationVersion() override { return QuellonVersion::application; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<VTQuellonUpdaterApplication::MainWindow> (VTQuellonUpdaterApplication::mainWindowTitle(), []
                                                                            { return std::make_unique<HidSessionPlatform> (WakeWords::updating); });
        auto* content = window->getContentComponent();
        content->addAndMakeVisible (marker);
        marker.setBounds (content->getLocalBounds());
    }

    void shutdown() override
    {
        window = nullptr;
    }

private:
    FirstPaintMarker marker;
    std::unique_ptr<VTQuellonUpdaterApplication::MainWindow> window;
};
} // namespace

START_JUCE_APPLICATION (StartupProbeApplication)
