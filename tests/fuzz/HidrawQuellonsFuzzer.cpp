// Feeds what sysfs hands the Quellon list: a HID device's name as the kernel would give it,
// or anything else a link may lead to, and an attribute file of any content and length.

#include "device/HidrawQuellons.h"

#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

const juce::File& attributeFile()
{
    static const auto file = juce::File::createTempFile ("quellon-sysfs-attribute");
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    const auto nameBytes = input.ConsumeRandomLengthString (64);
    const auto name = juce::CharPointer_UTF8::isValidString (nameBytes.data(), (int) nameBytes.size())
                          ? juce::String::fromUTF8 (nameBytes.data(), (int) nameBytes.size())
                          : juce::String();

    if (const auto ids = HidrawQuellons::idsOfHidDevice (name))
    {
        // Only the kernel's shape: three hex fields before the instance, each a 32-bit value.
        check (name.containsChar ('.') && name.upToFirstOccurrenceOf (".", false, false).retainCharacters (":").length() == 2);
    }

    const auto content = input.ConsumeRemainingBytes<char>();
    attributeFile().replaceWithData (content.data(), content.size());
    const auto attribute = HidrawQuellons::readAttribute (attributeFile());

    // At most what is read of the file, and never a line end left over.
    check (attribute.getNumBytesAsUTF8() <= 512 * 3);
    check (! attribute.endsWithChar ('\n') && ! attribute.endsWithChar ('\r'));
    return 0;
}
