#include "engine/HidrawUnits.h"

#include "core/QuellonUsbIds.h"
#include "engine/UsbLocation.h"
#include "engine/WideText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace
{
namespace fs = std::filesystem;

// A USB string descriptor holds at most 126 characters; UTF-8 makes that at most 378 bytes.
constexpr size_t longestAttribute = 512;

/** One to maxDigits hex digits: a 32-bit value at most. */
bool isHexField (const std::string& text, size_t maxDigits = 8)
{
    return ! text.empty() && text.size() <= maxDigits && text.find_first_not_of ("0123456789abcdefABCDEF") == std::string::npos;
}

bool isQuellon (const HidrawUnits::HidIds& ids)
{
    constexpr unsigned usbBus = 0x0003;
    return ids.bus == usbBus && ids.vendor == (unsigned) QuellonUsbIds::vendorId
           && (ids.product == (unsigned) QuellonUsbIds::applicationProductId || ids.product == (unsigned) QuellonUsbIds::bootloaderProductId);
}

const std::string nodePrefix = "hidraw";

bool isNodeName (const std::string& name)
{
    return name.rfind (nodePrefix, 0) == 0;
}

/** "hidraw12" counts as 12, so that the nodes come in the order the kernel numbered them. */
long nodeNumber (const std::string& node)
{
    return std::strtol (node.c_str() + nodePrefix.size(), nullptr, 10);
}

/** The class/hidraw entries, by node number; none when the folder cannot be read. */
std::vector<std::string> nodesIn (const fs::path& hidrawClass)
{
    std::vector<std::string> nodes;
    std::error_code error;

    for (fs::directory_iterator entry (hidrawClass, error), end; ! error && entry != end; entry.increment (error))
        if (const auto name = entry->path().filename().u8string(); isNodeName (name))
            nodes.push_back (name);

    std::sort (nodes.begin(), nodes.end(), [] (const std::string& a, const std::string& b)
               { return nodeNumber (a) < nodeNumber (b); });
    return nodes;
}

/** The name of the HID device a node's `device` link leads to; the link's own name when it
    is no link. */
std::string linkedName (const fs::path& link)
{
    std::error_code error;
    auto target = fs::read_symlink (link, error).u8string();

    if (error)
        return link.filename().u8string();

    while (target.size() > 1 && target.back() == '/')
        target.pop_back();

    return target.substr (target.find_last_of ('/') + 1);
}
} // namespace

std::optional<HidrawUnits::HidIds> HidrawUnits::idsOfHidDevice (const std::string& text)
{
    // Byte by byte: the name comes from a link, whose bytes need not be text at all.
    const auto dot = text.find ('.');

    if (dot == std::string::npos || ! isHexField (text.substr (dot + 1)))
        return std::nullopt;

    std::vector<std::string> fields;

    for (size_t start = 0; start <= dot;)
    {
        const auto end = std::min (text.find (':', start), dot);
        fields.push_back (text.substr (start, end - start));
        start = end + 1;
    }

    if (fields.size() != 3)
        return std::nullopt;

    for (const auto& field : fields)
        if (! isHexField (field))
            return std::nullopt;

    const auto value = [] (const std::string& field)
    { return (unsigned) std::stoul (field, nullptr, 16); };

    return HidIds { value (fields[0]), value (fields[1]), value (fields[2]) };
}

std::string HidrawUnits::readAttribute (const fs::path& file)
{
    std::ifstream stream (file, std::ios::binary);

    if (! stream.is_open())
        return {};

    std::string bytes (longestAttribute, '\0');
    stream.read (bytes.data(), (std::streamsize) bytes.size());
    bytes.resize ((size_t) stream.gcount());

    // An attribute is one line; nothing after its end (or a stray NUL) belongs to it.
    bytes = bytes.substr (0, bytes.find_first_of (std::string ("\n\0", 2)));

    while (! bytes.empty() && std::isspace ((unsigned char) bytes.back()))
        bytes.pop_back();

    // The kernel writes USB strings as UTF-8; anything else is not taken as text at all.
    return WideText::isUtf8 (bytes) ? bytes : std::string();
}

std::vector<FoundUnit> HidrawUnits::inSysfs (const fs::path& sysfsRoot)
{
    const auto hidrawClass = sysfsRoot / "class" / "hidraw";
    std::vector<FoundUnit> found;

    for (const auto& node : nodesIn (hidrawClass))
    {
        const auto ids = idsOfHidDevice (linkedName (hidrawClass / fs::u8path (node) / "device"));

        if (! ids.has_value() || ! isQuellon (*ids))
            continue;

        const auto usbDevice = UsbLocation::usbDeviceInSysfs (sysfsRoot, node);
        const auto attribute = [&usbDevice] (const char* name)
        { return usbDevice.has_value() ? readAttribute (*usbDevice / name) : std::string(); };
        const auto release = attribute ("bcdDevice");

        FoundUnit quellon;
        quellon.inBootloader = ids->product == (unsigned) QuellonUsbIds::bootloaderProductId;
        quellon.path = "/dev/" + node;
        quellon.location = usbDevice.has_value() ? usbDevice->filename().u8string() : std::string();
        quellon.serialNumber = attribute ("serial");
        quellon.productName = attribute ("product");
        quellon.releaseNumber = isHexField (release, 4) ? (int) std::stoul (release, nullptr, 16) : 0;
        found.push_back (quellon);
    }

    return found;
}
