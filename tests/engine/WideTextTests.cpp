/*
 * Checks the conversion between wide strings and UTF-8 in both directions, first with valid text
 * and then with malformed input, which has to yield replacement characters.
 */
#include "engine/WideText.h"

#include <gtest/gtest.h>

TEST (WideText, CarriesEveryCharacterBetweenWideStringsAndUtf8)
{
    const struct
    {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        { L"", "" },
        { L"QSIM1000", "QSIM1000" },
        { L"\u00e9t\u00e9 \u2013 \u20ac", "\xc3\xa9t\xc3\xa9 \xe2\x80\x93 \xe2\x82\xac" },
        { L"\U0001F3B9 piano", "\xf0\x9f\x8e\xb9 piano" }, // a surrogate pair where wchar_t has 16 bits
        { L"\uffff", "\xef\xbf\xbf" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (WideText::toUtf8 (c.wide), c.utf8) << c.utf8;
        EXPECT_EQ (WideText::fromUtf8 (c.utf8), c.wide) << c.utf8;
    }

    // A null pointer counts as empty text.
    EXPECT_EQ (WideText::toUtf8 (nullptr), "");
}

TEST (WideText, TurnsWhatIsNoCharacterIntoTheReplacementCharacter)
{
    const std::string replacement = "\xef\xbf\xbd";
    const std::wstring loneSurrogate { L'a', (wchar_t) 0xd800, L'b' };
    EXPECT_EQ (WideText::toUtf8 (loneSurrogate), "a" + replacement + "b");

    // Each rejected byte gives one U+FFFD, so the two bytes of the unfinished character after "cut
    // " give two. "a\xff" stands apart from "b", which the hex escape would otherwise take as
    // another digit.
    const struct
    {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        { "a\xff"
          "b",
          L"a\ufffdb" },
        { "\xc0\xaf", L"\ufffd\ufffd" }, // overlong: each byte on its own
        { "\xed\xa0\x80", L"\ufffd\ufffd\ufffd" }, // a surrogate in UTF-8
        { "cut \xe2\x82", L"cut \ufffd\ufffd" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (WideText::fromUtf8 (c.utf8), c.wide) << c.utf8;
}
