// Feeds what sysfs hands the Quellon list: a HID device's name as the kernel would give it,
// or anything else a link may lead to, and an attribute file of any content and length.
// The name's bytes also go through the conversion to and from wide strings.

#include "engine/HidrawUnits.h"
#include "engine/WideText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <unistd.h>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

const std::filesystem::path& attributeFile()
{
    static const auto file = std::filesystem::temp_directory_path() / ("quellon-sysfs-attribute-" + std::to_string (::getpid()));
    return file;
}

void replaceAttributeFile (const std::string& content)
{
    std::ofstream (attributeFile(), std::ios::binary | std::ios::trunc) << content;
}

size_t count (const std::string& text, char c)
{
    return (size_t) std::count (text.begin(), text.end(), c);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    const auto name = input.ConsumeRandomLengthString (64);

    if (const auto ids = HidrawUnits::idsOfHidDevice (name))
    {
        // Only the kernel's shape: three hex fields before the instance, each a 32-bit value.
        const auto dot = name.find ('.');
        check (dot != std::string::npos && count (name.substr (0, dot), ':') == 2);
    }

    // Text comes back from wide strings as it went in; anything else comes back as text.
    const auto throughWide = WideText::toUtf8 (WideText::fromUtf8 (name));
    check (WideText::isUtf8 (throughWide) && (throughWide == name) == WideText::isUtf8 (name));

    const auto content = input.ConsumeRemainingBytesAsString();
    replaceAttributeFile (content);
    const auto attribute = HidrawUnits::readAttribute (attributeFile());

    // At most what is read of the file, from its start, one line, and never a blank at its end.
    check (attribute.size() <= 512 && content.compare (0, attribute.size(), attribute) == 0);
    check (attribute.find ('\n') == std::string::npos && attribute.find ('\0') == std::string::npos);
    check (attribute.empty() || ! std::isspace ((unsigned char) attribute.back()));
    check (WideText::isUtf8 (attribute));
    return 0;
}
