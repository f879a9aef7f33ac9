#pragma once

#include <juce_graphics/juce_graphics.h>

/** Builds the VANTOREL wordmark: the ringed emblem followed by the name in letter-spaced Lato capitals.

    The emblem is sized so that the whole mark comes out at the requested width-to-height ratio, and
    the result is moved so that its bounds start at the origin.
*/
class WordmarkBuilder
{
public:
    explicit WordmarkBuilder (juce::Typeface::Ptr lettersTypeface);

    juce::Path build (float aspectRatio, float height) const;

private:
    juce::Path createLetters() const;

    juce::Typeface::Ptr typeface;
};
