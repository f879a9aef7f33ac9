/*
 * Converts between wide strings and UTF-8 one character at a time. toUtf8 joins surrogate pairs
 * where wchar_t has 16 bits and hands each character to appendUtf8; fromUtf8 feeds what decodeUtf8
 * yields to appendWide. Bad input never stops a conversion: it turns into U+FFFD. isUtf8 runs the
 * same decoder but stops at the first failure, so both agree on what is well formed.
 */
#include "engine/WideText.h"

#include <optional>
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
        if (! isCharacter (character))
            character = replacement;

        if (character < 0x80)
        {
            text += (char) character;
            return;
        }

        // Emits the low six bits as a 10xxxxxx byte, so callers shift the wanted group down first:
        // U+20AC becomes e2, then 82 (from >> 6), then ac.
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
        // With 16-bit units, a character past U+FFFF needs two: U+1F600 less 0x10000 is 0xf600,
        // giving d83d and de00.
        if constexpr (sizeof (wchar_t) == 2)
        {
            if (character >= 0x10000)
            {
                text += (wchar_t) (0xd800 + ((character - 0x10000) >> 10));
                text += (wchar_t) (0xdc00 + ((character - 0x10000) & 0x3ff));
                return;
            }
        }

        text += (wchar_t) character;
    }

    /** How many bytes a sequence starting with this byte has; 0 when no sequence starts so. */
    size_t sequenceLength (unsigned char lead)
    {
        if (lead < 0x80)
            return 1;

        // 0x80 to 0xbf only continue a sequence. Leads such as 0xc0 or 0xf5 pass here and are
        // rejected by decodeUtf8 from the value they produce.
        if (lead < 0xc0 || lead >= 0xf8)
            return 0;

        return lead < 0xe0 ? 2 : lead < 0xf0 ? 3
                                             : 4;
    }

    /** The character starting at utf8[index], with index moved past it; nothing for a
        sequence that is cut short, overlong or no character, with index moved one byte on. */
    std::optional<char32_t> decodeUtf8 (std::string_view utf8, size_t& index)
    {
        const auto lead = (unsigned char) utf8[index++];
        const auto length = sequenceLength (lead);

        // index is already past the lead, so index + length - 1 is the end of the sequence.
        if (length == 0 || index + length - 1 > utf8.size())
            return std::nullopt;

        // The lead byte's own bits: all seven of an ASCII byte, fewer the longer the sequence.
        char32_t value = lead & (length == 1 ? 0x7fu : 0x7fu >> length);

        for (size_t i = 0; i + 1 < length; ++i)
        {
            const auto next = (unsigned char) utf8[index + i];

            if ((next & 0xc0) != 0x80)
                return std::nullopt;

            value = (value << 6) | (next & 0x3fu);
        }

        // Indexed by length. The bytes c0 80 decode to 0, below the 0x80 that two bytes must
        // reach, so they are overlong.
        constexpr char32_t smallestOfLength[] = { 0, 0, 0x80, 0x800, 0x10000 };

        if (value < smallestOfLength[length] || ! isCharacter (value))
            return std::nullopt;

        // Moved only on success. After a failure the next byte is tried as a lead: e2 82 41 gives
        // two U+FFFD, then 'A'.
        index += length - 1;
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

        // The ++i consumes the low half; an unpaired half goes on alone and appendUtf8 replaces
        // it.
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
    // Enough for the whole result, as no sequence yields more wide units than it has bytes.
    text.reserve (utf8.size());

    for (size_t index = 0; index < utf8.size();)
        appendWide (text, decodeUtf8 (utf8, index).value_or (replacement));

    return text;
}

bool isUtf8 (std::string_view utf8)
{
    for (size_t index = 0; index < utf8.size();)
        if (! decodeUtf8 (utf8, index).has_value())
            return false;

    return true;
}
} // namespace WideText
