/*
 * Converts between wchar_t strings and UTF-8, on systems where wchar_t is 16 bits (UTF-16) and
 * where it is 32. Each direction goes one character at a time through a char32_t: toUtf8 joins
 * surrogate pairs and hands the result to appendUtf8, while fromUtf8 alternates decodeUtf8 and
 * appendWide. Input that cannot be decoded becomes U+FFFD, so neither direction reports an error.
 */
#include "device/WideText.h"

#include <type_traits>

namespace WideText
{
namespace
{
    constexpr char32_t replacement = 0xfffd;

    bool isHighSurrogate (char32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
    bool isLowSurrogate (char32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }
    bool isCharacter (char32_t value) { return value <= 0x10ffff && ! isHighSurrogate (value) && ! isLowSurrogate (value); }

    void appendUtf8 (std::string& text, char32_t character)
    {
        // Catches lone surrogates and values above 0x10ffff, neither of which has a UTF-8 form.
        if (! isCharacter (character))
            character = replacement;

        if (character < 0x80)
        {
            text += (char) character;
            return;
        }

        const auto continuation = [&text] (char32_t bits)
        { text += (char) (0x80 | (bits & 0x3f)); };

        if (character < 0x800)
        {
            text += (char) (0xc0 | (character >> 6));
        }
        else if (character < 0x10000)
        {
            text += (char) (0xe0 | (character >> 12));
            continuation (character >> 6);
        }
        else
        {
            text += (char) (0xf0 | (character >> 18));
            continuation (character >> 12);
            continuation (character >> 6);
        }

        continuation (character);
    }

    void appendWide (std::wstring& text, char32_t character)
    {
        if constexpr (sizeof (wchar_t) == 2)
        {
            if (character >= 0x10000)
            {
                // U+1F600 less 0x10000 is 0xf600: the top ten bits, 0x3d, give 0xd83d and the low
                // ten, 0x200, give 0xde00.
                text += (wchar_t) (0xd800 + ((character - 0x10000) >> 10));
                text += (wchar_t) (0xdc00 + ((character - 0x10000) & 0x3ff));
                return;
            }
        }

        text += (wchar_t) character;
    }

    /** The character starting at utf8[index], and where the next one starts; U+FFFD for a
        sequence that is cut short, overlong or no character, which is then one byte long. */
    char32_t decodeUtf8 (std::string_view utf8, size_t& index)
    {
        const auto lead = (unsigned char) utf8[index++];

        if (lead < 0x80)
            return lead;

        const int length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3
                                          : lead >= 0xc0   ? 2
                                                           : 0;

        // index is already past the lead byte, so only length - 1 more bytes must fit.
        if (length == 0 || index + (size_t) (length - 1) > utf8.size())
            return replacement;

        // Strips the length marker: E2 82 AC starts as 2, then grows to 0x82 and 0x20ac.
        char32_t value = lead & (0x7f >> length);

        for (int i = 1; i < length; ++i)
        {
            const auto next = (unsigned char) utf8[index + (size_t) i - 1];

            if ((next & 0xc0) != 0x80)
                return replacement;

            value = (value << 6) | (next & 0x3f);
        }

        constexpr char32_t smallestOfLength[] = { 0, 0, 0x80, 0x800, 0x10000 };

        // C0 AF decodes to 0x2f, below the 0x80 a two-byte sequence must reach, and is refused as
        // overlong.
        if (value < smallestOfLength[length] || ! isCharacter (value))
            return replacement;

        // Moved only on success: after a broken sequence decoding resumes right behind the lead
        // byte, so E2 41 gives U+FFFD and then "A".
        index += (size_t) (length - 1);
        return value;
    }
} // namespace

std::string toUtf8 (std::wstring_view wide)
{
    std::string text;
    text.reserve (wide.size());

    for (size_t i = 0; i < wide.size(); ++i)
    {
        auto unit = (char32_t) (std::make_unsigned_t<wchar_t>) wide[i];

        // The ++i consumes the low half; a half without its partner stays as it is and appendUtf8
        // replaces it.
        if (sizeof (wchar_t) == 2 && isHighSurrogate (unit) && i + 1 < wide.size() && isLowSurrogate ((char32_t) wide[i + 1]))
            unit = 0x10000 + ((unit - 0xd800) << 10) + ((char32_t) wide[++i] - 0xdc00);

        appendUtf8 (text, unit);
    }

    return text;
}

std::string toUtf8 (const wchar_t* wide)
{
    return wide != nullptr ? toUtf8 (std::wstring_view (wide)) : std::string();
}

std::wstring fromUtf8 (std::string_view utf8)
{
    std::wstring text;
    // Enough for any input: even a four-byte character makes at most two units.
    text.reserve (utf8.size());

    for (size_t index = 0; index < utf8.size();)
        appendWide (text, decodeUtf8 (utf8, index));

    return text;
}
} // namespace WideText
