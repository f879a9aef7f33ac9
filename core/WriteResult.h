#pragma once

#include <string>
#include <variant>

/**
    What the system said to one output report written to the open device.

    A report that did not go out whole is sent again after its interval; the reason is kept,
    so that a unit that then stops answering is said to have had its writes time out or fail,
    not merely to have gone quiet.
*/
namespace WriteResults
{
/** Every byte of the report went out. */
struct Whole
{
};

/** The device has left the bus, or none is open (ENODEV; ERROR_DEVICE_NOT_CONNECTED). */
struct Gone
{
};

/** The device did not take the report in the time the system gives it (ETIMEDOUT). */
struct TimedOut
{
};

/** Any other reason, in the system's own words. */
struct Failed
{
    std::string reason;
};
} // namespace WriteResults

using WriteResult = std::variant<WriteResults::Whole, WriteResults::Gone, WriteResults::TimedOut, WriteResults::Failed>;
