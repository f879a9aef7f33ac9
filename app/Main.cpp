#include "app/VTQuellonUpdaterApplication.h"
#include "words/WakeWords.h"

#if QUELLON_SIMULATED_QUELLON
#include "sim/QuellonSim.h"
#include "sim/platform/SimSessionPlatform.h"
#include <iostream>
#else
#include "engine/HidSessionPlatform.h"
#endif

namespace
{
#if QUELLON_SIMULATED_QUELLON
constexpr int usageError = 2; // as quellon-update-demo's for a command line that makes no sense
#endif

/** The updater over the system's HID devices, or in the demo over the simulated Quellons. */
class VTQuellonUpdater : public VTQuellonUpdaterApplication
{
public:
    VTQuellonUpdater()
        : VTQuellonUpdaterApplication (sessionPlatforms())
    {
    }

#if QUELLON_SIMULATED_QUELLON
    /** A malformed QUELLON_SIM: the reason on standard error and no window, ending with the
        status quellon-update-demo gives a command line that makes no sense (2). */
    void initialise (const juce::String& commandLine) override
    {
        const auto world = QuellonSim::worldFromEnvironment();

        if (const auto* malformed = std::get_if<QuellonSim::SimWorldText::Malformed> (&world))
        {
            std::cerr << "VTQuellonUpdaterDemo: QUELLON_SIM: " << malformed->reason << std::endl;
            setApplicationReturnValue (usageError);
            quit();
            return;
        }

        VTQuellonUpdaterApplication::initialise (commandLine);
    }
#endif

private:
    static SessionPlatformFactory sessionPlatforms()
    {
#if QUELLON_SIMULATED_QUELLON
        return SimSessionPlatform::factory (WakeWords::updating);
#else
        return HidSessionPlatform::factory (WakeWords::updating);
#endif
    }
};
} // namespace

START_JUCE_APPLICATION (VTQuellonUpdater)
