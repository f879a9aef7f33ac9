#include "app/VTQuellonUpdaterApplication.h"
#include "device/HidSessionPlatform.h"

namespace
{
/** The updater over the system's HID devices. */
class VTQuellonUpdater : public VTQuellonUpdaterApplication
{
public:
    VTQuellonUpdater()
        : VTQuellonUpdaterApplication ([]
                                       { return std::make_unique<HidSessionPlatform>(); })
    {
    }
};
} // namespace

START_JUCE_APPLICATION (VTQuellonUpdater)
