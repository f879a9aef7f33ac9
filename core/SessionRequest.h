#pragma once

#include "core/OutputReport.h"

#include <string>
#include <variant>

/**
    What an update session asks of whoever runs it, in order: the session's requests for I/O.

    The answer to a scan, a lock, an open or a write is fed back into the session (the call
    named with each) before the next request is taken and before the session is told anything
    else; the others need no answer. See UpdateSession.
*/
namespace SessionRequests
{
/** Enumerate the Quellons on the bus; answered with UpdateSession::busScanned(). */
struct ScanBus
{
};

/** Take the machine-wide lock under this key, keeping any taken before; answered with
    UpdateSession::lockFinished(). */
struct LockUnit
{
    std::string key;
};

/** Let go of one lock taken. */
struct ReleaseUnit
{
    std::string key;
};

/** Open the device under this path (closing any open before); answered with
    UpdateSession::openFinished(). */
struct OpenDevice
{
    std::string path;
};

/** Close the open device, if any. */
struct CloseDevice
{
};

/** Read and drop the input that is waiting, without waiting for more. */
struct DiscardInput
{
};

/** Write this whole output report; answered with UpdateSession::writeFinished(). */
using WriteReport = OutputReport;
} // namespace SessionRequests

using SessionRequest = std::variant<SessionRequests::ScanBus,
                                    SessionRequests::LockUnit,
                                    SessionRequests::ReleaseUnit,
                                    SessionRequests::OpenDevice,
                                    SessionRequests::CloseDevice,
                                    SessionRequests::DiscardInput,
                                    SessionRequests::WriteReport>;
