#include "app/VTQuellonUpdaterApplication.h"

#if QUELLON_SIMULATED_QUELLON
#include "cli/ExitCode.h"
#include "sim/QuellonSim.h"
#include "sim/platform/SimSessionPlatform.h"
#include <iostream>
#else
#include "engine/HidSessionPlatform.h"
#endif

namespace
{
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
        status quellon-update-demo gives a command line that makes no sense. */
    void initialise (const juce::String& commandLine) override
    {
        const auto world = QuellonSim::worldFromEnvironment();

        if (const auto* malformed = std::get_if<QuellonSim::SimWorldText::Malformed> (&world))
        {
            std::cerr << "VTQuellonUpdaterDemo: QUELLON_SIM: " << malformed->reason << std::endl;
            setApplicationReturnValue ((int) ExitCode::usage);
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
        return SimSessionPlatform::make;
#else
        return HidSessionPlatform::make;
#endif
    }
};
} // namespace

START_JUCE_APPLICATION (VTQuellonUpdater)
