#pragma once

#include <initializer_list>
#include <string>
#include <utility>

/**
    WordTemplate for standard C++: fills the names in braces of words read where JUCE is not
    (the argument parser, which is also built alone for fuzzing). One pass, so a value that
    itself holds braces is taken as it is; a name without a value stays as written.
*/
class PlainTemplate
{
public:
    using Values = std::initializer_list<std::pair<const char*, std::string>>;

    static std::string fill (const char* text, Values values)
    {
        const std::string source (text);
        std::string filled;
        size_t from = 0;

        for (auto open = source.find ('{'); open != std::string::npos; open = source.find ('{', from))
        {
            const auto close = source.find ('}', open);

            if (close == std::string::npos)
                break;

            filled += source.substr (from, open - from) + valueOf (source.substr (open + 1, close - open - 1), values, source.substr (open, close - open + 1));
            from = close + 1;
        }

        return filled + source.substr (from);
    }

private:
    static std::string valueOf (const std::string& name, Values values, const std::string& asWritten)
    {
        for (const auto& [known, value] : values)
            if (name == known)
                return value;

        return asWritten;
    }
};
