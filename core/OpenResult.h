#pragma once

#include <string>
#include <variant>

/**
    What the system said to an open of a unit's device: opened, or why not, as it told it.

    The session acts on the reason: a unit that left between the scan and the open is looked
    for again, one the system is still setting up is waited for, and only a refusal for want
    of permission is told as such.
*/
namespace OpenResults
{
struct Opened
{
};

/** This user may not open the device (EACCES, EPERM; ERROR_ACCESS_DENIED). */
struct PermissionDenied
{
};

/** Another program has the device open and shares it with nobody (ERROR_SHARING_VIOLATION; EBUSY). */
struct InUse
{
};

/** No such device any more: it left the bus after it was listed (ENOENT, ENODEV, ENXIO;
    ERROR_FILE_NOT_FOUND, ERROR_DEVICE_NOT_CONNECTED). */
struct Gone
{
};

/** The system is still setting the device up, as Windows does the first time a unit is
    plugged in (ERROR_NOT_READY, ERROR_DEVICE_NOT_AVAILABLE). */
struct NotReady
{
};

/** Any other reason, in the system's own words. */
struct Failed
{
    std::string reason;
};
} // namespace OpenResults

using OpenResult = std::variant<OpenResults::Opened,
                                OpenResults::PermissionDenied,
                                OpenResults::InUse,
                                OpenResults::Gone,
                                OpenResults::NotReady,
                                OpenResults::Failed>;
