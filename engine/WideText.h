#pragma once

#include <string>
#include <string_view>

/** Text between the system's wide strings (UTF-16 on Windows, UTF-32 elsewhere, as hidapi
    and Win32 hand them out) and the UTF-8 the rest of the program keeps. A unit that is no
    character (a lone surrogate, a value past U+10FFFF) becomes U+FFFD. */
namespace WideText
{
std::string toUtf8 (std::wstring_view wide);

/** Null is the empty text: hidapi leaves a string it could not read null. */
std::string toUtf8 (const wchar_t* wide);

std::wstring fromUtf8 (std::string_view utf8);

/** True when every byte belongs to a well-formed character: none cut short, overlong, a
    surrogate or past U+10FFFF. */
bool isUtf8 (std::string_view utf8);
} // namespace WideText
