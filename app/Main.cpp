#include "app/VTQuellonUpdaterApplication.h"

#if QUELLON_SIMULATED_QUELLON
#include "sim/platform/SimSessionPlatform.h"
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
