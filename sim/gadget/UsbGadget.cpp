/*
 * Builds one HID device as a configfs tree and attaches it to a device controller or detaches it.
 * The constructor makes the folders and links the function into the configuration, setIdentity
 * fills in the ids, and bind writes a controller's name into the UDC file, which is when the host
 * sees a device. boundTo keeps that name, and unbind goes by it, so a change of ids runs unbind,
 * setIdentity, bind. The tree belongs to the kernel and outlasts the process, so constructor and
 * destructor both clear it through removeTree.
 */
#include "sim/gadget/UsbGadget.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace QuellonSim
{
namespace
{
    const char* const gadgetFolder = "/sys/kernel/config/usb_gadget";
    const char* const function = "functions/hid.quellon";
    const char* const configuration = "configs/c.1";

    // One application collection on vendor page 0xFF00: 64 bytes in, 64 bytes out, no report ids.
    const unsigned char reportDescriptor[] = {
        0x06,
        0x00,
        0xFF, // usage page (vendor defined 0xFF00)
        0x09,
        0x01, // usage (1)
        0xA1,
        0x01, // collection (application)
        0x15,
        0x00, //   logical minimum (0)
        0x26,
        0xFF,
        0x00, //   logical maximum (255)
        0x75,
        0x08, //   report size (8)
        0x95,
        0x40, //   report count (64)
        0x09,
        0x01, //   usage (1)
        0x81,
        0x02, //   input (data, variable, absolute)
        0x95,
        0x40, //   report count (64)
        0x09,
        0x01, //   usage (1)
        0x91,
        0x02, //   output (data, variable, absolute)
        0xC0 // end collection
    };

    // Four digits with leading zeros, so 0x53 becomes "0x0053"; a 16-bit value never needs more,
    // and the text with its terminator takes 7 of the 8 bytes.
    std::string hex4 (uint16_t value)
    {
        char text[8];
        std::snprintf (text, sizeof (text), "0x%04x", value);
        return text;
    }

    // A file that is missing or blank gives an empty string; removeTree takes both to mean that
    // nothing is bound.
    std::string readLine (const std::string& path)
    {
        std::ifstream file (path);
        std::string line;
        std::getline (file, line);
        return line;
    }
} // namespace

UsbGadget::UsbGadget (const std::string& name) : root (std::string (gadgetFolder) + "/" + name)
{
    removeTree(); // what a run that was killed left behind
    makeFolder ("");
    write ("bcdUSB", "0x0200");
    makeFolder ("strings/0x409");
    write ("strings/0x409/manufacturer", "Vantorel");
    write ("strings/0x409/product", "Quellon");
    makeFolder (configuration);
    write (std::string (configuration) + "/MaxPower", "100");
    makeFolder (function);
    write (std::string (function) + "/protocol", "0");
    write (std::string (function) + "/subclass", "0");
    write (std::string (function) + "/report_length", "64");
    // The length is passed along because the descriptor contains zero bytes, at which a plain C
    // string would end.
    write (std::string (function) + "/report_desc", std::string ((const char*) reportDescriptor, sizeof (reportDescriptor)));

    // The link comes last: both folders must exist, and the HID function refuses new attribute
    // values once it is linked.
    if (::symlink (pathOf (function).c_str(), pathOf (std::string (configuration) + "/hid.quellon").c_str()) != 0)
        throw std::runtime_error ("cannot add the HID function to " + root + ": " + std::strerror (errno));
}

UsbGadget::~UsbGadget()
{
    unbind();
    removeTree();
}

void UsbGadget::setIdentity (const Identity& identity)
{
    write ("idVendor", hex4 (identity.vendorId));
    write ("idProduct", hex4 (identity.productId));
    write ("bcdDevice", hex4 (identity.releaseNumber));
    // A newline alone leaves the string empty: a string descriptor without characters.
    write ("strings/0x409/serialnumber", identity.serialNumber + "\n");
}

bool UsbGadget::bind (const std::string& controller)
{
    const auto descriptor = ::open (pathOf ("UDC").c_str(), O_WRONLY);

    if (descriptor < 0)
        return false;

    const auto written = ::write (descriptor, controller.data(), controller.size());
    // Kept across close, which may set errno itself; the caller reads the reason from there.
    const auto error = errno;
    ::close (descriptor);
    errno = error;

    if (written != (ssize_t) controller.size())
        return false;

    boundTo = controller;
    return true;
}

void UsbGadget::unbind()
{
    // The kernel refuses to unbind a gadget that is not bound, and write would turn that into an
    // exception.
    if (boundTo.empty())
        return;

    write ("UDC", "\n");
    boundTo.clear();
}

std::string UsbGadget::deviceNode() const
{
    // "major:minor"; the minor is N in /dev/hidgN.
    const auto numbers = readLine (pathOf (std::string (function) + "/dev"));
    // With "236:1" the part after the colon is "1", which gives /dev/hidg1.
    return "/dev/hidg" + numbers.substr (numbers.find (':') + 1);
}

void UsbGadget::write (const std::string& relative, const std::string& value) const
{
    const auto path = pathOf (relative);
    const auto descriptor = ::open (path.c_str(), O_WRONLY);

    if (descriptor < 0 || ::write (descriptor, value.data(), value.size()) != (ssize_t) value.size())
    {
        // Taken before close, which could replace errno.
        const std::string reason = std::strerror (errno);

        if (descriptor >= 0)
            ::close (descriptor);

        throw std::runtime_error ("cannot write " + path + ": " + reason);
    }

    ::close (descriptor);
}

void UsbGadget::makeFolder (const std::string& relative) const
{
    const auto path = relative.empty() ? root : pathOf (relative);

    // A folder that already exists will do, for instance one that removeTree could not take away.
    if (::mkdir (path.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error ("cannot make " + path + ": " + std::strerror (errno));
}

void UsbGadget::removeTree() const
{
    struct stat status;

    if (::stat (root.c_str(), &status) != 0)
        return;

    // configfs takes its trees apart in the reverse order of their making, one level at a time.
    if (readLine (pathOf ("UDC")).size() > 0)
    {
        // Goes by the UDC file and not by boundTo, which is still empty when the constructor
        // clears a bound gadget left by an earlier process.
        const auto descriptor = ::open (pathOf ("UDC").c_str(), O_WRONLY);

        if (descriptor >= 0)
        {
            [[maybe_unused]] const auto ignored = ::write (descriptor, "\n", 1);
            ::close (descriptor);
        }
    }

    ::unlink (pathOf (std::string (configuration) + "/hid.quellon").c_str());
    ::rmdir (pathOf (configuration).c_str());
    ::rmdir (pathOf (function).c_str());
    ::rmdir (pathOf ("strings/0x409").c_str());
    ::rmdir (root.c_str());
}
} // namespace QuellonSim
