/*
 * Fills the braced names of a text in one left-to-right scan, looking each name up in a table of
 * pointers to members of Values.
 */
#include "words/WordTemplate.h"

// The result points into the caller's values, so it must not outlive them; nullptr means the name
// is unknown.
const juce::String* WordTemplate::valueNamed (const juce::String& name, const Values& values)
{
    // A new field of Values needs a row here, or its name stays unfilled.
    static const std::pair<const char*, juce::String Values::*> names[] = {
        { "where", &Values::where },
        { "button", &Values::button },
        { "folder", &Values::folder },
        { "reason", &Values::reason },
        { "resume", &Values::resume },
        { "firmware", &Values::firmware },
        { "release", &Values::release },
        { "file", &Values::file },
        { "count", &Values::count },
        { "seconds", &Values::seconds },
        { "mode", &Values::mode },
        { "path", &Values::path },
        { "serial", &Values::serial },
    };

    for (const auto& [known, member] : names)
        if (name == known)
            return &(values.*member);

    return nullptr;
}

juce::String WordTemplate::fill (const char* text, const Values& values)
{
    const juce::String source (text);
    juce::String filled;
    int from = 0;

    for (int open = source.indexOfChar ('{'); open >= 0; open = source.indexOfChar (from, '{'))
    {
        const int close = source.indexOfChar (open, '}');

        // An unclosed brace ends the scan, and the return copies the rest as written.
        if (close < 0)
            break;

        const auto* value = valueNamed (source.substring (open + 1, close), values);
        jassert (value != nullptr); // a name no front end gives a value for
        // In "No Quellon at {where}", open is 14 and close 20: characters 0 to 13 are copied, then
        // the value, and from becomes 21.
        filled << source.substring (from, open) << (value != nullptr ? *value : source.substring (open, close + 1));
        from = close + 1;
    }

    return filled + source.substring (from);
}
