#include "engine/HidDevice.h"

#include "engine/WideText.h"

#include <cstring>
#include <hidapi.h>

namespace
{
/** hidapi's global state: set up once, torn down once, when nothing can be open any more.
    A hidapi that could not start lists nothing and opens nothing: why, in its own words, is
    kept, so that the programs say so rather than that no Quellon is connected. */
struct HidLibraryLifetime
{
    HidLibraryLifetime()
    {
        if (hid_init() != 0)
            problem = reasonGiven();
    }

    ~HidLibraryLifetime() { hid_exit(); }

    static std::string reasonGiven()
    {
        const auto* text = hid_error (nullptr);

        if (text == nullptr || *text == 0)
            return "hid_init failed";

        return WideText::toUtf8 (text);
    }

    std::optional<std::string> problem;
};

const HidLibraryLifetime& library()
{
    static const HidLibraryLifetime lifetime;
    return lifetime;
}
} // namespace

void HidDevice::useLibrary()
{
    library();
}

std::optional<std::string> HidDevice::libraryProblem()
{
    return library().problem;
}

std::unique_ptr<HidDevice> HidDevice::open (const std::string& path)
{
    useLibrary();

    if (path.empty())
        return nullptr;

    auto* handle = hid_open_path (path.c_str());

    if (handle == nullptr)
        return nullptr;

    hid_set_nonblocking (handle, 1);
    return std::unique_ptr<HidDevice> (new HidDevice (handle));
}

HidDevice::~HidDevice()
{
    hid_close (handle);
}

int HidDevice::read (uint8_t* buffer, int timeoutMs)
{
    return hid_read_timeout (handle, buffer, (size_t) maxReadLength, timeoutMs);
}

bool HidDevice::write (const uint8_t* data, size_t length)
{
    if (length > (size_t) outputReportLength)
        return false;

    uint8_t report[outputReportLength] = {};
    std::memcpy (report, data, length);
    return hid_write (handle, report, sizeof (report)) == (int) sizeof (report);
}

void HidDevice::discardInput()
{
    uint8_t buffer[readBufferSize];

    while (read (buffer, 0) > 0)
    {
    }
}
