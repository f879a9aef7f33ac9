#include "device/HidrawQuellons.h"

#include "device/QuellonUsbIds.h"
#include "device/UsbLocation.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace
{
// A USB string descriptor holds at most 126 characters; UTF-8 makes that at most 378 bytes.
constexpr int longestAttribute = 512;

/** One to maxDigits hex digits: a 32-bit value at most. */
bool isHexField (const std::string& text, size_t maxDigits = 8)
{
    return ! text.empty() && text.size() <= maxDigits && text.find_first_not_of ("0123456789abcdefABCDEF") == std::string::npos;
}

bool isQuellon (const HidrawQuellons::HidIds& ids)
{
    constexpr unsigned usbBus = 0x0003;
    return ids.bus == usbBus && ids.vendor == (unsigned) QuellonUsbIds::vendorId
           && (ids.product == (unsigned) QuellonUsbIds::applicationProductId || ids.product == (unsigned) QuellonUsbIds::bootloaderProductId);
}

/** "hidraw12" counts as 12, so that the nodes come in the order the kernel numbered them. */
int nodeNumber (const juce::String& node)
{
    return node.fromFirstOccurrenceOf ("hidraw", false, false).getIntValue();
}
} // namespace

std::optional<HidrawQuellons::HidIds> HidrawQuellons::idsOfHidDevice (const juce::String& name)
{
    // Byte by byte: the name comes from a link, and JUCE's tokenizer trips over bytes that
    // are not UTF-8.
    const auto text = name.toStdString();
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

juce::String HidrawQuellons::readAttribute (const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    juce::MemoryBlock block;
    stream.readIntoMemoryBlock (block, longestAttribute);
    std::string bytes (static_cast<const char*> (block.getData()), block.getSize());

    // An attribute is one line; nothing after its end (or a stray NUL) belongs to it.
    bytes = bytes.substr (0, bytes.find_first_of (std::string ("\n\0", 2)));

    while (! bytes.empty() && std::isspace ((unsigned char) bytes.back()))
        bytes.pop_back();

    // The kernel writes USB strings as UTF-8; anything else is not taken as text at all.
    if (! juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return {};

    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

std::vector<FoundQuellon> HidrawQuellons::inSysfs (const juce::File& sysfsRoot)
{
    juce::StringArray nodes;

    for (const auto& entry : juce::RangedDirectoryIterator (sysfsRoot.getChildFile ("class/hidraw"), false, "hidraw*", juce::File::findFilesAndDirectories))
        nodes.add (entry.getFile().getFileName());

    std::sort (nodes.begin(), nodes.end(), [] (const juce::String& a, const juce::String& b)
               { return nodeNumber (a) < nodeNumber (b); });

    std::vector<FoundQuellon> found;

    for (const auto& node : nodes)
    {
        const auto hidDevice = sysfsRoot.getChildFile ("class/hidraw").getChildFile (node).getChildFile ("device").getLinkedTarget();
        const auto ids = idsOfHidDevice (hidDevice.getFileName());

        if (! ids.has_value() || ! isQuellon (*ids))
            continue;

        const auto usbDevice = UsbLocation::usbDeviceInSysfs (sysfsRoot, node);
        const auto release = readAttribute (usbDevice.getChildFile ("bcdDevice")).toStdString();

        FoundQuellon quellon;
        quellon.inBootloader = ids->product == (unsigned) QuellonUsbIds::bootloaderProductId;
        quellon.path = "/dev/" + node.toStdString();
        quellon.location = usbDevice.exists() ? usbDevice.getFileName().toStdString() : std::string();
        quellon.serialNumber = readAttribute (usbDevice.getChildFile ("serial")).toStdString();
        quellon.productName = readAttribute (usbDevice.getChildFile ("product")).toStdString();
        quellon.releaseNumber = isHexField (release, 4) ? (int) std::stoul (release, nullptr, 16) : 0;
        found.push_back (quellon);
    }

    return found;
}
