#include "device/HidrawQuellons.h"

#include "device/QuellonUsbIds.h"
#include "device/UsbLocation.h"

#include <algorithm>

namespace
{
// A USB string descriptor holds at most 126 characters; UTF-8 makes that at most 378 bytes.
constexpr int longestAttribute = 512;

bool isHex (const juce::String& text, int maxDigits)
{
    return text.isNotEmpty() && text.length() <= maxDigits && text.containsOnly ("0123456789abcdefABCDEF");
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
    const auto fields = juce::StringArray::fromTokens (name.upToFirstOccurrenceOf (".", false, false), ":", "");

    if (fields.size() != 3 || ! name.contains (".") || ! isHex (name.fromFirstOccurrenceOf (".", false, false), 8))
        return std::nullopt;

    for (const auto& field : fields)
        if (! isHex (field, 8))
            return std::nullopt;

    return HidIds { (unsigned) fields[0].getHexValue32(), (unsigned) fields[1].getHexValue32(), (unsigned) fields[2].getHexValue32() };
}

juce::String HidrawQuellons::readAttribute (const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, longestAttribute);
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()).trimEnd();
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
        const auto release = readAttribute (usbDevice.getChildFile ("bcdDevice"));

        FoundQuellon quellon;
        quellon.inBootloader = ids->product == (unsigned) QuellonUsbIds::bootloaderProductId;
        quellon.path = "/dev/" + node.toStdString();
        quellon.location = usbDevice.exists() ? usbDevice.getFileName().toStdString() : std::string();
        quellon.serialNumber = readAttribute (usbDevice.getChildFile ("serial")).toStdString();
        quellon.productName = readAttribute (usbDevice.getChildFile ("product")).toStdString();
        quellon.releaseNumber = isHex (release, 4) ? release.getHexValue32() : 0;
        found.push_back (quellon);
    }

    return found;
}
