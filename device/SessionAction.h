#pragma once

#include "device/HidDevice.h"
#include "device/SessionEvent.h"

#include <array>
#include <cstdint>
#include <variant>

/** What an update session asks of whatever runs it. The runner carries each out in order and
    feeds the result of a scan, a lock, an open or a write straight back into the session. */
namespace SessionActions
{
/** Enumerate the Quellons on the bus; answered with UpdateSession::busScanned(). */
struct ScanBus
{
};

/** Take the machine-wide lock on a unit, keeping any taken before; answered with
    UpdateSession::lockFinished(). */
struct LockUnit
{
    juce::String key;
};

/** Let go of one lock taken. */
struct ReleaseUnit
{
    juce::String key;
};

/** Answered with UpdateSession::openFinished(). */
struct OpenDevice
{
    juce::String path;
};

/** Close the open device, if any. */
struct CloseDevice
{
};

/** Read and drop the input that is waiting, without waiting for more. */
struct DiscardInput
{
};

/** One whole output report; answered with UpdateSession::writeFinished(). */
struct WriteReport
{
    std::array<uint8_t, HidDevice::outputReportLength> bytes {};
};

struct Emit
{
    SessionEvent event;
};
} // namespace SessionActions

using SessionAction = std::variant<SessionActions::ScanBus,
                                   SessionActions::LockUnit,
                                   SessionActions::ReleaseUnit,
                                   SessionActions::OpenDevice,
                                   SessionActions::CloseDevice,
                                   SessionActions::DiscardInput,
                                   SessionActions::WriteReport,
                                   SessionActions::Emit>;
