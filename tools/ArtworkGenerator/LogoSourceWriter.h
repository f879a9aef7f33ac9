#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

/** Turns the wordmark path into the C++ source of ui/LogoPathData.cpp. */
class LogoSourceWriter
{
public:
    static juce::MemoryBlock serialise (const juce::Path& path);
    static juce::String createSource (const juce::MemoryBlock& pathBytes);

private:
    static juce::String formatByteRows (const juce::MemoryBlock& bytes);
};
